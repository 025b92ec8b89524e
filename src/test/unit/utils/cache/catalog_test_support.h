/*
 * catalog_test_support.h
 *    Memory catalogs for tests of the catalog caches and of their callers: a catalog is a
 *    memory table (access/am_test_support.h) whose row layout is a catalog's fixed-width
 *    struct, and rows are added from filled structs. Catalog scans read them sequentially
 *    (ignore_system_indexes is set while a CatalogFixture lives), so no index is needed.
 *
 * The system caches are created once per test program; a CatalogFixture resets them when it
 * ends, so no entry outlives the test that loaded it. The descriptor of a catalog must be the
 * same in every test of a program, since an initialised cache keeps its copy.
 *
 * Catalogs are read only inside a transaction (a lookup's scan registers a catalog snapshot,
 * which lives in the transaction's memory). A CatalogFixture made outside one starts a
 * transaction for the test's lifetime and aborts it when it ends; the process must then be in
 * the process array with lock-manager access, as TransactionSession provides. The test's own
 * memory context stays current, so what the test builds does not go with the transaction.
 */
#ifndef TEST_CATALOG_TEST_SUPPORT_H
#define TEST_CATALOG_TEST_SUPPORT_H

#include <memory>

#include "../../access/am_test_support.h"
#include "../../access/xact_test_support.h"
#include "catalog/catalog.h"
#include "catalog/qz_am.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/namespace.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "utils/catcache.h"
#include "utils/guc_vars.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

inline const ColumnKind KIND_OID = {"oid", 26, 4, true, 'i', 'p'};
inline const ColumnKind KIND_CHAR = {"char", 18, 1, true, 'c', 'p'};
inline const ColumnKind KIND_FLOAT4 = {"float4", 700, 4, true, 'i', 'p'};
inline const ColumnKind KIND_OIDVECTOR = {"oidvector", 30, -1, false, 'i', 'p'};
/* Privilege lists: their items are read in place, so the column keeps double alignment. */
inline const ColumnKind KIND_ACLITEM_ARRAY = {"aclitem[]", 1034, -1, false, 'd', 'p'};
inline const ColumnKind KIND_TIMESTAMPTZ = {"timestamptz", 1184, 8, true, 'd', 'p'};
inline const ColumnKind KIND_OIDARRAY = {"_oid", 1028, -1, false, 'i', 'x'};
inline const ColumnKind KIND_CHARARRAY = {"_char", 1002, -1, false, 'i', 'x'};
inline const ColumnKind KIND_TEXTARRAY = {"_text", 1009, -1, false, 'i', 'x'};
inline const ColumnKind KIND_ACLARRAY = {"_aclitem", 1034, -1, false, 'd', 'x'};

/*
 * A catalog's name and its columns, in order. struct_columns, when not 0, is how many of them
 * the catalog's struct holds: the later ones are nullable and absent from a struct's row.
 */
struct CatalogLayout
{
    Oid oid;
    const char *name;
    std::vector<ColumnKind> columns;
    int struct_columns = 0;
};

inline const CatalogLayout AM_LAYOUT = {2601, "qz_am", {KIND_OID, KIND_NAME, KIND_OID, KIND_CHAR}};
inline const CatalogLayout AMOP_LAYOUT = {
    2602,
    "qz_amop",
    {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_INT2, KIND_CHAR, KIND_OID, KIND_OID, KIND_OID}};
inline const CatalogLayout AMPROC_LAYOUT = {
    2603, "qz_amproc", {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_INT2, KIND_OID}};
inline const CatalogLayout OPCLASS_LAYOUT = {2616,
                                             "qz_opclass",
                                             {KIND_OID, KIND_OID, KIND_NAME, KIND_OID, KIND_OID,
                                              KIND_OID, KIND_OID, KIND_BOOL, KIND_OID}};
inline const CatalogLayout OPERATOR_LAYOUT = {
    2617,
    "qz_operator",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_OID, KIND_OID,
     KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID}};
/* The arrays and texts after proargtypes are all variable-width: text stands for them. */
inline const CatalogLayout PROC_LAYOUT = {
    1255,
    "qz_proc",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_OID, KIND_FLOAT4, KIND_FLOAT4, KIND_OID,
     KIND_OID, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_INT2, KIND_INT2, KIND_OID, KIND_OIDVECTOR, KIND_OIDARRAY, KIND_CHARARRAY,
     KIND_TEXTARRAY, KIND_TEXT, KIND_OIDARRAY, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXTARRAY,
     KIND_ACLARRAY},
    20};
