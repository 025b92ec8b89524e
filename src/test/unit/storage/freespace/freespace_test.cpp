/*
 * freespace_test.cpp
 *    The free-space map: categories, where a heap block's entry lives, one page's max-tree
 *    (checked against a simple model under random updates, searched from its hint with
 *    wrap-around, repaired when an inner node lies), and the relation-level map over real
 *    files: recording and finding space, upper slots that overstate corrected by the next
 *    search, slots beyond the heap's end forgotten, vacuum, truncation and the index map.
 */
#include <gtest/gtest.h>

#include <random>

#include "../buffer/buffer_pool_fixture.h"
#include "storage/freespace.h"
#include "storage/fsm_internals.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "utils/timeout.h"

namespace {

TEST(FreeSpaceCategories, BytesMapToCategoriesThatNeverOverstate)
{
    struct Case
    {
        Size bytes;
        uint8 category;
    };
    const Case avail[] = {{0, 0}, {31, 0}, {32, 1}, {8127, 253}, {8128, 254}, {8159, 254},
                          {8160, 255}, {8191, 255}};
    for (const Case &c : avail) {
        EXPECT_EQ(AvailToCategory(c.bytes), c.category) << c.bytes;
        EXPECT_LE(CategoryToAvail(c.category), c.bytes) << c.bytes;
    }
    EXPECT_EQ(CategoryToAvail(255), 8160u);

    const Case needed[] = {{0, 1}, {1, 1}, {32, 1}, {33, 2}, {4096, 128}, {8160, 255}};
    for (const Case &c : needed) {
        EXPECT_EQ(fsm_space_needed_to_cat(c.bytes), c.category) << c.bytes;
        EXPECT_GE(CategoryToAvail(c.category), c.bytes) << c.bytes;
    }
    ErrorData *error = capture_error([] { fsm_space_needed_to_cat(8161); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid FSM request size 8161");
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
}

TEST(FreeSpaceLayout, MapPagesAreStoredDepthFirst)
{
    EXPECT_EQ(NODES_PER_PAGE, 8164);
    EXPECT_EQ(NON_LEAF_NODES, 4095);
    EXPECT_EQ(SLOTS_PER_MAP_PAGE, 4069);

    struct Case
    {
        MapAddress address;
        BlockNumber block;
    };
    const Case cases[] = {
        {{2, 0}, 0},    /* the root */
        {{1, 0}, 1},    /* the first level-1 page */
        {{0, 0}, 2},    /* bottom page of heap blocks 0..4068 */
        {{0, 1}, 3},    /* heap block 4,069 */
        {{1, 1}, 4071}, /* after the 4,069 bottom pages of the first */
        {{0, 4069}, 4072}, /* heap block 16,556,761 = 4,069 squared */
    };
    for (const Case &c : cases)
        EXPECT_EQ(MapPageBlockNumber(c.address), c.block)
            << c.address.level << "/" << c.address.logpageno;
}

/* A page image with an initialised header, and the model of its leaves. */
class FreeSpacePage : public testing::Test
{
protected:
    void SetUp() override
    {
        memset(page_, 0, sizeof(page_));
        PageInit(page_, BLCKSZ, 0);
    }

    /* Every inner node is the larger of its children inside the page. */
    void expect_consistent()
    {
        FSMPage fsm = fsm_page_contents(page_);
        for (int node = 0; node < NON_LEAF_NODES; node++) {
            int left = 2 * node + 1;
            uint8 expected = 0;
            if (left < NODES_PER_PAGE)
                expected = fsm->fp_nodes[left];
            if (left + 1 < NODES_PER_PAGE)
                expected = Max(expected, fsm->fp_nodes[left + 1]);
            ASSERT_EQ(fsm->fp_nodes[node], expected) << "node " << node;
        }
    }

    alignas(8) char page_[BLCKSZ];
};

TEST_F(FreeSpacePage, RandomUpdatesKeepTheTreeTrueToItsLeaves)
{
    std::mt19937 random(7);
    std::vector<uint8> model(SLOTS_PER_MAP_PAGE, 0);
    for (int step = 0; step < 3000; step++) {
        int slot = (int) (random() % SLOTS_PER_MAP_PAGE);
        uint8 value = (uint8) (random() % 256);
        bool changed = fsm_set_avail(page_, slot, value);
        EXPECT_EQ(changed, model[slot] != value);
        model[slot] = value;
        ASSERT_EQ(fsm_get_avail(page_, slot), value);
        if (step % 500 == 0)
            expect_consistent();
    }
    expect_consistent();
    EXPECT_EQ(fsm_get_max_avail(page_), *std::max_element(model.begin(), model.end()));
    EXPECT_FALSE(fsm_rebuild_page(page_));

    /* Truncation clears the slots from the first one removed and reports a change once. */
    EXPECT_TRUE(fsm_truncate_avail(page_, 100));
    for (int slot = 100; slot < SLOTS_PER_MAP_PAGE; slot++)
        ASSERT_EQ(fsm_get_avail(page_, slot), 0);
    EXPECT_FALSE(fsm_truncate_avail(page_, 100));
    expect_consistent();
    EXPECT_EQ(fsm_get_max_avail(page_), *std::max_element(model.begin(), model.begin() + 100));
}

TEST_F(FreeSpacePage, AnInconsistentPageIsRebuiltWhenSetAvailNoticesIt)
{
    fsm_set_avail(page_, 10, 50);
    /* A torn write left an inner node on the path too low. */
    FSMPage fsm = fsm_page_contents(page_);
    int node = NON_LEAF_NODES + 10;
    node = (node - 1) / 2;
    fsm->fp_nodes[node] = 200;
    fsm->fp_nodes[0] = 20;
    EXPECT_TRUE(fsm_set_avail(page_, 11, 60));
    expect_consistent();
    EXPECT_EQ(fsm_get_max_avail(page_), 60);
}

class FreeSpaceMap : public BufferPool
{
protected:
    int pool_size() const override { return 256; }

    void SetUp() override
    {
        BufferPool::SetUp();
        InitLockManagerAccess();
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
    }

    void TearDown() override
    {
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        BufferPool::TearDown();
    }

    /* A table whose main fork has the blocks; its map does not exist yet. */
    Relation table(RelFileNumber number, BlockNumber blocks)
    {
        make_relation(number, blocks);
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        relation->class_row->relkind = RELKIND_RELATION;
        relation->rd_id = number;
        relation->locator = locator(number);
        relation->lock_identity.dbId = kDatabase;
        relation->lock_identity.relId = number;
        relation->owner_proc = INVALID_PROC_NUMBER;
        return relation;
    }

    off_t map_file_size(RelFileNumber number)
    {
        struct stat st;
        if (stat((path_of(number) + "_fsm").c_str(), &st) != 0)
            return -1;
        return st.st_size;
    }

    /* Runs body on the map page at the block, locked exclusively, and marks it dirty. */
    template <typename Body>
    void change_map_page(Relation relation, BlockNumber block, Body body)
    {
        Buffer buffer = ReadBufferExtended(relation, FSM_FORKNUM, block, BRM_NORMAL, nullptr);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        body(BufferGetPage(buffer));
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }
};

TEST_F(FreeSpaceMap, RecordingAndFindingSpace)
{
    Relation relation = table(1200, 1);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 0), 0u);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 100), InvalidBlockNumber);
    EXPECT_EQ(map_file_size(1200), -1);

    RecordPageWithFreeSpace(relation, 0, 5000);
    /* Root, first level-1 page, first bottom page. */
    EXPECT_EQ(map_file_size(1200), 24576);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 0), 4992u);
    /* Upper levels learn of it only through vacuum. */
    EXPECT_EQ(GetPageWithFreeSpace(relation, 100), InvalidBlockNumber);
    FreeSpaceMapVacuum(relation);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 4992), 0u);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 4993), InvalidBlockNumber);
    ErrorData *error = capture_error([&] { GetPageWithFreeSpace(relation, 8161); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid FSM request size 8161");
}

TEST_F(FreeSpaceMap, AnOverstatingUpperSlotIsCorrectedByTheNextSearch)
{
    Relation relation = table(1201, 3);
    RecordPageWithFreeSpace(relation, 2, 100 * 32);
    FreeSpaceMapVacuum(relation);
    /* The root claims 200 for its first child, which holds at most 100. */
    change_map_page(relation, 0, [](Page page) { fsm_set_avail(page, 0, 200); });

    EXPECT_EQ(GetPageWithFreeSpace(relation, 150 * 32), InvalidBlockNumber);
    Buffer root = ReadBufferExtended(relation, FSM_FORKNUM, 0, BRM_NORMAL, nullptr);
    EXPECT_EQ(fsm_get_avail(BufferGetPage(root), 0), 100);
    ReleaseBuffer(root);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 100 * 32), 2u);
}

