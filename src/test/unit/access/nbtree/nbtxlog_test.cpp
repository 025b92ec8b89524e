/*
 * nbtxlog_test.cpp
 *    Replaying the B-tree's records: the records that insertions write (leaf and upper
 *    insertions, splits of leaves and internal pages, new roots at level 0 and above,
 *    posting list splits, removal of dead items), read back from the log and replayed onto
 *    an empty copy of the index, rebuild every page as the writer left it (compared through
 *    btree_mask). A split whose downlink never reached the log is finished by the first
 *    insertion after replay. Also hand-written records of the kinds these insertions do not
 *    write (fast root moves, meta page clean-up, page reuse, vacuum), an unknown kind, and
 *    an error inside replay.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <memory>
#include <random>

#include "access/rmgr.h"
#include "access/xlog_internal.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "nbtree_test_support.h"
#include "error_capture.h"
#include "../../storage/storage_test_support.h"
#include "../transam/wal_test_support.h"

namespace {

/* Where replay rebuilds an index: the same index under another relation number. */
constexpr RelFileNumber kBtReplayOffset = 1000;

ItemPointerData
btxlog_tid(BlockNumber block, OffsetNumber offset)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, block, offset);
    return tid;
}

/* The table is asked nothing: only entries already marked dead go. */
TransactionId
btxlog_no_table_deletions(Relation relation, IndexDeleteRequest *request)
{
    return InvalidTransactionId;
}

class BTreeReplayTest : public BTreeTest
{
protected:
    int pool_size() const override { return 2048; }

    void SetUp() override
    {
        BTreeTest::SetUp();
        table_methods_.index_delete_tuples = btxlog_no_table_deletions;
        btree_xlog_startup();
    }

    void TearDown() override
    {
        btree_xlog_cleanup();
        BTreeTest::TearDown();
    }

    XLogRecPtr next_record_start()
    {
        return XactLastRecEnd == 0 ? kFirstRecord : SegmentReader::next_start(XactLastRecEnd);
    }

    /* An empty copy of the index, as the original was before the logged changes. */
    Relation make_copy(Relation index)
    {
        std::vector<int> columns;
        for (int i = 0; i < IndexRelationGetNumberOfAttributes(index); i++)
            columns.push_back(1 + i);
        return make_btree(RelationGetRelid(index) + kBtReplayOffset, "copy", columns);
    }

    /*
     * Replays the records of the index from start onto its copy: the B-tree's own, and the
     * page images the tests log for pages they change by hand. Returns how many of each
     * B-tree kind were replayed; splits gets the body of every split.
     */
    std::map<uint8, int> replay_since(XLogRecPtr start, Relation index,
                                      std::vector<xl_btree_split> *splits = nullptr)
    {
        XLogRecPtr end = GetXLogInsertRecPtr();
        XLogFlush(end);
        std::vector<ReadRecord> records;
        SegmentReader reader;
        EXPECT_EQ(reader.read_all(start, end, &records), "");
        std::map<uint8, int> kinds;
        for (const ReadRecord &raw : records) {
            DecodedTestRecord decoded(raw);
            EXPECT_TRUE(decoded.valid()) << decoded.error();
            XLogReaderState *state = decoded.reader();
            DecodedXLogRecord *record = decoded.record();
            RmgrId rmid = XLogRecGetRmid(state);
            bool ours = false;
            for (int id = 0; id <= record->max_block_id; id++) {
                if (record->blocks[id].in_use &&
                    record->blocks[id].locator.relNumber == index->locator.relNumber) {
                    record->blocks[id].locator.relNumber += kBtReplayOffset;
                    ours = true;
                }
            }
            /* Records of other indexes stay out (a record without blocks changes no page). */
            if (XLogRecHasAnyBlockRefs(state) && !ours)
                continue;
            uint8 info = XLogRecGetInfo(state) & 0xF0;
            if (rmid == RM_XLOG_ID && ours && info == XLOG_FPI) {
                Buffer buffer;
                EXPECT_EQ(XLogReadBufferForRedo(state, 0, &buffer), BLK_RESTORED);
                UnlockReleaseBuffer(buffer);
                continue;
            }
            if (rmid != RM_BTREE_ID)
                continue;
            if (splits != nullptr && (info == XLOG_BTREE_SPLIT_L || info == XLOG_BTREE_SPLIT_R)) {
                xl_btree_split split;
                btree_decode_split(XLogRecGetData(state), &split);
                splits->push_back(split);
            }
            RmgrTable[RM_BTREE_ID].rm_redo(state);
            kinds[info]++;
        }
        return kinds;
    }

