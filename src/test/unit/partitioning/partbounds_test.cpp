/*
 * partbounds_test.cpp
 *    Bound sets built from hand-made keys and bound specifications: the canonical order and
 *    index maps of each strategy, the searches with NULL and default partitions, the range
 *    comparisons, the hash placement rule, equality and deep copies, and random partition
 *    layouts whose searches are checked against a linear model.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "partitioning/partbounds.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace {

/* A key column: its type facts and support function. */
struct PartboundsColumn
{
    Oid type;
    int16 typlen;
    bool typbyval;
    Oid support;
    Oid collation;
};

const PartboundsColumn kInt4Column = {INT4OID, 4, true, F_BTINT4CMP, InvalidOid};
const PartboundsColumn kTextColumn = {TEXTOID, -1, false, F_BTTEXTCMP, C_COLLATION_OID};
const PartboundsColumn kInt8HashColumn = {INT8OID, 8, true, F_HASHINT8EXTENDED, InvalidOid};

/* A partition key as the key cache would build it, in the current memory context. */
PartitionKey
partbounds_key(char strategy, const std::vector<PartboundsColumn> &columns)
{
    int count = (int) columns.size();
    PartitionKey key = (PartitionKey) palloc0(sizeof(PartitionKeyData));
    key->partition_strategy = strategy;
    key->key_count = (int16) count;
    key->key_columns = (AttrNumber *) palloc0(sizeof(AttrNumber) * count);
    key->support_functions = (FunctionLookup *) palloc0(sizeof(FunctionLookup) * count);
    key->collations = (Oid *) palloc0(sizeof(Oid) * count);
    key->type_ids = (Oid *) palloc0(sizeof(Oid) * count);
    key->type_mods = (int32 *) palloc0(sizeof(int32) * count);
    key->type_lens = (int16 *) palloc0(sizeof(int16) * count);
    key->type_byvals = (bool *) palloc0(sizeof(bool) * count);
    key->type_collations = (Oid *) palloc0(sizeof(Oid) * count);
    for (int i = 0; i < count; i++) {
        key->key_columns[i] = (AttrNumber) (i + 1);
        fmgr_info(columns[i].support, &key->support_functions[i]);
        key->collations[i] = columns[i].collation;
        key->type_ids[i] = columns[i].type;
        key->type_mods[i] = -1;
        key->type_lens[i] = columns[i].typlen;
        key->type_byvals[i] = columns[i].typbyval;
        key->type_collations[i] = columns[i].collation;
    }
    return key;
}

Const *
int4_const(int value)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
}

Const *
null_int4_const()
{
    return makeConst(INT4OID, -1, InvalidOid, 4, (Datum) 0, true, true);
}

Const *
text_const(const char *value)
{
    return makeConst(TEXTOID, -1, C_COLLATION_OID, -1, PointerGetDatum(cstring_to_text(value)),
                     false, false);
}

/* FOR VALUES IN (...) over int4; has_null adds NULL to the list. */
PartitionBoundSpec *
list_spec(const std::vector<int> &values, bool has_null = false)
{
    PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
    spec->strategy = 'l';
    for (int value : values)
        spec->listdatums = lappend(spec->listdatums, int4_const(value));
    if (has_null)
        spec->listdatums = lappend(spec->listdatums, null_int4_const());
    spec->location = -1;
    return spec;
}

PartitionBoundSpec *
default_spec(char strategy)
{
    PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
    spec->strategy = strategy;
    spec->is_default = true;
    spec->location = -1;
    return spec;
}

/* One column of a range bound: a value, or MINVALUE / MAXVALUE. */
struct PartboundsRangeColumn
{
    RangeDatumKind kind;
    int value;
};

constexpr PartboundsRangeColumn MINV = {PARTITION_RANGE_DATUM_MINVALUE, 0};
constexpr PartboundsRangeColumn MAXV = {PARTITION_RANGE_DATUM_MAXVALUE, 0};

