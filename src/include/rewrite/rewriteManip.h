/*
 * rewrite/rewriteManip.h
 *    Surgery on analysed query and expression trees, shared by the rewriter, the planner,
 *    parse analysis and the commands: renumbering range-table references, raising the level
 *    of outer references, substituting expressions for the columns of one range-table entry,
 *    renumbering columns, adjusting outer-join nulling sets, adding conditions and a few
 *    searches.
 *
 * Routines that return a tree return a modified copy; the others ("in place") change the
 * tree they are given. Inside a walk, a Query node met in the tree is one level deeper: a
 * reference in it to the outer query has a level one higher.
 */
#ifndef REWRITE_REWRITEMANIP_H
#define REWRITE_REWRITEMANIP_H

#include "access/attmap.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"

struct Node;
struct List;

/* ----------------------------------------------------------------
 * Renumbering and levels (in place)
 * ----------------------------------------------------------------
 */

typedef struct ChangeVarNodesContext ChangeVarNodesContext;

/*
 * Sees every node of a ChangeVarNodesExtended walk first; true means it handled the node
 * and the walk does not look into it. To walk the node's children itself it calls
 * ChangeVarNodesWalkExpression.
 */
typedef bool (*ChangeVarNodesCallback)(struct Node *node, ChangeVarNodesContext *context);

struct ChangeVarNodesContext
{
    int rt_index;     /* the index being replaced */
    int new_index;    /* its replacement */
    int sublevels_up; /* the level of the references changed, relative to the node walked */
    ChangeVarNodesCallback callback;
};

/*
 * Every reference to range-table entry rt_index at level sublevels_up becomes a reference
 * to new_index; at level 0 of a Query also its result relation, MERGE target, ON CONFLICT
 * EXCLUDED entry and row marks.
 */
void ChangeVarNodes(struct Node *node, int rt_index, int new_index, int sublevels_up);
void ChangeVarNodesExtended(struct Node *node, int rt_index, int new_index, int sublevels_up,
                            ChangeVarNodesCallback callback);
/* Continues the walk below a node a callback handles; returns as a walker does. */
bool ChangeVarNodesWalkExpression(struct Node *node, ChangeVarNodesContext *context);

/* Every range-table reference at level sublevels_up is increased by offset. */
void OffsetVarNodes(struct Node *node, int offset, int sublevels_up);

/* Every outer reference whose level is at least min_sublevels_up rises by delta_sublevels_up. */
void IncrementVarSublevelsUp(struct Node *node, int delta_sublevels_up, int min_sublevels_up);
void IncrementVarSublevelsUp_rtable(struct List *rtable, int delta_sublevels_up,
                                    int min_sublevels_up);

/*
 * The set with oldrelid replaced by newrelid (or removed when newrelid is negative): a
 * changed copy, or the set itself when oldrelid is negative or not a member.
 */
Bitmapset *adjust_relid_set(Bitmapset *relids, int oldrelid, int newrelid);

/*
 * Appends src_rtable to *dst_rtable and src_perminfos to *dst_perminfos, renumbering the
 * appended entries' permission-record positions to their new place.
 */
void CombineRangeTables(struct List **dst_rtable, struct List **dst_perminfos,
                        struct List *src_rtable, struct List *src_perminfos);

/* Whether anything at level sublevels_up refers to range-table entry rt_index. */
bool rangeTableEntry_used(struct Node *node, int rt_index, int sublevels_up);

/* ----------------------------------------------------------------
 * Substitution (copies)
 * ----------------------------------------------------------------
 */

typedef struct replace_rte_variables_context replace_rte_variables_context;

/* The replacement of one reference to the target entry. */
typedef struct Node *(*replace_rte_variables_callback)(Var *var,
                                                       replace_rte_variables_context *context);

struct replace_rte_variables_context
{
    replace_rte_variables_callback callback;
    void *callback_arg;
    int target_varno;
    int sublevels_up;      /* the current level, relative to the node given */
    bool inserted_sublink; /* a sub-select was put into the current query level */
};

