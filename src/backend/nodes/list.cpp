/*
 * list.cpp
 *    The list operations: construction, insertion, concatenation, copies, membership and
 *    set-like operations by value, deletion, truncation, freeing and sorting, for the four
 *    list kinds (pointers, integers, OIDs, transaction ids); and the operations on pointer
 *    lists that look inside the nodes they hold (membership and set-like operations by
 *    equal, deep copy by copyObjectImpl).
 *
 * Relies on palloc and the memory-context lookup of a chunk: a list's separate cell block is
 * always allocated in the context that holds its header, so a list lives and dies with one
 * context whichever context is current when it grows.
 *
 * Allocation policy (the invariants are in nodes/qz_list.h): a new list of known length is one
 * power-of-two block counting the header as three cells (64 bytes for up to 5 cells, 128 for
 * up to 13, 256 for up to 29 ...); a list that outgrows its inline cells moves them to a
 * separate block whose capacity is a power of two of at least 16, and that block is resized
 * by doubling, so appending is amortised constant time. Operations that only move cells keep
 * the kind of their input. Nothing here raises errors of its own; only allocation can fail,
 * and then the list is unchanged.
 */
#include "norvex.h"

#include "nodes/qz_list.h"
#include "port/qz_qsort.h"
#include "utils/memutils.h"

/* Cells the header occupies in the power-of-two block. */
#define LIST_HEADER_CELLS 3
/* Smallest separate cell block. */
#define LIST_MIN_SEPARATE_CELLS 16

static inline bool
is_pointer_list(const List *list)
{
    return list == NIL || IsA(list, List);
}

static inline bool
is_integer_list(const List *list)
{
    return list == NIL || IsA(list, IntegerList);
}

static inline bool
is_oid_list(const List *list)
{
    return list == NIL || IsA(list, ObjectIdList);
}

static inline bool
is_xid_list(const List *list)
{
    return list == NIL || IsA(list, TransactionIdList);
}

/* Smallest power of two >= value (value >= 1). */
static inline uint32
next_power_of_two(uint32 value)
{
    Assert(value >= 1 && value <= (1U << 31));
    return value == 1 ? 1 : 1U << (32 - __builtin_clz(value - 1));
}

/*
 * A new list of the given kind whose first min_length cells the caller fills. The block is
 * not zeroed: every header field is set here and the caller stores every cell in use.
 */
static List *
allocate_list(NodeTag kind, int min_length)
{
    Assert(min_length > 0);
    uint32 total = (uint32) min_length + LIST_HEADER_CELLS;
    total = total < 8 ? 8 : next_power_of_two(total);

    List *list = (List *) palloc(total * sizeof(ListCell));
    list->type = kind;
    list->length = min_length;
    list->capacity = (int32) total - LIST_HEADER_CELLS;
    list->cells = list->inline_cells;
    return list;
}

/* Makes room for at least min_capacity cells; the header stays where it is. */
static void
grow_list(List *list, int min_capacity)
{
    Assert(min_capacity > list->capacity);
    uint32 capacity = next_power_of_two(Max((uint32) min_capacity, (uint32) LIST_MIN_SEPARATE_CELLS));

    if (list->cells == list->inline_cells) {
        /* The inline space is abandoned: the header cannot move. */
        ListCell *cells = (ListCell *) MemoryContextAlloc(GetMemoryChunkContext(list),
                                                          capacity * sizeof(ListCell));
        memcpy(cells, list->inline_cells, list->length * sizeof(ListCell));
        list->cells = cells;
    } else {
        list->cells = (ListCell *) repalloc(list->cells, capacity * sizeof(ListCell));
    }
    list->capacity = (int32) capacity;
}

/* Makes a gap of one cell at position pos and returns it; the list grows by one. */
static ListCell *
insert_new_cell(List *list, int pos)
{
    Assert(pos >= 0 && pos <= list->length);
    if (list->length >= list->capacity)
        grow_list(list, list->length + 1);
    if (pos < list->length)
        memmove(&list->cells[pos + 1], &list->cells[pos],
                (list->length - pos) * sizeof(ListCell));
    list->length++;
    return &list->cells[pos];
}

