/*
 * nodes/qz_list.h
 *    List: the one sequence type of node trees. An array of 8-byte cells behind a node
 *    header, holding pointers (List, tag 1), signed integers (IntegerList), OIDs
 *    (ObjectIdList) or transaction ids (TransactionIdList).
 *
 * Invariants kept by every operation:
 *   - the empty list is NIL (a null pointer) and no list ever has zero cells;
 *   - a list's kind (its tag) never changes after creation;
 *   - 1 <= length <= capacity; cells points either at inline_cells, in the same block as
 *     the header, or at a separate block in the header's memory context;
 *   - the header never moves, so a list pointer stays valid while cells are added or
 *     removed; a cell pointer does not survive any operation that adds or removes cells.
 * The header and its inline cells form one power-of-two block (the header counts as three
 * cells), so a list of up to five cells is one 64-byte allocation; a separate cell block has
 * a power-of-two capacity of at least 16, which makes appending amortised constant time.
 *
 * Operations that take a list and return one may return a different pointer (when the input
 * was NIL or the result is empty); callers always continue with the returned pointer.
 * Membership and set-like operations scan linearly and are meant for short lists.
 */
#ifndef NODES_QZ_LIST_H
#define NODES_QZ_LIST_H

#include "nodes/nodes.h"

typedef uint32 TransactionId;

/* One cell: a pointer, or a 32-bit value in its first four bytes. */
union ListCell
{
    void *ptr_value;
    int32 int_value;
    Oid oid_value;
    TransactionId xid_value;
};

struct List
{
    NodeTag type;           /* T_List, T_IntegerList, T_ObjectIdList or T_TransactionIdList */
    int32 length;           /* cells in use, at least 1 */
    int32 capacity;         /* cells the cell array can hold */
    ListCell *cells;        /* the cell array: inline_cells or a separate block */
    ListCell inline_cells[];
};

StaticAssertDecl(sizeof(ListCell) == 8, "a list cell is 8 bytes");
StaticAssertDecl(offsetof(List, inline_cells) == 3 * sizeof(ListCell),
                 "the list header takes three cells");

#define NIL ((List *) nullptr)

/* ----------------------------------------------------------------
 * Accessors (no range tests)
 * ----------------------------------------------------------------
 */
static inline int
list_length(const List *list)
{
    return list ? list->length : 0;
}

static inline ListCell *
list_nth_cell(const List *list, int n)
{
    Assert(list != NIL && n >= 0 && n < list->length);
    return &list->cells[n];
}

static inline ListCell *
list_last_cell(const List *list)
{
    Assert(list != NIL);
    return &list->cells[list->length - 1];
}

static inline ListCell *
list_head(const List *list)
{
    return list ? &list->cells[0] : nullptr;
}

#define lfirst(cell) ((cell)->ptr_value)
#define lfirst_int(cell) ((cell)->int_value)
#define lfirst_oid(cell) ((cell)->oid_value)
#define lfirst_xid(cell) ((cell)->xid_value)

static inline void *
list_nth(const List *list, int n)
{
    Assert(IsA(list, List));
    return lfirst(list_nth_cell(list, n));
}

static inline int32
list_nth_int(const List *list, int n)
{
    Assert(IsA(list, IntegerList));
    return lfirst_int(list_nth_cell(list, n));
}

static inline Oid
list_nth_oid(const List *list, int n)
{
    Assert(IsA(list, ObjectIdList));
    return lfirst_oid(list_nth_cell(list, n));
}

static inline TransactionId
list_nth_xid(const List *list, int n)
{
    Assert(IsA(list, TransactionIdList));
    return lfirst_xid(list_nth_cell(list, n));
}

#define linitial(list) lfirst(list_nth_cell(list, 0))
#define llast(list) lfirst(list_last_cell(list))

/* Position of a cell of the list. */
static inline int
list_cell_number(const List *list, const ListCell *cell)
{
    Assert(cell >= &list->cells[0] && cell < &list->cells[list->length]);
    return (int) (cell - list->cells);
}

/*
 * foreach(cell, list): iterates by position over the cells of a list that the loop body does
 * not lengthen or shorten; the cell pointer is recomputed from the position at each step.
 */
#define foreach(cell, list)                                                         \
    for (int cell##__position = 0;                                                  \
         (cell = cell##__position < list_length(list) ? &(list)->cells[cell##__position] \
                                                      : nullptr) != nullptr;        \
         cell##__position++)

/* ----------------------------------------------------------------
 * Construction
 * ----------------------------------------------------------------
 */
static inline ListCell
list_make_ptr_cell(void *value)
{
    ListCell cell;

    cell.ptr_value = value;
    return cell;
}

static inline ListCell
list_make_int_cell(int32 value)
{
    ListCell cell;

    cell.ptr_value = nullptr;
    cell.int_value = value;
    return cell;
}

static inline ListCell
list_make_oid_cell(Oid value)
{
    ListCell cell;

    cell.ptr_value = nullptr;
    cell.oid_value = value;
    return cell;
}

static inline ListCell
list_make_xid_cell(TransactionId value)
{
    ListCell cell;

    cell.ptr_value = nullptr;
    cell.xid_value = value;
    return cell;
}

List *list_make1_impl(NodeTag kind, ListCell datum1);
List *list_make2_impl(NodeTag kind, ListCell datum1, ListCell datum2);
List *list_make3_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3);
List *list_make4_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3,
                      ListCell datum4);
List *list_make5_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3,
                      ListCell datum4, ListCell datum5);

