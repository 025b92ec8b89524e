/*
 * standbydesc.cpp
 *    Text descriptions of the Standby resource manager's records (held locks, running
 *    transactions, invalidations), and the invalidation-message list that every record
 *    carrying messages prints the same way.
 *
 * Relies only on the record layouts of storage/standbydefs.h; the routines trust records
 * that passed the reader's checks, and copy fields out because record data need not be
 * aligned for them.
 */
#include "norvex.h"

#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "storage/standbydefs.h"

static void
describe_running_xacts(StringInfo buf, const char *data)
{
    xl_running_xacts header;
    memcpy(&header, data, MinSizeOfXactRunningXacts);
    const char *ids = data + MinSizeOfXactRunningXacts;

    appendStringInfo(buf, "nextXid %u latestCompletedXid %u oldestRunningXid %u",
                     header.nextXid, header.latestCompletedXid, header.oldestRunningXid);
    if (header.xcnt > 0) {
        appendStringInfo(buf, "; %d xacts:", header.xcnt);
        for (int i = 0; i < header.xcnt; i++) {
            TransactionId xid;
            memcpy(&xid, ids + i * sizeof(xid), sizeof(xid));
            appendStringInfo(buf, " %u", xid);
        }
    }
    if (header.subxid_overflow)
        appendStringInfoString(buf, "; subxid overflowed");
    if (header.subxcnt > 0) {
        appendStringInfo(buf, "; %d subxacts:", header.subxcnt);
        for (int i = 0; i < header.subxcnt; i++) {
            TransactionId xid;
            memcpy(&xid, ids + (header.xcnt + i) * sizeof(xid), sizeof(xid));
            appendStringInfo(buf, " %u", xid);
        }
    }
}

void
standby_desc(StringInfo buf, XLogReaderState *record)
{
    const char *data = XLogRecGetData(record);

    switch (XLogRecGetInfo(record) & XLINFO_RMGR_MASK) {
        case XLOG_STANDBY_LOCK: {
            int32 nlocks;
            memcpy(&nlocks, data, sizeof(nlocks));
            const char *entries = data + offsetof(xl_standby_locks, locks);
            for (int i = 0; i < nlocks; i++) {
                xl_standby_lock lock;
                memcpy(&lock, entries + i * sizeof(lock), sizeof(lock));
                appendStringInfo(buf, "xid %u db %u rel %u ", lock.xid, lock.dbOid,
                                 lock.relOid);
            }
            break;
        }
        case XLOG_RUNNING_XACTS:
            describe_running_xacts(buf, data);
            break;
        case XLOG_INVALIDATIONS: {
            xl_invalidations header;
            memcpy(&header, data, MinSizeOfInvalidations);
            standby_desc_invalidations(buf, header.nmsgs,
                                       (const InvalidationMessage *) (data +
                                                                      MinSizeOfInvalidations),
                                       header.dbId, header.tsId, header.relcacheInitFileInval);
            break;
        }
    }
}

const char *
standby_identify(uint8 info)
{
    switch (info & XLINFO_RMGR_MASK) {
        case XLOG_STANDBY_LOCK:
            return "LOCK";
        case XLOG_RUNNING_XACTS:
            return "RUNNING_XACTS";
        case XLOG_INVALIDATIONS:
            return "INVALIDATIONS";
    }
    return nullptr;
}

void
standby_desc_invalidations(StringInfo buf, int nmsgs, const InvalidationMessage *msgs, Oid dbId,
                           Oid tsId, bool relcacheInitFileInval)
{
    if (nmsgs <= 0)
        return;

    if (relcacheInitFileInval)
        appendStringInfo(buf, "; relcache init file inval dbid %u tsid %u", dbId, tsId);

    appendStringInfoString(buf, "; inval msgs:");
    for (int i = 0; i < nmsgs; i++) {
        InvalidationMessage msg;
        memcpy(&msg, (const char *) msgs + i * sizeof(msg), sizeof(msg));

        if (msg.id >= 0)
            appendStringInfo(buf, " catcache %d", msg.id);
        else if (msg.id == SHAREDINVALCATALOG_ID)
            appendStringInfo(buf, " catalog %u", msg.catalog.catalog_id);
        else if (msg.id == SHAREDINVALRELCACHE_ID)
            appendStringInfo(buf, " relcache %u", msg.relcache.relation_id);
        else if (msg.id == SHAREDINVALSMGR_ID)
            appendStringInfoString(buf, " smgr");
        else if (msg.id == SHAREDINVALRELMAP_ID)
            appendStringInfo(buf, " relmap db %u", msg.relmap.database_id);
        else if (msg.id == SHAREDINVALSNAPSHOT_ID)
            appendStringInfo(buf, " snapshot %u", msg.snapshot.relation_id);
        else if (msg.id == SHAREDINVALRELSYNC_ID)
            appendStringInfo(buf, " relsync %u", msg.relsync.relation_id);
        else
            appendStringInfo(buf, " unrecognized id %d", msg.id);
    }
}
