/*
 * nodes/qz_list.h
 *    The array-based list node.
 *
 * PLACEHOLDER until the node infrastructure exists: a list of pointers with the operations
 * the runtime core uses. The empty list is a null pointer (NIL).
 */
#ifndef NODES_QZ_LIST_H
#define NODES_QZ_LIST_H

#include "nodes/nodes.h"

typedef union ListCell
{
    void *ptr_value;
    int int_value;
    Oid oid_value;
} ListCell;

typedef struct List
{
    NodeTag type;
    int length;       /* cells in use */
    int max_length;   /* cells allocated */
    ListCell *elements;
} List;

#define NIL ((List *) nullptr)

static inline int
list_length(const List *list)
{
    return list != nullptr ? list->length : 0;
}

static inline ListCell *
list_nth_cell(const List *list, int n)
{
    return &list->elements[n];
}

#define lfirst(cell) ((cell)->ptr_value)

/* foreach(cell, list): cell visits each cell of list in order. */
#define foreach(cell, list)                                                      \
    for (int cell##__index = 0;                                                  \
         cell##__index < list_length(list) &&                                    \
         ((cell) = list_nth_cell((list), cell##__index), true);                  \
         cell##__index++)

List *lappend(List *list, void *datum);
void list_free(List *list);

#endif /* NODES_QZ_LIST_H */
