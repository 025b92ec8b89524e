/*
 * bipartite_match_test.cpp
 *    Maximum bipartite matching: hand-solved graphs, random graphs against a brute-force
 *    maximum, the vertex-count limits, a long augmenting path that meets the stack-depth
 *    guard (and the next call working after it), and the interrupt check between phases.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>
#include <vector>

#include "error_capture.h"
#include "lib/bipartite_match.h"
#include "miscadmin.h"
#include "utils/guc_hooks.h"

/* An adjacency array in the matcher's form, built from neighbour lists (index 0 unused). */
struct Graph
{
    std::vector<std::vector<int16>> lists;
    std::vector<int16 *> pointers;

    explicit Graph(const std::vector<std::vector<int>> &neighbours, bool null_when_empty = true)
    {
        lists.resize(neighbours.size());
        pointers.assign(neighbours.size(), nullptr);
        for (size_t u = 1; u < neighbours.size(); u++) {
            if (neighbours[u].empty() && null_when_empty)
                continue;
            lists[u].push_back((int16) neighbours[u].size());
            for (int v : neighbours[u])
                lists[u].push_back((int16) v);
            pointers[u] = lists[u].data();
        }
    }
};

/* The matching is one: both arrays agree, every pair is an edge, the count is right. */
static void
expect_valid_matching(const BipartiteMatchResult *result,
                      const std::vector<std::vector<int>> &neighbours)
{
    int pairs = 0;
    for (int u = 1; u <= result->left_count; u++) {
        int v = result->left_match[u];
        if (v == 0)
            continue;
        pairs++;
        ASSERT_EQ(result->right_match[v], u);
        bool is_edge = false;
        for (int w : neighbours[u])
            is_edge |= w == v;
        ASSERT_TRUE(is_edge) << u << "-" << v;
    }
    for (int v = 1; v <= result->right_count; v++) {
        int u = result->right_match[v];
        if (u != 0) {
            ASSERT_EQ(result->left_match[u], v);
        }
    }
    EXPECT_EQ(result->matched_count, pairs);
}

TEST(BipartiteMatch, HandSolvedGraphs)
{
    static const struct
    {
        const char *what;
        int right_count;
        std::vector<std::vector<int>> neighbours;
        int matched;
    } cases[] = {
        {"no left vertices", 3, {{}}, 0},
        {"a vertex without edges stays unmatched", 2, {{}, {}, {2}}, 1},
        {"three rivals for one right vertex", 1, {{}, {1}, {1}, {1}}, 1},
        {"complete 3 x 3", 3, {{}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 3},
        {"greedy first choice must be undone", 2, {{}, {1, 2}, {1}}, 2},
        {"a path of augmentations", 4, {{}, {1, 2}, {2, 3}, {3, 4}, {1}}, 4},
        {"more left than right", 2, {{}, {1, 2}, {1, 2}, {1, 2}}, 2},
    };

    for (const auto &c : cases) {
        Graph graph(c.neighbours);
        int left_count = (int) c.neighbours.size() - 1;
        BipartiteMatchResult *result =
            BipartiteMatch(left_count, c.right_count, graph.pointers.data());
        EXPECT_EQ(result->matched_count, c.matched) << c.what;
        expect_valid_matching(result, c.neighbours);
        if (c.neighbours.size() > 1 && c.neighbours[1].empty()) {
            EXPECT_EQ(result->left_match[1], 0) << c.what;
        }
        BipartiteMatchFree(result);
    }
}

/* The largest matching, by trying every assignment of left vertices in turn. */
static int
brute_force_matching(const std::vector<std::vector<int>> &neighbours, size_t u, unsigned used)
{
    if (u >= neighbours.size())
        return 0;
    int best = brute_force_matching(neighbours, u + 1, used);
    for (int v : neighbours[u]) {
        if (!(used & (1u << v)))
            best = std::max(best, 1 + brute_force_matching(neighbours, u + 1, used | (1u << v)));
    }
    return best;
}

TEST(BipartiteMatch, RandomGraphsAgainstBruteForce)
{
    std::mt19937 random(11);

    for (int round = 0; round < 500; round++) {
        int left_count = (int) (random() % 9);
        int right_count = (int) (random() % 9);
        int density = (int) (random() % 100);
        std::vector<std::vector<int>> neighbours(left_count + 1);
        for (int u = 1; u <= left_count; u++) {
            for (int v = 1; v <= right_count; v++) {
                if ((int) (random() % 100) < density)
                    neighbours[u].push_back(v);
            }
            std::shuffle(neighbours[u].begin(), neighbours[u].end(), random);
        }

        Graph graph(neighbours, round % 2 == 0);
        BipartiteMatchResult *result =
            BipartiteMatch(left_count, right_count, graph.pointers.data());
        ASSERT_EQ(result->matched_count, brute_force_matching(neighbours, 1, 0))
            << "round " << round;
        expect_valid_matching(result, neighbours);
        BipartiteMatchFree(result);
    }
}

TEST(BipartiteMatch, VertexCountLimits)
{
    std::vector<int16 *> no_edges(32768, nullptr);

    BipartiteMatchResult *result = BipartiteMatch(32766, 32766, no_edges.data());
    EXPECT_EQ(result->matched_count, 0);
    BipartiteMatchFree(result);

    for (auto counts : {std::pair{32767, 1}, std::pair{1, 32767}, std::pair{-1, 1},
                        std::pair{1, -1}}) {
        ErrorData *error =
            capture_error([&] { BipartiteMatch(counts.first, counts.second, no_edges.data()); });
        ASSERT_NE(error, nullptr) << counts.first << " " << counts.second;
        EXPECT_STREQ(error->message, "invalid set size for BipartiteMatch");
    }
}

/*
 * A chain whose first phase leaves the last left vertex with only an augmenting path through
 * every other vertex: left i may take right i or i + 1 (and takes i + 1 first), the last left
 * vertex only right n. The depth-first search then recurses n deep.
 */
static std::vector<std::vector<int>>
chain(int n)
{
    std::vector<std::vector<int>> neighbours(n + 1);
    for (int u = 1; u < n; u++)
        neighbours[u] = {u, u + 1};
    neighbours[n] = {n};
    return neighbours;
}

TEST(BipartiteMatch, LongAugmentingPathMeetsTheStackGuard)
{
    std::vector<std::vector<int>> long_chain = chain(32766);
    Graph long_graph(long_chain);
    ErrorData *error =
        capture_error([&] { BipartiteMatch(32766, 32766, long_graph.pointers.data()); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "stack depth limit exceeded");

    /* The next matching works, and with room enough the long path is found. */
    std::vector<std::vector<int>> short_chain = chain(3000);
    Graph short_graph(short_chain);
    int saved_depth = max_stack_depth;
    assign_max_stack_depth(2048, nullptr);
    BipartiteMatchResult *result = BipartiteMatch(3000, 3000, short_graph.pointers.data());
    assign_max_stack_depth(saved_depth, nullptr);
    EXPECT_EQ(result->matched_count, 3000);
    expect_valid_matching(result, short_chain);
    BipartiteMatchFree(result);
}

TEST(BipartiteMatch, PendingInterruptIsServicedBetweenPhases)
{
    std::vector<std::vector<int>> neighbours = {{}, {1}};
    Graph graph(neighbours);

    InterruptPending = true;
    BipartiteMatchResult *result = BipartiteMatch(1, 1, graph.pointers.data());
    EXPECT_FALSE(InterruptPending);
    EXPECT_EQ(result->matched_count, 1);
    BipartiteMatchFree(result);
}
