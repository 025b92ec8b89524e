/*
 * relation_helpers_test.cpp
 *    Helpers that table commands ask of the catalog about one relation: the identity
 *    sequence of a column (through partitions to the topmost table), the missing value of a
 *    column added without a rewrite, the operators of PERIOD foreign keys, the partition key
 *    columns an expression touches, column renumbering between a parent and a partition, and
 *    the default partition's constraint, against heap catalogs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>

#include "../support/error_capture.h"
#include "catalog_writer_support.h"
#include "access/amapi.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/partition.h"
#include "catalog/qz_constraint.h"
#include "commands/defrem.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "rewrite/rewriteManip.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace {

constexpr Oid kHelperTop = 61000;
constexpr Oid kHelperMiddle = 61001;
constexpr Oid kHelperLeaf = 61002;
constexpr Oid kHelperTopSeq = 61010;
constexpr Oid kHelperOwnedSeq = 61011;
constexpr Oid kHelperSecondSeq = 61012;
constexpr Oid kHelperPlain = 61020;

class RelationHelpersTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        begin_own_transaction();
        writer_catalog(WRITER_INHERITS_LAYOUT);
    }

    void own_sequence(Oid sequence, Oid table, int32 column, DependencyKind kind)
    {
        ObjectAddress depender;
        ObjectAddress referenced;
        ObjectAddressSet(depender, RelationRelationId, sequence);
        ObjectAddressSubSet(referenced, RelationRelationId, table, column);
        recordDependencyOn(&depender, &referenced, kind);
    }

    void link(Oid child, Oid parent)
    {
        insert_row(WRITER_INHERITS_LAYOUT, {ObjectIdGetDatum(child), ObjectIdGetDatum(parent),
                                            Int32GetDatum(1), BoolGetDatum(false)});
    }
};

TEST_F(RelationHelpersTest, IdentitySequenceOfAColumnAndOfAPartition)
{
    /* The identity column is the second of the top table and the first of the leaf. */
    Relation top = add_table(kHelperTop, "top", {"note", "id"}, RELKIND_PARTITIONED_TABLE, true);
    Relation middle =
        add_table(kHelperMiddle, "middle", {"id", "note"}, RELKIND_PARTITIONED_TABLE, true);
    Relation leaf = add_table(kHelperLeaf, "leaf", {"id", "note"});
    Relation plain = add_table(kHelperPlain, "plain", {"a", "b"});
    add_table(kHelperTopSeq, "top_id_seq", {}, RELKIND_SEQUENCE);
    add_table(kHelperOwnedSeq, "plain_a_seq", {}, RELKIND_SEQUENCE);
    add_table(kHelperSecondSeq, "plain_b_seq", {}, RELKIND_SEQUENCE);
    link(kHelperMiddle, kHelperTop);
    link(kHelperLeaf, kHelperMiddle);
    leaf->class_row->relispartition = true;
    middle->class_row->relispartition = true;
    own_sequence(kHelperTopSeq, kHelperTop, 2, DEPENDENCY_INTERNAL);
    /* An owned (serial) sequence is no identity sequence. */
    own_sequence(kHelperOwnedSeq, kHelperPlain, 1, DEPENDENCY_AUTO);
    own_sequence(kHelperSecondSeq, kHelperPlain, 2, DEPENDENCY_INTERNAL);
    own_sequence(kHelperOwnedSeq, kHelperPlain, 2, DEPENDENCY_INTERNAL);
    CommandCounterIncrement();

    EXPECT_EQ(getIdentitySequence(top, 2, false), kHelperTopSeq);
    EXPECT_EQ(getIdentitySequence(leaf, 1, false), kHelperTopSeq);
    EXPECT_EQ(getIdentitySequence(plain, 1, true), InvalidOid);
    EXPECT_EQ(list_length(getOwnedSequences(kHelperPlain)), 3);

    struct ErrorCase
    {
        std::function<void()> call;
        const char *message;
    };
    const ErrorCase errors[] = {
        {[&] { getIdentitySequence(plain, 1, false); }, "no owned sequence found"},
        {[&] { getIdentitySequence(plain, 2, true); }, "more than one owned sequence found"},
        /* The leaf's second column has no namesake identity in the top table. */
        {[&] { getIdentitySequence(leaf, 2, false); }, "no owned sequence found"},
    };
    for (const ErrorCase &c : errors) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }

    /* A partition column the topmost table does not have is catalog damage. */
    Relation odd = add_table(kHelperLeaf + 100, "odd", {"extra"});
    odd->class_row->relispartition = true;
    link(kHelperLeaf + 100, kHelperMiddle);
    CommandCounterIncrement();
    ErrorData *error = capture_error([&] { getIdentitySequence(odd, 1, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for attribute \"extra\" of relation 61000");
}

TEST_F(RelationHelpersTest, MissingValueIsAOneElementArrayOfTheColumnType)
{
    Relation table = add_table(kHelperPlain, "plain", {"a", "b"});
    /* A text column as third column, added later. */
    NameData attname;
    namestrcpy(&attname, "c");
    insert_row(HEAP_ATTRIBUTE_LAYOUT,
               {ObjectIdGetDatum(kHelperPlain), PointerGetDatum(&attname),
                ObjectIdGetDatum(TEXTOID), Int16GetDatum(-1), Int16GetDatum(3), Int32GetDatum(-1),
                Int16GetDatum(0), BoolGetDatum(false), CharGetDatum('i'), CharGetDatum('x'),
                CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(false), BoolGetDatum(false),
                CharGetDatum('\0'), CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true),
                Int16GetDatum(0), ObjectIdGetDatum(100)});
    CommandCounterIncrement();

    StoreAttrMissingVal(table, 2, Int32GetDatum(-7));
    StoreAttrMissingVal(table, 3, PointerGetDatum(cstring_to_text("later")));
    CommandCounterIncrement();

    TupleDesc attr_desc = RelationGetDescr(writer_catalog(HEAP_ATTRIBUTE_LAYOUT));
    int checked = 0;
    for (HeapTuple tuple : rows_of(HEAP_ATTRIBUTE_LAYOUT)) {
        Form_qz_attribute att = (Form_qz_attribute) GETSTRUCT(tuple);
        if (att->attrelid != kHelperPlain)
            continue;
        bool isnull = false;
        Datum missing = heap_getattr(tuple, 25, attr_desc, &isnull);
        if (att->attnum == 1) {
            EXPECT_FALSE(att->atthasmissing);
            EXPECT_TRUE(isnull);
            continue;
        }
        checked++;
        EXPECT_TRUE(att->atthasmissing) << att->attnum;
        ASSERT_FALSE(isnull) << att->attnum;
        ArrayType *array =
            (ArrayType *) qz_detoast_datum((struct varlena *) DatumGetPointer(missing));
        EXPECT_EQ(ARR_ELEMTYPE(array), att->atttypid);
        Datum *values;
        int count;
        deconstruct_array(array, att->atttypid, att->attlen, att->attbyval, att->attalign,
                          &values, nullptr, &count);
        ASSERT_EQ(count, 1);
        if (att->attnum == 2)
            EXPECT_EQ(DatumGetInt32(values[0]), -7);
        else
            EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(values[0])), "later");
    }
    EXPECT_EQ(checked, 2);

    /* A later rewrite clears both again. */
    table->rd_att = make_desc({KIND_INT4, KIND_INT4, KIND_TEXT});
    RelationClearMissing(table);
    CommandCounterIncrement();
    for (HeapTuple tuple : rows_of(HEAP_ATTRIBUTE_LAYOUT))
        if (((Form_qz_attribute) GETSTRUCT(tuple))->attrelid == kHelperPlain)
            EXPECT_FALSE(((Form_qz_attribute) GETSTRUCT(tuple))->atthasmissing);

    ErrorData *error = capture_error([&] { StoreAttrMissingVal(table, 4, Int32GetDatum(1)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for attribute 4 of relation 61020");
}

/* The B-tree family of ranges, and a B-tree class of int4 with its equality operator. */
constexpr Oid kHelperRangeFamily = 3901;
constexpr Oid kHelperRangeClass = 3901;
constexpr Oid kHelperIntFamily = 1976;
constexpr Oid kHelperIntClass = 1978;
constexpr Oid kHelperInt4Eq = 96;

TEST_F(RelationHelpersTest, PeriodOperatorsNeedARangeClassWithContainedBy)
{
    NameData name;
    namestrcpy(&name, "btree");
    insert_row(AM_LAYOUT, {ObjectIdGetDatum(BTREE_AM_OID), PointerGetDatum(&name),
                           ObjectIdGetDatum(330), CharGetDatum('i')});
    namestrcpy(&name, "range_ops");
    insert_row(OPFAMILY_LAYOUT,
               {ObjectIdGetDatum(kHelperRangeFamily), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10)});
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(kHelperRangeClass), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10),
                ObjectIdGetDatum(kHelperRangeFamily), ObjectIdGetDatum(ANYRANGEOID),
                BoolGetDatum(true), ObjectIdGetDatum(InvalidOid)});
    namestrcpy(&name, "integer_ops");
    insert_row(OPFAMILY_LAYOUT,
               {ObjectIdGetDatum(kHelperIntFamily), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10)});
    namestrcpy(&name, "int4_ops");
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(kHelperIntClass), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10),
                ObjectIdGetDatum(kHelperIntFamily), ObjectIdGetDatum(INT4OID), BoolGetDatum(true),
                ObjectIdGetDatum(InvalidOid)});
    insert_row(AMOP_LAYOUT,
               {ObjectIdGetDatum(62000), ObjectIdGetDatum(kHelperIntFamily),
                ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(INT4OID), Int16GetDatum(3),
                CharGetDatum('s'), ObjectIdGetDatum(kHelperInt4Eq),
                ObjectIdGetDatum(BTREE_AM_OID), ObjectIdGetDatum(InvalidOid)});
    CommandCounterIncrement();

    /* The comparison lookup itself, where the method has the comparison. */
    Oid opid = InvalidOid;
    StrategyNumber strategy = InvalidStrategy;
    GetOperatorFromCompareType(kHelperIntClass, InvalidOid, COMPARE_EQ, &opid, &strategy);
    EXPECT_EQ(opid, kHelperInt4Eq);
    EXPECT_EQ(strategy, 3);

    struct ErrorCase
    {
        std::function<void()> call;
        int sqlstate;
        std::string message;
        const char *detail;
    };
    Oid contained_by, aggregated, intersect;
    const ErrorCase errors[] = {
        {[&] { FindFKPeriodOpers(kHelperIntClass, &contained_by, &aggregated, &intersect); },
         ERRCODE_FEATURE_NOT_SUPPORTED, "invalid type for PERIOD part of foreign key",
         "Only range and multirange are supported."},
        /* The B-tree has no contained-by comparison to give. */
        {[&] { FindFKPeriodOpers(kHelperRangeClass, &contained_by, &aggregated, &intersect); },
         ERRCODE_UNDEFINED_OBJECT,
         std::string("could not identify a contained-by operator for type ") +
             format_type_be(ANYRANGEOID),
         "Could not translate compare type 8 for operator family \"range_ops\" of access method "
         "\"btree\"."},
        /* Equality exists as a strategy but not for int4 against text. */
        {[&] {
             GetOperatorFromCompareType(kHelperIntClass, TEXTOID, COMPARE_EQ, &opid, &strategy);
         },
         ERRCODE_UNDEFINED_OBJECT,
         std::string("could not identify an equality operator for type ") +
             format_type_be(INT4OID),
         "There is no suitable operator in operator family \"integer_ops\" for access method "
         "\"btree\"."},
        {[&] { FindFKPeriodOpers(62999, &contained_by, &aggregated, &intersect); },
         ERRCODE_INTERNAL_ERROR, "cache lookup failed for opclass 62999", nullptr},
    };
    for (const ErrorCase &c : errors) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.message;
        EXPECT_EQ(error->message, c.message);
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail);
    }
}

