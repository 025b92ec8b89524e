/*
 * rewrite/rewriteHandler.h
 *    The rewriter: rules, automatically updatable views, view expansion, row security and
 *    the completion of INSERT and UPDATE target lists; also the column defaults and the
 *    generation expressions of virtual generated columns that the rest of the system builds.
 */
#ifndef REWRITE_REWRITEHANDLER_H
#define REWRITE_REWRITEHANDLER_H

#include "nodes/bitmapset.h"
#include "nodes/query_nodes.h"
#include "utils/rel.h"

struct List;
struct Node;
struct RewriteRule;

/* The queries an analysed query becomes under rules, views and row security. */
struct List *QueryRewrite(Query *parsetree);
/* Locks the relations a (possibly stored) query references and repairs its join aliases. */
void AcquireRewriteLocks(Query *parsetree, bool forExecute, bool forUpdatePushedDown);
/* Views expanded, SEARCH/CYCLE rewritten and row security added, recursively. */
Query *fireRIRrules(Query *parsetree, struct List *activeRIRs);
/* The stored query of an open view, owned by the relation cache: read only. */
Query *get_view_query(Relation view);

/* Target-list completion of INSERT and UPDATE. */
struct List *rewriteTargetListIU(struct List *targetList, CmdType commandType,
                                 OverrideKind override, Relation target_relation,
                                 RangeTblEntry *values_rte, int values_rte_index,
                                 Bitmapset **unused_values_attrnos);
/* The default of a column: its own, its type's, or the identity sequence; null for none. */
struct Node *build_column_default(Relation rel, int attrno);
/* The generation expression of a virtual generated column, over range-table entry 1. */
struct Node *build_generation_expression(Relation rel, int attrno);
/* The expression with its references to virtual generated columns of entry rt_index expanded. */
struct Node *expand_generated_columns_in_expr(struct Node *node, Relation rel, int rt_index);
struct Node *expandVirtualGeneratedColumns(struct Node *node, Relation rel, int rt_index,
                                           RangeTblEntry *rte, int result_relation);

/* Automatically updatable views. */
bool view_has_instead_trigger(Relation view, CmdType event, struct List *mergeActionList);
void error_view_not_updatable(Relation view, CmdType command, struct List *mergeActionList,
                              const char *detail);
Query *rewriteTargetView(Query *parsetree, Relation view);

#endif /* REWRITE_REWRITEHANDLER_H */
