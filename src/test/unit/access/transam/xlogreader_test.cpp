/*
 * xlogreader_test.cpp
 *    The log reader over segment files the log writer produced: records of every shape
 *    read back (a header split across two pages, records spanning pages, a log switch),
 *    decoding into the reused start of the decode buffer, decoding ahead, faults reported
 *    with their positions (a flipped byte, a missing continuation, a position inside a page
 *    header, the end of the log), and malformed block references refused by the decoder.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "access/rmgr.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "wal_test_support.h"

namespace {

/* Pages straight from the segment files, up to what was flushed. */
int
reader_test_page_read(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                      XLogRecPtr record_pos, char *destination)
{
    XLogRecPtr flushed = GetFlushRecPtr(nullptr);
    if (page_pos + wanted > flushed)
        return -1;
    int count = (int) Min((XLogRecPtr) XLOG_BLCKSZ, flushed - page_pos);
    WALReadFailure failure;
    if (!WALRead(reader, destination, page_pos, count, kTestTimeline, &failure))
        return -1;
    return count;
}

/* One record written by the test: where it starts and its payload. */
struct WrittenRecord
{
    XLogRecPtr start;
    std::string payload;
};

class LogReaderTest : public WalTest
{
protected:
    void SetUp() override
    {
        WalTest::SetUp();
        XLogReaderRoutine routine = {reader_test_page_read, wal_segment_open, wal_segment_close};
        reader_ = XLogReaderAllocate(wal_segment_size, nullptr, &routine, nullptr);
        ASSERT_NE(reader_, nullptr);
        reader_->segmentTimeline = kTestTimeline;
        /* The test log's first record links to itself; reading starts after it. */
        write_noop(8, 'z');
        start_ = GetXLogInsertRecPtr();
    }

    void TearDown() override
    {
        XLogReaderFree(reader_);
        WalTest::TearDown();
    }

    WrittenRecord write_noop(size_t length, char fill)
    {
        std::string payload(length, fill);
        XLogBeginInsert();
        XLogRegisterData(payload.data(), (uint32) payload.size());
        XLogInsert(RM_XLOG_ID, XLOG_NOOP);
        return {ProcLastRecPtr, payload};
    }

    /* A filler record that makes the next record start 16 bytes before a page ends. */
    WrittenRecord fill_to_split_header()
    {
        XLogRecPtr position = GetXLogInsertRecPtr();
        XLogRecPtr target = XLogPageStart(position) + XLOG_BLCKSZ - 16;
        if (target - position < 32)
            target += XLOG_BLCKSZ;
        XLogRecPtr distance = target - position;
        /* Short data header up to 255 bytes of payload, long header above. */
        size_t length = distance - SizeOfXLogRecord - SizeOfXLogDataHeaderShort <= 255
                            ? distance - SizeOfXLogRecord - SizeOfXLogDataHeaderShort
                            : distance - SizeOfXLogRecord - SizeOfXLogDataHeaderLong;
        WrittenRecord filler = write_noop(length, 'f');
        EXPECT_EQ(GetXLogInsertRecPtr() % XLOG_BLCKSZ, (XLogRecPtr) XLOG_BLCKSZ - 16);
        return filler;
    }

    void flush() { XLogFlush(GetXLogInsertRecPtr()); }

    /* Reads one record; its payload, or "" with *error set. */
    std::string read_payload(std::string *error)
    {
        char *message = nullptr;
        XLogRecord *record = XLogReadRecord(reader_, &message);
        *error = message != nullptr ? message : "";
        if (record == nullptr)
            return "";
        return std::string(XLogRecGetData(reader_), XLogRecGetDataLen(reader_));
    }

    XLogReaderState *reader_ = nullptr;
    XLogRecPtr start_ = 0;
};

std::string
reader_lsn(XLogRecPtr position)
{
    char text[32];
    qz_snprintf(text, sizeof(text), "%X/%X", LSN_FORMAT_ARGS(position));
    return text;
}

/*
 * Records of every shape come back with their bytes and positions; each one is decoded into
 * the start of the decode buffer, so reading allocates nothing per record.
 */
