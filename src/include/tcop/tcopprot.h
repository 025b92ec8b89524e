/*
 * tcop/tcopprot.h
 *    Entry of the single-user server and the output destination of a server process.
 */
#ifndef TCOP_TCOPPROT_H
#define TCOP_TCOPPROT_H

#include "lib/stringinfo.h"
#include "nodes/params.h"
#include "tcop/dest.h"
#include "nodes/params.h"
#include "utils/guc.h"

struct List;
struct Query;
struct QueryEnv;
struct RawStmt;

extern QZ_EXPORT const char *debug_query_string;
extern QZ_EXPORT bool ClientAuthInProgress;

qz_noreturn void NorvexSingleUserMain(int argc, char *argv[], const char *username);

/* The command loop of a client connection's server process. */
qz_noreturn void NorvexMain(const char *dbname, const char *username);

/*
 * The message loop NorvexMain enters once the session is set up: the recovery point, then
 * idle, read, dispatch, for the life of the session.
 */
qz_noreturn void command_loop(void);

/* The session's cancel key: 4 bytes below protocol 3.2, else 32; and its 'K' message. */
void generate_cancel_key(void);
void send_backend_key_data(void);

/* One protocol message from the client, or a statement from the console: its type or EOF. */
int SocketBackend(StringInfo inBuf);
int read_interactive_command(StringInfo inBuf);
int read_console_char(void);

/* The transaction command and statement timer around the statements of a message. */
void begin_statement_transaction(void);
void end_statement_transaction(void);
void arm_statement_timeout(void);
void disarm_statement_timeout(void);

/*
 * The stages of one statement: raw parsing, analysis and rewriting into queries, planning
 * into planned statements. Each measures itself when its statistics setting is on.
 */
struct List *qz_parse_query(const char *query_string);
struct List *qz_analyze_and_rewrite_fixedparams(struct RawStmt *parsetree, const char *query_string,
                                                const Oid *paramTypes, int numParams,
                                                struct QueryEnv *queryEnv);
struct List *qz_analyze_and_rewrite_varparams(struct RawStmt *parsetree, const char *query_string,
                                              Oid **paramTypes, int *numParams,
                                              struct QueryEnv *queryEnv);
struct List *qz_analyze_and_rewrite_withcb(struct RawStmt *parsetree, const char *query_string,
                                           ParserSetupHook parserSetup, void *parserSetupArg,
                                           struct QueryEnv *queryEnv);
struct List *qz_rewrite_query(struct Query *query);
struct PlannedStmt *qz_plan_query(struct Query *querytree, const char *query_string,
                                  int cursorOptions, ParamList *boundParams);
struct List *qz_plan_queries(struct List *querytrees, const char *query_string,
                             int cursorOptions, ParamList *boundParams);

/* The single-user server's switches: echo, the -j terminator and the -D directory. */
extern QZ_EXPORT bool EchoQuery;
extern QZ_EXPORT bool UseSemiNewlineNewline;
extern QZ_EXPORT const char *userDoption;

/* The kinds of relation restrict_nonsystem_relation_kind forbids, as bits. */
#define RESTRICT_RELKIND_VIEW 0x01
#define RESTRICT_RELKIND_FOREIGN_TABLE 0x02
extern QZ_EXPORT int restrict_nonsystem_relation_kind;

/*
 * Called by the secure layer around a socket read or write; blocked says the operation
 * would wait. Both keep errno unchanged.
 */
void ProcessClientReadInterrupt(bool blocked);
void ProcessClientWriteInterrupt(bool blocked);

/*
 * Applies server command-line switches (the options of a start-up packet, for instance) as
 * settings with the given context; a database name found is stored through dbname.
 */
void process_norvex_switches(int argc, char *argv[], GucContext ctx, const char **dbname);

/*
 * The small mappings of the server's one-letter switches, shared by the overhold's option
 * parser: the debug level (-d), the plan kinds to disable (-f) and the statistics kind
 * (-t, the setting's name or null).
 */
void set_debug_options(int debug_flag, GucContext context, GucSource source);
bool set_plan_disabling_options(const char *arg, GucContext context, GucSource source);
const char *get_stats_option_name(const char *arg);

/* The reaction to a recovery-conflict signal (reason 7 to 13); safe in a signal handler. */
void HandleRecoveryConflictInterrupt(int reason);
/* Cancels the statement or ends the session for one conflict reason, as the state asks. */
void ProcessRecoveryConflictInterrupt(int reason);

/*
 * Set by the command loop while it waits for the next client message: a cancel that
 * arrives then is forgotten, and client reads service interrupts.
 */
extern QZ_EXPORT bool reading_command;
bool DoingCommandRead(void);

/* The signal handlers of a session. */
void StatementCancelHandler(int signo);
void die(int signo);
qz_noreturn void quickdie(int signo);
void FloatExceptionHandler(int signo);


#endif /* TCOP_TCOPPROT_H */
