/*
 * tuplesort_test.cpp
 *    The tuple sorter: datum sorts by value and by reference in memory and through tapes
 *    (checked against a plain sort), bounded sorts, backward fetches, mark and restore,
 *    statistics, abbreviated keys that are given up halfway, an ERROR inside a comparator,
 *    and a parallel sort whose workers run one after another in this process.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../storage/storage_test_support.h"
#include "../../support/error_capture.h"
#include "../cache/catalog_test_support.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_type.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"
#include "varatt.h"

namespace {

constexpr Oid TSORT_INT4 = 23;
constexpr Oid TSORT_TEXT = 25;
constexpr Oid TSORT_INT4_LT = 97, TSORT_INT4_GT = 521, TSORT_TEXT_LT = 664;
constexpr Oid TSORT_INT4_FAMILY = 76001, TSORT_TEXT_FAMILY = 76002;

template <typename Body>
std::string
tsort_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    return error != nullptr ? error->message : "";
}

std::string
tsort_text_of(Datum value)
{
    return text_to_cstring((text *) DatumGetPointer(value));
}

class TupleSortTest : public testing::Test
{
protected:
    void SetUp() override
    {
        init_storage_access_once();
        std::filesystem::create_directories("base");
        context_ = AllocSetContextCreate(TopMemoryContext, "tuplesort test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
        add_member(TSORT_INT4_FAMILY, TSORT_INT4, 1, TSORT_INT4_LT);
        add_member(TSORT_INT4_FAMILY, TSORT_INT4, 5, TSORT_INT4_GT);
        add_support(TSORT_INT4_FAMILY, TSORT_INT4, 1, F_BTINT4CMP);
        add_support(TSORT_INT4_FAMILY, TSORT_INT4, 2, F_BTINT4SORTSUPPORT);
        add_member(TSORT_TEXT_FAMILY, TSORT_TEXT, 1, TSORT_TEXT_LT);
        add_support(TSORT_TEXT_FAMILY, TSORT_TEXT, 1, F_BTTEXTCMP);
        add_type(TSORT_INT4, 4, true);
        add_type(TSORT_TEXT, -1, false);
    }

    void add_type(Oid oid, int16 length, bool byValue)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, oid == TSORT_INT4 ? "int4" : "text");
        row.typlen = length;
        row.typbyval = byValue;
        row.typtype = 'b';
        row.typisdefined = true;
        row.typdelim = ',';
        row.typalign = 'i';
        row.typstorage = byValue ? 'p' : 'x';
        row.typtypmod = -1;
        session_->catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void TearDown() override
    {
        InvalidateSystemCaches();
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    void add_member(Oid family, Oid type, int16 strategy, Oid op)
    {
        add_btree_member_row(session_->catalogs(), ++next_row_oid_, family, type, strategy, op);
    }

    void add_support(Oid family, Oid type, int16 number, Oid function)
    {
        add_support_function_row(session_->catalogs(), ++next_row_oid_, family, type, number,
                                 function);
    }

    TupleSorter *int4_sort(int workMem, int options, Oid op = TSORT_INT4_LT)
    {
        return tuplesort_begin_datum(TSORT_INT4, op, InvalidOid, false, workMem, nullptr, options);
    }

    static std::vector<int32> fetch_all_int4(TupleSorter *sorter, bool forward = true)
    {
        std::vector<int32> values;
        Datum value;
        bool isNull;
        while (tuplesort_getdatum(sorter, forward, false, &value, &isNull, nullptr))
            values.push_back(isNull ? INT32_MIN : DatumGetInt32(value));
        return values;
    }

    static std::vector<int32> random_values(int count, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32> pick(-1000000, 1000000);
        std::vector<int32> values(count);
        for (int32 &value : values)
            value = pick(random);
        return values;
    }

    static SortStatistics stats_of(TupleSorter *sorter)
    {
        SortStatistics stats;
        tuplesort_get_stats(sorter, &stats);
        return stats;
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;
    std::unique_ptr<CatalogSession> session_;
    Oid next_row_oid_ = 76100;
};

TEST(TupleSortMergeOrder, DerivedFromTheBudget)
{
    const struct
    {
        int64 bytes;
        int32 order;
    } cases[] = {
        {0, 6}, {64 * 1024, 6}, {1949695, 6}, {1949696, 7}, {139263999, 499},
        {139264000, 500}, {INT64_MAX / 2, 500},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tuplesort_merge_order(c.bytes), c.order) << c.bytes;
    EXPECT_STREQ(tuplesort_method_name(SORT_METHOD_EXTERNAL_MERGE), "external merge");
    EXPECT_STREQ(tuplesort_method_name(3), "unknown");
    EXPECT_STREQ(tuplesort_space_type_name(SORT_SPACE_DISK), "Disk");
    EXPECT_STREQ(tuplesort_space_type_name(7), "Memory");
}

/* In memory, spilled with a final on-the-fly merge, and spilled with random access. */
TEST_F(TupleSortTest, ByValueSortsAgreeWithAPlainSortInMemoryAndOnTape)
{
    const struct
    {
        int count;
        int options;
        int32 method;
        int32 spaceType;
    } cases[] = {
        {0, TUPLESORT_NONE, SORT_METHOD_QUICKSORT, SORT_SPACE_MEMORY},
        {1000, TUPLESORT_NONE, SORT_METHOD_QUICKSORT, SORT_SPACE_MEMORY},
        {50000, TUPLESORT_NONE, SORT_METHOD_EXTERNAL_MERGE, SORT_SPACE_DISK},
        {50000, SORT_RANDOM_ACCESS, SORT_METHOD_EXTERNAL_SORT, SORT_SPACE_DISK},
        /* Many short runs at the smallest budget: merge passes on tape first. */
        {400000, TUPLESORT_NONE, SORT_METHOD_EXTERNAL_MERGE, SORT_SPACE_DISK},
    };
    for (const auto &c : cases) {
        std::vector<int32> values = random_values(c.count, (unsigned) c.count);
        /* 1 KB behaves like 64 KB, the least budget. */
        TupleSorter *sorter = int4_sort(1, c.options);
        for (int32 value : values)
            tuplesort_putdatum(sorter, Int32GetDatum(value), false);
        tuplesort_performsort(sorter);
        std::sort(values.begin(), values.end());
        EXPECT_EQ(fetch_all_int4(sorter), values) << c.count;
        SortStatistics stats = stats_of(sorter);
        EXPECT_EQ(stats.method, c.method) << c.count;
        EXPECT_EQ(stats.spaceType, c.spaceType) << c.count;
        EXPECT_GT(stats.spaceUsed, 0);
        tuplesort_end(sorter);
    }
}

