/*
 * relcache_init_test.cpp
 *    Relation-cache start-up pieces: the hard-wired entries and row descriptors made from the
 *    generated column records, and the init files: written then loaded gives equal entries
 *    (with locators recomputed for the loading database), damaged, foreign or incomplete
 *    files are rejected whole, a file left by a crashed writer is ignored and replaced, and
 *    a process that received invalidations writes none.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "access/amapi.h"
#include "access/htup_details.h"
#include "catalog/qz_class.h"
#include "catalog/qz_index.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/inval.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "../../access/xact_test_support.h"
#include "../../storage/storage_test_support.h"
#include "relcache_init_test_support.h"

namespace {

constexpr Oid kInitDatabase = 5;
constexpr Oid kOtherDatabase = 6;

const Oid kSharedCatalogs[] = {1260, 1261, 1262, 3592, 6100};
const Oid kLocalCatalogs[] = {1247, 1249, 1255, 1259};

std::string
initfile_read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void
initfile_write(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize) bytes.size());
}

long
initfile_hash_count(void)
{
    return hash_get_num_entries(RelationIdCache);
}

class RelcacheInitFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        for (const char *dir : {"global", "base", "base/5", "base/6"})
            mkdir(dir, 0700);
        saved_database_ = MyDatabaseId;
        saved_tablespace_ = MyDatabaseTableSpace;
        saved_path_ = DatabasePath;
        use_database(kInitDatabase);

        /* The maps bootstrap leaves for the hard-wired catalogs: file number = OID. */
        ProcessingMode saved = Mode;
        SetProcessingMode(BootstrapProcessing);
        RelationMapInitialize();
        for (Oid oid : kSharedCatalogs)
            RelationMapUpdateMap(oid, oid, true, true);
        for (Oid oid : kLocalCatalogs)
            RelationMapUpdateMap(oid, oid, false, true);
        RelationMapFinishBootstrap();
        SetProcessingMode(saved);
        initfile_write("base/6/qz_filenode.map", initfile_read("base/5/qz_filenode.map"));

        SharedInvalBackendInit(false);
        fresh_cache();
    }

    void TearDown() override
    {
        criticalRelcachesBuilt = false;
        criticalSharedRelcachesBuilt = false;
        MyDatabaseId = saved_database_;
        MyDatabaseTableSpace = saved_tablespace_;
        DatabasePath = saved_path_;
        session_.reset();
    }

    void use_database(Oid database)
    {
        MyDatabaseId = database;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        DatabasePath = (char *) (database == kInitDatabase ? "base/5" : "base/6");
    }

    /* An empty cache with the maps read, as a process has after its first start-up step. */
    void fresh_cache()
    {
        RelationCacheInitialize();
        RelationMapInitializePhase2();
        RelationMapInitializePhase3();
        criticalRelcachesBuilt = false;
        criticalSharedRelcachesBuilt = false;
    }

    /* The hash as start-up leaves it for one file: hard-wired catalogs and nailed indexes. */
    void populate(bool shared, int index_count = -1)
    {
        form_hardwired_entries(shared);
        int added = 0;
        if (shared) {
            for (const InitTestIndex &index : kSharedIndexes)
                if (index_count < 0 || added++ < index_count)
                    relcache_init_add_index_entry(index, true);
        } else {
            for (const InitTestIndex &index : kLocalIndexes)
                if (index_count < 0 || added++ < index_count)
                    relcache_init_add_index_entry(index, false);
        }
    }

    std::unique_ptr<TransactionSession> session_;
    Oid saved_database_ = InvalidOid;
    Oid saved_tablespace_ = InvalidOid;
    char *saved_path_ = nullptr;
};

/* What an entry looks like, in the fields the file must carry or recompute. */
struct InitEntrySnapshot
{
    std::string class_row;
    std::string columns;
    RelFileLocator locator;
    bool nailed;
    int32 ref_count;
    Oid handler;
    bool has_table_methods;
    bool has_not_null;
    std::string index_row;
    std::vector<Oid> index_arrays;
    int16 column_flag;
    std::string option;
};

