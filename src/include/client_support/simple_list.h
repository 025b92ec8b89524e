/*
 * client_support/simple_list.h
 *    Singly linked lists of strings, object identifiers and pointers, with which client
 *    programs collect option values (repeated patterns, identifiers to include or skip,
 *    file names). A list is a header of two pointers, zero when empty, embedded by value in
 *    the caller's records; appending is constant time, lookups walk the list, and lists keep
 *    insertion order and duplicates. Cells come from the client memory family.
 */
#ifndef CLIENT_SUPPORT_SIMPLE_LIST_H
#define CLIENT_SUPPORT_SIMPLE_LIST_H

#include "qz_frontend.h"

typedef struct StringListCell
{
    struct StringListCell *next;
    bool touched;   /* set by string_list_find_and_mark */
    char text[];    /* the string with its terminating NUL, stored inline */
} StringListCell;

typedef struct StringList
{
    StringListCell *head;
    StringListCell *tail;
} StringList;

typedef struct OidListCell
{
    struct OidListCell *next;
    Oid value;
} OidListCell;

typedef struct OidList
{
    OidListCell *head;
    OidListCell *tail;
} OidList;

/* The pointers are the caller's; the list owns only its cells. */
typedef struct PtrListCell
{
    struct PtrListCell *next;
    void *pointer;
} PtrListCell;

typedef struct PtrList
{
    PtrListCell *head;
    PtrListCell *tail;
} PtrList;

void string_list_append(StringList *list, const char *text);
bool string_list_find_and_mark(StringList *list, const char *text);
const char *string_list_not_touched(const StringList *list);

void oid_list_append(OidList *list, Oid value);
bool oid_list_member(const OidList *list, Oid value);

void ptr_list_append(PtrList *list, void *pointer);

/*
 * Releases every cell. The header's pointers are left as they were: a caller that keeps
 * using the list zeroes the header first.
 */
void list_cells_free(StringList *list);
void list_cells_free(OidList *list);
void list_cells_free(PtrList *list);

#endif /* CLIENT_SUPPORT_SIMPLE_LIST_H */