TEST_F(TupleSortTest, ByReferenceSortWithNullsAndDescendingOrder)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; i++)
        texts.push_back("value " + std::to_string((i * 7919) % 20000) +
                        std::string((size_t) (i % 3) * 600, 'x')); /* some beyond a slab slot */
    for (bool spill : {false, true}) {
        TupleSorter *sorter = tuplesort_begin_datum(TSORT_TEXT, TSORT_TEXT_LT, DEFAULT_COLLATION_OID,
                                                    true, spill ? 64 : 65536, nullptr,
                                                    SORT_RANDOM_ACCESS);
        tuplesort_putdatum(sorter, (Datum) 0, true);
        for (const std::string &entry : texts)
            tuplesort_putdatum(sorter, PointerGetDatum(cstring_to_text(entry.c_str())), false);
        tuplesort_putdatum(sorter, (Datum) 0, true);
        tuplesort_performsort(sorter);
        EXPECT_EQ(stats_of(sorter).spaceType, spill ? SORT_SPACE_DISK : SORT_SPACE_MEMORY);

        std::vector<std::string> expected = texts;
        std::sort(expected.begin(), expected.end());
        Datum value;
        bool isNull;
        /* Nulls first, then the texts in order; read again backward from the end. */
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
            EXPECT_TRUE(isNull);
        }
        for (const std::string &entry : expected) {
            ASSERT_TRUE(tuplesort_getdatum(sorter, true, true, &value, &isNull, nullptr));
            ASSERT_FALSE(isNull);
            ASSERT_EQ(tsort_text_of(value), entry);
        }
        EXPECT_FALSE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
            ASSERT_TRUE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
            ASSERT_EQ(tsort_text_of(value), *it) << spill;
        }
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
            EXPECT_TRUE(isNull);
        }
        EXPECT_FALSE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
        tuplesort_end(sorter);
    }
}

