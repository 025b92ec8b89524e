/*
 * multibitmapset.cpp
 *    Operations on multi-bitmapsets: lists of bitmapsets indexed by position.
 *
 * Relies on the list and bitmapset operations. The list is modified in place and returned
 * (it may be a new list when the input was NIL); its cells are replaced by whatever the
 * recycling bitmapset operations return, so a cell never holds a stale set.
 */
#include "norvex.h"

#include "nodes/multibitmapset.h"

static void
check_indexes(int listidx, int bitidx)
{
    if (listidx < 0 || bitidx < 0)
        elog(ERROR, "negative multibitmapset member index not allowed");
}

/* Appends null sets until the list has at least length cells. */
static List *
extend_with_empty_sets(List *a, int length)
{
    while (list_length(a) < length)
        a = lappend(a, nullptr);
    return a;
}

List *
mbms_add_member(List *a, int listidx, int bitidx)
{
    check_indexes(listidx, bitidx);
    a = extend_with_empty_sets(a, listidx + 1);
    ListCell *cell = list_nth_cell(a, listidx);
    lfirst(cell) = bms_add_member((Bitmapset *) lfirst(cell), bitidx);
    return a;
}

List *
mbms_add_members(List *a, const List *b)
{
    a = extend_with_empty_sets(a, list_length(b));
    for (int i = 0; i < list_length(b); i++) {
        ListCell *cell = list_nth_cell(a, i);
        lfirst(cell) = bms_add_members((Bitmapset *) lfirst(cell),
                                       (const Bitmapset *) list_nth(b, i));
    }
    return a;
}

List *
mbms_int_members(List *a, const List *b)
{
    a = list_truncate(a, list_length(b));
    for (int i = 0; i < list_length(a); i++) {
        ListCell *cell = list_nth_cell(a, i);
        lfirst(cell) = bms_int_members((Bitmapset *) lfirst(cell),
                                       (const Bitmapset *) list_nth(b, i));
    }
    return a;
}

bool
mbms_is_member(int listidx, int bitidx, const List *a)
{
    check_indexes(listidx, bitidx);
    if (listidx >= list_length(a))
        return false;
    return bms_is_member(bitidx, (const Bitmapset *) list_nth(a, listidx));
}

Bitmapset *
mbms_overlap_sets(const List *a, const List *b)
{
    Bitmapset *result = nullptr;
    int common = Min(list_length(a), list_length(b));

    for (int i = 0; i < common; i++) {
        if (bms_overlap((const Bitmapset *) list_nth(a, i), (const Bitmapset *) list_nth(b, i)))
            result = bms_add_member(result, i);
    }
    return result;
}
