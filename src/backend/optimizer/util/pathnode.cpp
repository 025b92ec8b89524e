/*
 * pathnode.cpp
 *    Keeping only the paths worth planning with: cost comparison of paths, the dominance test
 *    of add_path and add_partial_path with their prechecks, and set_cheapest.
 *
 * Relies on path keys being canonical (compare_pathkeys compares key objects) and on every
 * path's parent being its relation.
 *
 * Invariants:
 *   - pathlist is sorted by ascending disabled_nodes, then ascending total_cost; equal keys
 *     keep insertion order. add_path_precheck stops at the first path that is not cheaper.
 *   - partial_pathlist is sorted by ascending total_cost.
 *   - No path in either list dominates another: a path is removed or rejected as soon as
 *     one that is at least as good on every count is present.
 *   - A rejected or removed path is freed at once, except an IndexPath, which bitmap paths
 *     built later may still point at.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"

/* Below one part in 10^10 two costs are the same number. */
static constexpr double kTieBreakFuzzFactor = 1.0000000001;

int
compare_path_costs(Path *path1, Path *path2, CostSelector criterion)
{
    /* A disabled plan node outweighs any cost. */
    if (path1->disabled_nodes != path2->disabled_nodes)
        return path1->disabled_nodes < path2->disabled_nodes ? -1 : +1;

    double first1 = criterion == STARTUP_COST ? path1->startup_cost : path1->total_cost;
    double first2 = criterion == STARTUP_COST ? path2->startup_cost : path2->total_cost;
    double second1 = criterion == STARTUP_COST ? path1->total_cost : path1->startup_cost;
    double second2 = criterion == STARTUP_COST ? path2->total_cost : path2->startup_cost;
    if (first1 < first2)
        return -1;
    if (first1 > first2)
        return +1;
    if (second1 < second2)
        return -1;
    if (second1 > second2)
        return +1;
    return 0;
}

int
compare_fractional_path_costs(Path *path1, Path *path2, double fraction)
{
    if (path1->disabled_nodes != path2->disabled_nodes)
        return path1->disabled_nodes < path2->disabled_nodes ? -1 : +1;
    if (fraction <= 0.0 || fraction >= 1.0)
        return compare_path_costs(path1, path2, TOTAL_COST);

    double cost1 = path1->startup_cost + fraction * (path1->total_cost - path1->startup_cost);
    double cost2 = path2->startup_cost + fraction * (path2->total_cost - path2->startup_cost);
    if (cost1 < cost2)
        return -1;
    if (cost1 > cost2)
        return +1;
    return 0;
}

/* Whether the startup cost of path matters to its relation. */
static bool
pathnode_startup_counts(const Path *path)
{
    return path->param_info != nullptr ? path->parent->consider_param_startup
                                       : path->parent->consider_startup;
}

/*
 * Compares two paths' costs treating values within fuzz_factor of each other as equal. A
 * path's lower startup cost only earns it a place when its relation cares about startup.
 */
static PathCostComparison
compare_path_costs_fuzzily(Path *path1, Path *path2, double fuzz_factor)
{
    if (path1->disabled_nodes != path2->disabled_nodes)
        return path1->disabled_nodes < path2->disabled_nodes ? COSTS_BETTER1 : COSTS_BETTER2;

    if (path1->total_cost > path2->total_cost * fuzz_factor)
    {
        if (pathnode_startup_counts(path1) &&
            path2->startup_cost > path1->startup_cost * fuzz_factor)
            return COSTS_DIFFERENT;
        return COSTS_BETTER2;
    }
    if (path2->total_cost > path1->total_cost * fuzz_factor)
    {
        if (pathnode_startup_counts(path2) &&
            path1->startup_cost > path2->startup_cost * fuzz_factor)
            return COSTS_DIFFERENT;
        return COSTS_BETTER1;
    }
    if (path1->startup_cost > path2->startup_cost * fuzz_factor)
        return COSTS_BETTER2;
    if (path2->startup_cost > path1->startup_cost * fuzz_factor)
        return COSTS_BETTER1;
    return COSTS_EQUAL;
}

/* A parameterized path's order is not used: it is rescanned per outer row. */
static List *
pathnode_useful_keys(const Path *path)
{
    return path->param_info != nullptr ? NIL : path->pathkeys;
}

/* Frees a path that lost, unless it is an IndexPath that bitmap paths may reuse. */
static void
pathnode_free_loser(Path *path)
{
    if (!IsA(path, IndexPath))
        pfree(path);
}

