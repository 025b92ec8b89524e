/*
 * reloptions.cpp
 *    Storage options of relations, and the local options of operator classes.
 *
 * PLACEHOLDER until storage options exist: no option can be registered in a local set yet,
 * so a set parses to a zeroed record, and an option text given against it is an error.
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
