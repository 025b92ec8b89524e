/*
 * wal_test_support.h
 *    Fixtures of the log tests: a scratch data directory with "qz_wal", a main segment with
 *    the log started as start-up starts it (TestWal: insertion at the first record of
 *    segment 1 on timeline 1, 1 MB segments), and a small reader that takes the segment
 *    files apart page by page and record by record and checks every CRC, so that tests can
 *    see what reached the disk.
 *
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef WAL_TEST_SUPPORT_H
#define WAL_TEST_SUPPORT_H

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "storage/fd.h"
#include "test_shmem.h"
#include "test_wal.h"
#include "../../storage/storage_test_support.h"

class WalTest : public ::testing::Test
{
protected:
    /* Buffer pages of the test's log; small so that slots are reused often. */
    virtual int wal_buffer_count() const { return 16; }

    void SetUp() override
    {
        wal_ = std::make_unique<TestWal>(wal_buffer_count());
        workdir_ = std::make_unique<ScratchWorkDir>();
        TestShmemSettings settings;
        settings.max_connections = 20;
        shmem_ = std::make_unique<TestSharedMemory>(settings);
        shmem_->take_process_entry();
        wal_->start();
    }

    void TearDown() override
    {
        shmem_.reset();
        workdir_.reset();
        wal_.reset();
    }

    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestSharedMemory> shmem_;
};

/* The path of a segment of the test timeline. */
inline std::string
segment_path(XLogSegNo segno, TimeLineID tli = kTestTimeline)
{
    char path[MAXQZPATH];
    XLogFilePath(path, tli, segno, wal_segment_size);
    return path;
}

/* Bytes [from, to) of the log stream as the segment files hold them; short if missing. */
inline std::string
read_log_bytes(XLogRecPtr from, XLogRecPtr to)
{
    std::string result;
    XLogRecPtr position = from;
    while (position < to) {
        XLogSegNo segno = XLByteToSeg(position, wal_segment_size);
        std::ifstream file(segment_path(segno), std::ios::binary);
        if (!file)
            break;
        uint32 offset = XLogSegmentOffset(position, wal_segment_size);
        uint64 chunk = std::min<uint64>(to - position, (uint64) wal_segment_size - offset);
        std::string piece(chunk, '\0');
        file.seekg(offset);
        file.read(piece.data(), (std::streamsize) chunk);
        if ((uint64) file.gcount() != chunk)
            break;
        result += piece;
        position += chunk;
    }
    return result;
}

/* One record as the files hold it, page headers left out. */
struct ReadRecord
{
    XLogRecPtr start = 0;
    XLogRecPtr end = 0; /* just past its last byte */
    std::string bytes;

    const XLogRecord *header() const { return (const XLogRecord *) bytes.data(); }
};

/*
 * A small reader of the segment files: checks each page header it crosses (magic, page
 * address, continuation flag and remaining length) and each record's CRC. Errors are
 * reported as text; "" means the record was read whole and valid.
 */
class SegmentReader
{
public:
    std::string read(XLogRecPtr start, ReadRecord *record)
    {
        record->start = start;
        record->bytes.clear();
        XLogRecPtr position = start;
        uint32 total = 0;

        for (;;) {
            if (position % XLOG_BLCKSZ == 0) {
                std::string problem = check_continuation_page(position, total, record);
                if (!problem.empty())
                    return problem;
                position += XLogSegmentOffset(position, wal_segment_size) == 0
                                ? SizeOfXLogLongPHD
                                : SizeOfXLogShortPHD;
            }
            uint64 in_page = XLOG_BLCKSZ - position % XLOG_BLCKSZ;
            uint64 wanted = total == 0 ? sizeof(uint32) : total - record->bytes.size();
            uint64 chunk = std::min(in_page, wanted);
            std::string piece = read_log_bytes(position, position + chunk);
            if (piece.size() != chunk)
                return "log ends inside the record at " + hex(position);
            record->bytes += piece;
            position += chunk;
            if (total == 0) {
                memcpy(&total, record->bytes.data(), sizeof(uint32));
                if (total < SizeOfXLogRecord)
                    return "invalid record length " + std::to_string(total) + " at " + hex(start);
            }
            if (record->bytes.size() == total)
                break;
        }
        record->end = position;

        qz_crc32c crc;
        INIT_CRC32C(crc);
        COMP_CRC32C(crc, record->bytes.data() + SizeOfXLogRecord, total - SizeOfXLogRecord);
        COMP_CRC32C(crc, record->bytes.data(), offsetof(XLogRecord, crc));
        FIN_CRC32C(crc);
        if (crc != record->header()->crc)
            return "incorrect CRC in the record at " + hex(start);
        return "";
    }

    /* Where the record after one ending at end starts (ordinary records only). */
    static XLogRecPtr next_start(XLogRecPtr end)
    {
        XLogRecPtr next = XLOG_ALIGN(end);
        if (next % XLOG_BLCKSZ == 0)
            next += XLogSegmentOffset(next, wal_segment_size) == 0 ? SizeOfXLogLongPHD
                                                                    : SizeOfXLogShortPHD;
        return next;
    }

