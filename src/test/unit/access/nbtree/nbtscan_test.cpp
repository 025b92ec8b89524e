/*
 * nbtscan_test.cpp
 *    B-tree scans through the access method's entry points: key preparation (a table of
 *    cases), the cost of = ANY arrays in descents, skip scans, a randomized comparison of
 *    scans with filtering and sorting the same rows, mark and restore, dead-entry marking,
 *    and the bottom-up build.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <optional>
#include <random>

#include "access/amapi.h"
#include "access/nbtree.h"
#include "access/tableam.h"
#include "nodes/execnodes.h"
#include "nodes/tidbitmap.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include "error_capture.h"
#include "nbtree_test_support.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "../../utils/cache/catalog_test_support.h"

namespace {

constexpr Oid kScanInt4Family = 1976;
/* The same operators without skip support. */
constexpr Oid kScanInt4FamilyNoSkip = 1977;
constexpr Oid kScanInt4Eq = 65;
constexpr Oid kScanInt4Lt = 66;
constexpr Oid kScanInt4Le = 149;
constexpr Oid kScanInt4Ge = 150;
constexpr Oid kScanInt4Gt = 147;
constexpr Oid kScanInt4SkipSupport = 6403;

/* The function of each strategy, 1 to 5. */
const Oid kScanStrategyFunction[6] = {0, kScanInt4Lt, kScanInt4Le, kScanInt4Eq, kScanInt4Ge,
                                      kScanInt4Gt};

/* One index entry as a scan returns it. */
struct ScanRow
{
    std::optional<int32> a;
    std::optional<int32> b;
    ItemPointerData tid;
};

/* A condition of the differential test, applied both to the scan and to the model. */
struct ScanCondition
{
    enum Kind { compare, in_list, is_null, is_not_null, row_compare } kind;
    int column = 1; /* 1 or 2 */
    int strategy = BTEqualStrategyNumber;
    int32 value = 0;
    std::vector<std::optional<int32>> list; /* in_list (may hold nulls) */
    int32 row_values[2] = {0, 0};           /* row_compare on (a, b) */
};

/* An int4[] value with the elements (nulls allowed). */
Datum
scan_int4_array(const std::vector<std::optional<int32>> &elements)
{
    int count = (int) elements.size();
    bool has_null = std::any_of(elements.begin(), elements.end(),
                                [](const std::optional<int32> &e) { return !e.has_value(); });
    Size overhead = has_null ? ARR_OVERHEAD_WITHNULLS(1, count) : ARR_OVERHEAD_NONULLS(1);
    Size size = overhead + count * sizeof(int32);
    ArrayType *array = (ArrayType *) palloc0(size);
    SET_VARSIZE(array, size);
    array->ndim = 1;
    array->dataoffset = has_null ? (int32) overhead : 0;
    array->elemtype = INT4OID;
    ARR_DIMS(array)[0] = count;
    ARR_LBOUND(array)[0] = 1;
    bits8 *bitmap = ARR_NULLBITMAP(array);
    int32 *data = (int32 *) ARR_DATA_PTR(array);
    int stored = 0;
    for (int i = 0; i < count; i++) {
        if (!elements[i].has_value())
            continue;
        if (bitmap != nullptr)
            bitmap[i / 8] |= (bits8) (1 << (i % 8));
        data[stored++] = *elements[i];
    }
    return PointerGetDatum(array);
}

/* A distinct heap TID for the i-th row. */
ItemPointerData
scan_tid_of(uint32 i)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, i / 100 + 1, (OffsetNumber) (i % 100 + 1));
    return tid;
}

class BTreeScanTest : public BTreeTest
{
protected:
    void SetUp() override
    {
        BTreeTest::SetUp();
        IndexAmRoutine *routine = (IndexAmRoutine *) DatumGetPointer(bthandler(nullptr));
        methods_ = *routine;
        const Oid operators[6] = {0, 97, 523, 96, 525, 521};
        for (int strategy = 1; strategy <= 5; strategy++) {
            placeholder_catalog_add_operator(operators[strategy], "op",
                                             kScanStrategyFunction[strategy]);
            for (Oid family : {kScanInt4Family, kScanInt4FamilyNoSkip})
                placeholder_catalog_add_opfamily_member(family, INT4OID, INT4OID,
                                                        (int16) strategy, operators[strategy]);
        }
        for (Oid family : {kScanInt4Family, kScanInt4FamilyNoSkip})
            placeholder_catalog_add_opfamily_proc(family, INT4OID, INT4OID, BTORDER_PROC,
                                                  kBtint4cmp);
        placeholder_catalog_add_opfamily_proc(kScanInt4Family, INT4OID, INT4OID,
                                              BTSKIPSUPPORT_PROC, kScanInt4SkipSupport);
    }

    /* A B-tree on (id) or (id, b), with per-column index options. */
    Relation make_scan_index(Oid oid, int columns, const std::vector<int16> &options = {},
                             Oid family = kScanInt4Family)
    {
        std::vector<int> table_columns = columns == 1 ? std::vector<int>{1}
                                                      : std::vector<int>{1, 2};
        Relation index = make_btree(oid, "scan_idx", table_columns);
        for (int i = 0; i < columns; i++) {
            index->index_families[i] = family;
            if (i < (int) options.size())
                index->index_column_flags[i] = options[i];
        }
        return index;
    }

