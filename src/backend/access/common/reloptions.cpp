/*
 * reloptions.cpp
 *    Storage options of relations, and the local options of operator classes.
 *
 * PLACEHOLDER until storage options exist: no option can be registered in a local set yet,
 * so a set parses to a zeroed record, and an option text given against it is an error;
 * build_reloptions likewise knows no option: none given means no record, any given is an
 * error; extractRelOptions hands an index's options to its method and refuses a stored
 * option of any other relation (no command can store one yet).
 */
#include "norvex.h"

#include "access/reloptions.h"

#include "access/htup_details.h"
#include "catalog/qz_class.h"
#include "nodes/qz_list.h"

void
init_local_reloptions(local_relopts *relopts, Size record_size)
{
    relopts->options = NIL;
    relopts->validators = NIL;
    relopts->record_size = record_size;
}

void *
build_local_reloptions(local_relopts *relopts, Datum options, bool validate)
{
    if (DatumGetPointer(options) != nullptr)
        elog(ERROR, "operator-class options cannot be parsed yet");
    return palloc0(relopts->record_size);
}

void *
build_reloptions(Datum reloptions, bool validate, relopt_kind kind, Size relopt_struct_size,
                 const relopt_parse_elt *relopt_elems, int num_relopt_elems)
{
    if (reloptions == (Datum) 0)
        return nullptr;
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("storage options are not supported yet"));
    return nullptr;
}

struct varlena *
extractRelOptions(HeapTuple tuple, TupleDesc tupdesc, amoptions_function_ptr amoptions)
{
    bool isnull;
    Datum datum = heap_getattr(tuple, Anum_qz_class_reloptions, tupdesc, &isnull);
    if (isnull)
        return nullptr;

    Form_qz_class classForm = (Form_qz_class) GETSTRUCT(tuple);
    switch (classForm->relkind) {
    case RELKIND_RELATION:
    case RELKIND_TOASTVALUE:
    case RELKIND_MATVIEW:
    case RELKIND_VIEW:
        return (struct varlena *) build_reloptions(datum, false, RELOPT_KIND_BTREE, 0, nullptr,
                                                   0);
    case RELKIND_INDEX:
    case RELKIND_PARTITIONED_INDEX:
        return amoptions != nullptr ? amoptions(datum, false) : nullptr;
    default:
        /* Partitioned and foreign tables keep their options elsewhere. */
        return nullptr;
    }
}
