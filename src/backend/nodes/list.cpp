/*
 * list.cpp
 *    The array-based list node.
 *
 * PLACEHOLDER until the node infrastructure exists: append and free only. The cell array
 * doubles when full, so appending is amortised constant time; all memory is taken from the
 * current memory context.
 */
#include "norvex.h"

#include "nodes/qz_list.h"

List *
lappend(List *list, void *datum)
{
    if (list == NIL) {
        list = palloc_object(List);
        list->type = T_List;
        list->length = 0;
        list->max_length = 4;
        list->elements = palloc_array(ListCell, list->max_length);
    } else if (list->length == list->max_length) {
        list->max_length *= 2;
        list->elements = repalloc_array(list->elements, ListCell, list->max_length);
    }
    list->elements[list->length].ptr_value = datum;
    list->length++;
    return list;
}

void
list_free(List *list)
{
    if (list == NIL)
        return;
    pfree(list->elements);
    pfree(list);
}
