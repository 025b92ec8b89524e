/*
 * expandeddatum.cpp
 *    Expanded objects: the header and the calls through its method table.
 *
 * PLACEHOLDER until arrays, ranges and records are built: only the header's set-up, the
 * two method calls and the reading of an expanded pointer, which the row formers and the
 * detoasting code use; the kinds of expanded object and the read-only, transfer and delete
 * operations come with that subsystem.
 *
 * An expanded pointer holds the header's address unaligned, so it is always copied out
 * bytewise.
 */
#include "norvex.h"

#include "utils/expandeddatum.h"

static void
set_pointer(char *pointer, vartag_external tag, ExpandedObjectHeader *header)
{
    varatt_expanded body;

    body.eohptr = header;
    SET_VARTAG_1B_E(pointer, tag);
    memcpy(VARDATA_EXTERNAL(pointer), &body, sizeof(body));
}

void
EOH_init_header(ExpandedObjectHeader *header, const ExpandedObjectOps *methods,
                MemoryContext context)
{
    header->vl_len_ = -1;
    header->eoh_methods = methods;
    header->eoh_context = context;
    set_pointer(header->eoh_rw_ptr, VARTAG_EXPANDED_RW, header);
    set_pointer(header->eoh_ro_ptr, VARTAG_EXPANDED_RO, header);
}

Size
EOH_get_flat_size(ExpandedObjectHeader *header)
{
    return header->eoh_methods->get_flat_size(header);
}

void
EOH_flatten_into(ExpandedObjectHeader *header, void *result, Size size)
{
    header->eoh_methods->flatten_into(header, result, size);
}

ExpandedObjectHeader *
DatumGetEOHP(Datum value)
{
    const char *pointer = (const char *) DatumGetPointer(value);
    varatt_expanded body;

    Assert(VARATT_IS_EXTERNAL_EXPANDED(pointer));
    memcpy(&body, VARDATA_EXTERNAL(pointer), sizeof(body));
    return body.eohptr;
}
