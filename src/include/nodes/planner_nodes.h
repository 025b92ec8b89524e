/*
 * nodes/planner_nodes.h
 *    The planner's working nodes: per-query and per-level planner state, the descriptions of
 *    relations, indexes, foreign keys and statistics, equivalence classes and path keys, the
 *    paths with their common first part Path, and the clause, join, append-relation,
 *    placeholder and aggregate records.
 *
 * The structs and enumerations are generated from nodes/nodedefs.txt (group "planner_nodes");
 * declarations that the table cannot express are added here by hand.
 *
 * These records live for one planning run and point at each other both ways (a path at its
 * relation, the relation at its paths). Their text form is for debugging and cuts the pointers
 * that lead back up; only PlaceHolderVar, AppendRelInfo and GroupByOrdering are read back.
 * Invariant: every path has its parent set.
 */
#ifndef NODES_PLANNER_NODES_H
#define NODES_PLANNER_NODES_H

#include "access/sdir.h"
#include "nodes/planner_nodes_defs.h"

#endif /* NODES_PLANNER_NODES_H */
