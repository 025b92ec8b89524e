/*
 * xlogrecord_test.cpp
 *    The stored form of the log: the byte layout of records as they reach the segment
 *    files (switch record, both main data forms, block references to the same relation,
 *    page images with and without a hole, compressed or not, records continued over
 *    pages), the position conversions, and segment file names.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>
#include <regex>

#include <lz4.h>
#include <zstd.h>

#include "common/qz_lzcompress.h"
#include "storage/bufpage.h"
#include "wal_test_support.h"

namespace {

/* Little-endian bytes of an integer, for building expected records. */
template <typename T>
std::string
le(T value)
{
    return std::string((const char *) &value, sizeof(T));
}

std::string
locator_bytes(const RelFileLocator &locator)
{
    return le<uint32>(locator.spcOid) + le<uint32>(locator.dbOid) + le<uint32>(locator.relNumber);
}

/* The fixed header a record must carry, with the CRC computed from the rest of it. */
std::string
expected_record(uint32 total, uint8 info, RmgrId rmid, XLogRecPtr prev, const std::string &rest)
{
    std::string header = le<uint32>(total) + le<uint32>(0) + le<uint64>(prev) +
                         std::string(1, (char) info) + std::string(1, (char) rmid) +
                         std::string(2, '\0');
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, rest.data(), rest.size());
    COMP_CRC32C(crc, header.data(), header.size());
    FIN_CRC32C(crc);
    return header + le<uint32>(crc) + rest;
}

class RecordLayout : public WalTest
{
protected:
    /* Inserts the open record, flushes it and reads it back from the files. */
    ReadRecord insert_and_read(RmgrId rmid, uint8 info)
    {
        XLogRecPtr end = XLogInsert(rmid, info);
        XLogFlush(end);
        ReadRecord record;
        EXPECT_EQ(reader_.read(ProcLastRecPtr, &record), "");
        EXPECT_EQ(XLOG_ALIGN(record.end), end);
        return record;
    }

    SegmentReader reader_;
};

const RelFileLocator kRecordLocator = {1663, 5, 16384};

} // namespace

/* The switch record is the fixed header alone; the next record starts in the next segment. */
TEST_F(RecordLayout, SwitchRecordIsTwentyFourBytesAndEndsTheSegment)
{
    static const char data[] = "x";
    XLogBeginInsert();
    XLogRegisterData(data, 1);
    XLogRecPtr first_end = XLogInsert(20, 0x10);
    XLogRecPtr first_start = ProcLastRecPtr;

    XLogRecPtr switch_end = RequestXLogSwitch(false);
    XLogRecPtr switch_start = ProcLastRecPtr;
    EXPECT_EQ(switch_start, XLOG_ALIGN(first_end));
    EXPECT_EQ(switch_end, switch_start + SizeOfXLogRecord)
        << "the end of the record, not of the segment";

    ReadRecord record;
    ASSERT_EQ(reader_.read(switch_start, &record), "");
    EXPECT_EQ(record.bytes, expected_record(24, XLOG_SWITCH, RM_XLOG_ID, first_start, ""));

    /* The rest of the segment stays zero, headers included; the next record opens segment 2. */
    std::string rest = read_log_bytes(switch_end, 2 * (XLogRecPtr) kTestSegmentSize);
    EXPECT_EQ(rest, std::string(rest.size(), '\0'));
    EXPECT_EQ(rest.size(), 2 * (uint64) kTestSegmentSize - switch_end);
    EXPECT_EQ(GetXLogInsertRecPtr(), 2 * (XLogRecPtr) kTestSegmentSize + SizeOfXLogLongPHD);

    /* At a segment boundary a switch writes nothing and returns the boundary. */
    EXPECT_EQ(RequestXLogSwitch(false), 2 * (XLogRecPtr) kTestSegmentSize);
    EXPECT_EQ(GetXLogInsertRecPtr(), 2 * (XLogRecPtr) kTestSegmentSize + SizeOfXLogLongPHD);
}