inline const CatalogLayout AUTHID_LAYOUT = {
    1260,
    "qz_authid",
    {KIND_OID, KIND_NAME, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_INT4, KIND_TEXT, KIND_TIMESTAMPTZ},
    10};

inline const CatalogLayout CLASS_LAYOUT = {
    1259,
    "qz_class",
    {KIND_OID,  KIND_NAME, KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,
     KIND_OID,  KIND_INT4, KIND_FLOAT4, KIND_INT4, KIND_INT4, KIND_OID,  KIND_BOOL, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_INT2, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_BOOL, KIND_OID,  KIND_INT4, KIND_INT4,
     KIND_ACLITEM_ARRAY /* relacl */},
    31};
inline const CatalogLayout TYPE_LAYOUT = {
    1247,
    "qz_type",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_INT2, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID,
     KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_OID, KIND_INT4, KIND_INT4, KIND_OID, KIND_TEXT, KIND_TEXT, KIND_TEXT}};
inline const CatalogLayout ENUM_LAYOUT = {3501, "qz_enum",
                                          {KIND_OID, KIND_OID, KIND_FLOAT4, KIND_NAME}};
inline const CatalogLayout RANGE_LAYOUT = {
    3541, "qz_range", {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID}};
inline const CatalogLayout NAMESPACE_LAYOUT = {
    2615, "qz_namespace", {KIND_OID, KIND_NAME, KIND_OID, KIND_ACLITEM_ARRAY /* nspacl */}, 3};
inline const CatalogLayout CONSTRAINT_LAYOUT = {
    2606,
    "qz_constraint",
    {KIND_OID,  KIND_NAME, KIND_OID,  KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_CHAR,
     KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_TEXT,
     KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT}};
inline const CatalogLayout OPFAMILY_LAYOUT = {2753, "qz_opfamily",
                                              {KIND_OID, KIND_OID, KIND_NAME, KIND_OID, KIND_OID}};
inline const CatalogLayout CAST_LAYOUT = {
    2605, "qz_cast", {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_CHAR, KIND_CHAR}};
inline const CatalogLayout STATISTIC_LAYOUT = {
    2619,
    "qz_statistic",
    {KIND_OID,  KIND_INT2,  KIND_BOOL,  KIND_FLOAT4, KIND_INT4,  KIND_FLOAT4, KIND_INT2,
     KIND_INT2, KIND_INT2,  KIND_INT2,  KIND_INT2,   KIND_OID,   KIND_OID,    KIND_OID,
     KIND_OID,  KIND_OID,   KIND_OID,   KIND_OID,    KIND_OID,   KIND_OID,    KIND_OID,
     KIND_TEXT, KIND_TEXT,  KIND_TEXT,  KIND_TEXT,   KIND_TEXT,  KIND_TEXT,   KIND_TEXT,
     KIND_TEXT, KIND_TEXT,  KIND_TEXT}};
inline const CatalogLayout DATABASE_LAYOUT = {
    1262,
    "qz_database",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT4, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_INT4, KIND_INT4, KIND_INT4, KIND_OID, KIND_TEXT_PLAIN, KIND_TEXT_PLAIN,
     KIND_TEXT_PLAIN, KIND_TEXT_PLAIN, KIND_TEXT_PLAIN, KIND_ACLITEM_ARRAY /* datacl */},
    12};

/* Privileges on settings: the entry, the setting's name and its list (null: the default). */
inline const CatalogLayout PARAMETER_ACL_LAYOUT = {
    6243, "qz_parameter_acl", {KIND_OID, KIND_TEXT_PLAIN, KIND_ACLITEM_ARRAY}};

/* The layouts whose struct leaves out nullable columns at the end. */
inline const CatalogLayout *const LAYOUTS_WITH_NULLABLE_TAIL[] = {
    &AUTHID_LAYOUT, &CLASS_LAYOUT, &NAMESPACE_LAYOUT, &DATABASE_LAYOUT, &PROC_LAYOUT};

/* Creates the system caches the first time a test of this program needs them. */
inline void
ensure_system_caches(void)
{
    static bool created = false;
    if (!created) {
        InitCatalogCache();
        created = true;
    }
}

/*
 * The memory catalogs of one test. Relations, rows and storage live until the fixture ends;
 * the caller holds a LockSession (catalog scans take locks and need a resource owner).
 */