InitEntrySnapshot
initfile_snapshot(Relation relation)
{
    InitEntrySnapshot snap = {};
    snap.class_row.assign((const char *) relation->class_row, sizeof(FormData_qz_class));
    for (int i = 0; i < relation->rd_att->attribute_count; i++)
        snap.columns.append((const char *) TupleDescAttr(relation->rd_att, i),
                            sizeof(FormData_qz_attribute));
    snap.locator = relation->locator;
    snap.nailed = relation->is_nailed;
    snap.ref_count = relation->ref_count;
    snap.handler = relation->method_handler;
    snap.has_table_methods = relation->table_methods != nullptr;
    snap.has_not_null = relation->rd_att->constraints != nullptr &&
                        relation->rd_att->constraints->has_not_null;
    if (relation->class_row->relkind == RELKIND_INDEX) {
        snap.index_row.assign((const char *) relation->index_row_copy->data,
                              relation->index_row_copy->len);
        snap.index_arrays = {relation->index_families[0], relation->index_input_types[0],
                             relation->index_support_procs[0], relation->index_collations[0],
                             (Oid) relation->index_methods->amsupport};
        snap.column_flag = relation->index_column_flags[0];
        if (relation->operator_class_options[0] != nullptr)
            snap.option = text_to_cstring((text *) relation->operator_class_options[0]);
    }
    return snap;
}

std::map<Oid, InitEntrySnapshot>
initfile_snapshot_all(void)
{
    std::map<Oid, InitEntrySnapshot> all;
    HashScanStatus status;
    hash_seq_init(&status, RelationIdCache);
    while (RelIdCacheEnt *element = (RelIdCacheEnt *) hash_seq_search(&status))
        all[element->reloid] = initfile_snapshot(element->reldesc);
    return all;
}

void
expect_same_entry(const InitEntrySnapshot &a, const InitEntrySnapshot &b, Oid oid)
{
    EXPECT_EQ(a.class_row, b.class_row) << oid;
    EXPECT_EQ(a.columns, b.columns) << oid;
    EXPECT_TRUE(RelFileLocatorEquals(a.locator, b.locator)) << oid;
    EXPECT_EQ(a.nailed, b.nailed) << oid;
    EXPECT_EQ(a.ref_count, b.ref_count) << oid;
    EXPECT_EQ(a.handler, b.handler) << oid;
    EXPECT_EQ(a.has_table_methods, b.has_table_methods) << oid;
    EXPECT_EQ(a.has_not_null, b.has_not_null) << oid;
    EXPECT_EQ(a.index_row, b.index_row) << oid;
    EXPECT_EQ(a.index_arrays, b.index_arrays) << oid;
    EXPECT_EQ(a.column_flag, b.column_flag) << oid;
    EXPECT_EQ(a.option, b.option) << oid;
}

