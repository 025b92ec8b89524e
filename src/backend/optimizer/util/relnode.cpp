/*
 * relnode.cpp
 *    The planner's relation records: base and member relations by range-table index, join
 *    relations by the set of relations they cover, upper relations per processing stage, and
 *    the parameterization records shared by the paths of one relation.
 *
 * Relies on the planner state's range table and append-relation links being final before
 * setup_simple_rel_arrays runs; expand_planner_arrays grows the arrays when inheritance
 * expansion adds children.
 *
 * Invariants:
 *   - simple_rel_array[i] is either null or the relation built for range-table index i; it is
 *     never replaced.
 *   - Every join relation is in join_rel_list; once join_rel_hash exists, it is in the hash
 *     table as well, keyed by its relids (compared by content).
 *   - A relation holds at most one ParamPathInfo per required-outer set.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "parser/parse_relation.h"
#include "utils/hsearch.h"

/* Up to this many join relations a list scan beats building the hash table. */
static constexpr int kJoinRelListScanLimit = 32;

/* An entry of the join-relation hash table: the key is the join's relids pointer. */
struct JoinHashEntry
{
    Bitmapset *join_relids;
    RelOptInfo *join_rel;
};

/* Security level above every real one: no restriction clause yet. */
static constexpr Index kNoSecurityLevel = ~(Index) 0;

/*
 * Allocates the per-range-table-index arrays and fills the range-table entries and the
 * append-relation links (each child has at most one link).
 */
void
setup_simple_rel_arrays(PlannerInfo *root)
{
    int size = list_length(root->parse->rtable) + 1;

    root->simple_rel_array_size = size;
    root->simple_rel_array = (RelOptInfo **) palloc0(size * sizeof(RelOptInfo *));
    root->simple_rte_array = (RangeTblEntry **) palloc0(size * sizeof(RangeTblEntry *));
    int rti = 1;
    ListCell *rte_cell;
    foreach (rte_cell, root->parse->rtable)
    {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(rte_cell);
        root->simple_rte_array[rti++] = rte;
    }

    if (root->append_rel_list == NIL)
    {
        root->append_rel_array = nullptr;
        return;
    }
    root->append_rel_array = (AppendRelInfo **) palloc0(size * sizeof(AppendRelInfo *));
    ListCell *appinfo_cell;
    foreach (appinfo_cell, root->append_rel_list)
    {
        AppendRelInfo *appinfo = (AppendRelInfo *) lfirst(appinfo_cell);
        Index child = appinfo->child_relid;

        Assert(child < (Index) size);
        if (root->append_rel_array[child] != nullptr)
            elog(ERROR, "child relation already exists");
        root->append_rel_array[child] = appinfo;
    }
}

/* Grows an array of pointers from old_size to new_size entries, the new ones null. */
template <typename T>
static T **
relnode_grow_array(T **array, int old_size, int new_size)
{
    T **grown = (T **) palloc0(new_size * sizeof(T *));
    if (array != nullptr && old_size > 0)
        memcpy(grown, array, old_size * sizeof(T *));
    return grown;
}

void
expand_planner_arrays(PlannerInfo *root, int add_size)
{
    Assert(add_size > 0);
    int old_size = root->simple_rel_array_size;
    int new_size = old_size + add_size;

    root->simple_rel_array = relnode_grow_array(root->simple_rel_array, old_size, new_size);
    root->simple_rte_array = relnode_grow_array(root->simple_rte_array, old_size, new_size);
    /* A null array means "no links yet", so the old part of a new one stays null too. */
    root->append_rel_array = relnode_grow_array(root->append_rel_array,
                                                root->append_rel_array ? old_size : 0,
                                                new_size);
    root->simple_rel_array_size = new_size;
}

/* A new, empty path target. */
static PathTarget *
relnode_empty_target()
{
    return makeNode(PathTarget);
}

/* The user whose rights apply to a table scanned through rel. */
static Oid
relnode_table_userid(PlannerInfo *root, RangeTblEntry *rte, RelOptInfo *parent)
{
    if (parent == nullptr || parent->rtekind == RTE_SUBQUERY)
    {
        RTEPermissionInfo *perminfo = getRTEPermissionInfo(root->parse->rteperminfos, rte);
        return perminfo->checkAsUser;
    }
    return parent->userid;
}

/* Columns of a non-table entry: 0 (the whole row) to the entry's last column. */
static void
relnode_set_column_range(RelOptInfo *rel, int16 max_attr)
{
    rel->min_attr = 0;
    rel->max_attr = max_attr;
    int count = rel->max_attr - rel->min_attr + 1;
    rel->attr_needed = (Bitmapset **) palloc0(count * sizeof(Bitmapset *));
    rel->attr_widths = (int32 *) palloc0(count * sizeof(int32));
}

