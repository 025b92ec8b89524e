/*
 * xlogdesc.cpp
 *    Text descriptions of the XLOG resource manager's records: the kind's name and the
 *    payload, as the record-description family prints them.
 *
 * Relies on: the option list of the wal_level setting for the level's name (first match
 * wins; a value not in the list prints "?").
 */
#include "norvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "catalog/qz_control.h"
#include "lib/stringinfo.h"
#include "utils/guc_tables.h"
#include "utils/timestamp.h"

static const char *
wal_level_name(int level)
{
    EnumSettingRecord *record = (EnumSettingRecord *) find_option("wal_level", false, true, ERROR);
    if (record != nullptr) {
        for (const EnumSettingOption *option = record->options; option->name != nullptr;
             option++) {
            if (option->val == level)
                return option->name;
        }
    }
    return "?";
}

void
xlog_desc(StringInfo buf, XLogReaderState *record)
{
    const char *data = XLogRecGetData(record);
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;

    switch (info) {
        case XLOG_CHECKPOINT_SHUTDOWN:
        case XLOG_CHECKPOINT_ONLINE: {
            CheckPoint checkpoint;
            memcpy(&checkpoint, data, sizeof(checkpoint));
            appendStringInfo(
                buf,
                "redo %X/%X; tli %u; prev tli %u; fpw %s; wal_level %s; xid %u:%u; oid %u; "
                "multi %u; offset %u; oldest xid %u in DB %u; oldest multi %u in DB %u; "
                "oldest/newest commit timestamp xid: %u/%u; oldest running xid %u; %s",
                LSN_FORMAT_ARGS(checkpoint.redo), checkpoint.timeline, checkpoint.prev_timeline,
                checkpoint.full_page_writes ? "true" : "false",
                wal_level_name(checkpoint.wal_level),
                EpochFromFullTransactionId(checkpoint.next_xid),
                XidFromFullTransactionId(checkpoint.next_xid), checkpoint.next_oid,
                checkpoint.next_multi, checkpoint.next_multi_offset, checkpoint.oldest_xid,
                checkpoint.oldest_xid_db, checkpoint.oldest_multi, checkpoint.oldest_multi_db,
                checkpoint.oldest_commit_ts_xid, checkpoint.newest_commit_ts_xid,
                checkpoint.oldest_active_xid,
                info == XLOG_CHECKPOINT_SHUTDOWN ? "shutdown" : "online");
            break;
        }
        case XLOG_NEXTOID: {
            Oid next_oid;
            memcpy(&next_oid, data, sizeof(Oid));
            appendStringInfo(buf, "%u", next_oid);
            break;
        }
        case XLOG_RESTORE_POINT: {
            xl_restore_point point;
            memcpy(&point, data, sizeof(point));
            appendStringInfoString(buf, point.rp_name);
            break;
        }
        case XLOG_BACKUP_END: {
            XLogRecPtr start;
            memcpy(&start, data, sizeof(start));
            appendStringInfo(buf, "%X/%X", LSN_FORMAT_ARGS(start));
            break;
        }
        case XLOG_PARAMETER_CHANGE: {
            xl_parameter_change change;
            memcpy(&change, data, sizeof(change));
            appendStringInfo(buf,
                             "max_connections=%d max_worker_processes=%d max_wal_senders=%d "
                             "max_prepared_xacts=%d max_locks_per_xact=%d wal_level=%s "
                             "wal_log_hints=%s track_commit_timestamp=%s",
                             change.MaxConnections, change.max_worker_processes,
                             change.max_wal_senders, change.max_prepared_xacts,
                             change.max_locks_per_xact, wal_level_name(change.wal_level),
                             change.wal_log_hints ? "on" : "off",
                             change.track_commit_timestamp ? "on" : "off");
            break;
        }
        case XLOG_FPW_CHANGE: {
            bool value;
            memcpy(&value, data, sizeof(bool));
            appendStringInfoString(buf, value ? "true" : "false");
            break;
        }
        case XLOG_END_OF_RECOVERY: {
            xl_end_of_recovery end;
            memcpy(&end, data, sizeof(end));
            appendStringInfo(buf, "tli %u; prev tli %u; time %s; wal_level %s",
                             end.this_timeline, end.prev_timeline,
                             timestamptz_to_str(end.end_time), wal_level_name(end.wal_level));
            break;
        }
        case XLOG_OVERWRITE_CONTRECORD: {
            xl_overwrite_contrecord overwrite;
            memcpy(&overwrite, data, sizeof(overwrite));
            appendStringInfo(buf, "lsn %X/%X; time %s", LSN_FORMAT_ARGS(overwrite.overwritten_lsn),
                             timestamptz_to_str(overwrite.overwrite_time));
            break;
        }
        case XLOG_CHECKPOINT_REDO: {
            int level;
            memcpy(&level, data, sizeof(level));
            appendStringInfo(buf, "wal_level %s", wal_level_name(level));
            break;
        }
        default:
            /* NOOP, SWITCH, FPI and FPI_FOR_HINT carry nothing to describe. */
            break;
    }
}

const char *
xlog_identify(uint8 info)
{
    switch (info & XLINFO_RMGR_MASK) {
        case XLOG_CHECKPOINT_SHUTDOWN:
            return "CHECKPOINT_SHUTDOWN";
        case XLOG_CHECKPOINT_ONLINE:
            return "CHECKPOINT_ONLINE";
        case XLOG_NOOP:
            return "NOOP";
        case XLOG_NEXTOID:
            return "NEXTOID";
        case XLOG_SWITCH:
            return "SWITCH";
        case XLOG_BACKUP_END:
            return "BACKUP_END";
        case XLOG_PARAMETER_CHANGE:
            return "PARAMETER_CHANGE";
        case XLOG_RESTORE_POINT:
            return "RESTORE_POINT";
        case XLOG_FPW_CHANGE:
            return "FPW_CHANGE";
        case XLOG_END_OF_RECOVERY:
            return "END_OF_RECOVERY";
        case XLOG_FPI_FOR_HINT:
            return "FPI_FOR_HINT";
        case XLOG_FPI:
            return "FPI";
        case XLOG_OVERWRITE_CONTRECORD:
            return "OVERWRITE_CONTRECORD";
        case XLOG_CHECKPOINT_REDO:
            return "CHECKPOINT_REDO";
    }
    return nullptr;
}
