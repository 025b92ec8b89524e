/*
 * relnode_test.cpp
 *    The planner's relation records over a hand-built query: the per-index arrays and their
 *    growth, base and member relations by entry kind with the errors of bad calls, the base
 *    lookups at the edges of the array, the ancestors of a child, join relations found by
 *    list scan and, past 32 of them, by hash table, upper relations, and the
 *    parameterization records and clause serials of paths.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "error_capture.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/nodedefs_all.h"
#include "optimizer/pathnode.h"
#include "parser/parse_relation.h"
#include "utils/memutils.h"

namespace {

class RelnodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "relnode test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        root_ = makeNode(PlannerInfo);
        root_->parse = makeNode(Query);
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* Appends a range-table entry of the kind with ncolumns column names; its index. */
    int add_entry(RTEKind kind, int ncolumns = 0, JoinKind jointype = JOIN_INNER)
    {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = kind;
        rte->jointype = jointype;
        List *names = NIL;
        for (int i = 0; i < ncolumns; i++)
            names = lappend(names, makeString(pstrdup("c")));
        rte->eref = makeAlias("e", names);
        root_->parse->rtable = lappend(root_->parse->rtable, rte);
        return list_length(root_->parse->rtable);
    }

    /* A table entry whose rights are checked as user checkas. */
    int add_table(Oid checkas)
    {
        int index = add_entry(RTE_RELATION);
        RangeTblEntry *rte = (RangeTblEntry *) llast(root_->parse->rtable);
        rte->relid = 70000 + index;
        addRTEPermissionInfo(&root_->parse->rteperminfos, rte)->checkAsUser = checkas;
        return index;
    }

    void add_link(int parent, int child)
    {
        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = parent;
        appinfo->child_relid = child;
        root_->append_rel_list = lappend(root_->append_rel_list, appinfo);
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;
    PlannerInfo *root_ = nullptr;
};

Bitmapset *
relnode_set(std::initializer_list<int> members)
{
    Bitmapset *set = nullptr;
    for (int member : members)
        set = bms_add_member(set, member);
    return set;
}

TEST_F(RelnodeTest, ArraysHoldEntriesAndLinksByIndex)
{
    int sub = add_entry(RTE_SUBQUERY, 2);
    int child = add_entry(RTE_SUBQUERY, 2);
    add_link(sub, child);
    setup_simple_rel_arrays(root_);

    ASSERT_EQ(root_->simple_rel_array_size, 3);
    EXPECT_EQ(root_->simple_rte_array[0], nullptr);
    EXPECT_EQ(root_->simple_rte_array[child], llast(root_->parse->rtable));
    EXPECT_EQ(root_->simple_rel_array[sub], nullptr);
    ASSERT_NE(root_->append_rel_array, nullptr);
    EXPECT_EQ(root_->append_rel_array[sub], nullptr);
    EXPECT_EQ(root_->append_rel_array[child], linitial(root_->append_rel_list));

    /* Growth keeps what is there and adds empty entries. */
    RelOptInfo *rel = build_simple_rel(root_, sub, nullptr);
    expand_planner_arrays(root_, 2);
    EXPECT_EQ(root_->simple_rel_array_size, 5);
    EXPECT_EQ(root_->simple_rel_array[sub], rel);
    EXPECT_EQ(root_->append_rel_array[child], linitial(root_->append_rel_list));
    EXPECT_EQ(root_->simple_rte_array[4], nullptr);
    EXPECT_EQ(root_->simple_rel_array[4], nullptr);
}

TEST_F(RelnodeTest, ArraysWithoutLinksAndTheirGrowth)
{
    add_entry(RTE_RESULT);
    setup_simple_rel_arrays(root_);
    EXPECT_EQ(root_->append_rel_array, nullptr);

    /* Growth creates the link array, empty, for children added later. */
    expand_planner_arrays(root_, 1);
    ASSERT_NE(root_->append_rel_array, nullptr);
    EXPECT_EQ(root_->append_rel_array[1], nullptr);
    EXPECT_EQ(root_->append_rel_array[2], nullptr);
}

