/*
 * blkreftable_test.cpp
 *    Block reference tables: chunk forms (arrays and bitmaps), limit blocks, range fetches,
 *    the hash table under many entries, the file format byte by byte, round trips of random
 *    tables through the writer and the reader against a simple model, and damaged files
 *    (truncated at every length, every byte changed, impossible chunk counts) reported
 *    through the error callback and never read past a buffer.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/blkreftable.h"
#include "error_capture.h"
#include "port/qz_crc32c.h"

namespace {

/* A file in memory; reads hand out at most read_limit bytes per call. */
struct MemoryFile
{
    std::string bytes;
    size_t cursor = 0;
    int read_limit = INT32_MAX;
};

int
write_to_memory(void *arg, void *data, int length)
{
    static_cast<MemoryFile *>(arg)->bytes.append((const char *) data, length);
    return length;
}

int
read_from_memory(void *arg, void *data, int length)
{
    MemoryFile *file = static_cast<MemoryFile *>(arg);
    size_t n = std::min({(size_t) length, (size_t) file->read_limit,
                         file->bytes.size() - file->cursor});
    memcpy(data, file->bytes.data() + file->cursor, n);
    file->cursor += n;
    return (int) n;
}

/* The server's way of reporting: an ERROR, which the reader never returns from. */
void
raise_error(void *arg, const char *format, ...)
{
    char message[512];
    va_list args;

    va_start(args, format);
    qz_vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    ereport(ERROR, errmsg_internal("%s", message));
}

RelFileLocator
locator(Oid spc, Oid db, RelFileNumber rel)
{
    return RelFileLocator{spc, db, rel};
}

std::vector<BlockNumber>
entry_blocks(BlockRefTableEntry *entry, BlockNumber start = 0,
             BlockNumber stop = InvalidBlockNumber)
{
    /* One buffer for every call: zeroing a fresh one each time cost more than the fetches. */
    static std::vector<BlockNumber> buffer(200000);
    int count = BlockRefTableEntryGetBlocks(entry, start, stop, buffer.data(), (int) buffer.size());
    return std::vector<BlockNumber>(buffer.begin(), buffer.begin() + count);
}

std::string
write_table(BlockRefTable *table)
{
    MemoryFile file;
    WriteBlockRefTable(table, write_to_memory, &file);
    return file.bytes;
}

/* What a file holds: per fork, the limit block and the blocks in file order. */
using Key = std::tuple<Oid, Oid, RelFileNumber, int>;
struct ForkContents
{
    BlockNumber limit_block = InvalidBlockNumber;
    std::vector<BlockNumber> blocks;
    bool operator==(const ForkContents &) const = default;
};
using FileContents = std::vector<std::pair<Key, ForkContents>>;

FileContents
read_file(const std::string &bytes, int batch = 1000, int read_limit = INT32_MAX)
{
    MemoryFile file;
    file.bytes = bytes;
    file.read_limit = read_limit;
    FileContents contents;

    BlockRefTableReader *reader =
        CreateBlockRefTableReader(read_from_memory, &file, "summary", raise_error, nullptr);
    RelFileLocator rlocator;
    ForkNumber forknum;
    BlockNumber limit_block;
    std::vector<BlockNumber> blocks(batch);
    while (BlockRefTableReaderNextRelation(reader, &rlocator, &forknum, &limit_block)) {
        ForkContents fork;
        fork.limit_block = limit_block;
        unsigned count;
        while ((count = BlockRefTableReaderGetBlocks(reader, blocks.data(), batch)) > 0)
            fork.blocks.insert(fork.blocks.end(), blocks.begin(), blocks.begin() + count);
        contents.push_back({Key(rlocator.spcOid, rlocator.dbOid, rlocator.relNumber, forknum),
                            fork});
    }
    DestroyBlockRefTableReader(reader);
    EXPECT_EQ(file.cursor, file.bytes.size()) << "the whole file is read";
    return contents;
}

/* The message of the ERROR that reading the file raises, or "" when it reads cleanly. */
std::string
read_error(const std::string &bytes)
{
    ErrorData *error = capture_error([&] { read_file(bytes); });
    return error != nullptr ? std::string(error->message) : std::string();
}

uint32
word_at(const std::string &bytes, size_t offset)
{
    uint32 value;
    memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

const size_t kHeader = 24;
const size_t kEmptyFile = 4 + kHeader + 4;

} // namespace

