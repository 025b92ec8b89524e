/*
 * reloptions.cpp
 *    Storage options of relations, and the local options of operator classes.
 *
 * PLACEHOLDER until storage options exist: no option can be registered in a local set yet,
 * so a set parses to a zeroed record, and an option text given against it is an error;
 * build_reloptions likewise knows no option: none given means no record, any given is an
 * error.
 */
#include "norvex.h"

#include "access/reloptions.h"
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
