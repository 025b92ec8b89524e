/*
 * defaults_casts_rows_test.cpp
 *    Column defaults, casts, collations and conversions: the rows stored, the refusals of
 *    duplicates with their messages, and the lookups.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "heap_catalog_support.h"
#include "catalog/heap.h"
#include "catalog/qz_attrdef.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

namespace {

constexpr Oid kDefaultsTable = 16700;

const std::vector<ColumnKind> DEFAULTS_ATTRIBUTE_COLUMNS = {
    KIND_OID,  KIND_NAME,         KIND_OID,  KIND_INT2,         KIND_INT2,
    KIND_INT4,         KIND_INT2,         KIND_BOOL,         KIND_CHAR, KIND_CHAR,
    KIND_CHAR, KIND_BOOL,         KIND_BOOL,         KIND_BOOL,         KIND_CHAR,
    KIND_CHAR, KIND_BOOL,         KIND_BOOL,         KIND_INT2,         KIND_OID,
    KIND_INT2,         KIND_TEXT,         KIND_TEXT,         KIND_TEXT,         KIND_TEXT};

/* The error body raised, which must be one. */
template <typename Body>
ErrorData *
expect_error(Body body)
{
    ErrorData *error = capture_error(body);
    EXPECT_NE(error, nullptr);
    return error;
}

class DefaultsCastsRowsTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        begin_own_transaction();
    }

    void TearDown() override
    {
        placeholder_catalog_clear();
        HeapCatalogTest::TearDown();
    }

    /* A table of two int4 columns (a, b) with their column rows. */
    Relation defaults_table()
    {
        static PlaceholderTypeRow int4_row = {};
        int4_row.oid = INT4OID;
        int4_row.name = "integer";
        int4_row.typlen = 4;
        int4_row.typbyval = true;
        int4_row.typtype = TYPTYPE_BASE;
        int4_row.typisdefined = true;
        placeholder_catalog_add_type(&int4_row);
        catalog(AttrDefaultRelationId, "qz_attrdef",
                {KIND_OID, KIND_OID, KIND_INT2, KIND_TEXT});
        Relation attrel = catalog(AttributeRelationId, "qz_attribute", DEFAULTS_ATTRIBUTE_COLUMNS);
        Relation table = catalog(kDefaultsTable, "t", {KIND_INT4, KIND_INT4});
        TupleDesc desc = CreateTemplateTupleDesc(2);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
        InsertQzAttributeTuples(attrel, desc, kDefaultsTable, nullptr, nullptr);
        CommandCounterIncrement();
        return table;
    }

    /* The column's atthasdef, as the column cache sees it now. */
    bool has_default(AttrNumber attnum)
    {
        CommandCounterIncrement();
        HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER,
                                          ObjectIdGetDatum(kDefaultsTable), Int16GetDatum(attnum));
        EXPECT_NE(tuple, nullptr);
        bool result = ((Form_qz_attribute) GETSTRUCT(tuple))->atthasdef;
        ReleaseSysCache(tuple);
        return result;
    }
};