class CatalogFixture
{
public:
    CatalogFixture()
    {
        ensure_system_caches();
        saved_ignore_ = IgnoreSystemIndexes;
        IgnoreSystemIndexes = true;
        for (const CatalogLayout *layout :
             {&AM_LAYOUT, &AMOP_LAYOUT, &AMPROC_LAYOUT, &OPCLASS_LAYOUT, &OPERATOR_LAYOUT,
              &PROC_LAYOUT, &AUTHID_LAYOUT, &CLASS_LAYOUT, &DATABASE_LAYOUT, &TYPE_LAYOUT,
              &NAMESPACE_LAYOUT, &PARAMETER_ACL_LAYOUT})
            catalog(*layout);
        if (!IsTransactionState()) {
            MemoryContext test_context = CurrentMemoryContext;
            saved_owner_ = CurrentResourceOwner;
            ensure_portal_manager();
            StartTransactionCommand();
            MemoryContextSwitchTo(test_context);
            started_transaction_ = true;
        }
    }

    ~CatalogFixture()
    {
        if (started_transaction_) {
            /* The abort gives back what lookups an ERROR interrupted still held. */
            MemoryContext test_context = CurrentMemoryContext;
            AbortOutOfAnyTransaction();
            MemoryContextSwitchTo(test_context);
            CurrentResourceOwner = saved_owner_;
        } else if (CurrentResourceOwner != nullptr) {
            /* The test's transaction goes on: give those references back as an abort would. */
            ResourceOwnerRelease(CurrentResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        }
        ResetCatalogCaches();
        IgnoreSystemIndexes = saved_ignore_;
        for (auto &entry : storage_)
            memory_tables.erase(entry.first);
        for (auto &entry : index_storage_) {
            memory_indexes.erase(entry.first);
            placeholder_relcache_remove(entry.first);
        }
        for (auto &entry : relations_)
            placeholder_relcache_remove(entry.first);
    }

    CatalogFixture(const CatalogFixture &) = delete;
    CatalogFixture &operator=(const CatalogFixture &) = delete;

    /* The catalog of that layout, created empty on first use. */
    Relation catalog(const CatalogLayout &layout)
    {
        auto found = relations_.find(layout.oid);
        if (found != relations_.end())
            return found->second;
        Relation relation = make_relation(layout.oid, layout.name, RELKIND_RELATION,
                                          layout.columns);
        relation->class_row->relisshared = IsSharedRelation(layout.oid);
        /* Locked under the database that catalog lookups lock it in. */
        relation->lock_identity.dbId = relation->class_row->relisshared ? InvalidOid : MyDatabaseId;
        relation->table_methods = &memory_table_methods;
        storage_[layout.oid] = std::make_unique<MemoryTable>();
        memory_tables[layout.oid] = storage_[layout.oid].get();
        placeholder_relcache_add(relation);
        relations_[layout.oid] = relation;
        return relation;
    }

    /*
     * Appends a row made of the struct's bytes (all columns not null) and returns its
     * identity; a variable-width last column must carry its length word. Unless told not
     * to, the change is announced to this process's caches as a committed change would be.
     */
    ItemPointerData add_row(const CatalogLayout &layout, const void *row, Size row_size,
                            bool announce = true)
    {
        return add_tuple(layout, struct_tuple(catalog(layout), row, row_size), announce);
    }

    /*
     * Appends a row whose struct holds the first column_count columns; the later (nullable)
     * columns are null, except those given by column number as text or as a datum.
     */
    ItemPointerData add_partial_row(const CatalogLayout &layout, const void *row, Size row_size,
                                    int column_count,
                                    const std::map<int, const char *> &texts = {},
                                    const std::map<int, Datum> &datums = {},
                                    bool announce = true)
    {
        Relation relation = catalog(layout);
        TupleDesc desc = RelationGetDescr(relation);
        HeapTuple prefix = struct_tuple(relation, row, row_size);
        HeapTupleHeaderSetNatts(prefix->data, column_count);
        std::vector<Datum> values(desc->attribute_count);
        std::unique_ptr<bool[]> nulls(new bool[desc->attribute_count]);
        heap_deform_tuple(prefix, desc, values.data(), nulls.get());
        for (const auto &[column, text] : texts) {
            values[column - 1] = PointerGetDatum(cstring_to_text(text));
            nulls[column - 1] = false;
        }
        for (const auto &[column, datum] : datums) {
            values[column - 1] = datum;
            nulls[column - 1] = false;
        }
        return add_tuple(layout, heap_form_tuple(desc, values.data(), nulls.get()), announce);
    }

    /* Appends a row already formed with the catalog's descriptor (nullable columns). */
    ItemPointerData add_tuple(const CatalogLayout &layout, HeapTuple tuple, bool announce = true)
    {
        Relation relation = catalog(layout);
        MemoryTable *table = storage_[layout.oid].get();
        tuple->table_oid = RelationGetRelid(relation);
        tuple->self = family_tid(table->families.size());
        MemoryRowFamily family;
        family.versions.push_back(tuple);
        table->families.push_back(family);
        rebuild_indexes(layout);
        if (announce)
            announce_change(relation, tuple);
        return tuple->self;
    }

    /* Replaces the row at tid by a new version at a new identity (an update). */
    ItemPointerData update_row(const CatalogLayout &layout, ItemPointerData tid, const void *row,
                               Size row_size, bool announce = true)
    {
        delete_row(layout, tid, announce);
        return add_row(layout, row, row_size, announce);
    }

    void delete_row(const CatalogLayout &layout, ItemPointerData tid, bool announce = true)
    {
        MemoryTable *table = storage_[layout.oid].get();
        MemoryRowFamily &family = table->families[ItemPointerGetOffsetNumberNoCheck(&tid) - 1];
        if (announce && !family.versions.empty())
            announce_change(relations_[layout.oid], family.versions.back());
        family.invisible.insert(family.invisible.end(), family.versions.begin(),
                                family.versions.end());
        family.versions.clear();
        rebuild_indexes(layout);
    }

    /*
     * Serves the index (its columns are catalog column numbers) from a memory index over its
     * first column, rebuilt after every change; an OID-keyed first column only. Lookups use
     * indexes only once the test clears IgnoreSystemIndexes.
     */
    void add_index(const CatalogLayout &layout, Oid index_oid, const std::vector<int> &columns)
    {
        Relation table = catalog(layout);
        Relation index = make_index_relation(index_oid, "catalog index", table, columns,
                                             &index_methods_);
        placeholder_relcache_add(index);
        index_storage_[index_oid] = std::make_unique<MemoryIndex>();
        memory_indexes[index_oid] = index_storage_[index_oid].get();
        indexes_[layout.oid].push_back({index, columns[0]});
        build_memory_index(index, table, columns[0]);
    }

    /* How many scans of the catalog have ended (each lookup that misses scans once). */
    int scans(const CatalogLayout &layout) { return storage_[layout.oid]->scans_ended; }

    MemoryTable *storage(const CatalogLayout &layout)
    {
        catalog(layout);
        return storage_[layout.oid].get();
    }

    /*
     * The tuple of a row struct as the catalog would store it; columns the struct leaves out
     * are null (the tuple holds fewer columns than the catalog).
     */
    static HeapTuple struct_tuple(Relation relation, const void *row, Size row_size)
    {
        Size header_size = MAXALIGN(SizeofHeapTupleHeader);
        HeapTuple tuple = (HeapTuple) palloc0(HEAPTUPLESIZE + header_size + row_size);
        tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
        tuple->len = (uint32) (header_size + row_size);
        tuple->table_oid = RelationGetRelid(relation);
        TupleDesc desc = RelationGetDescr(relation);
        int column_count = desc->attribute_count;
        for (const CatalogLayout *layout : LAYOUTS_WITH_NULLABLE_TAIL)
            if (layout->oid == RelationGetRelid(relation))
                column_count = layout->struct_columns;
        HeapTupleHeaderSetNatts(tuple->data, column_count);
        for (int i = 0; i < column_count; i++)
            if (TupleDescAttr(desc, i)->attlen < 0)
                tuple->data->infomask |= HEAP_HASVARWIDTH;
        tuple->data->hoff = (uint8) header_size;
        memcpy((char *) tuple->data + header_size, row, row_size);
        return tuple;
    }

    /* Invalidates what this process caches of the row, as applying its messages would. */
    static void announce_change(Relation relation, HeapTuple tuple)
    {
        PrepareToInvalidateCacheTuple(
            relation, tuple, nullptr,
            [](int cache_id, uint32 hash_value, Oid, void *) {
                SysCacheInvalidate(cache_id, hash_value);
            },
            nullptr);
    }

private:
    void rebuild_indexes(const CatalogLayout &layout)
    {
        for (auto &[index, column] : indexes_[layout.oid])
            build_memory_index(index, relations_[layout.oid], column);
    }

    bool saved_ignore_;
    bool started_transaction_ = false;
    ResourceOwner saved_owner_ = nullptr;
    IndexAmRoutine index_methods_ = memory_index_methods();
    std::map<Oid, std::vector<std::pair<Relation, int>>> indexes_;
    std::map<Oid, std::unique_ptr<MemoryIndex>> index_storage_;
    std::map<Oid, Relation> relations_;
    std::map<Oid, std::unique_ptr<MemoryTable>> storage_;
};

/*
 * For a test that has a segment and a process entry of its own: the entry joins the process
 * array, the process gets lock-manager access, and the memory catalogs (with the transaction
 * they are read in) live until this ends, empty until the test fills them.
 */
class CatalogAccess
{
public:
    CatalogAccess()
    {
        InitProcessPhase2();
        InitLockManagerAccess();
        catalogs_ = std::make_unique<CatalogFixture>();
    }
    ~CatalogAccess()
    {
        catalogs_.reset();
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    }