TEST_F(RelcacheInitFileTest, HardWiredEntriesComeFromTheGeneratedColumns)
{
    form_hardwired_entries(true);
    form_hardwired_entries(false);
    EXPECT_EQ(initfile_hash_count(), 9);

    struct Expected
    {
        Oid oid;
        const char *name;
        Oid row_type;
        int columns;
        bool shared;
    };
    const Expected expected[] = {
        {1262, "qz_database", 1248, 18, true}, {1260, "qz_authid", 2842, 12, true},
        {1261, "qz_auth_members", 2843, 7, true}, {3592, "qz_shseclabel", 4066, 4, true},
        {6100, "qz_subscription", 6101, 18, true}, {1259, "qz_class", 83, 34, false},
        {1249, "qz_attribute", 75, 25, false},  {1255, "qz_proc", 81, 30, false},
        {1247, "qz_type", 71, 32, false},
    };
    for (const Expected &e : expected) {
        Relation relation = RelationIdJustGetRelation(e.oid);
        ASSERT_NE(relation, nullptr) << e.name;
        EXPECT_STREQ(RelationGetRelationName(relation), e.name);
        EXPECT_TRUE(relation->is_nailed && relation->is_valid) << e.name;
        EXPECT_EQ(relation->ref_count, 1) << e.name;
        /* Still to be completed from the real row. */
        EXPECT_EQ(relation->class_row->relowner, InvalidOid) << e.name;
        EXPECT_EQ(relation->class_row->relisshared, e.shared) << e.name;
        EXPECT_EQ(relation->class_row->reltablespace,
                  e.shared ? GLOBALTABLESPACE_OID : InvalidOid) << e.name;
        EXPECT_EQ(relation->class_row->relam, 2u) << e.name;
        EXPECT_EQ(relation->class_row->relfilenode, InvalidRelFileNumber) << e.name;
        EXPECT_EQ(RelationGetDescr(relation)->row_type, e.row_type) << e.name;
        EXPECT_EQ(RelationGetNumberOfAttributes(relation), e.columns) << e.name;
        EXPECT_EQ(TupleDescAttr(RelationGetDescr(relation), 0)->attrelid, e.oid) << e.name;
        /* The file number comes from the map; shared catalogs have no database. */
        EXPECT_EQ(relation->locator.relNumber, e.oid) << e.name;
        EXPECT_EQ(relation->locator.dbOid, e.shared ? InvalidOid : kInitDatabase) << e.name;
        ASSERT_NE(RelationGetDescr(relation)->constraints, nullptr) << e.name;
        EXPECT_TRUE(RelationGetDescr(relation)->constraints->has_not_null) << e.name;
        EXPECT_NE(relation->table_methods, nullptr) << e.name;
    }

    /* Column records as a stored row has them: fixed prefix not null, texts bytewise. */
    TupleDesc database = RelationGetDescr(RelationIdJustGetRelation(1262));
    EXPECT_TRUE(TupleDescAttr(database, 11)->attnotnull);   /* dattablespace */
    EXPECT_TRUE(TupleDescAttr(database, 12)->attnotnull);   /* datcollate */
    EXPECT_FALSE(TupleDescAttr(database, 14)->attnotnull);  /* datlocale */
    EXPECT_EQ(TupleDescAttr(database, 12)->attcollation, 950u);
    EXPECT_EQ(TupleDescAttr(database, 17)->attndims, 1);    /* datacl */
}