    std::string masked_page(RelFileLocator locator, BlockNumber block)
    {
        Buffer buffer = ReadBufferWithoutRelcache(locator, MAIN_FORKNUM, block, BRM_NORMAL,
                                                  nullptr, true);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        std::string page(BufferGetPage(buffer), BLCKSZ);
        UnlockReleaseBuffer(buffer);
        if (!PageIsNew(page.data()))
            btree_mask(page.data(), block);
        return page;
    }

    /* Every page of the copy equals the original's once masked; returns the page count. */
    BlockNumber expect_same_pages(Relation index, Relation copy)
    {
        BlockNumber blocks = RelationGetNumberOfBlocks(index);
        EXPECT_EQ(RelationGetNumberOfBlocks(copy), blocks);
        for (BlockNumber block = 0; block < blocks; block++)
            EXPECT_EQ(masked_page(index->locator, block), masked_page(copy->locator, block))
                << "block " << block;
        return blocks;
    }

    /*
     * Changes the page by hand and logs its image, so that the copy gets the change too. A
     * byte of main data marks where the block headers end for the in-memory decoder.
     */
    template <typename Change>
    void change_and_log(Relation index, BlockNumber block, Change change)
    {
        Buffer buffer = ReadBuffer(index, block);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        START_CRIT_SECTION();
        change(BufferGetPage(buffer));
        MarkBufferDirty(buffer);
        XLogBeginInsert();
        XLogRegisterBuffer(0, buffer, REGBLK_FORCE_IMAGE | REGBLK_STANDARD);
        XLogRegisterData("i", 1);
        PageSetLSN(BufferGetPage(buffer), XLogInsert(RM_XLOG_ID, XLOG_FPI));
        END_CRIT_SECTION();
        UnlockReleaseBuffer(buffer);
    }

    /* A posting tuple of the value with the TIDs (ascending). */
    IndexTuple make_posting(Relation index, int32 value, const std::vector<ItemPointerData> &tids)
    {
        IndexTuple base = make_tuple(index, {value}, 0, 1);
        Size key_size = IndexTupleSize(base);
        Size size = MAXALIGN(key_size + tids.size() * sizeof(ItemPointerData));
        IndexTuple posting = (IndexTuple) palloc0(size);
        memcpy(posting, base, key_size);
        posting->info = (uint16) ((posting->info & ~INDEX_SIZE_MASK) | size);
        BTreeTupleSetPosting(posting, (uint16) tids.size(), (int) key_size);
        memcpy((char *) posting + key_size, tids.data(), tids.size() * sizeof(ItemPointerData));
        pfree(base);
        return posting;
    }

    bool find_key(Relation index, int32 value, ItemPointerData tid)
    {
        IndexTuple tuple = make_tuple(index, {value}, ItemPointerGetBlockNumberNoCheck(&tid),
                                      ItemPointerGetOffsetNumberNoCheck(&tid));
        BTInsertionKey key = _bt_mkscankey(index, tuple);
        Buffer buffer;
        _bt_search(index, nullptr, key, &buffer, BT_READ);
        bool found = false;
        if (buffer != InvalidBuffer) {
            OffsetNumber offset = _bt_binsrch_page(index, key, buffer);
            Page page = BufferGetPage(buffer);
            found = offset <= PageGetMaxOffsetNumber(page) &&
                    _bt_compare(index, key, page, offset) == 0;
            _bt_relbuf(index, buffer);
        }
        pfree(tuple);
        return found;
    }
};

