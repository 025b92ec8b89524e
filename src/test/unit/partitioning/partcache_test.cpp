/*
 * partcache_test.cpp
 *    The partition key read from the catalogs: support functions and type facts per key
 *    column, expression columns, the key kept in the relation's entry, and the corrupt or
 *    incomplete catalog rows that refuse a key without leaving half of one cached.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "partition_test_support.h"
#include "access/amapi.h"
#include "catalog/catalog.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kKeyTable = 64000;
constexpr Oid kKeyInt4BtreeClass = 1978;
constexpr Oid kKeyInt4HashClass = 1979;
constexpr Oid kKeyInt4HashFamily = 1977;
constexpr Oid kKeyExpressionFunction = 12345;
constexpr Oid kKeyHashMethod = 405;

class PartcacheTest : public PartitionTest
{
protected:
    void SetUp() override
    {
        PartitionTest::SetUp();
        add_opclass(kKeyInt4BtreeClass, BTREE_AM_OID, "int4_ops", kInt4BtreeFamily);
        add_opclass(kKeyInt4HashClass, kKeyHashMethod, "int4_ops", kKeyInt4HashFamily);
        placeholder_catalog_add_opfamily_proc(kInt4BtreeFamily, INT4OID, INT4OID, 1,
                                              F_BTINT4CMP);
    }

    void add_opclass(Oid oid, Oid method, const char *name, Oid family)
    {
        NameData opcname;
        namestrcpy(&opcname, name);
        insert_row(OPCLASS_LAYOUT,
                   {ObjectIdGetDatum(oid), ObjectIdGetDatum(method), PointerGetDatum(&opcname),
                    ObjectIdGetDatum(QZ_CATALOG_NAMESPACE), ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID),
                    ObjectIdGetDatum(family), ObjectIdGetDatum(INT4OID), BoolGetDatum(true),
                    ObjectIdGetDatum(InvalidOid)});
    }

    /* A partitioned table (a, b) and its key row; expressions stored when given. */
    Relation add_keyed_table(Oid oid, char strategy, std::vector<int16> columns,
                             std::vector<Oid> classes, List *expressions = NIL,
                             bool with_key_row = true)
    {
        Relation table = add_table(oid, ("keyed" + std::to_string(oid)).c_str(), {"a", "b"},
                                   RELKIND_PARTITIONED_TABLE, true);
        if (with_key_row) {
            std::vector<Oid> collations(columns.size(), InvalidOid);
            collations[0] = C_COLLATION_OID;
            int count = (int) columns.size();
            std::vector<Datum> values = {
                ObjectIdGetDatum(oid), CharGetDatum(strategy), Int16GetDatum((int16) count),
                ObjectIdGetDatum(InvalidOid),
                PointerGetDatum(buildint2vector(columns.data(), count)),
                PointerGetDatum(buildoidvector(classes.data(), count)),
                PointerGetDatum(buildoidvector(collations.data(), count))};
            if (expressions != NIL)
                values.push_back(PointerGetDatum(cstring_to_text(nodeToString(expressions))));
            insert_row(WRITER_PARTITIONED_LAYOUT, values);
        }
        CommandCounterIncrement();
        return table;
    }
};

List *
key_expression_list()
{
    Var *b = makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
    return list_make1(makeFuncExpr(kKeyExpressionFunction, INT4OID, list_make1(b), InvalidOid,
                                   InvalidOid, COERCE_EXPLICIT_CALL));
}