    void insert_row(Relation index, std::optional<int32> a, std::optional<int32> b,
                    ItemPointerData tid)
    {
        int columns = IndexRelationGetNumberOfAttributes(index);
        Datum values[2] = {Int32GetDatum(a.value_or(0)), Int32GetDatum(b.value_or(0))};
        bool nulls[2] = {!a.has_value(), !b.has_value()};
        IndexTuple tuple = index_form_tuple(RelationGetDescr(index), values, nulls);
        tuple->tid = tid;
        (void) columns;
        _bt_doinsert(index, tuple, UNIQUE_CHECK_NO, false, table_);
        pfree(tuple);
    }

    static ScanKeyData key(int attno, int strategy, int32 value)
    {
        ScanKeyData entry;
        ScanKeyEntryInitialize(&entry, 0, (AttrNumber) attno, (StrategyNumber) strategy,
                               InvalidOid, InvalidOid, kScanStrategyFunction[strategy],
                               Int32GetDatum(value));
        return entry;
    }

    static ScanKeyData array_key(int attno, int strategy,
                                 const std::vector<std::optional<int32>> &elements)
    {
        ScanKeyData entry;
        ScanKeyEntryInitialize(&entry, SK_SEARCHARRAY, (AttrNumber) attno,
                               (StrategyNumber) strategy, InvalidOid, InvalidOid,
                               kScanStrategyFunction[strategy], scan_int4_array(elements));
        return entry;
    }

    static ScanKeyData null_key(int attno, bool is_null)
    {
        ScanKeyData entry;
        ScanKeyEntryInitialize(&entry, SK_ISNULL | (is_null ? SK_SEARCHNULL : SK_SEARCHNOTNULL),
                               (AttrNumber) attno, InvalidStrategy, InvalidOid, InvalidOid,
                               InvalidOid, (Datum) 0);
        return entry;
    }

    /* A row comparison (a, b) op (v1, v2): the header and its two members. */
    static void row_key(ScanKeyData *header, ScanKeyData *members, int strategy, int32 v1,
                        int32 v2)
    {
        ScanKeyEntryInitialize(&members[0], SK_ROW_MEMBER, 1, (StrategyNumber) strategy,
                               InvalidOid, InvalidOid, kBtint4cmp, Int32GetDatum(v1));
        ScanKeyEntryInitialize(&members[1], SK_ROW_MEMBER | SK_ROW_END, 2,
                               (StrategyNumber) strategy, InvalidOid, InvalidOid, kBtint4cmp,
                               Int32GetDatum(v2));
        ScanKeyEntryInitialize(header, SK_ROW_HEADER, 1, (StrategyNumber) strategy, InvalidOid,
                               InvalidOid, InvalidOid, PointerGetDatum(members));
    }

    IndexScanDescriptor begin_scan(Relation index, std::vector<ScanKeyData> &keys)
    {
        IndexScanDescriptor scan = btbeginscan(index, (int) keys.size(), 0);
        scan->want_index_tuple = true;
        btrescan(scan, keys.empty() ? nullptr : keys.data(), (int) keys.size(), nullptr, 0);
        return scan;
    }

    static ScanRow current_row(IndexScanDescriptor scan)
    {
        ScanRow row;
        TupleDesc desc = scan->index_tuple_desc;
        bool isnull;
        Datum a = index_getattr(scan->index_tuple, 1, desc, &isnull);
        if (!isnull)
            row.a = DatumGetInt32(a);
        if (desc->attribute_count > 1) {
            Datum b = index_getattr(scan->index_tuple, 2, desc, &isnull);
            if (!isnull)
                row.b = DatumGetInt32(b);
        }
        row.tid = scan->heap_tid;
        return row;
    }

    /* Every entry the scan returns in the direction; its descents in *searches. */
    std::vector<ScanRow> scan_all(Relation index, std::vector<ScanKeyData> keys,
                                  ScanDirection direction, uint64 *searches = nullptr)
    {
        IndexScanDescriptor scan = begin_scan(index, keys);
        std::vector<ScanRow> rows;
        while (btgettuple(scan, direction))
            rows.push_back(current_row(scan));
        if (searches != nullptr)
            *searches = ((BTScanState *) scan->am_state)->search_count;
        btendscan(scan);
        return rows;
    }

    /* The prepared keys of a scan, for the preparation table. */
    BTScanState *prepare(Relation index, std::vector<ScanKeyData> &keys,
                         IndexScanDescriptor *scan_out)
    {
        IndexScanDescriptor scan = begin_scan(index, keys);
        _bt_preprocess_keys(scan);
        *scan_out = scan;
        return (BTScanState *) scan->am_state;
    }
};

/* ----------------------------------------------------------------
 * Key preparation
 * ----------------------------------------------------------------
 */

