/*
 * ilist_test.cpp
 *    Intrusive lists: zero-filled heads, removal during iteration, moves at the ends, and
 *    the counted rings, checked by walking the links in both directions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "norvex.h"

#include "lib/ilist.h"

namespace {

struct Element
{
    int value;
    slist_node snode;
    dring_node dnode;
};

std::vector<int> slist_values(slist_head *head)
{
    std::vector<int> result;
    slist_iter iter;
    slist_foreach(iter, head)
        result.push_back(slist_container(Element, snode, iter.cur)->value);
    return result;
}

/* Values front to back; also checks that walking back to front gives the reverse. */
std::vector<int> dring_values(dring_head *head)
{
    std::vector<int> forward, backward;
    dring_iter iter;
    dring_foreach(iter, head)
        forward.push_back(dring_container(Element, dnode, iter.cur)->value);
    dring_reverse_foreach(iter, head)
        backward.insert(backward.begin(), dring_container(Element, dnode, iter.cur)->value);
    EXPECT_EQ(forward, backward);
    return forward;
}

TEST(IntrusiveLists, SlistInsertRemoveAndDelete)
{
    slist_head head = {};
    EXPECT_TRUE(slist_is_empty(&head));
    EXPECT_EQ(slist_values(&head), std::vector<int>{});

    Element e[5];
    for (int i = 4; i >= 0; i--) {
        e[i].value = i;
        slist_insert_first(&head, &e[i].snode);
    }
    EXPECT_EQ(slist_values(&head), (std::vector<int>{0, 1, 2, 3, 4}));

    slist_delete(&head, &e[0].snode); /* first */
    slist_delete(&head, &e[2].snode); /* middle */
    slist_delete(&head, &e[4].snode); /* last */
    EXPECT_EQ(slist_values(&head), (std::vector<int>{1, 3}));
    Element stranger = {99, {}, {}};
    slist_delete(&head, &stranger.snode);
    EXPECT_EQ(slist_values(&head), (std::vector<int>{1, 3}));

    EXPECT_EQ(slist_remove_first(&head), &e[1].snode);
    EXPECT_EQ(slist_remove_first(&head), &e[3].snode);
    EXPECT_TRUE(slist_is_empty(&head));
}

