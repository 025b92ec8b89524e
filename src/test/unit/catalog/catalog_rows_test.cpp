/*
 * catalog_rows_test.cpp
 *    The predicates on identifiers and names, new object identifiers and relation file
 *    numbers, the column checks of new relations and the definition checks of new types.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <unistd.h>

#include "../access/heap/heap_test_support.h"
#include "../support/error_capture.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/qz_type.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

namespace {

TEST(CatalogPredicateTest, PinnedObjectsAndReservedNames)
{
    struct PinCase
    {
        Oid class_id;
        Oid object_id;
        bool pinned;
    };
    const PinCase pins[] = {
        {2615, 2200, false},  /* the public schema */
        {1262, 1, false},     /* a database */
        {2613, 100, false},   /* a large object */
        {1259, 11999, true},  /* the last identifier of initialisation */
        {1259, 12000, false}, /* the first one after */
        {1247, 23, true},     /* a built-in type */
        {2615, 11, true},     /* the catalog schema */
    };
    for (const PinCase &c : pins)
        EXPECT_EQ(IsPinnedObject(c.class_id, c.object_id), c.pinned)
            << c.class_id << "/" << c.object_id;

    struct NameCase
    {
        const char *name;
        bool reserved;
    };
    const NameCase names[] = {
        {"qz_class", true}, {"qz_", true},   {"qzfoo", false},
        {"qz", false},      {"q_z_", false}, {"pq_x", false},
    };
    for (const NameCase &c : names)
        EXPECT_EQ(IsReservedName(c.name), c.reserved) << c.name;
}

/* Descriptors of columns of the given types and names. */
TupleDesc
rows_test_descriptor(const std::vector<std::pair<const char *, Oid>> &columns)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size());
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (AttrNumber) (i + 1), columns[i].first, columns[i].second, -1,
                           0);
    return desc;
}

class CatalogRowsTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        static PlaceholderTypeRow int4_row = {};
        int4_row.oid = INT4OID;
        int4_row.name = "integer";
        int4_row.typlen = 4;
        int4_row.typbyval = true;
        int4_row.typtype = TYPTYPE_BASE;
        int4_row.typisdefined = true;
        placeholder_catalog_add_type(&int4_row);
        static PlaceholderTypeRow void_row = {};
        void_row.oid = VOIDOID;
        void_row.name = "void";
        void_row.typlen = 4;
        void_row.typbyval = true;
        void_row.typtype = TYPTYPE_PSEUDO;
        void_row.typisdefined = true;
        placeholder_catalog_add_type(&void_row);
    }

    void TearDown() override
    {
        placeholder_catalog_clear();
        HeapTest::TearDown();
    }
};

TEST_F(CatalogRowsTest, ColumnCountAndNamesOfNewRelations)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1601; i++)
        names.push_back("c" + std::to_string(i));
    std::vector<std::pair<const char *, Oid>> columns;
    for (int i = 0; i < 1600; i++)
        columns.push_back({names[i].c_str(), INT4OID});

    EXPECT_EQ(capture_error([&] {
                  CheckAttributeNamesTypes(rows_test_descriptor(columns), RELKIND_RELATION, 0);
              }),
              nullptr);
    columns.push_back({names[1600].c_str(), INT4OID});
    ErrorData *error = capture_error([&] {
        CheckAttributeNamesTypes(rows_test_descriptor(columns), RELKIND_RELATION, 0);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_TOO_MANY_COLUMNS);
    EXPECT_STREQ(error->message, "tables can have at most 1600 columns");

    struct NameCase
    {
        std::vector<std::pair<const char *, Oid>> columns;
        char relkind;
        const char *message; /* null: accepted */
    };
    const NameCase cases[] = {
        {{{"a", INT4OID}, {"ctid", INT4OID}},
         RELKIND_RELATION,
         "column name \"ctid\" conflicts with a system column name"},
        {{{"tableoid", INT4OID}}, RELKIND_VIEW, nullptr},
        {{{"xmin", INT4OID}}, RELKIND_COMPOSITE_TYPE, nullptr},
        {{{"a", INT4OID}, {"b", INT4OID}, {"a", INT4OID}},
         RELKIND_RELATION,
         "column name \"a\" specified more than once"},
        {{{"v", VOIDOID}}, RELKIND_RELATION, "column \"v\" has pseudo-type void"},
    };
    for (const NameCase &c : cases) {
        ErrorData *e = capture_error(
            [&] { CheckAttributeNamesTypes(rows_test_descriptor(c.columns), c.relkind, 0); });
        if (c.message == nullptr) {
            EXPECT_EQ(e, nullptr) << e->message;
        } else {
            ASSERT_NE(e, nullptr) << c.message;
            EXPECT_STREQ(e->message, c.message);
        }
    }
}

const ColumnKind ROWS_KIND_OID = {"oid", 26, 4, true, 'i', 'p'};
const ColumnKind ROWS_KIND_CHAR = {"char", 18, 1, true, 'c', 'p'};