TEST_F(BTreeScanTest, PreparationReducesContradictsAndAddsSkipArrays)
{
    Relation single = make_scan_index(82001, 1);
    Relation pair = make_scan_index(82002, 2);
    Relation descending = make_scan_index(82003, 1, {INDOPTION_DESC});

    struct ExpectedKey
    {
        int attno;
        int strategy;
        std::optional<int32> value; /* none: a skip array or null test */
        bool is_array;
    };
    struct Case
    {
        const char *name;
        Relation index;
        std::vector<ScanKeyData> keys;
        bool possible;
        std::vector<ExpectedKey> expected;
        int array_count;
    };
    std::vector<Case> cases = {
        {"x = 1 AND x > 2 is unsatisfiable", single, {key(1, 3, 1), key(1, 5, 2)}, false, {}, 0},
        {"x IN (1, 3) AND x > 2 becomes x = 3",
         single,
         {array_key(1, 3, {1, 3}), key(1, 5, 2)},
         true,
         {{1, 3, 3, false}},
         0},
        {"x > 5 AND x >= 7 keeps x >= 7", single, {key(1, 5, 5), key(1, 4, 7)}, true,
         {{1, 4, 7, false}}, 0},
        {"x < 5 AND x <= 5 keeps x < 5", single, {key(1, 1, 5), key(1, 2, 5)}, true,
         {{1, 1, 5, false}}, 0},
        {"x IS NULL AND x > 3 is unsatisfiable", single, {null_key(1, true), key(1, 5, 3)},
         false, {}, 0},
        {"x = NULL is unsatisfiable", single,
         [] {
             ScanKeyData k = key(1, 3, 0);
             k.flags |= SK_ISNULL;
             return std::vector<ScanKeyData>{k};
         }(),
         false, {}, 0},
        {"x IN (1, 2) AND x IN (2, 3) intersect into one array", single,
         {array_key(1, 3, {1, 2}), array_key(1, 3, {2, 3})}, true,
         {{1, 3, std::nullopt, true}}, 1},
        {"x IN (1, 2) AND x IN (2, 3) AND x > 0 becomes x = 2", single,
         {array_key(1, 3, {1, 2}), array_key(1, 3, {2, 3}), key(1, 5, 0)}, true,
         {{1, 3, 2, false}}, 0},
        {"x IN (NULL) is unsatisfiable", single, {array_key(1, 3, {std::nullopt})}, false, {},
         0},
        {"x < ANY (1, 5, 3) becomes x < 5", single, {array_key(1, 1, {1, 5, 3})}, true,
         {{1, 1, 5, false}}, 0},
        {"x IN (3, 1, 3) stays an array of (1, 3)", single, {array_key(1, 3, {3, 1, 3})}, true,
         {{1, 3, std::nullopt, true}}, 1},
        {"only b = 3 adds a skip array on a", pair, {key(2, 3, 3)}, true,
         {{1, 3, std::nullopt, true}, {2, 3, 3, false}}, 1},
        {"a > 5 AND b = 3: the skip array on a is bounded", pair,
         {key(1, 5, 5), key(2, 3, 3)}, true,
         {{1, 3, std::nullopt, true}, {2, 3, 3, false}}, 1},
        {"a descending: x < 5 is > internally", descending, {key(1, 1, 5)}, true,
         {{1, 5, 5, false}}, 0},
    };

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexScanDescriptor scan;
        BTScanState *so = prepare(c.index, c.keys, &scan);
        EXPECT_EQ(so->quals_possible, c.possible);
        if (c.possible) {
            ASSERT_EQ(so->key_count, (int) c.expected.size());
            for (size_t i = 0; i < c.expected.size(); i++) {
                ScanKey k = &so->keys[i];
                EXPECT_EQ(k->attno, c.expected[i].attno);
                EXPECT_EQ(k->strategy, c.expected[i].strategy);
                EXPECT_EQ((k->flags & SK_SEARCHARRAY) != 0, c.expected[i].is_array);
                if (c.expected[i].value.has_value())
                    EXPECT_EQ(DatumGetInt32(k->argument), *c.expected[i].value);
            }
            EXPECT_EQ(so->array_count, c.array_count);
        }
        btendscan(scan);
    }

    /* Details the table cannot show. */
    std::vector<ScanKeyData> bounded = {key(1, 5, 5), key(2, 3, 3)};
    IndexScanDescriptor scan;
    BTScanState *so = prepare(pair, bounded, &scan);
    ASSERT_EQ(so->array_count, 1);
    ASSERT_TRUE(so->has_skip_array);
    BTArrayKey *skip = &so->arrays[0];
    EXPECT_EQ(skip->element_count, -1);
    EXPECT_FALSE(skip->has_null_element);
    ASSERT_NE(skip->lower_bound, nullptr);
    EXPECT_EQ(skip->lower_bound->strategy, BTGreaterEqualStrategyNumber);
    EXPECT_EQ(DatumGetInt32(skip->lower_bound->argument), 6);
    EXPECT_EQ(skip->upper_bound, nullptr);
    btendscan(scan);

    std::vector<ScanKeyData> only_b = {key(2, 3, 3)};
    so = prepare(pair, only_b, &scan);
    EXPECT_TRUE(so->arrays[0].has_null_element);
    EXPECT_EQ(so->keys[0].flags & (SK_BT_REQFWD | SK_BT_REQBKWD), SK_BT_REQFWD | SK_BT_REQBKWD);
    EXPECT_EQ(so->keys[1].flags & (SK_BT_REQFWD | SK_BT_REQBKWD), SK_BT_REQFWD | SK_BT_REQBKWD);
    btendscan(scan);

    std::vector<ScanKeyData> desc_lt = {key(1, 1, 5)};
    so = prepare(descending, desc_lt, &scan);
    EXPECT_NE(so->keys[0].flags & SK_BT_DESC, 0);
    EXPECT_EQ(so->keys[0].flags & (SK_BT_REQFWD | SK_BT_REQBKWD), SK_BT_REQBKWD);
    btendscan(scan);
}

