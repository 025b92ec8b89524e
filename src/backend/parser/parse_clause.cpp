/*
 * parse_clause.cpp
 *    Analysis of the clauses of a query.
 *
 * PLACEHOLDER until clause analysis is built: a WHERE-like condition cannot be analysed yet
 * (expression analysis is missing), so any condition is refused with a feature error; an
 * absent one stays absent.
 */
#include "norvex.h"

#include "nodes/nodeFuncs.h"
#include "parser/parse_clause.h"

Node *
transformWhereClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
                     const char *constructName)
{
    (void) exprKind;
    if (clause == nullptr)
        return nullptr;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("%s conditions cannot be analysed yet", constructName),
            parser_errposition(pstate, exprLocation(clause)));
    return nullptr;
}