TEST(IntrusiveLists, SlistRemovalDuringIteration)
{
    slist_head head;
    slist_init(&head);
    Element e[6];
    for (int i = 5; i >= 0; i--) {
        e[i].value = i;
        slist_insert_first(&head, &e[i].snode);
    }
    /* Remove the even values, the first node included, while walking. */
    slist_mutable_iter iter;
    std::vector<int> visited;
    slist_foreach_modify(iter, &head) {
        int value = slist_container(Element, snode, iter.cur)->value;
        visited.push_back(value);
        if (value % 2 == 0)
            slist_delete_current(&iter);
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(slist_values(&head), (std::vector<int>{1, 3, 5}));
}

TEST(IntrusiveLists, ZeroFilledRingIsEmptyUntilTheFirstInsertion)
{
    dring_head head = {};
    EXPECT_TRUE(dring_is_empty(&head));
    EXPECT_EQ(dring_values(&head), std::vector<int>{});

    Element only = {7, {}, {}};
    dring_insert_last(&head, &only.dnode);
    EXPECT_FALSE(dring_is_empty(&head));
    EXPECT_EQ(head.head.next, &only.dnode);
    EXPECT_EQ(head.head.prev, &only.dnode);
    EXPECT_EQ(dring_values(&head), std::vector<int>{7});

    dring_head head_first = {};
    dring_insert_first(&head_first, &only.dnode);
    EXPECT_EQ(dring_values(&head_first), std::vector<int>{7});
}

TEST(IntrusiveLists, RingInsertionsMovesAndUnlinking)
{
    dring_head head;
    dring_init(&head);
    Element e[5];
    for (int i = 0; i < 5; i++)
        e[i].value = i;
    dring_insert_last(&head, &e[1].dnode);
    dring_insert_first(&head, &e[0].dnode);
    dring_insert_after(&e[1].dnode, &e[3].dnode);
    dring_insert_before(&e[3].dnode, &e[2].dnode);
    dring_insert_last(&head, &e[4].dnode);
    EXPECT_EQ(dring_values(&head), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(dring_first(&head), &e[0].dnode);
    EXPECT_EQ(dring_last(&head), &e[4].dnode);
    EXPECT_FALSE(dring_has_prev(&head, &e[0].dnode));
    EXPECT_TRUE(dring_has_next(&head, &e[3].dnode));
    EXPECT_FALSE(dring_has_next(&head, &e[4].dnode));

    dring_move_to_front(&head, &e[0].dnode); /* already first: nothing changes */
    EXPECT_EQ(dring_values(&head), (std::vector<int>{0, 1, 2, 3, 4}));
    dring_move_to_front(&head, &e[4].dnode);
    EXPECT_EQ(dring_values(&head), (std::vector<int>{4, 0, 1, 2, 3}));
    dring_move_to_back(&head, &e[4].dnode);
    dring_move_to_back(&head, &e[4].dnode);
    EXPECT_EQ(dring_values(&head), (std::vector<int>{0, 1, 2, 3, 4}));

    dring_unlink(&e[2].dnode);
    EXPECT_EQ(e[2].dnode.next, &e[3].dnode); /* its own pointers are left as they were */
    dring_unlink_and_clear(&e[3].dnode);
    EXPECT_EQ(e[3].dnode.prev, nullptr);
    EXPECT_EQ(e[3].dnode.next, nullptr);
    EXPECT_TRUE(dring_node_is_detached(&e[3].dnode));
    EXPECT_EQ(dring_values(&head), (std::vector<int>{0, 1, 4}));

    EXPECT_EQ(dring_remove_first(&head), &e[0].dnode);
    EXPECT_EQ(dring_values(&head), (std::vector<int>{1, 4}));

    /* Two elements: moving the last one to the front swaps them. */
    dring_move_to_front(&head, &e[4].dnode);
    EXPECT_EQ(dring_values(&head), (std::vector<int>{4, 1}));
}

TEST(IntrusiveLists, RingRemovalDuringIteration)
{
    dring_head head = {};
    Element e[6];
    for (int i = 0; i < 6; i++) {
        e[i].value = i;
        dring_insert_last(&head, &e[i].dnode);
    }
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &head) {
        if (dring_container(Element, dnode, iter.cur)->value % 3 != 1)
            dring_unlink(iter.cur);
    }
    EXPECT_EQ(dring_values(&head), (std::vector<int>{1, 4}));
}

TEST(IntrusiveLists, CountedRingsKeepTheirCount)
{
    dring_counted_head head = {};
    EXPECT_TRUE(dring_counted_is_empty(&head));
    Element e[4];
    for (int i = 0; i < 4; i++)
        e[i].value = i;
    dring_counted_insert_last(&head, &e[1].dnode);
    dring_counted_insert_first(&head, &e[0].dnode);
    dring_counted_insert_after(&head, &e[1].dnode, &e[3].dnode);
    dring_counted_insert_before(&head, &e[3].dnode, &e[2].dnode);
    EXPECT_EQ(dring_counted_count(&head), 4u);
    EXPECT_EQ(dring_values(&head.ring), (std::vector<int>{0, 1, 2, 3}));
    dring_counted_move_to_back(&head, &e[0].dnode);
    EXPECT_EQ(dring_counted_last(&head), &e[0].dnode);
    EXPECT_EQ(dring_counted_count(&head), 4u);

    dring_counted_unlink(&head, &e[2].dnode);
    dring_counted_unlink_and_clear(&head, &e[3].dnode);
    EXPECT_EQ(dring_counted_remove_first(&head), &e[1].dnode);
    EXPECT_EQ(dring_counted_first(&head), &e[0].dnode);
    EXPECT_EQ(dring_counted_count(&head), 1u);
    dring_counted_unlink(&head, &e[0].dnode);
    EXPECT_EQ(dring_counted_count(&head), 0u);
    EXPECT_TRUE(dring_counted_is_empty(&head));
}

} // namespace