/* What add_path decides about one pair of paths. */
enum class PathnodeVerdict
{
    keep_both,
    remove_old,
    reject_new,
};

/* The new path wins if it is also no worse on rows and parallel safety. */
static PathnodeVerdict
pathnode_new_wins_if(const Path *new_path, const Path *old_path)
{
    if (new_path->rows <= old_path->rows && new_path->parallel_safe >= old_path->parallel_safe)
        return PathnodeVerdict::remove_old;
    return PathnodeVerdict::keep_both;
}

/* The old path wins if it is also no worse on rows and parallel safety. */
static PathnodeVerdict
pathnode_old_wins_if(const Path *new_path, const Path *old_path)
{
    if (new_path->rows >= old_path->rows && new_path->parallel_safe <= old_path->parallel_safe)
        return PathnodeVerdict::reject_new;
    return PathnodeVerdict::keep_both;
}

/* Same keys, same parameterization, fuzzily the same costs: exactly one survives. */
static PathnodeVerdict
pathnode_tie_break(Path *new_path, Path *old_path)
{
    if (new_path->parallel_safe != old_path->parallel_safe)
        return new_path->parallel_safe ? PathnodeVerdict::remove_old
                                       : PathnodeVerdict::reject_new;
    if (new_path->rows != old_path->rows)
        return new_path->rows < old_path->rows ? PathnodeVerdict::remove_old
                                               : PathnodeVerdict::reject_new;
    if (compare_path_costs_fuzzily(new_path, old_path, kTieBreakFuzzFactor) == COSTS_BETTER1)
        return PathnodeVerdict::remove_old;
    return PathnodeVerdict::reject_new;
}

/* The dominance test of add_path for one pair of paths. */
static PathnodeVerdict
pathnode_compare_for_add(Path *new_path, Path *old_path)
{
    PathCostComparison costcmp = compare_path_costs_fuzzily(new_path, old_path, STD_FUZZ_FACTOR);
    if (costcmp == COSTS_DIFFERENT)
        return PathnodeVerdict::keep_both;

    PathKeysComparison keyscmp =
        compare_pathkeys(pathnode_useful_keys(new_path), pathnode_useful_keys(old_path));
    if (keyscmp == PATHKEYS_DIFFERENT)
        return PathnodeVerdict::keep_both;

    BMS_Comparison outercmp = bms_subset_compare(PATH_REQ_OUTER(new_path),
                                                 PATH_REQ_OUTER(old_path));
    bool new_outer_no_worse = outercmp == BMS_EQUAL || outercmp == BMS_SUBSET1;
    bool old_outer_no_worse = outercmp == BMS_EQUAL || outercmp == BMS_SUBSET2;

    switch (costcmp)
    {
        case COSTS_BETTER1:
            if (keyscmp != PATHKEYS_BETTER2 && new_outer_no_worse)
                return pathnode_new_wins_if(new_path, old_path);
            return PathnodeVerdict::keep_both;
        case COSTS_BETTER2:
            if (keyscmp != PATHKEYS_BETTER1 && old_outer_no_worse)
                return pathnode_old_wins_if(new_path, old_path);
            return PathnodeVerdict::keep_both;
        case COSTS_EQUAL:
            if (keyscmp == PATHKEYS_BETTER1)
                return new_outer_no_worse ? pathnode_new_wins_if(new_path, old_path)
                                          : PathnodeVerdict::keep_both;
            if (keyscmp == PATHKEYS_BETTER2)
                return old_outer_no_worse ? pathnode_old_wins_if(new_path, old_path)
                                          : PathnodeVerdict::keep_both;
            if (outercmp == BMS_EQUAL)
                return pathnode_tie_break(new_path, old_path);
            if (outercmp == BMS_SUBSET1)
                return pathnode_new_wins_if(new_path, old_path);
            if (outercmp == BMS_SUBSET2)
                return pathnode_old_wins_if(new_path, old_path);
            return PathnodeVerdict::keep_both;
        case COSTS_DIFFERENT:
            break;
    }
    return PathnodeVerdict::keep_both;
}

/* Whether new_path sorts after old_path in pathlist (it is not cheaper). */
static bool
pathnode_sorts_after(const Path *new_path, const Path *old_path)
{
    if (new_path->disabled_nodes != old_path->disabled_nodes)
        return new_path->disabled_nodes > old_path->disabled_nodes;
    return new_path->total_cost >= old_path->total_cost;
}