TEST_F(CatalogRowsTest, EveryColumnRowIsWrittenAcrossBatches)
{
    /* The column catalog's 25 columns, stored in a real heap table. */
    begin_own_transaction();
    Relation attrel = make_table(1249);
    attrel->rd_att = make_desc(
        {ROWS_KIND_OID, KIND_NAME, ROWS_KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2,
         KIND_BOOL, ROWS_KIND_CHAR, ROWS_KIND_CHAR, ROWS_KIND_CHAR, KIND_BOOL, KIND_BOOL,
         KIND_BOOL, ROWS_KIND_CHAR, ROWS_KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_INT2,
         ROWS_KIND_OID, KIND_INT2, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT});
    attrel->index_oids_valid = true;

    /* 1,600 columns: two full batches of 655 rows and one of 290. */
    std::vector<std::string> names;
    std::vector<std::pair<const char *, Oid>> columns;
    for (int i = 0; i < 1600; i++)
        names.push_back("col" + std::to_string(i + 1));
    for (int i = 0; i < 1600; i++)
        columns.push_back({names[i].c_str(), INT4OID});
    TupleDesc desc = rows_test_descriptor(columns);
    InsertQzAttributeTuples(attrel, desc, 50000, nullptr, nullptr);

    std::vector<TransactionId> xip;
    SnapshotData snapshot = mvcc_snapshot(kLatestCompleted + 50, kLatestCompleted + 50, &xip,
                                          GetCurrentCommandId(false) + 1);
    TableScanDescriptor scan =
        heap_beginscan(attrel, &snapshot, 0, nullptr, nullptr, SCAN_SEQUENTIAL);
    int rows = 0;
    while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection)) {
        Form_qz_attribute att = (Form_qz_attribute) GETSTRUCT(tuple);
        EXPECT_EQ(att->attrelid, 50000u);
        /* In order, none lost or doubled at a batch boundary. */
        EXPECT_EQ(att->attnum, rows + 1);
        EXPECT_STREQ(NameStr(att->attname), names[rows].c_str());
        bool isnull;
        (void) heap_getattr(tuple, 21, RelationGetDescr(attrel), &isnull);
        EXPECT_TRUE(isnull);
        rows++;
    }
    heap_endscan(scan);
    EXPECT_EQ(rows, 1600);
}

TEST_F(CatalogRowsTest, TypeDefinitionChecks)
{
    struct Case
    {
        int16 size;
        bool byval;
        char align;
        char storage;
        const char *message;
    };
    const Case cases[] = {
        {8, true, 'i', 'p', "alignment \"i\" is invalid for passed-by-value type of size 8"},
        {3, true, 'c', 'p', "internal size 3 is invalid for passed-by-value type"},
        {0, false, 'i', 'p', "invalid type internal size 0"},
        {-3, false, 'i', 'p', "invalid type internal size -3"},
        {-1, false, 'c', 'x', "alignment \"c\" is invalid for variable-length type"},
        {-2, false, 'i', 'p', "alignment \"i\" is invalid for variable-length type"},
        {4, false, 'i', 'x', "fixed-size types must have storage PLAIN"},
        {-2, false, 'c', 'x', "fixed-size types must have storage PLAIN"},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error([&] {
            TypeCreate(InvalidOid, "t", 2200, InvalidOid, 0, 10, c.size, TYPTYPE_BASE, 'U', false,
                       ',', 0, 0, 0, 0, 0, 0, 0, 0, InvalidOid, false, InvalidOid, InvalidOid,
                       nullptr, nullptr, c.byval, c.align, c.storage, -1, 0, false, InvalidOid);
        });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_OBJECT_DEFINITION) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
}

TEST_F(CatalogRowsTest, BootstrapIdentifiersAreConsecutive)
{
    TransamVariables->nextObjectId = 10000;
    TransamVariables->oidsLogged = 0;
    SetProcessingMode(BootstrapProcessing);
    Oid first = GetNewOidWithIndex(nullptr, InvalidOid, 1);
    Oid second = GetNewOidWithIndex(nullptr, InvalidOid, 1);
    SetProcessingMode(NormalProcessing);
    EXPECT_EQ(first, 10000u);
    EXPECT_EQ(second, 10001u);
}

TEST_F(CatalogRowsTest, NewFileNumbersSkipExistingFiles)
{
    MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
    TransamVariables->nextObjectId = 30000;
    TransamVariables->oidsLogged = 0;
    /* A leftover file without any catalog row holds the next number. */
    int fd = open("base/5/30000", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(GetNewRelFileNumber(InvalidOid, nullptr, RELPERSISTENCE_PERMANENT), 30001u);

    ErrorData *error =
        capture_error([] { GetNewRelFileNumber(InvalidOid, nullptr, 'x'); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid relpersistence: x");
}

} // namespace
