/*
 * query_messages.cpp
 *    The simple and extended query messages of the protocol.
 *
 * PLACEHOLDER until statements can run: every query message is refused with an ERROR, which
 * the command loop reports as for any failed message (and, for the extended messages, skips
 * the rest of the pipeline until Sync). The stage entry points (analysis with rewriting,
 * rewriting, planning) are complete apart from their statistics and debug printing.
 */
#include "norvex.h"

#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/query_messages.h"
#include "tcop/tcopprot.h"

qz_noreturn static void
not_available(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("statements cannot run in this build yet"));
    qz_unreachable();
}

void
exec_simple_query(const char *query_string)
{
    not_available();
}

void
exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                   int numParams)
{
    not_available();
}

void
exec_bind_message(StringInfo input_message)
{
    not_available();
}

void
exec_execute_message(const char *portal_name, long max_rows)
{
    not_available();
}

void
exec_describe_statement_message(const char *stmt_name)
{
    not_available();
}

void
exec_describe_portal_message(const char *portal_name)
{
    not_available();
}

List *
qz_rewrite_query(Query *query)
{
    if (query->commandType == CMD_UTILITY)
        return list_make1(query);
    return QueryRewrite(query);
}

List *
qz_analyze_and_rewrite_fixedparams(RawStmt *parsetree, const char *query_string,
                                   const Oid *paramTypes, int numParams, QueryEnv *queryEnv)
{
    Query *query = parse_analyze_fixedparams(parsetree, query_string, paramTypes, numParams,
                                             queryEnv);
    return qz_rewrite_query(query);
}

List *
qz_analyze_and_rewrite_withcb(RawStmt *parsetree, const char *query_string,
                              ParserSetupHook parserSetup, void *parserSetupArg,
                              QueryEnv *queryEnv)
{
    Query *query = parse_analyze_withcb(parsetree, query_string, parserSetup, parserSetupArg,
                                        queryEnv);
    return qz_rewrite_query(query);
}

List *
qz_plan_queries(List *querytrees, const char *query_string, int cursorOptions,
                ParamList *boundParams)
{
    List *stmt_list = NIL;
    ListCell *cell;

    foreach(cell, querytrees) {
        Query *query = (Query *) lfirst(cell);
        PlannedStmt *stmt;

        if (query->commandType == CMD_UTILITY) {
            /* Utility statements are not planned: they are wrapped as they are. */
            stmt = makeNode(PlannedStmt);
            stmt->commandType = CMD_UTILITY;
            stmt->canSetTag = query->canSetTag;
            stmt->utilityStmt = query->utilityStmt;
            stmt->stmt_location = query->stmt_location;
            stmt->stmt_len = query->stmt_len;
            stmt->queryId = query->queryId;
        } else {
            stmt = planner(query, query_string, cursorOptions, boundParams);
        }
        stmt_list = lappend(stmt_list, stmt);
    }
    return stmt_list;
}