TEST_F(BTreeScanTest, PreparationRejectsKeysOutOfColumnOrder)
{
    Relation pair = make_scan_index(82004, 2);
    std::vector<ScanKeyData> keys = {key(2, 3, 1), key(1, 3, 1)};
    IndexScanDescriptor scan = begin_scan(pair, keys);
    ErrorData *error = capture_error([&] { _bt_preprocess_keys(scan); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "btree index keys must be ordered by attribute");
    btendscan(scan);
}

/* ----------------------------------------------------------------
 * Arrays and skip scans
 * ----------------------------------------------------------------
 */

TEST_F(BTreeScanTest, ArrayOnOneLeafCostsOneDescent)
{
    Relation index = make_scan_index(82010, 1);
    for (int32 v = 0; v < 2000; v++)
        insert_row(index, v, std::nullopt, scan_tid_of((uint32) v));
    ASSERT_GT(check_tree(index).levels[0].size(), 2u);

    uint64 searches = 0;
    std::vector<ScanRow> rows =
        scan_all(index, {array_key(1, 3, {9, 1, 5})}, ForwardScanDirection, &searches);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0].a, 1);
    EXPECT_EQ(*rows[1].a, 5);
    EXPECT_EQ(*rows[2].a, 9);
    EXPECT_EQ(searches, 1u);

    rows = scan_all(index, {array_key(1, 3, {9, 1, 5})}, BackwardScanDirection, &searches);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0].a, 9);
    EXPECT_EQ(*rows[2].a, 1);
    EXPECT_EQ(searches, 1u);

    /* Values far apart need a descent each. */
    rows = scan_all(index, {array_key(1, 3, {5, 1000, 1995})}, ForwardScanDirection, &searches);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[1].a, 1000);
    EXPECT_EQ(searches, 3u);
}

TEST_F(BTreeScanTest, BitmapScanAddsEveryMatchOfEveryPrimitiveScan)
{
    Relation index = make_scan_index(82012, 1);
    for (int32 v = 0; v < 3000; v++)
        insert_row(index, v % 1000, std::nullopt, scan_tid_of((uint32) v));

    std::vector<ScanKeyData> keys = {array_key(1, 3, {2, 500, 998, 4000})};
    IndexScanDescriptor scan = begin_scan(index, keys);
    TidBitmap *bitmap = tbm_create(1024 * 1024, nullptr);
    EXPECT_EQ(btgetbitmap(scan, bitmap), 9);
    EXPECT_EQ(((BTScanState *) scan->am_state)->search_count, 3u);
    btendscan(scan);
    tbm_free(bitmap);
}

TEST_F(BTreeScanTest, SkipScanVisitsEachDistinctLeadingValue)
{
    Relation index = make_scan_index(82011, 2);
    std::vector<std::optional<int32>> leading = {1, 2, 3, 4, 5, std::nullopt};
    uint32 serial = 0;
    for (const auto &a : leading)
        for (int32 b = 0; b < 300; b++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, serial / 100 + 1, (OffsetNumber) (serial % 100 + 1));
            serial++;
            insert_row(index, a, b, tid);
        }

    uint64 searches = 0;
    std::vector<ScanRow> rows =
        scan_all(index, {key(2, 3, 7)}, ForwardScanDirection, &searches);
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(*rows[i].a, i + 1);
    EXPECT_FALSE(rows[5].a.has_value()) << "nulls sort last and are visited last";
    for (const ScanRow &row : rows)
        EXPECT_EQ(*row.b, 7);
    EXPECT_GT(searches, 1u);
    EXPECT_LE(searches, 7u);

    rows = scan_all(index, {key(2, 3, 7)}, BackwardScanDirection);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_FALSE(rows[0].a.has_value());
    EXPECT_EQ(*rows[5].a, 1);

    /* A strict condition on a excludes the nulls. */
    rows = scan_all(index, {key(1, 5, 2), key(2, 3, 7)}, ForwardScanDirection);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0].a, 3);
    EXPECT_EQ(*rows[2].a, 5);
}

/* ----------------------------------------------------------------
 * Randomized comparison with a model
 * ----------------------------------------------------------------
 */

/* The model's answer to one condition. */
bool
scan_condition_holds(const ScanCondition &c, const ScanRow &row)
{
    const std::optional<int32> &value = c.column == 1 ? row.a : row.b;
    switch (c.kind) {
    case ScanCondition::is_null:
        return !value.has_value();
    case ScanCondition::is_not_null:
        return value.has_value();
    case ScanCondition::compare:
        if (!value.has_value())
            return false;
        switch (c.strategy) {
        case 1:
            return *value < c.value;
        case 2:
            return *value <= c.value;
        case 3:
            return *value == c.value;
        case 4:
            return *value >= c.value;
        default:
            return *value > c.value;
        }
    case ScanCondition::in_list:
        if (!value.has_value())
            return false;
        for (const auto &e : c.list)
            if (e.has_value() && *e == *value)
                return true;
        return false;
    case ScanCondition::row_compare: {
        int comparison = 0;
        const std::optional<int32> *members[2] = {&row.a, &row.b};
        for (int i = 0; i < 2; i++) {
            if (!members[i]->has_value())
                return false;
            int32 v = **members[i];
            comparison = v < c.row_values[i] ? -1 : (v > c.row_values[i] ? 1 : 0);
            if (comparison != 0)
                break;
        }
        switch (c.strategy) {
        case 1:
            return comparison < 0;
        case 2:
            return comparison <= 0;
        case 4:
            return comparison >= 0;
        default:
            return comparison > 0;
        }
    }
    }
    return false;
}

