/*
 * toast_helper.cpp
 *    The steps of the toaster's passes over one row: per-column bookkeeping, choosing the
 *    biggest value, compressing it and moving it out of line, and cleaning up afterwards.
 *
 * Relies on the compression methods and on toast_internals.cpp to save and delete values.
 *
 * Invariants: a value the toaster allocated is marked needs-free and freed by
 * toast_tuple_cleanup (or with the memory context after an ERROR); an old out-of-line value
 * is deleted only when the new row no longer points to it.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/toast_compression.h"
#include "access/toast_helper.h"
#include "access/toast_internals.h"

void
toast_tuple_init(ToastTupleState *state)
{
    TupleDesc desc = RelationGetDescr(state->relation);
    state->flags = 0;
    for (int i = 0; i < desc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        ToastColumnState *column = &state->columns[i];
        column->old_external = nullptr;
        column->column_flags = 0;
        column->compression = attribute->attcompression;
        column->size = 0;

        struct varlena *new_value = nullptr;
        if (state->old_values != nullptr && attribute->attlen == -1 && !state->old_isnull[i]) {
            struct varlena *old_value = (struct varlena *) DatumGetPointer(state->old_values[i]);
            if (VARATT_IS_EXTERNAL_ONDISK(old_value)) {
                if (!state->isnull[i])
                    new_value = (struct varlena *) DatumGetPointer(state->values[i]);
                if (new_value != nullptr && VARATT_IS_EXTERNAL_ONDISK(new_value) &&
                    memcmp(old_value, new_value, VARSIZE_EXTERNAL(old_value)) == 0) {
                    /* The same stored value: the new row keeps pointing to it. */
                    column->column_flags |= TOASTCOL_IGNORE;
                    continue;
                }
                column->column_flags |= TOASTCOL_NEEDS_DELETE_OLD;
                state->flags |= TOAST_NEEDS_DELETE_OLD;
            }
        }
        if (state->isnull[i]) {
            column->column_flags |= TOASTCOL_IGNORE;
            state->flags |= TOAST_HAS_NULLS;
            continue;
        }
        if (attribute->attlen != -1) {
            column->column_flags |= TOASTCOL_IGNORE;
            continue;
        }
        if (attribute->attstorage == 'p')
            column->column_flags |= TOASTCOL_IGNORE;
        new_value = (struct varlena *) DatumGetPointer(state->values[i]);
        if (VARATT_IS_EXTERNAL(new_value)) {
            column->old_external = new_value;
            new_value = attribute->attstorage == 'p' ? detoast_attr(new_value)
                                                     : detoast_external_attr(new_value);
            state->values[i] = PointerGetDatum(new_value);
            column->column_flags |= TOASTCOL_NEEDS_FREE;
            state->flags |= TOAST_NEEDS_CHANGE | TOAST_NEEDS_FREE;
        }
        column->size = (int32) VARSIZE_ANY(new_value);
    }
}

int
toast_tuple_find_biggest_attribute(ToastTupleState *state, bool for_compression, bool check_main)
{
    TupleDesc desc = RelationGetDescr(state->relation);
    int biggest = -1;
    /* A value no bigger than a pointer gains nothing by moving. */
    int32 biggest_size = MAXALIGN(VARHDRSZ_EXTERNAL + sizeof(ToastPointer));
    uint8 skip = TOASTCOL_IGNORE | (for_compression ? TOASTCOL_INCOMPRESSIBLE : 0);

    for (int i = 0; i < desc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        if ((state->columns[i].column_flags & skip) != 0)
            continue;
        struct varlena *value = (struct varlena *) DatumGetPointer(state->values[i]);
        if (VARATT_IS_EXTERNAL(value))
            continue;
        if (for_compression && VARATT_IS_COMPRESSED(value))
            continue;
        if (check_main ? attribute->attstorage != 'm'
                       : attribute->attstorage != 'x' && attribute->attstorage != 'e')
            continue;
        if (state->columns[i].size > biggest_size) {
            biggest = i;
            biggest_size = state->columns[i].size;
        }
    }
    return biggest;
}

void
toast_tuple_try_compression(ToastTupleState *state, int column)
{
    ToastColumnState *entry = &state->columns[column];
    struct varlena *value = (struct varlena *) DatumGetPointer(state->values[column]);
    struct varlena *compressed = toast_compress_datum(value, entry->compression);
    if (compressed == nullptr) {
        entry->column_flags |= TOASTCOL_INCOMPRESSIBLE;
        return;
    }
    if ((entry->column_flags & TOASTCOL_NEEDS_FREE) != 0)
        pfree(value);
    state->values[column] = PointerGetDatum(compressed);
    entry->column_flags |= TOASTCOL_NEEDS_FREE;
    entry->size = (int32) VARSIZE(compressed);
    state->flags |= TOAST_NEEDS_CHANGE | TOAST_NEEDS_FREE;
}

void
toast_tuple_externalize(ToastTupleState *state, int column, int options)
{
    ToastColumnState *entry = &state->columns[column];
    Datum old_value = state->values[column];
    entry->column_flags |= TOASTCOL_IGNORE;
    state->values[column] =
        toast_save_datum(state->relation, old_value, entry->old_external, options);
    if ((entry->column_flags & TOASTCOL_NEEDS_FREE) != 0)
        pfree(DatumGetPointer(old_value));
    entry->column_flags |= TOASTCOL_NEEDS_FREE;
    state->flags |= TOAST_NEEDS_CHANGE | TOAST_NEEDS_FREE;
}

void
toast_tuple_cleanup(ToastTupleState *state)
{
    TupleDesc desc = RelationGetDescr(state->relation);
    if ((state->flags & TOAST_NEEDS_FREE) != 0) {
        for (int i = 0; i < desc->attribute_count; i++) {
            if ((state->columns[i].column_flags & TOASTCOL_NEEDS_FREE) != 0)
                pfree(DatumGetPointer(state->values[i]));
        }
    }
    if ((state->flags & TOAST_NEEDS_DELETE_OLD) != 0) {
        for (int i = 0; i < desc->attribute_count; i++) {
            if ((state->columns[i].column_flags & TOASTCOL_NEEDS_DELETE_OLD) != 0)
                toast_delete_datum(state->relation, state->old_values[i], false);
        }
    }
}

void
toast_delete_external(Relation relation, const Datum *values, const bool *isnull,
                      bool is_speculative)
{
    TupleDesc desc = RelationGetDescr(relation);
    for (int i = 0; i < desc->attribute_count; i++) {
        if (isnull[i] || TupleDescAttr(desc, i)->attlen != -1)
            continue;
        if (VARATT_IS_EXTERNAL_ONDISK((struct varlena *) DatumGetPointer(values[i])))
            toast_delete_datum(relation, values[i], is_speculative);
    }
}
