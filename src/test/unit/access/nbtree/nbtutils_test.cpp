/*
 * nbtutils_test.cpp
 *    The small B-tree services: suffix truncation, insertion keys without a tuple, vacuum
 *    cycle IDs, reading meta pages of older versions and refusing foreign ones, and the
 *    comparison and skip-support functions of the built-in types.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "error_capture.h"
#include "nbtree_test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/skipsupport.h"

namespace {

using BTreeUtilsTest = BTreeTest;

/* ----------------------------------------------------------------
 * Suffix truncation
 * ----------------------------------------------------------------
 */

TEST_F(BTreeUtilsTest, TruncationKeepsWhatSeparatesTheHalves)
{
    Relation index = make_btree(82001, "i", {1, 2});
    BTInsertionKey key = _bt_mkscankey(index, nullptr);
    key->heapkeyspace = true;

    struct Case
    {
        std::vector<int32> left, right;
        int kept_attributes;
        bool heap_tid;
    } cases[] = {
        {{1, 2}, {1, 3}, 2, false},
        {{1, 2}, {2, 0}, 1, false},
        {{1, 2}, {1, 2}, 2, true},
    };
    for (const Case &c : cases) {
        IndexTuple left = make_tuple(index, c.left, 10, 4);
        IndexTuple right = make_tuple(index, c.right, 11, 1);
        IndexTuple pivot = _bt_truncate(index, left, right, key);
        EXPECT_TRUE(BTreeTupleIsPivot(pivot));
        EXPECT_EQ(BTreeTupleGetNAtts(pivot, index), c.kept_attributes);
        EXPECT_EQ(BTreeTupleHasPivotHeapTid(pivot), c.heap_tid);
        if (c.heap_tid) {
            /* The left tuple's TID, in the last 6 bytes of a tuple 8 bytes longer. */
            EXPECT_EQ(IndexTupleSize(pivot), MAXALIGN(IndexTupleSize(right)) + 8);
            ItemPointer tid = BTreeTupleGetHeapTID(pivot);
            EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(tid), 10u);
            EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(tid), 4);
        }
        EXPECT_EQ(_bt_keep_natts_fast(index, left, right),
                  c.heap_tid ? 3 : c.kept_attributes);
    }
}

TEST_F(BTreeUtilsTest, KeyWithoutTupleIsAllNulls)
{
    Relation index = make_btree(82002, "i", {1, 2});
    BTInsertionKey key = _bt_mkscankey(index, nullptr);
    EXPECT_TRUE(key->heapkeyspace);
    EXPECT_FALSE(key->allequalimage);
    EXPECT_EQ(key->scan_tid, nullptr);
    EXPECT_EQ(key->key_count, 0);
    EXPECT_TRUE(key->anynullkeys);
    for (int i = 0; i < 2; i++)
        EXPECT_NE(key->keys[i].flags & SK_ISNULL, 0);
}

/* ----------------------------------------------------------------
 * Vacuum cycle IDs
 * ----------------------------------------------------------------
 */

