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

#endif /* NODES_EXPR_NODES_H */