/* The hard-wired row descriptors read a stored row's fixed part and its variable columns. */
TEST_F(RelcacheInitFileTest, RowDescriptorsReadStoredRows)
{
    TupleDesc class_desc = ClassRowDescriptor();
    EXPECT_EQ(class_desc, ClassRowDescriptor());
    ASSERT_EQ(class_desc->attribute_count, 34);
    EXPECT_EQ(class_desc->row_type, 2249u);
    EXPECT_EQ(class_desc->constraints, nullptr);

    Datum values[34] = {};
    bool nulls[34] = {};
    values[0] = ObjectIdGetDatum(16384);
    NameData name;
    namestrcpy(&name, "t");
    values[1] = PointerGetDatum(&name);
    values[17] = CharGetDatum('r');
    values[18] = Int16GetDatum(3);
    values[29] = UInt32GetDatum(1234);
    values[30] = UInt32GetDatum(5678);
    nulls[31] = nulls[33] = true;
    values[32] = PointerGetDatum(cstring_to_text("fillfactor=50"));
    HeapTuple tuple = heap_form_tuple(class_desc, values, nulls);
    Form_qz_class row = (Form_qz_class) GETSTRUCT(tuple);
    EXPECT_EQ(row->oid, 16384u);
    EXPECT_STREQ(NameStr(row->relname), "t");
    EXPECT_EQ(row->relkind, 'r');
    EXPECT_EQ(row->relnatts, 3);
    EXPECT_EQ(row->relminmxid, 5678u);
    bool isnull;
    Datum options = heap_getattr(tuple, 33, class_desc, &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_STREQ(text_to_cstring(DatumGetTextPP(options)), "fillfactor=50");
    heap_getattr(tuple, 34, class_desc, &isnull);
    EXPECT_TRUE(isnull);

    ASSERT_EQ(IndexRowDescriptor()->attribute_count, 21);
    EXPECT_STREQ(NameStr(TupleDescAttr(IndexRowDescriptor(), 15)->attname), "indkey");
}

/* Written then loaded, in either file, gives the same entries; locators follow the loader. */
TEST_F(RelcacheInitFileTest, WrittenThenLoadedGivesEqualEntries)
{
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "local");
        fresh_cache();
        populate(shared);
        std::map<Oid, InitEntrySnapshot> before = initfile_snapshot_all();
        write_relcache_init_file(shared);
        const char *path = shared ? "global/qz_internal.init" : "base/5/qz_internal.init";
        std::string bytes = initfile_read(path);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x66\x32\x57\x00", 4));

        fresh_cache();
        ASSERT_TRUE(load_relcache_init_file(shared));
        EXPECT_TRUE(shared ? criticalSharedRelcachesBuilt : criticalRelcachesBuilt);
        std::map<Oid, InitEntrySnapshot> after = initfile_snapshot_all();
        ASSERT_EQ(after.size(), before.size());
        for (const auto &[oid, snap] : before) {
            ASSERT_TRUE(after.count(oid)) << oid;
            expect_same_entry(snap, after.at(oid), oid);
        }
        Relation index = RelationIdJustGetRelation(shared ? 2671 : 2662);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->table_methods, nullptr);
        EXPECT_STREQ(index->index_context->identifier, RelationGetRelationName(index));
    }

    /* A copied database directory: the same file loaded in another database. */
    initfile_write("base/6/qz_internal.init", initfile_read("base/5/qz_internal.init"));
    use_database(kOtherDatabase);
    fresh_cache();
    ASSERT_TRUE(load_relcache_init_file(false));
    EXPECT_EQ(RelationIdJustGetRelation(1259)->locator.dbOid, kOtherDatabase);
    EXPECT_EQ(RelationIdJustGetRelation(2662)->locator.dbOid, kOtherDatabase);
}

/* Any damage rejects the whole file: nothing from it reaches the cache. */
TEST_F(RelcacheInitFileTest, DamagedFilesAreRejectedWhole)
{
    populate(true);
    write_relcache_init_file(true);
    const std::string good = initfile_read("global/qz_internal.init");
    ASSERT_GT(good.size(), 100u);

    std::string wrong_magic = good;
    wrong_magic[0] = 0x67;
    std::string bad_class_length = good;
    /* The first record: the entry item, then the class row's length word. */
    uint64 entry_length;
    memcpy(&entry_length, &good[4], 8);
    size_t class_length_at = 4 + 8 + entry_length;
    uint64 length = 143;
    memcpy(&bad_class_length[class_length_at], &length, 8);
    std::string bad_entry_length = good;
    length = 488;
    memcpy(&bad_entry_length[4], &length, 8);

    struct Case
    {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"magic cut short", good.substr(0, 3)},
        {"wrong magic", wrong_magic},
        {"last record cut off", good.substr(0, good.size() - 10)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"a partial length after the last record", good + std::string("\x01\x02\x03", 3)},
        {"class row of another size", bad_class_length},
        {"entry image of another size", bad_entry_length},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        initfile_write("global/qz_internal.init", c.bytes);
        fresh_cache();
        EXPECT_FALSE(load_relcache_init_file(true));
        EXPECT_EQ(initfile_hash_count(), 0);
        EXPECT_FALSE(criticalSharedRelcachesBuilt);
    }

    /* A file cut anywhere is refused, whether the cut falls in a length or in an item. */
    fresh_cache();
    for (size_t size = 0; size < good.size(); size++) {
        initfile_write("global/qz_internal.init", good.substr(0, size));
        ASSERT_FALSE(load_relcache_init_file(true)) << "cut at " << size;
        ASSERT_EQ(initfile_hash_count(), 0) << "cut at " << size;
    }

    initfile_write("global/qz_internal.init", good);
    EXPECT_TRUE(load_relcache_init_file(true));
}

