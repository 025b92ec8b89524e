/*
 * heap_catalog_support.h
 *    Real heap catalogs for tests of the code that writes catalog rows: each catalog is a
 *    heap table with the catalog's columns and no indexes, entered in the relation cache
 *    under the catalog's OID, and read whole through the system caches (system indexes are
 *    ignored while a test runs). Rows written in a test become visible to lookups after
 *    CommandCounterIncrement, as in the server.
 *
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_HEAP_CATALOG_SUPPORT_H
#define TEST_HEAP_CATALOG_SUPPORT_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../utils/cache/catalog_test_support.h"
#include "../access/heap/heap_test_support.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/qz_depend.h"
#include "catalog/qz_shdepend.h"
#include "access/genam.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_statistic.h"
#include "catalog/qz_type.h"
#include "nodes/qz_list.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"

inline const ColumnKind HEAP_CATALOG_REGPROC = {"regproc", 24, 4, true, 'i', 'p'};
inline const ColumnKind HEAP_CATALOG_TEXT_ARRAY = {"text[]", 1009, -1, false, 'i', 'x'};
inline const ColumnKind HEAP_CATALOG_ACL = {"aclitem[]", 1034, -1, false, 'd', 'x'};
inline const ColumnKind HEAP_CATALOG_BYTEA = {"bytea", 17, -1, false, 'i', 'x'};

/* The column catalog: the 20 fixed columns, then the five nullable ones. */
const CatalogLayout HEAP_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID, KIND_INT2, KIND_TEXT, KIND_TEXT, KIND_TEXT,
     KIND_TEXT}};

inline const ColumnKind HEAP_CATALOG_INT2VECTOR = {"int2vector", 22, -1, false, 'i', 'p'};

/* The index catalog: fixed columns, the key, collation, class and option vectors, then the
 * expression and predicate texts. */
const CatalogLayout HEAP_INDEX_LAYOUT = {
    2610,
    "qz_index",
    {KIND_OID, KIND_OID, KIND_INT2, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     HEAP_CATALOG_INT2VECTOR, KIND_OIDVECTOR, KIND_OIDVECTOR, HEAP_CATALOG_INT2VECTOR,
     KIND_TEXT, KIND_TEXT}};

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
        /* No role rows unless a test adds them: only the bootstrap superuser is pinned. */
        catalog(AuthIdRelationId, "qz_authid",
                {KIND_OID, KIND_NAME, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
                 KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_INT4, KIND_TEXT,
                 {"timestamptz", 1184, 8, true, 'd', 'p'}});
        /* Row writers record their dependencies. */
        catalog(DependRelationId, "qz_depend",
                {KIND_OID, KIND_OID, KIND_INT4, KIND_OID, KIND_OID, KIND_INT4, KIND_CHAR});
        catalog(SharedDependRelationId, "qz_shdepend",
                {KIND_OID, KIND_OID, KIND_OID, KIND_INT4, KIND_OID, KIND_OID, KIND_CHAR});
    }

    void TearDown() override
    {
        /* No cache entry read from this test's catalogs outlives them. */
        ResetCatalogCaches();
        placeholder_relcache_clear();
        catalogs_.clear();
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

    /*
     * The catalog of that identifier: on first use an empty heap table with those columns
     * and no indexes, found by its OID; afterwards the same table.
     */
    Relation catalog(Oid oid, const char *name, const std::vector<ColumnKind> &columns)
    {
        auto found = catalogs_.find(oid);
        if (found != catalogs_.end())
            return found->second;
        Relation rel = make_table(oid);
        MemoryContext saved = MemoryContextSwitchTo(context_);
        rel->rd_att = make_desc(columns);
        rel->class_row->relnatts = (int16) columns.size();
        namestrcpy(&rel->class_row->relname, name);
        rel->class_row->relisshared = IsSharedRelation(oid);
        rel->class_row->relnamespace = QZ_CATALOG_NAMESPACE;
        MemoryContextSwitchTo(saved);
        rel->index_oids_valid = true;
        /* Locked under the database that catalog lookups lock it in. */
        rel->lock_identity.relId = oid;
        rel->lock_identity.dbId = rel->class_row->relisshared ? InvalidOid : kHeapDatabase;
        placeholder_relcache_add(rel);
        catalogs_[oid] = rel;
        return rel;
    }

    Relation make_catalog(const CatalogLayout &layout)
    {
        return catalog(layout.oid, layout.name, layout.columns);
    }

    /* The visible rows of a catalog, as the test's transaction sees them now. */
    std::vector<HeapTuple> rows(Oid oid)
    {
        CommandCounterIncrement();
        Relation relation = catalogs_.at(oid);
        std::vector<HeapTuple> result;
        Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
        TableScanDescriptor scan =
            heap_beginscan(relation, snapshot, 0, nullptr, nullptr, SCAN_SEQUENTIAL);
        while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection))
            result.push_back(heap_copytuple(tuple));
        heap_endscan(scan);
        UnregisterSnapshot(snapshot);
        return result;
    }

    /* An ordinary role (no attribute set), which owned objects and grants can name. */
    void add_role(Oid oid)
    {
        NameData rolname;
        namestrcpy(&rolname, ("role" + std::to_string(oid)).c_str());
        std::vector<Datum> v = {ObjectIdGetDatum(oid), PointerGetDatum(&rolname)};
        for (int i = 0; i < 7; i++)
            v.push_back(BoolGetDatum(false));
        v.push_back(Int32GetDatum(-1));
        v.push_back((Datum) 0);
        v.push_back((Datum) 0);
        std::vector<bool> nulls(v.size(), false);
        nulls[10] = nulls[11] = true;
        insert(catalogs_.at(AuthIdRelationId), v, nulls);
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

    /* An index row of a one-column unique index on column 1, valid and ready. */
    void add_index_row(Oid indexrelid, Oid indrelid, bool primary)
    {
        const bool flags[] = {true, false, primary, false, true, false,
                              true, false, true, true, false};
        add_index_row_with_flags(indexrelid, indrelid, flags);
    }

    /*
     * The same with the eleven flags from indisunique to indisreplident in column order; the
     * key is in the B-tree int4 class, without collation or options.
     */
    void add_index_row_with_flags(Oid indexrelid, Oid indrelid, const bool (&flags)[11])
    {
        std::vector<Datum> v = {ObjectIdGetDatum(indexrelid), ObjectIdGetDatum(indrelid),
                                Int16GetDatum(1), Int16GetDatum(1)};
        for (bool flag : flags)
            v.push_back(BoolGetDatum(flag));
        const int16 key = 1;
        const int16 option = 0;
        const Oid collation = InvalidOid;
        const Oid opclass = 1978;
        v.push_back(PointerGetDatum(buildint2vector(&key, 1)));
        v.push_back(PointerGetDatum(buildoidvector(&collation, 1)));
        v.push_back(PointerGetDatum(buildoidvector(&opclass, 1)));
        v.push_back(PointerGetDatum(buildint2vector(&option, 1)));
        v.push_back((Datum) 0);
        v.push_back((Datum) 0);
        std::vector<bool> nulls(v.size(), false);
        nulls[19] = nulls[20] = true;
        insert(indexes_, v, nulls);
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
    std::map<Oid, Relation> catalogs_;
    Relation attributes_ = nullptr;
    Relation statistics_ = nullptr;
    Relation constraints_ = nullptr;
    Relation indexes_ = nullptr;
};

#endif /* TEST_HEAP_CATALOG_SUPPORT_H */