TEST_F(PartcacheTest, KeyColumnsFunctionsAndTypesAreReadOnceAndKept)
{
    Relation table = add_keyed_table(kKeyTable, 'r', {1, 0},
                                     {kKeyInt4BtreeClass, kKeyInt4BtreeClass}, key_expression_list());
    PartitionKey key = RelationGetPartitionKey(table);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->partition_strategy, 'r');
    EXPECT_EQ(key->key_count, 2);
    EXPECT_EQ(key->key_columns[0], 1);
    EXPECT_EQ(key->key_columns[1], 0);
    EXPECT_EQ(list_length(key->key_expressions), 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(key->operator_families[i], kInt4BtreeFamily) << i;
        EXPECT_EQ(key->opclass_input_types[i], INT4OID) << i;
        EXPECT_EQ(key->support_functions[i].function_id, F_BTINT4CMP) << i;
        EXPECT_EQ(key->type_ids[i], INT4OID) << i;
        EXPECT_EQ(key->type_mods[i], -1) << i;
        EXPECT_EQ(key->type_lens[i], 4) << i;
        EXPECT_TRUE(key->type_byvals[i]) << i;
        EXPECT_EQ(key->type_aligns[i], 'i') << i;
    }
    EXPECT_EQ(key->collations[0], C_COLLATION_OID);
    EXPECT_EQ(key->collations[1], InvalidOid);
    /* The lookups are ready to call. */
    EXPECT_LT(DatumGetInt32(FunctionCall2Coll(&key->support_functions[0], InvalidOid,
                                              Int32GetDatum(1), Int32GetDatum(2))),
              0);

    /* Kept in the entry, in a context of its own under the cache's. */
    EXPECT_EQ(RelationGetPartitionKey(table), key);
    EXPECT_EQ(table->partition_key_context->parent, CacheMemoryContext);

    /* A table that is not partitioned has no key, whatever rows exist. */
    Relation plain = add_table(kKeyTable + 1, "plain", {"a", "b"});
    EXPECT_EQ(RelationGetPartitionKey(plain), nullptr);
}

TEST_F(PartcacheTest, IncompleteCatalogRowsRefuseTheKeyAndKeepNothing)
{
    /* Each case on a table of its own, numbered from kKeyTable + 10. */
    const struct
    {
        const char *what;
        char strategy;
        std::vector<int16> columns;
        std::vector<Oid> classes;
        bool with_key_row;
        const char *message;
        const char *sqlstate;
    } cases[] = {
        {"no key row", 'l', {1}, {kKeyInt4BtreeClass}, false,
         "cache lookup failed for partition key of relation 64010", "XX000"},
        {"an unknown strategy", 'x', {1}, {kKeyInt4BtreeClass}, true,
         "invalid partition strategy \"x\"", "XX000"},
        {"an unknown operator class", 'l', {1}, {4242}, true,
         "cache lookup failed for opclass 4242", "XX000"},
        {"a hash class without its extended hash function", 'h', {1}, {kKeyInt4HashClass}, true,
         "operator class \"int4_ops\" of access method hash is missing support function 2 for "
         "type integer",
         "42P17"},
        {"more expression columns than expressions", 'r', {0, 0},
         {kKeyInt4BtreeClass, kKeyInt4BtreeClass}, true,
         "wrong number of partition key expressions", "XX000"},
    };
    Oid oid = kKeyTable + 10;
    for (const auto &c : cases) {
        Relation table = add_keyed_table(oid++, c.strategy, c.columns, c.classes,
                                         key_expression_list(), c.with_key_row);
        ErrorData *error = capture_error([&] { RelationGetPartitionKey(table); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        EXPECT_STREQ(unpack_sql_state(error->sqlstate), c.sqlstate) << c.what;
        EXPECT_EQ(table->partition_key, nullptr) << c.what;
        EXPECT_EQ(table->partition_key_context, nullptr) << c.what;
    }

    /* Once the missing function exists, the same table gets its key. */
    Relation hashed = RelationIdGetRelation(kKeyTable + 13);
    placeholder_catalog_add_opfamily_proc(kKeyInt4HashFamily, INT4OID, INT4OID, 2,
                                          F_HASHINT8EXTENDED);
    ASSERT_NE(RelationGetPartitionKey(hashed), nullptr);
    EXPECT_EQ(hashed->partition_key->support_functions[0].function_id, F_HASHINT8EXTENDED);
    RelationClose(hashed);
}

} // namespace
