/*
 * pathnode_test.cpp
 *    Which paths survive: exact and fractional cost comparison, a table of add_path cases
 *    over costs (with the 1% fuzz and the startup rule), path keys, parameterization, rows,
 *    parallel safety and disabled nodes, the order of the surviving list, the prechecks,
 *    add_partial_path, set_cheapest and the required-outer sets of joins. A random workload
 *    checks the list invariants after every step.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>

#include "error_capture.h"
#include "nodes/bitmapset.h"
#include "nodes/nodedefs_all.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "utils/memutils.h"

namespace {

/* What a test path differs in. */
struct PathnodeSpec
{
    double startup;
    double total;
    int disabled = 0;
    int keys = 0;            /* the first n keys of the test's key list */
    Bitmapset *outer = nullptr;
    double rows = 100;
    bool safe = false;
};

class PathnodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "pathnode test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        rel_ = makeNode(RelOptInfo);
        rel_->relids = bms_make_singleton(1);
        for (int i = 0; i < 3; i++)
            keys_ = lappend(keys_, makeNode(PathKey));
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    Path *path(const PathnodeSpec &spec, NodeTag tag = T_Path)
    {
        Path *result = tag == T_IndexPath ? (Path *) makeNode(IndexPath) : makeNode(Path);
        result->pathtype = T_SeqScan;
        result->parent = rel_;
        result->startup_cost = spec.startup;
        result->total_cost = spec.total;
        result->disabled_nodes = spec.disabled;
        result->rows = spec.rows;
        result->parallel_safe = spec.safe;
        result->pathkeys = list_copy_head(keys_, spec.keys);
        if (spec.outer != nullptr)
        {
            /* Paths of one parameterization share its record, as the planner's do. */
            ParamPathInfo *ppi = find_param_path_info(rel_, spec.outer);
            if (ppi == nullptr)
                ppi = get_appendrel_parampathinfo(rel_, spec.outer);
            result->param_info = ppi;
        }
        return result;
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;
    RelOptInfo *rel_ = nullptr;
    List *keys_ = NIL;
};

Bitmapset *
pathnode_set(std::initializer_list<int> members)
{
    Bitmapset *set = nullptr;
    for (int member : members)
        set = bms_add_member(set, member);
    return set;
}

TEST_F(PathnodeTest, ExactAndFractionalCostComparison)
{
    struct Case
    {
        PathnodeSpec a, b;
        int by_total, by_startup, at_half, at_zero, at_one;
    };
    const Case cases[] = {
        {{10, 100}, {10, 100}, 0, 0, 0, 0, 0},
        {{10, 100}, {20, 100}, -1, -1, -1, -1, -1},  /* total ties, startup decides */
        {{0, 100}, {50, 90}, +1, -1, -1, +1, +1},     /* half way: 50 against 70 */
        {{50, 60}, {0, 200}, -1, +1, -1, -1, -1},
        /* Fewer disabled nodes wins whatever the costs. */
        {{0, 1e9, 0}, {0, 1, 1}, -1, -1, -1, -1, -1},
        {{0, 1, 2}, {0, 1e9, 1}, +1, +1, +1, +1, +1},
    };
    for (const Case &c : cases)
    {
        Path *a = path(c.a);
        Path *b = path(c.b);
        SCOPED_TRACE(testing::Message() << c.a.startup << "/" << c.a.total << " vs "
                                        << c.b.startup << "/" << c.b.total);
        EXPECT_EQ(compare_path_costs(a, b, TOTAL_COST), c.by_total);
        EXPECT_EQ(compare_path_costs(a, b, STARTUP_COST), c.by_startup);
        EXPECT_EQ(compare_path_costs(b, a, TOTAL_COST), -c.by_total);
        EXPECT_EQ(compare_fractional_path_costs(a, b, 0.5), c.at_half);
        EXPECT_EQ(compare_fractional_path_costs(a, b, 0.0), c.at_zero);
        EXPECT_EQ(compare_fractional_path_costs(a, b, 1.0), c.at_one);
    }
}

