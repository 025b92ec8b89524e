/*
 * bitmapset_test.cpp
 *    Bitmapsets and multi-bitmapsets: the no-trailing-zero-word invariant after every kind
 *    of operation, word boundaries, the recycling operations, errors before any change, and
 *    a randomised check of the whole algebra against std::set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/multibitmapset.h"
#include "node_test_support.h"

namespace {

Bitmapset *make_set(std::initializer_list<int> members)
{
    Bitmapset *set = nullptr;
    for (int member : members)
        set = bms_add_member(set, member);
    return set;
}

std::vector<int> members_of(const Bitmapset *set)
{
    std::vector<int> result;
    for (int x = bms_next_member(set, -1); x >= 0; x = bms_next_member(set, x))
        result.push_back(x);
    return result;
}

/* The representation invariant: null, or a last word in use that is non-zero. */
void expect_well_formed(const Bitmapset *set)
{
    if (set == nullptr)
        return;
    ASSERT_EQ(set->type, T_Bitmapset);
    ASSERT_GE(set->nwords, 1);
    ASSERT_NE(set->words[set->nwords - 1], 0u);
}

TEST(Bitmapsets, WordBoundariesAndTrimming)
{
    Bitmapset *set = bms_add_member(nullptr, 0);
    EXPECT_EQ(set->nwords, 1);
    set = bms_add_member(set, 64);
    EXPECT_EQ(set->nwords, 2);
    EXPECT_EQ(set->words[1], 1u);

    Bitmapset *pair = make_set({3, 64});
    pair = bms_del_member(pair, 64);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->nwords, 1);
    EXPECT_EQ(members_of(pair), (std::vector<int>{3}));
    EXPECT_EQ(bms_del_member(pair, 3), nullptr);

    Bitmapset *one_word = make_set({5});
    EXPECT_EQ(bms_del_member(one_word, 1000), one_word);
    EXPECT_FALSE(bms_is_member(1000, one_word));
    EXPECT_EQ(bms_del_member(nullptr, 3), nullptr);
}

TEST(Bitmapsets, AddRange)
{
    Bitmapset *set = make_set({1});
    EXPECT_EQ(bms_add_range(set, 5, 3), set);
    EXPECT_EQ(bms_add_range(set, -5, -10), set); /* empty range: no negative-member error */
    EXPECT_EQ(error_message_of([&] { bms_add_range(set, -1, 3); }),
              "negative bitmapset member not allowed");

    Bitmapset *range = bms_add_range(nullptr, 60, 130);
    ASSERT_EQ(range->nwords, 3);
    EXPECT_EQ(range->words[0], ~UINT64_C(0) << 60);
    EXPECT_EQ(range->words[1], ~UINT64_C(0));
    EXPECT_EQ(range->words[2], UINT64_C(7));

    EXPECT_EQ(members_of(bms_add_range(make_set({100}), 3, 5)), (std::vector<int>{3, 4, 5, 100}));
    EXPECT_EQ(members_of(bms_add_range(nullptr, 64, 64)), (std::vector<int>{64}));
}

TEST(Bitmapsets, IterationBothWays)
{
    Bitmapset *set = make_set({0, 63, 64, 200});
    EXPECT_EQ(members_of(set), (std::vector<int>{0, 63, 64, 200}));
    EXPECT_EQ(bms_next_member(set, 200), -2);

    std::vector<int> backwards;
    for (int x = bms_prev_member(set, -1); x >= 0; x = bms_prev_member(set, x))
        backwards.push_back(x);
    EXPECT_EQ(backwards, (std::vector<int>{200, 64, 63, 0}));
    EXPECT_EQ(bms_prev_member(set, 0), -2);
    EXPECT_EQ(bms_prev_member(nullptr, -1), -2);
    EXPECT_EQ(bms_next_member(nullptr, -1), -2);
}