TEST_F(RelnodeTest, SecondLinkForOneChildIsRefused)
{
    int parent = add_entry(RTE_SUBQUERY, 1);
    int child = add_entry(RTE_SUBQUERY, 1);
    add_link(parent, child);
    add_link(parent, child);
    ErrorData *error = capture_error([&] { setup_simple_rel_arrays(root_); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "child relation already exists");
}

TEST_F(RelnodeTest, BaseRelationsByEntryKind)
{
    struct Case
    {
        RTEKind kind;
        int ncolumns;
        int16 max_attr;
        bool has_arrays;
    };
    const Case cases[] = {
        {RTE_SUBQUERY, 3, 3, true},  {RTE_FUNCTION, 1, 1, true},
        {RTE_ROWSETS, 2, 2, true},   {RTE_VALUES, 4, 4, true},
        {RTE_CTE, 1, 1, true},       {RTE_NAMEDTUPLESTORE, 2, 2, true},
        {RTE_RESULT, 0, -1, false},
    };
    for (const Case &c : cases)
        add_entry(c.kind, c.ncolumns);
    root_->tuple_fraction = 0.1;
    setup_simple_rel_arrays(root_);

    int relid = 1;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << (int) c.kind);
        RelOptInfo *rel = build_simple_rel(root_, relid, nullptr);
        EXPECT_EQ(root_->simple_rel_array[relid], rel);
        EXPECT_EQ(rel->reloptkind, RELOPT_BASEREL);
        EXPECT_TRUE(bms_equal(rel->relids, relnode_set({relid})));
        EXPECT_EQ(rel->relid, (Index) relid);
        EXPECT_EQ(rel->rtekind, c.kind);
        EXPECT_TRUE(rel->consider_startup);
        EXPECT_FALSE(rel->consider_param_startup);
        EXPECT_FALSE(rel->consider_parallel);
        ASSERT_NE(rel->reltarget, nullptr);
        EXPECT_EQ(rel->reltarget->exprs, NIL);
        EXPECT_EQ(rel->min_attr, 0);
        EXPECT_EQ(rel->max_attr, c.max_attr);
        EXPECT_EQ(rel->attr_needed != nullptr, c.has_arrays);
        if (c.has_arrays)
        {
            /* One slot per column from the whole row to the last, all empty. */
            for (int column = 0; column <= c.max_attr; column++)
            {
                EXPECT_EQ(rel->attr_needed[column], nullptr);
                EXPECT_EQ(rel->attr_widths[column], 0);
            }
        }
        EXPECT_EQ(rel->rel_parallel_workers, -1);
        EXPECT_EQ(rel->nparts, -1);
        EXPECT_EQ(rel->baserestrict_min_security, ~(Index) 0);
        EXPECT_EQ(rel->userid, InvalidOid);
        EXPECT_EQ(rel->parent, nullptr);
        relid++;
    }
}