/* 255 bytes of main data take the one-byte length, 256 the four-byte one; 0 no header. */
TEST_F(RecordLayout, MainDataLengthForms)
{
    struct Case
    {
        uint32 length;
        std::string data_header;
    };
    const Case cases[] = {
        {0, ""},
        {1, "\xFF\x01"},
        {255, std::string("\xFF\xFF", 2)},
        {256, std::string("\xFE", 1) + le<uint32>(256)},
        {70000, std::string("\xFE", 1) + le<uint32>(70000)},
    };
    std::string payload(70000, '\0');
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (char) (i * 7 + 3);

    for (const Case &c : cases) {
        XLogBeginInsert();
        if (c.length > 0)
            XLogRegisterData(payload.data(), c.length);
        ReadRecord record = insert_and_read(20, 0x30);
        std::string rest = c.data_header + payload.substr(0, c.length);
        EXPECT_EQ(record.bytes, expected_record(24 + rest.size(), 0x30, 20, record.header()->prev,
                                                rest))
            << "main data of " << c.length << " bytes";
    }
}

/* A second reference to the same relation (another fork) carries no locator. */
TEST_F(RecordLayout, SecondBlockOfTheSameRelationOmitsTheLocator)
{
    char page[BLCKSZ] = {0};
    const RelFileLocator other = {1663, 5, 16385};
    static const char block_data[] = "abc";

    XLogBeginInsert();
    XLogRegisterBlock(0, &kRecordLocator, MAIN_FORKNUM, 7, page, REGBLK_NO_IMAGE);
    XLogRegisterBufData(0, block_data, 3);
    XLogRegisterBlock(1, &kRecordLocator, FSM_FORKNUM, 2, page, REGBLK_NO_IMAGE);
    XLogRegisterBlock(3, &other, MAIN_FORKNUM, 9, page, REGBLK_WILL_INIT);
    ReadRecord record = insert_and_read(10, 0x00);

    std::string rest = std::string("\x00\x20", 2) + le<uint16>(3) + locator_bytes(kRecordLocator) +
                       le<uint32>(7) +
                       std::string("\x01\x81", 2) + le<uint16>(0) + le<uint32>(2) +
                       std::string("\x03\x40", 2) + le<uint16>(0) + locator_bytes(other) +
                       le<uint32>(9) + "abc";
    EXPECT_EQ(record.bytes, expected_record(24 + rest.size(), 0, 10, record.header()->prev, rest));
}

namespace {

/* A standard page whose free space runs from lower to upper, the rest patterned. */
void
make_standard_page(char *page, uint16 lower, uint16 upper, bool compressible)
{
    std::mt19937 random(11);
    for (int i = 0; i < BLCKSZ; i++)
        page[i] = compressible ? (char) (i % 4) : (char) random();
    memset(page + lower, 0, upper - lower);
    PageHeaderData header = {};
    header.lower = lower;
    header.upper = upper;
    header.special = BLCKSZ;
    memcpy(page, &header, sizeof(header));
}

std::string
decompress(uint8 method_bit, const std::string &compressed, size_t raw_length)
{
    std::string raw(raw_length, '\0');
    int64 got = -1;
    if (method_bit == PAGEIMG_COMPRESS_ZSTD)
        got = (int64) ZSTD_decompress(raw.data(), raw_length, compressed.data(), compressed.size());
    else if (method_bit == PAGEIMG_COMPRESS_LZ4)
        got = LZ4_decompress_safe(compressed.data(), raw.data(), (int) compressed.size(),
                                  (int) raw_length);
    else
        got = qzlz_decompress(compressed.data(), (int32) compressed.size(), raw.data(),
                              (int32) raw_length, true);
    return got == (int64) raw_length ? raw : std::string("decompression failed");
}

} // namespace