TEST(Bitmapsets, ComparisonsAndTests)
{
    EXPECT_EQ(bms_compare(make_set({1}), make_set({64})), -1);
    EXPECT_EQ(bms_compare(make_set({1, 2}), make_set({3})), -1);
    EXPECT_EQ(bms_compare(make_set({3}), make_set({1, 2})), 1);
    EXPECT_EQ(bms_compare(nullptr, make_set({0})), -1);
    EXPECT_EQ(bms_compare(nullptr, nullptr), 0);
    EXPECT_EQ(bms_compare(make_set({63}), make_set({63})), 0);

    EXPECT_EQ(bms_subset_compare(make_set({1}), make_set({1, 70})), BMS_SUBSET1);
    EXPECT_EQ(bms_subset_compare(make_set({1, 70}), make_set({2})), BMS_DIFFERENT);
    EXPECT_EQ(bms_subset_compare(make_set({1, 70}), make_set({70})), BMS_SUBSET2);
    EXPECT_EQ(bms_subset_compare(make_set({4}), make_set({4})), BMS_EQUAL);
    EXPECT_EQ(bms_subset_compare(nullptr, nullptr), BMS_EQUAL);
    EXPECT_EQ(bms_subset_compare(nullptr, make_set({1})), BMS_SUBSET1);
    EXPECT_EQ(bms_subset_compare(make_set({1}), nullptr), BMS_SUBSET2);

    Bitmapset *set = make_set({2, 5, 70});
    EXPECT_EQ(bms_member_index(set, 70), 2);
    EXPECT_EQ(bms_member_index(set, 2), 0);
    EXPECT_EQ(bms_member_index(set, 6), -1);

    EXPECT_TRUE(bms_is_subset(nullptr, set));
    EXPECT_FALSE(bms_is_subset(make_set({128}), set));
    EXPECT_TRUE(bms_nonempty_difference(make_set({128}), set));
    EXPECT_FALSE(bms_nonempty_difference(nullptr, set));
    EXPECT_TRUE(bms_nonempty_difference(set, nullptr));
    EXPECT_FALSE(bms_overlap(set, nullptr));

    int member = -7;
    EXPECT_FALSE(bms_get_singleton_member(set, &member));
    EXPECT_EQ(member, -7);
    EXPECT_TRUE(bms_get_singleton_member(make_set({130}), &member));
    EXPECT_EQ(member, 130);
    EXPECT_EQ(bms_singleton_member(make_set({64})), 64);
    EXPECT_EQ(bms_membership(nullptr), BMS_EMPTY_SET);
    EXPECT_EQ(bms_membership(make_set({9})), BMS_SINGLETON);
    EXPECT_EQ(bms_membership(make_set({1, 100})), BMS_MULTIPLE);
    EXPECT_EQ(bms_membership(make_set({1, 2})), BMS_MULTIPLE);
    EXPECT_EQ(bms_num_members(set), 3);
    EXPECT_EQ(bms_num_members(nullptr), 0);
}

TEST(Bitmapsets, ErrorsComeBeforeAnyChange)
{
    struct {
        const char *what;
        std::function<void()> body;
        const char *message;
    } cases[] = {
        {"singleton", [] { bms_make_singleton(-1); }, "negative bitmapset member not allowed"},
        {"is_member", [] { bms_is_member(-1, nullptr); }, "negative bitmapset member not allowed"},
        {"member_index", [] { bms_member_index(nullptr, -3); },
         "negative bitmapset member not allowed"},
        {"add", [] { bms_add_member(nullptr, -1); }, "negative bitmapset member not allowed"},
        {"del", [] { bms_del_member(nullptr, -1); }, "negative bitmapset member not allowed"},
        {"empty", [] { bms_singleton_member(nullptr); }, "bitmapset is empty"},
        {"multiple", [] { bms_singleton_member(make_set({1, 100})); },
         "bitmapset has multiple members"},
        {"multiple in a word", [] { bms_singleton_member(make_set({1, 2})); },
         "bitmapset has multiple members"},
        {"overlap_list", [] { bms_overlap_list(make_set({3}), list_make2_int(-1, 3)); },
         "negative bitmapset member not allowed"},
        {"mbms add", [] { mbms_add_member(NIL, -1, 0); },
         "negative multibitmapset member index not allowed"},
        {"mbms is_member", [] { mbms_is_member(0, -1, NIL); },
         "negative multibitmapset member index not allowed"},
    };
    for (auto &c : cases) {
        RaisedError error = catch_error(c.body);
        EXPECT_TRUE(error.raised) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR) << c.what;
    }
    /* The first member found ends the scan before the negative element is reached. */
    EXPECT_TRUE(bms_overlap_list(make_set({3}), list_make2_int(3, -1)));
    EXPECT_FALSE(bms_overlap_list(nullptr, list_make1_int(-1)));

    Bitmapset *set = make_set({1});
    EXPECT_TRUE(catch_error([&] { bms_add_member(set, -2); }).raised);
    EXPECT_EQ(members_of(set), (std::vector<int>{1}));
}

