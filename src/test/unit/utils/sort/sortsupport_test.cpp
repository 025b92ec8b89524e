/*
 * sortsupport_test.cpp
 *    Sort records: the comparison rule for a pair of keys (null placement against direction),
 *    the ready-made integer comparators, preparation from ordering operators and index columns
 *    over memory catalogs (sort-support function first, the comparison shim otherwise, the
 *    errors for operators and indexes that cannot order), and the interruptible quicksort.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "../cache/catalog_test_support.h"
#include "access/amapi.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_index.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/sortsupport.h"

namespace {

constexpr Oid SORTSUP_BTREE = 403;
constexpr Oid SORTSUP_GIST = 783;
constexpr Oid SORTSUP_INT4 = 23;
constexpr Oid SORTSUP_TEXT = 25;
/* Operators of the fixture's families. */
constexpr Oid SORTSUP_LT = 97, SORTSUP_EQ = 96, SORTSUP_GT = 521;
constexpr Oid SORTSUP_TEXT_LT = 664;
/* A family with a sort-support function, one with only a comparison function, one with
 * neither, and one whose "comparison" returns null for the values the test gives it. */
constexpr Oid SORTSUP_FAMILY_FAST = 74001, SORTSUP_FAMILY_SHIM = 74002;
constexpr Oid SORTSUP_FAMILY_NONE = 74003, SORTSUP_FAMILY_NULL = 74004;
constexpr Oid SORTSUP_NONE_LT = 74101, SORTSUP_NULL_LT = 74102;

/* The message of the ERROR the body raises, or "" when it raises none. */
template <typename Body>
std::string
sortsup_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    return error != nullptr ? error->message : "";
}

/* A comparator that returns a fixed result, to see how the rule turns it. */
int
sortsup_fixed_comparator(Datum x, Datum y, SortSupport ssup)
{
    return (int) DatumGetInt32(PointerGetDatum(ssup->extra));
}

class SortSupportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "sortsupport test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();

        add_member(SORTSUP_FAMILY_FAST, SORTSUP_INT4, 1, SORTSUP_LT);
        add_member(SORTSUP_FAMILY_FAST, SORTSUP_INT4, 3, SORTSUP_EQ);
        add_member(SORTSUP_FAMILY_FAST, SORTSUP_INT4, 5, SORTSUP_GT);
        add_support(SORTSUP_FAMILY_FAST, SORTSUP_INT4, 1, F_BTINT4CMP);
        add_support(SORTSUP_FAMILY_FAST, SORTSUP_INT4, 2, F_BTINT4SORTSUPPORT);

        add_member(SORTSUP_FAMILY_SHIM, SORTSUP_TEXT, 1, SORTSUP_TEXT_LT);
        add_support(SORTSUP_FAMILY_SHIM, SORTSUP_TEXT, 1, F_BTTEXTCMP);

        add_member(SORTSUP_FAMILY_NONE, SORTSUP_INT4, 1, SORTSUP_NONE_LT);

        add_member(SORTSUP_FAMILY_NULL, SORTSUP_TEXT, 1, SORTSUP_NULL_LT);
        add_support(SORTSUP_FAMILY_NULL, SORTSUP_TEXT, 1, F_EXTRACT_DATE);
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

    /* A zeroed record as callers hand it to the preparation routines. */
    SortSupportData fresh_key(Oid collation = InvalidOid) const
    {
        SortSupportData key = {};
        key.memoryContext = context_;
        key.collation = collation;
        key.attributeNumber = 1;
        return key;
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;
    std::unique_ptr<CatalogSession> session_;
    Oid next_row_oid_ = 75000;
};

