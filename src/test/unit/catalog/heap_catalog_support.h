/*
 * heap_catalog_support.h
 *    Catalogs stored in real heap tables, for the tests of the row builders: rows are
 *    written through the catalog row calls (heap inserts, updates and deletes in the test's
 *    transaction) and read back through catalog scans and the system caches, which see them
 *    after CommandCounterIncrement as they would in the server.
 *
 * The catalogs have no indexes: catalog scans read them sequentially (ignore_system_indexes
 * is set while the fixture lives). A catalog's descriptor must be the same in every test of
 * this program, since an initialised system cache keeps its copy.
 */
#ifndef TEST_HEAP_CATALOG_SUPPORT_H
#define TEST_HEAP_CATALOG_SUPPORT_H

#include <map>
#include <vector>

#include "../access/heap/heap_test_support.h"
#include "access/tableam.h"
#include "catalog/catalog.h"
#include "utils/catcache.h"
#include "utils/guc_vars.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

inline const ColumnKind HEAP_CATALOG_OID = {"oid", 26, 4, true, 'i', 'p'};
inline const ColumnKind HEAP_CATALOG_CHAR = {"char", 18, 1, true, 'c', 'p'};
inline const ColumnKind HEAP_CATALOG_REGPROC = {"regproc", 24, 4, true, 'i', 'p'};
inline const ColumnKind HEAP_CATALOG_TEXT_ARRAY = {"text[]", 1009, -1, false, 'i', 'x'};
inline const ColumnKind HEAP_CATALOG_ACL = {"aclitem[]", 1034, -1, false, 'd', 'x'};
inline const ColumnKind HEAP_CATALOG_BYTEA = {"bytea", 17, -1, false, 'i', 'x'};

class HeapCatalogTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        static bool caches_created = false;
        if (!caches_created) {
            InitCatalogCache();
            caches_created = true;
        }
        saved_ignore_ = IgnoreSystemIndexes;
        IgnoreSystemIndexes = true;
    }

    void TearDown() override
    {
        ResetCatalogCaches();
        for (auto &entry : catalogs_)
            placeholder_relcache_remove(entry.first);
        catalogs_.clear();
        IgnoreSystemIndexes = saved_ignore_;
        HeapTest::TearDown();
    }

    /* The catalog of that identifier, an empty heap table with those columns on first use. */
    Relation catalog(Oid oid, const char *name, const std::vector<ColumnKind> &columns)
    {
        auto found = catalogs_.find(oid);
        if (found != catalogs_.end())
            return found->second;
        MemoryContext saved = MemoryContextSwitchTo(context_);
        Relation relation = build_heap_table(oid);
        relation->rd_att = make_desc(columns);
        namestrcpy(&relation->class_row->relname, name);
        relation->class_row->relnatts = (int16) columns.size();
        relation->class_row->relisshared = IsSharedRelation(oid);
        relation->class_row->relnamespace = QZ_CATALOG_NAMESPACE;
        relation->index_oids_valid = true;
        /* Locked under the database that catalog lookups lock it in. */
        relation->lock_identity.relId = oid;
        relation->lock_identity.dbId = relation->class_row->relisshared ? InvalidOid
                                                                        : MyDatabaseId;
        MemoryContextSwitchTo(saved);
        tables_.push_back(relation);
        placeholder_relcache_add(relation);
        catalogs_[oid] = relation;
        return relation;
    }

    /* The visible rows of the catalog, as the test's transaction sees them now. */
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

    bool saved_ignore_ = false;
    std::map<Oid, Relation> catalogs_;
};

#endif /* TEST_HEAP_CATALOG_SUPPORT_H */
