/*
 * list_test.cpp
 *    Lists: the allocation policy (one block for short lists, power-of-two growth), the
 *    in-place versus new results, the NIL edges of every family, and a randomised check of
 *    the in-place operations against a plain vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "norvex.h"

#include "nodes/memnodes.h"
#include "nodes/qz_list.h"
#include "utils/memutils.h"

namespace {

std::vector<int> ints(const List *list)
{
    std::vector<int> result;
    for (int i = 0; i < list_length(list); i++)
        result.push_back(list_nth_int(list, i));
    return result;
}

std::vector<void *> pointers(const List *list)
{
    std::vector<void *> result;
    for (int i = 0; i < list_length(list); i++)
        result.push_back(list_nth(list, i));
    return result;
}

List *int_list(std::initializer_list<int> values)
{
    List *list = NIL;
    for (int value : values)
        list = lappend_int(list, value);
    return list;
}

List *oid_list(std::initializer_list<Oid> values)
{
    List *list = NIL;
    for (Oid value : values)
        list = lappend_oid(list, value);
    return list;
}

bool cells_inline(const List *list)
{
    return list->cells == list->inline_cells;
}

int x_value, y_value, z_value;
void *const X = &x_value;
void *const Y = &y_value;
void *const Z = &z_value;

TEST(Lists, ShortListIsOneBlockAndGrowthDoubles)
{
    List *list = NIL;
    for (int i = 0; i < 5; i++)
        list = lappend_int(list, i);
    EXPECT_TRUE(cells_inline(list));
    EXPECT_EQ(list->capacity, 5);

    List *header = list;
    list = lappend_int(list, 5); /* the 6th moves the cells to a block of 16 */
    EXPECT_EQ(list, header);
    EXPECT_FALSE(cells_inline(list));
    EXPECT_EQ(list->capacity, 16);

    for (int i = 6; i < 17; i++)
        list = lappend_int(list, i); /* the 17th doubles the block */
    EXPECT_EQ(list, header);
    EXPECT_EQ(list->capacity, 32);
    EXPECT_EQ(list_length(list), 17);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(list_nth_int(list, i), i);
}

TEST(Lists, CopiesGetTheInlineCellsOfTheirPowerOfTwoBlock)
{
    struct {
        int length;
        int capacity;
    } cases[] = {{1, 5}, {5, 5}, {6, 13}, {13, 13}, {14, 29}, {29, 29}, {30, 61}};
    for (auto c : cases) {
        List *list = NIL;
        for (int i = 0; i < c.length; i++)
            list = lappend_int(list, i);
        List *copy = list_copy(list);
        EXPECT_NE(copy, list);
        EXPECT_TRUE(cells_inline(copy)) << c.length;
        EXPECT_EQ(copy->capacity, c.capacity) << c.length;
        EXPECT_EQ(ints(copy), ints(list));
        EXPECT_EQ(copy->type, T_IntegerList);
    }
}

TEST(Lists, MakeFunctionsBuildOneBlockOfTheirKind)
{
    List *pointer = list_make3(X, Y, Z);
    EXPECT_EQ(pointer->type, T_List);
    EXPECT_TRUE(cells_inline(pointer));
    EXPECT_EQ(pointer->capacity, 5);
    EXPECT_EQ(pointers(pointer), (std::vector<void *>{X, Y, Z}));

    List *five = list_make5(X, Y, Z, X, Y);
    EXPECT_TRUE(cells_inline(five));
    EXPECT_EQ(list_length(five), 5);

    EXPECT_EQ(list_make2_oid(1, 2)->type, T_ObjectIdList);
    EXPECT_EQ(list_make1_xid(7)->type, T_TransactionIdList);
    EXPECT_EQ(ints(list_make3_int(-1, 0, 1)), (std::vector<int>{-1, 0, 1}));
}