TEST(BlockRefTable, EmptyFileFormat)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    std::string bytes = write_table(table);

    ASSERT_EQ(bytes.size(), kEmptyFile);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x7B\x13\x2B\x65", 4));
    EXPECT_EQ(bytes.substr(4, kHeader), std::string(kHeader, '\0'));
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, bytes.data(), bytes.size() - 4);
    FIN_CRC32C(crc);
    EXPECT_EQ(word_at(bytes, bytes.size() - 4), crc);
    EXPECT_TRUE(read_file(bytes).empty());
}

TEST(BlockRefTable, ChunkForms)
{
    BlockRefTableEntry *entry = CreateBlockRefTableEntry(locator(1663, 5, 16384), MAIN_FORKNUM);

    /* Blocks 0 and 65,536: two array chunks of one block each. */
    BlockRefTableEntryMarkBlockModified(entry, MAIN_FORKNUM, 65536);
    BlockRefTableEntryMarkBlockModified(entry, MAIN_FORKNUM, 0);
    BlockRefTableEntryMarkBlockModified(entry, MAIN_FORKNUM, 65536); /* again: no change */
    EXPECT_EQ(entry_blocks(entry), (std::vector<BlockNumber>{0, 65536}));

    MemoryFile file;
    BlockRefTableWriter *writer = CreateBlockRefTableWriter(write_to_memory, &file);
    BlockRefTableWriteEntry(writer, entry);
    DestroyBlockRefTableWriter(writer);
    ASSERT_EQ(file.bytes.size(), kEmptyFile + kHeader + 2 * 2 + 2 * 2);
    EXPECT_EQ(word_at(file.bytes, 4 + 16), InvalidBlockNumber); /* no limit */
    EXPECT_EQ(word_at(file.bytes, 4 + 20), 2u);                 /* chunks */
    EXPECT_EQ(word_at(file.bytes, 4 + 24), 0x00010001u);        /* usage 1 and 1 */

    /* 4,096 distinct blocks of one chunk make it a bitmap, stored as 8,192 bytes. */
    BlockRefTableEntry *dense = CreateBlockRefTableEntry(locator(1663, 5, 16385), MAIN_FORKNUM);
    std::vector<BlockNumber> expected;
    for (BlockNumber block = 131072 + 65535; block >= 131072; block -= 16) {
        BlockRefTableEntryMarkBlockModified(dense, MAIN_FORKNUM, block);
        expected.push_back(block);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 4096u);
    EXPECT_EQ(entry_blocks(dense), expected); /* a bitmap hands them out in order */

    file = MemoryFile();
    writer = CreateBlockRefTableWriter(write_to_memory, &file);
    BlockRefTableWriteEntry(writer, dense);
    DestroyBlockRefTableWriter(writer);
    ASSERT_EQ(file.bytes.size(), kEmptyFile + kHeader + 3 * 2 + 8192);
    EXPECT_EQ(word_at(file.bytes, 4 + 20), 3u);
    EXPECT_EQ(word_at(file.bytes, 4 + 24), 0u);    /* chunks 0 and 1 empty */
    EXPECT_EQ((uint16) word_at(file.bytes, 4 + 28), 4096u);
    FileContents contents = read_file(file.bytes, 7);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].second.blocks, expected);

    BlockRefTableFreeEntry(entry);
    BlockRefTableFreeEntry(dense);
}