TEST_F(TupleSortTest, BoundedSorts)
{
    const struct
    {
        int count;
        int64 bound;
        bool usedBound;
    } cases[] = {
        {10, 10, false}, /* exactly the bound: quicksorted */
        {20, 10, false}, /* up to twice the bound while memory suffices */
        {25, 10, true},  /* the heap is built at the 21st item */
        {100000, 7, true},
        {3, 10, false},  /* fewer than the bound: plain end */
    };
    for (const auto &c : cases) {
        std::vector<int32> values = random_values(c.count, 7);
        TupleSorter *sorter = int4_sort(64, SORT_ALLOW_BOUNDED, TSORT_INT4_GT);
        tuplesort_set_bound(sorter, c.bound);
        for (int32 value : values)
            tuplesort_putdatum(sorter, Int32GetDatum(value), false);
        tuplesort_performsort(sorter);
        EXPECT_EQ(tuplesort_used_bound(sorter), c.usedBound) << c.count;
        EXPECT_EQ(stats_of(sorter).method,
                  c.usedBound ? SORT_METHOD_TOP_N_HEAPSORT : SORT_METHOD_QUICKSORT);

        std::sort(values.begin(), values.end(), std::greater<int32>());
        values.resize(std::min((size_t) c.bound, values.size()));
        std::vector<int32> fetched;
        Datum value;
        bool isNull;
        for (size_t i = 0; i < values.size(); i++) {
            ASSERT_TRUE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
            fetched.push_back(DatumGetInt32(value));
        }
        EXPECT_EQ(fetched, values) << c.count;
        /* Items past the bound are still held when the heap was never built. */
        if (c.usedBound || (int64) c.count == c.bound)
            EXPECT_EQ(tsort_error_of([&] {
                          tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr);
                      }),
                      "retrieved too many tuples in a bounded sort");
        else
            EXPECT_EQ(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr),
                      (int64) c.count > c.bound);
        tuplesort_end(sorter);
    }
}

/* Backward fetch, skip, mark, restore and rescan, in memory and on tape. */
TEST_F(TupleSortTest, PositioningInMemoryAndOnTape)
{
    for (int count : {100, 60000}) {
        TupleSorter *sorter = int4_sort(64, SORT_RANDOM_ACCESS);
        for (int i = count; i > 0; i--)
            tuplesort_putdatum(sorter, Int32GetDatum(i), false);
        tuplesort_performsort(sorter);
        Datum value;
        bool isNull;
        /* A backward fetch before the first item finds nothing. */
        EXPECT_FALSE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
        ASSERT_TRUE(tuplesort_skiptuples(sorter, 9, true));
        ASSERT_TRUE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
        EXPECT_EQ(DatumGetInt32(value), 10);
        tuplesort_markpos(sorter);
        ASSERT_TRUE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
        EXPECT_EQ(DatumGetInt32(value), 11);
        ASSERT_TRUE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
        EXPECT_EQ(DatumGetInt32(value), 10);
        EXPECT_FALSE(tuplesort_skiptuples(sorter, count, true));
        /* After the end, backward returns the last item again. */
        ASSERT_TRUE(tuplesort_getdatum(sorter, false, false, &value, &isNull, nullptr));
        EXPECT_EQ(DatumGetInt32(value), count);
        tuplesort_restorepos(sorter);
        ASSERT_TRUE(tuplesort_getdatum(sorter, true, false, &value, &isNull, nullptr));
        EXPECT_EQ(DatumGetInt32(value), 11) << count;
        tuplesort_rescan(sorter);
        std::vector<int32> all = fetch_all_int4(sorter);
        ASSERT_EQ(all.size(), (size_t) count);
        EXPECT_EQ(all.front(), 1);
        EXPECT_EQ(all.back(), count);
        std::vector<int32> reversed = fetch_all_int4(sorter, false);
        std::reverse(all.begin(), all.end());
        EXPECT_EQ(reversed, all);
        tuplesort_end(sorter);
    }
}