static inline ListCell *
append_new_cell(List *list)
{
    if (list->length >= list->capacity)
        grow_list(list, list->length + 1);
    return &list->cells[list->length++];
}

/* ----------------------------------------------------------------
 * Construction
 * ----------------------------------------------------------------
 */
List *
list_make1_impl(NodeTag kind, ListCell datum1)
{
    List *list = allocate_list(kind, 1);
    list->cells[0] = datum1;
    return list;
}

List *
list_make2_impl(NodeTag kind, ListCell datum1, ListCell datum2)
{
    List *list = allocate_list(kind, 2);
    list->cells[0] = datum1;
    list->cells[1] = datum2;
    return list;
}

List *
list_make3_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3)
{
    List *list = allocate_list(kind, 3);
    list->cells[0] = datum1;
    list->cells[1] = datum2;
    list->cells[2] = datum3;
    return list;
}

List *
list_make4_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3,
                ListCell datum4)
{
    List *list = allocate_list(kind, 4);
    list->cells[0] = datum1;
    list->cells[1] = datum2;
    list->cells[2] = datum3;
    list->cells[3] = datum4;
    return list;
}

List *
list_make5_impl(NodeTag kind, ListCell datum1, ListCell datum2, ListCell datum3,
                ListCell datum4, ListCell datum5)
{
    List *list = allocate_list(kind, 5);
    list->cells[0] = datum1;
    list->cells[1] = datum2;
    list->cells[2] = datum3;
    list->cells[3] = datum4;
    list->cells[4] = datum5;
    return list;
}

/* ----------------------------------------------------------------
 * Appending, prepending and inserting
 * ----------------------------------------------------------------
 */
List *
lappend(List *list, void *datum)
{
    Assert(is_pointer_list(list));
    if (list == NIL)
        return list_make1_impl(T_List, list_make_ptr_cell(datum));
    lfirst(append_new_cell(list)) = datum;
    return list;
}

List *
lappend_int(List *list, int32 datum)
{
    Assert(is_integer_list(list));
    if (list == NIL)
        return list_make1_impl(T_IntegerList, list_make_int_cell(datum));
    *append_new_cell(list) = list_make_int_cell(datum);
    return list;
}

List *
lappend_oid(List *list, Oid datum)
{
    Assert(is_oid_list(list));
    if (list == NIL)
        return list_make1_impl(T_ObjectIdList, list_make_oid_cell(datum));
    *append_new_cell(list) = list_make_oid_cell(datum);
    return list;
}

List *
lappend_xid(List *list, TransactionId datum)
{
    Assert(is_xid_list(list));
    if (list == NIL)
        return list_make1_impl(T_TransactionIdList, list_make_xid_cell(datum));
    *append_new_cell(list) = list_make_xid_cell(datum);
    return list;
}

List *
list_insert_nth(List *list, int pos, void *datum)
{
    Assert(is_pointer_list(list));
    if (list == NIL)
        return list_make1_impl(T_List, list_make_ptr_cell(datum));
    lfirst(insert_new_cell(list, pos)) = datum;
    return list;
}

List *
list_insert_nth_int(List *list, int pos, int32 datum)
{
    Assert(is_integer_list(list));
    if (list == NIL)
        return list_make1_impl(T_IntegerList, list_make_int_cell(datum));
    *insert_new_cell(list, pos) = list_make_int_cell(datum);
    return list;
}

List *
list_insert_nth_oid(List *list, int pos, Oid datum)
{
    Assert(is_oid_list(list));
    if (list == NIL)
        return list_make1_impl(T_ObjectIdList, list_make_oid_cell(datum));
    *insert_new_cell(list, pos) = list_make_oid_cell(datum);
    return list;
}

List *
lcons(void *datum, List *list)
{
    return list_insert_nth(list, 0, datum);
}

List *
lcons_int(int32 datum, List *list)
{
    return list_insert_nth_int(list, 0, datum);
}

List *
lcons_oid(Oid datum, List *list)
{
    return list_insert_nth_oid(list, 0, datum);
}

List *
list_append_unique_ptr(List *list, void *datum)
{
    if (list_member_ptr(list, datum))
        return list;
    return lappend(list, datum);
}

