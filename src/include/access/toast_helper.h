/*
 * access/toast_helper.h
 *    The per-row state of the toaster: one entry per column of the row being stored, and
 *    the steps (find the biggest value, compress it, move it out of line) its passes use.
 */
#ifndef ACCESS_TOAST_HELPER_H
#define ACCESS_TOAST_HELPER_H

#include "utils/rel.h"

typedef struct ToastColumnState
{
    struct varlena *old_external; /* the external pointer the column held, or null */
    int32 size;                   /* current total size of the value */
    uint8 column_flags;           /* TOASTCOL_* */
    char compression;             /* the column's compression method */
} ToastColumnState;

typedef struct ToastTupleState
{
    Relation relation;
    Datum *values; /* the new row's values, replaced in place as they are toasted */
    bool *isnull;
    Datum *old_values; /* the version the row replaces, or null */
    bool *old_isnull;
    uint8 flags; /* TOAST_* */
    ToastColumnState *columns;
} ToastTupleState;

#define TOAST_NEEDS_DELETE_OLD 0x01
#define TOAST_NEEDS_FREE 0x02
#define TOAST_HAS_NULLS 0x04
#define TOAST_NEEDS_CHANGE 0x08

#define TOASTCOL_NEEDS_DELETE_OLD 0x01
#define TOASTCOL_NEEDS_FREE 0x02
#define TOASTCOL_IGNORE 0x10
#define TOASTCOL_INCOMPRESSIBLE 0x20

void toast_tuple_init(ToastTupleState *state);
/* The column with the largest value worth toasting further, or -1. */
int toast_tuple_find_biggest_attribute(ToastTupleState *state, bool for_compression,
                                       bool check_main);
void toast_tuple_try_compression(ToastTupleState *state, int column);
void toast_tuple_externalize(ToastTupleState *state, int column, int options);
void toast_tuple_cleanup(ToastTupleState *state);
/* Deletes every on-disk value among the row's values. */
void toast_delete_external(Relation relation, const Datum *values, const bool *isnull,
                           bool is_speculative);

#endif /* ACCESS_TOAST_HELPER_H */
