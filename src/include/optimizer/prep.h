/*
 * optimizer/prep.h
 *    Preprocessing of a query level before planning: join-tree facts.
 *
 * PLACEHOLDER until join-tree preprocessing exists: only the relation sets of join-tree
 * nodes (see prep/prepjointree.cpp).
 */
#ifndef OPTIMIZER_PREP_H
#define OPTIMIZER_PREP_H

#include "nodes/nodedefs_all.h"

/*
 * The range-table indexes of the base relations below a join-tree node, with the indexes
 * of the outer joins and of the inner joins among them as asked.
 */
Bitmapset *get_relids_in_jointree(Node *jtnode, bool include_outer_joins,
                                  bool include_inner_joins);
/* The base relations and outer joins below the join whose range-table index is joinrelid. */
Bitmapset *get_relids_for_join(Query *query, int joinrelid);

#endif /* OPTIMIZER_PREP_H */