/*
 * A copy of the tree in which every reference to entry target_varno at level sublevels_up is
 * replaced by what the callback returns. A replacement that brings a sub-select into the
 * top level marks the Query given or sets *outer_hasSubLinks; having neither is an ERROR.
 */
struct Node *replace_rte_variables(struct Node *node, int target_varno, int sublevels_up,
                                   replace_rte_variables_callback callback, void *callback_arg,
                                   bool *outer_hasSubLinks);

/* What replaces a reference to a column the target list does not provide. */
typedef enum ReplaceNoMatch
{
    NoMatchError = 0,    /* an internal error */
    NoMatchRetarget = 1, /* the reference, moved to nomatch_varno at level 0 */
    NoMatchNull = 2,     /* a null of the reference's type */
} ReplaceNoMatch;

/*
 * A copy of the tree in which the references to entry target_varno at level sublevels_up
 * are replaced by the target list's expressions (whole-row references by a row of them);
 * replacements for deeper references have their own outer references raised to match.
 */
struct Node *ReplaceVarsFromTargetList(struct Node *node, int target_varno, int sublevels_up,
                                       RangeTblEntry *target_rte, struct List *targetlist,
                                       int result_relation, ReplaceNoMatch nomatch_option,
                                       int nomatch_varno, bool *outer_hasSubLinks);
/* The replacement of one reference as seen from its own level. */
struct Node *ReplaceVarFromTargetList(Var *var, RangeTblEntry *target_rte,
                                      struct List *targetlist, int result_relation,
                                      ReplaceNoMatch nomatch_option, int nomatch_varno);

/*
 * A copy of the tree in which the column references of range-table entry target_varno
 * at nesting level sublevels_up are renumbered through attno_map (indexed by the old column
 * number). A whole-row reference sets found_whole_row and, when to_rowtype is valid and
 * differs, is retyped and wrapped in a conversion back to its old row type.
 */
struct Node *map_variable_attnos(struct Node *node, int target_varno, int sublevels_up,
                                 const AttrMap *attno_map, Oid to_rowtype,
                                 bool *found_whole_row);

/*
 * A copy in which references of the current level to a relation in target_relids (any
 * relation when null) are marked nullable by added_relids too.
 */
struct Node *add_nulling_relids(struct Node *node, const Bitmapset *target_relids,
                                const Bitmapset *added_relids);
/*
 * A copy in which removable_relids are taken out of the nulling sets of the current level,
 * except for references to relations in except_relids.
 */
struct Node *remove_nulling_relids(struct Node *node, const Bitmapset *removable_relids,
                                   const Bitmapset *except_relids);

/* ----------------------------------------------------------------
 * Conditions (in place) and searches
 * ----------------------------------------------------------------
 */

/* ANDs a copy of qual into the query's WHERE. */
void AddQual(Query *parsetree, struct Node *qual);
/* ANDs "qual IS NOT TRUE" into the query's WHERE. */
void AddInvertedQual(Query *parsetree, struct Node *qual);

/*
 * The query of a rule action that holds the OLD and NEW placeholder entries: the action
 * itself, or the SELECT of an INSERT ... SELECT, whose place in the action *subquery_ptr
 * then points at.
 */
Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr);

/* Whether a sub-select occurs (in a Query: in its own expressions). */
bool checkExprHasSubLink(struct Node *node);
/* Whether an aggregate or GROUPING of the given level occurs; where the first one is. */
bool contain_aggs_of_level(struct Node *node, int levelsup);
int locate_agg_of_level(struct Node *node, int levelsup);
/* Whether a window function occurs outside sub-selects; where the first one is. */
bool contain_windowfuncs(struct Node *node);
int locate_windowfunc(struct Node *node);

#endif /* REWRITE_REWRITEMANIP_H */
