/*
 * nodes/stmt_nodes.h
 *    Statement nodes: the raw statements the grammar builds for SQL commands and the small
 *    item nodes that occur only inside them.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "stmt_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_STMT_NODES_H
#define NODES_STMT_NODES_H

#include "nodes/stmt_nodes_defs.h"

#endif /* NODES_STMT_NODES_H */
