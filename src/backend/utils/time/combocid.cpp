/*
 * combocid.cpp
 *    Combo command ids.
 *
 * PLACEHOLDER until combo command ids exist: no row version is yet created and deleted by
 * one transaction (deletion arrives later), so no header carries a combo id and the stored
 * command id is the one asked for. A header that claims a combo id is an internal error.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "utils/combocid.h"

static CommandId
plain_command_id(const HeapTupleHeaderData *header)
{
    if ((header->infomask & HEAP_COMBOCID) != 0)
        elog(ERROR, "combo command ids are not available yet");
    return header->cid;
}

CommandId
HeapTupleHeaderGetCmin(const HeapTupleHeaderData *header)
{
    return plain_command_id(header);
}

CommandId
HeapTupleHeaderGetCmax(const HeapTupleHeaderData *header)
{
    return plain_command_id(header);
}