TEST_F(LogReaderTest, RecordsOfEveryShapeReadBack)
{
    std::vector<WrittenRecord> written;
    written.push_back(write_noop(10, 'a'));
    written.push_back(fill_to_split_header());
    written.push_back(write_noop(100, 's')); /* its 24-byte header straddles two pages */
    written.push_back(write_noop(3 * XLOG_BLCKSZ + 100, 'l'));
    written.push_back(write_noop(1, 'x'));
    XLogRecPtr switch_end = RequestXLogSwitch(false);
    XLogRecPtr switch_start = ProcLastRecPtr;
    written.push_back(write_noop(20, 'n')); /* in the next segment */
    flush();
    EXPECT_EQ(written.back().start, (XLogRecPtr) 2 * kTestSegmentSize + SizeOfXLogLongPHD);
    EXPECT_EQ(written[2].start % XLOG_BLCKSZ, (XLogRecPtr) XLOG_BLCKSZ - 16);

    XLogBeginRead(reader_, start_);
    std::string error;
    for (size_t i = 0; i < written.size(); i++) {
        if (i == written.size() - 1) {
            /* The switch record, after which the reader goes to the next segment. */
            char *message = nullptr;
            ASSERT_NE(XLogReadRecord(reader_, &message), nullptr) << (message ? message : "");
            EXPECT_EQ(reader_->readRecordStart, switch_start);
            EXPECT_EQ(XLogRecGetInfo(reader_) & XLINFO_RMGR_MASK, XLOG_SWITCH);
            EXPECT_EQ(reader_->readRecordEnd, (XLogRecPtr) 2 * kTestSegmentSize);
            EXPECT_LE(switch_end, (XLogRecPtr) 2 * kTestSegmentSize);
        }
        std::string payload = read_payload(&error);
        ASSERT_EQ(error, "") << "record " << i;
        EXPECT_EQ(reader_->readRecordStart, written[i].start) << "record " << i;
        EXPECT_EQ(payload, written[i].payload) << "record " << i;
        EXPECT_EQ((char *) reader_->record, reader_->decodeBuffer) << "record " << i;
    }
    char *message = nullptr;
    EXPECT_EQ(XLogReadRecord(reader_, &message), nullptr) << "the end of the flushed log";
}

/* Decoding ahead queues records; they come out in order, and a later read reuses the buffer. */
TEST_F(LogReaderTest, RecordsDecodedAheadComeOutInOrder)
{
    std::vector<WrittenRecord> written;
    for (int i = 0; i < 5; i++)
        written.push_back(write_noop(200 + i, (char) ('a' + i)));
    flush();

    XLogBeginRead(reader_, start_);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(XLogReadAhead(reader_, false), nullptr);
    EXPECT_EQ(reader_->queueHead->lsn, written[0].start);
    EXPECT_EQ(reader_->queueTail->lsn, written[2].start);
    for (const WrittenRecord &record : written) {
        char *error = nullptr;
        DecodedXLogRecord *decoded = XLogNextRecord(reader_, &error);
        if (decoded == nullptr)
            ASSERT_NE(XLogReadRecord(reader_, &error), nullptr) << (error ? error : "");
        EXPECT_EQ(reader_->readRecordStart, record.start);
        EXPECT_EQ(std::string(XLogRecGetData(reader_), XLogRecGetDataLen(reader_)),
                  record.payload);
    }
}