RelOptInfo *
build_simple_rel(PlannerInfo *root, int relid, RelOptInfo *parent)
{
    Assert(relid > 0 && relid < root->simple_rel_array_size);
    if (root->simple_rel_array[relid] != nullptr)
        elog(ERROR, "rel %d already exists", relid);
    RangeTblEntry *rte = root->simple_rte_array[relid];

    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->reloptkind = parent != nullptr ? RELOPT_OTHER_MEMBER_REL : RELOPT_BASEREL;
    rel->relids = bms_make_singleton(relid);
    rel->consider_startup = root->tuple_fraction > 0;
    rel->reltarget = relnode_empty_target();
    rel->relid = relid;
    rel->rtekind = rte->rtekind;
    rel->rel_parallel_workers = -1;
    rel->serverid = InvalidOid;
    rel->userid = rte->rtekind == RTE_RELATION ? relnode_table_userid(root, rte, parent)
                                               : InvalidOid;
    rel->baserestrict_min_security = kNoSecurityLevel;
    rel->nparts = -1;

    if (parent != nullptr)
    {
        rel->parent = parent;
        rel->top_parent = parent->top_parent != nullptr ? parent->top_parent : parent;
        rel->top_parent_relids = rel->top_parent->relids;
        /* A child is nulled and LATERAL-bound exactly as its parent: share the sets. */
        rel->nulling_relids = parent->nulling_relids;
        rel->direct_lateral_relids = parent->direct_lateral_relids;
        rel->lateral_relids = parent->lateral_relids;
        rel->lateral_referencers = parent->lateral_referencers;
    }

    switch (rte->rtekind)
    {
        case RTE_RELATION:
            get_relation_info(root, rte->relid, rte->inh, rel);
            break;
        case RTE_SUBQUERY:
        case RTE_FUNCTION:
        case RTE_ROWSETS:
        case RTE_VALUES:
        case RTE_CTE:
        case RTE_NAMEDTUPLESTORE:
            relnode_set_column_range(rel, (int16) list_length(rte->eref->colnames));
            break;
        case RTE_RESULT:
            rel->min_attr = 0;
            rel->max_attr = -1;
            break;
        default:
            elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
    }

    root->simple_rel_array[relid] = rel;
    return rel;
}

/* The relation at relid, or null; relid is compared as unsigned so negatives miss. */
static RelOptInfo *
relnode_simple_rel_at(PlannerInfo *root, int relid)
{
    if ((uint32) relid < (uint32) root->simple_rel_array_size)
        return root->simple_rel_array[relid];
    return nullptr;
}

RelOptInfo *
find_base_rel(PlannerInfo *root, int relid)
{
    RelOptInfo *rel = relnode_simple_rel_at(root, relid);
    if (rel == nullptr)
        elog(ERROR, "no relation entry for relid %d", relid);
    return rel;
}

RelOptInfo *
find_base_rel_noerr(PlannerInfo *root, int relid)
{
    return relnode_simple_rel_at(root, relid);
}

RelOptInfo *
find_base_rel_ignore_join(PlannerInfo *root, int relid)
{
    RelOptInfo *rel = relnode_simple_rel_at(root, relid);
    if (rel != nullptr)
        return rel;
    /* An outer join's own index names no relation; callers skip it. */
    if ((uint32) relid < (uint32) root->simple_rel_array_size)
    {
        RangeTblEntry *rte = root->simple_rte_array[relid];
        if (rte != nullptr && rte->rtekind == RTE_JOIN && rte->jointype != JOIN_INNER)
            return nullptr;
    }
    elog(ERROR, "no relation entry for relid %d", relid);
}

Bitmapset *
find_childrel_parents(PlannerInfo *root, RelOptInfo *rel)
{
    Bitmapset *result = nullptr;

    Assert(rel->reloptkind == RELOPT_OTHER_MEMBER_REL);
    do
    {
        Assert(root->append_rel_array != nullptr && rel->relid > 0 &&
               (int) rel->relid < root->simple_rel_array_size);
        AppendRelInfo *appinfo = root->append_rel_array[rel->relid];
        Index parent_relid = appinfo->parent_relid;

        result = bms_add_member(result, parent_relid);
        rel = find_base_rel(root, parent_relid);
    } while (rel->reloptkind == RELOPT_OTHER_MEMBER_REL);
    return result;
}

/* Builds the join-relation hash table from the whole list, in the current context. */
static void
relnode_build_join_rel_hash(PlannerInfo *root)
{
    HashControl control = {};
    control.key_size = sizeof(Bitmapset *);
    control.entry_size = sizeof(JoinHashEntry);
    control.hash = bitmap_hash;
    control.match = bitmap_match;
    control.context = CurrentMemoryContext;
    DynamicHashTable *table =
        hash_create("JoinRelHashTable", 256, &control,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE | HASHFLAG_CONTEXT);

    ListCell *joinrel_cell;
    foreach (joinrel_cell, root->join_rel_list)
    {
        RelOptInfo *joinrel = (RelOptInfo *) lfirst(joinrel_cell);
        bool found;
        auto *entry = (JoinHashEntry *) hash_search(table, &joinrel->relids, HASHACT_ENTER,
                                                    &found);
        Assert(!found);
        entry->join_rel = joinrel;
    }
    root->join_rel_hash = table;
}

