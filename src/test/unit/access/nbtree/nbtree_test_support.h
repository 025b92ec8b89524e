/*
 * nbtree_test_support.h
 *    Fixture of the B-tree tests: a main segment with the log started, a buffer pool over
 *    files in a scratch directory, a memory table that answers the uniqueness checks, and
 *    B-tree indexes of int4 columns with an empty meta page, as an index build of an empty
 *    table leaves them. Also a checker that walks a whole tree level by level.
 *
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef NBTREE_TEST_SUPPORT_H
#define NBTREE_TEST_SUPPORT_H

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../am_test_support.h"
#include "access/nbtree.h"
#include "access/nbtxlog.h"
#include "access/xlog.h"
#include "catalog/qz_type.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "test_wal.h"
#include "../../storage/storage_test_support.h"

constexpr Oid kBtint4cmp = 351;

/* A key of a single-int4-column index as the checker sees it: value then heap TID. */
struct CheckKey
{
    bool minus_infinity = false; /* a pivot with no attributes */
    int32 value = 0;
    bool has_tid = false; /* no TID compares as minus infinity */
    ItemPointerData tid = {};
};

inline int
compare_check_keys(const CheckKey &a, const CheckKey &b)
{
    if (a.minus_infinity || b.minus_infinity)
        return (int) b.minus_infinity - (int) a.minus_infinity;
    if (a.value != b.value)
        return a.value < b.value ? -1 : 1;
    if (!a.has_tid || !b.has_tid)
        return (int) a.has_tid - (int) b.has_tid;
    return ItemPointerCompare(&a.tid, &b.tid);
}

class BTreeTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { init_storage_access_once(); }

    virtual int pool_size() const { return 256; }

    void SetUp() override
    {
        workdir_ = std::make_unique<ScratchWorkDir>();
        ASSERT_EQ(mkdir("base", 0700), 0);
        ASSERT_EQ(mkdir("base/5", 0700), 0);
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_nbuffers_ = NBuffers;
        NBuffers = pool_size();
        io_max_concurrency = -1;
        wal_ = std::make_unique<TestWal>(64);
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        wal_->start();
        qzaio_init_backend();
        InitBufferManagerAccess();
        owner_ = ResourceOwnerCreate(nullptr, "btree test");
        CurrentResourceOwner = owner_;

        context_ = AllocSetContextCreate(TopMemoryContext, "btree test", MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        methods_ = IndexAmRoutine{};
        methods_.type = T_IndexAmRoutine;
        methods_.amsupport = BTNProcs;
        methods_.amcanorder = true;
        methods_.amoptsprocnum = BTOPTIONS_PROC;
        table_methods_ = memory_table_methods;
        table_methods_.index_delete_tuples = nullptr;
        table_ = make_memory_table(81001, "t", 2, &table_storage_);
        table_->table_methods = &table_methods_;
        namestrcpy(&TupleDescAttr(RelationGetDescr(table_), 0)->attname, "id");
        namestrcpy(&TupleDescAttr(RelationGetDescr(table_), 1)->attname, "b");
        placeholder_relcache_add(table_);
        const PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                             .typbyval = true, .typtype = 'b',
                                             .typisdefined = true, .typoutput = 43};
        placeholder_catalog_add_type(&int4_row);
    }

    void TearDown() override
    {
        release_owner();
        for (Relation index : indexes_)
            release_storage(index);
        smgrdestroyall();
        process_sync_requests_without_fsync();
        AtEOXact_Files(false);
        memory_tables.clear();
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
        shmem_.reset();
        wal_.reset();
        NBuffers = saved_nbuffers_;
        workdir_.reset();
    }

    /* What transaction abort does with the pins, locks and critical state left behind. */
    void release_owner()
    {
        if (owner_ == nullptr)
            return;
        LWLockReleaseAll();
        UnlockBuffers();
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        owner_ = nullptr;
    }

    void abort_and_continue()
    {
        release_owner();
        owner_ = ResourceOwnerCreate(nullptr, "btree test");
        CurrentResourceOwner = owner_;
    }

    /*
     * A B-tree index of the table's columns (int4, key columns first), with its files and an
     * empty meta page of the given version.
     */
    Relation make_btree(Oid oid, const char *name, const std::vector<int> &columns,
                        int key_count = -1, bool unique = false, uint32 version = BTREE_VERSION)
    {
        Relation index = make_index_relation(oid, name, table_, columns, &methods_, key_count);
        int keys = IndexRelationGetNumberOfKeyAttributes(index);
        index->index_row->indisunique = unique;
        index->class_row->relam = BTREE_AM_OID;
        for (int i = 0; i < keys; i++)
            index->index_support_procs[i * BTNProcs + BTORDER_PROC - 1] = kBtint4cmp;
        index->index_input_types = (Oid *) palloc(columns.size() * sizeof(Oid));
        index->index_families = (Oid *) palloc0(columns.size() * sizeof(Oid));
        index->index_collations = (Oid *) palloc0(columns.size() * sizeof(Oid));
        index->index_column_flags = (int16 *) palloc0(columns.size() * sizeof(int16));
        for (size_t i = 0; i < columns.size(); i++) {
            index->index_input_types[i] = INT4OID;
            namestrcpy(&TupleDescAttr(RelationGetDescr(index), (int) i)->attname,
                       NameStr(TupleDescAttr(RelationGetDescr(table_), columns[i] - 1)->attname));
        }
        placeholder_relcache_add(index);
        indexes_.push_back(index);

        smgrcreate(RelationGetSmgr(index), MAIN_FORKNUM, false);
        Buffer metabuf =
            ReadBufferExtended(index, MAIN_FORKNUM, InvalidBlockNumber, BRM_ZERO_AND_LOCK, nullptr);
        EXPECT_EQ(BufferGetBlockNumber(metabuf), (BlockNumber) BTREE_METAPAGE);
        Page page = BufferGetPage(metabuf);
        _bt_initmetapage(page, P_NONE, 0, false);
        if (version < BTREE_VERSION)
            BTPageGetMeta(page)->version = version;
        if (version == 2)
            page_header(page)->lower = (LocationIndex) (SizeOfPageHeaderData + 24);
        MarkBufferDirty(metabuf);
        UnlockReleaseBuffer(metabuf);
        return index;
    }

    /* An index tuple of the int4 values with the heap TID (block, offset). */
    IndexTuple make_tuple(Relation index, const std::vector<int32> &values, BlockNumber block,
                          OffsetNumber offset, const std::vector<bool> &nulls = {})
    {
        Datum datums[INDEX_MAX_KEYS];
        bool isnull[INDEX_MAX_KEYS] = {};
        for (size_t i = 0; i < values.size(); i++) {
            datums[i] = Int32GetDatum(values[i]);
            isnull[i] = i < nulls.size() && nulls[i];
        }
        IndexTuple tuple = index_form_tuple(RelationGetDescr(index), datums, isnull);
        ItemPointerSet(&tuple->tid, block, offset);
        return tuple;
    }

    /* Inserts without a uniqueness check; the TID is (block, offset). */
    void insert(Relation index, const std::vector<int32> &values, BlockNumber block,
                OffsetNumber offset)
    {
        IndexTuple tuple = make_tuple(index, values, block, offset);
        _bt_doinsert(index, tuple, UNIQUE_CHECK_NO, false, table_);
        pfree(tuple);
    }

    /* A copy of a block as the buffer pool holds it. */
    std::vector<char> page_copy(Relation index, BlockNumber block)
    {
        Buffer buffer = ReadBuffer(index, block);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        const char *page = BufferGetPage(buffer);
        std::vector<char> copy(page, page + BLCKSZ);
        UnlockReleaseBuffer(buffer);
        return copy;
    }

    BTMetaData meta_of(Relation index)
    {
        std::vector<char> page = page_copy(index, BTREE_METAPAGE);
        return *BTPageGetMeta(page.data());
    }

    /* What the checker found, for the tests' own expectations. */
    struct TreeShape
    {
        std::vector<std::vector<BlockNumber>> levels; /* [0] = leaves, left to right */
        std::vector<CheckKey> leaf_keys;              /* every leaf entry in order */
        std::vector<double> leaf_fill;                /* used fraction of each leaf */
        std::vector<double> internal_fill;            /* of each internal page */
    };

    static CheckKey key_of(Relation index, IndexTuple tuple)
    {
        CheckKey key;
        int atts = BTreeTupleGetNAtts(tuple, index);
        if (atts == 0) {
            key.minus_infinity = true;
            return key;
        }
        bool isnull;
        key.value = DatumGetInt32(index_getattr(tuple, 1, RelationGetDescr(index), &isnull));
        ItemPointer tid = BTreeTupleGetHeapTID(tuple);
        if (tid != nullptr) {
            key.has_tid = true;
            key.tid = *tid;
        }
        return key;
    }

    /*
     * Walks every level of a single-int4-key index from its leftmost page and checks levels,
     * sibling links, the order of the items, that every item sorts below its page's high key
     * and above the left neighbour's, and that the downlinks of each level name exactly the
     * pages of the level below, in order, with matching high keys.
     */
    TreeShape check_tree(Relation index)
    {
        TreeShape shape;
        BTMetaData meta = meta_of(index);
        EXPECT_EQ(meta.magic, (uint32) BTREE_MAGIC);
        if (meta.root == P_NONE)
            return shape;
        EXPECT_EQ(meta.fastroot, meta.root);
        EXPECT_EQ(meta.fastlevel, meta.level);

        shape.levels.resize(meta.level + 1);
        std::vector<BlockNumber> expected_children; /* downlinks of the level above */
        std::vector<CheckKey> expected_high_keys;   /* the pivot after each downlink */
        std::vector<bool> expected_rightmost;
        BlockNumber leftmost = meta.root;

        for (int level = (int) meta.level; level >= 0; level--) {
            std::vector<BlockNumber> children;
            std::vector<CheckKey> child_high_keys;
            std::vector<bool> child_rightmost;
            BlockNumber block = leftmost;
            BlockNumber previous = P_NONE;
            bool have_lower_bound = false;
            CheckKey lower_bound;
            leftmost = P_NONE;

            while (block != P_NONE) {
                std::vector<char> copy = page_copy(index, block);
                Page page = copy.data();
                BTPageSpecial *special = BTPageGetSpecial(page);
                shape.levels[level].push_back(block);
                EXPECT_EQ(special->level, (uint32) level) << "block " << block;
                EXPECT_EQ(special->left_link, previous) << "block " << block;
                EXPECT_EQ(P_ISLEAF(special), level == 0) << "block " << block;
                EXPECT_FALSE(P_INCOMPLETE_SPLIT(special)) << "block " << block;
                EXPECT_FALSE(P_IGNORE(special)) << "block " << block;
                EXPECT_EQ(P_ISROOT(special), block == meta.root) << "block " << block;
                double fill = 1.0 - (double) PageGetExactFreeSpace(page) /
                                        (BLCKSZ - SizeOfPageHeaderData - sizeof(BTPageSpecial));
                (level == 0 ? shape.leaf_fill : shape.internal_fill).push_back(fill);

                bool has_high_key = !P_RIGHTMOST(special);
                CheckKey high_key;
                if (has_high_key)
                    high_key = key_of(index, (IndexTuple) PageGetItem(page, PageGetItemId(page, P_HIKEY)));
                OffsetNumber first = P_FIRSTDATAKEY(special);
                OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
                CheckKey last;
                bool have_last = false;
                for (OffsetNumber offset = first; offset <= max_offset; offset++) {
                    IndexTuple tuple = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
                    EXPECT_TRUE(_bt_check_natts(index, true, page, offset))
                        << "block " << block << " offset " << offset;
                    CheckKey key = key_of(index, tuple);
                    if (level > 0) {
                        if (offset == first) {
                            EXPECT_TRUE(key.minus_infinity);
                            EXPECT_EQ(IndexTupleSize(tuple), BT_MINUS_INFINITY_SIZE);
                        }
                        children.push_back(BTreeTupleGetDownLink(tuple));
                        if (offset > first)
                            child_high_keys.push_back(key);
                    } else
                        shape.leaf_keys.push_back(key);
                    if (!(level > 0 && offset == first)) {
                        if (have_last) {
                            EXPECT_LT(compare_check_keys(last, key), 0)
                                << "block " << block << " offset " << offset;
                        }
                        if (have_lower_bound) {
                            EXPECT_LE(compare_check_keys(lower_bound, key), level == 0 ? -1 : 0)
                                << "block " << block << " offset " << offset;
                        }
                        last = key;
                        have_last = true;
                    }
                    /* A leaf's high key may repeat its last item's key and heap TID. */
                    if (has_high_key && !(level > 0 && offset == first)) {
                        EXPECT_LE(compare_check_keys(key, high_key), level == 0 ? 0 : -1)
                            << "block " << block << " offset " << offset;
                    }
                }
                if (level > 0) {
                    if (has_high_key)
                        child_high_keys.push_back(high_key);
                    for (OffsetNumber o = first; o < max_offset; o++)
                        child_rightmost.push_back(false);
                    child_rightmost.push_back(!has_high_key);
                    if (leftmost == P_NONE) {
                        IndexTuple first_item =
                            (IndexTuple) PageGetItem(page, PageGetItemId(page, first));
                        leftmost = BTreeTupleGetDownLink(first_item);
                    }
                }
                if (has_high_key) {
                    lower_bound = high_key;
                    have_lower_bound = true;
                }
                previous = block;
                block = special->right_link;
            }

            if (level < (int) meta.level) {
                EXPECT_EQ(shape.levels[level], expected_children) << "level " << level;
                /* Each child's high key is the pivot after its downlink. */
                for (size_t i = 0; i < shape.levels[level].size() && i < expected_rightmost.size();
                     i++) {
                    std::vector<char> copy = page_copy(index, shape.levels[level][i]);
                    BTPageSpecial *special = BTPageGetSpecial(copy.data());
                    EXPECT_EQ(P_RIGHTMOST(special), (bool) expected_rightmost[i]);
                    if (!P_RIGHTMOST(special) && i < expected_high_keys.size()) {
                        CheckKey high_key = key_of(
                            index, (IndexTuple) PageGetItem(copy.data(),
                                                            PageGetItemId(copy.data(), P_HIKEY)));
                        EXPECT_EQ(compare_check_keys(high_key, expected_high_keys[i]), 0)
                            << "child " << shape.levels[level][i];
                    }
                }
            }
            expected_children = children;
            expected_high_keys = child_high_keys;
            expected_rightmost = child_rightmost;
        }
        return shape;
    }

    std::unique_ptr<ScratchWorkDir> workdir_;
    std::unique_ptr<TestWal> wal_;
    std::unique_ptr<TestSharedMemory> shmem_;
    ResourceOwner owner_ = nullptr;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    int saved_nbuffers_ = 0;
    IndexAmRoutine methods_;
    TableAmRoutine table_methods_;
    MemoryTable table_storage_;
    Relation table_ = nullptr;
    std::vector<Relation> indexes_;
};

#endif /* NBTREE_TEST_SUPPORT_H */
