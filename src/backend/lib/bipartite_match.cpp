/*
 * bipartite_match.cpp
 *    Hopcroft-Karp maximum bipartite matching: phases of one breadth-first search that
 *    layers the left vertices by their distance from an unmatched one, then depth-first
 *    searches that augment along vertex-disjoint shortest paths. O(E sqrt(V)).
 *
 * Relies on palloc, the stack-depth guard (the depth-first search recurses once per step
 * of an augmenting path) and the interrupt check between phases. Invariants: left_match
 * and right_match always describe the same matching (left_match[u] = v exactly when
 * right_match[v] = u); index 0 of distance is the layer at which a free right vertex was
 * reached, the length of the shortest augmenting path of the phase.
 */
#include "norvex.h"

#include "lib/bipartite_match.h"
#include "miscadmin.h"

/* Largest vertex count of either side: the layers must stay below MATCH_INFINITY. */
#define MATCH_MAX_VERTICES (MATCH_INFINITY - 1)

/* Layers the left vertices; true when some free right vertex is reachable. */
static bool
hk_breadth_search(BipartiteMatchResult *state)
{
    int16 *distance = state->distance;
    int head = 0;
    int tail = 0;

    distance[0] = MATCH_INFINITY;
    for (int u = 1; u <= state->left_count; u++) {
        if (state->left_match[u] == 0) {
            distance[u] = 0;
            state->queue[head++] = (int16) u;
        } else {
            distance[u] = MATCH_INFINITY;
        }
    }

    while (tail < head) {
        int u = state->queue[tail++];
        int16 *neighbours = state->adjacency[u];

        if (distance[u] >= distance[0] || neighbours == nullptr)
            continue;
        for (int i = neighbours[0]; i > 0; i--) {
            int w = state->right_match[neighbours[i]];

            if (distance[w] == MATCH_INFINITY) {
                distance[w] = (int16) (distance[u] + 1);
                Assert(head < state->left_count + 2);
                state->queue[head++] = (int16) w;
            }
        }
    }
    return distance[0] != MATCH_INFINITY;
}

/* Augments along a shortest path from left vertex u; true when one was found. */
static bool
hk_depth_search(BipartiteMatchResult *state, int u)
{
    int16 *distance = state->distance;

    if (u == 0)
        return true; /* reached a free right vertex */
    if (distance[u] == MATCH_INFINITY)
        return false;

    check_stack_depth();

    int16 *neighbours = state->adjacency[u];
    int16 next_layer = (int16) (distance[u] + 1);

    for (int i = neighbours != nullptr ? neighbours[0] : 0; i > 0; i--) {
        int v = neighbours[i];
        int w = state->right_match[v];

        if (distance[w] == next_layer && hk_depth_search(state, w)) {
            state->right_match[v] = (int16) u;
            state->left_match[u] = (int16) v;
            return true;
        }
    }

    /* No path through u in this phase: later searches skip it. */
    distance[u] = MATCH_INFINITY;
    return false;
}

BipartiteMatchResult *
BipartiteMatch(int left_count, int right_count, int16 **adjacency)
{
    BipartiteMatchResult *state = palloc_object(BipartiteMatchResult);

    if ((uint32) left_count > MATCH_MAX_VERTICES || (uint32) right_count > MATCH_MAX_VERTICES)
        elog(ERROR, "invalid set size for BipartiteMatch");

    state->left_count = left_count;
    state->right_count = right_count;
    state->adjacency = adjacency;
    state->matched_count = 0;
    state->left_match = palloc0_array(int16, left_count + 1);
    state->right_match = palloc0_array(int16, right_count + 1);
    state->distance = palloc_array(int16, left_count + 1);
    state->queue = palloc_array(int16, left_count + 2);

    while (hk_breadth_search(state)) {
        for (int u = 1; u <= left_count; u++) {
            if (state->left_match[u] == 0 && hk_depth_search(state, u))
                state->matched_count++;
        }
        CHECK_FOR_INTERRUPTS();
    }
    return state;
}

void
BipartiteMatchFree(BipartiteMatchResult *result)
{
    pfree(result->left_match);
    pfree(result->right_match);
    pfree(result->distance);
    pfree(result->queue);
    pfree(result);
}