TEST_F(PathnodeTest, AddPathDominance)
{
    Bitmapset *a = pathnode_set({2});
    Bitmapset *ab = pathnode_set({2, 3});
    Bitmapset *c = pathnode_set({4});
    struct Case
    {
        const char *what;
        PathnodeSpec old_path, new_path;
        bool startup_matters;
        bool old_stays, new_stays;
    };
    const Case cases[] = {
        {"identical: the old one stays", {10, 100}, {10, 100}, false, true, false},
        {"cheaper by more than 1%", {10, 100}, {10, 98}, false, false, true},
        {"within 1% on total: same cost, old stays", {10, 100}, {10, 100.9}, false, true, false},
        {"within 1% but fewer rows", {10, 100, 0, 0, nullptr, 100}, {10, 100.9, 0, 0, nullptr, 50},
         false, false, true},
        {"within 1% but parallel safe", {10, 100}, {10, 100.9, 0, 0, nullptr, 100, true}, false,
         false, true},
        {"dearer by 1.5%", {10, 100}, {10, 101.5}, false, true, false},
        {"dearer but sorted", {10, 100}, {10, 150, 0, 1}, false, true, true},
        {"cheaper and sorted", {10, 100, 0, 1}, {10, 50, 0, 2}, false, false, true},
        {"cheaper but unsorted against sorted", {10, 100, 0, 1}, {10, 50}, false, true, true},
        {"same cost, fewer keys", {10, 100, 0, 2}, {10, 100, 0, 0}, false, true, false},
        {"cheaper but more rows", {10, 100, 0, 0, nullptr, 10}, {10, 50, 0, 0, nullptr, 20},
         false, true, true},
        {"cheaper but not parallel safe", {10, 100, 0, 0, nullptr, 100, true}, {10, 50}, false,
         true, true},
        {"dearer but fewer rows", {10, 100}, {10, 150, 0, 0, nullptr, 50}, false, true, true},
        /* Startup only counts when the relation asks for it. */
        {"faster start, dearer total, startup ignored", {50, 100}, {1, 150}, false, true, false},
        {"faster start, dearer total, startup counts", {50, 100}, {1, 150}, true, true, true},
        /* A disabled node loses on cost whatever the costs. */
        {"one disabled node more", {10, 100}, {1, 10, 1}, false, true, false},
        {"one disabled node more but sorted", {10, 100}, {1, 10, 1, 1}, false, true, true},
        {"one disabled node fewer", {1, 10, 1}, {10, 100}, false, false, true},
        /* Parameterization. */
        {"parameterized cheaper than unparameterized", {10, 100}, {1, 10, 0, 0, a}, false, true,
         true},
        {"unparameterized dearer than parameterized", {1, 10, 0, 0, a}, {10, 100}, false, true,
         true},
        {"unparameterized cheaper than parameterized", {10, 100, 0, 0, a}, {1, 10}, false, false,
         true},
        {"needs fewer outer relations at same cost", {10, 100, 0, 0, ab}, {10, 100, 0, 0, a},
         false, false, true},
        {"needs more outer relations at same cost", {10, 100, 0, 0, a}, {10, 100, 0, 0, ab},
         false, true, false},
        {"needs other outer relations", {10, 100, 0, 0, a}, {1, 10, 0, 0, c}, false, true, true},
        /* A parameterized path's keys count as none. */
        {"a parameterized path's keys do not help it", {10, 100}, {10, 100, 0, 2, a}, false,
         true, false},
        {"unparameterized sorted against parameterized", {10, 100, 0, 0, a}, {10, 100, 0, 1},
         false, false, true},
    };
    for (const Case &test : cases)
    {
        SCOPED_TRACE(test.what);
        rel_->pathlist = NIL;
        rel_->consider_startup = test.startup_matters;
        rel_->consider_param_startup = test.startup_matters;
        Path *old_path = path(test.old_path);
        Path *new_path = path(test.new_path);
        add_path(rel_, old_path);
        add_path(rel_, new_path);
        EXPECT_EQ(list_member_ptr(rel_->pathlist, old_path), test.old_stays);
        EXPECT_EQ(list_member_ptr(rel_->pathlist, new_path), test.new_stays);
    }
}