PartboundsRangeColumn
V(int value)
{
    return {PARTITION_RANGE_DATUM_VALUE, value};
}

List *
range_datums(const std::vector<PartboundsRangeColumn> &columns)
{
    List *datums = NIL;
    for (const PartboundsRangeColumn &column : columns) {
        PartitionRangeDatum *datum = makeNode(PartitionRangeDatum);
        datum->kind = column.kind;
        datum->value = column.kind == PARTITION_RANGE_DATUM_VALUE ? (Node *) int4_const(column.value)
                                                                  : nullptr;
        datum->location = -1;
        datums = lappend(datums, datum);
    }
    return datums;
}

PartitionBoundSpec *
range_spec(const std::vector<PartboundsRangeColumn> &lower,
           const std::vector<PartboundsRangeColumn> &upper)
{
    PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
    spec->strategy = 'r';
    spec->lowerdatums = range_datums(lower);
    spec->upperdatums = range_datums(upper);
    spec->location = -1;
    return spec;
}

PartitionBoundSpec *
hash_spec(int modulus, int remainder)
{
    PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
    spec->strategy = 'h';
    spec->modulus = modulus;
    spec->remainder = remainder;
    spec->location = -1;
    return spec;
}

std::vector<int>
index_map(PartitionBounds bounds)
{
    return std::vector<int>(bounds->part_index_map, bounds->part_index_map + bounds->index_count);
}

std::vector<int>
members(const Bitmapset *set)
{
    std::vector<int> result;
    for (int member = bms_next_member(set, -1); member >= 0; member = bms_next_member(set, member))
        result.push_back(member);
    return result;
}

/* The bound set and the canonical index of each input specification. */
struct PartboundsBuilt
{
    PartitionBounds bounds;
    std::vector<int> mapping;
};

PartboundsBuilt
build(PartitionKey key, const std::vector<PartitionBoundSpec *> &specs)
{
    int *mapping = nullptr;
    std::vector<PartitionBoundSpec *> input = specs;
    PartitionBounds bounds =
        partition_bounds_create(input.data(), (int) input.size(), key, &mapping);
    return {bounds, std::vector<int>(mapping, mapping + specs.size())};
}

/* The partition a list value goes to, read as row routing reads the search result. */
int
list_partition_of(PartitionKey key, PartitionBounds bounds, int value)
{
    bool is_equal = false;
    int position = partition_list_bsearch(key->support_functions, key->collations, bounds,
                                          Int32GetDatum(value), &is_equal);
    if (position >= 0 && is_equal)
        return bounds->part_index_map[position];
    return bounds->default_partition;
}

/* The partition an int4 range key goes to. */
int
range_partition_of(PartitionKey key, PartitionBounds bounds, const std::vector<int> &values)
{
    std::vector<Datum> datums;
    for (int value : values)
        datums.push_back(Int32GetDatum(value));
    bool is_equal = false;
    int position = partition_range_datum_bsearch(key->support_functions, key->collations, bounds,
                                                 (int) datums.size(), datums.data(), &is_equal);
    int partition = bounds->part_index_map[position + 1];
    return partition >= 0 ? partition : bounds->default_partition;
}

class PartboundsTest : public testing::Test
{
protected:
    MemoryContext context_ = nullptr;
    MemoryContext saved_ = nullptr;

    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "partbounds test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }
};

