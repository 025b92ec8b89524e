/*
 * simple_list.cpp
 *    The client programs' lists of strings, object identifiers and pointers. They hold the
 *    few values a command line produces, so lookups are plain walks from the head.
 */
#include "qz_frontend.h"

#include "client_support/simple_list.h"

/* Links a new cell at the tail; every list kind has the same two-pointer header. */
template<typename List, typename Cell>
static void
link_at_tail(List *list, Cell *cell)
{
    cell->next = nullptr;
    if (list->tail == nullptr)
        list->head = cell;
    else
        list->tail->next = cell;
    list->tail = cell;
}

void
string_list_append(StringList *list, const char *text)
{
    size_t length = strlen(text);
    auto *cell = (StringListCell *) fe_malloc(offsetof(StringListCell, text) + length + 1);

    cell->touched = false;
    memcpy(cell->text, text, length + 1);
    link_at_tail(list, cell);
}

bool
string_list_find_and_mark(StringList *list, const char *text)
{
    for (StringListCell *cell = list->head; cell != nullptr; cell = cell->next) {
        if (strcmp(cell->text, text) == 0) {
            cell->touched = true;
            return true;
        }
    }
    return false;
}

const char *
string_list_not_touched(const StringList *list)
{
    for (const StringListCell *cell = list->head; cell != nullptr; cell = cell->next) {
        if (!cell->touched)
            return cell->text;
    }
    return nullptr;
}

void
oid_list_append(OidList *list, Oid value)
{
    auto *cell = (OidListCell *) fe_malloc(sizeof(OidListCell));

    cell->value = value;
    link_at_tail(list, cell);
}

bool
oid_list_member(const OidList *list, Oid value)
{
    for (const OidListCell *cell = list->head; cell != nullptr; cell = cell->next) {
        if (cell->value == value)
            return true;
    }
    return false;
}

void
ptr_list_append(PtrList *list, void *pointer)
{
    auto *cell = (PtrListCell *) fe_malloc(sizeof(PtrListCell));

    cell->pointer = pointer;
    link_at_tail(list, cell);
}

template<typename Cell>
static void
free_cells(Cell *cell)
{
    while (cell != nullptr) {
        Cell *next = cell->next;
        fe_free(cell);
        cell = next;
    }
}

void
list_cells_free(StringList *list)
{
    free_cells(list->head);
}

void
list_cells_free(OidList *list)
{
    free_cells(list->head);
}

void
list_cells_free(PtrList *list)
{
    free_cells(list->head);
}