TEST_F(FreeSpaceMap, ACorruptPageIsRepairedAndSearchesWrapAround)
{
    Relation relation = table(1202, 4069);
    RecordPageWithFreeSpace(relation, 3000, 8000);
    FreeSpaceMapVacuum(relation);
    ReportCapture reports(DEBUG1);
    /* The left half of the bottom page claims room that none of its leaves has. */
    change_map_page(relation, 2, [](Page page) { fsm_page_contents(page)->fp_nodes[1] = 250; });

    EXPECT_EQ(GetPageWithFreeSpace(relation, 7000), 3000u);
    std::string repaired = "fixing corrupt FSM block 2, relation " +
                           std::to_string(DEFAULTTABLESPACE_OID) + "/" +
                           std::to_string(kDatabase) + "/1202";
    EXPECT_TRUE(reports.has(DEBUG1, repaired)) << repaired;
    Buffer bottom = ReadBufferExtended(relation, FSM_FORKNUM, 2, BRM_NORMAL, nullptr);
    EXPECT_EQ(fsm_page_contents(BufferGetPage(bottom))->fp_nodes[1], 0);
    /* The next search starts one past the slot found. */
    EXPECT_EQ(fsm_page_contents(BufferGetPage(bottom))->fp_next_slot, 3001);
    ReleaseBuffer(bottom);

    /* From the last slot, a search wraps around to the only suitable one at the start. */
    RecordPageWithFreeSpace(relation, 3000, 0);
    RecordPageWithFreeSpace(relation, 5, 8000);
    FreeSpaceMapVacuum(relation);
    change_map_page(relation, 2, [](Page page) { fsm_page_contents(page)->fp_next_slot = 4068; });
    EXPECT_EQ(GetPageWithFreeSpace(relation, 7000), 5u);
}