/* Orders rows as the index does: columns with their options, then heap TID. */
int
scan_model_compare(const ScanRow &x, const ScanRow &y, const std::vector<int16> &options)
{
    const std::optional<int32> *xs[2] = {&x.a, &x.b};
    const std::optional<int32> *ys[2] = {&y.a, &y.b};
    for (size_t i = 0; i < options.size(); i++) {
        const auto &u = *xs[i];
        const auto &v = *ys[i];
        bool nulls_first = (options[i] & INDOPTION_NULLS_FIRST) != 0;
        int result;
        if (!u.has_value() && !v.has_value())
            continue;
        if (!u.has_value() || !v.has_value())
            result = (!u.has_value()) == nulls_first ? -1 : 1;
        else {
            result = *u < *v ? -1 : (*u > *v ? 1 : 0);
            if ((options[i] & INDOPTION_DESC) != 0)
                result = -result;
        }
        if (result != 0)
            return result;
    }
    return ItemPointerCompare(&x.tid, &y.tid);
}

TEST_F(BTreeScanTest, RandomScansAgreeWithFilteringAndSorting)
{
    std::mt19937 random(3101);
    struct Layout
    {
        int columns;
        std::vector<int16> options;
        Oid family;
    };
    const std::vector<Layout> layouts = {
        {1, {0}, kScanInt4Family},
        {1, {INDOPTION_DESC | INDOPTION_NULLS_FIRST}, kScanInt4Family},
        {2, {0, 0}, kScanInt4Family},
        {2, {INDOPTION_DESC, 0}, kScanInt4Family},
        {2, {INDOPTION_NULLS_FIRST, INDOPTION_DESC}, kScanInt4Family},
        {2, {0, 0}, kScanInt4FamilyNoSkip},
        {2, {INDOPTION_DESC | INDOPTION_NULLS_FIRST, 0}, kScanInt4FamilyNoSkip},
    };
    Oid oid = 82100;
    for (const Layout &layout : layouts) {
        Relation index = make_scan_index(oid++, layout.columns, layout.options, layout.family);
        std::vector<ScanRow> model;
        auto random_value = [&](int range) -> std::optional<int32> {
            if (random() % 12 == 0)
                return std::nullopt;
            return (int32) (random() % range);
        };
        for (uint32 i = 0; i < 1800; i++) {
            ScanRow row;
            row.a = random_value(40);
            if (layout.columns > 1)
                row.b = random_value(25);
            ItemPointerSet(&row.tid, i / 50 + 1, (OffsetNumber) (i % 50 + 1));
            insert_row(index, row.a, row.b, row.tid);
            model.push_back(row);
        }
        std::sort(model.begin(), model.end(), [&](const ScanRow &x, const ScanRow &y) {
            return scan_model_compare(x, y, layout.options) < 0;
        });

        for (int round = 0; round < 150; round++) {
            int condition_count = 1 + (int) (random() % 3);
            std::vector<ScanCondition> conditions;
            for (int i = 0; i < condition_count; i++) {
                ScanCondition c{};
                c.column = layout.columns == 1 ? 1 : 1 + (int) (random() % 2);
                int range = c.column == 1 ? 42 : 27;
                switch (random() % 8) {
                case 0:
                case 1:
                case 2:
                    c.kind = ScanCondition::compare;
                    c.strategy = 1 + (int) (random() % 5);
                    c.value = (int32) (random() % range) - 1;
                    break;
                case 3:
                case 4: {
                    c.kind = ScanCondition::in_list;
                    c.strategy = BTEqualStrategyNumber;
                    int n = 1 + (int) (random() % 5);
                    for (int j = 0; j < n; j++)
                        c.list.push_back(random() % 15 == 0
                                             ? std::nullopt
                                             : std::optional<int32>((int32) (random() % range)));
                    break;
                }
                case 5:
                    c.kind = random() % 2 ? ScanCondition::is_null : ScanCondition::is_not_null;
                    break;
                default:
                    if (layout.columns == 2) {
                        c.kind = ScanCondition::row_compare;
                        c.column = 1;
                        const int strategies[4] = {1, 2, 4, 5};
                        c.strategy = strategies[random() % 4];
                        c.row_values[0] = (int32) (random() % 40);
                        c.row_values[1] = (int32) (random() % 25);
                    } else {
                        c.kind = ScanCondition::compare;
                        c.strategy = 3;
                        c.value = (int32) (random() % range);
                    }
                }
                conditions.push_back(c);
            }
            /* Keys go in column order. */
            std::stable_sort(conditions.begin(), conditions.end(),
                             [](const ScanCondition &x, const ScanCondition &y) {
                                 return x.column < y.column;
                             });

            std::vector<ScanKeyData> keys;
            std::vector<std::vector<ScanKeyData>> row_members;
            row_members.reserve(conditions.size());
            std::string description;
            for (const ScanCondition &c : conditions) {
                switch (c.kind) {
                case ScanCondition::compare:
                    keys.push_back(key(c.column, c.strategy, c.value));
                    description += " col" + std::to_string(c.column) + " s" +
                                   std::to_string(c.strategy) + " " + std::to_string(c.value);
                    break;
                case ScanCondition::in_list:
                    keys.push_back(array_key(c.column, c.strategy, c.list));
                    description += " col" + std::to_string(c.column) + " IN(...)";
                    break;
                case ScanCondition::is_null:
                case ScanCondition::is_not_null:
                    keys.push_back(null_key(c.column, c.kind == ScanCondition::is_null));
                    description += " col" + std::to_string(c.column) + " null-test";
                    break;
                case ScanCondition::row_compare: {
                    row_members.emplace_back(2);
                    ScanKeyData header;
                    row_key(&header, row_members.back().data(), c.strategy, c.row_values[0],
                            c.row_values[1]);
                    keys.push_back(header);
                    description += " row s" + std::to_string(c.strategy);
                    break;
                }
                }
            }

            std::vector<ScanRow> expected;
            for (const ScanRow &row : model) {
                bool all = true;
                for (const ScanCondition &c : conditions)
                    all = all && scan_condition_holds(c, row);
                if (all)
                    expected.push_back(row);
            }

            for (ScanDirection direction : {ForwardScanDirection, BackwardScanDirection}) {
                /* The scan copies the keys' arguments it changes; give each its own copy. */
                std::vector<ScanKeyData> scan_keys = keys;
                std::vector<ScanRow> got = scan_all(index, scan_keys, direction);
                std::vector<ScanRow> want = expected;
                if (direction == BackwardScanDirection)
                    std::reverse(want.begin(), want.end());
                ASSERT_EQ(got.size(), want.size())
                    << "layout " << oid << " round " << round << " dir " << (int) direction
                    << description;
                for (size_t i = 0; i < got.size(); i++)
                    ASSERT_TRUE(ItemPointerEquals(&got[i].tid, &want[i].tid))
                        << "round " << round << " item " << i << description;
            }
        }
    }
}

