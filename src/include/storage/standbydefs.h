/*
 * storage/standbydefs.h
 *    The log records of the "Standby" resource manager and their description routines: the
 *    AccessExclusiveLocks held by transactions, the list of running transactions, and the
 *    invalidation messages of a transaction that has no id.
 *
 * The bodies are written and read as these structs, byte for byte in the machine's order;
 * the description routines need nothing but this header, so tools that print records can
 * carry them.
 */
#ifndef STORAGE_STANDBYDEFS_H
#define STORAGE_STANDBYDEFS_H

#include "lib/stringinfo.h"
#include "storage/lock.h"
#include "utils/inval.h"

struct XLogReaderState;

/* Record kinds: the high nibble of the info byte. */
#define XLOG_STANDBY_LOCK 0x00
#define XLOG_RUNNING_XACTS 0x10
#define XLOG_INVALIDATIONS 0x20

/* LOCK: nlocks (xid, database, relation) entries; database 0 for a shared relation. */
typedef struct xl_standby_locks
{
    int32 nlocks;
    xl_standby_lock locks[];
} xl_standby_locks;

static_assert(sizeof(xl_standby_lock) == 12, "a standby lock entry is 12 bytes");

/* RUNNING_XACTS: the top-level ids, then the subtransaction ids. */
typedef struct xl_running_xacts
{
    int32 xcnt;
    int32 subxcnt;
    bool subxid_overflow; /* the subtransaction ids are incomplete */
    TransactionId nextXid;
    TransactionId oldestRunningXid;
    TransactionId latestCompletedXid;
    TransactionId xids[];
} xl_running_xacts;

#define MinSizeOfXactRunningXacts offsetof(xl_running_xacts, xids)
static_assert(MinSizeOfXactRunningXacts == 24, "the running-transactions header is 24 bytes");

/* INVALIDATIONS: messages for the writer's database and its default tablespace. */
typedef struct xl_invalidations
{
    Oid dbId;
    Oid tsId;
    bool relcacheInitFileInval;
    int32 nmsgs;
    InvalidationMessage msgs[];
} xl_invalidations;

#define MinSizeOfInvalidations offsetof(xl_invalidations, msgs)
static_assert(MinSizeOfInvalidations == 16, "the invalidations header is 16 bytes");

void standby_desc(StringInfo buf, struct XLogReaderState *record);
const char *standby_identify(uint8 info);
/* The invalidation list shared by the descriptions of every record that carries one. */
void standby_desc_invalidations(StringInfo buf, int nmsgs, const InvalidationMessage *msgs,
                                Oid dbId, Oid tsId, bool relcacheInitFileInval);

#endif /* STORAGE_STANDBYDEFS_H */
