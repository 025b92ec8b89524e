/*
 * nodes/plan_nodes.h
 *    Plan nodes and the records that travel inside a finished plan.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "plan_nodes");
 * declarations that the table cannot express are added here by hand.
 */
#ifndef NODES_PLAN_NODES_H
#define NODES_PLAN_NODES_H

#include "access/sdir.h"
#include "nodes/plan_nodes_defs.h"

#endif /* NODES_PLAN_NODES_H */
