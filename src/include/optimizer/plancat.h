/*
 * optimizer/plancat.h
 *    What the planner learns about relations from the catalogs.
 *
 * PLACEHOLDER until the planner exists: only the estimated row width of a relation, the
 * row estimate of a set-returning function and the evaluation cost of a function.
 */
#ifndef OPTIMIZER_PLANCAT_H
#define OPTIMIZER_PLANCAT_H

#include "utils/rel.h"

/*
 * The estimated average width of the data of one of the relation's rows; per-column widths
 * already in attr_widths (indexed by column number, positive) are used, the others filled in.
 * attr_widths may be null.
 */
int32 get_rel_data_width(Relation relation, int32 *attr_widths);

struct Node;
struct PlannerInfo;
/* The estimated number of rows one call of the set-returning function yields at node. */
double get_function_rows(struct PlannerInfo *root, Oid funcid, struct Node *node);

struct RelOptInfo;
/*
 * Fills rel from the catalogs of the table relationObjectId: its columns, size estimates,
 * indexes and partitioning; inhparent says rel stands for the table and its children.
 */
void get_relation_info(struct PlannerInfo *root, Oid relationObjectId, bool inhparent,
                       struct RelOptInfo *rel);

struct QualCost;
/* Adds the cost of one call of the function (called at node, which may be null) to cost. */
void add_function_cost(struct PlannerInfo *root, Oid funcid, struct Node *node,
                       struct QualCost *cost);

#endif /* OPTIMIZER_PLANCAT_H */