constexpr Oid kHelperInt4Plus = 551;
constexpr Oid kHelperInt4Gt = 521;

Node *
helper_column(AttrNumber attno, Oid type = INT4OID)
{
    return (Node *) makeVar(1, attno, type, -1, InvalidOid, 0);
}

Node *
helper_greater_than(AttrNumber attno, int32 value)
{
    return (Node *) make_opclause(kHelperInt4Gt, BOOLOID, false, helper_column(attno),
                                  (Node *) makeConst(INT4OID, -1, InvalidOid, 4,
                                                     Int32GetDatum(value), false, true),
                                  InvalidOid, InvalidOid);
}

/* Column numbers offset as the column sets hold them. */
Bitmapset *
helper_columns(std::initializer_list<int> attnos)
{
    Bitmapset *set = nullptr;
    for (int attno : attnos)
        set = bms_add_member(set, attno - FirstLowInvalidHeapAttributeNumber);
    return set;
}

TEST_F(RelationHelpersTest, PartitionKeyColumnsAndExpressions)
{
    /* Partitioned by (a, (b + c)); d takes no part. */
    Relation parted = add_table(kHelperTop, "parted", {"a", "b", "c", "d"},
                                RELKIND_PARTITIONED_TABLE, true);
    Relation plain = add_table(kHelperPlain, "plain", {"a", "b", "c", "d"});
    int16 key_columns[] = {1, 0};
    Oid opclasses[] = {1978, 1978};
    Oid collations[] = {InvalidOid, InvalidOid};
    OpExpr *sum = make_opclause(kHelperInt4Plus, INT4OID, false, helper_column(2),
                                helper_column(3), InvalidOid, InvalidOid);
    sum->opfuncid = 177; /* int4pl, as stored keys carry it */
    List *exprs = list_make1(sum);
    insert_row(WRITER_PARTITIONED_LAYOUT,
               {ObjectIdGetDatum(kHelperTop), CharGetDatum('r'), Int16GetDatum(2),
                ObjectIdGetDatum(InvalidOid), PointerGetDatum(buildint2vector(key_columns, 2)),
                PointerGetDatum(buildoidvector(opclasses, 2)),
                PointerGetDatum(buildoidvector(collations, 2)),
                PointerGetDatum(cstring_to_text(nodeToString(exprs)))});
    /* The key's operator class: the B-tree class over int4 with its comparison function. */
    NameData opcname;
    namestrcpy(&opcname, "int4_ops");
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(1978), ObjectIdGetDatum(BTREE_AM_OID), PointerGetDatum(&opcname),
                ObjectIdGetDatum(QZ_CATALOG_NAMESPACE), ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID),
                ObjectIdGetDatum(1976), ObjectIdGetDatum(INT4OID), BoolGetDatum(true),
                ObjectIdGetDatum(InvalidOid)});
    placeholder_catalog_add_opfamily_proc(1976, INT4OID, INT4OID, 1, F_BTINT4CMP);
    const PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                         .typbyval = true, .typtype = 'b', .typisdefined = true,
                                         .typalign = 'i'};
    placeholder_catalog_add_type(&int4_row);
    CommandCounterIncrement();

    struct KeyCase
    {
        const char *what;
        Relation rel;
        Bitmapset *columns;
        bool expected;
        bool expected_in_expression;
    };
    const KeyCase cases[] = {
        {"a column of an expression", parted, helper_columns({3}), true, true},
        {"a plain key column", parted, helper_columns({1}), true, false},
        {"both, the plain column first", parted, helper_columns({1, 2}), true, false},
        {"a column outside the key", parted, helper_columns({4}), false, false},
        {"no columns", parted, nullptr, false, false},
        {"a table that is not partitioned", plain, helper_columns({1}), false, false},
    };
    for (const KeyCase &c : cases) {
        bool in_expression = !c.expected_in_expression;
        EXPECT_EQ(has_partition_attrs(c.rel, c.columns, &in_expression), c.expected) << c.what;
        if (c.expected)
            EXPECT_EQ(in_expression, c.expected_in_expression) << c.what;
    }
    /* The out-flag is optional. */
    EXPECT_TRUE(has_partition_attrs(parted, helper_columns({2}), nullptr));
}