TEST_F(BTreeUtilsTest, CycleIdsWrapBeforeTheReservedRangeAndRefuseASecondVacuum)
{
    Relation index = make_btree(82003, "i", {1});
    EXPECT_EQ(_bt_vacuum_cycleid(index), 0);

    uint16 id = _bt_start_vacuum(index);
    EXPECT_EQ(_bt_vacuum_cycleid(index), id);
    ErrorData *error = capture_error([&] { _bt_start_vacuum(index); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "multiple active vacuums for index \"i\"");
    EXPECT_EQ(_bt_vacuum_cycleid(index), id) << "the failed start changed nothing";
    _bt_end_vacuum(index);
    EXPECT_EQ(_bt_vacuum_cycleid(index), 0);

    /* Run the counter up to the last usable value; the next one is 1, never 0. */
    while (id != MAX_BT_CYCLE_ID) {
        id = _bt_start_vacuum(index);
        ASSERT_NE(id, 0);
        ASSERT_LE(id, MAX_BT_CYCLE_ID);
        _bt_end_vacuum(index);
    }
    EXPECT_EQ(_bt_start_vacuum(index), 1);
    _bt_end_vacuum_callback(0, PointerGetDatum(index));
    EXPECT_EQ(_bt_vacuum_cycleid(index), 0);
}

/* ----------------------------------------------------------------
 * Meta page versions
 * ----------------------------------------------------------------
 */

TEST_F(BTreeUtilsTest, VersionTwoIsReadAndUpgradedToThreeOnFirstWrite)
{
    Relation index = make_btree(82004, "i", {1}, -1, false, 2);
    bool heapkeyspace, allequalimage;
    _bt_metaversion(index, &heapkeyspace, &allequalimage);
    EXPECT_FALSE(heapkeyspace);

    for (int i = 0; i < 500; i++)
        insert(index, {i % 50}, (BlockNumber) i, 1);
    std::vector<char> meta = page_copy(index, BTREE_METAPAGE);
    EXPECT_EQ(BTPageGetMeta(meta.data())->version, 3u);
    EXPECT_EQ(page_header(meta.data())->lower, 72);
    EXPECT_EQ(BTPageGetMeta(meta.data())->last_cleanup_num_heap_tuples, -1.0);
    EXPECT_GE(BTPageGetMeta(meta.data())->level, 1u);
}

TEST_F(BTreeUtilsTest, ForeignOrFutureMetaPagesAreRefused)
{
    struct Case
    {
        uint32 version;
        uint16 flags;
        const char *message;
    } cases[] = {
        {1, BTPAGE_META,
         "version mismatch in index \"i\": file version 1, current version 4, minimal "
         "supported version 2"},
        {5, BTPAGE_META,
         "version mismatch in index \"i\": file version 5, current version 4, minimal "
         "supported version 2"},
        {4, 0, "index \"i\" is not a btree"},
    };
    Relation index = make_btree(82005, "i", {1});
    for (const Case &c : cases) {
        Buffer buffer = ReadBuffer(index, BTREE_METAPAGE);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        BTPageGetMeta(BufferGetPage(buffer))->version = c.version;
        BTPageGetSpecial(BufferGetPage(buffer))->flags = c.flags;
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);

        ErrorData *error = capture_error([&] { insert(index, {1}, 0, 1); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INDEX_CORRUPTED);
        abort_and_continue();
    }
}

/* ----------------------------------------------------------------
 * Comparison and skip support
 * ----------------------------------------------------------------
 */

TEST(BTreeCompare, ComparisonFunctions)
{
    struct Case
    {
        const char *what;
        Datum (*function)(FunctionCallRecord *);
        Datum left, right;
        int32 expected;
    } cases[] = {
        {"byte 0xFF after 0x01", btcharcmp, CharGetDatum((char) 0xFF), CharGetDatum(1), 254},
        {"int2 difference", btint2cmp, Int16GetDatum(-32768), Int16GetDatum(32767), -65535},
        {"oid unsigned", btoidcmp, ObjectIdGetDatum(4294967295u), ObjectIdGetDatum(1), 1},
        {"bool", btboolcmp, BoolGetDatum(false), BoolGetDatum(true), -1},
        {"int24", btint24cmp, Int16GetDatum(-1), Int32GetDatum(70000), -1},
        {"int48", btint48cmp, Int32GetDatum(5), Int64GetDatum(5), 0},
        {"int84", btint84cmp, Int64GetDatum(INT64_MAX), Int32GetDatum(INT32_MAX), 1},
        {"int82", btint82cmp, Int64GetDatum(INT64_MIN), Int16GetDatum(-32768), -1},
        {"int8", btint8cmp, Int64GetDatum(INT64_MIN), Int64GetDatum(INT64_MAX), -1},
        {"int4", btint4cmp, Int32GetDatum(INT32_MIN), Int32GetDatum(INT32_MAX), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(c.function, c.left, c.right)), c.expected)
            << c.what;
}

TEST(BTreeCompare, SkipSupportStopsAtTheEnds)
{
    struct Case
    {
        const char *what;
        Datum (*function)(FunctionCallRecord *);
        Datum lowest, highest;
    } cases[] = {
        {"bool", btboolskipsupport, BoolGetDatum(false), BoolGetDatum(true)},
        {"char", btcharskipsupport, CharGetDatum(0), CharGetDatum((char) 255)},
        {"int2", btint2skipsupport, Int16GetDatum(-32768), Int16GetDatum(32767)},
        {"int4", btint4skipsupport, Int32GetDatum(INT32_MIN), Int32GetDatum(INT32_MAX)},
        {"int8", btint8skipsupport, Int64GetDatum(INT64_MIN), Int64GetDatum(INT64_MAX)},
        {"oid", btoidskipsupport, ObjectIdGetDatum(0), ObjectIdGetDatum(4294967295u)},
    };
    for (const Case &c : cases) {
        SkipSupportData support = {};
        DirectFunctionCall1(c.function, PointerGetDatum(&support));
        EXPECT_EQ(support.lowest_value, c.lowest) << c.what;
        EXPECT_EQ(support.highest_value, c.highest) << c.what;
        bool flag = false;
        support.increment(nullptr, support.highest_value, &flag);
        EXPECT_TRUE(flag) << c.what << " overflows at its highest value";
        flag = false;
        support.decrement(nullptr, support.lowest_value, &flag);
        EXPECT_TRUE(flag) << c.what << " underflows at its lowest value";
        flag = true;
        Datum next = support.increment(nullptr, support.lowest_value, &flag);
        EXPECT_FALSE(flag);
        EXPECT_EQ(support.decrement(nullptr, next, &flag), support.lowest_value) << c.what;
        EXPECT_FALSE(flag);
    }
}

} // namespace