/* Images: the hole left out, compressed only when it pays, hole length stored when compressed. */
TEST_F(RecordLayout, PageImagesWithAndWithoutHole)
{
    struct Case
    {
        const char *what;
        int compression;
        uint8 flags;
        bool compressible;
        uint8 expected_info;    /* PAGEIMG_* bits */
        bool hole_length_field; /* stored only for compressed images with a hole */
    };
    const Case cases[] = {
        {"plain, no hole", WAL_COMPRESSION_NONE, REGBLK_FORCE_IMAGE, true, PAGEIMG_APPLY, false},
        {"plain, hole", WAL_COMPRESSION_NONE, REGBLK_FORCE_IMAGE | REGBLK_STANDARD, true,
         PAGEIMG_APPLY | PAGEIMG_HAS_HOLE, false},
        {"zstd, hole", WAL_COMPRESSION_ZSTD, REGBLK_FORCE_IMAGE | REGBLK_STANDARD, true,
         PAGEIMG_APPLY | PAGEIMG_HAS_HOLE | PAGEIMG_COMPRESS_ZSTD, true},
        {"lz4, no hole", WAL_COMPRESSION_LZ4, REGBLK_FORCE_IMAGE, true,
         PAGEIMG_APPLY | PAGEIMG_COMPRESS_LZ4, false},
        {"qzlz, hole", WAL_COMPRESSION_QZLZ, REGBLK_FORCE_IMAGE | REGBLK_STANDARD, true,
         PAGEIMG_APPLY | PAGEIMG_HAS_HOLE | PAGEIMG_COMPRESS_QZLZ, true},
        {"zstd on noise: stored plain", WAL_COMPRESSION_ZSTD, REGBLK_FORCE_IMAGE | REGBLK_STANDARD,
         false, PAGEIMG_APPLY | PAGEIMG_HAS_HOLE, false},
    };
    const uint16 lower = 64, upper = 8000;

    for (const Case &c : cases) {
        alignas(8) char page[BLCKSZ];
        make_standard_page(page, lower, upper, c.compressible);
        wal_compression = c.compression;
        XLogBeginInsert();
        XLogRegisterBlock(0, &kRecordLocator, MAIN_FORKNUM, 3, page, c.flags);
        ReadRecord record = insert_and_read(10, 0x00);

        bool has_hole = c.expected_info & PAGEIMG_HAS_HOLE;
        std::string without_hole = has_hole ? std::string(page, lower) +
                                                  std::string(page + upper, BLCKSZ - upper)
                                            : std::string(page, BLCKSZ);
        const std::string &bytes = record.bytes;
        ASSERT_GE(bytes.size(), 24u + 9u) << c.what;
        EXPECT_EQ((uint8) bytes[24], 0) << c.what;
        EXPECT_EQ((uint8) bytes[25], BLOCKREF_HAS_IMAGE) << c.what;
        uint16 image_length, hole_offset;
        memcpy(&image_length, bytes.data() + 28, 2);
        memcpy(&hole_offset, bytes.data() + 30, 2);
        EXPECT_EQ((uint8) bytes[32], c.expected_info) << c.what;
        EXPECT_EQ(hole_offset, has_hole ? lower : 0) << c.what;

        size_t cursor = 33;
        if (c.hole_length_field) {
            uint16 hole_length;
            memcpy(&hole_length, bytes.data() + cursor, 2);
            EXPECT_EQ(hole_length, upper - lower) << c.what;
            cursor += 2;
        }
        EXPECT_EQ(bytes.substr(cursor, 12), locator_bytes(kRecordLocator)) << c.what;
        EXPECT_EQ(bytes.substr(cursor + 12, 4), le<uint32>(3)) << c.what;
        cursor += 16;
        std::string image = bytes.substr(cursor);
        EXPECT_EQ(image.size(), image_length) << c.what;
        uint8 method = c.expected_info & PAGEIMG_COMPRESS_MASK;
        if (method != 0) {
            EXPECT_LT(image_length, without_hole.size() - 2) << c.what;
            EXPECT_EQ(decompress(method, image, without_hole.size()), without_hole) << c.what;
        } else {
            EXPECT_EQ(image, without_hole) << c.what;
        }
    }
}

