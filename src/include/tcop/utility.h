/*
 * tcop/utility.h
 *    Dispatch of utility statements, and the facts about statements other code needs: the
 *    command tag, the log class, whether a plan is read-only, and the rows a utility
 *    statement returns.
 */
#ifndef TCOP_UTILITY_H
#define TCOP_UTILITY_H

#include "nodes/params.h"
#include "tcop/cmdtag.h"
#include "tcop/dest.h"

struct Node;
struct Query;
struct PlannedStmt;
struct QueryEnv;
struct TupleDescData;

/* The log classes of statements, the values of log_statement. */
typedef enum LogStmtLevel
{
    LOGSTMT_NONE = 0,
    LOGSTMT_DDL = 1,
    LOGSTMT_MOD = 2,
    LOGSTMT_ALL = 3,
} LogStmtLevel;

/* Where ProcessUtility is called from; the values never change. */
typedef enum ProcessUtilityContext
{
    PROCESS_UTILITY_TOPLEVEL = 0,       /* a client's statement */
    PROCESS_UTILITY_QUERY = 1,          /* inside a query or function, atomic */
    PROCESS_UTILITY_QUERY_NONATOMIC = 2, /* inside a procedure that may commit */
    PROCESS_UTILITY_SUBCOMMAND = 3,     /* part of a larger utility command */
} ProcessUtilityContext;

/* Read-only class bits of a utility statement. */
#define COMMAND_OK_IN_READ_ONLY_TXN 0x0001
#define COMMAND_OK_IN_PARALLEL_MODE 0x0002
#define COMMAND_OK_IN_RECOVERY 0x0004
#define COMMAND_IS_STRICTLY_READ_ONLY \
    (COMMAND_OK_IN_READ_ONLY_TXN | COMMAND_OK_IN_PARALLEL_MODE | COMMAND_OK_IN_RECOVERY)
#define COMMAND_IS_NOT_READ_ONLY 0

typedef void (*ProcessUtility_hook_type)(struct PlannedStmt *pstmt, const char *queryString,
                                         bool readOnlyTree, ProcessUtilityContext context,
                                         ParamList *params, struct QueryEnv *queryEnv,
                                         DestReceiver *dest, QueryCompletion *qc);
extern QZ_EXPORT ProcessUtility_hook_type ProcessUtility_hook;

void ProcessUtility(struct PlannedStmt *pstmt, const char *queryString, bool readOnlyTree,
                    ProcessUtilityContext context, ParamList *params, struct QueryEnv *queryEnv,
                    DestReceiver *dest, QueryCompletion *qc);
void standard_ProcessUtility(struct PlannedStmt *pstmt, const char *queryString,
                             bool readOnlyTree, ProcessUtilityContext context,
                             ParamList *params, struct QueryEnv *queryEnv, DestReceiver *dest,
                             QueryCompletion *qc);

/* The checks, for command code elsewhere; name is the command's name in the message. */
void PreventCommandIfReadOnly(const char *cmdname);
void PreventCommandIfParallelMode(const char *cmdname);
void PreventCommandDuringRecovery(const char *cmdname);

/* Whether a planned statement changes nothing. */
bool CommandIsReadOnly(struct PlannedStmt *pstmt);
/* The read-only class bits of a utility statement. */
int ClassifyUtilityCommandAsReadOnly(struct Node *parsetree);

/* The command tag of a raw, analysed or planned statement. */
CommandTag CreateCommandTag(struct Node *parsetree);
/* The log class of a raw, analysed or planned statement. */
LogStmtLevel GetCommandLogLevel(struct Node *parsetree);

/* Whether the utility statement returns rows, and their row type (null when it returns none). */
bool UtilityReturnsTuples(struct Node *parsetree);
struct TupleDescData *UtilityTupleDescriptor(struct Node *parsetree);
/* The analysed query inside a utility statement (EXPLAIN, CREATE TABLE AS, DECLARE), or null. */
struct Query *UtilityContainsQuery(struct Node *parsetree);

#endif /* TCOP_UTILITY_H */