TEST(Bitmapsets, NewSetOperations)
{
    EXPECT_EQ(bms_intersect(make_set({1}), make_set({64})), nullptr);
    Bitmapset *difference = bms_difference(make_set({1, 64}), make_set({64}));
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(difference->nwords, 1);
    EXPECT_EQ(members_of(difference), (std::vector<int>{1}));
    EXPECT_EQ(bms_difference(make_set({1, 64}), make_set({1, 64, 300})), nullptr);
    EXPECT_EQ(members_of(bms_difference(make_set({1, 300}), make_set({1}))),
              (std::vector<int>{300}));

    Bitmapset *a = make_set({1, 2});
    Bitmapset *b = make_set({2, 200});
    Bitmapset *u = bms_union(a, b);
    EXPECT_EQ(members_of(u), (std::vector<int>{1, 2, 200}));
    EXPECT_EQ(members_of(a), (std::vector<int>{1, 2})); /* inputs unchanged */
    EXPECT_EQ(members_of(b), (std::vector<int>{2, 200}));
    EXPECT_NE(bms_union(a, nullptr), a);
    EXPECT_EQ(bms_union(nullptr, nullptr), nullptr);
}

TEST(Bitmapsets, EqualSetsHashEqually)
{
    Bitmapset *first = bms_add_member(make_set({5}), 70);
    Bitmapset *second = bms_add_member(make_set({70}), 5);
    EXPECT_TRUE(bms_equal(first, second));
    EXPECT_EQ(bms_hash_value(first), bms_hash_value(second));

    /* A set emptied of its high word hashes like one that never had it. */
    Bitmapset *trimmed = bms_del_member(make_set({5, 500}), 500);
    EXPECT_TRUE(bms_equal(trimmed, make_set({5})));
    EXPECT_EQ(bms_hash_value(trimmed), bms_hash_value(make_set({5})));

    EXPECT_EQ(bms_hash_value(nullptr), 0u);
    EXPECT_EQ(bitmap_hash(&first, sizeof(first)), bms_hash_value(first));
    EXPECT_EQ(bitmap_match(&first, &second, sizeof(first)), 0);
    Bitmapset *other = make_set({6});
    EXPECT_EQ(bitmap_match(&first, &other, sizeof(first)), 1);
}

TEST(Bitmapsets, RecyclingOperations)
{
    /* bms_join reuses the set with more words and frees the other. */
    Bitmapset *small = make_set({1});
    Bitmapset *large = make_set({2, 130});
    Bitmapset *joined = bms_join(small, large);
    EXPECT_EQ(joined, large);
    EXPECT_EQ(members_of(joined), (std::vector<int>{1, 2, 130}));

    Bitmapset *same = make_set({4, 90});
    EXPECT_EQ(bms_join(same, same), same);
    EXPECT_EQ(members_of(same), (std::vector<int>{4, 90}));

    Bitmapset *a = make_set({1});
    Bitmapset *added = bms_add_members(a, make_set({1, 300}));
    EXPECT_EQ(members_of(added), (std::vector<int>{1, 300}));

    Bitmapset *replaced = bms_replace_members(make_set({1, 500}), make_set({7}));
    EXPECT_EQ(replaced->nwords, 1);
    EXPECT_EQ(members_of(replaced), (std::vector<int>{7}));
    EXPECT_EQ(bms_replace_members(make_set({1}), nullptr), nullptr);

    Bitmapset *cut = bms_int_members(make_set({1, 500}), make_set({1}));
    EXPECT_EQ(cut->nwords, 1);
    EXPECT_EQ(members_of(cut), (std::vector<int>{1}));
    Bitmapset *intersected = bms_int_members(make_set({1, 2, 500}), make_set({2, 500}));
    EXPECT_EQ(members_of(intersected), (std::vector<int>{2, 500}));
    EXPECT_EQ(bms_int_members(make_set({1, 500}), make_set({2})), nullptr);
    EXPECT_EQ(bms_int_members(make_set({1}), nullptr), nullptr);

    Bitmapset *deleted = bms_del_members(make_set({1, 2, 500}), make_set({2}));
    EXPECT_EQ(members_of(deleted), (std::vector<int>{1, 500}));
    Bitmapset *trimmed = bms_del_members(make_set({1, 500}), make_set({500, 900}));
    EXPECT_EQ(trimmed->nwords, 1);
    EXPECT_EQ(bms_del_members(make_set({1, 500}), make_set({1, 500})), nullptr);
}