    CatalogFixture &catalogs() { return *catalogs_; }

private:
    std::unique_ptr<CatalogFixture> catalogs_;
};

/*
 * Rows of an operator family over one input type: a B-tree operator of the given strategy,
 * and a support function of the given number. row_oid is the row's own identifier.
 */
inline void
add_btree_member_row(CatalogFixture &catalogs, Oid row_oid, Oid family, Oid type, int16 strategy,
                     Oid op)
{
    FormData_qz_amop row = {};
    row.oid = row_oid;
    row.amopfamily = family;
    row.amoplefttype = type;
    row.amoprighttype = type;
    row.amopstrategy = strategy;
    row.amoppurpose = 's';
    row.amopopr = op;
    row.amopmethod = 403; /* B-tree */
    catalogs.add_row(AMOP_LAYOUT, &row, sizeof(row));
}

inline void
add_support_function_row(CatalogFixture &catalogs, Oid row_oid, Oid family, Oid type,
                         int16 number, Oid function)
{
    FormData_qz_amproc row = {};
    row.oid = row_oid;
    row.amprocfamily = family;
    row.amproclefttype = type;
    row.amprocrighttype = type;
    row.amprocnum = number;
    row.amproc = function;
    catalogs.add_row(AMPROC_LAYOUT, &row, sizeof(row));
}

/*
 * For a test with no shared memory of its own: a transaction session (segment, process entry
 * in the process array, lock-manager access), a transaction open for the test's lifetime,
 * and the memory catalogs, empty until the test fills them, so that catalog lookups find
 * what the test put there and nothing else.
 */
class CatalogSession
{
public:
    CatalogFixture &catalogs() { return catalogs_; }

private:
    TransactionSession session_;
    CatalogFixture catalogs_;
};

/*
 * For tests that look objects up by name: a superuser (OID 10) is the current user and the
 * given schemas exist in the memory catalogs, so explicitly named schemas pass their
 * privilege checks; the search path is recomputed from these rows and again after the test.
 */
class NameLookupRows
{
public:
    NameLookupRows(CatalogFixture &catalogs,
                   std::initializer_list<std::pair<Oid, const char *>> schemas)
    {
        FormData_qz_authid role = {};
        role.oid = BOOTSTRAP_SUPERUSERID;
        namestrcpy(&role.rolname, "admin");
        role.rolsuper = true;
        catalogs.add_row(AUTHID_LAYOUT, &role, sizeof(role));
        for (const auto &[oid, name] : schemas) {
            FormData_qz_namespace schema = {};
            schema.oid = oid;
            namestrcpy(&schema.nspname, name);
            schema.nspowner = BOOTSTRAP_SUPERUSERID;
            catalogs.add_row(NAMESPACE_LAYOUT, &schema, sizeof(schema));
        }
        GetUserIdAndSecContext(&saved_user_, &saved_context_);
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        InitializeSearchPath();
    }
    ~NameLookupRows()
    {
        SetUserIdAndSecContext(saved_user_, saved_context_);
        InitializeSearchPath();
    }

    NameLookupRows(const NameLookupRows &) = delete;
    NameLookupRows &operator=(const NameLookupRows &) = delete;

private:
    Oid saved_user_ = InvalidOid;
    int saved_context_ = 0;
};

#endif /* TEST_CATALOG_TEST_SUPPORT_H */