TEST_F(TupleSortTest, FinalMergeRefusesPositioningAndResetKeepsThePeak)
{
    TupleSorter *sorter = int4_sort(64, SORT_RANDOM_ACCESS);
    sorter->options = TUPLESORT_NONE; /* the state checks, not the option asserts, decide */
    for (int i = 0; i < 50000; i++)
        tuplesort_putdatum(sorter, Int32GetDatum(i % 977), false);
    tuplesort_performsort(sorter);
    ASSERT_EQ(sorter->status, SORT_FINAL_MERGE);
    sorter->options = SORT_RANDOM_ACCESS;
    EXPECT_EQ(tsort_error_of([&] { tuplesort_rescan(sorter); }), "invalid tuplesort state");
    EXPECT_EQ(tsort_error_of([&] { tuplesort_markpos(sorter); }), "invalid tuplesort state");
    EXPECT_EQ(tsort_error_of([&] { tuplesort_restorepos(sorter); }), "invalid tuplesort state");
    SortStatistics disk = stats_of(sorter);
    EXPECT_EQ(disk.spaceType, SORT_SPACE_DISK);

    /* A new batch in memory: the disk peak of the first still wins. */
    tuplesort_reset(sorter);
    sorter->options = TUPLESORT_NONE;
    for (int i = 0; i < 10; i++)
        tuplesort_putdatum(sorter, Int32GetDatum(10 - i), false);
    tuplesort_performsort(sorter);
    EXPECT_EQ(fetch_all_int4(sorter), (std::vector<int32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    SortStatistics after = stats_of(sorter);
    EXPECT_EQ(after.spaceType, SORT_SPACE_DISK);
    EXPECT_EQ(after.method, SORT_METHOD_EXTERNAL_MERGE);
    EXPECT_EQ(after.spaceUsed, disk.spaceUsed);
    EXPECT_EQ(tsort_error_of([&] { tuplesort_putdatum(sorter, Int32GetDatum(1), false); }),
              "invalid tuplesort state");
    tuplesort_end(sorter);

    SortCoordination coordination = {false, 1, nullptr};
    EXPECT_EQ(tsort_error_of([&] { int4_sort(64, SORT_RANDOM_ACCESS); }), "");
    EXPECT_EQ(tsort_error_of([&] {
                  tuplesort_begin_datum(TSORT_INT4, TSORT_INT4_LT, InvalidOid, false, 64,
                                        &coordination, SORT_RANDOM_ACCESS);
              }),
              "random access disallowed under parallel sort");
}

/* ----------------------------------------------------------------
 * A variant of the test's own, sorting int64 values held in separate copies, to drive
 * abbreviation and comparator failures directly.
 * ----------------------------------------------------------------
 */

int tsort_abort_at = INT32_MAX;     /* abbreviation is given up once this many items are held */
int64 tsort_fail_after = INT64_MAX; /* the comparator raises an ERROR after this many calls */
int64 tsort_calls = 0;

int
tsort_full_compare(Datum x, Datum y, SortSupport ssup)
{
    if (++tsort_calls > tsort_fail_after)
        elog(ERROR, "comparator failed");
    int64 a = DatumGetInt64(x);
    int64 b = DatumGetInt64(y);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int
tsort_abbreviated_compare(Datum x, Datum y, SortSupport ssup)
{
    return tsort_full_compare(x, y, ssup);
}

Datum
tsort_abbreviate(Datum original, SortSupport ssup)
{
    /* Order-preserving but lossy, so that ties must be broken on the stored values. */
    return Int64GetDatum(DatumGetInt64(original) / 1000);
}

bool
tsort_abbreviation_abort(int count, SortSupport ssup)
{
    return count >= tsort_abort_at;
}

int
tsort_tiebreak(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    if (sorter->sortKeys[0].abbreviationConverter == nullptr)
        return 0;
    return ApplySortAbbrevFullComparator(Int64GetDatum(*(int64 *) a->tuple), false,
                                         Int64GetDatum(*(int64 *) b->tuple), false,
                                         &sorter->sortKeys[0]);
}

int
tsort_compare(const SortItem *a, const SortItem *b, TupleSorter *sorter)
{
    int compare = ApplySortComparator(a->key1, false, b->key1, false, &sorter->sortKeys[0]);
    return compare != 0 ? compare : tsort_tiebreak(a, b, sorter);
}

void
tsort_remove_abbreviation(TupleSorter *sorter, SortItem *items, int count)
{
    for (int i = 0; i < count; i++)
        items[i].key1 = Int64GetDatum(*(int64 *) items[i].tuple);
}

void
tsort_write(TupleSorter *sorter, LogicalTape *tape, SortItem *item)
{
    unsigned int length = sizeof(unsigned int) + sizeof(int64);
    LogicalTapeWrite(tape, &length, sizeof(length));
    LogicalTapeWrite(tape, item->tuple, sizeof(int64));
}

void
tsort_read(TupleSorter *sorter, SortItem *item, LogicalTape *tape, unsigned int length)
{
    int64 *copy = (int64 *) tuplesort_readtup_alloc(sorter, sizeof(int64));
    EXPECT_EQ(LogicalTapeRead(tape, copy, sizeof(int64)), sizeof(int64));
    item->tuple = copy;
    item->key1 = Int64GetDatum(*copy);
    item->key1IsNull = false;
}

/* Fills in the test variant's operations and its one key. */
TupleSorter *
tsort_setup(TupleSorter *sorter, bool abbreviate)
{
    sorter->compareItems = tsort_compare;
    sorter->compareTiebreak = tsort_tiebreak;
    sorter->removeAbbreviation = tsort_remove_abbreviation;
    sorter->writeItem = tsort_write;
    sorter->readItem = tsort_read;
    sorter->haveLeadingKey = true;
    sorter->keyCount = 1;
    sorter->sortKeys =
        (SortSupport) MemoryContextAllocZero(sorter->mainContext, sizeof(SortSupportData));
    sorter->sortKeys[0].comparator = tsort_full_compare;
    if (abbreviate) {
        sorter->sortKeys[0].comparator = tsort_abbreviated_compare;
        sorter->sortKeys[0].abbreviationConverter = tsort_abbreviate;
        sorter->sortKeys[0].abbreviationAbort = tsort_abbreviation_abort;
        sorter->sortKeys[0].fullComparator = tsort_full_compare;
    }
    return sorter;
}

TupleSorter *
tsort_begin(int workMem, bool abbreviate, SortCoordination *coordination = nullptr)
{
    return tsort_setup(tuplesort_begin_common(workMem, coordination, TUPLESORT_NONE), abbreviate);
}

void
tsort_put(TupleSorter *sorter, int64 value)
{
    int64 *copy = (int64 *) MemoryContextAlloc(sorter->tupleContext, sizeof(int64));
    *copy = value;
    SortItem item = {copy, Int64GetDatum(value), false, 0};
    tuplesort_puttuple_common(sorter, &item,
                              sorter->sortKeys[0].abbreviationConverter != nullptr,
                              sizeof(int64));
}

std::vector<int64>
tsort_fetch_all(TupleSorter *sorter)
{
    std::vector<int64> values;
    SortItem item;
    while (tuplesort_gettuple_common(sorter, true, &item))
        values.push_back(*(int64 *) item.tuple);
    return values;
}

class TupleSortCoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        init_storage_access_once();
        std::filesystem::create_directories("base");
        session_ = std::make_unique<CatalogSession>();
        tsort_abort_at = INT32_MAX;
        tsort_fail_after = INT64_MAX;
        tsort_calls = 0;
    }

    void TearDown() override { session_.reset(); }

    std::unique_ptr<CatalogSession> session_;
};

TEST_F(TupleSortCoreTest, AbbreviationKeptOrGivenUpGivesTheSameOrder)
{
    const struct
    {
        int count;
        int abortAt;
        bool stillAbbreviating;
    } cases[] = {
        {5000, INT32_MAX, true}, /* kept: ties between equal abbreviations use the copies */
        {5000, 40, false},       /* given up at the judgement at 40 items */
        {300000, INT32_MAX, false}, /* spilled: merging stops abbreviating for good */
    };
    for (const auto &c : cases) {
        tsort_abort_at = c.abortAt;
        std::mt19937 random(c.count);
        std::uniform_int_distribution<int64> pick(-50000, 50000);
        std::vector<int64> values(c.count);
        for (int64 &value : values)
            value = pick(random);
        /* The small sorts stay in memory; the big one spills at the least budget. */
        TupleSorter *sorter = tsort_begin(c.count > 10000 ? 64 : 4096, true);
        for (int64 value : values)
            tsort_put(sorter, value);
        tuplesort_performsort(sorter);
        EXPECT_EQ(sorter->sortKeys[0].abbreviationConverter != nullptr, c.stillAbbreviating)
            << c.count;
        std::sort(values.begin(), values.end());
        EXPECT_EQ(tsort_fetch_all(sorter), values) << c.count;
        tuplesort_end(sorter);
    }
}

/* The ERROR leaves the sorter freeable, and the next sort in the same process works. */
TEST_F(TupleSortCoreTest, ComparatorErrorLeavesTheSorterFreeable)
{
    for (int count : {2000, 200000}) {
        TupleSorter *sorter = tsort_begin(64, false);
        tsort_calls = 0;
        tsort_fail_after = count == 2000 ? 5000 : 3000000;
        std::string message = tsort_error_of([&] {
            for (int i = 0; i < count; i++)
                tsort_put(sorter, (i * 7919) % count);
            tuplesort_performsort(sorter);
            tsort_fetch_all(sorter);
        });
        EXPECT_EQ(message, "comparator failed") << count;
        tuplesort_end(sorter);

        tsort_fail_after = INT64_MAX;
        sorter = tsort_begin(64, false);
        for (int i = 0; i < count; i++)
            tsort_put(sorter, count - i);
        tuplesort_performsort(sorter);
        std::vector<int64> values = tsort_fetch_all(sorter);
        ASSERT_EQ(values.size(), (size_t) count);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        tuplesort_end(sorter);
    }
}

/* Workers run one after another here; each leaves one run in its file for the leader. */
TEST_F(TupleSortCoreTest, ParallelSortMergesEveryWorkerRun)
{
    const struct
    {
        std::vector<int> workerCounts;
    } cases[] = {
        {{0, 0}},               /* no rows anywhere: empty runs merged */
        {{1000, 0, 5000}},      /* in memory, empty, in memory */
        {{200000, 10, 150000}}, /* spilled workers merge down to one run each */
    };
    for (const auto &c : cases) {
        int workers = (int) c.workerCounts.size();
        Size size = tuplesort_estimate_shared(workers);
        EXPECT_EQ(size % 8, 0u);
        SharedSortState *shared = (SharedSortState *) palloc0(size);
        tuplesort_initialize_shared(shared, workers, nullptr);

        std::vector<int64> expected;
        SortCoordination workerCoordination = {true, -1, shared};
        for (int w = 0; w < workers; w++) {
            TupleSorter *worker = tsort_begin(64, false, &workerCoordination);
            EXPECT_EQ(worker->workerNumber, w);
            for (int i = 0; i < c.workerCounts[w]; i++) {
                int64 value = (int64) ((i * 7919 + w) % 100003);
                tsort_put(worker, value);
                expected.push_back(value);
            }
            if (w == workers - 1) {
                /* A leader that comes too early is refused. */
                SortCoordination early = {false, workers, shared};
                TupleSorter *leader = tsort_begin(64, false, &early);
                EXPECT_EQ(tsort_error_of([&] { tuplesort_performsort(leader); }),
                          "cannot take over tapes before all workers finish");
                tuplesort_end(leader);
            }
            tuplesort_performsort(worker);
            EXPECT_EQ(worker->status, SORT_SORTED_ON_TAPE);
            EXPECT_EQ(worker->items, nullptr);
            tuplesort_end(worker);
        }
        EXPECT_EQ(shared->workersFinished, workers);

        SortCoordination leaderCoordination = {false, workers, shared};
        TupleSorter *leader = tsort_begin(64, false, &leaderCoordination);
        tuplesort_performsort(leader);
        EXPECT_EQ(leader->status, SORT_FINAL_MERGE);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tsort_fetch_all(leader), expected);
        tuplesort_end(leader);
        SharedFileSetDeleteAll(&shared->fileSet);
        pfree(shared);
    }
}

} // namespace