/*
 * Random keys with duplicates grow a three-level tree: leaf and upper insertions, splits
 * to both sides at both levels, new roots at level 0, 1 and 2. Replay onto an empty copy
 * rebuilds every page.
 */
TEST_F(BTreeReplayTest, InsertionsSplitsAndNewRootsRebuildEveryPage)
{
    Relation index = make_btree(82001, "i", {1});
    XLogRecPtr start = next_record_start();
    std::mt19937 random(30);
    int inserted = 0;
    auto insert_some = [&](int count) {
        for (int i = 0; i < count; i++, inserted++)
            insert(index, {(int32) (random() % 60000)}, (BlockNumber) (inserted / 200),
                   (OffsetNumber) (1 + inserted % 200));
    };
    while (meta_of(index).level < 2)
        insert_some(1000);
    insert_some(1000);

    Relation copy = make_copy(index);
    std::vector<xl_btree_split> splits;
    std::map<uint8, int> kinds = replay_since(start, index, &splits);
    EXPECT_GT(kinds[XLOG_BTREE_INSERT_LEAF], 100000);
    EXPECT_GT(kinds[XLOG_BTREE_INSERT_UPPER], 300);
    EXPECT_GT(kinds[XLOG_BTREE_SPLIT_L], 10);
    EXPECT_GT(kinds[XLOG_BTREE_SPLIT_R], 10);
    EXPECT_EQ(kinds[XLOG_BTREE_NEWROOT], 3);
    EXPECT_TRUE(std::any_of(splits.begin(), splits.end(),
                            [](const xl_btree_split &split) { return split.level == 1; }));

    EXPECT_GT(expect_same_pages(index, copy), 400u);
    TreeShape shape = check_tree(copy);
    EXPECT_EQ(shape.leaf_keys.size(), (size_t) inserted);
    EXPECT_EQ(meta_of(copy).level, 2u);
}

/*
 * A posting list split on a leaf with room (INSERT_POST), then one that splits the page
 * with the posting list and the new tuple on the left (a split carrying postingoff), and
 * the removal of items marked dead that makes room on a full leaf (DELETE).
 */
TEST_F(BTreeReplayTest, PostingSplitsAndRemovalOfDeadItemsReplay)
{
    Relation index = make_btree(82101, "i", {1});
    Relation other = make_btree(82102, "j", {1});
    XLogRecPtr start = next_record_start();

    /* The index: a leaf whose entry for 5 becomes a posting list of (9,2), (9,4), (9,6), (9,8). */
    insert(index, {5}, 9, 1);
    IndexTuple posting = make_posting(
        index, 5, {btxlog_tid(9, 2), btxlog_tid(9, 4), btxlog_tid(9, 6), btxlog_tid(9, 8)});
    change_and_log(index, 1, [&](Page page) {
        ASSERT_TRUE(PageIndexTupleOverwrite(page, P_HIKEY, posting, IndexTupleSize(posting)));
    });
    insert(index, {5}, 9, 3); /* into the list, on a page with room */
    for (int32 value = 10; PageGetFreeSpace(page_copy(index, 1).data()) >= 16; value++)
        insert(index, {value}, 1, 1);
    insert(index, {5}, 9, 5); /* into the list, on a full page */
    EXPECT_EQ(meta_of(index).level, 1u);

    /* The other index: a full leaf with every third entry marked dead. */
    int32 value = 0;
    do {
        insert(other, {value++}, 1, 1);
    } while (PageGetFreeSpace(page_copy(other, 1).data()) >= 16);
    Buffer buffer = ReadBuffer(other, 1);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    for (OffsetNumber offset = 1; offset <= PageGetMaxOffsetNumber(page); offset += 3)
        ItemIdMarkDead(PageGetItemId(page, offset));
    BTPageGetSpecial(page)->flags |= BTPAGE_HAS_GARBAGE;
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
    insert(other, {value++}, 1, 1);
    EXPECT_EQ(meta_of(other).level, 0u) << "the dead entries made room";

    Relation copy = make_copy(index);
    std::map<uint8, int> kinds = replay_since(start, index);
    EXPECT_EQ(kinds[XLOG_BTREE_INSERT_POST], 1);
    EXPECT_EQ(kinds[XLOG_BTREE_SPLIT_L], 1);
    expect_same_pages(index, copy);
    std::vector<char> left = page_copy(copy, 1);
    IndexTuple list = (IndexTuple) PageGetItem(left.data(), PageGetItemId(left.data(), P_FIRSTKEY));
    ASSERT_TRUE(BTreeTupleIsPosting(list));
    EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(BTreeTupleGetMaxHeapTID(list)), 5);
    for (OffsetNumber offset : {2, 3, 4, 5, 6, 8})
        EXPECT_TRUE(find_key(copy, 5, btxlog_tid(9, offset))) << offset;

    Relation other_copy = make_copy(other);
    kinds = replay_since(start, other);
    EXPECT_EQ(kinds[XLOG_BTREE_DELETE], 1);
    expect_same_pages(other, other_copy);
}