TEST_F(PathnodeTest, AddPathKeepsTheListSortedAndRemovesAllItBeats)
{
    Path *sorted = path({10, 300, 0, 2});
    Path *one_key = path({10, 200, 0, 1});
    Path *disabled = path({1, 5, 1, 3});
    add_path(rel_, disabled);
    add_path(rel_, sorted);
    add_path(rel_, one_key);
    ASSERT_EQ(list_length(rel_->pathlist), 3);
    EXPECT_EQ(linitial(rel_->pathlist), one_key);
    EXPECT_EQ(list_nth(rel_->pathlist, 1), sorted);
    EXPECT_EQ(list_nth(rel_->pathlist, 2), disabled);

    /* Equal totals go after the paths already there. */
    Path *same_total = path({10, 200, 0, 0, nullptr, 100, true});
    add_path(rel_, same_total);
    EXPECT_EQ(list_nth(rel_->pathlist, 1), same_total);

    /* Cheaper, fully sorted and not disabled: it beats everything. */
    Path *best = path({1, 100, 0, 3, nullptr, 50, true});
    add_path(rel_, best);
    ASSERT_EQ(list_length(rel_->pathlist), 1);
    EXPECT_EQ(linitial(rel_->pathlist), best);
}

TEST_F(PathnodeTest, LosingIndexPathStaysAllocated)
{
    add_path(rel_, path({10, 100}));
    IndexPath *index = (IndexPath *) path({10, 200}, T_IndexPath);
    index->indexselectivity = 0.25;
    add_path(rel_, (Path *) index);
    EXPECT_EQ(list_length(rel_->pathlist), 1);
    /* Bitmap paths may still hold it: it must be intact. */
    EXPECT_TRUE(IsA(index, IndexPath));
    EXPECT_EQ(index->indexselectivity, 0.25);
    EXPECT_EQ(index->path.total_cost, 200);
}