/* Each fault ends reading with a message that names where it is. */
TEST_F(LogReaderTest, FaultsAreReportedWithTheirPositions)
{
    WrittenRecord first = write_noop(50, 'a');
    WrittenRecord damaged = write_noop(60, 'b');
    fill_to_split_header();
    WrittenRecord spanning = write_noop(2 * XLOG_BLCKSZ, 'c');
    flush();
    XLogRecPtr continuation = XLogPageStart(spanning.start) + XLOG_BLCKSZ;
    char segment[MAXFNAMELEN];
    XLogFileName(segment, kTestTimeline, 1, wal_segment_size);
    std::string original = read_log_bytes(start_, GetXLogInsertRecPtr());

    struct Case
    {
        const char *what;
        std::function<void()> damage;
        XLogRecPtr read_from;
        XLogRecPtr expected_last_good; /* 0: no record comes back */
        std::string expected_error;
        XLogRecPtr expected_aborted;
    } const cases[] = {
        {"flipped byte in a record",
         [&] {
             std::string byte = read_log_bytes(damaged.start + 40, damaged.start + 41);
             byte[0] ^= 1;
             overwrite_log_bytes(damaged.start + 40, byte);
         },
         start_, first.start,
         "incorrect resource manager data checksum in record at " + reader_lsn(damaged.start),
         0},
        {"continuation page lost",
         [&] { overwrite_log_bytes(continuation, std::string(XLOG_BLCKSZ, '\0')); },
         spanning.start, 0,
         "invalid magic number 0000 in WAL segment " + std::string(segment) + ", LSN " +
             reader_lsn(continuation) + ", offset " +
             std::to_string(XLogSegmentOffset(continuation, wal_segment_size)),
         spanning.start},
        {"position inside a page header", [] {}, (XLogRecPtr) kTestSegmentSize + XLOG_BLCKSZ + 8,
         0,
         "invalid record offset at " + reader_lsn(kTestSegmentSize + XLOG_BLCKSZ + 8) +
             ": expected at least 24, got 8",
         0},
        {"record length zeroed",
         [&] { overwrite_log_bytes(damaged.start, std::string(4, '\0')); }, start_,
         first.start,
         "invalid record length at " + reader_lsn(damaged.start) + ": expected at least 24, got 0",
         0},
    };
    for (const Case &c : cases) {
        overwrite_log_bytes(start_, original);
        c.damage();
        XLogBeginRead(reader_, c.read_from);
        XLogRecPtr last_good = 0;
        char *error = nullptr;
        while (XLogReadRecord(reader_, &error) != nullptr)
            last_good = reader_->readRecordStart;
        EXPECT_EQ(last_good, c.expected_last_good) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(std::string(error), c.expected_error) << c.what;
        EXPECT_EQ(reader_->abortedRecordStart, c.expected_aborted) << c.what;
        if (c.expected_aborted != 0)
            EXPECT_EQ(reader_->missingContrecordAt, continuation) << c.what;
    }
}


/* A running server reads its own log up to what is flushed; the no-wait form then says so. */
TEST_F(LogReaderTest, LocalPagesStopAtTheFlushedEnd)
{
    ASSERT_FALSE(RecoveryInProgress());
    std::vector<WrittenRecord> written;
    for (int i = 0; i < 3; i++)
        written.push_back(write_noop(3000, (char) ('p' + i)));
    flush();
    write_noop(100, 'u'); /* inserted, not flushed */

    ReadLocalXLogPageNoWaitPrivate status = {false};
    XLogReaderRoutine routine = {read_local_xlog_page_no_wait, wal_segment_open,
                                 wal_segment_close};
    XLogReaderState *local = XLogReaderAllocate(wal_segment_size, nullptr, &routine, &status);
    XLogBeginRead(local, start_);
    char *error = nullptr;
    for (const WrittenRecord &record : written) {
        ASSERT_NE(XLogReadRecord(local, &error), nullptr) << (error ? error : "");
        EXPECT_EQ(local->readRecordStart, record.start);
        EXPECT_EQ(std::string(XLogRecGetData(local), XLogRecGetDataLen(local)), record.payload);
    }
    EXPECT_FALSE(status.end_of_wal);
    EXPECT_EQ(XLogReadRecord(local, &error), nullptr);
    EXPECT_TRUE(status.end_of_wal);
    EXPECT_EQ(local->readRecordStart, written.back().start) << "the unflushed record is unseen";
    XLogReaderFree(local);
}

/* ----------------------------------------------------------------
 * Decoding malformed records
 * ----------------------------------------------------------------
 */

/* Builds a record from its header area and payload bytes, CRC left out (decoding ignores it). */
std::string
raw_record(const std::string &headers, const std::string &payload)
{
    XLogRecord header = {};
    header.total_length = (uint32) (SizeOfXLogRecord + headers.size() + payload.size());
    header.rmid = RM_XLOG_ID;
    return std::string((const char *) &header, sizeof(header)) + headers + payload;
}

template <typename T>
std::string
bytes_of(T value)
{
    return std::string((const char *) &value, sizeof(value));
}