TEST(BlockRefTable, LimitBlocks)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    RelFileLocator rel = locator(1663, 5, 16384);
    BlockNumber limit;

    EXPECT_EQ(BlockRefTableGetEntry(table, &rel, MAIN_FORKNUM, &limit), nullptr);
    for (BlockNumber block : {20u, 5u, 70000u})
        BlockRefTableMarkBlockModified(table, &rel, MAIN_FORKNUM, block);
    BlockRefTableSetLimitBlock(table, &rel, MAIN_FORKNUM, 10);
    BlockRefTableEntry *entry = BlockRefTableGetEntry(table, &rel, MAIN_FORKNUM, &limit);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(limit, 10u);
    EXPECT_EQ(entry_blocks(entry), (std::vector<BlockNumber>{5}));

    /* A higher limit changes nothing; blocks marked later count again. */
    BlockRefTableSetLimitBlock(table, &rel, MAIN_FORKNUM, 20);
    BlockRefTableMarkBlockModified(table, &rel, MAIN_FORKNUM, 70001);
    entry = BlockRefTableGetEntry(table, &rel, MAIN_FORKNUM, &limit);
    EXPECT_EQ(limit, 10u);
    EXPECT_EQ(entry_blocks(entry), (std::vector<BlockNumber>{5, 70001}));

    /* A limit inside a bitmap chunk clears its bits from the limit on. */
    RelFileLocator dense_rel = locator(1663, 5, 16390);
    for (BlockNumber block = 0; block < 8192; block += 2)
        BlockRefTableMarkBlockModified(table, &dense_rel, FSM_FORKNUM, block);
    BlockRefTableSetLimitBlock(table, &dense_rel, FSM_FORKNUM, 7);
    entry = BlockRefTableGetEntry(table, &dense_rel, FSM_FORKNUM, &limit);
    EXPECT_EQ(entry_blocks(entry), (std::vector<BlockNumber>{0, 2, 4, 6}));

    /* A fork with only a limit is written with no chunks and no usage array. */
    RelFileLocator truncated = locator(1663, 5, 16400);
    BlockRefTableSetLimitBlock(table, &truncated, MAIN_FORKNUM, 0);
    FileContents contents = read_file(write_table(table));
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents[0].first, Key(1663, 5, 16384, MAIN_FORKNUM));
    EXPECT_EQ(contents[0].second.limit_block, 10u);
    EXPECT_EQ(contents[2].first, Key(1663, 5, 16400, MAIN_FORKNUM));
    EXPECT_EQ(contents[2].second, (ForkContents{0, {}}));

    BlockRefTable *only_limit = CreateEmptyBlockRefTable();
    BlockRefTableSetLimitBlock(only_limit, &truncated, MAIN_FORKNUM, 3);
    std::string bytes = write_table(only_limit);
    ASSERT_EQ(bytes.size(), kEmptyFile + kHeader);
    EXPECT_EQ(word_at(bytes, 4 + 16), 3u);
    EXPECT_EQ(word_at(bytes, 4 + 20), 0u);
}

TEST(BlockRefTable, RangeFetches)
{
    BlockRefTableEntry *entry = CreateBlockRefTableEntry(locator(1, 2, 3), MAIN_FORKNUM);

    /* The last allocated chunk (15) is a bitmap; chunk 1 an array in marking order. */
    std::vector<BlockNumber> bitmap_blocks;
    for (BlockNumber offset = 0; offset < 65536; offset += 3)
        bitmap_blocks.push_back(15 * 65536 + offset);
    for (BlockNumber block : bitmap_blocks)
        BlockRefTableEntryMarkBlockModified(entry, MAIN_FORKNUM, block);
    for (BlockNumber block : {65536 + 9, 65536 + 1, 65536 + 65535})
        BlockRefTableEntryMarkBlockModified(entry, MAIN_FORKNUM, block);

    EXPECT_EQ(entry_blocks(entry, 15 * 65536, InvalidBlockNumber), bitmap_blocks);
    EXPECT_EQ(entry_blocks(entry, 65536, 65536 + 65535),
              (std::vector<BlockNumber>{65536 + 9, 65536 + 1}));
    EXPECT_EQ(entry_blocks(entry, 65536 + 2, 131072),
              (std::vector<BlockNumber>{65536 + 9, 65536 + 65535}));
    EXPECT_EQ(entry_blocks(entry, 15 * 65536 + 1, 15 * 65536 + 7),
              (std::vector<BlockNumber>{15 * 65536 + 3, 15 * 65536 + 6}));
    EXPECT_TRUE(entry_blocks(entry, 100, 100).empty());
    EXPECT_TRUE(entry_blocks(entry, 200, 100).empty());

    /* A full output array stops the fetch. */
    BlockNumber two[2];
    EXPECT_EQ(BlockRefTableEntryGetBlocks(entry, 0, InvalidBlockNumber, two, 2), 2);
    EXPECT_EQ(two[0], 65536u + 9);
    EXPECT_EQ(two[1], 65536u + 1);
    BlockRefTableFreeEntry(entry);
}

/*
 * Random tables, from a few modified blocks per fork to tens of thousands (both chunk
 * forms), with limits, and enough forks to grow the hash table several times: lookups and
 * range fetches agree with a model, and the file read back in batches of several sizes
 * and through short reads gives the model's forks in sorted order.
 */