List *
list_append_unique_int(List *list, int32 datum)
{
    if (list_member_int(list, datum))
        return list;
    return lappend_int(list, datum);
}

List *
list_append_unique_oid(List *list, Oid datum)
{
    if (list_member_oid(list, datum))
        return list;
    return lappend_oid(list, datum);
}

/* ----------------------------------------------------------------
 * Concatenation and copies
 * ----------------------------------------------------------------
 */
List *
list_concat(List *list1, const List *list2)
{
    if (list1 == NIL)
        return list_copy(list2);
    if (list2 == NIL)
        return list1;
    Assert(list1->type == list2->type);

    /* list2 may be list1 itself: take its length before list1 changes. */
    int length2 = list2->length;
    int new_length = list1->length + length2;
    if (new_length > list1->capacity)
        grow_list(list1, new_length);
    memcpy(&list1->cells[list1->length], &list2->cells[0], length2 * sizeof(ListCell));
    list1->length = new_length;
    return list1;
}

List *
list_concat_copy(const List *list1, const List *list2)
{
    if (list1 == NIL)
        return list_copy(list2);
    if (list2 == NIL)
        return list_copy(list1);
    Assert(list1->type == list2->type);

    List *result = allocate_list(list1->type, list1->length + list2->length);
    memcpy(result->cells, list1->cells, list1->length * sizeof(ListCell));
    memcpy(&result->cells[list1->length], list2->cells, list2->length * sizeof(ListCell));
    return result;
}

List *
list_concat_unique_ptr(List *list1, const List *list2)
{
    Assert(is_pointer_list(list1) && is_pointer_list(list2));
    for (int i = 0; i < list_length(list2); i++) {
        void *datum = lfirst(&list2->cells[i]);
        if (!list_member_ptr(list1, datum))
            list1 = lappend(list1, datum);
    }
    return list1;
}

List *
list_concat_unique_int(List *list1, const List *list2)
{
    Assert(is_integer_list(list1) && is_integer_list(list2));
    for (int i = 0; i < list_length(list2); i++) {
        int32 datum = lfirst_int(&list2->cells[i]);
        if (!list_member_int(list1, datum))
            list1 = lappend_int(list1, datum);
    }
    return list1;
}

List *
list_concat_unique_oid(List *list1, const List *list2)
{
    Assert(is_oid_list(list1) && is_oid_list(list2));
    for (int i = 0; i < list_length(list2); i++) {
        Oid datum = lfirst_oid(&list2->cells[i]);
        if (!list_member_oid(list1, datum))
            list1 = lappend_oid(list1, datum);
    }
    return list1;
}

/* New list of the same kind holding count cells of list from position first on. */
static List *
copy_cells(const List *list, int first, int count)
{
    List *result = allocate_list(list->type, count);
    memcpy(result->cells, &list->cells[first], count * sizeof(ListCell));
    return result;
}

List *
list_copy(const List *list)
{
    if (list == NIL)
        return NIL;
    return copy_cells(list, 0, list->length);
}

List *
list_copy_head(const List *list, int len)
{
    if (list == NIL || len <= 0)
        return NIL;
    return copy_cells(list, 0, Min(len, list->length));
}

List *
list_copy_tail(const List *list, int nskip)
{
    if (nskip < 0)
        nskip = 0;
    if (list == NIL || nskip >= list->length)
        return NIL;
    return copy_cells(list, nskip, list->length - nskip);
}

/* ----------------------------------------------------------------
 * Membership and set-like operations
 * ----------------------------------------------------------------
 */
bool
list_member_ptr(const List *list, const void *datum)
{
    Assert(is_pointer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst(&list->cells[i]) == datum)
            return true;
    }
    return false;
}

bool
list_member_int(const List *list, int32 datum)
{
    Assert(is_integer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst_int(&list->cells[i]) == datum)
            return true;
    }
    return false;
}

bool
list_member_oid(const List *list, Oid datum)
{
    Assert(is_oid_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst_oid(&list->cells[i]) == datum)
            return true;
    }
    return false;
}