/* ----------------------------------------------------------------
 * Mark and restore, dead entries
 * ----------------------------------------------------------------
 */

TEST_F(BTreeScanTest, RestoreReturnsToTheMarkOnAndOffItsPage)
{
    Relation index = make_scan_index(82020, 1);
    for (int32 v = 0; v < 1500; v++)
        insert_row(index, v, std::nullopt, scan_tid_of((uint32) v));

    std::vector<ScanKeyData> keys = {key(1, 4, 10)};
    IndexScanDescriptor scan = begin_scan(index, keys);
    ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    EXPECT_EQ(*current_row(scan).a, 11);
    btmarkpos(scan);

    /* Restore on the same page only moves the cursor. */
    ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    btrestrpos(scan);
    ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    EXPECT_EQ(*current_row(scan).a, 12);

    /* Mark again, run far past the page, restore: the copy comes back. */
    btmarkpos(scan);
    for (int i = 0; i < 900; i++)
        ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    EXPECT_EQ(*current_row(scan).a, 912);
    btrestrpos(scan);
    ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
    EXPECT_EQ(*current_row(scan).a, 13);
    ASSERT_TRUE(btgettuple(scan, BackwardScanDirection));
    EXPECT_EQ(*current_row(scan).a, 12);
    btendscan(scan);
}

TEST_F(BTreeScanTest, DeadMarkingChecksThePageLsnWhenUnpinned)
{
    Relation index = make_scan_index(82021, 1);
    for (int32 v = 0; v < 100; v++) {
        ItemPointerData tid;
        ItemPointerSet(&tid, 1, (OffsetNumber) (v + 1));
        insert_row(index, v, std::nullopt, tid);
    }
    BlockNumber leaf = check_tree(index).levels[0][0];

    auto dead_count = [&]() {
        std::vector<char> copy = page_copy(index, leaf);
        Page page = copy.data();
        int dead = 0;
        for (OffsetNumber o = 1; o <= PageGetMaxOffsetNumber(page); o++)
            dead += ItemIdIsDead(PageGetItemId(page, o)) ? 1 : 0;
        return dead;
    };

    for (bool change_page : {true, false}) {
        SCOPED_TRACE(change_page ? "page changed" : "page unchanged");
        std::vector<ScanKeyData> keys = {key(1, 2, 3)};
        IndexScanDescriptor scan = begin_scan(index, keys);
        BTScanState *so = (BTScanState *) scan->am_state;
        so->unpin_after_read = true; /* as an MVCC scan of a logged index reads */
        ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
        EXPECT_FALSE(BTScanPosIsPinned(so->curr));
        if (change_page) {
            /* What a vacuum that removed the entries and reused the space leaves behind. */
            Buffer buffer = ReadBuffer(index, leaf);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            PageSetLSN(BufferGetPage(buffer), PageGetLSN(BufferGetPage(buffer)) + 1);
            MarkBufferDirty(buffer);
            UnlockReleaseBuffer(buffer);
        }
        scan->kill_prior_tuple = true;
        ASSERT_TRUE(btgettuple(scan, ForwardScanDirection));
        scan->kill_prior_tuple = false;
        while (btgettuple(scan, ForwardScanDirection)) {
        }
        btendscan(scan);
        EXPECT_EQ(dead_count(), change_page ? 0 : 1);
    }

    /* A dead entry is skipped by scans that ignore killed tuples. */
    std::vector<ScanKeyData> keys = {key(1, 2, 3)};
    IndexScanDescriptor scan = begin_scan(index, keys);
    scan->ignore_killed_tuples = true;
    int returned = 0;
    while (btgettuple(scan, ForwardScanDirection))
        returned++;
    EXPECT_EQ(returned, 3);
    btendscan(scan);
}

