/*
 * parser/analyze.h
 *    Parse analysis: raw parse trees into query trees.
 *
 * PLACEHOLDER until parse analysis exists (see analyze.cpp): only utility statements are
 * analysed. The three questions about what a statement needs are complete.
 */
#ifndef PARSER_ANALYZE_H
#define PARSER_ANALYZE_H

#include "nodes/params.h"

struct Query;
struct RawStmt;
struct QueryEnv;

struct Query *parse_analyze_fixedparams(struct RawStmt *parseTree, const char *sourceText,
                                        const Oid *paramTypes, int numParams,
                                        struct QueryEnv *queryEnv);
struct Query *parse_analyze_withcb(struct RawStmt *parseTree, const char *sourceText,
                                   ParserSetupHook parserSetup, void *parserSetupArg,
                                   struct QueryEnv *queryEnv);

/* False for statements (transaction control among them) that need no analysis and never go
 * stale. */
bool stmt_requires_parse_analysis(struct RawStmt *parseTree);
/* Whether analysing the statement needs a snapshot. */
bool analyze_requires_snapshot(struct RawStmt *parseTree);
/* Whether an analysed query needs rewriting and planning. */
bool query_requires_rewrite_plan(struct Query *query);

#endif /* PARSER_ANALYZE_H */