/* A writer that cannot create its file warns and goes on without one. */
TEST_F(RelcacheInitFileTest, UncreatableFileIsAWarningOnly)
{
    populate(true);
    /* The shared map is already read; its directory becomes a plain file. */
    ASSERT_EQ(unlink("global/qz_filenode.map"), 0);
    ASSERT_EQ(rmdir("global"), 0);
    initfile_write("global", "not a directory");
    ReportCapture reports(WARNING);
    write_relcache_init_file(true);
    std::string expected = "could not create relation-cache initialization file "
                           "\"global/qz_internal.init." +
                           std::to_string(MyProcPid) + "\": Not a directory";
    ASSERT_TRUE(reports.has(WARNING, expected)) << testing::PrintToString(reports.at_least(WARNING));
    for (const CapturedReport &report : reports.reports())
        if (report.message == expected)
            EXPECT_EQ(report.detail, "Continuing anyway, but there's something wrong.");
    /* The lock was never taken, so nothing is left held. */
    EXPECT_TRUE(LWLockConditionalAcquire(RelCacheInitLock, LWMODE_EXCLUSIVE));
    LWLockRelease(RelCacheInitLock);
}

/* A file short of one nailed index is refused with the counts in a warning. */
TEST_F(RelcacheInitFileTest, WrongNailedCountsAreRefusedWithAWarning)
{
    for (bool shared : {true, false}) {
        fresh_cache();
        populate(shared, shared ? 5 : 6);
        write_relcache_init_file(shared);
        fresh_cache();
        ReportCapture reports(WARNING);
        EXPECT_FALSE(load_relcache_init_file(shared));
        EXPECT_EQ(initfile_hash_count(), 0);
        EXPECT_TRUE(reports.has(
            WARNING, shared ? "found 5 nailed shared rels and 5 nailed shared indexes in init "
                              "file, but expected 5 and 6 respectively"
                            : "found 4 nailed rels and 6 nailed indexes in init file, but "
                              "expected 4 and 7 respectively"))
            << testing::PrintToString(reports.at_least(WARNING));
    }
}

/* A crashed writer leaves only its temporary file: ignored, and replaced by the next writer. */
TEST_F(RelcacheInitFileTest, FileOfACrashedWriterIsIgnoredAndReplaced)
{
    std::string temporary = "global/qz_internal.init." + std::to_string(MyProcPid);
    initfile_write(temporary, "half a file");
    EXPECT_FALSE(load_relcache_init_file(true));
    EXPECT_EQ(initfile_hash_count(), 0);

    populate(true);
    write_relcache_init_file(true);
    EXPECT_EQ(access(temporary.c_str(), F_OK), -1);
    fresh_cache();
    EXPECT_TRUE(load_relcache_init_file(true));
}

/* A process that applied any relation invalidation writes no file at all. */
TEST_F(RelcacheInitFileTest, InvalidationsReceivedPreventTheWrite)
{
    populate(true);
    long before = RelationCacheInvalidationsReceived();
    RelationCacheInvalidate(false);
    ASSERT_GT(RelationCacheInvalidationsReceived(), before);
    write_relcache_init_file(true);
    EXPECT_EQ(access("global/qz_internal.init", F_OK), -1);
    EXPECT_EQ(access(("global/qz_internal.init." + std::to_string(MyProcPid)).c_str(), F_OK),
              -1);
}

} // namespace

