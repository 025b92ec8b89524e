/*
 * xlogrecords_test.cpp
 *    The log's own records: what the writers put in the log, what replay does with each
 *    kind (and refuses), and the descriptions, on records built by hand.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "catalog/qz_control.h"
#include "error_capture.h"
#include "lib/stringinfo.h"
#include "wal_test_support.h"

namespace {

/* A decoded record of the XLOG manager with the payload as main data and no blocks. */
struct HandRecord
{
    DecodedXLogRecord decoded = {};
    XLogReaderState reader = {};
    std::string payload;

    HandRecord(uint8 info, const void *data, size_t length)
        : payload((const char *) data, length)
    {
        decoded.header.info = info;
        decoded.header.rmid = RM_XLOG_ID;
        reader.record = &decoded;
        decoded.main_data = payload.data();
        decoded.main_data_len = (uint32) payload.size();
        decoded.max_block_id = -1;
        reader.ReadRecPtr = kFirstRecord;
        reader.EndRecPtr = kFirstRecord + 128;
    }
};

std::string
describe(HandRecord &record)
{
    StringInfoData buf;
    initStringInfo(&buf);
    xlog_desc(&buf, &record.reader);
    std::string text = buf.data;
    pfree(buf.data);
    return text;
}

TEST_F(WalTest, RestorePointNamesAreCutTo63Characters)
{
    std::string name(70, 'r');
    ReportCapture capture;
    XLogRecPtr end = XLogRestorePoint(name.c_str());
    XLogFlush(end);

    SegmentReader reader;
    ReadRecord record;
    ASSERT_EQ(reader.read(kFirstRecord, &record), "");
    ASSERT_EQ(record.header()->info & XLINFO_RMGR_MASK, XLOG_RESTORE_POINT);
    xl_restore_point point;
    ASSERT_EQ(record.bytes.size(), SizeOfXLogRecord + 2 + sizeof(point));
    memcpy(&point, record.bytes.data() + SizeOfXLogRecord + 2, sizeof(point));
    EXPECT_EQ(std::string(point.rp_name), name.substr(0, 63));
    EXPECT_EQ(capture.at_least(LOG).back().rfind("restore point \"" + name + "\" created at ", 0),
              0u);

    HandRecord hand(XLOG_RESTORE_POINT, &point, sizeof(point));
    EXPECT_EQ(describe(hand), name.substr(0, 63));
}

TEST_F(WalTest, ReplayOfNextOidAndFullPageRecords)
{
    Oid next = 424242;
    HandRecord nextoid(XLOG_NEXTOID, &next, sizeof(next));
    TransamVariables->oidsLogged = 7;
    xlog_redo(&nextoid.reader);
    EXPECT_EQ(TransamVariables->nextObjectId, next);
    EXPECT_EQ(TransamVariables->oidsLogged, 0u);

    /* A hint record may carry no image; a full-page record must. */
    HandRecord hint(XLOG_FPI_FOR_HINT, "", 0);
    hint.decoded.max_block_id = 0;
    hint.decoded.blocks[0].in_use = true;
    EXPECT_EQ(capture_error([&] { xlog_redo(&hint.reader); }), nullptr);

    HandRecord image(XLOG_FPI, "", 0);
    image.decoded.max_block_id = 0;
    image.decoded.blocks[0].in_use = true;
    ErrorData *error = capture_error([&] { xlog_redo(&image.reader); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "XLOG_FPI record did not contain a full-page image");
    FreeErrorData(error);

    /* Kinds that replay leaves to the redo loop do nothing here. */
    for (uint8 info : {XLOG_NOOP, XLOG_SWITCH, XLOG_BACKUP_END, XLOG_CHECKPOINT_REDO}) {
        char payload[16] = {};
        HandRecord nothing(info, payload, sizeof(payload));
        EXPECT_EQ(capture_error([&] { xlog_redo(&nothing.reader); }), nullptr) << (int) info;
    }
}

/* A backup that started but never ended cannot be continued past a shutdown checkpoint. */
TEST_F(WalTest, ShutdownCheckpointDuringCanceledBackupPanics)
{
    CheckPoint checkpoint = {};
    checkpoint.timeline = 1;
    checkpoint.next_xid = FullTransactionIdFromU64(FirstNormalTransactionId);
    checkpoint.oldest_xid = FirstNormalTransactionId;
    checkpoint.next_multi = checkpoint.oldest_multi = 1;
    HandRecord record(XLOG_CHECKPOINT_SHUTDOWN, &checkpoint, sizeof(checkpoint));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            InRecovery = true;
            ArchiveRecoveryRequested = true;
            SharedControlFile->backup_start_point = kFirstRecord;
            SharedControlFile->backup_end_point = InvalidXLogRecPtr;
            xlog_redo(&record.reader);
        },
        "online backup was canceled, recovery cannot continue");
}

TEST(XlogDescriptions, KindsAndPayloads)
{
    /* Level names come from the wal_level setting's option list. */
    if (GetConfigOption("huge_pages_status", true, false) == nullptr)
        InitializeGUCOptions();
    EXPECT_STREQ(xlog_identify(XLOG_CHECKPOINT_SHUTDOWN), "CHECKPOINT_SHUTDOWN");
    EXPECT_STREQ(xlog_identify(XLOG_OVERWRITE_CONTRECORD | 0x01), "OVERWRITE_CONTRECORD");
    EXPECT_EQ(xlog_identify(0xC0), nullptr);
    EXPECT_EQ(xlog_identify(0xF0), nullptr);

    CheckPoint checkpoint = {};
    checkpoint.redo = 0x100000028;
    checkpoint.timeline = checkpoint.prev_timeline = 1;
    checkpoint.full_page_writes = true;
    checkpoint.wal_level = 7;
    checkpoint.next_xid = FullTransactionIdFromU64(((uint64) 2 << 32) | 1000);
    checkpoint.next_oid = 16384;
    HandRecord record(XLOG_CHECKPOINT_ONLINE, &checkpoint, sizeof(checkpoint));
    EXPECT_EQ(describe(record),
              "redo 1/28; tli 1; prev tli 1; fpw true; wal_level ?; xid 2:1000; oid 16384; "
              "multi 0; offset 0; oldest xid 0 in DB 0; oldest multi 0 in DB 0; "
              "oldest/newest commit timestamp xid: 0/0; oldest running xid 0; online");

    int level = 1;
    HandRecord redo(XLOG_CHECKPOINT_REDO, &level, sizeof(level));
    EXPECT_EQ(describe(redo), "wal_level replica");

    xl_parameter_change change = {};
    change.MaxConnections = 100;
    change.max_worker_processes = 8;
    change.max_wal_senders = 10;
    change.max_locks_per_xact = 64;
    change.wal_level = 2;
    change.wal_log_hints = true;
    HandRecord parameters(XLOG_PARAMETER_CHANGE, &change, sizeof(change));
    EXPECT_EQ(describe(parameters),
              "max_connections=100 max_worker_processes=8 max_wal_senders=10 "
              "max_prepared_xacts=0 max_locks_per_xact=64 wal_level=logical wal_log_hints=on "
              "track_commit_timestamp=off");

    bool off = false;
    HandRecord fpw(XLOG_FPW_CHANGE, &off, sizeof(off));
    EXPECT_EQ(describe(fpw), "false");
}

} // namespace