    /* Reads records from start until upto; stops at the first problem, which it returns. */
    std::string read_all(XLogRecPtr start, XLogRecPtr upto, std::vector<ReadRecord> *records)
    {
        XLogRecPtr position = start;
        while (position < upto) {
            ReadRecord record;
            std::string problem = read(position, &record);
            if (!problem.empty())
                return problem;
            records->push_back(record);
            position = next_start(record.end);
        }
        return "";
    }

    static std::string hex(XLogRecPtr position)
    {
        std::ostringstream text;
        text << std::hex << std::uppercase << (uint32) (position >> 32) << "/"
             << (uint32) position;
        return text.str();
    }

private:
    std::string check_continuation_page(XLogRecPtr page, uint32 total, ReadRecord *record)
    {
        std::string bytes = read_log_bytes(page, page + SizeOfXLogShortPHD);
        if (bytes.size() != SizeOfXLogShortPHD)
            return "log ends at page " + hex(page);
        XLogPageHeaderData header;
        memcpy(&header, bytes.data(), sizeof(header));
        if (header.magic != XLOG_PAGE_MAGIC)
            return "invalid magic number in the page at " + hex(page);
        if (header.pageaddr != page)
            return "unexpected page address in the page at " + hex(page);
        if (!(header.info & PAGEHDR_FIRST_IS_CONTRECORD))
            return "no continuation flag in the page at " + hex(page);
        if (header.rem_len != total - record->bytes.size())
            return "remaining length " + std::to_string(header.rem_len) + " in the page at " +
                   hex(page);
        return "";
    }
};

/*
 * A record read by SegmentReader, decoded into a reader as the reader holds the record it
 * returns, so that replay routines can be run on it.
 */
class DecodedTestRecord
{
public:
    explicit DecodedTestRecord(const ReadRecord &raw) : bytes_(raw.bytes)
    {
        XLogReaderRoutine routine = {};
        reader_ = XLogReaderAllocate(wal_segment_size, nullptr, &routine, nullptr);
        decoded_ = (DecodedXLogRecord *) palloc(DecodeXLogRecordRequiredSpace(bytes_.size()));
        decoded_->oversized = true;
        char *error = nullptr;
        valid_ = DecodeXLogRecord(reader_, decoded_, (XLogRecord *) bytes_.data(), raw.start,
                                  &error);
        if (!valid_)
            error_ = error != nullptr ? error : "";
        decoded_->next_lsn = XLOG_ALIGN(raw.end);
        reader_->record = decoded_;
        reader_->readRecordStart = raw.start;
        reader_->readRecordEnd = decoded_->next_lsn;
    }

    ~DecodedTestRecord()
    {
        reader_->record = nullptr;
        XLogReaderFree(reader_);
        pfree(decoded_);
    }

    DecodedTestRecord(const DecodedTestRecord &) = delete;
    DecodedTestRecord &operator=(const DecodedTestRecord &) = delete;

    bool valid() const { return valid_; }
    const std::string &error() const { return error_; }
    XLogReaderState *reader() { return reader_; }
    DecodedXLogRecord *record() { return decoded_; }

private:
    std::string bytes_;
    XLogReaderState *reader_ = nullptr;
    DecodedXLogRecord *decoded_ = nullptr;
    bool valid_ = false;
    std::string error_;
};

/*
 * A record handed to replay decoded by hand, for kinds a test cannot make the code write
 * (or malformed ones): the caller fills in the header, main data and block references.
 */
class HandDecodedRecord
{
public:
    HandDecodedRecord()
    {
        XLogReaderRoutine routine = {};
        reader_ = XLogReaderAllocate(wal_segment_size, nullptr, &routine, nullptr);
        record_ = (DecodedXLogRecord *) palloc0(sizeof(DecodedXLogRecord));
        record_->max_block_id = -1;
        reader_->record = record_;
    }

    ~HandDecodedRecord()
    {
        reader_->record = nullptr;
        XLogReaderFree(reader_);
        pfree(record_);
    }

    HandDecodedRecord(const HandDecodedRecord &) = delete;
    HandDecodedRecord &operator=(const HandDecodedRecord &) = delete;

    /* The end of the record, which replay stamps on the pages it changes. */
    void set_end(XLogRecPtr end)
    {
        record_->next_lsn = end;
        reader_->readRecordEnd = end;
    }

    XLogReaderState *reader() { return reader_; }
    DecodedXLogRecord *record() { return record_; }

private:
    XLogReaderState *reader_ = nullptr;
    DecodedXLogRecord *record_ = nullptr;
};

/* Rewrites bytes of the log stream in place in the segment files. */
inline void
overwrite_log_bytes(XLogRecPtr position, const std::string &bytes)
{
    std::fstream file(segment_path(XLByteToSeg(position, wal_segment_size)),
                      std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.good());
    file.seekp(XLogSegmentOffset(position, wal_segment_size));
    file.write(bytes.data(), (std::streamsize) bytes.size());
}

#endif /* WAL_TEST_SUPPORT_H */