TEST_F(PathnodeTest, AddPathPrecheck)
{
    Bitmapset *a = pathnode_set({2});
    add_path(rel_, path({10, 100, 0, 1}));
    add_path(rel_, path({5, 50, 0, 0, a}));

    struct Case
    {
        const char *what;
        int disabled;
        double startup, total;
        int keys;
        Bitmapset *outer;
        bool worth_it;
    };
    const Case cases[] = {
        {"cheaper", 0, 10, 90, 0, nullptr, true},
        {"within 1%", 0, 10, 100.5, 0, nullptr, true},
        {"dearer, same keys", 0, 10, 150, 1, nullptr, false},
        {"dearer, fewer keys", 0, 10, 150, 0, nullptr, false},
        {"dearer, more keys", 0, 10, 150, 2, nullptr, true},
        {"dearer, other parameterization", 0, 10, 150, 0, pathnode_set({3}), true},
        {"dearer than the parameterized one too", 0, 10, 250, 0, a, false},
        {"disabled: every enabled path takes part", 1, 1, 1, 0, nullptr, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(add_path_precheck(rel_, c.disabled, c.startup, c.total,
                                    list_copy_head(keys_, c.keys), c.outer),
                  c.worth_it);
    }

    /* With startup mattering, a faster start keeps a dearer path worth building. */
    rel_->consider_startup = true;
    EXPECT_TRUE(add_path_precheck(rel_, 0, 1, 150, NIL, nullptr));
    EXPECT_FALSE(add_path_precheck(rel_, 0, 20, 150, NIL, nullptr));
}

TEST_F(PathnodeTest, PartialPaths)
{
    Path *slow = path({0, 100});
    add_partial_path(rel_, slow);
    Path *fast = path({0, 50});
    add_partial_path(rel_, fast);
    ASSERT_EQ(list_length(rel_->partial_pathlist), 1);
    EXPECT_EQ(linitial(rel_->partial_pathlist), fast);

    /* Dearer but sorted: both stay, sorted by total cost. */
    Path *sorted = path({0, 80, 0, 1});
    add_partial_path(rel_, sorted);
    ASSERT_EQ(list_length(rel_->partial_pathlist), 2);
    EXPECT_EQ(list_nth(rel_->partial_pathlist, 1), sorted);

    /* Rows and parallel safety do not matter among partial paths. */
    add_partial_path(rel_, path({0, 50, 0, 0, nullptr, 1, true}));
    EXPECT_EQ(linitial(rel_->partial_pathlist), fast);

    /* Fewer disabled nodes wins outright. */
    Path *enabled = path({0, 500, 0, 1});
    Path *disabled = path({0, 1, 1, 1});
    rel_->partial_pathlist = NIL;
    add_partial_path(rel_, disabled);
    add_partial_path(rel_, enabled);
    ASSERT_EQ(list_length(rel_->partial_pathlist), 1);
    EXPECT_EQ(linitial(rel_->partial_pathlist), enabled);

    /* Costs within 1%: longer keys win, then the cheaper by one part in 10^10. */
    Path *longer = path({0, 500.5, 0, 2});
    add_partial_path(rel_, longer);
    EXPECT_EQ(linitial(rel_->partial_pathlist), longer);
    EXPECT_EQ(list_length(rel_->partial_pathlist), 1);
    Path *cheaper = path({0, 500.4, 0, 2});
    add_partial_path(rel_, cheaper);
    EXPECT_EQ(linitial(rel_->partial_pathlist), cheaper);
    add_partial_path(rel_, path({0, 500.4, 0, 2}));
    EXPECT_EQ(linitial(rel_->partial_pathlist), cheaper);
}

TEST_F(PathnodeTest, PartialPathPrecheck)
{
    add_partial_path(rel_, path({0, 100, 0, 1}));
    EXPECT_FALSE(add_partial_path_precheck(rel_, 0, 150, list_copy_head(keys_, 1)));
    EXPECT_TRUE(add_partial_path_precheck(rel_, 0, 150, list_copy_head(keys_, 2)));
    EXPECT_TRUE(add_partial_path_precheck(rel_, 0, 50, NIL));
    /* Undecided among partial paths (longer keys): the full paths decide, by total cost. */
    add_path(rel_, path({0, 120, 0, 2}));
    EXPECT_TRUE(add_partial_path_precheck(rel_, 0, 121, list_copy_head(keys_, 2)));
    EXPECT_FALSE(add_partial_path_precheck(rel_, 0, 130, list_copy_head(keys_, 2)));
    EXPECT_TRUE(add_partial_path_precheck(rel_, 0, 130, list_copy_head(keys_, 3)));
}

TEST_F(PathnodeTest, SetCheapest)
{
    ErrorData *error = capture_error([&] { set_cheapest(rel_); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not devise a query plan for the given query");
    EXPECT_EQ(rel_->cheapest_total_path, nullptr);

    /* Only parameterized paths: the one needing fewer relations wins, even if dearer. */
    Path *needs_a = path({0, 300, 0, 0, pathnode_set({2})});
    Path *needs_ab = path({0, 100, 0, 0, pathnode_set({2, 3})});
    rel_->pathlist = list_make2(needs_ab, needs_a);
    rel_->cheapest_unique_path = needs_a;
    set_cheapest(rel_);
    EXPECT_EQ(rel_->cheapest_total_path, needs_a);
    EXPECT_EQ(rel_->cheapest_startup_path, nullptr);
    EXPECT_EQ(rel_->cheapest_unique_path, nullptr);
    EXPECT_EQ(list_length(rel_->cheapest_parameterized_paths), 2);

    /* An unparameterized path leads the parameterized list. */
    Path *fast_start = path({1, 500});
    Path *cheap = path({50, 200});
    rel_->pathlist = list_make4(needs_ab, cheap, fast_start, needs_a);
    set_cheapest(rel_);
    EXPECT_EQ(rel_->cheapest_total_path, cheap);
    EXPECT_EQ(rel_->cheapest_startup_path, fast_start);
    ASSERT_EQ(list_length(rel_->cheapest_parameterized_paths), 3);
    EXPECT_EQ(linitial(rel_->cheapest_parameterized_paths), cheap);

    /* On equal costs the better-sorted path is the cheapest. */
    Path *sorted = path({50, 200, 0, 1});
    rel_->pathlist = list_make2(cheap, sorted);
    set_cheapest(rel_);
    EXPECT_EQ(rel_->cheapest_total_path, sorted);
    EXPECT_EQ(rel_->cheapest_startup_path, sorted);
}

TEST_F(PathnodeTest, RequiredOuterOfJoins)
{
    Bitmapset *outer_rels = pathnode_set({1});
    EXPECT_TRUE(bms_equal(calc_nestloop_required_outer(outer_rels, pathnode_set({5}),
                                                       pathnode_set({2}), nullptr),
                          pathnode_set({5})));
    /* The outer side supplies what the inner side needs of it. */
    EXPECT_TRUE(bms_equal(calc_nestloop_required_outer(outer_rels, pathnode_set({5}),
                                                       pathnode_set({2}), pathnode_set({1, 6})),
                          pathnode_set({5, 6})));
    EXPECT_EQ(nullptr, calc_nestloop_required_outer(outer_rels, nullptr,
                                                          pathnode_set({2}), pathnode_set({1})));

    Path *left = path({0, 1, 0, 0, pathnode_set({5})});
    Path *right = path({0, 1, 0, 0, pathnode_set({6})});
    EXPECT_TRUE(bms_equal(calc_non_nestloop_required_outer(left, right), pathnode_set({5, 6})));
}

TEST_F(PathnodeTest, AnInterruptLeavesTheListAsItWas)
{
    add_path(rel_, path({10, 100}));
    List *before = list_copy(rel_->pathlist);
    InterruptPending = true;
    QueryCancelPending = true;
    ErrorData *error = capture_error([&] { add_path(rel_, path({1, 10})); });
    InterruptPending = false;
    QueryCancelPending = false;
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(equal(rel_->pathlist, before));
    add_path(rel_, path({1, 10}));
    EXPECT_EQ(list_length(rel_->pathlist), 1);
}

/* A random workload: after every add_path the list is sorted and holds no beaten path. */
TEST_F(PathnodeTest, RandomWorkloadKeepsTheListInvariants)
{
    std::mt19937 random(20261218);
    Bitmapset *outers[] = {nullptr, pathnode_set({2}), pathnode_set({2, 3}), pathnode_set({4})};
    rel_->consider_startup = true;
    for (int step = 0; step < 2000; step++)
    {
        PathnodeSpec spec{};
        spec.startup = random() % 50;
        spec.total = spec.startup + random() % 400;
        spec.disabled = random() % 8 == 0 ? 1 : 0;
        spec.keys = random() % 3;
        spec.outer = outers[random() % 4];
        spec.rows = 10 + random() % 3;
        spec.safe = random() % 2 == 0;
        add_path(rel_, path(spec));

        const List *list = rel_->pathlist;
        for (int i = 1; i < list_length(list); i++)
        {
            Path *prev = (Path *) list_nth(list, i - 1);
            Path *next = (Path *) list_nth(list, i);
            ASSERT_TRUE(prev->disabled_nodes < next->disabled_nodes ||
                        (prev->disabled_nodes == next->disabled_nodes &&
                         prev->total_cost <= next->total_cost))
                << "step " << step;
        }
        /* No survivor is at least as good as another on every count, with strictly equal costs. */
        for (int i = 0; i < list_length(list); i++)
            for (int j = 0; j < list_length(list); j++)
            {
                if (i == j)
                    continue;
                Path *p = (Path *) list_nth(list, i);
                Path *q = (Path *) list_nth(list, j);
                bool same_all = p->disabled_nodes == q->disabled_nodes &&
                                p->startup_cost == q->startup_cost &&
                                p->total_cost == q->total_cost &&
                                equal(p->pathkeys, q->pathkeys) &&
                                bms_equal(PATH_REQ_OUTER(p), PATH_REQ_OUTER(q)) &&
                                p->rows == q->rows && p->parallel_safe == q->parallel_safe;
                ASSERT_FALSE(same_all) << "step " << step;
            }
    }
}

} // namespace
