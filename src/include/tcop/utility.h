/*
 * tcop/utility.h
 *    Dispatch of utility statements.
 *
 * PLACEHOLDER until utility dispatch exists: the log class of a statement, the query inside
 * a utility statement and the rows a utility statement returns.
 */
#ifndef TCOP_UTILITY_H
#define TCOP_UTILITY_H

struct Node;
struct Query;
struct TupleDescData;

/* The log classes of statements, the values of log_statement. */
typedef enum LogStmtLevel
{
    LOGSTMT_NONE = 0,
    LOGSTMT_DDL = 1,
    LOGSTMT_MOD = 2,
    LOGSTMT_ALL = 3,
} LogStmtLevel;

/* The log class of a raw, analysed or planned statement. */
LogStmtLevel GetCommandLogLevel(struct Node *parsetree);

/* The analysed query inside a utility statement (EXPLAIN, CREATE TABLE AS, DECLARE), or null. */
struct Query *UtilityContainsQuery(struct Node *parsetree);
/* Whether the utility statement returns rows, and their row type (null when it returns none). */
bool UtilityReturnsTuples(struct Node *parsetree);
struct TupleDescData *UtilityTupleDescriptor(struct Node *parsetree);

#endif /* TCOP_UTILITY_H */