void
add_path(RelOptInfo *parent_rel, Path *new_path)
{
    /* Before any change, so that a cancel leaves the list as it was. */
    CHECK_FOR_INTERRUPTS();

    bool accept_new = true;
    int insert_at = 0;
    int position = 0;
    while (position < list_length(parent_rel->pathlist))
    {
        Path *old_path = (Path *) list_nth(parent_rel->pathlist, position);
        PathnodeVerdict verdict = pathnode_compare_for_add(new_path, old_path);

        if (verdict == PathnodeVerdict::remove_old)
        {
            parent_rel->pathlist = list_delete_nth_cell(parent_rel->pathlist, position);
            pathnode_free_loser(old_path);
            continue;
        }
        if (pathnode_sorts_after(new_path, old_path))
            insert_at = position + 1;
        if (verdict == PathnodeVerdict::reject_new)
        {
            accept_new = false;
            break;
        }
        position++;
    }

    if (accept_new)
        parent_rel->pathlist = list_insert_nth(parent_rel->pathlist, insert_at, new_path);
    else
        pathnode_free_loser(new_path);
}

bool
add_path_precheck(RelOptInfo *parent_rel, int disabled_nodes, double startup_cost,
                  double total_cost, List *pathkeys, Bitmapset *required_outer)
{
    List *new_keys = required_outer != nullptr ? NIL : pathkeys;
    bool startup_counts = required_outer != nullptr ? parent_rel->consider_param_startup
                                                    : parent_rel->consider_startup;

    for (int i = 0; i < list_length(parent_rel->pathlist); i++)
    {
        Path *old_path = (Path *) list_nth(parent_rel->pathlist, i);

        /* The list is sorted: from here on no old path is cheaper than the candidate. */
        if (old_path->disabled_nodes > disabled_nodes)
            break;
        if (old_path->disabled_nodes == disabled_nodes &&
            total_cost <= old_path->total_cost * STD_FUZZ_FACTOR)
            break;

        if (startup_cost > old_path->startup_cost * STD_FUZZ_FACTOR || !startup_counts)
        {
            PathKeysComparison keyscmp = compare_pathkeys(new_keys, pathnode_useful_keys(old_path));
            if ((keyscmp == PATHKEYS_EQUAL || keyscmp == PATHKEYS_BETTER2) &&
                bms_equal(required_outer, PATH_REQ_OUTER(old_path)))
                return false;
        }
    }
    return true;
}

/* The dominance test of add_partial_path for one pair of partial paths. */
static PathnodeVerdict
pathnode_compare_partial(const Path *new_path, const Path *old_path)
{
    PathKeysComparison keyscmp = compare_pathkeys(new_path->pathkeys, old_path->pathkeys);
    if (keyscmp == PATHKEYS_DIFFERENT)
        return PathnodeVerdict::keep_both;

    if (new_path->disabled_nodes != old_path->disabled_nodes)
        return new_path->disabled_nodes < old_path->disabled_nodes ? PathnodeVerdict::remove_old
                                                                   : PathnodeVerdict::reject_new;
    if (new_path->total_cost > old_path->total_cost * STD_FUZZ_FACTOR)
        return keyscmp != PATHKEYS_BETTER1 ? PathnodeVerdict::reject_new
                                           : PathnodeVerdict::keep_both;
    if (old_path->total_cost > new_path->total_cost * STD_FUZZ_FACTOR)
        return keyscmp != PATHKEYS_BETTER2 ? PathnodeVerdict::remove_old
                                           : PathnodeVerdict::keep_both;
    if (keyscmp == PATHKEYS_BETTER1)
        return PathnodeVerdict::remove_old;
    if (keyscmp == PATHKEYS_BETTER2)
        return PathnodeVerdict::reject_new;
    if (old_path->total_cost > new_path->total_cost * kTieBreakFuzzFactor)
        return PathnodeVerdict::remove_old;
    return PathnodeVerdict::reject_new;
}

void
add_partial_path(RelOptInfo *parent_rel, Path *new_path)
{
    CHECK_FOR_INTERRUPTS();

    bool accept_new = true;
    int insert_at = 0;
    int position = 0;
    while (position < list_length(parent_rel->partial_pathlist))
    {
        Path *old_path = (Path *) list_nth(parent_rel->partial_pathlist, position);
        PathnodeVerdict verdict = pathnode_compare_partial(new_path, old_path);

        if (verdict == PathnodeVerdict::remove_old)
        {
            /* Partial paths are never shared with bitmap paths: free whatever kind. */
            parent_rel->partial_pathlist =
                list_delete_nth_cell(parent_rel->partial_pathlist, position);
            pfree(old_path);
            continue;
        }
        if (new_path->total_cost >= old_path->total_cost)
            insert_at = position + 1;
        if (verdict == PathnodeVerdict::reject_new)
        {
            accept_new = false;
            break;
        }
        position++;
    }

    if (accept_new)
        parent_rel->partial_pathlist =
            list_insert_nth(parent_rel->partial_pathlist, insert_at, new_path);
    else
        pfree(new_path);
}

