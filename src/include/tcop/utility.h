/*
 * tcop/utility.h
 *    Dispatch of utility statements.
 *
 * PLACEHOLDER until utility dispatch exists: only the log class of a statement.
 */
#ifndef TCOP_UTILITY_H
#define TCOP_UTILITY_H

struct Node;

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

#endif /* TCOP_UTILITY_H */