TEST(Lists, InsertingAndPrepending)
{
    List *list = list_insert_nth(NIL, 0, X);
    EXPECT_EQ(pointers(list), (std::vector<void *>{X}));
    list = list_insert_nth(list, 1, Z); /* pos = length appends */
    list = list_insert_nth(list, 1, Y);
    EXPECT_EQ(pointers(list), (std::vector<void *>{X, Y, Z}));
    list = lcons(Z, list);
    EXPECT_EQ(pointers(list), (std::vector<void *>{Z, X, Y, Z}));

    List *numbers = lcons_int(2, NIL);
    for (int i = 1; i >= -20; i--)
        numbers = lcons_int(i, numbers); /* crosses the move to a separate block */
    EXPECT_EQ(list_length(numbers), 23);
    for (int i = 0; i < 23; i++)
        EXPECT_EQ(list_nth_int(numbers, i), i - 20);
    EXPECT_EQ(list_nth_oid(lcons_oid(9, oid_list({8})), 0), 9u);
}

TEST(Lists, UniqueAppendAndConcatenation)
{
    List *a = list_make2(X, X);
    List *b = list_make2(X, Y);

    List *u = list_union_ptr(a, b);
    EXPECT_EQ(pointers(u), (std::vector<void *>{X, X, Y}));
    EXPECT_EQ(pointers(a), (std::vector<void *>{X, X})); /* union builds a new list */

    List *same_a = a;
    a = list_concat_unique_ptr(a, b);
    EXPECT_EQ(a, same_a);
    EXPECT_EQ(pointers(a), (std::vector<void *>{X, X, Y}));

    /* Duplicates within list2 are added once. */
    EXPECT_EQ(pointers(list_concat_unique_ptr(NIL, list_make3(Y, Y, Z))),
              (std::vector<void *>{Y, Z}));
    EXPECT_EQ(ints(list_union_int(NIL, int_list({3, 3, 4}))), (std::vector<int>{3, 4}));
    EXPECT_EQ(list_union_oid(NIL, NIL), NIL);

    EXPECT_EQ(ints(list_append_unique_int(int_list({1, 2}), 2)), (std::vector<int>{1, 2}));
    EXPECT_EQ(ints(list_append_unique_int(int_list({1, 2}), 3)), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list_member_oid(list_append_unique_oid(NIL, 5), 5));
    EXPECT_EQ(pointers(list_append_unique_ptr(list_make1(X), X)), (std::vector<void *>{X}));

    /* A list concatenated with itself doubles, also when it must grow. */
    List *self = int_list({1, 2, 3, 4, 5});
    self = list_concat(self, self);
    EXPECT_EQ(ints(self), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));

    List *tail = int_list({7});
    EXPECT_EQ(list_concat(tail, NIL), tail);
    List *copied = list_concat(NIL, tail);
    EXPECT_NE(copied, tail);
    EXPECT_EQ(ints(copied), (std::vector<int>{7}));

    List *joined = list_concat_copy(int_list({1}), int_list({2, 3}));
    EXPECT_EQ(ints(joined), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(joined->type, T_IntegerList);
    EXPECT_NE(list_concat_copy(NIL, tail), tail);
    EXPECT_NE(list_concat_copy(tail, NIL), tail);
}