TEST_F(FreeSpaceMap, SlotsBeyondTheEndOfTheHeapAreForgotten)
{
    Relation relation = table(1203, 2);
    RecordPageWithFreeSpace(relation, 1, 4000);
    RecordPageWithFreeSpace(relation, 7, 8000); /* the heap has no block 7 */
    FreeSpaceMapVacuum(relation);

    /* Only the missing block 7 has room for this much: it is forgotten, nothing found. */
    EXPECT_EQ(GetPageWithFreeSpace(relation, 5000), InvalidBlockNumber);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 7), 0u);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 3000), 1u);

    /* RecordAndGet looks on its own page first and still checks that the block exists. */
    RecordPageWithFreeSpace(relation, 7, 8000);
    EXPECT_EQ(RecordAndGetPageWithFreeSpace(relation, 0, 0, 3000), 1u);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 0), 0u);
}

TEST_F(FreeSpaceMap, VacuumOfARangeAndTruncation)
{
    Relation relation = table(1204, 4070);
    RecordPageWithFreeSpace(relation, 4069, 8000); /* slot 0 of bottom page 1, map block 3 */
    EXPECT_EQ(map_file_size(1204), 4 * BLCKSZ);
    RecordPageWithFreeSpace(relation, 10, 3000);
    FreeSpaceMapVacuumRange(relation, 4069, 4070);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 7000), 4069u);
    /* Block 10's page was outside the range: the upper levels do not know of it yet. */
    EXPECT_EQ(GetPageWithFreeSpace(relation, 2000), 4069u);
    RecordPageWithFreeSpace(relation, 4069, 0);
    FreeSpaceMapVacuumRange(relation, 0, 4070);
    EXPECT_EQ(GetPageWithFreeSpace(relation, 2000), 10u);

    /* Cutting at a page boundary removes the page; inside a page clears its tail. */
    EXPECT_EQ(FreeSpaceMapPrepareTruncateRel(relation, 4069), 3u);
    RecordPageWithFreeSpace(relation, 4070, 8000);
    EXPECT_EQ(FreeSpaceMapPrepareTruncateRel(relation, 4070), 4u);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 4070), 0u);
    /* A map that is already short enough needs no truncation. */
    EXPECT_EQ(FreeSpaceMapPrepareTruncateRel(relation, 3 * 4069), InvalidBlockNumber);
    Relation no_map = table(1205, 1);
    EXPECT_EQ(FreeSpaceMapPrepareTruncateRel(no_map, 0), InvalidBlockNumber);
}

TEST_F(FreeSpaceMap, IndexPagesAreFreeOrUsedAsAWhole)
{
    Relation index = table(1206, 5);
    RecordFreeIndexPage(index, 3);
    EXPECT_EQ(GetRecordedFreeSpace(index, 3), 8160u);
    IndexFreeSpaceMapVacuum(index);
    EXPECT_EQ(GetFreeIndexPage(index), 3u);
    EXPECT_EQ(GetRecordedFreeSpace(index, 3), 0u);
    IndexFreeSpaceMapVacuum(index);
    EXPECT_EQ(GetFreeIndexPage(index), InvalidBlockNumber);
    RecordFreeIndexPage(index, 4);
    RecordUsedIndexPage(index, 4);
    IndexFreeSpaceMapVacuum(index);
    EXPECT_EQ(GetFreeIndexPage(index), InvalidBlockNumber);
}

TEST_F(FreeSpaceMap, ReplayRecordsSpaceWithoutARelation)
{
    Relation relation = table(1207, 5);
    XLogRecordPageWithFreeSpace(locator(1207), 4, 6000);
    EXPECT_EQ(map_file_size(1207), 3 * BLCKSZ);
    EXPECT_EQ(GetRecordedFreeSpace(relation, 4), 5984u);
}

} // namespace
