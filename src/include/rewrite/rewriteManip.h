/*
 * rewrite/rewriteManip.h
 *    Manipulation of query and expression trees shared by the rewriter and the commands.
 */
#ifndef REWRITE_REWRITEMANIP_H
#define REWRITE_REWRITEMANIP_H

#include "access/attmap.h"

struct Node;

/*
 * A copy of the tree in which the column references of range-table entry target_varno at
 * nesting level sublevels_up are renumbered through attno_map (indexed by the old column
 * number). A whole-row reference sets found_whole_row and, when to_rowtype is valid and
 * differs, is retyped and wrapped in a conversion back to its old row type.
 */
struct Node *map_variable_attnos(struct Node *node, int target_varno, int sublevels_up,
                                 const AttrMap *attno_map, Oid to_rowtype,
                                 bool *found_whole_row);

struct Bitmapset;

/*
 * Adds delta, in place, to the query level of every column reference, placeholder,
 * aggregate, GROUPING() and RETURNING expression whose level is at least min_sublevels_up
 * (the minimum rising by one inside each sub-query).
 */
void IncrementVarSublevelsUp(struct Node *node, int delta_sublevels_up, int min_sublevels_up);
/*
 * A copy in which every column reference of the current level to a relation in
 * target_relids (all, when null), and every placeholder whose relations overlap it, is
 * marked as nulled by added_relids too.
 */
struct Node *add_nulling_relids(struct Node *node, const struct Bitmapset *target_relids,
                                const struct Bitmapset *added_relids);
/* Whether a sub-link occurs (a Query: in its own expressions only). */
bool checkExprHasSubLink(struct Node *node);
/* Whether a window function call occurs, not looking into sub-selects. */
bool contain_windowfuncs(struct Node *node);

#endif /* REWRITE_REWRITEMANIP_H */
