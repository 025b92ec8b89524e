/*
 * partbounds_catalog_test.cpp
 *    What the bound code derives with the catalogs at hand: each partition's implicit
 *    constraint (list, range and hash, the default partition's negated form, relabelled
 *    keys, expression keys, and corrupt keys), and the SQL function that checks a row's hash
 *    partition, with its argument checks and its per-call-site cache.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <optional>

#include "partition_test_support.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

namespace {

constexpr Oid kQualParent = 63000;
constexpr Oid kQualPartA = 63001;
constexpr Oid kQualPartB = 63002;
constexpr Oid kQualPartC = 63003;
constexpr Oid kQualDefault = 63009;
constexpr Oid kQualExpressionFunction = 12345;

using PartboundsQualTest = PartitionTest;

/* An expression key as stored: a call of some function on column b, of type int4. */
List *
qual_expression_key()
{
    Var *b = makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
    return list_make1(makeFuncExpr(kQualExpressionFunction, INT4OID, list_make1(b), InvalidOid,
                                   InvalidOid, COERCE_EXPLICIT_CALL));
}

TEST_F(PartboundsQualTest, ListConstraints)
{
    Relation parent = add_parent(kQualParent, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    const struct
    {
        const char *what;
        PartitionBoundSpec *bound;
        std::vector<std::string> expected;
    } cases[] = {
        {"only NULL", int_list({}, true), {"a IS NULL"}},
        {"one value and NULL", int_list({1}, true), {"(a IS NULL OR a = 1)"}},
        {"one value", int_list({7}), {"a IS NOT NULL", "a = 7"}},
        {"two values become = ANY", int_list({1, 2}), {"a IS NOT NULL", "a = ANY (ARRAY[1, 2])"}},
        {"values and NULL", int_list({1, 2}, true), {"(a IS NULL OR a = ANY (ARRAY[1, 2]))"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render_list(get_qual_from_partbound(parent, c.bound)), c.expected) << c.what;

    /* The array is typed as an array of the key type, compared under the key's collation. */
    List *qual = get_qual_from_partbound(parent, int_list({1, 2}));
    ScalarArrayOpExpr *any = (ScalarArrayOpExpr *) list_nth(qual, 1);
    ASSERT_EQ(nodeTag(any), T_ScalarArrayOpExpr);
    EXPECT_TRUE(any->useOr);
    EXPECT_EQ(any->opfuncid, F_INT4EQ);
    ArrayExpr *array = (ArrayExpr *) list_nth(any->args, 1);
    EXPECT_EQ(array->array_typeid, kInt4Array);
    EXPECT_EQ(array->element_typeid, INT4OID);
    EXPECT_FALSE(array->multidims);

    /* The default partition alone: nothing to exclude. */
    PartitionBoundSpec *default_spec = default_bound('l');
    attach(parent, kQualDefault, default_spec);
    EXPECT_EQ(get_qual_from_partbound(parent, default_spec), NIL);

    /* Beside partitions of 1, NULL and 2 it takes everything else. */
    attach(parent, kQualPartA, int_list({1}, true));
    attach(parent, kQualPartB, int_list({2}));
    parent->partition_descriptor = nullptr;
    EXPECT_EQ(render_list(get_qual_from_partbound(parent, default_spec)),
              (std::vector<std::string>{"NOT ((a IS NULL OR a = ANY (ARRAY[1, 2])))"}));
}

TEST_F(PartboundsQualTest, ListConstraintOnTextKeyWithOwnCollation)
{
    /* Partitioned by a text column under the C collation, the column's own being the default. */
    Relation parent = add_parent(kQualParent, 'l', {"a", "b"}, {{1, TEXTOID, C_COLLATION_OID}});
    List *qual = get_qual_from_partbound(
        parent, list_bound({(Node *) text_const("x"), (Node *) text_const("y")}));
    EXPECT_EQ(render_list(qual), (std::vector<std::string>{
                                     "a IS NOT NULL", "a COLLATE 950 = ANY (ARRAY['x', 'y'])"}));
    ScalarArrayOpExpr *any = (ScalarArrayOpExpr *) list_nth(qual, 1);
    EXPECT_EQ(any->inputcollid, C_COLLATION_OID);
    RelabelType *relabel = (RelabelType *) linitial(any->args);
    EXPECT_EQ(relabel->resulttype, TEXTOID);
    EXPECT_EQ(relabel->resulttypmod, -1);
    EXPECT_EQ(relabel->relabelformat, COERCE_EXPLICIT_CAST);
    ArrayExpr *array = (ArrayExpr *) list_nth(any->args, 1);
    EXPECT_EQ(array->array_typeid, kTextArray);
    EXPECT_EQ(array->array_collid, DEFAULT_COLLATION_OID);

    /* A single value is a plain operator clause under the same collation. */
    List *single = get_qual_from_partbound(parent, list_bound({(Node *) text_const("x")}));
    EXPECT_EQ(render_list(single),
              (std::vector<std::string>{"a IS NOT NULL", "a COLLATE 950 = 'x'"}));
    EXPECT_EQ(((OpExpr *) list_nth(single, 1))->inputcollid, C_COLLATION_OID);
}

TEST_F(PartboundsQualTest, RangeConstraints)
{
    Relation one = add_parent(kQualParent, 'r', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    Relation two = add_parent(kQualParent + 100, 'r', {"a", "b"},
                              {{1, INT4OID, InvalidOid}, {2, INT4OID, InvalidOid}});
    /* Partitioned by (a, f(b)): expressions are taken in key order, also in each OR arm. */
    Relation with_expression =
        add_parent(kQualParent + 200, 'r', {"a", "b"},
                   {{1, INT4OID, InvalidOid}, {0, INT4OID, InvalidOid}}, qual_expression_key());
    const std::string f_b = "f" + std::to_string(kQualExpressionFunction) + "(b)";
    const int MIN = PartitionTest::kMin;
    const int MAX = PartitionTest::kMax;
    const struct
    {
        const char *what;
        Relation parent;
        PartitionBoundSpec *bound;
        std::vector<std::string> expected;
    } cases[] = {
        {"one column", one, range_bound({1}, {10}), {"a IS NOT NULL", "a >= 1", "a < 10"}},
        {"unbounded below", one, range_bound({MIN}, {10}), {"a IS NOT NULL", "a < 10"}},
        {"MINVALUE to MAXVALUE", one, range_bound({MIN}, {MAX}), {"a IS NOT NULL"}},
        {"equal first column", two, range_bound({1, 10}, {1, 20}),
         {"a IS NOT NULL", "b IS NOT NULL", "a = 1", "b >= 10", "b < 20"}},
        {"two columns", two, range_bound({1, 10}, {2, 20}),
         {"a IS NOT NULL", "b IS NOT NULL", "(a > 1 OR (a = 1 AND b >= 10))",
          "(a < 2 OR (a = 2 AND b < 20))"}},
        {"MINVALUE and MAXVALUE in the second column", two, range_bound({1, MIN}, {2, MAX}),
         {"a IS NOT NULL", "b IS NOT NULL", "a >= 1", "a <= 2"}},
        {"unbounded first column above", two, range_bound({1, 5}, {MAX, MAX}),
         {"a IS NOT NULL", "b IS NOT NULL", "(a > 1 OR (a = 1 AND b >= 5))"}},
        {"an expression key column", with_expression, range_bound({1, 10}, {2, 20}),
         {"a IS NOT NULL", f_b + " IS NOT NULL", "(a > 1 OR (a = 1 AND " + f_b + " >= 10))",
          "(a < 2 OR (a = 2 AND " + f_b + " < 20))"}},
        {"an equal prefix before an expression", with_expression, range_bound({1, 10}, {1, 20}),
         {"a IS NOT NULL", f_b + " IS NOT NULL", "a = 1", f_b + " >= 10", f_b + " < 20"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render_list(get_qual_from_partbound(c.parent, c.bound)), c.expected) << c.what;

    EXPECT_EQ(render_list(get_range_nulltest(RelationGetPartitionKey(with_expression))),
              (std::vector<std::string>{"a IS NOT NULL", f_b + " IS NOT NULL"}));
}

TEST_F(PartboundsQualTest, RangeDefaultPartitionTakesTheRest)
{
    Relation parent = add_parent(kQualParent, 'r', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    PartitionBoundSpec *default_spec = default_bound('r');
    attach(parent, kQualDefault, default_spec);
    EXPECT_EQ(get_qual_from_partbound(parent, default_spec), NIL);

    /* Beside one partition of every non-null key, only NULL keys are left. */
    attach(parent, kQualPartA, range_bound({PartitionTest::kMin}, {PartitionTest::kMax}));
    parent->partition_descriptor = nullptr;
    EXPECT_EQ(render_list(get_qual_from_partbound(parent, default_spec)),
              (std::vector<std::string>{"NOT ((a IS NOT NULL AND a IS NOT NULL))"}));

    Relation gapped = add_parent(kQualParent + 100, 'r', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    attach(gapped, kQualPartB, range_bound({20}, {30}));
    attach(gapped, kQualPartC, range_bound({1}, {10}));
    attach(gapped, kQualDefault + 100, default_spec);
    EXPECT_EQ(render_list(get_qual_from_partbound(gapped, default_spec)),
              (std::vector<std::string>{
                  "NOT ((a IS NOT NULL AND ((a >= 1 AND a < 10) OR (a >= 20 AND a < 30))))"}));
}

TEST_F(PartboundsQualTest, HashConstraintIsOneFunctionCall)
{
    Relation parent = add_parent(kQualParent, 'h', {"a", "b"},
                                 {{1, INT4OID, InvalidOid}, {0, INT4OID, InvalidOid}},
                                 qual_expression_key());
    List *qual = get_qual_from_partbound(parent, hash_bound(4, 1));
    ASSERT_EQ(list_length(qual), 1);
    FuncExpr *call = (FuncExpr *) linitial(qual);
    EXPECT_EQ(render_expression((Node *) call),
              "f" + std::to_string(F_SATISFIES_HASH_PARTITION) + "(oid, 4, 1, a, f" +
                  std::to_string(kQualExpressionFunction) + "(b))");
    EXPECT_EQ(call->funcresulttype, BOOLOID);
    EXPECT_EQ(call->funcformat, COERCE_EXPLICIT_CALL);
    EXPECT_EQ(DatumGetObjectId(((Const *) linitial(call->args))->constvalue), kQualParent);
}

TEST_F(PartboundsQualTest, CorruptKeysAndBoundsAreRefused)
{
    /* A key whose operator family lacks the operators. */
    Relation orphan = add_parent(kQualParent, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    orphan->partition_key->operator_families[0] = 4242;
    /* A key with an expression column but no expression. */
    Relation short_key = add_parent(kQualParent + 100, 'r', {"a", "b"},
                                    {{1, INT4OID, InvalidOid}, {0, INT4OID, InvalidOid}});
    Relation range = add_parent(kQualParent + 200, 'r', {"a", "b"},
                                {{1, INT4OID, InvalidOid}, {2, INT4OID, InvalidOid}});
    const struct
    {
        const char *what;
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {"missing operator", [&] { get_qual_from_partbound(orphan, int_list({1})); },
         "missing operator 3(23,23) in partition opfamily 4242"},
        {"too few key expressions",
         [&] { get_qual_from_partbound(short_key, range_bound({1, 1}, {2, 2})); },
         "wrong number of partition key expressions"},
        {"an empty range", [&] { get_qual_from_partbound(range, range_bound({1, 5}, {1, 5})); },
         "invalid range bound specification"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }
}

/* ----------------------------------------------------------------
 * satisfies_hash_partition
 * ----------------------------------------------------------------
 */

/* One call site of the function: its lookup with the call's argument types. */
class HashCallSite
{
public:
    HashCallSite(std::vector<Oid> value_types, bool variadic = false)
    {
        /* Only the argument types matter: typed null placeholders stand for the values. */
        auto argument = [](Oid type) { return makeConst(type, -1, InvalidOid, -1, 0, true, false); };
        List *args = list_make3(argument(OIDOID), argument(INT4OID), argument(INT4OID));
        for (Oid type : value_types)
            args = lappend(args, argument(type));
        FuncExpr *call = makeFuncExpr(F_SATISFIES_HASH_PARTITION, BOOLOID, args, InvalidOid,
                                      InvalidOid, COERCE_EXPLICIT_CALL);
        call->funcvariadic = variadic;
        fmgr_info(F_SATISFIES_HASH_PARTITION, &lookup_);
        lookup_.call_expr = (Node *) call;
    }

    /* Calls it; a value of std::nullopt is SQL NULL. */
    bool call(std::optional<Oid> parent, std::optional<int> modulus,
              std::optional<int> remainder, const std::vector<std::optional<Datum>> &values)
    {
        int nargs = 3 + (int) values.size();
        LOCAL_FCINFO(fcinfo, 3 + 8);
        InitFunctionCallRecord(*fcinfo, &lookup_, nargs, InvalidOid, nullptr, nullptr);
        fcinfo->args[0] = {ObjectIdGetDatum(parent.value_or(0)), !parent.has_value()};
        fcinfo->args[1] = {Int32GetDatum(modulus.value_or(0)), !modulus.has_value()};
        fcinfo->args[2] = {Int32GetDatum(remainder.value_or(0)), !remainder.has_value()};
        for (size_t i = 0; i < values.size(); i++)
            fcinfo->args[3 + i] = {values[i].value_or((Datum) 0), !values[i].has_value()};
        return DatumGetBool(FunctionCallInvoke(fcinfo));
    }

    FunctionLookup lookup_ = {};
};

class SatisfiesHashPartitionTest : public PartitionTest
{
protected:
    /* A table hash-partitioned by two int8 columns. */
    Relation add_hash_parent(Oid oid)
    {
        Relation parent = add_parent(oid, 'h', {"a", "b"},
                                     {{1, INT4OID, InvalidOid}, {2, INT4OID, InvalidOid}});
        PartitionKey key = parent->partition_key;
        for (int i = 0; i < 2; i++) {
            key->type_ids[i] = INT8OID;
            key->type_lens[i] = 8;
            key->opclass_input_types[i] = INT8OID;
            fmgr_info(F_HASHINT8EXTENDED, &key->support_functions[i]);
        }
        return parent;
    }

    static uint64 row_hash(PartitionKey key, const std::vector<std::optional<int64>> &values)
    {
        Datum datums[2];
        bool nulls[2];
        for (int i = 0; i < 2; i++) {
            datums[i] = Int64GetDatum(values[i].value_or(0));
            nulls[i] = !values[i].has_value();
        }
        return compute_partition_hash_value(2, key->support_functions, key->collations, datums,
                                            nulls);
    }
};

TEST_F(SatisfiesHashPartitionTest, AgreesWithTheRowHashForEachRemainder)
{
    Relation parent = add_hash_parent(kQualParent);
    PartitionKey key = RelationGetPartitionKey(parent);
    HashCallSite site({INT8OID, INT8OID});
    const std::vector<std::optional<int64>> rows[] = {
        {1, 2}, {-5, 70000000000}, {std::nullopt, 3}, {std::nullopt, std::nullopt}};
    for (const auto &row : rows) {
        uint64 hash = row_hash(key, row);
        std::vector<std::optional<Datum>> args;
        for (const auto &value : row)
            args.push_back(value.has_value() ? std::optional<Datum>(Int64GetDatum(*value))
                                             : std::nullopt);
        for (int modulus : {1, 3, 8}) {
            for (int remainder = 0; remainder < modulus; remainder++)
                EXPECT_EQ(site.call(kQualParent, modulus, remainder, args),
                          hash % (uint64) modulus == (uint64) remainder)
                    << modulus << " " << remainder;
        }
    }
    /* All key columns NULL: hash 0, so remainder 0. */
    EXPECT_TRUE(site.call(kQualParent, 5, 0, {std::nullopt, std::nullopt}));

    /* The VARIADIC form hashes the array's elements with the first column's function. */
    HashCallSite variadic_site({kInt8Array}, true);
    Datum elements[] = {Int64GetDatum(1), Int64GetDatum(2)};
    ArrayType *array = construct_array(elements, 2, INT8OID, 8, true, 'd');
    for (int remainder = 0; remainder < 3; remainder++)
        EXPECT_EQ(variadic_site.call(kQualParent, 3, remainder, {PointerGetDatum(array)}),
                  row_hash(key, {1, 2}) % 3 == (uint64) remainder);
}

TEST_F(SatisfiesHashPartitionTest, ArgumentErrors)
{
    add_hash_parent(kQualParent);
    add_parent(kQualParent + 100, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    Datum one = Int64GetDatum(1);

    /* NULL parent, modulus or remainder: false, before any other check. */
    HashCallSite site({INT8OID, INT8OID});
    EXPECT_FALSE(site.call(std::nullopt, 0, 0, {one, one}));
    EXPECT_FALSE(site.call(InvalidOid, std::nullopt, -1, {one, one}));
    EXPECT_FALSE(site.call(InvalidOid, 2, std::nullopt, {one, one}));
    /* VARIADIC NULL gives no key values: false rather than a read of the absent array. */
    EXPECT_FALSE(HashCallSite({kInt8Array}, true).call(kQualParent, 2, 0, {std::nullopt}));

    Datum elements[] = {one, one, one};
    ArrayType *three = construct_array(elements, 3, INT8OID, 8, true, 'd');
    ArrayType *ints = construct_array(elements, 1, INT4OID, 4, true, 'i');
    const struct
    {
        const char *what;
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {"modulus 0, whatever the parent",
         [&] { site.call(InvalidOid, 0, 0, {one, one}); },
         "modulus for hash partition must be an integer value greater than zero"},
        {"negative remainder", [&] { site.call(kQualParent, 2, -1, {one, one}); },
         "remainder for hash partition must be an integer value greater than or equal to zero"},
        {"remainder not below the modulus", [&] { site.call(kQualParent, 2, 2, {one, one}); },
         "remainder for hash partition must be less than modulus"},
        {"not hash partitioned", [&] { site.call(kQualParent + 100, 2, 0, {one, one}); },
         "\"parent63100\" is not a hash partitioned table"},
        {"too few values", [&] { HashCallSite({INT8OID}).call(kQualParent, 2, 0, {one}); },
         "number of partitioning columns (2) does not match number of partition keys provided "
         "(1)"},
        {"a value of another type",
         [&] { HashCallSite({INT8OID, INT4OID}).call(kQualParent, 2, 0, {one, one}); },
         "column 2 of the partition key has type bigint, but supplied value is of type integer"},
        {"a VARIADIC array of another type",
         [&] {
             HashCallSite({kInt4Array}, true).call(kQualParent, 2, 0, {PointerGetDatum(ints)});
         },
         "column 1 of the partition key has type \"bigint\", but supplied value is of type "
         "\"integer\""},
        {"a VARIADIC array of the wrong length",
         [&] {
             HashCallSite({kInt8Array}, true).call(kQualParent, 2, 0, {PointerGetDatum(three)});
         },
         "number of partitioning columns (2) does not match number of partition keys provided "
         "(3)"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE) << c.what;
    }
}

/* A call site remembers its parent; a failed check leaves it usable for the next call. */
TEST_F(SatisfiesHashPartitionTest, CallSiteCacheFollowsTheParentAndSurvivesErrors)
{
    Relation first = add_hash_parent(kQualParent);
    add_hash_parent(kQualParent + 100);
    add_parent(kQualParent + 200, 'l', {"a", "b"}, {{1, INT4OID, InvalidOid}});
    Datum one = Int64GetDatum(1);
    HashCallSite site({INT8OID, INT8OID});

    bool expected = row_hash(RelationGetPartitionKey(first), {1, 1}) % 2 == 0;
    EXPECT_EQ(site.call(kQualParent, 2, 0, {one, one}), expected);
    void *cache = site.lookup_.extra;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(site.call(kQualParent, 2, 0, {one, one}), expected);
    EXPECT_EQ(site.lookup_.extra, cache);

    ASSERT_NE(capture_error([&] { site.call(kQualParent + 200, 2, 0, {one, one}); }), nullptr);
    EXPECT_EQ(site.call(kQualParent + 100, 2, 0, {one, one}), expected);
    EXPECT_EQ(site.call(kQualParent, 2, 1, {one, one}), !expected);
}

} // namespace