TEST_F(DefaultsCastsRowsTest, DefaultRowFollowsItsColumn)
{
    Relation table = defaults_table();
    /* The int4 constant 42, as analysis leaves a default. */
    Node *expr = (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(42), false, true);

    Oid attrdef = StoreAttrDefault(table, 2, expr, false);
    EXPECT_TRUE(has_default(2));
    EXPECT_FALSE(has_default(1));

    std::vector<HeapTuple> stored = rows(AttrDefaultRelationId);
    ASSERT_EQ(stored.size(), 1u);
    Form_qz_attrdef form = (Form_qz_attrdef) GETSTRUCT(stored[0]);
    EXPECT_EQ(form->oid, attrdef);
    EXPECT_EQ(form->adrelid, kDefaultsTable);
    EXPECT_EQ(form->adnum, 2);
    bool isnull;
    Datum adbin = heap_getattr(stored[0], Anum_qz_attrdef_adbin,
                               RelationGetDescr(catalogs_[AttrDefaultRelationId]), &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_EQ(std::string(text_to_cstring((text *) DatumGetPointer(adbin))),
              std::string(nodeToString(expr)));

    EXPECT_EQ(GetAttrDefaultOid(kDefaultsTable, 2), attrdef);
    EXPECT_EQ(GetAttrDefaultOid(kDefaultsTable, 1), InvalidOid);
    ObjectAddress column = GetAttrDefaultColumnAddress(attrdef);
    EXPECT_EQ(column.class_id, RelationRelationId);
    EXPECT_EQ(column.object_id, kDefaultsTable);
    EXPECT_EQ(column.object_sub_id, 2);
    ObjectAddress none = GetAttrDefaultColumnAddress(attrdef + 1000);
    EXPECT_EQ(none.class_id, InvalidOid);
    EXPECT_EQ(none.object_id, InvalidOid);
    EXPECT_EQ(none.object_sub_id, 0);

    /* Removing the row clears the flag; a second removal finds nothing. */
    RemoveAttrDefaultById(attrdef);
    EXPECT_FALSE(has_default(2));
    EXPECT_EQ(GetAttrDefaultOid(kDefaultsTable, 2), InvalidOid);
    ErrorData *error = expect_error([&] { RemoveAttrDefaultById(attrdef); });
    EXPECT_EQ(std::string(error->message), "could not find tuple for attrdef " +
                                               std::to_string(attrdef));

    /* Removal by column: nothing there is an error only when asked to complain. */
    RemoveAttrDefault(kDefaultsTable, 2, DROP_RESTRICT, false, false);
    error = expect_error([] { RemoveAttrDefault(kDefaultsTable, 2, DROP_RESTRICT, true, false); });
    EXPECT_EQ(std::string(error->message),
              "could not find attrdef tuple for relation " + std::to_string(kDefaultsTable) +
                  " attnum 2");

    error = expect_error([&] { StoreAttrDefault(table, 7, expr, false); });
    EXPECT_EQ(std::string(error->message),
              "cache lookup failed for attribute 7 of relation " + std::to_string(kDefaultsTable));
}

TEST_F(DefaultsCastsRowsTest, CastsAreUniquePerTypePair)
{
    static PlaceholderTypeRow int4_row = {};
    int4_row.oid = INT4OID;
    int4_row.name = "integer";
    placeholder_catalog_add_type(&int4_row);
    static PlaceholderTypeRow text_row = {};
    text_row.oid = TEXTOID;
    text_row.name = "text";
    placeholder_catalog_add_type(&text_row);
    catalog(CastRelationId, "qz_cast",
            {KIND_OID, KIND_OID, KIND_OID, KIND_OID,
             KIND_CHAR, KIND_CHAR});

    ObjectAddress cast = CastCreate(INT4OID, TEXTOID, 16800, 0, 0, COERCION_CODE_ASSIGNMENT,
                                    COERCION_METHOD_FUNCTION, DEPENDENCY_NORMAL);
    EXPECT_EQ(cast.class_id, CastRelationId);
    CommandCounterIncrement();
    std::vector<HeapTuple> stored = rows(CastRelationId);
    ASSERT_EQ(stored.size(), 1u);
    Form_qz_cast form = (Form_qz_cast) GETSTRUCT(stored[0]);
    EXPECT_EQ(form->oid, cast.object_id);
    EXPECT_EQ(form->castsource, INT4OID);
    EXPECT_EQ(form->casttarget, TEXTOID);
    EXPECT_EQ(form->castfunc, 16800u);
    EXPECT_EQ(form->castcontext, 'a');
    EXPECT_EQ(form->castmethod, 'f');

    ErrorData *error = expect_error([] {
        CastCreate(INT4OID, TEXTOID, 0, 0, 0, COERCION_CODE_EXPLICIT, COERCION_METHOD_INOUT,
                   DEPENDENCY_NORMAL);
    });
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "cast from type integer to type text already exists");

    /* The other direction is another cast. */
    CastCreate(TEXTOID, INT4OID, 0, 0, 0, COERCION_CODE_EXPLICIT, COERCION_METHOD_INOUT,
               DEPENDENCY_NORMAL);
    EXPECT_EQ(rows(CastRelationId).size(), 2u);
}

const std::vector<ColumnKind> COLLATION_COLUMNS = {
    KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR,
    KIND_BOOL,        KIND_INT4, KIND_TEXT,        KIND_TEXT,        KIND_TEXT,
    KIND_TEXT,        KIND_TEXT};

constexpr Oid kCollationSchema = 2200;

Oid
create_collation(const char *name, int32 encoding, bool if_not_exists, bool quiet,
                 Oid schema = kCollationSchema)
{
    return CollationCreate(name, schema, 10, COLLPROVIDER_LIBC, true, encoding, "fr_FR",
                           "fr_FR", nullptr, nullptr, nullptr, if_not_exists, quiet);
}

