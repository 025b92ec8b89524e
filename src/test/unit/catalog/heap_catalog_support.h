/*
 * heap_catalog_support.h
 *    Real heap catalogs for tests of the code that writes catalog rows: each catalog is a
 *    heap table with the catalog's columns and no indexes, entered in the relation cache
 *    under the catalog's OID, and read whole through the system caches (system indexes are
 *    ignored while a test runs). Rows written in a test become visible to lookups after
 *    CommandCounterIncrement, as in the server.
 *
 * Include after <gtest/gtest.h>, catalog_test_support.h and norvex.h.
 */
#ifndef TEST_HEAP_CATALOG_SUPPORT_H
#define TEST_HEAP_CATALOG_SUPPORT_H

#include <algorithm>
#include <string>
#include <vector>

#include "../access/heap/heap_test_support.h"
#include "catalog/indexing.h"
#include "access/genam.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_statistic.h"
#include "catalog/qz_type.h"
#include "nodes/qz_list.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"

/* The column catalog: the 20 fixed columns, then the five nullable ones. */
const CatalogLayout HEAP_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID, KIND_INT2, KIND_TEXT, KIND_TEXT, KIND_TEXT,
     KIND_TEXT}};

/* The index catalog's fixed columns before its vectors (the lookups here read no more). */
const CatalogLayout HEAP_INDEX_LAYOUT = {
    2610,
    "qz_index",
    {KIND_OID, KIND_OID, KIND_INT2, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL}};

class HeapCatalogTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        ensure_system_caches();
        /* The catalogs have no indexes: every lookup reads them whole. */
        saved_ignore_ = IgnoreSystemIndexes;
        IgnoreSystemIndexes = true;
        attributes_ = make_catalog(HEAP_ATTRIBUTE_LAYOUT);
        statistics_ = make_catalog(STATISTIC_LAYOUT);
        constraints_ = make_catalog(CONSTRAINT_LAYOUT);
        indexes_ = make_catalog(HEAP_INDEX_LAYOUT);
    }

    void TearDown() override
    {
        /* No cache entry read from this test's catalogs outlives them. */
        ResetCatalogCaches();
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        IgnoreSystemIndexes = saved_ignore_;
        HeapTest::TearDown();
    }

    /* A table whose locks are taken on its OID in the test database, as opening it does. */
    Relation make_locked_table(Oid oid)
    {
        Relation rel = make_table(oid);
        rel->lock_identity.relId = oid;
        rel->lock_identity.dbId = kHeapDatabase;
        return rel;
    }

    /* A real heap table with the catalog's columns and no indexes, found by its OID. */
    Relation make_catalog(const CatalogLayout &layout)
    {
        Relation rel = make_locked_table(layout.oid);
        MemoryContext saved = MemoryContextSwitchTo(context_);
        rel->rd_att = make_desc(layout.columns);
        rel->class_row->relnatts = (int16) layout.columns.size();
        namestrcpy(&rel->class_row->relname, layout.name);
        MemoryContextSwitchTo(saved);
        rel->index_oids_valid = true;
        placeholder_relcache_add(rel);
        return rel;
    }

    /* A user table known to the relation cache and by name. */
    Relation make_user_table(Oid oid, bool has_triggers = false)
    {
        Relation rel = make_locked_table(oid);
        rel->index_oids_valid = true;
        rel->class_row->relhastriggers = has_triggers;
        placeholder_relcache_add(rel);
        placeholder_catalog_add_relation(oid, NameStr(rel->class_row->relname), InvalidOid);
        return rel;
    }

    void insert(Relation catalog, const std::vector<Datum> &values,
                const std::vector<bool> &nulls = {})
    {
        std::vector<bool> isnull = nulls;
        isnull.resize(values.size(), false);
        bool flags[64];
        std::copy(isnull.begin(), isnull.end(), flags);
        HeapTuple tuple = heap_form_tuple(RelationGetDescr(catalog), values.data(), flags);
        CatalogTupleInsert(catalog, tuple);
        heap_freetuple(tuple);
    }

    /* An index row of a one-column index, valid and ready. */
    void add_index_row(Oid indexrelid, Oid indrelid, bool primary)
    {
        std::vector<Datum> v = {ObjectIdGetDatum(indexrelid), ObjectIdGetDatum(indrelid),
                                Int16GetDatum(1), Int16GetDatum(1)};
        const bool flags[] = {true, false, primary, false, true, false,
                              true, false, true, true, false};
        for (bool flag : flags)
            v.push_back(BoolGetDatum(flag));
        insert(indexes_, v);
    }

    void add_column(Oid relid, int16 attnum, const char *name, bool notnull = true)
    {
        NameData attname;
        namestrcpy(&attname, name);
        std::vector<Datum> v = {
            ObjectIdGetDatum(relid), PointerGetDatum(&attname), ObjectIdGetDatum(INT4OID),
            Int16GetDatum(4), Int16GetDatum(attnum), Int32GetDatum(-1), Int16GetDatum(0),
            BoolGetDatum(true), CharGetDatum('i'), CharGetDatum('p'), CharGetDatum('\0'),
            BoolGetDatum(notnull), BoolGetDatum(false), BoolGetDatum(false), CharGetDatum('\0'),
            CharGetDatum('s'), BoolGetDatum(false), BoolGetDatum(true), Int16GetDatum(0),
            ObjectIdGetDatum(0), Int16GetDatum(100), PointerGetDatum(cstring_to_text("acl")),
            PointerGetDatum(cstring_to_text("opt")), PointerGetDatum(cstring_to_text("fdw")),
            PointerGetDatum(cstring_to_text("missing"))};
        insert(attributes_, v);
    }

    void add_statistic(Oid relid, int16 attnum)
    {
        std::vector<Datum> v(STATISTIC_LAYOUT.columns.size(), (Datum) 0);
        std::vector<bool> nulls(v.size(), false);
        v[0] = ObjectIdGetDatum(relid);
        v[1] = Int16GetDatum(attnum);
        v[4] = Int32GetDatum(attnum * 10); /* stawidth marks the row */
        for (size_t i = 21; i < v.size(); i++)
            nulls[i] = true;
        insert(statistics_, v, nulls);
    }

    void add_foreign_key(Oid conid, Oid conrelid, Oid confrelid, Oid conparentid = InvalidOid)
    {
        NameData conname;
        namestrcpy(&conname, ("fk" + std::to_string(conid)).c_str());
        std::vector<Datum> v(CONSTRAINT_LAYOUT.columns.size(), (Datum) 0);
        std::vector<bool> nulls(v.size(), false);
        v[0] = ObjectIdGetDatum(conid);
        v[1] = PointerGetDatum(&conname);
        v[2] = ObjectIdGetDatum(2200);
        v[3] = CharGetDatum(CONSTRAINT_FOREIGN);
        v[8] = ObjectIdGetDatum(conrelid);
        v[11] = ObjectIdGetDatum(conparentid);
        v[12] = ObjectIdGetDatum(confrelid);
        for (size_t i = 20; i < v.size(); i++)
            nulls[i] = true;
        insert(constraints_, v, nulls);
    }

    /* (attnum, stawidth) of a relation's statistics rows, in column order. */
    std::vector<std::pair<int, int>> statistics_of(Oid relid)
    {
        std::vector<std::pair<int, int>> rows;
        SystableScanDesc scan =
            systable_beginscan(statistics_, InvalidOid, false, nullptr, 0, nullptr);
        while (HeapTuple tuple = systable_getnext(scan)) {
            Form_qz_statistic stat = (Form_qz_statistic) GETSTRUCT(tuple);
            if (stat->starelid == relid)
                rows.push_back({stat->staattnum, stat->stawidth});
        }
        systable_endscan(scan);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static std::vector<Oid> oids_of(List *list)
    {
        std::vector<Oid> oids;
        for (int i = 0; i < list_length(list); i++)
            oids.push_back(list_nth_oid(list, i));
        return oids;
    }

    bool saved_ignore_ = false;
    Relation attributes_ = nullptr;
    Relation statistics_ = nullptr;
    Relation constraints_ = nullptr;
    Relation indexes_ = nullptr;
};

#endif /* TEST_HEAP_CATALOG_SUPPORT_H */