TEST_F(RelationHelpersTest, ReferencesMoveToThePartitionsColumnsByName)
{
    Relation parent = add_table(kHelperTop, "parent", {"a", "b"}, RELKIND_PARTITIONED_TABLE, true);
    Relation partition = add_table(kHelperLeaf, "part", {"b", "a"});
    parent->rd_att->row_type = 64001;
    partition->rd_att->row_type = 64002;

    Var *whole_row = makeVar(1, 0, 64001, -1, InvalidOid, 0);
    List *exprs = list_make3(helper_greater_than(1, 5), helper_greater_than(2, 7), whole_row);
    char *before = nodeToString(exprs);
    List *mapped = map_partition_varattnos(exprs, 1, partition, parent);
    /* The input is left as it was. */
    EXPECT_STREQ(nodeToString(exprs), before);

    ASSERT_EQ(list_length(mapped), 3);
    auto first_column = [](Node *expr) {
        return ((Var *) linitial(((OpExpr *) expr)->args))->varattno;
    };
    EXPECT_EQ(first_column((Node *) list_nth(mapped, 0)), 2);
    EXPECT_EQ(first_column((Node *) list_nth(mapped, 1)), 1);
    /* The whole row is read as the partition's row and converted to the parent's. */
    Node *converted = (Node *) list_nth(mapped, 2);
    ASSERT_TRUE(IsA(converted, ConvertRowtypeExpr));
    EXPECT_EQ(((ConvertRowtypeExpr *) converted)->resulttype, 64001u);
    EXPECT_EQ(((Var *) ((ConvertRowtypeExpr *) converted)->arg)->vartype, 64002u);
    /* Mapping the converted tree again adds no second conversion. */
    List *again = map_partition_varattnos(list_make1(converted), 1, partition, parent);
    ASSERT_TRUE(IsA(linitial(again), ConvertRowtypeExpr));
    EXPECT_TRUE(IsA(((ConvertRowtypeExpr *) linitial(again))->arg, Var));

    EXPECT_EQ(map_partition_varattnos(NIL, 1, partition, parent), NIL);

    /* A partition without a parent column is refused; so is a map entry left at 0. */
    Relation odd = add_table(kHelperLeaf + 1, "odd", {"b", "z"});
    ErrorData *error = capture_error([&] { map_partition_varattnos(exprs, 1, odd, parent); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATATYPE_MISMATCH);
    EXPECT_STREQ(error->message, "could not convert row type");
    EXPECT_EQ(std::string(error->detail).rfind("Attribute \"a\" of type ", 0), 0u)
        << error->detail;
    AttrMap *holed = make_attrmap(2);
    holed->attnums[0] = 1;
    bool found_whole_row = true;
    error = capture_error([&] {
        map_variable_attnos(helper_greater_than(2, 0), 1, 0, holed, InvalidOid, &found_whole_row);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unexpected varattno 2 in expression to be mapped");
    /* References of other entries and levels are not touched. */
    Node *other = (Node *) makeVar(2, 2, INT4OID, -1, InvalidOid, 0);
    EXPECT_TRUE(
        equal(map_variable_attnos(other, 1, 0, holed, InvalidOid, &found_whole_row), other));
    EXPECT_FALSE(found_whole_row);
}

TEST_F(RelationHelpersTest, DefaultPartitionTakesTheRowsTheNewPartitionRefuses)
{
    Node *flag = helper_column(1, BOOLOID);
    List *constraints = list_make1(flag);
    List *proposed = get_proposed_default_constraint(constraints);
    ASSERT_EQ(list_length(proposed), 1);
    Node *negation = (Node *) linitial(proposed);
    ASSERT_TRUE(IsA(negation, BoolExpr));
    EXPECT_EQ(((BoolExpr *) negation)->boolop, NOT_EXPR);
    ASSERT_EQ(list_length(((BoolExpr *) negation)->args), 1);
    EXPECT_TRUE(equal(linitial(((BoolExpr *) negation)->args), flag));
    /* The caller's list is left alone. */
    EXPECT_EQ(list_length(constraints), 1);
    EXPECT_EQ(linitial(constraints), flag);
}

} // namespace
