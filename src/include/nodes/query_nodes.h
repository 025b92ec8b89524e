/*
 * nodes/query_nodes.h
 *    Query, range-table and raw parse nodes.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "query_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_QUERY_NODES_H
#define NODES_QUERY_NODES_H

#include "nodes/query_nodes_defs.h"

#endif /* NODES_QUERY_NODES_H */
