/*
 * utility.cpp
 *    Dispatch of utility statements.
 *
 * PLACEHOLDER until utility dispatch exists: no statement kind is known yet, so every
 * statement has the widest log class (all): it is logged only when log_statement is all.
 */
#include "norvex.h"

#include "tcop/utility.h"

LogStmtLevel
GetCommandLogLevel(Node *parsetree)
{
    return LOGSTMT_ALL;
}