TEST_F(PartboundsTest, ListCanonicalOrderNullDefaultAndInterleaving)
{
    PartitionKey key = partbounds_key('l', {kInt4Column});
    struct ListCase
    {
        const char *what;
        std::vector<PartitionBoundSpec *> specs;
        std::vector<int> mapping;
        std::vector<int> values; /* the sorted entries */
        std::vector<int> map;
        int null_partition;
        int default_partition;
        std::vector<int> interleaved;
    };
    const ListCase cases[] = {
        {"only NULL", {list_spec({}, true)}, {0}, {}, {}, 0, -1, {}},
        {"interleaved values, input order not canonical",
         {list_spec({3}), list_spec({1, 5})}, {1, 0}, {1, 3, 5}, {0, 1, 0}, -1, -1, {0}},
        {"NULL beside values sorts last", {list_spec({2}), list_spec({1}, true)}, {1, 0},
         {1, 2}, {0, 1}, 0, -1, {0}},
        {"a partition of only NULL is numbered after the values",
         {list_spec({}, true), list_spec({7})}, {1, 0}, {7}, {0}, 1, -1, {}},
        {"the default comes last and is interleaved",
         {default_spec('l'), list_spec({2}), list_spec({1})}, {2, 1, 0}, {1, 2}, {0, 1}, -1, 2,
         {2}},
        {"a lone default", {default_spec('l')}, {0}, {}, {}, -1, 0, {}},
    };
    for (const ListCase &c : cases) {
        PartboundsBuilt built = build(key, c.specs);
        PartitionBounds bounds = built.bounds;
        EXPECT_EQ(bounds->strategy, 'l') << c.what;
        EXPECT_EQ(built.mapping, c.mapping) << c.what;
        std::vector<int> values;
        for (int i = 0; i < bounds->bound_count; i++)
            values.push_back(DatumGetInt32(bounds->bound_datums[i][0]));
        EXPECT_EQ(values, c.values) << c.what;
        EXPECT_EQ(index_map(bounds), c.map) << c.what;
        EXPECT_EQ(bounds->null_partition, c.null_partition) << c.what;
        EXPECT_EQ(bounds->default_partition, c.default_partition) << c.what;
        EXPECT_EQ(members(bounds->interleaved_set), c.interleaved) << c.what;
        EXPECT_EQ(bounds->bound_kinds, nullptr) << c.what;
    }

    /* (1, 5) and (3): only a live set without partition 0 is scanned in order. */
    PartitionBounds interleaved = build(key, {list_spec({1, 5}), list_spec({3})}).bounds;
    EXPECT_FALSE(partitions_are_ordered(interleaved, bms_make_singleton(0)));
    EXPECT_TRUE(partitions_are_ordered(interleaved, bms_make_singleton(1)));
}