/* A block header: id, fork and flags, data length, then the image header when given. */
std::string
block_header(uint8 id, uint8 flags, uint16 data_length, const std::string &image = "",
             bool with_locator = true)
{
    std::string bytes;
    bytes += (char) id;
    bytes += (char) flags;
    bytes += bytes_of(data_length);
    bytes += image;
    if (with_locator)
        bytes += bytes_of(RelFileLocator{1663, 5, 16384});
    bytes += bytes_of((BlockNumber) 3);
    return bytes;
}

std::string
image_header(uint16 length, uint16 hole_offset, uint8 info)
{
    return bytes_of(length) + bytes_of(hole_offset) + std::string(1, (char) info);
}

TEST_F(LogReaderTest, MalformedBlockReferencesAreRejected)
{
    const XLogRecPtr at = kFirstRecord;
    const std::string where = " at " + reader_lsn(at);
    struct Case
    {
        const char *what;
        std::string record;
        std::string expected; /* "" = decodes */
    } const cases[] = {
        {"block with data", raw_record(block_header(0, BLOCKREF_HAS_DATA, 4), "dddd"), ""},
        {"image with hole",
         raw_record(block_header(0, BLOCKREF_HAS_IMAGE, 0,
                                 image_header(BLCKSZ - 100, 50, PAGEIMG_HAS_HOLE)),
                    std::string(BLCKSZ - 100, 'i')),
         ""},
        {"block id above 32", raw_record(block_header(33, 0, 0), ""),
         "invalid block_id 33" + where},
        {"block ids out of order",
         raw_record(block_header(2, 0, 0) + block_header(1, 0, 0), ""),
         "out-of-order block_id 1" + where},
        {"data flag without data", raw_record(block_header(0, BLOCKREF_HAS_DATA, 0), ""),
         "BKPBLOCK_HAS_DATA set, but no data included" + where},
        {"data without the flag", raw_record(block_header(0, 0, 4), "dddd"),
         "BKPBLOCK_HAS_DATA not set, but data length is 4" + where},
        {"hole flag with a hole of length 0",
         raw_record(block_header(0, BLOCKREF_HAS_IMAGE, 0,
                                 image_header(BLCKSZ, 100, PAGEIMG_HAS_HOLE)),
                    std::string(BLCKSZ, 'i')),
         "BKPIMAGE_HAS_HOLE set, but hole offset 100 length 0 block image length 8192" + where},
        {"hole without the flag",
         raw_record(block_header(0, BLOCKREF_HAS_IMAGE, 0, image_header(BLCKSZ - 8, 0, 0)),
                    std::string(BLCKSZ - 8, 'i')),
         "BKPIMAGE_HAS_HOLE not set, but hole offset 0 length 8" + where},
        {"compressed image of full size",
         raw_record(block_header(0, BLOCKREF_HAS_IMAGE, 0,
                                 image_header(BLCKSZ, 0, PAGEIMG_COMPRESS_LZ4)),
                    std::string(BLCKSZ, 'i')),
         "BKPIMAGE_COMPRESSED set, but block image length 8192" + where},
        {"same relation without a previous one",
         raw_record(block_header(0, BLOCKREF_SAME_REL, 0, "", false), ""),
         "BKPBLOCK_SAME_REL set but no previous rel" + where},
        {"payload shorter than the headers say",
         raw_record(block_header(0, BLOCKREF_HAS_DATA, 8), "dddd"),
         "record with invalid length" + where},
        {"header area cut short", raw_record(std::string(1, (char) 0) + "\x20", ""),
         "record with invalid length" + where},
    };
    for (const Case &c : cases) {
        std::string bytes = c.record;
        DecodedXLogRecord *decoded =
            (DecodedXLogRecord *) palloc(DecodeXLogRecordRequiredSpace(bytes.size()));
        decoded->oversized = true;
        char *error = nullptr;
        XLogReaderResetError(reader_);
        bool valid = DecodeXLogRecord(reader_, decoded, (XLogRecord *) bytes.data(), at, &error);
        EXPECT_EQ(valid, c.expected.empty()) << c.what;
        if (!valid)
            EXPECT_EQ(std::string(error), c.expected) << c.what;
        pfree(decoded);
    }
}

}  // namespace
