/*
 * xactdesc.cpp
 *    Taking commit and abort records apart into their parts.
 *
 * The record body is packed without padding (time, flags word, then each part its flag
 * announces, in a fixed order), so the arrays are copied into palloc'd memory where they
 * are aligned; a record whose parts run past its length is reported as corrupted.
 */
#include "norvex.h"

#include "access/xact.h"
#include "utils/inval.h"

typedef struct RecordCursor
{
    const char *position;
    const char *end;
} RecordCursor;

static void
take_bytes(RecordCursor *cursor, void *dest, size_t length)
{
    if ((size_t) (cursor->end - cursor->position) < length)
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg_internal("transaction record is too short for its parts"));
    memcpy(dest, cursor->position, length);
    cursor->position += length;
}

/* A counted array: count (int32) then count elements of the given size. */
static void *
take_array(RecordCursor *cursor, size_t element_size, int *count)
{
    int32 n;
    take_bytes(cursor, &n, sizeof(n));
    if (n < 0 || (size_t) n > (size_t) (cursor->end - cursor->position) / element_size)
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg_internal("transaction record has an invalid count %d", n));
    *count = n;
    if (n == 0)
        return nullptr;
    void *array = palloc(n * element_size);
    take_bytes(cursor, array, n * element_size);
    return array;
}

static void
parse_record(uint8 info, const char *data, uint32 length, xl_xact_parsed_commit *parsed)
{
    RecordCursor cursor = {data, data + length};

    memset(parsed, 0, sizeof(*parsed));
    take_bytes(&cursor, &parsed->xact_time, sizeof(parsed->xact_time));
    if ((info & XLOG_XACT_HAS_INFO) != 0)
        take_bytes(&cursor, &parsed->xinfo, sizeof(parsed->xinfo));
    if ((parsed->xinfo & XACT_XINFO_HAS_DBINFO) != 0) {
        take_bytes(&cursor, &parsed->dbId, sizeof(Oid));
        take_bytes(&cursor, &parsed->tsId, sizeof(Oid));
    }
    if ((parsed->xinfo & XACT_XINFO_HAS_SUBXACTS) != 0)
        parsed->subxacts =
            (TransactionId *) take_array(&cursor, sizeof(TransactionId), &parsed->nsubxacts);
    if ((parsed->xinfo & XACT_XINFO_HAS_RELFILELOCATORS) != 0)
        parsed->xlocators =
            (RelFileLocator *) take_array(&cursor, sizeof(RelFileLocator), &parsed->nrels);
    if ((parsed->xinfo & XACT_XINFO_HAS_DROPPED_STATS) != 0)
        parsed->stats = (xl_xact_stats_item *) take_array(&cursor, sizeof(xl_xact_stats_item),
                                                          &parsed->nstats);
    if ((parsed->xinfo & XACT_XINFO_HAS_INVALS) != 0)
        parsed->msgs =
            (InvalidationMessage *) take_array(&cursor, sizeof(InvalidationMessage), &parsed->nmsgs);
    if ((parsed->xinfo & XACT_XINFO_HAS_TWOPHASE) != 0) {
        take_bytes(&cursor, &parsed->twophase_xid, sizeof(TransactionId));
        if ((parsed->xinfo & XACT_XINFO_HAS_GID) != 0) {
            size_t gidlen = strnlen(cursor.position, cursor.end - cursor.position);
            if (gidlen >= sizeof(parsed->twophase_gid) || cursor.position + gidlen == cursor.end)
                ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg_internal("transaction record has an invalid global id"));
            take_bytes(&cursor, parsed->twophase_gid, gidlen + 1);
        }
    }
    if ((parsed->xinfo & XACT_XINFO_HAS_ORIGIN) != 0) {
        take_bytes(&cursor, &parsed->origin_lsn, sizeof(parsed->origin_lsn));
        take_bytes(&cursor, &parsed->origin_timestamp, sizeof(parsed->origin_timestamp));
    }
}

void
ParseCommitRecord(uint8 info, const char *data, uint32 length, xl_xact_parsed_commit *parsed)
{
    parse_record(info, data, length, parsed);
}

void
ParseAbortRecord(uint8 info, const char *data, uint32 length, xl_xact_parsed_abort *parsed)
{
    parse_record(info, data, length, parsed);
}
