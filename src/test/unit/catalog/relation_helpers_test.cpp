/*
 * relation_helpers_test.cpp
 *    Helpers that table commands ask of the catalog about one relation: the identity
 *    sequence of a column (through partitions to the topmost table), the missing value of a
 *    column added without a rewrite, and the operators of PERIOD foreign keys, against heap
 *    catalogs.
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
#include "catalog/qz_constraint.h"
#include "commands/defrem.h"
#include "nodes/expr_nodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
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
               {ObjectIdGetDatum(kHelperPlain), PointerGetDatum(&attname), ObjectIdGetDatum(TEXTOID),
                Int16GetDatum(-1), Int16GetDatum(3), Int32GetDatum(-1), Int16GetDatum(0),
                BoolGetDatum(false), CharGetDatum('i'), CharGetDatum('x'), CharGetDatum('\0'),
                BoolGetDatum(false), BoolGetDatum(false), BoolGetDatum(false), CharGetDatum('\0'),
                CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true), Int16GetDatum(0),
                ObjectIdGetDatum(100)});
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
        ArrayType *array = (ArrayType *) qz_detoast_datum((struct varlena *) DatumGetPointer(missing));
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
    insert_row(OPFAMILY_LAYOUT, {ObjectIdGetDatum(kHelperRangeFamily), ObjectIdGetDatum(BTREE_AM_OID),
                                 PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10)});
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(kHelperRangeClass), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10),
                ObjectIdGetDatum(kHelperRangeFamily), ObjectIdGetDatum(ANYRANGEOID),
                BoolGetDatum(true), ObjectIdGetDatum(InvalidOid)});
    namestrcpy(&name, "integer_ops");
    insert_row(OPFAMILY_LAYOUT, {ObjectIdGetDatum(kHelperIntFamily), ObjectIdGetDatum(BTREE_AM_OID),
                                 PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10)});
    namestrcpy(&name, "int4_ops");
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(kHelperIntClass), ObjectIdGetDatum(BTREE_AM_OID),
                PointerGetDatum(&name), ObjectIdGetDatum(11), ObjectIdGetDatum(10),
                ObjectIdGetDatum(kHelperIntFamily), ObjectIdGetDatum(INT4OID), BoolGetDatum(true),
                ObjectIdGetDatum(InvalidOid)});
    insert_row(AMOP_LAYOUT,
               {ObjectIdGetDatum(62000), ObjectIdGetDatum(kHelperIntFamily), ObjectIdGetDatum(INT4OID),
                ObjectIdGetDatum(INT4OID), Int16GetDatum(3), CharGetDatum('s'),
                ObjectIdGetDatum(kHelperInt4Eq), ObjectIdGetDatum(BTREE_AM_OID),
                ObjectIdGetDatum(InvalidOid)});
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
         ERRCODE_UNDEFINED_OBJECT, std::string("could not identify a contained-by operator for type ") +
             format_type_be(ANYRANGEOID),
         "Could not translate compare type 8 for operator family \"range_ops\" of access method "
         "\"btree\"."},
        /* Equality exists as a strategy but not for int4 against text. */
        {[&] { GetOperatorFromCompareType(kHelperIntClass, TEXTOID, COMPARE_EQ, &opid, &strategy); },
         ERRCODE_UNDEFINED_OBJECT, std::string("could not identify an equality operator for type ") +
             format_type_be(INT4OID),
         "There is no suitable operator in operator family \"integer_ops\" for access method "
         "\"btree\"."},
        {[&] { FindFKPeriodOpers(62999, &contained_by, &aggregated, &intersect); },
         ERRCODE_INTERNAL_ERROR,
         "cache lookup failed for opclass 62999", nullptr},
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

} // namespace