TEST(BlockRefTable, RandomRoundTrips)
{
    std::mt19937 random(4242);

    for (int round = 0; round < 6; round++) {
        BlockRefTable *table = CreateEmptyBlockRefTable();
        std::map<Key, std::pair<BlockNumber, std::set<BlockNumber>>> model;
        int forks = round < 3 ? 50 : 20000;

        for (int n = 0; n < forks; n++) {
            RelFileLocator rel = locator(1663 + random() % 3, random() % 5,
                                         16384 + (RelFileNumber) (random() % 100000));
            ForkNumber fork = (ForkNumber) (random() % 4);
            Key key(rel.spcOid, rel.dbOid, rel.relNumber, fork);
            auto &[limit, blocks] = model.try_emplace(key, InvalidBlockNumber,
                                                      std::set<BlockNumber>())
                                        .first->second;
            bool dense = round < 3 && n % 10 == 0;
            int count = dense ? 20000 : 1 + (int) (random() % 6);
            BlockNumber base = (BlockNumber) (random() % 4) * 65536 * (random() % 3);
            for (int i = 0; i < count; i++) {
                BlockNumber block = base + (BlockNumber) (random() % (dense ? 70000 : 4000000));
                BlockRefTableMarkBlockModified(table, &rel, fork, block);
                blocks.insert(block);
            }
            if (random() % 4 == 0) {
                BlockNumber new_limit = (BlockNumber) (random() % 200000);
                BlockRefTableSetLimitBlock(table, &rel, fork, new_limit);
                if (new_limit < limit) {
                    limit = new_limit;
                    blocks.erase(blocks.lower_bound(new_limit), blocks.end());
                }
            }
        }

        FileContents expected;
        for (auto &[key, fork] : model) {
            RelFileLocator rel =
                locator(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            BlockNumber limit;
            BlockRefTableEntry *entry =
                BlockRefTableGetEntry(table, &rel, (ForkNumber) std::get<3>(key), &limit);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(limit, fork.first);
            std::vector<BlockNumber> blocks = entry_blocks(entry);
            std::sort(blocks.begin(), blocks.end());
            ASSERT_EQ(blocks, std::vector<BlockNumber>(fork.second.begin(), fork.second.end()));

            BlockNumber start = (BlockNumber) (random() % 300000);
            BlockNumber stop = start + (BlockNumber) (random() % 300000);
            std::vector<BlockNumber> window = entry_blocks(entry, start, stop);
            std::sort(window.begin(), window.end());
            std::vector<BlockNumber> expected_window(fork.second.lower_bound(start),
                                                     fork.second.lower_bound(stop));
            ASSERT_EQ(window, expected_window) << start << " " << stop;

            expected.push_back({key, ForkContents{fork.first, blocks}});
        }
        RelFileLocator absent = locator(1, 1, 1);
        BlockNumber untouched = 77;
        EXPECT_EQ(BlockRefTableGetEntry(table, &absent, MAIN_FORKNUM, &untouched), nullptr);
        EXPECT_EQ(untouched, 77u);

        std::string bytes = write_table(table);
        for (auto [batch, read_limit] : {std::pair{1, 1000}, std::pair{997, 333},
                                         std::pair{100000, INT32_MAX}}) {
            FileContents contents = read_file(bytes, batch, read_limit);
            for (auto &[key, fork] : contents)
                std::sort(fork.blocks.begin(), fork.blocks.end());
            ASSERT_EQ(contents, expected) << "round " << round << " batch " << batch;
        }
    }
}

/* A block in the last chunk: 65,536 chunks, so a usage array larger than the I/O buffer. */
TEST(BlockRefTable, LastChunkAndLargePieces)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    RelFileLocator rel = locator(1663, 1, 2);

    BlockRefTableMarkBlockModified(table, &rel, MAIN_FORKNUM, 0xFFFFFFFE);
    BlockRefTableMarkBlockModified(table, &rel, MAIN_FORKNUM, 3);
    std::string bytes = write_table(table);
    EXPECT_EQ(bytes.size(), kEmptyFile + kHeader + 65536 * 2 + 2 + 2);
    FileContents contents = read_file(bytes);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].second.blocks, (std::vector<BlockNumber>{3, 0xFFFFFFFE}));
}

