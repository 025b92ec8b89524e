/*
 * analyze.cpp
 *    Parse analysis: raw parse trees into query trees.
 *
 * PLACEHOLDER until parse analysis exists: a utility statement becomes a utility query around
 * its raw statement, as analysis will leave it; any other statement is refused. Which
 * statements need analysis (and so can go stale when the catalogs change) is complete.
 */
#include "norvex.h"

#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/analyze.h"

bool
stmt_requires_parse_analysis(RawStmt *parseTree)
{
    switch (nodeTag(parseTree->stmt)) {
        case T_InsertStmt:
        case T_DeleteStmt:
        case T_UpdateStmt:
        case T_MergeStmt:
        case T_SelectStmt:
        case T_ReturnStmt:
        case T_PLAssignStmt:
        /* Utility statements around an optimizable query are analysed too. */
        case T_DeclareCursorStmt:
        case T_ExplainStmt:
        case T_CreateTableAsStmt:
        case T_CallStmt:
            return true;
        default:
            return false;
    }
}

bool
analyze_requires_snapshot(RawStmt *parseTree)
{
    return stmt_requires_parse_analysis(parseTree);
}

bool
query_requires_rewrite_plan(Query *query)
{
    return query->commandType != CMD_UTILITY;
}

static Query *
analyze_placeholder(RawStmt *parseTree)
{
    if (stmt_requires_parse_analysis(parseTree))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("parse analysis of this statement is not available yet"));

    Query *query = makeNode(Query);
    query->commandType = CMD_UTILITY;
    query->utilityStmt = parseTree->stmt;
    query->canSetTag = true;
    query->stmt_location = parseTree->stmt_location;
    query->stmt_len = parseTree->stmt_len;
    return query;
}

Query *
parse_analyze_fixedparams(RawStmt *parseTree, const char *sourceText, const Oid *paramTypes,
                          int numParams, QueryEnv *queryEnv)
{
    return analyze_placeholder(parseTree);
}

Query *
parse_analyze_withcb(RawStmt *parseTree, const char *sourceText, ParserSetupHook parserSetup,
                     void *parserSetupArg, QueryEnv *queryEnv)
{
    return analyze_placeholder(parseTree);
}
