/*
 * analyze.cpp
 *    Parse analysis entry points.
 *
 * PLACEHOLDER until parse analysis exists: a utility statement becomes a utility query that
 * carries it (what analysis does with every statement it does not transform); any other
 * statement becomes the shell of its query (the command type, the tag flag and the
 * statement's place in the text) with nothing transformed inside, which only a module's
 * planner hook can plan. Parameter types are taken as the caller gives them; none is
 * inferred. Every query is shown to post_parse_analyze_hook.
 */
#include "norvex.h"

#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/analyze.h"
#include "parser/parse_relation.h"
#include "nodes/qz_list.h"

post_parse_analyze_hook_type post_parse_analyze_hook = nullptr;

static CmdType
command_type_of(Node *stmt)
{
    switch (nodeTag(stmt)) {
        case T_SelectStmt:
            return CMD_SELECT;
        case T_InsertStmt:
            return CMD_INSERT;
        case T_UpdateStmt:
            return CMD_UPDATE;
        case T_DeleteStmt:
            return CMD_DELETE;
        case T_MergeStmt:
            return CMD_MERGE;
        default:
            return CMD_UTILITY;
    }
}

static Query *
analyze_statement(RawStmt *parseTree)
{
    Query *query = makeNode(Query);
    query->commandType = command_type_of(parseTree->stmt);
    if (query->commandType == CMD_UTILITY)
        query->utilityStmt = parseTree->stmt;
    query->canSetTag = true;
    query->stmt_location = parseTree->stmt_location;
    query->stmt_len = parseTree->stmt_len;

    if (post_parse_analyze_hook != nullptr) {
        ParseState pstate = {};
        post_parse_analyze_hook(&pstate, query, nullptr);
    }
    return query;
}

Query *
parse_analyze_fixedparams(RawStmt *parseTree, const char *sourceText, const Oid *paramTypes,
                          int numParams, QueryEnv *queryEnv)
{
    return analyze_statement(parseTree);
}

Query *
parse_analyze_varparams(RawStmt *parseTree, const char *sourceText, Oid **paramTypes,
                        int *numParams, QueryEnv *queryEnv)
{
    return analyze_statement(parseTree);
}

Query *
parse_analyze_withcb(RawStmt *parseTree, const char *sourceText, ParserSetupHook parserSetup,
                     void *parserSetupArg, QueryEnv *queryEnv)
{
    return analyze_statement(parseTree);
}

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
    /* Utility statements are analysed without catalog access, except those with a query. */
    return stmt_requires_parse_analysis(parseTree);
}

bool
query_requires_rewrite_plan(Query *query)
{
    return query->commandType != CMD_UTILITY;
}

/* Stand-in until SELECT locking clauses are built. */
void
applyLockingClause(Query *qry, Index rtindex, LockClauseStrength strength,
                   LockWaitPolicyKind waitPolicy, bool pushedDown)
{
    if (!pushedDown)
        qry->hasForUpdate = true;
    RowMarkClause *rc = get_parse_rowmark(qry, rtindex);

    if (rc != nullptr) {
        rc->strength = Max(rc->strength, strength);
        rc->waitPolicy = Max(rc->waitPolicy, waitPolicy);
        rc->pushedDown &= pushedDown;
        return;
    }
    rc = makeNode(RowMarkClause);
    rc->rti = rtindex;
    rc->strength = strength;
    rc->waitPolicy = waitPolicy;
    rc->pushedDown = pushedDown;
    qry->rowMarks = lappend(qry->rowMarks, rc);
}
