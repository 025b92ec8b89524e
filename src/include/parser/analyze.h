/*
 * parser/analyze.h
 *    Parse analysis: a raw statement into a query tree, with the types of its parameters
 *    fixed, inferred, or resolved by a caller's set-up callback. Modules see every analysed
 *    query through post_parse_analyze_hook.
 */
#ifndef PARSER_ANALYZE_H
#define PARSER_ANALYZE_H

#include "nodes/params.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parse_node.h"
#include "utils/queryenvironment.h"

struct JumbleState;

typedef void (*post_parse_analyze_hook_type)(ParseState *pstate, Query *query,
                                             struct JumbleState *jstate);
extern QZ_EXPORT post_parse_analyze_hook_type post_parse_analyze_hook;

Query *parse_analyze_fixedparams(RawStmt *parseTree, const char *sourceText,
                                 const Oid *paramTypes, int numParams, QueryEnv *queryEnv);
/* The parameter types may be extended (the array reallocated) by what analysis infers. */
Query *parse_analyze_varparams(RawStmt *parseTree, const char *sourceText, Oid **paramTypes,
                               int *numParams, QueryEnv *queryEnv);
Query *parse_analyze_withcb(RawStmt *parseTree, const char *sourceText,
                            ParserSetupHook parserSetup, void *parserSetupArg,
                            QueryEnv *queryEnv);

/*
 * False for statements (transaction control among them) that need no analysis and so never
 * go stale when the catalogs change.
 */
bool stmt_requires_parse_analysis(RawStmt *parseTree);
/* Whether the analysed query goes through rewriting and planning (not a utility statement). */
bool query_requires_rewrite_plan(Query *query);
/* Whether analysing the raw statement needs a snapshot (it reads the catalogs). */
bool analyze_requires_snapshot(RawStmt *parseTree);
/* Records a row-locking clause on range-table entry rtindex, merging with one already there. */
void applyLockingClause(Query *qry, Index rtindex, LockClauseStrength strength,
                        LockWaitPolicyKind waitPolicy, bool pushedDown);

#endif /* PARSER_ANALYZE_H */