/* ----------------------------------------------------------------
 * Build
 * ----------------------------------------------------------------
 */

/* The rows the build's table scan hands out. */
struct BuildRow
{
    int32 value;
    ItemPointerData tid;
    bool alive;
};
std::vector<BuildRow> build_rows;

double
build_scan_rows(Relation table, Relation index, IndexInfo *index_info, bool allow_sync,
                bool any_visible, bool progress, BlockNumber start_block,
                BlockNumber block_count, IndexBuildCallback callback, void *callback_state,
                TableScanDescriptor scan)
{
    for (BuildRow &row : build_rows) {
        Datum values[1] = {Int32GetDatum(row.value)};
        bool nulls[1] = {false};
        callback(index, &row.tid, values, nulls, row.alive, callback_state);
    }
    return (double) build_rows.size();
}

class BTreeBuildTest : public BTreeScanTest
{
protected:
    void SetUp() override
    {
        BTreeScanTest::SetUp();
        table_methods_.index_build_range_scan = build_scan_rows;
        build_rows.clear();
        /*
         * A duplicate found by a unique build shows the key to those who may read the
         * table, which is read from the table's catalog row.
         */
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        InitProcessPhase2();
        InitLockManagerAccess();
        catalogs_ = std::make_unique<CatalogFixture>();
        FormData_qz_class class_row = {};
        class_row.oid = RelationGetRelid(table_);
        namestrcpy(&class_row.relname, "t");
        class_row.relkind = RELKIND_RELATION;
        catalogs_->add_row(CLASS_LAYOUT, &class_row, sizeof(class_row));
    }

    void TearDown() override
    {
        catalogs_.reset();
        BTreeScanTest::TearDown();
    }

    std::unique_ptr<CatalogFixture> catalogs_;

    /* An index with its files but no blocks, as a build finds it. */
    Relation make_unbuilt_index(Oid oid, bool unique = false)
    {
        Relation index = make_index_relation(oid, "scan_idx", table_, {1}, &methods_);
        index->index_row->indisunique = unique;
        index->class_row->relam = BTREE_AM_OID;
        index->index_support_procs[BTORDER_PROC - 1] = kBtint4cmp;
        index->index_input_types = (Oid *) palloc(sizeof(Oid));
        index->index_input_types[0] = INT4OID;
        index->index_families = (Oid *) palloc(sizeof(Oid));
        index->index_families[0] = kScanInt4Family;
        index->index_collations = (Oid *) palloc0(sizeof(Oid));
        index->index_column_flags = (int16 *) palloc0(sizeof(int16));
        namestrcpy(&TupleDescAttr(RelationGetDescr(index), 0)->attname, "id");
        placeholder_relcache_add(index);
        indexes_.push_back(index);
        smgrcreate(RelationGetSmgr(index), MAIN_FORKNUM, false);
        return index;
    }

    IndexBuildResult *build(Relation index, bool unique = false)
    {
        IndexInfo info = {};
        info.type = T_IndexInfo;
        info.num_index_attrs = 1;
        info.num_key_attrs = 1;
        info.unique = unique;
        return btbuild(table_, index, &info);
    }
};

TEST_F(BTreeBuildTest, EmptyTableGivesTheMetaPageOnly)
{
    Relation index = make_unbuilt_index(82030);
    IndexBuildResult *result = build(index);
    EXPECT_EQ(result->heap_tuples, 0.0);
    EXPECT_EQ(RelationGetNumberOfBlocks(index), 1u);
    BTMetaData meta = meta_of(index);
    EXPECT_EQ(meta.root, (BlockNumber) P_NONE);
    EXPECT_EQ(meta.level, 0u);
    EXPECT_TRUE(scan_all(index, {}, ForwardScanDirection).empty());
}

