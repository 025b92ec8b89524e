/*
 * logtape_test.cpp
 *    Logical tapes: many blocks on several tapes written interleaved and read back with
 *    buffers of several sizes; the block format as it lies in the file; freezing with
 *    seeks, tells, backspaces and repeated reads; reuse of read blocks keeping the file
 *    small (and no reuse once free space is forgotten); runs of preallocated blocks; a
 *    leader importing its workers' tapes; and the errors of misuse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "../../storage/storage_test_support.h"
#include "error_capture.h"
#include "storage/buffile.h"
#include "utils/logtape.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace {

/* Payload bytes of a block, before its two link words. */
constexpr int logtape_payload = BLCKSZ - 16;

struct LogtapeBlockLinks
{
    int64 prev;
    int64 next;
};

class LogtapeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        init_storage_access_once();
        std::filesystem::create_directories("base");
        saved_owner_ = CurrentResourceOwner;
        owner_ = ResourceOwnerCreate(nullptr, "logtape test");
        CurrentResourceOwner = owner_;
        context_ = AllocSetContextCreate(CurrentMemoryContext, "logtape test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = saved_owner_;
        ResourceOwnerDelete(owner_);
        AtEOXact_Files(false);
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    /* The links of a block of a worker's file, read from the disk. */
    static LogtapeBlockLinks links_of(const std::string &path, int64 block)
    {
        LogtapeBlockLinks links{};
        FILE *file = fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr)
            return links;
        fseek(file, (long) (block * BLCKSZ + logtape_payload), SEEK_SET);
        EXPECT_EQ(fread(&links, sizeof(links), 1, file), 1u);
        fclose(file);
        return links;
    }

    /* The file of worker 0's set below base/qzsql_tmp. */
    static std::string worker_file()
    {
        for (const auto &entry :
             std::filesystem::recursive_directory_iterator("base/qzsql_tmp"))
            if (entry.path().filename() == "0.0")
                return entry.path().string();
        return "";
    }

    ScratchWorkDir scratch_;
    ResourceOwner saved_owner_ = nullptr;
    ResourceOwner owner_ = nullptr;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
};

std::string
logtape_read_all(LogicalTape *tape)
{
    std::string result;
    char piece[1000];
    size_t got;
    while ((got = LogicalTapeRead(tape, piece, sizeof(piece))) > 0)
        result.append(piece, got);
    return result;
}

std::string
logtape_pattern(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(length, '\0');
    for (char &c : text)
        c = (char) ('a' + random() % 26);
    return text;
}

TEST_F(LogtapeTest, InterleavedTapesReadBackWithAnyBufferSize)
{
    const size_t buffer_sizes[] = {0, BLCKSZ, 100000, 3 * BLCKSZ + 5, 1 << 20};
    for (size_t buffer_size : buffer_sizes) {
        LogicalTapeSet *set = LogicalTapeSetCreate(false, nullptr, -1);
        std::vector<LogicalTape *> tapes;
        std::vector<std::string> expected(3);
        for (int i = 0; i < 3; i++)
            tapes.push_back(LogicalTapeCreate(set));

        /* Records of varying lengths, the tapes taking turns. */
        std::mt19937 random(7);
        for (int record = 0; record < 600; record++) {
            int tape = record % 3;
            std::string text = logtape_pattern(1 + random() % 900, record);
            LogicalTapeWrite(tapes[tape], text.data(), text.size());
            expected[tape] += text;
        }
        for (int i = 0; i < 3; i++) {
            LogicalTapeRewindForRead(tapes[i], buffer_size);
            EXPECT_EQ(logtape_read_all(tapes[i]), expected[i]) << "buffer " << buffer_size;
            char byte;
            EXPECT_EQ(LogicalTapeRead(tapes[i], &byte, 1), 0u) << "stays at the end";
            LogicalTapeClose(tapes[i]);
        }

        /* The data needs this many blocks; the file holds no more. */
        size_t total = expected[0].size() + expected[1].size() + expected[2].size();
        int64 needed = 0;
        for (const std::string &text : expected)
            needed += (int64) ((text.size() + logtape_payload - 1) / logtape_payload);
        EXPECT_EQ(LogicalTapeSetBlocks(set), needed) << total;
        LogicalTapeSetClose(set);
    }
}