RelOptInfo *
find_join_rel(PlannerInfo *root, Bitmapset *relids)
{
    if (root->join_rel_hash == nullptr && list_length(root->join_rel_list) > kJoinRelListScanLimit)
        relnode_build_join_rel_hash(root);

    if (root->join_rel_hash != nullptr)
    {
        auto *entry = (JoinHashEntry *) hash_search(root->join_rel_hash, &relids, HASHACT_FIND,
                                                    nullptr);
        return entry != nullptr ? entry->join_rel : nullptr;
    }
    ListCell *joinrel_cell;
    foreach (joinrel_cell, root->join_rel_list)
    {
        RelOptInfo *joinrel = (RelOptInfo *) lfirst(joinrel_cell);
        if (bms_equal(joinrel->relids, relids))
            return joinrel;
    }
    return nullptr;
}

void
add_join_rel(PlannerInfo *root, RelOptInfo *joinrel)
{
    root->join_rel_list = lappend(root->join_rel_list, joinrel);
    if (root->join_rel_hash == nullptr)
        return;
    bool found;
    auto *entry = (JoinHashEntry *) hash_search(root->join_rel_hash, &joinrel->relids,
                                                HASHACT_ENTER, &found);
    Assert(!found);
    entry->join_rel = joinrel;
}

Bitmapset *
min_join_parameterization(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel,
                          RelOptInfo *inner_rel)
{
    (void) root;
    Bitmapset *result = bms_union(outer_rel->lateral_relids, inner_rel->lateral_relids);
    result = bms_del_members(result, joinrelids);
    return result; /* the empty set is null */
}

RelOptInfo *
fetch_upper_rel(PlannerInfo *root, UpperRelationKind kind, Bitmapset *relids)
{
    int slot = (int) kind;
    Assert(slot >= UPPERREL_SETOP && slot <= UPPERREL_FINAL);

    /* One list per stage; stages not used yet have no list. */
    while (list_length(root->upper_rels) <= slot)
        root->upper_rels = lappend(root->upper_rels, NIL);
    ListCell *stage = list_nth_cell(root->upper_rels, slot);

    ListCell *upperrel_cell;
    foreach (upperrel_cell, (List *) lfirst(stage))
    {
        RelOptInfo *upperrel = (RelOptInfo *) lfirst(upperrel_cell);
        if (bms_equal(upperrel->relids, relids))
            return upperrel;
    }

    RelOptInfo *upperrel = makeNode(RelOptInfo);
    upperrel->reloptkind = RELOPT_UPPER_REL;
    upperrel->relids = bms_copy(relids);
    upperrel->consider_startup = root->tuple_fraction > 0;
    upperrel->reltarget = relnode_empty_target();
    lfirst(stage) = lappend((List *) lfirst(stage), upperrel);
    return upperrel;
}

ParamPathInfo *
find_param_path_info(RelOptInfo *rel, Bitmapset *required_outer)
{
    ListCell *ppi_cell;
    foreach (ppi_cell, rel->ppilist)
    {
        ParamPathInfo *ppi = (ParamPathInfo *) lfirst(ppi_cell);
        if (bms_equal(ppi->ppi_req_outer, required_outer))
            return ppi;
    }
    return nullptr;
}

ParamPathInfo *
get_appendrel_parampathinfo(RelOptInfo *appendrel, Bitmapset *required_outer)
{
    if (required_outer == nullptr)
        return nullptr;
    Assert(!bms_overlap(appendrel->relids, required_outer));

    ParamPathInfo *ppi = find_param_path_info(appendrel, required_outer);
    if (ppi != nullptr)
        return ppi;
    ppi = makeNode(ParamPathInfo);
    ppi->ppi_req_outer = required_outer;
    appendrel->ppilist = lappend(appendrel->ppilist, ppi);
    return ppi;
}

Bitmapset *
get_param_path_clause_serials(Path *path)
{
    if (path->param_info == nullptr)
        return nullptr;
    switch (nodeTag(path))
    {
        case T_NestPath:
        case T_MergePath:
        case T_HashPath:
        {
            JoinPath *jpath = (JoinPath *) path;
            Bitmapset *serials = bms_union(get_param_path_clause_serials(jpath->outerjoinpath),
                                           get_param_path_clause_serials(jpath->innerjoinpath));
            ListCell *rinfo_cell;
            foreach (rinfo_cell, jpath->joinrestrictinfo)
            {
                RestrictInfo *rinfo = (RestrictInfo *) lfirst(rinfo_cell);
                serials = bms_add_member(serials, rinfo->rinfo_serial);
            }
            return serials;
        }
        case T_AppendPath:
        {
            /* Only the clauses every child enforces are enforced by the append. */
            AppendPath *apath = (AppendPath *) path;
            Bitmapset *serials = nullptr;
            bool first = true;
            ListCell *subpath_cell;
            foreach (subpath_cell, apath->subpaths)
            {
                Path *subpath = (Path *) lfirst(subpath_cell);
                if (first)
                    serials = bms_copy(get_param_path_clause_serials(subpath));
                else
                    serials = bms_int_members(serials, get_param_path_clause_serials(subpath));
                first = false;
            }
            return serials;
        }
        default:
            return path->param_info->ppi_serials;
    }
}