bool
list_member_xid(const List *list, TransactionId datum)
{
    Assert(is_xid_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst_xid(&list->cells[i]) == datum)
            return true;
    }
    return false;
}

List *
list_delete_ptr(List *list, void *datum)
{
    Assert(is_pointer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst(&list->cells[i]) == datum)
            return list_delete_nth_cell(list, i);
    }
    return list;
}

List *
list_delete_int(List *list, int32 datum)
{
    Assert(is_integer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst_int(&list->cells[i]) == datum)
            return list_delete_nth_cell(list, i);
    }
    return list;
}

List *
list_delete_oid(List *list, Oid datum)
{
    Assert(is_oid_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (lfirst_oid(&list->cells[i]) == datum)
            return list_delete_nth_cell(list, i);
    }
    return list;
}

List *
list_union_ptr(const List *list1, const List *list2)
{
    return list_concat_unique_ptr(list_copy(list1), list2);
}

List *
list_union_int(const List *list1, const List *list2)
{
    return list_concat_unique_int(list_copy(list1), list2);
}

List *
list_union_oid(const List *list1, const List *list2)
{
    return list_concat_unique_oid(list_copy(list1), list2);
}

List *
list_intersection_int(const List *list1, const List *list2)
{
    Assert(is_integer_list(list1) && is_integer_list(list2));
    if (list1 == NIL || list2 == NIL)
        return NIL;
    List *result = NIL;
    for (int i = 0; i < list1->length; i++) {
        int32 datum = lfirst_int(&list1->cells[i]);
        if (list_member_int(list2, datum))
            result = lappend_int(result, datum);
    }
    return result;
}

List *
list_difference_ptr(const List *list1, const List *list2)
{
    Assert(is_pointer_list(list1) && is_pointer_list(list2));
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (int i = 0; i < list_length(list1); i++) {
        void *datum = lfirst(&list1->cells[i]);
        if (!list_member_ptr(list2, datum))
            result = lappend(result, datum);
    }
    return result;
}

List *
list_difference_int(const List *list1, const List *list2)
{
    Assert(is_integer_list(list1) && is_integer_list(list2));
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (int i = 0; i < list_length(list1); i++) {
        int32 datum = lfirst_int(&list1->cells[i]);
        if (!list_member_int(list2, datum))
            result = lappend_int(result, datum);
    }
    return result;
}

List *
list_difference_oid(const List *list1, const List *list2)
{
    Assert(is_oid_list(list1) && is_oid_list(list2));
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (int i = 0; i < list_length(list1); i++) {
        Oid datum = lfirst_oid(&list1->cells[i]);
        if (!list_member_oid(list2, datum))
            result = lappend_oid(result, datum);
    }
    return result;
}

/* ----------------------------------------------------------------
 * Node-aware operations: cells compared with equal (the searched list's cell first, the
 * probe second) or copied with copyObjectImpl. Linear scans, so the set-like ones are
 * quadratic and meant for short lists.
 * ----------------------------------------------------------------
 */
bool
list_member(const List *list, const void *datum)
{
    Assert(is_pointer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (equal(lfirst(&list->cells[i]), datum))
            return true;
    }
    return false;
}

List *
list_delete(List *list, void *datum)
{
    Assert(is_pointer_list(list));
    for (int i = 0; i < list_length(list); i++) {
        if (equal(lfirst(&list->cells[i]), datum))
            return list_delete_nth_cell(list, i);
    }
    return list;
}

List *
list_append_unique(List *list, void *datum)
{
    if (list_member(list, datum))
        return list;
    return lappend(list, datum);
}

List *
list_concat_unique(List *list1, const List *list2)
{
    Assert(is_pointer_list(list1) && is_pointer_list(list2));
    /* list1 grows as cells are added, so duplicates within list2 are added once. */
    for (int i = 0; i < list_length(list2); i++) {
        void *datum = lfirst(&list2->cells[i]);
        if (!list_member(list1, datum))
            list1 = lappend(list1, datum);
    }
    return list1;
}

List *
list_union(const List *list1, const List *list2)
{
    return list_concat_unique(list_copy(list1), list2);
}