/* Every page a long record continues onto is flagged with the bytes still to come. */
TEST_F(RecordLayout, LongRecordMarksEveryContinuationPage)
{
    std::string payload(3 * XLOG_BLCKSZ + 100, 'q');
    XLogBeginInsert();
    XLogRegisterData(payload.data(), (uint32) payload.size());
    XLogRecPtr end = XLogInsert(20, 0x20);
    XLogRecPtr start = ProcLastRecPtr;
    XLogFlush(end);

    uint32 total = 24 + 5 + (uint32) payload.size();
    uint32 written = (uint32) (XLOG_BLCKSZ - start % XLOG_BLCKSZ);
    int pages = 0;
    for (XLogRecPtr page = XLogPageStart(start) + XLOG_BLCKSZ; page < end; page += XLOG_BLCKSZ) {
        std::string bytes = read_log_bytes(page, page + SizeOfXLogShortPHD);
        XLogPageHeaderData header;
        memcpy(&header, bytes.data(), sizeof(header));
        EXPECT_TRUE(header.info & PAGEHDR_FIRST_IS_CONTRECORD) << "page " << pages;
        EXPECT_EQ(header.rem_len, total - written) << "page " << pages;
        written += XLOG_BLCKSZ - SizeOfXLogShortPHD;
        pages++;
    }
    EXPECT_EQ(pages, 3);

    ReadRecord record;
    ASSERT_EQ(reader_.read(start, &record), "");
    EXPECT_EQ(record.bytes.size(), total);

    /* The record after it is not a continuation. */
    XLogBeginInsert();
    XLogRegisterData("z", 1);
    XLogRecPtr next_end = XLogInsert(20, 0x20);
    XLogFlush(next_end);
    EXPECT_EQ(ProcLastRecPtr, SegmentReader::next_start(end));
}

/* A record ending exactly at a page end leaves the next page without a continuation. */
TEST_F(RecordLayout, RecordEndingAtPageEndClaimsNothingOfTheNextPage)
{
    /* First page of a segment holds 8,152 usable bytes: fill it exactly. */
    std::string payload(8152 - 24 - 5, 'e');
    XLogBeginInsert();
    XLogRegisterData(payload.data(), (uint32) payload.size());
    XLogRecPtr end = XLogInsert(20, 0x20);
    EXPECT_EQ(end, kFirstRecord - SizeOfXLogLongPHD + XLOG_BLCKSZ);

    XLogBeginInsert();
    XLogRegisterData("n", 1);
    XLogRecPtr next_end = XLogInsert(20, 0x20);
    EXPECT_EQ(ProcLastRecPtr, end + SizeOfXLogShortPHD);
    XLogFlush(next_end);

    std::string bytes = read_log_bytes(end, end + SizeOfXLogShortPHD);
    XLogPageHeaderData header;
    memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.info & PAGEHDR_FIRST_IS_CONTRECORD, 0);
    EXPECT_EQ(header.rem_len, 0u);
    EXPECT_EQ(header.magic, XLOG_PAGE_MAGIC);
    EXPECT_EQ(header.pageaddr, end);
    EXPECT_EQ(header.timeline, kTestTimeline);
}

/* The first page of a segment carries the long header naming the cluster and sizes. */
TEST_F(RecordLayout, SegmentStartsWithLongPageHeader)
{
    XLogBeginInsert();
    XLogRegisterData("a", 1);
    XLogFlush(XLogInsert(20, 0x20));

    std::string bytes = read_log_bytes(kTestSegmentSize, kTestSegmentSize + SizeOfXLogLongPHD);
    XLogLongPageHeaderData header;
    ASSERT_EQ(bytes.size(), sizeof(header));
    memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.std.magic, XLOG_PAGE_MAGIC);
    EXPECT_EQ(header.std.info, PAGEHDR_LONG_HEADER | PAGEHDR_BKP_REMOVABLE);
    EXPECT_EQ(header.std.pageaddr, (XLogRecPtr) kTestSegmentSize);
    EXPECT_EQ(header.system_identifier, kTestSystemIdentifier);
    EXPECT_EQ(header.seg_size, (uint32) kTestSegmentSize);
    EXPECT_EQ(header.blcksz, (uint32) XLOG_BLCKSZ);
    EXPECT_EQ(header.std.padding, 0u);
}