TEST_F(RelnodeTest, BadCallsLeaveTheArrayUsable)
{
    int join = add_entry(RTE_JOIN);
    int sub = add_entry(RTE_SUBQUERY, 1);
    setup_simple_rel_arrays(root_);

    ErrorData *error = capture_error([&] { build_simple_rel(root_, join, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized RTE kind: 2");
    EXPECT_EQ(root_->simple_rel_array[join], nullptr);

    RelOptInfo *rel = build_simple_rel(root_, sub, nullptr);
    error = capture_error([&] { build_simple_rel(root_, sub, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "rel 2 already exists");
    EXPECT_EQ(root_->simple_rel_array[sub], rel);
    EXPECT_EQ(find_base_rel(root_, sub), rel);
}

TEST_F(RelnodeTest, MemberRelationsInheritFromTheirParents)
{
    int top = add_table(4242);
    int middle = add_table(1111);
    int leaf = add_table(2222);
    int under_subquery = add_table(3333);
    int subquery = add_entry(RTE_SUBQUERY, 1);
    add_link(top, middle);
    add_link(middle, leaf);
    add_link(subquery, under_subquery);
    setup_simple_rel_arrays(root_);

    RelOptInfo *top_rel = build_simple_rel(root_, top, nullptr);
    top_rel->lateral_relids = relnode_set({9});
    top_rel->nulling_relids = relnode_set({8});
    RelOptInfo *middle_rel = build_simple_rel(root_, middle, top_rel);
    RelOptInfo *leaf_rel = build_simple_rel(root_, leaf, middle_rel);

    EXPECT_EQ(top_rel->userid, (Oid) 4242);
    EXPECT_EQ(middle_rel->reloptkind, RELOPT_OTHER_MEMBER_REL);
    EXPECT_EQ(leaf_rel->parent, middle_rel);
    EXPECT_EQ(leaf_rel->top_parent, top_rel);
    EXPECT_EQ(middle_rel->top_parent, top_rel);
    EXPECT_TRUE(bms_equal(leaf_rel->top_parent_relids, top_rel->relids));
    /* The sets are the parent's own, not copies. */
    EXPECT_EQ(leaf_rel->lateral_relids, top_rel->lateral_relids);
    EXPECT_EQ(leaf_rel->nulling_relids, top_rel->nulling_relids);
    /* A child table is read with its parent table's rights ... */
    EXPECT_EQ(leaf_rel->userid, (Oid) 4242);
    /* ... but a table under a subquery with its own. */
    RelOptInfo *subquery_rel = build_simple_rel(root_, subquery, nullptr);
    EXPECT_EQ(build_simple_rel(root_, under_subquery, subquery_rel)->userid, (Oid) 3333);

    EXPECT_TRUE(bms_equal(find_childrel_parents(root_, leaf_rel), relnode_set({top, middle})));
    EXPECT_TRUE(bms_equal(find_childrel_parents(root_, middle_rel), relnode_set({top})));
}

TEST_F(RelnodeTest, BaseLookupsAtTheEdges)
{
    int sub = add_entry(RTE_SUBQUERY, 1);
    int left_join = add_entry(RTE_JOIN, 0, JOIN_LEFT);
    int inner_join = add_entry(RTE_JOIN, 0, JOIN_INNER);
    setup_simple_rel_arrays(root_);
    RelOptInfo *rel = build_simple_rel(root_, sub, nullptr);

    EXPECT_EQ(find_base_rel(root_, sub), rel);
    EXPECT_EQ(find_base_rel_noerr(root_, sub), rel);
    EXPECT_EQ(find_base_rel_ignore_join(root_, sub), rel);
    EXPECT_EQ(find_base_rel_ignore_join(root_, left_join), nullptr);

    const int missing[] = {-1, 0, inner_join, root_->simple_rel_array_size};
    for (int relid : missing)
    {
        SCOPED_TRACE(relid);
        EXPECT_EQ(find_base_rel_noerr(root_, relid), nullptr);
        std::string expected = "no relation entry for relid " + std::to_string(relid);
        ErrorData *error = capture_error([&] { find_base_rel(root_, relid); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), expected);
        error = capture_error([&] { find_base_rel_ignore_join(root_, relid); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), expected);
    }
}

/* A join relation over the relids 100 + n and 200 + n. */
RelOptInfo *
relnode_join(int n)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->reloptkind = RELOPT_JOINREL;
    rel->relids = relnode_set({100 + n, 200 + n});
    return rel;
}

TEST_F(RelnodeTest, JoinLookupSwitchesToHashTablePast32)
{
    std::vector<RelOptInfo *> joins;
    for (int n = 0; n < 32; n++)
    {
        joins.push_back(relnode_join(n));
        add_join_rel(root_, joins.back());
    }
    /* Lookups by an equal set, not the same pointer. */
    EXPECT_EQ(find_join_rel(root_, relnode_set({105, 205})), joins[5]);
    EXPECT_EQ(find_join_rel(root_, relnode_set({105, 206})), nullptr);
    EXPECT_EQ(root_->join_rel_hash, nullptr);

    joins.push_back(relnode_join(32));
    add_join_rel(root_, joins.back());
    EXPECT_EQ(root_->join_rel_hash, nullptr);
    EXPECT_EQ(find_join_rel(root_, relnode_set({132, 232})), joins[32]);
    ASSERT_NE(root_->join_rel_hash, nullptr);

    /* Later relations go into both the list and the table. */
    joins.push_back(relnode_join(33));
    add_join_rel(root_, joins.back());
    EXPECT_EQ(list_length(root_->join_rel_list), 34);
    for (int n = 0; n < 34; n++)
        EXPECT_EQ(find_join_rel(root_, relnode_set({100 + n, 200 + n})), joins[n]) << n;
    EXPECT_EQ(find_join_rel(root_, relnode_set({100})), nullptr);
    EXPECT_EQ(find_join_rel(root_, nullptr), nullptr);
}

TEST_F(RelnodeTest, UpperRelationsOnePerStageAndRelids)
{
    root_->tuple_fraction = 0.5;
    RelOptInfo *final_rel = fetch_upper_rel(root_, UPPERREL_FINAL, nullptr);
    EXPECT_EQ(final_rel->reloptkind, RELOPT_UPPER_REL);
    EXPECT_TRUE(final_rel->consider_startup);
    ASSERT_NE(final_rel->reltarget, nullptr);
    EXPECT_EQ(fetch_upper_rel(root_, UPPERREL_FINAL, nullptr), final_rel);

    Bitmapset *relids = relnode_set({1, 2});
    RelOptInfo *grouped = fetch_upper_rel(root_, UPPERREL_GROUP_AGG, relids);
    EXPECT_NE(grouped, final_rel);
    EXPECT_NE(grouped->relids, relids); /* a copy */
    EXPECT_EQ(fetch_upper_rel(root_, UPPERREL_GROUP_AGG, relnode_set({1, 2})), grouped);
    EXPECT_NE(fetch_upper_rel(root_, UPPERREL_GROUP_AGG, relnode_set({1})), grouped);
    EXPECT_NE(fetch_upper_rel(root_, UPPERREL_ORDERED, relids), grouped);
}

TEST_F(RelnodeTest, AppendParameterizationsAndMinimumJoinParameterization)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->relids = relnode_set({1});
    EXPECT_EQ(get_appendrel_parampathinfo(rel, nullptr), nullptr);
    EXPECT_EQ(rel->ppilist, NIL);

    Bitmapset *outer = relnode_set({2, 3});
    ParamPathInfo *ppi = get_appendrel_parampathinfo(rel, outer);
    EXPECT_EQ(ppi->ppi_req_outer, outer); /* kept, not copied */
    EXPECT_EQ(ppi->ppi_rows, 0);
    EXPECT_EQ(ppi->ppi_clauses, NIL);
    EXPECT_EQ(get_appendrel_parampathinfo(rel, relnode_set({2, 3})), ppi);
    EXPECT_EQ(find_param_path_info(rel, relnode_set({2})), nullptr);
    EXPECT_NE(get_appendrel_parampathinfo(rel, relnode_set({2})), ppi);
    EXPECT_EQ(list_length(rel->ppilist), 2);

    RelOptInfo *outer_rel = makeNode(RelOptInfo);
    RelOptInfo *inner_rel = makeNode(RelOptInfo);
    outer_rel->lateral_relids = relnode_set({3, 5});
    inner_rel->lateral_relids = relnode_set({1});
    EXPECT_TRUE(bms_equal(min_join_parameterization(root_, relnode_set({1, 3}), outer_rel,
                                                    inner_rel),
                          relnode_set({5})));
    EXPECT_EQ(min_join_parameterization(root_, relnode_set({1, 3, 5}), outer_rel, inner_rel),
              nullptr);
}

/* A path parameterized by outer with the given clause serials. */
Path *
relnode_param_path(std::initializer_list<int> serials)
{
    Path *path = makeNode(Path);
    path->param_info = makeNode(ParamPathInfo);
    path->param_info->ppi_req_outer = relnode_set({9});
    path->param_info->ppi_serials = relnode_set(serials);
    return path;
}

TEST_F(RelnodeTest, ClauseSerialsOfPaths)
{
    EXPECT_EQ(get_param_path_clause_serials(makeNode(Path)), nullptr);
    EXPECT_TRUE(bms_equal(get_param_path_clause_serials(relnode_param_path({1, 2})),
                          relnode_set({1, 2})));

    /* A join enforces what its inputs do and its own clauses. */
    HashPath *join = makeNode(HashPath);
    join->jpath.path.param_info = relnode_param_path({})->param_info;
    join->jpath.outerjoinpath = relnode_param_path({1});
    join->jpath.innerjoinpath = makeNode(Path);
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->rinfo_serial = 7;
    join->jpath.joinrestrictinfo = list_make1(rinfo);
    EXPECT_TRUE(bms_equal(get_param_path_clause_serials((Path *) join), relnode_set({1, 7})));

    /* An append enforces only what every child does, and leaves the children's sets alone. */
    AppendPath *append = makeNode(AppendPath);
    append->path.param_info = relnode_param_path({})->param_info;
    Path *first = relnode_param_path({1, 2, 3});
    append->subpaths = list_make3(first, relnode_param_path({2, 3}), relnode_param_path({3, 4}));
    EXPECT_TRUE(bms_equal(get_param_path_clause_serials((Path *) append), relnode_set({3})));
    EXPECT_TRUE(bms_equal(first->param_info->ppi_serials, relnode_set({1, 2, 3})));
}

} // namespace