/*
 * A posting list split that splits a full page with the list and the new tuple both on the
 * right: the record carries no posting offset, and the right page's logged tuples are
 * already the final ones.
 */
TEST_F(BTreeReplayTest, PostingSplitOnTheRightHalfLogsNoPostingOffset)
{
    Relation index = make_btree(82111, "i", {1});
    XLogRecPtr start = next_record_start();
    int32 value = 0;
    do {
        insert(index, {value++}, 1, 1);
    } while (PageGetFreeSpace(page_copy(index, 1).data()) >= 64);
    /* The last entry becomes a posting list of (9,2), (9,4), (9,6). */
    int32 listed = value - 1;
    IndexTuple posting =
        make_posting(index, listed, {btxlog_tid(9, 2), btxlog_tid(9, 4), btxlog_tid(9, 6)});
    change_and_log(index, 1, [&](Page page) {
        ASSERT_TRUE(PageIndexTupleOverwrite(page, PageGetMaxOffsetNumber(page), posting,
                                            IndexTupleSize(posting)));
    });
    while (PageGetFreeSpace(page_copy(index, 1).data()) >= 16)
        insert(index, {value++}, 1, 1);
    insert(index, {listed}, 9, 3);
    ASSERT_EQ(meta_of(index).level, 1u);

    Relation copy = make_copy(index);
    std::vector<xl_btree_split> splits;
    std::map<uint8, int> kinds = replay_since(start, index, &splits);
    EXPECT_EQ(kinds[XLOG_BTREE_SPLIT_R], 1);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0].postingoff, 0);
    EXPECT_GT(splits[0].newitemoff, splits[0].firstrightoff);
    expect_same_pages(index, copy);
    for (OffsetNumber offset : {2, 3, 4, 6})
        EXPECT_TRUE(find_key(copy, listed, btxlog_tid(9, offset))) << offset;
}

/*
 * The root leaf splits but the new root cannot get a buffer: the log holds the split and
 * no downlink, as after a crash between the two. Replay leaves the left page marked
 * incompletely split, searches still find every key, and the first insertion that reaches
 * the left page finishes the split.
 */