TEST(BlockRefTable, DamagedFiles)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    for (RelFileNumber rel = 1; rel <= 3; rel++) {
        RelFileLocator rlocator = locator(1663, 1, rel);
        for (BlockNumber block = 0; block < (rel == 2 ? 5000u : 40u); block++)
            BlockRefTableMarkBlockModified(table, &rlocator, MAIN_FORKNUM, block * rel);
    }
    std::string bytes = write_table(table);
    ASSERT_EQ(read_error(bytes), "");

    std::string bad_magic = bytes;
    bad_magic[0] = 0x7C;
    EXPECT_EQ(read_error(bad_magic),
              "file \"summary\" has wrong magic number: expected 1697321851, found 1697321852");

    /* A changed byte inside chunk data is caught by the checksum at the terminator. */
    std::string bad_data = bytes;
    bad_data[4 + kHeader + 2 + 10] ^= 0x01;
    EXPECT_EQ(read_error(bad_data).rfind("file \"summary\" has wrong checksum: expected ", 0), 0u);

    /* Truncated anywhere (every length in the headers and the last bytes, a sample
       between): reported, never read beyond. */
    for (size_t length = 0; length < bytes.size();
         length += (length < 300 || length + 40 > bytes.size()) ? 1 : 61) {
        std::string message = read_error(bytes.substr(0, length));
        ASSERT_EQ(message, "file \"summary\" ends unexpectedly") << length;
    }

    /* Any single byte changed: an error, whichever one it is. */
    for (size_t offset = 0; offset < bytes.size(); offset += (offset < 200 ? 1 : 97)) {
        std::string damaged = bytes;
        damaged[offset] ^= 0x5A;
        ASSERT_NE(read_error(damaged), "") << offset;
    }

    /* A chunk usage above 4,096 is refused before anything is read into the chunk buffer. */
    std::string big_usage = bytes;
    uint16 usage = 4097;
    memcpy(&big_usage[4 + kHeader], &usage, sizeof(usage));
    EXPECT_EQ(read_error(big_usage), "file \"summary\" has invalid chunk usage: 4097");
    usage = 0xFFFF;
    memcpy(&big_usage[4 + kHeader], &usage, sizeof(usage));
    EXPECT_EQ(read_error(big_usage), "file \"summary\" has invalid chunk usage: 65535");

    /* So is a chunk count whose blocks would not fit 32 bits. */
    std::string many_chunks = bytes;
    uint32 nchunks = 65537;
    memcpy(&many_chunks[4 + 20], &nchunks, sizeof(nchunks));
    EXPECT_EQ(read_error(many_chunks), "file \"summary\" has invalid number of chunks: 65537");

    /* And a fork number no fork has. */
    for (int32 fork : {-1, MAX_FORKNUM + 1, 90}) {
        std::string bad_fork = bytes;
        memcpy(&bad_fork[4 + 12], &fork, sizeof(fork));
        EXPECT_EQ(read_error(bad_fork),
                  "file \"summary\" has invalid fork number: " + std::to_string(fork));
    }
}

/* After the error callback raised, the reader can still be destroyed and a new one works. */
TEST(BlockRefTable, ReaderAfterAnError)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    RelFileLocator rel = locator(1663, 1, 2);
    BlockRefTableMarkBlockModified(table, &rel, MAIN_FORKNUM, 9);
    std::string bytes = write_table(table);

    MemoryFile file;
    file.bytes = bytes.substr(0, bytes.size() - 2);
    BlockRefTableReader *reader =
        CreateBlockRefTableReader(read_from_memory, &file, "summary", raise_error, nullptr);
    RelFileLocator rlocator;
    ForkNumber forknum;
    BlockNumber limit, block;
    ASSERT_TRUE(BlockRefTableReaderNextRelation(reader, &rlocator, &forknum, &limit));
    ASSERT_EQ(BlockRefTableReaderGetBlocks(reader, &block, 1), 1u);
    ASSERT_EQ(BlockRefTableReaderGetBlocks(reader, &block, 1), 0u);
    ErrorData *error = capture_error(
        [&] { BlockRefTableReaderNextRelation(reader, &rlocator, &forknum, &limit); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "file \"summary\" ends unexpectedly");
    DestroyBlockRefTableReader(reader);

    FileContents contents = read_file(bytes);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].second.blocks, (std::vector<BlockNumber>{9}));
}