TEST_F(LogtapeTest, BlocksCarryTheirLinksAndTheLastOneItsLength)
{
    const struct
    {
        size_t length;
        std::vector<int64> nexts; /* the next word of each block of the tape, in order */
    } cases[] = {
        {100, {-100}},
        {(size_t) logtape_payload, {-logtape_payload}},
        {(size_t) logtape_payload + 1, {1, -1}},
        {0, {}},
    };
    for (const auto &test_case : cases) {
        SharedFileSet fileset;
        SharedFileSetInit(&fileset, nullptr);
        LogicalTapeSet *set = LogicalTapeSetCreate(false, &fileset, 0);
        LogicalTape *tape = LogicalTapeCreate(set);
        std::string text = logtape_pattern(test_case.length, 3);
        LogicalTapeWrite(tape, text.data(), text.size());
        TapeHandoff handoff;
        LogicalTapeFreeze(tape, &handoff);

        std::string path = worker_file();
        EXPECT_EQ(handoff.firstBlock, test_case.nexts.empty() ? -1 : 0);
        for (size_t block = 0; block < test_case.nexts.size(); block++) {
            LogtapeBlockLinks links = links_of(path, (int64) block);
            EXPECT_EQ(links.prev, (int64) block - 1) << test_case.length;
            EXPECT_EQ(links.next, test_case.nexts[block]) << test_case.length;
        }
        EXPECT_EQ(logtape_read_all(tape), text) << "a frozen tape reads from its start";
        LogicalTapeClose(tape);
        LogicalTapeSetClose(set);
        SharedFileSetDeleteAll(&fileset);
    }
}