TEST_F(PartboundsTest, ListSearchFindsValuesNullAndDefault)
{
    PartitionKey key = partbounds_key('l', {kInt4Column});
    PartitionBounds bounds =
        build(key, {list_spec({10, 30}), list_spec({20}, true), default_spec('l')}).bounds;
    const struct
    {
        int value;
        int partition;
    } cases[] = {{10, 0}, {20, 1}, {30, 0}, {5, 2}, {15, 2}, {35, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(list_partition_of(key, bounds, c.value), c.partition) << c.value;
    EXPECT_EQ(bounds->null_partition, 1);

    /* Below every entry: -1, and the flag the caller set stays as it was. */
    bool is_equal = true;
    EXPECT_EQ(partition_list_bsearch(key->support_functions, key->collations, bounds,
                                     Int32GetDatum(1), &is_equal),
              -1);
    EXPECT_TRUE(is_equal);
    /* Between entries: the greatest smaller one, not equal. */
    EXPECT_EQ(partition_list_bsearch(key->support_functions, key->collations, bounds,
                                     Int32GetDatum(25), &is_equal),
              1);
    EXPECT_FALSE(is_equal);

    /* A table whose only partition takes only NULL finds nothing for any value. */
    PartitionBounds only_null = build(key, {list_spec({}, true)}).bounds;
    EXPECT_EQ(partition_list_bsearch(key->support_functions, key->collations, only_null,
                                     Int32GetDatum(0), &is_equal),
              -1);
}

TEST_F(PartboundsTest, BuildRefusesCorruptSpecifications)
{
    PartitionKey list_key = partbounds_key('l', {kInt4Column});
    PartitionKey range_key = partbounds_key('r', {kInt4Column});
    PartitionKey hash_key = partbounds_key('h', {kInt8HashColumn});

    PartitionBoundSpec *null_bound = range_spec({V(1)}, {V(2)});
    ((PartitionRangeDatum *) linitial(null_bound->upperdatums))->value = (Node *) null_int4_const();

    struct ErrorCase
    {
        const char *what;
        PartitionKey key;
        std::vector<PartitionBoundSpec *> specs;
        const char *message;
    };
    const ErrorCase cases[] = {
        {"two NULLs", list_key, {list_spec({1}, true), list_spec({}, true)},
         "found null more than once"},
        {"a range bound under a list key", list_key, {range_spec({V(1)}, {V(2)})},
         "invalid strategy in partition bound spec"},
        {"a list default under a range key", range_key, {default_spec('l')},
         "invalid strategy in partition bound spec"},
        {"a list bound under a hash key", hash_key, {list_spec({1})},
         "invalid strategy in partition bound spec"},
        {"a null range value", range_key, {null_bound}, "invalid range bound datum"},
    };
    for (const ErrorCase &c : cases) {
        ErrorData *error = capture_error([&] { build(c.key, c.specs); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }

    /* An unknown strategy builds nothing. */
    PartitionKey odd_key = partbounds_key('x', {kInt4Column});
    int *mapping = nullptr;
    PartitionBoundSpec *spec = list_spec({1});
    EXPECT_EQ(partition_bounds_create(&spec, 1, odd_key, &mapping), nullptr);
}

TEST_F(PartboundsTest, RangeSharedBoundsGapsAndDefault)
{
    PartitionKey key = partbounds_key('r', {kInt4Column});

    /* Adjacent partitions share the entry 10, which keeps the ending partition's index. */
    PartboundsBuilt adjacent =
        build(key, {range_spec({V(10)}, {V(20)}), range_spec({V(1)}, {V(10)})});
    EXPECT_EQ(adjacent.mapping, (std::vector<int>{1, 0}));
    ASSERT_EQ(adjacent.bounds->bound_count, 3);
    const int entries[] = {1, 10, 20};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(DatumGetInt32(adjacent.bounds->bound_datums[i][0]), entries[i]);
    EXPECT_EQ(index_map(adjacent.bounds), (std::vector<int>{-1, 0, 1, -1}));
    EXPECT_EQ(range_partition_of(key, adjacent.bounds, {10}), 1);
    EXPECT_EQ(range_partition_of(key, adjacent.bounds, {9}), 0);
    EXPECT_EQ(range_partition_of(key, adjacent.bounds, {0}), -1);
    EXPECT_EQ(range_partition_of(key, adjacent.bounds, {20}), -1);
    EXPECT_EQ(adjacent.bounds->null_partition, -1);

    /* A gap between partitions belongs to the default, which is numbered last. */
    PartboundsBuilt gapped = build(key, {range_spec({V(20)}, {V(30)}), default_spec('r'),
                                         range_spec({V(1)}, {V(10)})});
    EXPECT_EQ(gapped.mapping, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(index_map(gapped.bounds), (std::vector<int>{-1, 0, -1, 1, -1}));
    EXPECT_EQ(gapped.bounds->default_partition, 2);
    EXPECT_EQ(range_partition_of(key, gapped.bounds, {15}), 2);
    EXPECT_EQ(range_partition_of(key, gapped.bounds, {25}), 1);
    EXPECT_EQ(range_partition_of(key, gapped.bounds, {30}), 2);

    /* Ordered unless the default partition is scanned. */
    EXPECT_TRUE(partitions_are_ordered(gapped.bounds, bms_add_range(nullptr, 0, 1)));
    EXPECT_FALSE(partitions_are_ordered(gapped.bounds, bms_make_singleton(2)));
    EXPECT_TRUE(partitions_are_ordered(adjacent.bounds, bms_add_range(nullptr, 0, 1)));
}

TEST_F(PartboundsTest, RangeComparisonsWithMinvalueAndMaxvalue)
{
    PartitionKey key = partbounds_key('r', {kInt4Column, kInt4Column});

    /* (1, MAXVALUE) ends one partition and starts the next: one entry. */
    PartboundsBuilt built = build(key, {range_spec({V(1), MAXV}, {V(2), V(0)}),
                                        range_spec({V(0), V(0)}, {V(1), MAXV})});
    EXPECT_EQ(built.mapping, (std::vector<int>{1, 0}));
    EXPECT_EQ(index_map(built.bounds), (std::vector<int>{-1, 0, 1, -1}));
    EXPECT_EQ(built.bounds->bound_kinds[1][1], PARTITION_RANGE_DATUM_MAXVALUE);
    EXPECT_EQ(range_partition_of(key, built.bounds, {1, 1000000}), 0);
    EXPECT_EQ(range_partition_of(key, built.bounds, {2, -5}), 1);
    /* A prefix of the key, as pruning passes it. */
    EXPECT_EQ(range_partition_of(key, built.bounds, {0}), 0);

    const Datum one_row[] = {Int32GetDatum(1), Int32GetDatum(5)};
    const Datum bound_one[] = {Int32GetDatum(1), (Datum) 0};
    const RangeDatumKind one_max[] = {PARTITION_RANGE_DATUM_VALUE, PARTITION_RANGE_DATUM_MAXVALUE};
    const RangeDatumKind one_min[] = {PARTITION_RANGE_DATUM_VALUE, PARTITION_RANGE_DATUM_MINVALUE};
    const RangeDatumKind min_any[] = {PARTITION_RANGE_DATUM_MINVALUE, PARTITION_RANGE_DATUM_VALUE};
    const struct
    {
        const char *what;
        const RangeDatumKind *kinds;
        int n;
        int32 expected;
    } datum_cases[] = {
        {"(1, MAXVALUE) is above every row starting with 1", one_max, 2, 1},
        {"(1, MINVALUE) is below them", one_min, 2, -1},
        {"MINVALUE in the first column decides at once", min_any, 2, -1},
        {"a one-column prefix equal to 1", one_max, 1, 0},
        {"no values: the bound counts as smaller", one_max, 0, -1},
    };
    for (const auto &c : datum_cases)
        EXPECT_EQ(partition_rbound_datum_cmp(key->support_functions, key->collations, bound_one,
                                             c.kinds, one_row, c.n),
                  c.expected)
            << c.what;

    /* With no values the search returns the last position. */
    bool is_equal = false;
    EXPECT_EQ(partition_range_datum_bsearch(key->support_functions, key->collations, built.bounds,
                                            0, one_row, &is_equal),
              built.bounds->bound_count - 1);

    /* compare_range_bounds gives the column where the bounds differ, signed. */
    const Datum two_three[] = {Int32GetDatum(2), Int32GetDatum(3)};
    const Datum two_four[] = {Int32GetDatum(2), Int32GetDatum(4)};
    RangeDatumKind values[] = {PARTITION_RANGE_DATUM_VALUE, PARTITION_RANGE_DATUM_VALUE};
    RangeDatumKind maxes[] = {PARTITION_RANGE_DATUM_MAXVALUE, PARTITION_RANGE_DATUM_VALUE};
    RangeBound upper_two_four = {-1, (Datum *) two_four, values, false};
    RangeBound lower_two_three = {-1, (Datum *) two_three, values, true};
    RangeBound upper_max = {-1, (Datum *) two_three, maxes, false};
    const struct
    {
        const char *what;
        const Datum *datums;
        const RangeDatumKind *kinds;
        bool lower;
        const RangeBound *other;
        int32 expected;
    } bound_cases[] = {
        {"smaller in column 2", two_three, values, false, &upper_two_four, -2},
        {"a value against MAXVALUE in column 1", two_three, values, true, &upper_max, -1},
        {"equal points, lower against upper", two_four, values, true, &upper_two_four, 2},
        {"equal points, upper against lower", two_three, values, false, &lower_two_three, -2},
        {"equal bounds", two_three, values, true, &lower_two_three, 0},
        {"MAXVALUE in column 1 against a value", two_three, maxes, false, &lower_two_three, 1},
        {"both MAXVALUE: later columns ignored", two_four, maxes, false, &upper_max, 0},
    };
    for (const auto &c : bound_cases)
        EXPECT_EQ(compare_range_bounds(2, key->support_functions, key->collations, c.datums,
                                       c.kinds, c.lower, c.other),
                  c.expected)
            << c.what;

    /* The probe search reports the last comparison and treats map -1 entries as lower. */
    RangeBound *probe = make_one_partition_rbound(key, -1, range_datums({V(1), MAXV}), true);
    int32 cmpval = 99;
    EXPECT_EQ(range_bound_bsearch(2, key->support_functions, key->collations, built.bounds, probe,
                                  &cmpval),
              1);
    /* The last comparison made was against (2, 0), which is above the probe. */
    EXPECT_EQ(cmpval, 1);
}

TEST_F(PartboundsTest, MinvalueToMaxvalueIsOnePartition)
{
    PartitionKey key = partbounds_key('r', {kInt4Column});
    PartboundsBuilt built = build(key, {range_spec({MINV}, {MAXV})});
    EXPECT_EQ(index_map(built.bounds), (std::vector<int>{-1, 0, -1}));
    for (int value : {INT32_MIN, 0, INT32_MAX})
        EXPECT_EQ(range_partition_of(key, built.bounds, {value}), 0) << value;
}

TEST_F(PartboundsTest, HashPlacementAndSearch)
{
    PartitionKey key = partbounds_key('h', {kInt8HashColumn});
    PartboundsBuilt built = build(key, {hash_spec(4, 3), hash_spec(2, 0), hash_spec(4, 1)});
    PartitionBounds bounds = built.bounds;
    EXPECT_EQ(built.mapping, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(bounds->bound_count, 3);
    EXPECT_EQ(get_hash_partition_greatest_modulus(bounds), 4);
    EXPECT_EQ(index_map(bounds), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ(bounds->bound_kinds, nullptr);
    EXPECT_EQ(bounds->default_partition, -1);
    EXPECT_FALSE(partitions_are_ordered(bounds, bms_make_singleton(0)));

    const struct
    {
        int modulus;
        int remainder;
        int position;
    } searches[] = {{2, 0, 0}, {4, 1, 1}, {4, 2, 1}, {4, 3, 2}, {8, 0, 2}, {1, 0, -1}};
    for (const auto &c : searches)
        EXPECT_EQ(partition_hash_bsearch(bounds, c.modulus, c.remainder), c.position)
            << c.modulus << "," << c.remainder;

    /* All key columns NULL: hash 0, remainder 0. */
    PartitionKey two_columns = partbounds_key('h', {kInt8HashColumn, kInt8HashColumn});
    const Datum values[] = {Int64GetDatum(42), Int64GetDatum(-7)};
    const bool all_null[] = {true, true};
    EXPECT_EQ(compute_partition_hash_value(2, two_columns->support_functions,
                                           two_columns->collations, values, all_null),
              0u);

    /* The combination rule, spelled out: it decides where stored rows live. */
    auto column_hash = [](int64 value) {
        return DatumGetUInt64(DirectFunctionCall2(hashint8extended, Int64GetDatum(value),
                                                  UInt64GetDatum(HASH_PARTITION_SEED)));
    };
    auto combine = [](uint64 h, uint64 x) {
        return h ^ (x + UINT64CONST(0x49A0F4DD15E5A8E3) + (h << 54) + (h >> 7));
    };
    const bool none_null[] = {false, false};
    const bool second_null[] = {false, true};
    EXPECT_EQ(compute_partition_hash_value(2, two_columns->support_functions,
                                           two_columns->collations, values, none_null),
              combine(combine(0, column_hash(42)), column_hash(-7)));
    /* A NULL column is skipped, not hashed as something. */
    EXPECT_EQ(compute_partition_hash_value(2, two_columns->support_functions,
                                           two_columns->collations, values, second_null),
              combine(0, column_hash(42)));
}

TEST_F(PartboundsTest, EqualityAndDeepCopies)
{
    PartitionKey list_key = partbounds_key('l', {kTextColumn});
    PartitionKey range_key = partbounds_key('r', {kInt4Column, kInt4Column});
    PartitionKey hash_key = partbounds_key('h', {kInt8HashColumn});

    auto text_list = [](std::vector<const char *> values) {
        PartitionBoundSpec *spec = makeNode(PartitionBoundSpec);
        spec->strategy = 'l';
        for (const char *value : values)
            spec->listdatums = lappend(spec->listdatums, text_const(value));
        return spec;
    };
    struct CopyCase
    {
        const char *what;
        PartitionKey key;
        std::vector<PartitionBoundSpec *> specs;
    };
    const CopyCase cases[] = {
        {"list of texts with a default", list_key,
         {text_list({"pear", "apple"}), text_list({"fig"}), default_spec('l')}},
        {"two-column range with MAXVALUE", range_key,
         {range_spec({V(1), MINV}, {V(1), MAXV}), range_spec({V(5), V(5)}, {MAXV, MAXV})}},
        {"hash", hash_key, {hash_spec(2, 1), hash_spec(4, 0)}},
    };
    for (const CopyCase &c : cases) {
        PartitionKey key = c.key;
        PartitionBounds original = build(key, c.specs).bounds;

        /* The copy lives on after the context of the original is gone. */
        MemoryContext original_context =
            AllocSetContextCreate(context_, "copy source", MEMCTX_SIZES_SMALL);
        MemoryContextSwitchTo(original_context);
        PartitionBounds doomed = build(key, c.specs).bounds;
        MemoryContextSwitchTo(context_);
        PartitionBounds copy = partition_bounds_copy(doomed, key);
        MemoryContextDelete(original_context);

        EXPECT_TRUE(partition_bounds_equal(key->key_count, key->type_lens, key->type_byvals,
                                           original, copy))
            << c.what;
        EXPECT_EQ(members(copy->interleaved_set), members(original->interleaved_set)) << c.what;
    }

    /* Any change of a stored value, the default or the index map is seen. */
    PartitionBounds fruits =
        build(list_key, {text_list({"pear", "apple"}), text_list({"fig"})}).bounds;
    PartitionBounds other_fruit =
        build(list_key, {text_list({"pear", "apple"}), text_list({"fog"})}).bounds;
    PartitionBounds with_default =
        build(list_key, {text_list({"pear", "apple"}), text_list({"fig"}), default_spec('l')})
            .bounds;
    PartitionBounds swapped = build(list_key, {text_list({"pear", "fig"}), text_list({"apple"})})
                                  .bounds;
    EXPECT_FALSE(partition_bounds_equal(1, list_key->type_lens, list_key->type_byvals, fruits,
                                        other_fruit));
    EXPECT_FALSE(partition_bounds_equal(1, list_key->type_lens, list_key->type_byvals, fruits,
                                        with_default));
    EXPECT_FALSE(partition_bounds_equal(1, list_key->type_lens, list_key->type_byvals, fruits,
                                        swapped));
    PartitionBounds hash_a = build(hash_key, {hash_spec(2, 0), hash_spec(2, 1)}).bounds;
    PartitionBounds hash_b = build(hash_key, {hash_spec(2, 0), hash_spec(4, 1), hash_spec(4, 3)})
                                 .bounds;
    EXPECT_FALSE(partition_bounds_equal(1, hash_key->type_lens, hash_key->type_byvals, hash_a,
                                        hash_b));
}

/*
 * Random list layouts: every value in a range is routed by the search exactly as a linear
 * scan over the partitions' value lists routes it.
 */
TEST_F(PartboundsTest, RandomListLayoutsAgreeWithLinearModel)
{
    PartitionKey key = partbounds_key('l', {kInt4Column});
    std::mt19937 random(20261218);
    for (int round = 0; round < 50; round++) {
        int nparts = 1 + (int) (random() % 8);
        bool with_default = random() % 2 == 0;
        std::vector<int> owner(100, -1); /* value -> input position */
        std::vector<PartitionBoundSpec *> specs;
        std::vector<std::vector<int>> lists(nparts);
        for (int value = 0; value < 100; value++) {
            if (random() % 3 == 0)
                continue;
            int part = (int) (random() % nparts);
            lists[part].push_back(value);
            owner[value] = part;
        }
        int null_owner = random() % 2 == 0 ? (int) (random() % nparts) : -1;
        for (int part = 0; part < nparts; part++) {
            std::shuffle(lists[part].begin(), lists[part].end(), random);
            /* A partition needs at least one value: give an empty one NULL or an odd value. */
            if (lists[part].empty() && part != null_owner)
                lists[part].push_back(1000 + part);
            specs.push_back(list_spec(lists[part], part == null_owner));
        }
        if (with_default)
            specs.push_back(default_spec('l'));
        PartboundsBuilt built = build(key, specs);

        int default_index = with_default ? built.mapping[nparts] : -1;
        for (int value = 0; value < 100; value++) {
            int expected = owner[value] >= 0 ? built.mapping[owner[value]] : default_index;
            ASSERT_EQ(list_partition_of(key, built.bounds, value), expected)
                << "round " << round << " value " << value;
        }
        EXPECT_EQ(built.bounds->null_partition, null_owner >= 0 ? built.mapping[null_owner] : -1);
        /* Canonical indexes are a permutation of the inputs. */
        std::vector<int> sorted = built.mapping;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < (int) sorted.size(); i++)
            ASSERT_EQ(sorted[i], i) << "round " << round;
    }
}

/* Random range layouts with gaps, checked the same way. */
TEST_F(PartboundsTest, RandomRangeLayoutsAgreeWithLinearModel)
{
    PartitionKey key = partbounds_key('r', {kInt4Column});
    std::mt19937 random(4242);
    for (int round = 0; round < 50; round++) {
        /* Cut [0, 200) into pieces; each piece is a partition or a gap. */
        std::vector<int> cuts = {0};
        while (cuts.back() < 200)
            cuts.push_back(std::min(200, cuts.back() + 1 + (int) (random() % 30)));
        struct Piece
        {
            int lower, upper, input;
        };
        std::vector<Piece> pieces;
        std::vector<PartitionBoundSpec *> specs;
        for (size_t i = 0; i + 1 < cuts.size(); i++) {
            if (random() % 4 == 0)
                continue;
            pieces.push_back({cuts[i], cuts[i + 1], -1});
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        for (Piece &piece : pieces) {
            piece.input = (int) specs.size();
            specs.push_back(range_spec({V(piece.lower)}, {V(piece.upper)}));
        }
        bool with_default = random() % 2 == 0;
        if (with_default)
            specs.push_back(default_spec('r'));
        if (specs.empty())
            continue;
        PartboundsBuilt built = build(key, specs);
        int default_index = with_default ? built.mapping[specs.size() - 1] : -1;

        for (int value = -5; value < 205; value++) {
            int expected = default_index;
            for (const Piece &piece : pieces)
                if (value >= piece.lower && value < piece.upper)
                    expected = built.mapping[piece.input];
            ASSERT_EQ(range_partition_of(key, built.bounds, {value}), expected)
                << "round " << round << " value " << value;
        }
        /* Canonical order follows the upper bounds. */
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece &a, const Piece &b) { return a.upper < b.upper; });
        for (size_t i = 0; i < pieces.size(); i++)
            ASSERT_EQ(built.mapping[pieces[i].input], (int) i) << "round " << round;
    }
}

} // namespace