namespace {

/*
 * An invalidation that another process sent while the file was being written is seen under
 * the lock before the rename: the finished file is thrown away, not renamed into place.
 */
TEST_F(RelcacheInitFileTest, InvalidationArrivingDuringTheWriteDiscardsTheFile)
{
    populate(true);
    InvalidationMessage message = {};
    message.relcache.id = SHAREDINVALRELCACHE_ID;
    message.relcache.database_id = InvalidOid;
    message.relcache.relation_id = 1262;
    SharedInvalMessage queued;
    memcpy(&queued, &message, sizeof(queued));
    SendSharedInvalidMessages(&queued, 1);
    ASSERT_EQ(RelationCacheInvalidationsReceived(), 0);

    write_relcache_init_file(true);
    EXPECT_GT(RelationCacheInvalidationsReceived(), 0);
    EXPECT_EQ(access("global/qz_internal.init", F_OK), -1);
    EXPECT_EQ(access(("global/qz_internal.init." + std::to_string(MyProcPid)).c_str(), F_OK),
              -1);
    /* The lock is free again. */
    EXPECT_TRUE(LWLockConditionalAcquire(RelCacheInitLock, LWMODE_EXCLUSIVE));
    LWLockRelease(RelCacheInitLock);
}

} // namespace

namespace {

/* Phase 2 takes the shared file when it is valid, else hard-wires the shared catalogs. */
TEST_F(RelcacheInitFileTest, PhaseTwoLoadsTheSharedFileOrHardWiresTheSharedCatalogs)
{
    RelationCacheInitializePhase2();
    EXPECT_FALSE(criticalSharedRelcachesBuilt);
    EXPECT_EQ(initfile_hash_count(), 5);
    EXPECT_EQ(RelationIdJustGetRelation(1262)->class_row->relowner, InvalidOid);

    for (const InitTestIndex &index : kSharedIndexes)
        relcache_init_add_index_entry(index, true);
    RelationIdJustGetRelation(1262)->class_row->relowner = 10;
    write_relcache_init_file(true);

    fresh_cache();
    RelationCacheInitializePhase2();
    EXPECT_TRUE(criticalSharedRelcachesBuilt);
    EXPECT_EQ(initfile_hash_count(), 11);
    /* The row as the writer had completed it, not a hard-wired one. */
    EXPECT_EQ(RelationIdJustGetRelation(1262)->class_row->relowner, 10u);

    /* Bootstrap creates the shared catalogs itself. */
    fresh_cache();
    ProcessingMode saved = Mode;
    SetProcessingMode(BootstrapProcessing);
    RelationCacheInitializePhase2();
    SetProcessingMode(saved);
    EXPECT_EQ(initfile_hash_count(), 0);
}

} // namespace

namespace {

/*
 * With both files valid, phase 3 loads the database's file, finds nothing to complete and
 * writes no new files.
 */
TEST_F(RelcacheInitFileTest, PhaseThreeWithBothFilesLoadsThemAndWritesNothing)
{
    for (bool shared : {true, false}) {
        populate(shared);
        for (Oid oid : shared ? std::vector<Oid>(std::begin(kSharedCatalogs),
                                                 std::end(kSharedCatalogs))
                              : std::vector<Oid>(std::begin(kLocalCatalogs),
                                                 std::end(kLocalCatalogs)))
            RelationIdJustGetRelation(oid)->class_row->relowner = 10;
        write_relcache_init_file(shared);
    }
    struct stat shared_before, local_before;
    ASSERT_EQ(stat("global/qz_internal.init", &shared_before), 0);
    ASSERT_EQ(stat("base/5/qz_internal.init", &local_before), 0);

    fresh_cache();
    RelationCacheInitializePhase2();
    RelationCacheInitializePhase3();
    EXPECT_TRUE(criticalSharedRelcachesBuilt);
    EXPECT_TRUE(criticalRelcachesBuilt);
    EXPECT_EQ(initfile_hash_count(), 9 + 13);

    /* A rewrite would have renamed a new file into place. */
    struct stat shared_after, local_after;
    ASSERT_EQ(stat("global/qz_internal.init", &shared_after), 0);
    ASSERT_EQ(stat("base/5/qz_internal.init", &local_after), 0);
    EXPECT_EQ(shared_after.st_ino, shared_before.st_ino);
    EXPECT_EQ(local_after.st_ino, local_before.st_ino);
}

} // namespace