TEST_F(LogtapeTest, FrozenTapesSeekTellBackspaceAndReadAgain)
{
    LogicalTapeSet *set = LogicalTapeSetCreate(false, nullptr, -1);
    LogicalTape *tape = LogicalTapeCreate(set);
    std::string text = logtape_pattern(5 * logtape_payload + 123, 11);
    LogicalTapeWrite(tape, text.data(), text.size());
    LogicalTapeFreeze(tape, nullptr);

    /* Positions told while reading are the places to come back to. */
    std::vector<std::pair<int64, int>> positions;
    std::vector<size_t> offsets;
    char piece[3000];
    size_t done = 0;
    for (;;) {
        int64 block;
        int offset;
        LogicalTapeTell(tape, &block, &offset);
        positions.push_back({block, offset});
        offsets.push_back(done);
        size_t got = LogicalTapeRead(tape, piece, sizeof(piece));
        if (got == 0)
            break;
        EXPECT_EQ(std::string(piece, got), text.substr(done, got));
        done += got;
    }
    EXPECT_EQ(done, text.size());
    for (size_t i = positions.size(); i-- > 0;) {
        LogicalTapeSeek(tape, positions[i].first, positions[i].second);
        size_t got = LogicalTapeRead(tape, piece, 100);
        EXPECT_EQ(std::string(piece, got), text.substr(offsets[i], 100)) << i;
    }

    /* Backspacing across several blocks from the end, then past the start. */
    LogicalTapeSeek(tape, positions.back().first, positions.back().second);
    EXPECT_EQ(LogicalTapeBackspace(tape, 3 * logtape_payload), (size_t) 3 * logtape_payload);
    size_t got = LogicalTapeRead(tape, piece, 10);
    EXPECT_EQ(std::string(piece, got), text.substr(text.size() - 3 * logtape_payload, 10));
    EXPECT_EQ(LogicalTapeBackspace(tape, text.size()),
              text.size() - 3 * logtape_payload + 10)
        << "only what lies before the position";
    got = LogicalTapeRead(tape, piece, 10);
    EXPECT_EQ(std::string(piece, got), text.substr(0, 10));

    ErrorData *error = capture_error([&] { LogicalTapeSeek(tape, 0, logtape_payload + 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid tape seek position");

    /* A frozen tape keeps its blocks: a rewind reads it all again. */
    LogicalTapeRewindForRead(tape, 1 << 20);
    EXPECT_EQ(logtape_read_all(tape), text);
    LogicalTapeRewindForRead(tape, 0);
    EXPECT_EQ(logtape_read_all(tape), text);
    LogicalTapeClose(tape);
    LogicalTapeSetClose(set);
}

TEST_F(LogtapeTest, ReadBlocksAreReusedBeforeTheFileGrows)
{
    LogicalTapeSet *set = LogicalTapeSetCreate(false, nullptr, -1);
    const int blocks = 40;
    LogicalTape *first = LogicalTapeCreate(set);
    LogicalTape *second = LogicalTapeCreate(set);
    std::string a = logtape_pattern((size_t) blocks * logtape_payload / 2, 1);
    std::string b = logtape_pattern((size_t) blocks * logtape_payload / 2, 2);
    for (size_t at = 0; at < a.size(); at += 1000) {
        LogicalTapeWrite(first, a.data() + at, std::min<size_t>(1000, a.size() - at));
        LogicalTapeWrite(second, b.data() + at, std::min<size_t>(1000, b.size() - at));
    }
    LogicalTapeRewindForRead(first, BLCKSZ);
    LogicalTapeRewindForRead(second, BLCKSZ);
    int64 before = LogicalTapeSetBlocks(set);
    EXPECT_EQ(before, blocks);

    /* Merge both onto a third tape: it lives on the blocks the two give up. */
    LogicalTape *merged = LogicalTapeCreate(set);
    std::string expected;
    char piece[500];
    for (;;) {
        size_t got_a = LogicalTapeRead(first, piece, sizeof(piece));
        LogicalTapeWrite(merged, piece, got_a);
        expected.append(piece, got_a);
        size_t got_b = LogicalTapeRead(second, piece, sizeof(piece));
        LogicalTapeWrite(merged, piece, got_b);
        expected.append(piece, got_b);
        if (got_a == 0 && got_b == 0)
            break;
    }
    LogicalTapeRewindForRead(merged, BLCKSZ);
    EXPECT_LE(LogicalTapeSetBlocks(set), before + 2) << "the merge reused the read blocks";

    /*
     * Once free space is forgotten, the forty blocks the merged tape gives up are not
     * reused: a new tape grows the file by all but the few blocks the merge left free.
     */
    LogicalTapeSetForgetFreeSpace(set);
    EXPECT_EQ(logtape_read_all(merged), expected);
    LogicalTape *late = LogicalTapeCreate(set);
    int64 grown_from = LogicalTapeSetBlocks(set);
    std::string more = logtape_pattern(8 * logtape_payload, 9);
    LogicalTapeWrite(late, more.data(), more.size());
    LogicalTapeRewindForRead(late, BLCKSZ);
    EXPECT_GE(LogicalTapeSetBlocks(set), grown_from + 5);
    EXPECT_EQ(logtape_read_all(late), more);
    LogicalTapeSetClose(set);
}

TEST_F(LogtapeTest, PreallocatingTapesTakeRunsOfConsecutiveBlocks)
{
    SharedFileSet fileset;
    SharedFileSetInit(&fileset, nullptr);
    LogicalTapeSet *set = LogicalTapeSetCreate(true, &fileset, 0);
    LogicalTape *first = LogicalTapeCreate(set);
    LogicalTape *second = LogicalTapeCreate(set);
    std::string a = logtape_pattern(3 * logtape_payload, 1);
    std::string b = logtape_pattern(3 * logtape_payload, 2);
    for (size_t at = 0; at < a.size(); at += logtape_payload) {
        LogicalTapeWrite(first, a.data() + at, logtape_payload);
        LogicalTapeWrite(second, b.data() + at, logtape_payload);
    }
    LogicalTapeFreeze(first, nullptr);
    TapeHandoff handoff;
    LogicalTapeFreeze(second, &handoff);

    /* The first tape holds blocks 0, 1, 2 of its run of 8; the second starts at 8. */
    std::string path = worker_file();
    EXPECT_EQ(links_of(path, 0).next, 1);
    EXPECT_EQ(links_of(path, 1).next, 2);
    EXPECT_EQ(handoff.firstBlock, 8);
    EXPECT_EQ(links_of(path, 8).next, 9);
    EXPECT_EQ(logtape_read_all(first), a);
    EXPECT_EQ(logtape_read_all(second), b);
    LogicalTapeSetClose(set);
    SharedFileSetDeleteAll(&fileset);
}

TEST_F(LogtapeTest, ALeaderImportsItsWorkersTapes)
{
    SharedFileSet fileset;
    SharedFileSetInit(&fileset, nullptr);
    std::vector<std::string> texts;
    std::vector<TapeHandoff> handoffs(2);
    int64 worker_blocks = 0;
    for (int worker = 0; worker < 2; worker++) {
        LogicalTapeSet *set = LogicalTapeSetCreate(false, &fileset, worker);
        LogicalTape *scratch = LogicalTapeCreate(set);
        std::string junk = logtape_pattern(2 * logtape_payload, 50 + worker);
        LogicalTapeWrite(scratch, junk.data(), junk.size());
        LogicalTape *result = LogicalTapeCreate(set);
        texts.push_back(logtape_pattern((size_t) (3 + worker) * logtape_payload + 7, worker));
        LogicalTapeWrite(result, texts.back().data(), texts.back().size());
        LogicalTapeRewindForRead(scratch, BLCKSZ);
        LogicalTapeFreeze(result, &handoffs[worker]);
        worker_blocks += LogicalTapeSetBlocks(set);
        LogicalTapeSetClose(set);
    }

    LogicalTapeSet *leader = LogicalTapeSetCreate(false, &fileset, -1);
    ErrorData *error = capture_error([&] { LogicalTapeCreate(leader); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot create new tapes in leader process");

    std::vector<LogicalTape *> imported;
    for (int worker = 0; worker < 2; worker++)
        imported.push_back(LogicalTapeImport(leader, worker, &handoffs[worker]));
    EXPECT_EQ(LogicalTapeSetBlocks(leader), worker_blocks) << "the gap between files is no space";
    for (int worker = 1; worker >= 0; worker--) {
        LogicalTapeRewindForRead(imported[worker], 1 << 20);
        EXPECT_EQ(logtape_read_all(imported[worker]), texts[worker]) << worker;
    }
    LogicalTapeSetClose(leader);
    SharedFileSetDeleteAll(&fileset);
}

} // namespace
