/*
 * utility.cpp
 *    Dispatch of utility statements.
 *
 * PLACEHOLDER until utility dispatch exists: no statement kind is known yet, so every
 * statement has the widest log class (all): it is logged only when log_statement is all;
 * of the statements that return rows only SHOW is known. The query inside a utility
 * statement is complete.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "tcop/utility.h"
#include "utils/guc.h"

LogStmtLevel
GetCommandLogLevel(Node *parsetree)
{
    return LOGSTMT_ALL;
}

Query *
UtilityContainsQuery(Node *parsetree)
{
    Node *inner;

    switch (nodeTag(parsetree)) {
        case T_DeclareCursorStmt:
            inner = ((DeclareCursorStmt *) parsetree)->query;
            break;
        case T_ExplainStmt:
            inner = ((ExplainStmt *) parsetree)->query;
            break;
        case T_CreateTableAsStmt:
            inner = ((CreateTableAsStmt *) parsetree)->query;
            break;
        default:
            return nullptr;
    }
    if (inner == nullptr || !IsA(inner, Query))
        return nullptr;
    Query *query = (Query *) inner;
    if (query->commandType == CMD_UTILITY)
        return UtilityContainsQuery(query->utilityStmt);
    return query;
}

bool
UtilityReturnsTuples(Node *parsetree)
{
    return IsA(parsetree, VariableShowStmt);
}

TupleDesc
UtilityTupleDescriptor(Node *parsetree)
{
    if (IsA(parsetree, VariableShowStmt))
        return GetQZVariableResultDesc(((VariableShowStmt *) parsetree)->name);
    return nullptr;
}