bool
add_partial_path_precheck(RelOptInfo *parent_rel, int disabled_nodes, double total_cost,
                          List *pathkeys)
{
    for (int i = 0; i < list_length(parent_rel->partial_pathlist); i++)
    {
        Path *old_path = (Path *) list_nth(parent_rel->partial_pathlist, i);
        PathKeysComparison keyscmp = compare_pathkeys(pathkeys, old_path->pathkeys);
        if (keyscmp == PATHKEYS_DIFFERENT)
            continue;
        if (total_cost > old_path->total_cost * STD_FUZZ_FACTOR && keyscmp != PATHKEYS_BETTER1)
            return false;
        if (old_path->total_cost > total_cost * STD_FUZZ_FACTOR && keyscmp != PATHKEYS_BETTER2)
            return true;
    }
    /* A partial path also competes with the full paths once gathered: cost it as one. */
    return add_path_precheck(parent_rel, disabled_nodes, total_cost, total_cost, pathkeys,
                             nullptr);
}

/* Whether candidate should replace current as the cheapest by criterion. */
static bool
pathnode_is_cheaper(Path *candidate, Path *current, CostSelector criterion)
{
    int costcmp = compare_path_costs(current, candidate, criterion);
    if (costcmp != 0)
        return costcmp > 0;
    return compare_pathkeys(current->pathkeys, candidate->pathkeys) == PATHKEYS_BETTER2;
}

void
set_cheapest(RelOptInfo *parent_rel)
{
    if (parent_rel->pathlist == NIL)
        elog(ERROR, "could not devise a query plan for the given query");

    Path *cheapest_startup = nullptr;
    Path *cheapest_total = nullptr;
    Path *best_param = nullptr;
    List *parameterized = NIL;

    for (int i = 0; i < list_length(parent_rel->pathlist); i++)
    {
        Path *path = (Path *) list_nth(parent_rel->pathlist, i);

        if (path->param_info != nullptr)
        {
            parameterized = lappend(parameterized, path);
            /* Only needed when no unparameterized path turns up. */
            if (cheapest_total != nullptr)
                continue;
            if (best_param == nullptr)
            {
                best_param = path;
                continue;
            }
            switch (bms_subset_compare(PATH_REQ_OUTER(path), PATH_REQ_OUTER(best_param)))
            {
                case BMS_EQUAL:
                    if (compare_path_costs(path, best_param, TOTAL_COST) < 0)
                        best_param = path;
                    break;
                case BMS_SUBSET1:
                    best_param = path;
                    break;
                default:
                    break;
            }
            continue;
        }

        if (cheapest_total == nullptr)
        {
            cheapest_startup = cheapest_total = path;
            continue;
        }
        if (pathnode_is_cheaper(path, cheapest_startup, STARTUP_COST))
            cheapest_startup = path;
        if (pathnode_is_cheaper(path, cheapest_total, TOTAL_COST))
            cheapest_total = path;
    }

    if (cheapest_total != nullptr)
        parameterized = lcons(cheapest_total, parameterized);
    else
        cheapest_total = best_param;
    Assert(cheapest_total != nullptr);

    parent_rel->cheapest_startup_path = cheapest_startup;
    parent_rel->cheapest_total_path = cheapest_total;
    parent_rel->cheapest_unique_path = nullptr;
    parent_rel->cheapest_parameterized_paths = parameterized;
}

Bitmapset *
calc_nestloop_required_outer(Bitmapset *outerrelids, Bitmapset *outer_paramrels,
                             Bitmapset *innerrelids, Bitmapset *inner_paramrels)
{
    (void) innerrelids;
    if (inner_paramrels == nullptr)
        return bms_copy(outer_paramrels);
    /* The outer side supplies some of what the inner side needs. */
    Bitmapset *required_outer = bms_union(outer_paramrels, inner_paramrels);
    return bms_del_members(required_outer, outerrelids);
}

Bitmapset *
calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path)
{
    return bms_union(PATH_REQ_OUTER(outer_path), PATH_REQ_OUTER(inner_path));
}
