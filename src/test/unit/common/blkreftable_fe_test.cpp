/*
 * blkreftable_fe_test.cpp
 *    Block reference tables in the client build, as the summary tools use them: a table
 *    written and read back, and a damaged file reported through the tool's error callback.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/blkreftable.h"

namespace {

struct MemoryFile
{
    std::string bytes;
    size_t cursor = 0;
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
    size_t n = std::min((size_t) length, file->bytes.size() - file->cursor);
    memcpy(data, file->bytes.data() + file->cursor, n);
    file->cursor += n;
    return (int) n;
}

/* A tool would print the message and exit; the test throws it instead. */
void
report(void *arg, const char *format, ...)
{
    char message[512];
    va_list args;

    va_start(args, format);
    qz_vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    throw std::runtime_error(message);
}

std::vector<BlockNumber>
read_blocks(MemoryFile *file, RelFileLocator *rlocator, BlockNumber *limit)
{
    std::vector<BlockNumber> result;
    BlockRefTableReader *reader =
        CreateBlockRefTableReader(read_from_memory, file, "00000001.summary", report, nullptr);
    ForkNumber forknum;
    EXPECT_TRUE(BlockRefTableReaderNextRelation(reader, rlocator, &forknum, limit));
    BlockNumber blocks[100];
    unsigned count;
    while ((count = BlockRefTableReaderGetBlocks(reader, blocks, 100)) > 0)
        result.insert(result.end(), blocks, blocks + count);
    EXPECT_FALSE(BlockRefTableReaderNextRelation(reader, rlocator, &forknum, limit));
    DestroyBlockRefTableReader(reader);
    return result;
}

} // namespace

TEST(BlockRefTableFrontend, RoundTripAndDamage)
{
    BlockRefTable *table = CreateEmptyBlockRefTable();
    RelFileLocator rel = {1663, 5, 16384};
    std::vector<BlockNumber> expected;
    for (BlockNumber block = 0; block < 5000; block++) {
        BlockRefTableMarkBlockModified(table, &rel, VISIBILITYMAP_FORKNUM, block * 3);
        expected.push_back(block * 3);
    }
    BlockRefTableSetLimitBlock(table, &rel, VISIBILITYMAP_FORKNUM, 9000);
    expected.resize(3000);

    MemoryFile file;
    WriteBlockRefTable(table, write_to_memory, &file);
    RelFileLocator found;
    BlockNumber limit;
    EXPECT_EQ(read_blocks(&file, &found, &limit), expected);
    EXPECT_TRUE(RelFileLocatorEquals(found, rel));
    EXPECT_EQ(limit, 9000u);

    file.cursor = 0;
    file.bytes[100] ^= 0x10;
    try {
        read_blocks(&file, &found, &limit);
        FAIL() << "damage not reported";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()).rfind("file \"00000001.summary\" has wrong checksum", 0),
                  0u);
    }
}
