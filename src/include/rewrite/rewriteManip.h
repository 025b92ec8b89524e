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

#endif /* REWRITE_REWRITEMANIP_H */
