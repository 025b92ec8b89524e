/*
 * rbtree_test.cpp
 *    The red-black tree against a model: random insertions (merging into equal keys) and
 *    deletions with every red-black invariant checked after each step, ordered scans in
 *    both directions and neighbour lookups with and without an equal match; the node kept
 *    and the node freed by a deletion; callbacks that raise an ERROR; and the refusal of
 *    an unknown iteration order.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/rbtree.h"
#include "error_capture.h"

namespace {

struct KeyNode
{
    RedBlackNode header;
    int key;
    int merged; /* how many insertions of this key were combined into the node */
};

int
key_of(const RedBlackNode *node)
{
    return ((const KeyNode *) node)->key;
}

/* What the callbacks do, and what they saw. */
struct Callbacks
{
    std::set<RedBlackNode *> allocated;
    std::vector<RedBlackNode *> freed;
    int comparisons_left = -1; /* the comparator raises when this reaches 0 */
    int comparisons_made = 0;
    bool refuse_alloc = false;
    bool refuse_combine = false;
    bool refuse_free = false;
};

int
compare_keys(const RedBlackNode *a, const RedBlackNode *b, void *arg)
{
    Callbacks *callbacks = (Callbacks *) arg;
    callbacks->comparisons_made++;
    if (callbacks->comparisons_left == 0)
        elog(ERROR, "comparison refused");
    if (callbacks->comparisons_left > 0)
        callbacks->comparisons_left--;
    return key_of(a) < key_of(b) ? -1 : key_of(a) > key_of(b) ? 1 : 0;
}

void
combine_keys(RedBlackNode *existing, const RedBlackNode *, void *arg)
{
    if (((Callbacks *) arg)->refuse_combine)
        elog(ERROR, "combine refused");
    ((KeyNode *) existing)->merged++;
}

RedBlackNode *
alloc_key_node(void *arg)
{
    Callbacks *callbacks = (Callbacks *) arg;
    if (callbacks->refuse_alloc)
        elog(ERROR, "allocation refused");
    RedBlackNode *node = (RedBlackNode *) palloc(sizeof(KeyNode));
    callbacks->allocated.insert(node);
    return node;
}

void
free_key_node(RedBlackNode *node, void *arg)
{
    Callbacks *callbacks = (Callbacks *) arg;
    callbacks->freed.push_back(node);
    callbacks->allocated.erase(node);
    if (callbacks->refuse_free)
        elog(ERROR, "free refused");
    pfree(node);
}

bool
is_sentinel(const RedBlackNode *node)
{
    return node->left == node;
}

/* Checks the subtree and returns its black height; appends its keys in order. */
int
check_subtree(const RedBlackNode *node, const RedBlackNode *parent, std::vector<int> &keys)
{
    if (is_sentinel(node)) {
        EXPECT_EQ(node->color, RBTBLACK);
        return 1;
    }
    EXPECT_EQ(node->parent, parent);
    if (node->color == RBTRED) {
        EXPECT_EQ(node->left->color, RBTBLACK) << "red node " << key_of(node);
        EXPECT_EQ(node->right->color, RBTBLACK) << "red node " << key_of(node);
    }
    int left_height = check_subtree(node->left, node, keys);
    keys.push_back(key_of(node));
    int right_height = check_subtree(node->right, node, keys);
    EXPECT_EQ(left_height, right_height) << "black heights below " << key_of(node);
    return left_height + (node->color == RBTBLACK ? 1 : 0);
}

/* Every invariant, and the keys with their merge counts against the model. */
void
check_tree(RedBlackTree *tree, const std::map<int, int> &model)
{
    EXPECT_EQ(tree->root->color, RBTBLACK);
    std::vector<int> keys;
    check_subtree(tree->root, nullptr, keys);
    std::vector<int> expected;
    for (const auto &[key, merged] : model) {
        expected.push_back(key);
        KeyNode probe = {{}, key, 0};
        RedBlackNode *found = rbt_find(tree, &probe.header);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(((KeyNode *) found)->merged, merged) << key;
    }
    ASSERT_EQ(keys, expected);
}

std::vector<int>
scan(RedBlackTree *tree, RedBlackOrder order)
{
    RedBlackIterator iterator;
    std::vector<int> keys;
    rbt_begin_iterate(tree, order, &iterator);
    while (RedBlackNode *node = rbt_iterate(&iterator))
        keys.push_back(key_of(node));
    EXPECT_EQ(rbt_iterate(&iterator), nullptr) << "an ended scan stays ended";
    return keys;
}

