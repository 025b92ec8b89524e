/*
 * nodes/nodeFuncs.h
 *    Questions any expression node answers (result type, type modifier, collations, source
 *    location), small expression utilities built on them, and the generic traversals of node
 *    trees: the expression walker and mutator, the query and range-table walkers and
 *    mutators, the raw parse-tree walker and the plan-state walker.
 *
 * Traversal protocol: a callback handles the node types it cares about and hands every other
 * node back to the generic traversal, which calls the callback on that node's children. A
 * walker callback returning true ends the whole walk with true; a mutator callback returns
 * the replacement for the child it was given. Sub-queries are entered only when the callback
 * itself calls the query walker. Every traversal checks the stack depth at each node.
 */
#ifndef NODES_NODEFUNCS_H
#define NODES_NODEFUNCS_H

#include "nodes/nodedefs_all.h"

struct List;
struct PlanState;

/* Callbacks of the traversals. */
typedef bool (*WalkerCallback)(Node *node, void *context);
typedef Node *(*MutatorCallback)(Node *node, void *context);
typedef bool (*PlanStateWalkerCallback)(struct PlanState *planstate, void *context);

/* Flags of the query and range-table walkers and mutators. */
#define WALK_SKIP_RTE_SUBQUERIES 0x01  /* subqueries of range-table entries */
#define WALK_SKIP_CTE_QUERIES 0x02     /* the common-table-expression list */
#define WALK_SKIP_JOIN_ALIAS_VARS 0x04 /* join alias variables */
#define WALK_SKIP_RANGE_TABLE 0x08     /* the whole range table (walkers only) */
#define WALK_VISIT_RTE_FIRST 0x10      /* each entry itself, before its fields (walkers) */
#define WALK_VISIT_RTE_LAST 0x20       /* each entry itself, after its fields (walkers) */
#define WALK_IN_PLACE 0x40             /* change the Query itself (mutators) */
#define WALK_SORT_GROUP_CLAUSES 0x80   /* pass the sort and group clause lists whole */
#define WALK_SKIP_GROUP_EXPRS 0x100    /* grouping expressions of group entries */

/* ----------------------------------------------------------------
 * Expression properties. A null node is allowed unless stated otherwise; none allocates.
 * ----------------------------------------------------------------
 */

/* The type of the value the expression yields; 0 for null. */
Oid exprType(const Node *expr);
/* Its type modifier; -1 when there is none or it cannot be determined. Never fails. */
int32 exprTypmod(const Node *expr);
/* The collation of its result; 0 for none. */
Oid exprCollation(const Node *expr);
/* The collation a function, operator or aggregate compares its inputs under; 0 otherwise. */
Oid exprInputCollation(const Node *expr);
/* Store the result collation (input collation) in a non-null node. */
void exprSetCollation(Node *expr, Oid collation);
void exprSetInputCollation(Node *expr, Oid inputcollation);
/* The leftmost source location of the construct; -1 when none is recorded. Never fails. */
int32 exprLocation(const Node *expr);

/* Whether the node is a length coercion; *coercedTypmod (if given) gets the modifier or -1. */
bool exprIsLengthCoercion(const Node *expr, int32 *coercedTypmod);

/*
 * A node that yields the argument's value under the given type, modifier and collation:
 * relabellings at the top of the argument are stripped; a constant is relabelled itself (a
 * copy unless overwrite_ok); otherwise a RelabelType is added when anything changes.
 */
Node *applyRelabelType(Node *arg, Oid rtype, int32 rtypmod, Oid rcollid,
                       CoercionFormat rformat, int32 rlocation, bool overwrite_ok);
/* The same value with another type modifier. */
Node *relabel_to_typmod(Node *expr, int32 typmod);
/* The node below the chain of implicit coercions at the top of the expression. */
Node *strip_implicit_coercions(Node *node);
/* Whether a set-returning function or operator call lies in the expression (not in aggregates
 * or sub-selects). */
bool expression_returns_set(Node *clause);

/* Calls checker on each function the non-null node itself calls; true at the first true. */
typedef bool (*check_function_callback)(Oid func_id, void *context);
bool check_functions_in_node(Node *node, check_function_callback checker, void *context);

/* Fill in opfuncid from opno wherever it is 0: in the whole tree, or in one node. */
void fix_opfuncids(Node *node);
void set_opfuncid(OpExpr *opexpr);
void set_sa_opfuncid(ScalarArrayOpExpr *opexpr);

/* ----------------------------------------------------------------
 * Traversals
 * ----------------------------------------------------------------
 */
bool expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context);
Node *expression_tree_mutator_impl(Node *node, MutatorCallback mutator, void *context);
bool query_tree_walker_impl(Query *query, WalkerCallback walker, void *context, int flags);
Query *query_tree_mutator_impl(Query *query, MutatorCallback mutator, void *context, int flags);
bool range_table_walker_impl(struct List *rtable, WalkerCallback walker, void *context, int flags);
bool range_table_entry_walker_impl(RangeTblEntry *rte, WalkerCallback walker, void *context,
                                   int flags);
struct List *range_table_mutator_impl(struct List *rtable, MutatorCallback mutator, void *context,
                                      int flags);
bool query_or_expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context,
                                          int flags);
Node *query_or_expression_tree_mutator_impl(Node *node, MutatorCallback mutator, void *context,
                                            int flags);
bool raw_expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context);
bool planstate_tree_walker_impl(struct PlanState *planstate, PlanStateWalkerCallback walker,
                                void *context);

/* The usual call forms: any node pointer and any context pointer. */
#define expression_tree_walker(n, w, c) expression_tree_walker_impl((Node *) (n), w, (void *) (c))
#define expression_tree_mutator(n, m, c) \
    expression_tree_mutator_impl((Node *) (n), m, (void *) (c))
#define query_tree_walker(q, w, c, f) query_tree_walker_impl(q, w, (void *) (c), f)
#define query_tree_mutator(q, m, c, f) query_tree_mutator_impl(q, m, (void *) (c), f)
#define range_table_walker(rt, w, c, f) range_table_walker_impl(rt, w, (void *) (c), f)
#define range_table_entry_walker(r, w, c, f) range_table_entry_walker_impl(r, w, (void *) (c), f)
#define range_table_mutator(rt, m, c, f) range_table_mutator_impl(rt, m, (void *) (c), f)
#define query_or_expression_tree_walker(n, w, c, f) \
    query_or_expression_tree_walker_impl((Node *) (n), w, (void *) (c), f)
#define query_or_expression_tree_mutator(n, m, c, f) \
    query_or_expression_tree_mutator_impl((Node *) (n), m, (void *) (c), f)
#define raw_expression_tree_walker(n, w, c) \
    raw_expression_tree_walker_impl((Node *) (n), w, (void *) (c))
#define planstate_tree_walker(ps, w, c) planstate_tree_walker_impl(ps, w, (void *) (c))

#endif /* NODES_NODEFUNCS_H */