TEST_F(BTreeReplayTest, SplitWithoutDownlinkIsFinishedAfterReplay)
{
    Relation index = make_btree(82201, "i", {1});
    XLogRecPtr start = next_record_start();
    int count = 0;
    do {
        insert(index, {count * 2}, 0, 1);
        count++;
    } while (PageGetFreeSpace(page_copy(index, 1).data()) >= 16);

    /* Pin every buffer but two: the leaf and the split's new page take them. */
    Relation filler = make_btree(82202, "filler", {1});
    std::vector<Buffer> pins;
    ASSERT_NE(capture_error([&] {
                  for (;;)
                      pins.push_back(ReadBufferExtended(filler, MAIN_FORKNUM, InvalidBlockNumber,
                                                        BRM_NORMAL, nullptr));
              }),
              nullptr);
    for (int i = 0; i < 2; i++) {
        ReleaseBuffer(pins.back());
        pins.pop_back();
    }
    ErrorData *error = capture_error([&] { insert(index, {1}, 0, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "no unpinned buffers available");
    for (Buffer pinned : pins)
        ReleaseBuffer(pinned);
    abort_and_continue();

    Relation copy = make_copy(index);
    std::map<uint8, int> kinds = replay_since(start, index);
    EXPECT_EQ(kinds[XLOG_BTREE_SPLIT_L] + kinds[XLOG_BTREE_SPLIT_R], 1);
    EXPECT_EQ(kinds[XLOG_BTREE_NEWROOT], 1) << "only the first leaf root";
    expect_same_pages(index, copy);
    ASSERT_TRUE(P_INCOMPLETE_SPLIT(BTPageGetSpecial(page_copy(copy, 1).data())));
    EXPECT_EQ(meta_of(copy).level, 0u);
    for (int i = 0; i < count; i++)
        EXPECT_TRUE(find_key(copy, i * 2, btxlog_tid(0, 1))) << i * 2;
    EXPECT_TRUE(find_key(copy, 1, btxlog_tid(0, 1)));

    ReportCapture reports(DEBUG1);
    insert(copy, {-1}, 0, 1);
    bool finished = false;
    for (const CapturedReport &report : reports.reports())
        finished |= report.message == "finishing incomplete split of 1/2";
    EXPECT_TRUE(finished);
    EXPECT_EQ(meta_of(copy).level, 1u);
    EXPECT_EQ(check_tree(copy).leaf_keys.size(), (size_t) count + 2);
}

/*
 * Kinds the insertions of these tests do not reach, written by hand as their writers write
 * them: INSERT_META (a downlink into the only page of its level, moving the fast root back
 * up), REUSE_PAGE (no page changes: there are no standby queries to cancel), and
 * META_CLEANUP (the meta page rebuilt from its metadata alone).
 */
TEST_F(BTreeReplayTest, MetaPageRecordsWrittenByHandReplay)
{
    Relation index = make_btree(82301, "i", {1});
    XLogRecPtr start = next_record_start();
    int32 value = 0;
    while (meta_of(index).level < 1)
        insert(index, {value++}, 0, 1);
    BlockNumber root = meta_of(index).root;
    std::vector<char> root_copy = page_copy(index, root);
    BlockNumber child = BTreeTupleGetDownLink(
        (IndexTuple) PageGetItem(root_copy.data(), PageGetItemId(root_copy.data(), P_HIKEY)));

    /* The child's split waits for its downlink; the fast root is believed to be the child. */
    change_and_log(index, child, [](Page page) {
        BTPageGetSpecial(page)->flags |= BTPAGE_INCOMPLETE_SPLIT;
    });
    change_and_log(index, BTREE_METAPAGE, [&](Page page) {
        BTPageGetMeta(page)->fastroot = child;
        BTPageGetMeta(page)->fastlevel = 0;
    });

    Buffer metabuf = ReadBuffer(index, BTREE_METAPAGE);
    Buffer childbuf = ReadBuffer(index, child);
    Buffer rootbuf = ReadBuffer(index, root);
    LockBuffer(childbuf, BUF_LOCK_EXCLUSIVE);
    LockBuffer(rootbuf, BUF_LOCK_EXCLUSIVE);
    LockBuffer(metabuf, BUF_LOCK_EXCLUSIVE);
    IndexTuple pivot = make_tuple(index, {value + 100}, child, 1);
    BTreeTupleSetNAtts(pivot, 1, false);
    Page root_page = BufferGetPage(rootbuf);
    xl_btree_insert insert_record = {(OffsetNumber) (PageGetMaxOffsetNumber(root_page) + 1)};
    START_CRIT_SECTION();
    ASSERT_NE(PageAddItem(root_page, pivot, MAXALIGN(IndexTupleSize(pivot)),
                          insert_record.offnum, false, false),
              InvalidOffsetNumber);
    BTPageGetSpecial(BufferGetPage(childbuf))->flags &= (uint16) ~BTPAGE_INCOMPLETE_SPLIT;
    BTMetaData *meta = BTPageGetMeta(BufferGetPage(metabuf));
    meta->fastroot = root;
    meta->fastlevel = 1;
    MarkBufferDirty(rootbuf);
    MarkBufferDirty(childbuf);
    MarkBufferDirty(metabuf);
    char body[SizeOfBtreeInsert];
    btree_encode_insert(body, &insert_record);
    xl_btree_metadata metadata = {meta->version, meta->root,      meta->level, meta->fastroot,
                                  meta->fastlevel, meta->last_cleanup_num_delpages,
                                  meta->allequalimage};
    char metadata_bytes[SizeOfBtreeMetadata];
    btree_encode_metadata(metadata_bytes, &metadata);
    XLogBeginInsert();
    XLogRegisterData(body, SizeOfBtreeInsert);
    XLogRegisterBuffer(1, childbuf, REGBLK_STANDARD);
    XLogRegisterBuffer(2, metabuf, REGBLK_WILL_INIT | REGBLK_STANDARD);
    XLogRegisterBufData(2, metadata_bytes, SizeOfBtreeMetadata);
    XLogRegisterBuffer(0, rootbuf, REGBLK_STANDARD);
    XLogRegisterBufData(0, pivot, IndexTupleSize(pivot));
    XLogRecPtr end = XLogInsert(RM_BTREE_ID, XLOG_BTREE_INSERT_META);
    PageSetLSN(root_page, end);
    PageSetLSN(BufferGetPage(childbuf), end);
    PageSetLSN(BufferGetPage(metabuf), end);
    END_CRIT_SECTION();
    UnlockReleaseBuffer(rootbuf);
    UnlockReleaseBuffer(childbuf);
    LockBuffer(metabuf, BUF_LOCK_UNLOCK);

    xl_btree_reuse_page reuse = {1663, 5, index->locator.relNumber, 1, 1000, false};
    char reuse_body[SizeOfBtreeReusePage];
    btree_encode_reuse_page(reuse_body, &reuse);
    XLogBeginInsert();
    XLogRegisterData(reuse_body, SizeOfBtreeReusePage);
    XLogInsert(RM_BTREE_ID, XLOG_BTREE_REUSE_PAGE);

    Relation copy = make_copy(index);
    std::map<uint8, int> kinds = replay_since(start, index);
    EXPECT_EQ(kinds[XLOG_BTREE_INSERT_META], 1);
    EXPECT_EQ(kinds[XLOG_BTREE_REUSE_PAGE], 1);
    expect_same_pages(index, copy);
    EXPECT_FALSE(P_INCOMPLETE_SPLIT(BTPageGetSpecial(page_copy(copy, child).data())));
    EXPECT_EQ(meta_of(copy).fastroot, root);

    /*
     * META_CLEANUP carries no body, so it is handed to replay decoded by hand: block 0 is
     * the copy's meta page, to be rebuilt.
     */
    LockBuffer(metabuf, BUF_LOCK_EXCLUSIVE);
    meta->last_cleanup_num_delpages = 7;
    meta->allequalimage = true;
    MarkBufferDirty(metabuf);
    metadata.last_cleanup_num_delpages = 7;
    metadata.allequalimage = true;
    btree_encode_metadata(metadata_bytes, &metadata);
    UnlockReleaseBuffer(metabuf);
    HandDecodedRecord cleanup;
    DecodedXLogRecord *record = cleanup.record();
    record->header.rmid = RM_BTREE_ID;
    record->header.info = XLOG_BTREE_META_CLEANUP;
    cleanup.set_end(GetXLogInsertRecPtr());
    record->max_block_id = 0;
    record->blocks[0].in_use = true;
    record->blocks[0].locator = copy->locator;
    record->blocks[0].fork = MAIN_FORKNUM;
    record->blocks[0].block = BTREE_METAPAGE;
    record->blocks[0].flags = BLOCKREF_WILL_INIT;
    record->blocks[0].has_data = true;
    record->blocks[0].data = metadata_bytes;
    record->blocks[0].data_length = SizeOfBtreeMetadata;
    btree_redo(cleanup.reader());

    expect_same_pages(index, copy);
    std::vector<char> copy_meta = page_copy(copy, BTREE_METAPAGE);
    EXPECT_EQ(BTPageGetMeta(copy_meta.data())->magic, (uint32) BTREE_MAGIC);
    EXPECT_EQ(BTPageGetMeta(copy_meta.data())->last_cleanup_num_delpages, 7u);
    EXPECT_TRUE(BTPageGetMeta(copy_meta.data())->allequalimage);
    EXPECT_EQ(BTPageGetMeta(copy_meta.data())->last_cleanup_num_heap_tuples, -1.0);
    EXPECT_EQ(page_header(copy_meta.data())->lower, BTREE_META_LOWER);
    EXPECT_EQ(PageGetLSN(copy_meta.data()), cleanup.reader()->EndRecPtr);
}

/*
 * VACUUM, logged by hand as vacuum logs it: the items go in one pass, and the page's vacuum
 * cycle and garbage flag are cleared. Replay takes the page with a cleanup lock.
 */
TEST_F(BTreeReplayTest, VacuumRecordRemovesItsItems)
{
    Relation index = make_btree(82501, "i", {1});
    XLogRecPtr start = next_record_start();
    for (int32 i = 0; i < 50; i++)
        insert(index, {i}, 0, 1);

    /* Offsets of the keys 1, 4, 5 and 39 on the root leaf. */
    OffsetNumber deletable[] = {2, 5, 6, 40};
    Buffer buffer = ReadBuffer(index, 1);
    LockBufferForCleanup(buffer);
    Page page = BufferGetPage(buffer);
    char body[4];
    uint16 deleted_count = 4;
    uint16 updated_count = 0;
    memcpy(body, &deleted_count, 2);
    memcpy(body + 2, &updated_count, 2);
    START_CRIT_SECTION();
    PageIndexMultiDelete(page, deletable, 4);
    BTPageGetSpecial(page)->cycle_id = 0;
    BTPageGetSpecial(page)->flags &= (uint16) ~BTPAGE_HAS_GARBAGE;
    MarkBufferDirty(buffer);
    XLogBeginInsert();
    XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
    XLogRegisterData(body, sizeof(body));
    XLogRegisterBufData(0, deletable, sizeof(deletable));
    PageSetLSN(page, XLogInsert(RM_BTREE_ID, XLOG_BTREE_VACUUM));
    END_CRIT_SECTION();
    UnlockReleaseBuffer(buffer);

    Relation copy = make_copy(index);
    std::map<uint8, int> kinds = replay_since(start, index);
    EXPECT_EQ(kinds[XLOG_BTREE_VACUUM], 1);
    expect_same_pages(index, copy);
    EXPECT_EQ(PageGetMaxOffsetNumber(page_copy(copy, 1).data()), 46);
    for (int32 i = 0; i < 50; i++)
        EXPECT_EQ(find_key(copy, i, btxlog_tid(0, 1)), i != 1 && i != 4 && i != 5 && i != 39)
            << i;
}

/*
 * A split record whose left page cannot take its logged high key is an error; replay's
 * memory context is left current no longer and emptied, and the next record replays.
 */
TEST_F(BTreeReplayTest, ErrorInsideReplayLeavesTheNextRecordWorking)
{
    Relation index = make_btree(82401, "i", {1});
    for (int i = 0; i < 10; i++)
        insert(index, {i}, 0, 1);
    Relation copy = make_copy(index);
    replay_since(kFirstRecord, index);

    /* A split of the leaf whose high key is as large as a tuple can say it is. */
    XLogRecPtr start = next_record_start();
    Buffer left = ReadBuffer(index, 1);
    LockBuffer(left, BUF_LOCK_EXCLUSIVE);
    Buffer right =
        ReadBufferExtended(index, MAIN_FORKNUM, InvalidBlockNumber, BRM_ZERO_AND_LOCK, nullptr);
    _bt_pageinit(BufferGetPage(right), BLCKSZ);
    START_CRIT_SECTION();
    MarkBufferDirty(right);
    xl_btree_split split = {0, 5, 11, 0};
    char body[SizeOfBtreeSplit];
    btree_encode_split(body, &split);
    std::vector<char> huge(INDEX_SIZE_MASK & ~7, 0);
    ((IndexTuple) huge.data())->info = (uint16) huge.size();
    XLogBeginInsert();
    XLogRegisterData(body, SizeOfBtreeSplit);
    XLogRegisterBuffer(0, left, REGBLK_STANDARD);
    XLogRegisterBuffer(1, right, REGBLK_WILL_INIT);
    XLogRegisterBufData(0, huge.data(), (uint32) huge.size());
    XLogInsert(RM_BTREE_ID, XLOG_BTREE_SPLIT_R);
    END_CRIT_SECTION();
    UnlockReleaseBuffer(right);
    UnlockReleaseBuffer(left);
    XLogRecPtr after_split = next_record_start();
    insert(index, {100}, 0, 1);

    XLogFlush(GetXLogInsertRecPtr());
    std::vector<ReadRecord> records;
    SegmentReader reader;
    ASSERT_EQ(reader.read_all(start, GetXLogInsertRecPtr(), &records), "");
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::unique_ptr<DecodedTestRecord>> states;
    for (size_t i = 0; i < 2; i++) {
        states.push_back(std::make_unique<DecodedTestRecord>(records[i]));
        ASSERT_TRUE(states[i]->valid()) << states[i]->error();
        DecodedXLogRecord *record = states[i]->record();
        for (int id = 0; id <= record->max_block_id; id++)
            record->blocks[id].locator.relNumber += kBtReplayOffset;
    }
    EXPECT_EQ(records[1].start, after_split);

    MemoryContext before = CurrentMemoryContext;
    ErrorData *error = capture_error([&] { btree_redo(states[0]->reader()); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "failed to add high key to left page after split");
    EXPECT_EQ(CurrentMemoryContext, before);
    abort_and_continue();

    /* The leaf was left as it was; the insertion after it replays onto it. */
    btree_redo(states[1]->reader());
    std::vector<char> leaf = page_copy(copy, 1);
    EXPECT_FALSE(P_INCOMPLETE_SPLIT(BTPageGetSpecial(leaf.data())));
    EXPECT_EQ(PageGetMaxOffsetNumber(leaf.data()), 11);
    EXPECT_TRUE(find_key(copy, 100, btxlog_tid(0, 1)));
}

/* Info 0xF0 is no kind: replay stops recovery. */
TEST_F(BTreeReplayTest, UnknownKindPanics)
{
    HandDecodedRecord unknown;
    unknown.record()->header.rmid = RM_BTREE_ID;
    unknown.record()->header.info = 0xF0;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RmgrTable[RM_BTREE_ID].rm_redo(unknown.reader()),
                 "btree_redo: unknown op code 240");
}

} // namespace