TEST_F(BTreeBuildTest, BuildAnswersLikeOneByOneInsertion)
{
    std::mt19937 random(3124);
    Relation built = make_unbuilt_index(82031);
    Relation inserted = make_scan_index(82032, 1);
    for (uint32 i = 0; i < 20000; i++) {
        BuildRow row;
        row.value = (int32) (random() % 5000);
        ItemPointerSet(&row.tid, i / 100 + 1, (OffsetNumber) (i % 100 + 1));
        row.alive = true;
        build_rows.push_back(row);
        insert_row(inserted, row.value, std::nullopt, row.tid);
    }
    IndexBuildResult *result = build(built);
    EXPECT_EQ(result->index_tuples, 20000.0);

    TreeShape shape = check_tree(built);
    EXPECT_EQ(shape.leaf_keys.size(), 20000u);
    EXPECT_GE(shape.levels.size(), 2u);
    for (size_t i = 0; i + 1 < shape.leaf_fill.size(); i++)
        EXPECT_NEAR(shape.leaf_fill[i], 0.9, 0.03) << "leaf " << i;

    for (int round = 0; round < 60; round++) {
        int32 value = (int32) (random() % 5100) - 50;
        int strategy = 1 + (int) (random() % 5);
        for (ScanDirection direction : {ForwardScanDirection, BackwardScanDirection}) {
            std::vector<ScanRow> a = scan_all(built, {key(1, strategy, value)}, direction);
            std::vector<ScanRow> b = scan_all(inserted, {key(1, strategy, value)}, direction);
            ASSERT_EQ(a.size(), b.size()) << "strategy " << strategy << " value " << value;
            for (size_t i = 0; i < a.size(); i++)
                ASSERT_TRUE(ItemPointerEquals(&a[i].tid, &b[i].tid));
        }
    }

    /* The built tree takes insertions afterwards. */
    ItemPointerData tid;
    ItemPointerSet(&tid, 9999, 1);
    for (int i = 0; i < 500; i++)
        insert_row(built, 2500, std::nullopt, tid), tid.ip_posid++;
    EXPECT_EQ(check_tree(built).leaf_keys.size(), 20500u);
}

TEST_F(BTreeBuildTest, FillFactorHundredLeavesRoomForAHeapTid)
{
    Relation index = make_unbuilt_index(82033);
    BTOptions *options = (BTOptions *) palloc0(sizeof(BTOptions));
    SET_VARSIZE(options, sizeof(BTOptions));
    options->fillfactor = 100;
    options->deduplicate_items = true;
    index->storage_options = (struct varlena *) options;
    for (uint32 i = 0; i < 5000; i++) {
        BuildRow row{(int32) i, {}, true};
        ItemPointerSet(&row.tid, i / 100 + 1, (OffsetNumber) (i % 100 + 1));
        build_rows.push_back(row);
    }
    build(index);
    TreeShape shape = check_tree(index);
    ASSERT_GT(shape.levels[0].size(), 5u);
    for (BlockNumber block : shape.levels[0]) {
        std::vector<char> copy = page_copy(index, block);
        EXPECT_GE(PageGetExactFreeSpace(copy.data()), 8u) << "block " << block;
    }
}

TEST_F(BTreeBuildTest, UniqueBuildKeepsDeadVersionsInTidOrder)
{
    Relation index = make_unbuilt_index(82034, true);
    /* Value 7 has one live and two dead versions, out of TID order. */
    const BuildRow rows[] = {
        {7, {}, false}, {3, {}, true}, {7, {}, true}, {7, {}, false}, {9, {}, true},
    };
    const OffsetNumber offsets[] = {5, 1, 3, 2, 4};
    for (int i = 0; i < 5; i++) {
        BuildRow row = rows[i];
        ItemPointerSet(&row.tid, 1, offsets[i]);
        build_rows.push_back(row);
    }
    build(index, true);
    TreeShape shape = check_tree(index);
    ASSERT_EQ(shape.leaf_keys.size(), 5u);
    std::vector<OffsetNumber> sevens;
    for (const CheckKey &k : shape.leaf_keys)
        if (k.value == 7)
            sevens.push_back(ItemPointerGetOffsetNumberNoCheck(&k.tid));
    EXPECT_EQ(sevens, (std::vector<OffsetNumber>{2, 3, 5}));
}

TEST_F(BTreeBuildTest, BuildErrorsLeaveTheIndexBuildable)
{
    Relation index = make_unbuilt_index(82035, true);
    build_rows = {{4, {}, true}, {4, {}, true}};
    ItemPointerSet(&build_rows[0].tid, 1, 1);
    ItemPointerSet(&build_rows[1].tid, 1, 2);

    ErrorData *error = capture_error([&] { build(index, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNIQUE_VIOLATION);
    EXPECT_STREQ(error->message, "could not create unique index \"scan_idx\"");
    abort_and_continue();
    EXPECT_EQ(RelationGetNumberOfBlocks(index), 0u);

    build_rows[1].value = 5;
    build(index, true);
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 2u);

    /* Now it holds data: a second build is refused. */
    error = capture_error([&] { build(index, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "index \"scan_idx\" already contains data");
    abort_and_continue();
}

TEST_F(BTreeScanTest, EntryPointsAnswerTheirFixedQuestions)
{
    Relation index = make_scan_index(82040, 1);
    EXPECT_EQ(btestimateparallelscan(index, 3, 0), 40u + 4u * 3u);
    EXPECT_STREQ(btbuildphasename(5), "loading tuples in tree");
    EXPECT_EQ(btbuildphasename(6), nullptr);
    bool result = false;
    bool isnull = true;
    EXPECT_TRUE(btproperty(82040, 1, 0, "returnable", &result, &isnull));
    EXPECT_TRUE(result);
    EXPECT_FALSE(btproperty(82040, 0, 0, "returnable", &result, &isnull));
    EXPECT_FALSE(btproperty(82040, 1, 0, "orderable", &result, &isnull));
    EXPECT_EQ(btgettreeheight(index), 0);
}

} // namespace