TEST_F(DefaultsCastsRowsTest, CollationNamesPerEncodingAndSchema)
{
    catalog(CollationRelationId, "qz_collation", COLLATION_COLUMNS);
    int database_encoding = GetDatabaseEncoding();
    int other_encoding = database_encoding == QZ_UTF8 ? QZ_LATIN1 : QZ_UTF8;
    std::string other_name = qz_encoding_to_char_private(other_encoding);

    Oid any = create_collation("fr", -1, false, false);
    EXPECT_NE(any, InvalidOid);
    CommandCounterIncrement();
    std::vector<HeapTuple> stored = rows(CollationRelationId);
    ASSERT_EQ(stored.size(), 1u);
    Form_qz_collation form = (Form_qz_collation) GETSTRUCT(stored[0]);
    EXPECT_EQ(form->oid, any);
    EXPECT_EQ(form->collencoding, -1);
    EXPECT_EQ(form->collprovider, 'c');
    TupleDesc desc = RelationGetDescr(catalogs_[CollationRelationId]);
    bool isnull;
    (void) heap_getattr(stored[0], Anum_qz_collation_collcollate, desc, &isnull);
    EXPECT_FALSE(isnull);
    for (int attnum : {Anum_qz_collation_colllocale, Anum_qz_collation_collicurules,
                       Anum_qz_collation_collversion}) {
        (void) heap_getattr(stored[0], attnum, desc, &isnull);
        EXPECT_TRUE(isnull) << attnum;
    }
    Oid specific = create_collation("de", other_encoding, false, false);
    Oid for_database = create_collation("sv", database_encoding, false, false);
    CommandCounterIncrement();

    struct Case
    {
        const char *name;
        int32 encoding;
        bool if_not_exists;
        bool quiet;
        std::string error;  /* empty: no error */
        std::string notice; /* empty: no notice */
    };
    const Case cases[] = {
        /* The same name and encoding. */
        {"fr", -1, false, false, "collation \"fr\" already exists", ""},
        {"fr", -1, true, false, "", "collation \"fr\" already exists, skipping"},
        {"fr", -1, false, true, "", ""},
        {"de", other_encoding, false, false,
         "collation \"de\" for encoding \"" + other_name + "\" already exists", ""},
        {"de", other_encoding, true, false, "",
         "collation \"de\" for encoding \"" + other_name + "\" already exists, skipping"},
        /* A specific encoding under an any-encoding name, and the reverse. */
        {"fr", other_encoding, false, false, "collation \"fr\" already exists", ""},
        {"fr", other_encoding, true, false, "", "collation \"fr\" already exists, skipping"},
        {"sv", -1, false, false, "collation \"sv\" already exists", ""},
        {"sv", -1, false, true, "", ""},
    };
    for (const Case &c : cases) {
        ReportCapture capture(NOTICE);
        Oid result = InvalidOid;
        ErrorData *error = capture_error(
            [&] { result = create_collation(c.name, c.encoding, c.if_not_exists, c.quiet); });
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.encoding));
        if (c.error.empty()) {
            EXPECT_EQ(error, nullptr) << error->message;
            EXPECT_EQ(result, InvalidOid);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
            EXPECT_EQ(std::string(error->message), c.error);
        }
        std::vector<std::string> notices = capture.at_least(NOTICE);
        if (c.notice.empty())
            EXPECT_TRUE(notices.empty()) << notices[0];
        else
            EXPECT_EQ(notices, std::vector<std::string>({c.notice}));
    }

    /*
     * Nothing was added; "de" for the database's own encoding is a new name there, and "fr"
     * is free in another schema.
     */
    EXPECT_EQ(rows(CollationRelationId).size(), 3u);
    EXPECT_NE(create_collation("de", database_encoding, false, false), InvalidOid);
    EXPECT_NE(create_collation("fr", -1, false, false, kCollationSchema + 1), InvalidOid);
    EXPECT_EQ(rows(CollationRelationId).size(), 5u);
    EXPECT_NE(specific, for_database);
}

TEST_F(DefaultsCastsRowsTest, OneDefaultConversionPerSchemaAndEncodings)
{
    catalog(ConversionRelationId, "qz_conversion",
            {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_INT4, KIND_INT4,
             HEAP_CATALOG_REGPROC, KIND_BOOL});
    constexpr Oid schema = 2200;
    constexpr Oid other_schema = 16900;

    EXPECT_EQ(FindDefaultConversion(schema, QZ_LATIN1, QZ_UTF8), InvalidOid);
    ConversionCreate("plain_latin1", schema, 10, QZ_LATIN1, QZ_UTF8, 17001, false);
    CommandCounterIncrement();
    EXPECT_EQ(FindDefaultConversion(schema, QZ_LATIN1, QZ_UTF8), InvalidOid);
    ObjectAddress made = ConversionCreate("latin1_to_utf8", schema, 10, QZ_LATIN1, QZ_UTF8,
                                          17002, true);
    EXPECT_EQ(made.class_id, ConversionRelationId);
    CommandCounterIncrement();
    EXPECT_EQ(FindDefaultConversion(schema, QZ_LATIN1, QZ_UTF8), 17002u);
    EXPECT_EQ(FindDefaultConversion(schema, QZ_UTF8, QZ_LATIN1), InvalidOid);

    ErrorData *error = expect_error(
        [] { ConversionCreate("second_default", schema, 10, QZ_LATIN1, QZ_UTF8, 17003, true); });
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "default conversion for LATIN1 to UTF8 already exists");
    error = expect_error(
        [] { ConversionCreate("plain_latin1", schema, 10, QZ_UTF8, QZ_LATIN1, 17004, false); });
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "conversion \"plain_latin1\" already exists");
    error = expect_error([] { ConversionCreate(nullptr, schema, 10, 0, 0, 17004, false); });
    EXPECT_STREQ(error->message, "no conversion name supplied");

    /* Another schema has defaults of its own. */
    ConversionCreate("latin1_to_utf8", other_schema, 10, QZ_LATIN1, QZ_UTF8, 17005, true);
    CommandCounterIncrement();
    EXPECT_EQ(FindDefaultConversion(other_schema, QZ_LATIN1, QZ_UTF8), 17005u);
    EXPECT_EQ(FindDefaultConversion(schema, QZ_LATIN1, QZ_UTF8), 17002u);
    EXPECT_EQ(rows(ConversionRelationId).size(), 3u);
}

} // namespace