TEST(Lists, SetLikeOperationsAtTheirEdges)
{
    EXPECT_EQ(list_intersection_int(NIL, int_list({1})), NIL);
    EXPECT_EQ(list_intersection_int(int_list({1}), NIL), NIL);
    EXPECT_EQ(ints(list_intersection_int(int_list({1, 2, 2, 3}), int_list({2, 3, 4}))),
              (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(list_intersection_int(int_list({1}), int_list({2})), NIL);

    List *a = list_make2(X, Y);
    List *difference = list_difference_ptr(a, NIL);
    EXPECT_NE(difference, a); /* a copy, not a itself */
    EXPECT_EQ(pointers(difference), pointers(a));
    EXPECT_EQ(list_difference_ptr(NIL, a), NIL);
    EXPECT_EQ(list_difference_ptr(a, a), NIL);
    EXPECT_EQ(ints(list_difference_int(int_list({1, 2, 3, 2}), int_list({2}))),
              (std::vector<int>{1, 3}));
    EXPECT_EQ(list_length(list_difference_oid(oid_list({1, 2}), oid_list({3}))), 2);

    EXPECT_TRUE(list_member_xid(list_make2_xid(10, 20), 20));
    EXPECT_FALSE(list_member_xid(NIL, 20));
    EXPECT_FALSE(list_member_int(int_list({1}), 2));
    EXPECT_EQ(ints(list_union_int(int_list({1, 1}), int_list({1, 2}))),
              (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(list_length(list_union_oid(oid_list({1}), oid_list({1, 2}))), 2);
}

TEST(Lists, DeletingTheOnlyCellGivesNil)
{
    struct {
        const char *operation;
        List *(*apply)(List *);
    } cases[] = {
        {"nth cell", [](List *l) { return list_delete_nth_cell(l, 0); }},
        {"cell", [](List *l) { return list_delete_cell(l, list_head(l)); }},
        {"value", [](List *l) { return list_delete_int(l, 42); }},
        {"first", [](List *l) { return list_delete_first(l); }},
        {"last", [](List *l) { return list_delete_last(l); }},
        {"first n", [](List *l) { return list_delete_first_n(l, 1); }},
        {"first n beyond", [](List *l) { return list_delete_first_n(l, 9); }},
    };
    for (auto c : cases)
        EXPECT_EQ(c.apply(int_list({42})), NIL) << c.operation;

    EXPECT_EQ(list_delete_first(NIL), NIL);
    EXPECT_EQ(list_delete_last(NIL), NIL);
    EXPECT_EQ(list_delete_first_n(NIL, 3), NIL);

    /* Truncation to nothing returns NIL without freeing: the old list is still readable. */
    List *list = int_list({1, 2, 3});
    EXPECT_EQ(list_truncate(list, 0), NIL);
    EXPECT_EQ(ints(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list_truncate(list, 5), list);
    EXPECT_EQ(ints(list_truncate(list, 2)), (std::vector<int>{1, 2}));
    EXPECT_EQ(list->capacity, 5);
}

TEST(Lists, DeletingMovesLaterCellsDown)
{
    List *list = int_list({1, 2, 3, 4, 5, 6, 7});
    list = list_delete_nth_cell(list, 2);
    EXPECT_EQ(ints(list), (std::vector<int>{1, 2, 4, 5, 6, 7}));
    list = list_delete_first_n(list, 0);
    EXPECT_EQ(list_length(list), 6);
    list = list_delete_first_n(list, 2);
    EXPECT_EQ(ints(list), (std::vector<int>{4, 5, 6, 7}));
    list = list_delete_int(list, 6);
    list = list_delete_last(list);
    EXPECT_EQ(ints(list), (std::vector<int>{4, 5}));
    EXPECT_EQ(ints(list_delete_int(list, 99)), (std::vector<int>{4, 5}));

    List *pointer_list = list_make3(X, Y, X);
    pointer_list = list_delete_ptr(pointer_list, X); /* only the first match */
    EXPECT_EQ(pointers(pointer_list), (std::vector<void *>{Y, X}));
    EXPECT_EQ(list_length(list_delete_oid(oid_list({1, 2}), 1)), 1);
}

TEST(Lists, CopyHeadAndTail)
{
    List *list = int_list({1, 2, 3, 4});
    EXPECT_EQ(ints(list_copy_head(list, 2)), (std::vector<int>{1, 2}));
    EXPECT_EQ(ints(list_copy_head(list, 9)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list_copy_head(list, 0), NIL);
    EXPECT_EQ(list_copy_head(NIL, 2), NIL);
    EXPECT_EQ(ints(list_copy_tail(list, 3)), (std::vector<int>{4}));
    EXPECT_EQ(ints(list_copy_tail(list, -2)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list_copy_tail(list, 4), NIL);
    EXPECT_EQ(list_copy(NIL), NIL);
    EXPECT_EQ(list_copy_tail(list, 1)->type, T_IntegerList);
}

TEST(Lists, SortingAndDeduplication)
{
    List *numbers = int_list({3, -1, 0, 2, -5});
    list_sort(numbers, list_int_cmp);
    EXPECT_EQ(ints(numbers), (std::vector<int>{-5, -1, 0, 2, 3}));

    ListCell big = list_make_oid_cell(4294967295U);
    ListCell one = list_make_oid_cell(1);
    EXPECT_EQ(list_oid_cmp(&one, &big), -1);
    EXPECT_EQ(list_oid_cmp(&big, &one), 1);
    EXPECT_EQ(list_oid_cmp(&one, &one), 0);
    ListCell minus = list_make_int_cell(-1);
    ListCell zero = list_make_int_cell(0);
    EXPECT_EQ(list_int_cmp(&minus, &zero), -1);

    List *oids = oid_list({1, 1, 2, 1});
    list_deduplicate_oid(oids);
    EXPECT_EQ(list_length(oids), 3);
    EXPECT_EQ(list_nth_oid(oids, 0), 1u);
    EXPECT_EQ(list_nth_oid(oids, 1), 2u);
    EXPECT_EQ(list_nth_oid(oids, 2), 1u);

    List *single = int_list({1});
    list_sort(single, list_int_cmp);
    list_sort(NIL, list_int_cmp);
    EXPECT_EQ(ints(single), (std::vector<int>{1}));
}

/* Space of a context in use by live chunks. */
static Size
space_in_use(MemoryContext context)
{
    MemoryStatsCounters counters;
    MemoryContextMemConsumed(context, &counters);
    return counters.totalspace - counters.freespace;
}

/* The list and every element go back to the context: its space in use is as before. */
TEST(Lists, FreeDeepReleasesTheElements)
{
    MemoryContext context =
        AllocSetContextCreate(CurrentMemoryContext, "list_free_deep", MEMCTX_SIZES_DEFAULT);
    MemoryContext caller = MemoryContextSwitchTo(context);
    Size before = space_in_use(context);

    List *list = NIL;
    for (int i = 0; i < 20; i++)
        list = lappend(list, palloc(16));
    Size built = space_in_use(context);
    list_free_deep(list);
    list_free(NIL);
    Size after = space_in_use(context);

    MemoryContextSwitchTo(caller);
    MemoryContextDelete(context);
    EXPECT_GT(built, before);
    EXPECT_EQ(after, before);
}

/* Random in-place operations checked against a vector after every step. */
TEST(Lists, RandomOperationsMatchAVector)
{
    std::mt19937 random(20260417);
    List *list = NIL;
    std::vector<int> model;

    for (int step = 0; step < 20000; step++) {
        int value = (int) (random() % 100);
        int size = (int) model.size();
        switch (random() % 8) {
            case 0:
            case 1:
            case 2:
                list = lappend_int(list, value);
                model.push_back(value);
                break;
            case 3:
                list = lcons_int(value, list);
                model.insert(model.begin(), value);
                break;
            case 4: {
                int pos = size == 0 ? 0 : (int) (random() % (size + 1));
                list = list_insert_nth_int(list, pos, value);
                model.insert(model.begin() + pos, value);
                break;
            }
            case 5:
                if (size > 0) {
                    int n = (int) (random() % size);
                    list = list_delete_nth_cell(list, n);
                    model.erase(model.begin() + n);
                }
                break;
            case 6: {
                list = list_delete_int(list, value);
                auto found = std::find(model.begin(), model.end(), value);
                if (found != model.end())
                    model.erase(found);
                break;
            }
            case 7: {
                int n = (int) (random() % 4);
                list = list_delete_first_n(list, n);
                model.erase(model.begin(), model.begin() + std::min(n, size));
                break;
            }
        }
        ASSERT_EQ(list == NIL, model.empty());
        if (list != NIL) {
            ASSERT_LE(list->length, list->capacity);
            ASSERT_EQ(list->type, T_IntegerList);
        }
        ASSERT_EQ(ints(list), model) << "step " << step;
    }
}

} // namespace
