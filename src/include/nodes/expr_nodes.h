/*
 * nodes/expr_nodes.h
 *    Expression nodes and the small nodes expressions are built from.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "expr_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_EXPR_NODES_H
#define NODES_EXPR_NODES_H

#include "nodes/expr_nodes_defs.h"

/* The steps of a split aggregation; AggSplitMode values are sets of these. */
#define AGGSPLITOP_COMBINE 0x01     /* combine partial states instead of transitioning */
#define AGGSPLITOP_SKIPFINAL 0x02   /* leave out the final function */
#define AGGSPLITOP_SERIALIZE 0x04   /* serialise the state for output */
#define AGGSPLITOP_DESERIALIZE 0x08 /* deserialise states on input */

#define DO_AGGSPLIT_COMBINE(as) (((as) & AGGSPLITOP_COMBINE) != 0)
#define DO_AGGSPLIT_SKIPFINAL(as) (((as) & AGGSPLITOP_SKIPFINAL) != 0)
#define DO_AGGSPLIT_SERIALIZE(as) (((as) & AGGSPLITOP_SERIALIZE) != 0)
#define DO_AGGSPLIT_DESERIALIZE(as) (((as) & AGGSPLITOP_DESERIALIZE) != 0)

/*
 * Special varnos of a Var in a plan tree: a column of the inner or the outer input of the
 * plan node, or of the index a scan reads. Range-table positions are positive.
 */
#define INNER_VAR (-1)
#define OUTER_VAR (-2)
#define INDEX_VAR (-3)

#endif /* NODES_EXPR_NODES_H */