List *
list_intersection(const List *list1, const List *list2)
{
    Assert(is_pointer_list(list1) && is_pointer_list(list2));
    if (list1 == NIL || list2 == NIL)
        return NIL;
    List *result = NIL;
    for (int i = 0; i < list1->length; i++) {
        void *datum = lfirst(&list1->cells[i]);
        if (list_member(list2, datum))
            result = lappend(result, datum);
    }
    return result;
}

List *
list_difference(const List *list1, const List *list2)
{
    Assert(is_pointer_list(list1) && is_pointer_list(list2));
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (int i = 0; i < list_length(list1); i++) {
        void *datum = lfirst(&list1->cells[i]);
        if (!list_member(list2, datum))
            result = lappend(result, datum);
    }
    return result;
}

List *
list_copy_deep(const List *list)
{
    if (list == NIL)
        return NIL;
    Assert(IsA(list, List));

    List *result = allocate_list(list->type, list->length);
    for (int i = 0; i < list->length; i++)
        result->cells[i].ptr_value = copyObjectImpl(list->cells[i].ptr_value);
    return result;
}

/* ----------------------------------------------------------------
 * Deletion, truncation and freeing
 * ----------------------------------------------------------------
 */
List *
list_delete_nth_cell(List *list, int n)
{
    Assert(list != NIL && n >= 0 && n < list->length);
    if (list->length == 1) {
        list_free(list);
        return NIL;
    }
    memmove(&list->cells[n], &list->cells[n + 1], (list->length - n - 1) * sizeof(ListCell));
    list->length--;
    return list;
}

List *
list_delete_cell(List *list, ListCell *cell)
{
    return list_delete_nth_cell(list, list_cell_number(list, cell));
}

List *
list_delete_first(List *list)
{
    if (list == NIL)
        return NIL;
    return list_delete_nth_cell(list, 0);
}

List *
list_delete_last(List *list)
{
    if (list == NIL)
        return NIL;
    return list_delete_nth_cell(list, list->length - 1);
}

List *
list_delete_first_n(List *list, int n)
{
    if (list == NIL || n <= 0)
        return list;
    if (n >= list->length) {
        list_free(list);
        return NIL;
    }
    memmove(&list->cells[0], &list->cells[n], (list->length - n) * sizeof(ListCell));
    list->length -= n;
    return list;
}

List *
list_truncate(List *list, int new_size)
{
    if (new_size <= 0)
        return NIL; /* the cells are not freed: the caller may still hold the list */
    if (list != NIL && new_size < list->length)
        list->length = new_size;
    return list;
}

void
list_free(List *list)
{
    if (list == NIL)
        return;
    if (list->cells != list->inline_cells)
        pfree(list->cells);
    pfree(list);
}

void
list_free_deep(List *list)
{
    Assert(is_pointer_list(list));
    for (int i = 0; i < list_length(list); i++)
        pfree(lfirst(&list->cells[i]));
    list_free(list);
}

/* ----------------------------------------------------------------
 * Ordering
 * ----------------------------------------------------------------
 */
void
list_sort(List *list, list_sort_comparator comparator)
{
    if (list_length(list) < 2)
        return;
    qz_qsort(list->cells, list->length, sizeof(ListCell),
          (int (*)(const void *, const void *)) comparator);
}

int
list_int_cmp(const ListCell *a, const ListCell *b)
{
    int32 value_a = lfirst_int(a);
    int32 value_b = lfirst_int(b);

    return value_a < value_b ? -1 : (value_a > value_b ? 1 : 0);
}

int
list_oid_cmp(const ListCell *a, const ListCell *b)
{
    Oid value_a = lfirst_oid(a);
    Oid value_b = lfirst_oid(b);

    return value_a < value_b ? -1 : (value_a > value_b ? 1 : 0);
}

void
list_deduplicate_oid(List *list)
{
    Assert(is_oid_list(list));
    if (list_length(list) < 2)
        return;
    int kept = 1;
    for (int i = 1; i < list->length; i++) {
        if (lfirst_oid(&list->cells[i]) != lfirst_oid(&list->cells[kept - 1]))
            list->cells[kept++] = list->cells[i];
    }
    list->length = kept;
}