/* Usable-byte positions and log positions, both ways, at the boundaries that matter. */
TEST(LogPositions, UsableBytesConvertBothWays)
{
    const uint64 us1 = UsableBytesInSegment(1024 * 1024);
    const uint64 us16 = UsableBytesInSegment(16 * 1024 * 1024);
    EXPECT_EQ(us1, 128u * 8168 - 16);
    EXPECT_EQ(us16, 2048u * 8168 - 16);

    struct Case
    {
        int segsize;
        uint64 usable;
        XLogRecPtr start_form;
        XLogRecPtr end_form;
    };
    const Case cases[] = {
        {1 << 20, 0, 40, 0},
        {1 << 20, 8151, 8191, 8191},
        {1 << 20, 8152, 8192 + 24, 8192},
        {1 << 20, 8157, 8192 + 29, 8192 + 29},
        {1 << 20, 8152 + 8168, 16384 + 24, 16384},
        {1 << 20, us1 - 1, (1 << 20) - 1, (1 << 20) - 1},
        {1 << 20, us1, (1 << 20) + 40, 1 << 20},
        {1 << 20, 3 * us1 + 100, 3 * (1 << 20) + 140, 3 * (1 << 20) + 140},
        {16 << 20, us16, (16 << 20) + 40, 16 << 20},
        {16 << 20, us16 + 8152, (16 << 20) + 8192 + 24, (16 << 20) + 8192},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UsableBytePosToLSNForSize(c.usable, c.segsize, false), c.start_form)
            << "usable " << c.usable << " start form";
        EXPECT_EQ(UsableBytePosToLSNForSize(c.usable, c.segsize, true), c.end_form)
            << "usable " << c.usable << " end form";
        EXPECT_EQ(LSNToUsableBytePosForSize(c.start_form, c.segsize), c.usable)
            << "position " << c.start_form;
        EXPECT_EQ(LSNToUsableBytePosForSize(c.end_form, c.segsize), c.usable)
            << "position " << c.end_form;
    }

    /* Segment arithmetic of an end position at a boundary. */
    EXPECT_EQ(XLByteToSeg(1 << 20, 1 << 20), 1u);
    EXPECT_EQ(XLByteToPrevSeg(1 << 20, 1 << 20), 0u);
    EXPECT_EQ(XLogSegmentOffset((3 << 20) + 17, 1 << 20), 17u);
}

/* File names: three upper-case parts; only exact upper-case forms are recognised. */
TEST(LogPositions, SegmentFileNames)
{
    struct NameCase
    {
        int segsize;
        XLogSegNo segno;
        TimeLineID tli;
        const char *name;
    };
    const NameCase names[] = {
        {16 << 20, 0x12345, 1, "000000010000012300000045"},
        {16 << 20, 255, 2, "0000000200000000000000FF"},
        {1 << 20, 4097, 1, "000000010000000100000001"},
        {1 << 20, 4095, 1, "000000010000000000000FFF"},
        {1 << 30, 5, 0xA, "0000000A0000000100000001"},
    };
    const std::regex segment_name("^[0-9A-F]{24}$");
    for (const NameCase &c : names) {
        char name[MAXFNAMELEN];
        XLogFileName(name, c.tli, c.segno, c.segsize);
        EXPECT_STREQ(name, c.name);
        EXPECT_TRUE(std::regex_match(name, segment_name));
        EXPECT_TRUE(IsXLogFileName(name));
        TimeLineID tli;
        XLogSegNo segno;
        XLogFromFileName(name, &tli, &segno, c.segsize);
        EXPECT_EQ(tli, c.tli);
        EXPECT_EQ(segno, c.segno);
    }

    struct KindCase
    {
        const char *name;
        bool segment, partial, backup, history;
    };
    const KindCase kinds[] = {
        {"000000010000000000000001", true, false, false, false},
        {"00000001000000000000000a", false, false, false, false},
        {"00000001000000000000000", false, false, false, false},
        {"0000000100000000000000011", false, false, false, false},
        {"000000010000000000000001.partial", false, true, false, false},
        {"000000010000000000000001.00000028.backup", false, false, true, false},
        {"00000002.history", false, false, false, true},
        {"0000000g.history", false, false, false, false},
        {"xlogtemp.123", false, false, false, false},
    };
    for (const KindCase &c : kinds) {
        EXPECT_EQ(IsXLogFileName(c.name), c.segment) << c.name;
        EXPECT_EQ(IsPartialXLogFileName(c.name), c.partial) << c.name;
        EXPECT_EQ(IsBackupHistoryFileName(c.name), c.backup) << c.name;
        EXPECT_EQ(IsTLHistoryFileName(c.name), c.history) << c.name;
    }
}