/* The key a lookup returned, or -1 for none. */
int
key_or_none(const RedBlackNode *node)
{
    return node != nullptr ? key_of(node) : -1;
}

void
check_scans_and_lookups(RedBlackTree *tree, const std::map<int, int> &model)
{
    std::vector<int> ascending;
    for (const auto &entry : model)
        ascending.push_back(entry.first);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(scan(tree, RB_ASCENDING), ascending);
    EXPECT_EQ(scan(tree, RB_DESCENDING), descending);
    EXPECT_EQ(key_or_none(rbt_leftmost(tree)), model.empty() ? -1 : model.begin()->first);

    /* Every probe from below the smallest to above the greatest key, present or not. */
    for (int probe_key = -1; probe_key <= 201; probe_key++) {
        KeyNode probe = {{}, probe_key, 0};
        auto above = model.upper_bound(probe_key);
        auto at_or_above = model.lower_bound(probe_key);
        int greater = above == model.end() ? -1 : above->first;
        int greater_or_equal = at_or_above == model.end() ? -1 : at_or_above->first;
        int less = at_or_above == model.begin() ? -1 : std::prev(at_or_above)->first;
        int less_or_equal = above == model.begin() ? -1 : std::prev(above)->first;

        EXPECT_EQ(key_or_none(rbt_find_great(tree, &probe.header, false)), greater) << probe_key;
        EXPECT_EQ(key_or_none(rbt_find_great(tree, &probe.header, true)), greater_or_equal)
            << probe_key;
        EXPECT_EQ(key_or_none(rbt_find_less(tree, &probe.header, false)), less) << probe_key;
        EXPECT_EQ(key_or_none(rbt_find_less(tree, &probe.header, true)), less_or_equal)
            << probe_key;
        EXPECT_EQ(key_or_none(rbt_find(tree, &probe.header)),
                  model.count(probe_key) ? probe_key : -1);
    }
}

RedBlackTree *
create_tree(Callbacks *callbacks)
{
    return rbt_create(sizeof(KeyNode), compare_keys, combine_keys, alloc_key_node,
                      free_key_node, callbacks);
}

/* Inserts a key, keeping the model's merge count. */
void
insert_key(RedBlackTree *tree, std::map<int, int> &model, int key)
{
    KeyNode data = {{}, key, 0};
    bool is_new = false;
    RedBlackNode *node = rbt_insert(tree, &data.header, &is_new);
    ASSERT_EQ(key_of(node), key);
    EXPECT_EQ(is_new, model.count(key) == 0) << key;
    if (is_new)
        model[key] = 0;
    else
        model[key]++;
}

TEST(RedBlackTree, RandomWorkloadAgainstModel)
{
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 random(seed);
        Callbacks callbacks;
        RedBlackTree *tree = create_tree(&callbacks);
        std::map<int, int> model;

        for (int step = 0; step < 3000; step++) {
            /* Grow for most of the run, then shrink to empty. */
            bool grow = step < 2000 ? random() % 3 != 0 : random() % 4 == 0;
            if (grow || model.empty()) {
                insert_key(tree, model, (int) (random() % 200));
            } else {
                auto it = model.begin();
                std::advance(it, random() % model.size());
                KeyNode probe = {{}, it->first, 0};
                rbt_delete(tree, rbt_find(tree, &probe.header));
                model.erase(it);
            }
            check_tree(tree, model);
            ASSERT_EQ(callbacks.allocated.size(), model.size()) << "nodes in the tree";
            if (step % 100 == 0)
                check_scans_and_lookups(tree, model);
            if (HasFailure())
                FAIL() << "seed " << seed << " step " << step;
        }
        check_scans_and_lookups(tree, model);
    }
}

TEST(RedBlackTree, ScansOfTreesBuiltInEachOrder)
{
    std::vector<std::vector<int>> orders(3);
    for (int key = 0; key < 150; key++) {
        orders[0].push_back(key);
        orders[1].push_back(149 - key);
        orders[2].push_back((key * 97) % 150); /* a permutation */
    }
    for (const std::vector<int> &order : orders) {
        Callbacks callbacks;
        RedBlackTree *tree = create_tree(&callbacks);
        std::map<int, int> model;
        check_scans_and_lookups(tree, model); /* empty: scans end at once */
        for (int key : order) {
            insert_key(tree, model, key);
            check_tree(tree, model);
        }
        check_scans_and_lookups(tree, model);
    }
}

