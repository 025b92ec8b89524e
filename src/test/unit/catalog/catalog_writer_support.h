/*
 * catalog_writer_support.h
 *    Heap-backed catalogs for tests of the code that writes catalog rows: each catalog the
 *    test asks for is a real heap table of the catalog's layout, entered in the relation
 *    cache under the catalog's OID, so CatalogTupleInsert, CatalogTupleUpdate, catalog scans
 *    and the system caches all work on it (sequentially: system indexes are ignored).
 *
 * The system caches are created once per test program and reset when a test ends, so no
 * entry outlives the test that loaded it; the descriptor of a catalog must therefore be the
 * same in every test of a program. Rows a test writes become visible to later lookups after
 * CommandCounterIncrement, as in the server.
 */
#ifndef TEST_CATALOG_WRITER_SUPPORT_H
#define TEST_CATALOG_WRITER_SUPPORT_H

#include <map>
#include <vector>

#include "../access/heap/heap_test_support.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qz_attribute.h"
#include "utils/relcache.h"

/* Column kinds of the catalogs the writer tests use that the shared layouts do not give. */
inline const CatalogLayout WRITER_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID,  KIND_NAME, KIND_OID,  KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2,
     KIND_BOOL, KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID,  KIND_INT2,
     KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT}};
inline const CatalogLayout WRITER_INHERITS_LAYOUT = {
    2611, "qz_inherits", {KIND_OID, KIND_OID, KIND_INT4, KIND_BOOL}};
inline const CatalogLayout WRITER_PARTITIONED_LAYOUT = {
    3350,
    "qz_partitioned_table",
    {KIND_OID, KIND_CHAR, KIND_INT2, KIND_OID, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT}};

constexpr Oid kWriterSchema = 2200;

class CatalogWriterTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        ensure_system_caches();
        saved_ignore_ = IgnoreSystemIndexes;
        IgnoreSystemIndexes = true;
        saved_context_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_context_);
        ResetCatalogCaches();
        IgnoreSystemIndexes = saved_ignore_;
        for (Oid oid : registered_)
            placeholder_relcache_remove(oid);
        registered_.clear();
        HeapTest::TearDown();
    }

    /* The heap catalog of that layout, created empty on first use. */
    Relation writer_catalog(const CatalogLayout &layout)
    {
        auto found = catalogs_.find(layout.oid);
        if (found != catalogs_.end())
            return found->second;
        Relation relation = make_table(layout.oid);
        relation->rd_att = make_desc(layout.columns);
        namestrcpy(&relation->class_row->relname, layout.name);
        relation->class_row->relnatts = (int16) layout.columns.size();
        relation->lock_identity.relId = layout.oid;
        relation->lock_identity.dbId = MyDatabaseId;
        relation->index_oids_valid = true;
        relation->ref_count = 1;
        relation->is_valid = true;
        placeholder_relcache_add(relation);
        registered_.push_back(layout.oid);
        catalogs_[layout.oid] = relation;
        return relation;
    }

    /* Inserts a row of the layout's column values (null where nulls says so). */
    void insert_row(const CatalogLayout &layout, std::vector<Datum> values,
                    std::vector<bool> nulls = {})
    {
        Relation relation = writer_catalog(layout);
        int natts = RelationGetDescr(relation)->attribute_count;
        int given = (int) values.size();
        values.resize(natts, (Datum) 0);
        std::unique_ptr<bool[]> isnull(new bool[natts]);
        for (int i = 0; i < natts; i++)
            isnull[i] = i < (int) nulls.size() ? (bool) nulls[i] : i >= given;
        HeapTuple tuple = heap_form_tuple(RelationGetDescr(relation), values.data(), isnull.get());
        CatalogTupleInsert(relation, tuple);
    }

    /*
     * A table with its class row and the rows of its columns (all int4), entered in the
     * relation cache; the caller runs CommandCounterIncrement before looking it up.
     */
    Relation add_table(Oid oid, const char *name, const std::vector<const char *> &columns,
                       char relkind = RELKIND_RELATION, bool has_subclass = false)
    {
        writer_catalog(CLASS_LAYOUT);
        writer_catalog(WRITER_ATTRIBUTE_LAYOUT);
        Relation table = make_relation(oid, name, relkind,
                                       std::vector<ColumnKind>(columns.size(), KIND_INT4));
        table->class_row->relnamespace = kWriterSchema;
        table->class_row->relhassubclass = has_subclass;
        table->lock_identity.dbId = MyDatabaseId;
        table->ref_count = 1;
        table->is_valid = true;
        for (size_t i = 0; i < columns.size(); i++)
            namestrcpy(&TupleDescAttr(table->rd_att, (int) i)->attname, columns[i]);

        insert_class_row(table->class_row);
        for (size_t i = 0; i < columns.size(); i++) {
            NameData attname;
            namestrcpy(&attname, columns[i]);
            insert_row(WRITER_ATTRIBUTE_LAYOUT,
                       {ObjectIdGetDatum(oid), PointerGetDatum(&attname), ObjectIdGetDatum(23),
                        Int16GetDatum(4), Int16GetDatum((int16) (i + 1)), Int32GetDatum(-1),
                        Int16GetDatum(0), BoolGetDatum(true), CharGetDatum('i'),
                        CharGetDatum('p'), CharGetDatum('\0'), BoolGetDatum(false),
                        BoolGetDatum(false), BoolGetDatum(false), CharGetDatum('\0'),
                        CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true),
                        Int16GetDatum(0), ObjectIdGetDatum(InvalidOid)});
        }
        placeholder_relcache_add(table);
        registered_.push_back(oid);
        return table;
    }

    /* The class row's 31 fixed columns from the struct. */
    void insert_class_row(const FormData_qz_class *row)
    {
        Relation qz_class = writer_catalog(CLASS_LAYOUT);
        HeapTuple tuple = CatalogFixture::struct_tuple(qz_class, row, sizeof(FormData_qz_class));
        CatalogTupleInsert(qz_class, tuple);
    }

    /* The rows of a catalog that the current command sees, as copies. */
    std::vector<HeapTuple> rows_of(const CatalogLayout &layout)
    {
        Relation relation = writer_catalog(layout);
        std::vector<HeapTuple> rows;
        SystableScanDesc scan = systable_beginscan(relation, InvalidOid, false, nullptr, 0,
                                                   nullptr);
        while (HeapTuple tuple = systable_getnext(scan))
            rows.push_back(heap_copytuple(tuple));
        systable_endscan(scan);
        return rows;
    }

    std::map<Oid, Relation> catalogs_;
    std::vector<Oid> registered_;
    bool saved_ignore_ = false;
    MemoryContext saved_context_ = nullptr;
};

#endif /* TEST_CATALOG_WRITER_SUPPORT_H */
