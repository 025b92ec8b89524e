/*
 * tcop/tcopprot.h
 *    Entry of the single-user server and the output destination of a server process.
 */
#ifndef TCOP_TCOPPROT_H
#define TCOP_TCOPPROT_H

#include "tcop/dest.h"
#include "utils/guc.h"

extern QZ_EXPORT const char *debug_query_string;
extern QZ_EXPORT bool ClientAuthInProgress;

qz_noreturn void NorvexSingleUserMain(int argc, char *argv[], const char *username);

/* The command loop of a client connection's server process. */
qz_noreturn void NorvexMain(const char *dbname, const char *username);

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

#endif /* TCOP_TCOPPROT_H */