/* A node with two children stays in the tree with its successor's payload. */
TEST(RedBlackTree, DeletingANodeWithTwoChildrenFreesItsSuccessor)
{
    Callbacks callbacks;
    RedBlackTree *tree = create_tree(&callbacks);
    std::map<int, int> model;
    for (int key : {50, 30, 70, 20, 40, 60, 80})
        insert_key(tree, model, key);

    KeyNode probe = {{}, 50, 0};
    RedBlackNode *node = rbt_find(tree, &probe.header);
    ASSERT_NE(node->left, node->right);
    ASSERT_FALSE(is_sentinel(node->left));
    ASSERT_FALSE(is_sentinel(node->right));
    KeyNode successor_probe = {{}, 60, 0};
    RedBlackNode *successor = rbt_find(tree, &successor_probe.header);

    rbt_delete(tree, node);
    model.erase(50);
    ASSERT_EQ(callbacks.freed, std::vector<RedBlackNode *>{successor});
    EXPECT_EQ(key_of(node), 60) << "the node kept holds the successor's payload";
    EXPECT_EQ(rbt_find(tree, &successor_probe.header), node);
    check_tree(tree, model);

    /* Null and a lookup miss delete nothing. */
    rbt_delete(tree, nullptr);
    rbt_delete(tree, rbt_find(tree, &probe.header));
    check_tree(tree, model);
}

TEST(RedBlackTree, UnknownIterationOrderIsRefused)
{
    Callbacks callbacks;
    RedBlackTree *tree = create_tree(&callbacks);
    RedBlackIterator iterator;
    ErrorData *error =
        capture_error([&] { rbt_begin_iterate(tree, (RedBlackOrder) 7, &iterator); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized rbtree iteration order: 7");
}

/*
 * Each callback raising in turn, at each point where it is called: the tree keeps its
 * invariants and its contents, and the next call works.
 */
TEST(RedBlackTree, ErrorInACallbackLeavesAValidTree)
{
    Callbacks callbacks;
    RedBlackTree *tree = create_tree(&callbacks);
    std::map<int, int> model;
    for (int key = 0; key < 100; key += 2)
        insert_key(tree, model, key);

    struct Case
    {
        const char *what;
        int key;
        const char *message;
        bool at_each_comparison; /* armed once per comparison the insertion makes */
        void (*arm)(Callbacks *, int);
    };
    const Case cases[] = {
        {"comparator, new key", 51, "comparison refused", true,
         [](Callbacks *c, int n) { c->comparisons_left = n; }},
        {"comparator, present key", 50, "comparison refused", true,
         [](Callbacks *c, int n) { c->comparisons_left = n; }},
        {"combiner", 50, "combine refused", false,
         [](Callbacks *c, int) { c->refuse_combine = true; }},
        {"allocator", 53, "allocation refused", false,
         [](Callbacks *c, int) { c->refuse_alloc = true; }},
    };
    for (const Case &test_case : cases) {
        KeyNode data = {{}, test_case.key, 0};
        callbacks.comparisons_made = 0;
        (void) rbt_find(tree, &data.header); /* the same descent as the insertion */
        int arm_points = test_case.at_each_comparison ? callbacks.comparisons_made : 1;
        if (test_case.at_each_comparison) {
            ASSERT_GT(arm_points, 3) << "a descent of several levels";
        }

        for (int when = 0; when < arm_points; when++) {
            test_case.arm(&callbacks, when);
            bool is_new = false;
            ErrorData *error = capture_error([&] { rbt_insert(tree, &data.header, &is_new); });
            callbacks.comparisons_left = -1;
            callbacks.refuse_combine = callbacks.refuse_alloc = false;
            ASSERT_NE(error, nullptr) << test_case.what << " " << when;
            EXPECT_STREQ(error->message, test_case.message);
            check_tree(tree, model);
        }
        insert_key(tree, model, test_case.key);
        check_tree(tree, model);
    }

    /* The free function runs once the tree is whole: the key is gone all the same. */
    callbacks.refuse_free = true;
    KeyNode probe = {{}, 40, 0};
    ErrorData *error = capture_error([&] { rbt_delete(tree, rbt_find(tree, &probe.header)); });
    callbacks.refuse_free = false;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "free refused");
    model.erase(40);
    check_tree(tree, model);
    check_scans_and_lookups(tree, model);
}

} // namespace
