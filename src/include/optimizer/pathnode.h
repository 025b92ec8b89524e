/*
 * optimizer/pathnode.h
 *    The planner's relation records (base, join and upper relations, with their lookups and
 *    parameterization records) and the path bookkeeping that keeps, per relation, only the
 *    paths no other path dominates.
 *
 * Everything here lives in the planning run's memory context; no relation record is freed.
 */
#ifndef OPTIMIZER_PATHNODE_H
#define OPTIMIZER_PATHNODE_H

#include "nodes/planner_nodes.h"

/* Result of the fuzzy comparison of two paths' costs. */
typedef enum PathCostComparison
{
    COSTS_EQUAL = 0,     /* fuzzily equal on both costs */
    COSTS_BETTER1 = 1,   /* the first path dominates */
    COSTS_BETTER2 = 2,   /* the second path dominates */
    COSTS_DIFFERENT = 3, /* each wins on one of the costs */
} PathCostComparison;

/* Which cost compare_path_costs looks at first. */
typedef enum CostSelector
{
    STARTUP_COST = 0,
    TOTAL_COST = 1,
} CostSelector;

/* Costs within this factor of each other count as equal when paths compete. */
#define STD_FUZZ_FACTOR 1.01

/* --- paths: comparison and the surviving-path lists --- */

int compare_path_costs(Path *path1, Path *path2, CostSelector criterion);
int compare_fractional_path_costs(Path *path1, Path *path2, double fraction);
void set_cheapest(RelOptInfo *parent_rel);
void add_path(RelOptInfo *parent_rel, Path *new_path);
bool add_path_precheck(RelOptInfo *parent_rel, int disabled_nodes, double startup_cost,
                       double total_cost, List *pathkeys, Bitmapset *required_outer);
void add_partial_path(RelOptInfo *parent_rel, Path *new_path);
bool add_partial_path_precheck(RelOptInfo *parent_rel, int disabled_nodes, double total_cost,
                               List *pathkeys);
Bitmapset *calc_nestloop_required_outer(Bitmapset *outerrelids, Bitmapset *outer_paramrels,
                                        Bitmapset *innerrelids, Bitmapset *inner_paramrels);
Bitmapset *calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path);

/* The outer relations a path needs values from; null for an unparameterized path. */
static inline Bitmapset *
PATH_REQ_OUTER(const Path *path)
{
    return path->param_info != nullptr ? path->param_info->ppi_req_outer : nullptr;
}

/* --- relations --- */

void setup_simple_rel_arrays(PlannerInfo *root);
void expand_planner_arrays(PlannerInfo *root, int add_size);
RelOptInfo *build_simple_rel(PlannerInfo *root, int relid, RelOptInfo *parent);
RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
RelOptInfo *find_base_rel_noerr(PlannerInfo *root, int relid);
RelOptInfo *find_base_rel_ignore_join(PlannerInfo *root, int relid);
Bitmapset *find_childrel_parents(PlannerInfo *root, RelOptInfo *rel);
RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *relids);
/* Enters a new join relation in the list and, once it exists, the hash table. */
void add_join_rel(PlannerInfo *root, RelOptInfo *joinrel);
Bitmapset *min_join_parameterization(PlannerInfo *root, Bitmapset *joinrelids,
                                     RelOptInfo *outer_rel, RelOptInfo *inner_rel);
RelOptInfo *fetch_upper_rel(PlannerInfo *root, UpperRelationKind kind, Bitmapset *relids);
ParamPathInfo *find_param_path_info(RelOptInfo *rel, Bitmapset *required_outer);
ParamPathInfo *get_appendrel_parampathinfo(RelOptInfo *appendrel, Bitmapset *required_outer);
Bitmapset *get_param_path_clause_serials(Path *path);

/* Kinds of relation records. */
#define IS_SIMPLE_REL(rel)                                                                 \
    ((rel)->reloptkind == RELOPT_BASEREL || (rel)->reloptkind == RELOPT_OTHER_MEMBER_REL)
#define IS_JOIN_REL(rel)                                                                   \
    ((rel)->reloptkind == RELOPT_JOINREL || (rel)->reloptkind == RELOPT_OTHER_JOINREL)
#define IS_UPPER_REL(rel)                                                                  \
    ((rel)->reloptkind == RELOPT_UPPER_REL || (rel)->reloptkind == RELOPT_OTHER_UPPER_REL)
#define IS_OTHER_REL(rel)                                                                  \
    ((rel)->reloptkind == RELOPT_OTHER_MEMBER_REL ||                                       \
     (rel)->reloptkind == RELOPT_OTHER_JOINREL || (rel)->reloptkind == RELOPT_OTHER_UPPER_REL)

#endif /* OPTIMIZER_PATHNODE_H */