#define list_make1(x1) list_make1_impl(T_List, list_make_ptr_cell(x1))
#define list_make2(x1, x2) list_make2_impl(T_List, list_make_ptr_cell(x1), list_make_ptr_cell(x2))
#define list_make3(x1, x2, x3) \
    list_make3_impl(T_List, list_make_ptr_cell(x1), list_make_ptr_cell(x2), list_make_ptr_cell(x3))
#define list_make4(x1, x2, x3, x4)                                                      \
    list_make4_impl(T_List, list_make_ptr_cell(x1), list_make_ptr_cell(x2),             \
                    list_make_ptr_cell(x3), list_make_ptr_cell(x4))
#define list_make5(x1, x2, x3, x4, x5)                                                  \
    list_make5_impl(T_List, list_make_ptr_cell(x1), list_make_ptr_cell(x2),             \
                    list_make_ptr_cell(x3), list_make_ptr_cell(x4), list_make_ptr_cell(x5))

#define list_make1_int(x1) list_make1_impl(T_IntegerList, list_make_int_cell(x1))
#define list_make2_int(x1, x2) \
    list_make2_impl(T_IntegerList, list_make_int_cell(x1), list_make_int_cell(x2))
#define list_make3_int(x1, x2, x3)                                                       \
    list_make3_impl(T_IntegerList, list_make_int_cell(x1), list_make_int_cell(x2),       \
                    list_make_int_cell(x3))

#define list_make1_oid(x1) list_make1_impl(T_ObjectIdList, list_make_oid_cell(x1))
#define list_make2_oid(x1, x2) \
    list_make2_impl(T_ObjectIdList, list_make_oid_cell(x1), list_make_oid_cell(x2))
#define list_make3_oid(x1, x2, x3)                                                       \
    list_make3_impl(T_ObjectIdList, list_make_oid_cell(x1), list_make_oid_cell(x2),      \
                    list_make_oid_cell(x3))

#define list_make1_xid(x1) list_make1_impl(T_TransactionIdList, list_make_xid_cell(x1))
#define list_make2_xid(x1, x2) \
    list_make2_impl(T_TransactionIdList, list_make_xid_cell(x1), list_make_xid_cell(x2))

/* Appending, prepending and inserting, in place. */
List *lappend(List *list, void *datum);
List *lappend_int(List *list, int32 datum);
List *lappend_oid(List *list, Oid datum);
List *lappend_xid(List *list, TransactionId datum);
List *lcons(void *datum, List *list);
List *lcons_int(int32 datum, List *list);
List *lcons_oid(Oid datum, List *list);
List *list_insert_nth(List *list, int pos, void *datum);
List *list_insert_nth_int(List *list, int pos, int32 datum);
List *list_insert_nth_oid(List *list, int pos, Oid datum);
List *list_append_unique_ptr(List *list, void *datum);
List *list_append_unique_int(List *list, int32 datum);
List *list_append_unique_oid(List *list, Oid datum);

/* Concatenation and copies. */
List *list_concat(List *list1, const List *list2);
List *list_concat_copy(const List *list1, const List *list2);
List *list_concat_unique_ptr(List *list1, const List *list2);
List *list_concat_unique_int(List *list1, const List *list2);
List *list_concat_unique_oid(List *list1, const List *list2);
List *list_copy(const List *list);
List *list_copy_head(const List *list, int len);
List *list_copy_tail(const List *list, int nskip);

/* Membership and set-like operations (linear scans). */
bool list_member_ptr(const List *list, const void *datum);
bool list_member_int(const List *list, int32 datum);
bool list_member_oid(const List *list, Oid datum);
bool list_member_xid(const List *list, TransactionId datum);
List *list_delete_ptr(List *list, void *datum);
List *list_delete_int(List *list, int32 datum);
List *list_delete_oid(List *list, Oid datum);
List *list_union_ptr(const List *list1, const List *list2);
List *list_union_int(const List *list1, const List *list2);
List *list_union_oid(const List *list1, const List *list2);
List *list_intersection_int(const List *list1, const List *list2);
List *list_difference_ptr(const List *list1, const List *list2);
List *list_difference_int(const List *list1, const List *list2);
List *list_difference_oid(const List *list1, const List *list2);

/*
 * Node-aware operations on pointer lists: membership and set-like operations comparing cells
 * with equal, and the deep copy of every cell with copyObjectImpl.
 */
bool list_member(const List *list, const void *datum);
List *list_delete(List *list, void *datum);
List *list_append_unique(List *list, void *datum);
List *list_concat_unique(List *list1, const List *list2);
List *list_union(const List *list1, const List *list2);
List *list_intersection(const List *list1, const List *list2);
List *list_difference(const List *list1, const List *list2);
List *list_copy_deep(const List *list);

/* Deletion by position, truncation and freeing. */
List *list_delete_nth_cell(List *list, int n);
List *list_delete_cell(List *list, ListCell *cell);
List *list_delete_first(List *list);
List *list_delete_last(List *list);
List *list_delete_first_n(List *list, int n);
List *list_truncate(List *list, int new_size);
void list_free(List *list);
void list_free_deep(List *list);

/* Ordering. */
typedef int (*list_sort_comparator)(const ListCell *a, const ListCell *b);
void list_sort(List *list, list_sort_comparator comparator);
int list_int_cmp(const ListCell *a, const ListCell *b);
int list_oid_cmp(const ListCell *a, const ListCell *b);
void list_deduplicate_oid(List *list);

#endif /* NODES_QZ_LIST_H */