TEST(SortSupportRule, NullPlacementIsIndependentOfDirection)
{
    struct Case
    {
        bool reverse;
        bool nulls_first;
        bool null1;
        bool null2;
        int comparator_result;
        int expected;
    };
    const Case cases[] = {
        {false, false, true, true, 0, 0},
        {true, true, true, true, 0, 0},
        {false, false, true, false, 0, 1},
        {false, true, true, false, 0, -1},
        {true, true, true, false, 0, -1},   /* descending, nulls first: null still first */
        {true, false, false, true, 0, -1},  /* descending, nulls last: null still last */
        {false, true, false, true, 0, 1},
        {false, false, false, false, -7, -7},
        {true, false, false, false, -7, 1},
        {true, false, false, false, 9, -9},
        {true, false, false, false, 0, 0},
        {true, false, false, false, INT_MIN, 1}, /* no overflow on inversion */
    };
    for (const Case &c : cases) {
        SortSupportData key = {};
        key.reverse = c.reverse;
        key.nullsFirst = c.nulls_first;
        key.comparator = sortsup_fixed_comparator;
        key.fullComparator = sortsup_fixed_comparator;
        key.extra = DatumGetPointer(Int32GetDatum(c.comparator_result));
        EXPECT_EQ(ApplySortComparator(1, c.null1, 2, c.null2, &key), c.expected)
            << "reverse " << c.reverse << " nulls first " << c.nulls_first << " nulls "
            << c.null1 << c.null2 << " result " << c.comparator_result;
        EXPECT_EQ(ApplySortAbbrevFullComparator(1, c.null1, 2, c.null2, &key), c.expected);
    }
}

TEST(SortSupportRule, IntegerComparators)
{
    const Datum high_bit = (Datum) 1 << 63;
    const Datum upper_only = (Datum) 0x7fffffff00000000ULL;
    EXPECT_EQ(ssup_datum_int32_cmp(upper_only | 5, 7, nullptr), -1);  /* upper half ignored */
    EXPECT_EQ(ssup_datum_int32_cmp(0xffffffffULL, 0, nullptr), -1);   /* low word is -1 */
    EXPECT_EQ(ssup_datum_int32_cmp(upper_only, 0, nullptr), 0);
    EXPECT_EQ(ssup_datum_unsigned_cmp(high_bit, 1, nullptr), 1);     /* top bit sorts last */
    EXPECT_EQ(ssup_datum_signed_cmp(high_bit, 1, nullptr), -1);      /* and first, signed */
    EXPECT_EQ(ssup_datum_signed_cmp(3, 3, nullptr), 0);
    EXPECT_EQ(ssup_datum_unsigned_cmp(2, 3, nullptr), -1);
}

TEST_F(SortSupportTest, OrderingOperatorsSetDirectionAndComparator)
{
    SortSupportData ascending = fresh_key();
    PrepareSortSupportFromOrderingOp(SORTSUP_LT, &ascending);
    EXPECT_FALSE(ascending.reverse);
    /* The family's sort-support function chose the shared integer comparator. */
    EXPECT_EQ(ascending.comparator, ssup_datum_int32_cmp);
    EXPECT_LT(ApplySortComparator(Int32GetDatum(-5), false, Int32GetDatum(3), false, &ascending),
              0);

    SortSupportData descending = fresh_key();
    PrepareSortSupportFromOrderingOp(SORTSUP_GT, &descending);
    EXPECT_TRUE(descending.reverse);
    EXPECT_GT(ApplySortComparator(Int32GetDatum(-5), false, Int32GetDatum(3), false, &descending),
              0);

    SortSupportData equality = fresh_key();
    EXPECT_EQ(sortsup_error_of([&] { PrepareSortSupportFromOrderingOp(SORTSUP_EQ, &equality); }),
              "operator 96 is not a valid ordering operator");
}

TEST_F(SortSupportTest, ComparisonShimAndItsErrors)
{
    SortSupportData key = fresh_key(DEFAULT_COLLATION_OID);
    PrepareSortSupportFromOrderingOp(SORTSUP_TEXT_LT, &key);
    ASSERT_NE(key.comparator, nullptr);
    EXPECT_NE(key.extra, nullptr);
    Datum apple = PointerGetDatum(cstring_to_text("apple"));
    Datum pear = PointerGetDatum(cstring_to_text("pear"));
    /* The shim reuses one call block: many calls, same answers. */
    for (int i = 0; i < 3; i++) {
        EXPECT_LT(key.comparator(apple, pear, &key), 0);
        EXPECT_GT(key.comparator(pear, apple, &key), 0);
        EXPECT_EQ(key.comparator(pear, pear, &key), 0);
    }

    SortSupportData missing = fresh_key();
    EXPECT_EQ(sortsup_error_of([&] { PrepareSortSupportFromOrderingOp(SORTSUP_NONE_LT, &missing); }),
              "missing support function 1(23,23) in opfamily 74003");

    /* extract('day' from infinity::date) is null: a comparison that yields null. */
    SortSupportData nulls = fresh_key(DEFAULT_COLLATION_OID);
    PrepareSortSupportFromOrderingOp(SORTSUP_NULL_LT, &nulls);
    Datum day = PointerGetDatum(cstring_to_text("day"));
    EXPECT_EQ(sortsup_error_of([&] { nulls.comparator(day, DateADTGetDatum(DATEVAL_NOEND), &nulls); }),
              "function 6199 returned NULL");
    /* The block is still usable after the error. */
    EXPECT_EQ(key.comparator(apple, apple, &key), 0);
}