TEST(MultiBitmapsets, IndexedMembers)
{
    List *set = mbms_add_member(NIL, 2, 7);
    ASSERT_EQ(list_length(set), 3);
    EXPECT_EQ(list_nth(set, 0), nullptr);
    EXPECT_EQ(list_nth(set, 1), nullptr);
    EXPECT_EQ(members_of((Bitmapset *) list_nth(set, 2)), (std::vector<int>{7}));
    EXPECT_FALSE(mbms_is_member(5, 7, set));
    EXPECT_TRUE(mbms_is_member(2, 7, set));
    EXPECT_FALSE(mbms_is_member(1, 7, set));

    List *other = mbms_add_member(mbms_add_member(NIL, 0, 1), 2, 9);
    set = mbms_add_members(set, other);
    EXPECT_TRUE(mbms_is_member(0, 1, set));
    EXPECT_TRUE(mbms_is_member(2, 9, set));

    Bitmapset *overlaps = mbms_overlap_sets(set, other);
    EXPECT_EQ(members_of(overlaps), (std::vector<int>{0, 2}));
    EXPECT_EQ(mbms_overlap_sets(set, NIL), nullptr);

    List *shorter = mbms_add_member(NIL, 0, 1);
    set = mbms_int_members(set, shorter);
    EXPECT_EQ(list_length(set), 1);
    EXPECT_TRUE(mbms_is_member(0, 1, set));
    set = mbms_int_members(set, mbms_add_member(NIL, 0, 2));
    ASSERT_EQ(list_length(set), 1); /* the emptied cell stays, as a null set */
    EXPECT_EQ(list_nth(set, 0), nullptr);
    EXPECT_EQ(mbms_int_members(set, NIL), NIL);
}

/* Every operation, on random sets around word boundaries, against std::set. */
TEST(Bitmapsets, RandomAlgebraMatchesStdSet)
{
    std::mt19937 random(4242);
    auto random_members = [&] {
        std::set<int> members;
        int count = (int) (random() % 6);
        int spread = (int) (random() % 3 == 0 ? 70 : 300);
        for (int i = 0; i < count; i++)
            members.insert((int) (random() % spread));
        return members;
    };
    auto build = [](const std::set<int> &members) {
        Bitmapset *set = nullptr;
        for (int member : members)
            set = bms_add_member(set, member);
        return set;
    };
    auto as_vector = [](const std::set<int> &members) {
        return std::vector<int>(members.begin(), members.end());
    };

    for (int round = 0; round < 3000; round++) {
        std::set<int> ma = random_members(), mb = random_members();
        std::set<int> both, either, only_a;
        for (int x : ma) {
            if (mb.count(x))
                both.insert(x);
            else
                only_a.insert(x);
        }
        either = ma;
        either.insert(mb.begin(), mb.end());
        bool subset = only_a.empty();
        bool superset = std::includes(ma.begin(), ma.end(), mb.begin(), mb.end());

        const Bitmapset *a = build(ma), *b = build(mb);
        struct {
            const char *what;
            Bitmapset *result;
            std::set<int> expected;
        } results[] = {
            {"union", bms_union(a, b), either},
            {"intersect", bms_intersect(a, b), both},
            {"difference", bms_difference(a, b), only_a},
            {"add_members", bms_add_members(bms_copy(a), b), either},
            {"int_members", bms_int_members(bms_copy(a), b), both},
            {"del_members", bms_del_members(bms_copy(a), b), only_a},
            {"join", bms_join(bms_copy(a), bms_copy(b)), either},
            {"replace", bms_replace_members(bms_copy(a), b), mb},
        };
        for (auto &r : results) {
            expect_well_formed(r.result);
            ASSERT_EQ(members_of(r.result), as_vector(r.expected)) << r.what << " round " << round;
        }
        ASSERT_EQ(bms_equal(a, b), ma == mb);
        ASSERT_EQ(bms_is_subset(a, b), subset);
        ASSERT_EQ(bms_overlap(a, b), !both.empty());
        ASSERT_EQ(bms_nonempty_difference(a, b), !only_a.empty());
        ASSERT_EQ(bms_num_members(a), (int) ma.size());
        BMS_Comparison expected = subset && superset ? BMS_EQUAL
                                  : subset           ? BMS_SUBSET1
                                  : superset         ? BMS_SUBSET2
                                                     : BMS_DIFFERENT;
        ASSERT_EQ(bms_subset_compare(a, b), expected);
        int order = ma == mb ? 0 : (std::vector<int>(ma.rbegin(), ma.rend()) <
                                            std::vector<int>(mb.rbegin(), mb.rend())
                                        ? -1
                                        : 1);
        ASSERT_EQ(bms_compare(a, b), order) << "round " << round;

        if (!ma.empty()) {
            int x = *std::next(ma.begin(), random() % ma.size());
            Bitmapset *removed = bms_del_member(bms_copy(a), x);
            expect_well_formed(removed);
            std::set<int> rest = ma;
            rest.erase(x);
            ASSERT_EQ(members_of(removed), as_vector(rest));
            ASSERT_EQ(bms_member_index(a, x), (int) std::distance(ma.begin(), ma.find(x)));
        }
    }
}

} // namespace
