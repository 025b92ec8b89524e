/*
 * catalog_writer_support.h
 *    More of the heap catalogs of heap_catalog_support.h, for tests of the row builders of
 *    constraints, functions and inheritance: further catalogs made on first use, rows given
 *    as column values (the ones left out are null), and user tables entered with their class
 *    and column rows.
 */
#ifndef TEST_CATALOG_WRITER_SUPPORT_H
#define TEST_CATALOG_WRITER_SUPPORT_H

#include <map>
#include <vector>

#include "../utils/cache/catalog_test_support.h"
#include "access/xact.h"
#include "heap_catalog_support.h"

/* Catalogs of the writer tests beyond those heap_catalog_support.h makes. */
inline const CatalogLayout WRITER_INHERITS_LAYOUT = {
    2611, "qz_inherits", {KIND_OID, KIND_OID, KIND_INT4, KIND_BOOL}};
inline const CatalogLayout WRITER_PARTITIONED_LAYOUT = {
    3350,
    "qz_partitioned_table",
    {KIND_OID, KIND_CHAR, KIND_INT2, KIND_OID, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT}};

constexpr Oid kWriterSchema = 2200;

class CatalogWriterTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_context_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_context_);
        HeapCatalogTest::TearDown();
    }

    /* The heap catalog of that layout, made empty on first use. */
    Relation writer_catalog(const CatalogLayout &layout)
    {
        if (layout.oid == HEAP_ATTRIBUTE_LAYOUT.oid)
            return attributes_;
        if (layout.oid == CONSTRAINT_LAYOUT.oid)
            return constraints_;
        auto found = catalogs_.find(layout.oid);
        if (found != catalogs_.end())
            return found->second;
        Relation relation = make_catalog(layout);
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
        std::vector<bool> isnull(natts);
        for (int i = 0; i < natts; i++)
            isnull[i] = i < (int) nulls.size() ? (bool) nulls[i] : i >= given;
        insert(relation, values, isnull);
    }

    /*
     * A table with its class row and the rows of its columns (all int4), entered in the
     * relation cache; the caller runs CommandCounterIncrement before looking it up.
     */
    Relation add_table(Oid oid, const char *name, const std::vector<const char *> &columns,
                       char relkind = RELKIND_RELATION, bool has_subclass = false,
                       bool is_partition = false)
    {
        writer_catalog(CLASS_LAYOUT);
        Relation table = make_relation(oid, name, relkind,
                                       std::vector<ColumnKind>(columns.size(), KIND_INT4));
        table->class_row->relnamespace = kWriterSchema;
        table->class_row->relhassubclass = has_subclass;
        table->class_row->relispartition = is_partition;
        table->lock_identity.dbId = MyDatabaseId;
        table->ref_count = 1;
        table->is_valid = true;
        for (size_t i = 0; i < columns.size(); i++)
            namestrcpy(&TupleDescAttr(table->rd_att, (int) i)->attname, columns[i]);

        insert_class_row(table->class_row);
        for (size_t i = 0; i < columns.size(); i++) {
            NameData attname;
            namestrcpy(&attname, columns[i]);
            insert_row(HEAP_ATTRIBUTE_LAYOUT,
                       {ObjectIdGetDatum(oid), PointerGetDatum(&attname), ObjectIdGetDatum(23),
                        Int16GetDatum(4), Int16GetDatum((int16) (i + 1)), Int32GetDatum(-1),
                        Int16GetDatum(0), BoolGetDatum(true), CharGetDatum('i'),
                        CharGetDatum('p'), CharGetDatum('\0'), BoolGetDatum(false),
                        BoolGetDatum(false), BoolGetDatum(false), CharGetDatum('\0'),
                        CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true),
                        Int16GetDatum(0), ObjectIdGetDatum(InvalidOid)});
        }
        placeholder_relcache_add(table);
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
    MemoryContext saved_context_ = nullptr;
};

#endif /* TEST_CATALOG_WRITER_SUPPORT_H */