TEST_F(SortSupportTest, IndexColumns)
{
    IndexAmRoutine ordered = {};
    ordered.amcanorder = true;
    IndexAmRoutine unordered = {};
    FormData_qz_class class_row = {};
    FormData_qz_index index_row = {};
    index_row.indnkeyatts = 2;
    Oid families[2] = {SORTSUP_FAMILY_SHIM, SORTSUP_FAMILY_FAST};
    Oid input_types[2] = {SORTSUP_TEXT, SORTSUP_INT4};
    RelationData index = {};
    index.class_row = &class_row;
    index.index_row = &index_row;
    index.index_families = families;
    index.index_input_types = input_types;

    class_row.relam = SORTSUP_BTREE;
    index.index_methods = &ordered;
    SortSupportData second = fresh_key();
    second.attributeNumber = 2;
    PrepareSortSupportFromIndexRel(&index, true, &second);
    EXPECT_TRUE(second.reverse);
    EXPECT_EQ(second.comparator, ssup_datum_int32_cmp);

    index.index_methods = &unordered;
    class_row.relam = 405;
    SortSupportData hashed = fresh_key();
    EXPECT_EQ(sortsup_error_of([&] { PrepareSortSupportFromIndexRel(&index, false, &hashed); }),
              "unexpected non-amcanorder AM: 405");

    /* GiST: only its own sort-support function will do, and only for GiST indexes. */
    SortSupportData gist = fresh_key();
    EXPECT_EQ(sortsup_error_of([&] { PrepareSortSupportFromGistIndexRel(&index, &gist); }),
              "unexpected non-gist AM: 405");
    class_row.relam = SORTSUP_GIST;
    EXPECT_EQ(sortsup_error_of([&] { PrepareSortSupportFromGistIndexRel(&index, &gist); }),
              "missing support function 11(25,25) in opfamily 74002");
}

/* Counts comparisons of int elements. */
int
sortsup_count_compare(const void *a, const void *b, void *arg)
{
    ++*(int *) arg;
    int left = *(const int *) a;
    int right = *(const int *) b;
    return (left > right) - (left < right);
}

TEST(SortSupportQuicksort, SortsAndTakesShortcuts)
{
    std::mt19937 random(20261218);
    for (int n : {0, 1, 6, 7, 8, 40, 41, 1000}) {
        std::vector<int> values(n);
        for (int &v : values)
            v = (int) (random() % 50); /* many duplicates */
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        int comparisons = 0;
        qsort_interruptible(values.data(), values.size(), sizeof(int), sortsup_count_compare,
                            &comparisons);
        EXPECT_EQ(values, expected) << n << " elements";
    }

    std::vector<int> sorted(500);
    for (int i = 0; i < 500; i++)
        sorted[i] = i;
    int comparisons = 0;
    qsort_interruptible(sorted.data(), sorted.size(), sizeof(int), sortsup_count_compare,
                        &comparisons);
    EXPECT_EQ(comparisons, 499); /* one presorted pass */
}

TEST(SortSupportQuicksort, CancelStopsALongSort)
{
    std::vector<int> values(100000);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = (int) ((i * 7919) % 100003);
    std::vector<int> before = values;
    QueryCancelPending = true;
    InterruptPending = true;
    int comparisons = 0;
    ErrorData *error = capture_error([&] {
        qsort_interruptible(values.data(), values.size(), sizeof(int), sortsup_count_compare,
                            &comparisons);
    });
    QueryCancelPending = false;
    InterruptPending = false;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "canceling statement due to user request");
    /* The same elements remain, in some order. */
    std::sort(values.begin(), values.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(values, before);
}

} // namespace
