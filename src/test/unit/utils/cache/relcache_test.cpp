/*
 * relcache_test.cpp
 *    Relation-cache entries built from memory catalogs (qz_class, qz_attribute, qz_index):
 *    lookup and references, a missing relation, the restart of a build that an invalidation
 *    hit, rebuild in place that keeps or replaces the row descriptor, dropping, the
 *    end-of-transaction list and its overflow, the index list with its primary-key and
 *    identity rules, the column sets of included columns, and the partition key and
 *    descriptors a rebuild keeps.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "catalog_test_support.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_index.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/partcache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"

namespace {

inline const ColumnKind RELCACHE_KIND_INT2VECTOR = {"int2vector", 22, -1, false, 'i', 'p'};

const CatalogLayout RELCACHE_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID}};

const CatalogLayout RELCACHE_INDEX_LAYOUT = {
    2610,
    "qz_index",
    {KIND_OID, KIND_OID, KIND_INT2, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     RELCACHE_KIND_INT2VECTOR}};

const CatalogLayout RELCACHE_ATTRDEF_LAYOUT = {
    2604, "qz_attrdef", {KIND_OID, KIND_OID, KIND_INT2, KIND_TEXT_PLAIN}};

/* A qz_attrdef row: the fixed part, then adbin with its length word. */
struct RelcacheAttrdefRow
{
    Oid oid;
    Oid adrelid;
    int16 adnum;
    int32 length_word;
    char adbin[32];
};

constexpr Oid kRelcacheDatabase = 5;

class RelcacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        saved_database_ = MyDatabaseId;
        saved_tablespace_ = MyDatabaseTableSpace;
        MyDatabaseId = kRelcacheDatabase;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        session_ = std::make_unique<CatalogSession>();
        static bool initialized = false;
        if (!initialized) {
            RelationCacheInitialize();
            initialized = true;
        }
        catalogs().catalog(RELCACHE_ATTRIBUTE_LAYOUT);
        catalogs().catalog(RELCACHE_INDEX_LAYOUT);
        catalogs().catalog(RELCACHE_ATTRDEF_LAYOUT);
        /* Not-null columns of user tables make builds read the constraint rows. */
        catalogs().catalog(CONSTRAINT_LAYOUT);
        FormData_qz_am heap = {};
        heap.oid = 2;
        namestrcpy(&heap.amname, "heap");
        heap.amhandler = 3;
        heap.amtype = AMTYPE_TABLE;
        catalogs().add_row(AM_LAYOUT, &heap, sizeof(heap));
    }

    void TearDown() override
    {
        /* Entries built from this test's catalogs must not outlive them. */
        RelationCacheInvalidate(true);
        session_.reset();
        MyDatabaseId = saved_database_;
        MyDatabaseTableSpace = saved_tablespace_;
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    /* A relation's qz_class row and its int4 columns' qz_attribute rows. */
    ItemPointerData add_relation(Oid oid, const char *name, char relkind, int columns,
                                 bool hasindex = false)
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = 2200;
        row.relowner = 10;
        row.relam = relkind == RELKIND_RELATION ? 2 : 0;
        row.relfilenode = relkind == RELKIND_RELATION ? oid : 0;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relkind = relkind;
        row.relnatts = (int16) columns;
        row.relhasindex = hasindex;
        row.relreplident = 'd';
        row.reltuples = -1;
        ItemPointerData tid = catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
        for (int i = 1; i <= columns; i++)
            add_column(oid, i);
        return tid;
    }

    void add_default(Oid relid, int16 attnum, const char *expression)
    {
        RelcacheAttrdefRow row = {};
        row.oid = 17000 + attnum;
        row.adrelid = relid;
        row.adnum = attnum;
        size_t length = strlen(expression);
        SET_VARSIZE(&row.length_word, VARHDRSZ + length);
        memcpy(row.adbin, expression, length);
        catalogs().add_row(RELCACHE_ATTRDEF_LAYOUT, &row,
                           offsetof(RelcacheAttrdefRow, length_word) + VARHDRSZ + length, false);
    }

    ItemPointerData add_column(Oid relid, int attnum, bool notnull = false,
                               bool hasdef = false)
    {
        FormData_qz_attribute att = {};
        att.attrelid = relid;
        snprintf(NameStr(att.attname), NAMEDATALEN, "c%d", attnum);
        att.atttypid = 23;
        att.attlen = 4;
        att.attnum = (int16) attnum;
        att.atttypmod = -1;
        att.attbyval = true;
        att.attalign = 'i';
        att.attstorage = 'p';
        att.attnotnull = notnull;
        att.atthasdef = hasdef;
        att.attislocal = true;
        return catalogs().add_row(RELCACHE_ATTRIBUTE_LAYOUT, &att, sizeof(att), false);
    }

    struct IndexFlags
    {
        bool unique = false;
        bool primary = false;
        bool valid = true;
        bool live = true;
        bool immediate = true;
        bool replident = false;
    };

    void add_index_row(Oid index, Oid table, const std::vector<int16> &columns, int key_count,
                       IndexFlags flags)
    {
        Size size = sizeof(FormData_qz_index) + columns.size() * sizeof(int16);
        std::vector<char> buffer(size, 0);
        FormData_qz_index *row = (FormData_qz_index *) buffer.data();
        row->indexrelid = index;
        row->indrelid = table;
        row->indnatts = (int16) columns.size();
        row->indnkeyatts = (int16) key_count;
        row->indisunique = flags.unique;
        row->indisprimary = flags.primary;
        row->indimmediate = flags.immediate;
        row->indisvalid = flags.valid;
        row->indisready = true;
        row->indislive = flags.live;
        row->indisreplident = flags.replident;
        SET_VARSIZE(&row->indkey, offsetof(int2vector, values) + columns.size() * sizeof(int16));
        row->indkey.ndim = 1;
        row->indkey.elemtype = 21;
        row->indkey.dim1 = (int) columns.size();
        for (size_t i = 0; i < columns.size(); i++)
            row->indkey.values[i] = columns[i];
        catalogs().add_row(RELCACHE_INDEX_LAYOUT, row, size, false);
    }

    std::unique_ptr<CatalogSession> session_;
    Oid saved_database_ = InvalidOid;
    Oid saved_tablespace_ = InvalidOid;
};

TEST_F(RelcacheTest, BuildsFromTheCatalogsAndHitsTheCacheAfterwards)
{
    add_relation(16400, "t1", RELKIND_VIEW, 3);
    int class_scans = catalogs().scans(CLASS_LAYOUT);

    Relation first = RelationIdGetRelation(16400);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ref_count, 1);
    EXPECT_STREQ(RelationGetRelationName(first), "t1");
    EXPECT_EQ(RelationGetNumberOfAttributes(first), 3);
    EXPECT_STREQ(NameStr(TupleDescAttr(RelationGetDescr(first), 2)->attname), "c3");
    /* No not-null, default, check or missing value: no constraint record. */
    EXPECT_EQ(RelationGetDescr(first)->constraints, nullptr);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), class_scans + 1);

    Relation second = RelationIdGetRelation(16400);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->ref_count, 2);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), class_scans + 1);
    EXPECT_EQ(RelationIdJustGetRelation(16400), first);
    RelationClose(second);
    RelationClose(first);
    EXPECT_EQ(first->ref_count, 0);

    /* A relation without a qz_class row: null, and nothing is cached. */
    EXPECT_EQ(RelationIdGetRelation(16499), nullptr);
    EXPECT_EQ(RelationIdJustGetRelation(16499), nullptr);
}

/* Defaults come sorted by column; a not-null column makes a constraint record too. */
TEST_F(RelcacheTest, DefaultsAndNotNullColumnsGoIntoTheDescriptor)
{
    FormData_qz_class row = {};
    row.oid = 16450;
    namestrcpy(&row.relname, "defaults");
    row.relkind = RELKIND_VIEW;
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relnatts = 3;
    catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    add_column(16450, 1, true, false);
    add_column(16450, 2, false, true);
    add_column(16450, 3, false, true);
    add_default(16450, 3, "{CONST three}");
    add_default(16450, 2, "{CONST two}");

    Relation relation = RelationIdGetRelation(16450);
    ASSERT_NE(relation, nullptr);
    TupleConstraints *constr = RelationGetDescr(relation)->constraints;
    ASSERT_NE(constr, nullptr);
    EXPECT_TRUE(constr->has_not_null);
    ASSERT_EQ(constr->default_count, 2);
    EXPECT_EQ(constr->defaults[0].attnum, 2);
    EXPECT_STREQ(constr->defaults[0].expression, "{CONST two}");
    EXPECT_EQ(constr->defaults[1].attnum, 3);
    EXPECT_STREQ(constr->defaults[1].expression, "{CONST three}");
    /* A user relation's not-null constraints not marked otherwise are valid. */
    EXPECT_EQ(TupleDescCompactAttr(RelationGetDescr(relation), 0)->nullability,
              ATTNULLABLE_VALID);
    RelationClose(relation);

    /* A default row missing from qz_attrdef only warns; the relation stays usable. */
    row.oid = 16451;
    namestrcpy(&row.relname, "lost default");
    row.relnatts = 1;
    catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    add_column(16451, 1, false, true);
    relation = RelationIdGetRelation(16451);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(RelationGetDescr(relation)->constraints->default_count, 0);
    RelationClose(relation);
}

TEST_F(RelcacheTest, CatalogInconsistenciesAreErrors)
{
    FormData_qz_class row = {};
    row.oid = 16401;
    namestrcpy(&row.relname, "short");
    row.relkind = RELKIND_VIEW;
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relnatts = 2;
    catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    add_column(16401, 5);
    add_column(16401, 1);
    ErrorData *error = capture_error([] { RelationIdGetRelation(16401); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid attribute number 5 for relation \"short\"");

    row = {};
    row.oid = 16402;
    namestrcpy(&row.relname, "missing");
    row.relkind = RELKIND_VIEW;
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    row.relnatts = 3;
    catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    add_column(16402, 1);
    error = capture_error([] { RelationIdGetRelation(16402); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "qz_attribute catalog is missing 2 attribute(s) for relation OID 16402");
    /* A failed build leaves nothing behind; the next build of a good relation works. */
    EXPECT_EQ(RelationIdJustGetRelation(16402), nullptr);
    add_relation(16403, "fine", RELKIND_VIEW, 1);
    /* An ERROR from a catalog scan inside the build: nothing cached, the retry works. */
    catalogs().storage(RELCACHE_ATTRIBUTE_LAYOUT)->fail_in_getnext = true;
    error = capture_error([] { RelationIdGetRelation(16403); });
    catalogs().storage(RELCACHE_ATTRIBUTE_LAYOUT)->fail_in_getnext = false;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "memory table scan failed");
    EXPECT_EQ(RelationIdJustGetRelation(16403), nullptr);
    /* Transaction end empties the build-in-progress list the failed builds left. */
    AtEOXact_RelationCache(false);
    Relation fine = RelationIdGetRelation(16403);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(RelationGetNumberOfAttributes(fine), 1);
    RelationClose(fine);
}

/* An invalidation of the relation arriving while its columns are read restarts the build. */
TEST_F(RelcacheTest, InvalidationDuringTheBuildStartsItOver)
{
    ItemPointerData class_tid = add_relation(16410, "moving", RELKIND_VIEW, 1);
    MemoryTable *attributes = catalogs().storage(RELCACHE_ATTRIBUTE_LAYOUT);
    int fired = 0;
    attributes->before_getnext = [&] {
        if (fired++ != 0)
            return;
        /* Another process committed a second column meanwhile. */
        FormData_qz_class row = {};
        row.oid = 16410;
        namestrcpy(&row.relname, "moving");
        row.relkind = RELKIND_VIEW;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relnatts = 2;
        row.relowner = 10;
        catalogs().update_row(CLASS_LAYOUT, class_tid, &row, sizeof(row), false);
        add_column(16410, 2);
        RelationCacheInvalidateEntry(16410);
    };
    int scans = catalogs().scans(CLASS_LAYOUT);
    Relation relation = RelationIdGetRelation(16410);
    attributes->before_getnext = nullptr;
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans + 2);
    EXPECT_EQ(RelationGetNumberOfAttributes(relation), 2);
    RelationClose(relation);

    /* A whole-cache reset during a build restarts it too; a debug discard does not. */
    for (bool debug_discard : {false, true}) {
        RelationCacheInvalidateEntry(16410);
        fired = 0;
        attributes->before_getnext = [&] {
            if (fired++ == 0)
                RelationCacheInvalidate(debug_discard);
        };
        scans = catalogs().scans(CLASS_LAYOUT);
        relation = RelationIdGetRelation(16410);
        attributes->before_getnext = nullptr;
        ASSERT_NE(relation, nullptr);
        EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans + (debug_discard ? 1 : 2))
            << debug_discard;
        RelationClose(relation);
    }
}

TEST_F(RelcacheTest, RebuildKeepsAnUnchangedDescriptorAndDefersAReplacedOne)
{
    ItemPointerData class_tid = add_relation(16420, "grows", RELKIND_VIEW, 1);
    Relation relation = RelationIdGetRelation(16420);
    ASSERT_NE(relation, nullptr);
    TupleDesc before = RelationGetDescr(relation);
    FormData_qz_class *class_row = relation->class_row;

    /* An unreferenced entry is dropped; a held one is rebuilt in place. */
    RelationCacheInvalidateEntry(16420);
    EXPECT_EQ(RelationIdJustGetRelation(16420), relation);
    EXPECT_TRUE(relation->is_valid);
    EXPECT_EQ(RelationGetDescr(relation), before);

    /* A new column: a new descriptor, the old one still readable until transaction end. */
    FormData_qz_class row = *relation->class_row;
    row.relnatts = 2;
    catalogs().update_row(CLASS_LAYOUT, class_tid, &row, sizeof(row), false);
    add_column(16420, 2);
    RelationCacheInvalidateEntry(16420);
    EXPECT_EQ(RelationIdJustGetRelation(16420), relation);
    EXPECT_EQ(relation->class_row, class_row);
    EXPECT_EQ(relation->class_row->relnatts, 2);
    EXPECT_NE(RelationGetDescr(relation), before);
    EXPECT_EQ(RelationGetNumberOfAttributes(relation), 2);
    EXPECT_EQ(before->attribute_count, 1);
    EXPECT_STREQ(NameStr(TupleDescAttr(before, 0)->attname), "c1");
    RelationClose(relation);

    /* Nobody holds it now: the next invalidation removes it and a lookup builds anew. */
    RelationCacheInvalidateEntry(16420);
    EXPECT_EQ(RelationIdJustGetRelation(16420), nullptr);
    relation = RelationIdGetRelation(16420);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(RelationGetNumberOfAttributes(relation), 2);
    RelationClose(relation);
}

/* A context whose deletion the test can observe. */
struct RelcacheWatchedContext
{
    MemoryContext context;
    bool deleted = false;
    MemoryContextResetCallback callback;

    explicit RelcacheWatchedContext(const char *name)
    {
        context = AllocSetContextCreate(CacheMemoryContext, name, MEMCTX_SIZES_SMALL);
        callback.func = [](void *arg) { *(bool *) arg = true; };
        callback.arg = &deleted;
        MemoryContextRegisterResetCallback(context, &callback);
    }
};

/*
 * A rebuild keeps the partition key (callers hold pointers into it) and keeps old partition
 * descriptors allocated (a partition directory may still hand them out) without offering
 * them as current; closing the last reference frees the leftovers, dropping the entry the rest.
 */
TEST_F(RelcacheTest, RebuildKeepsThePartitionKeyAndOldDescriptors)
{
    add_relation(16440, "parted", RELKIND_PARTITIONED_TABLE, 1);
    Relation relation = RelationIdGetRelation(16440);
    ASSERT_NE(relation, nullptr);

    RelcacheWatchedContext key("partition key");
    RelcacheWatchedContext older("partition descriptor");
    RelcacheWatchedContext newer("partition descriptor");
    relation->partition_key = (PartitionKeyData *) MemoryContextAllocZero(key.context, 64);
    relation->partition_key_context = key.context;
    /* A descriptor replaced by a newer build lives on under it. */
    MemoryContextSetParent(older.context, newer.context);
    relation->partition_descriptor =
        (PartitionDescData *) MemoryContextAllocZero(newer.context, 64);
    relation->partition_descriptor_context = newer.context;
    PartitionKeyData *key_pointer = relation->partition_key;

    RelationCacheInvalidateEntry(16440);
    EXPECT_TRUE(relation->is_valid);
    EXPECT_EQ(relation->partition_key, key_pointer);
    EXPECT_EQ(relation->partition_key_context, key.context);
    EXPECT_EQ(relation->partition_descriptor, nullptr);
    EXPECT_EQ(relation->partition_descriptor_context, newer.context);
    EXPECT_FALSE(older.deleted);
    EXPECT_FALSE(newer.deleted);

    /* The last reference gone: descriptors left behind under the entry's context go. */
    RelationClose(relation);
    EXPECT_TRUE(older.deleted);
    EXPECT_FALSE(newer.deleted);

    /* Unreferenced and invalidated: the entry and everything it owns are freed. */
    RelationCacheInvalidateEntry(16440);
    EXPECT_EQ(RelationIdJustGetRelation(16440), nullptr);
    EXPECT_TRUE(newer.deleted);
    EXPECT_TRUE(key.deleted);
}

TEST_F(RelcacheTest, DroppingAReferencedRelationIsAnError)
{
    add_relation(16430, "held", RELKIND_VIEW, 1);
    Relation relation = RelationIdGetRelation(16430);
    ASSERT_NE(relation, nullptr);
    ErrorData *error = capture_error([] { RelationForgetRelation(16430); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "relation 16430 is still open");
    EXPECT_EQ(RelationIdJustGetRelation(16430), relation);
    RelationClose(relation);
    RelationForgetRelation(16430);
    EXPECT_EQ(RelationIdJustGetRelation(16430), nullptr);
}

/* Relations created in the transaction are listed; the 33rd sets the overflow flag. */
TEST_F(RelcacheTest, EndOfTransactionListOverflowsAtTheThirtyThird)
{
    TupleDesc desc = CreateTemplateTupleDesc(1);
    TupleDescInitBuiltinEntry(desc, 1, "a", 23, -1, 0);
    std::vector<Relation> created;
    for (Oid oid = 16500; oid < 16533; oid++) {
        char name[NAMEDATALEN];
        snprintf(name, sizeof(name), "new%u", oid);
        created.push_back(RelationBuildLocalRelation(name, 2200, desc, oid, 0, oid, 0, false,
                                                     false, RELPERSISTENCE_PERMANENT,
                                                     RELKIND_VIEW));
        EXPECT_EQ(RelationCacheEndOfXactListOverflowed(), oid == 16532) << oid;
    }
    EXPECT_EQ(created[0]->ref_count, 1);
    EXPECT_EQ(created[0]->rd_createSubid, GetCurrentSubTransactionId());
    for (Relation relation : created)
        RelationClose(relation);

    /* Abort forgets every entry created in the transaction, found through the whole hash. */
    AtEOXact_RelationCache(false);
    EXPECT_FALSE(RelationCacheEndOfXactListOverflowed());
    for (Oid oid = 16500; oid < 16533; oid++)
        EXPECT_EQ(RelationIdJustGetRelation(oid), nullptr) << oid;
}

TEST_F(RelcacheTest, CreatedThenDroppedEntriesStayInvisibleUntilCommit)
{
    TupleDesc desc = CreateTemplateTupleDesc(1);
    TupleDescInitBuiltinEntry(desc, 1, "a", 23, -1, 0);
    Relation relation = RelationBuildLocalRelation("fresh", 2200, desc, 16540, 0, 16540, 0,
                                                   false, false, RELPERSISTENCE_PERMANENT,
                                                   RELKIND_VIEW);
    RelationClose(relation);
    RelationForgetRelation(16540);
    /* Kept for a subtransaction abort that could bring it back, but invisible. */
    EXPECT_EQ(RelationIdJustGetRelation(16540), relation);
    EXPECT_EQ(RelationIdGetRelation(16540), nullptr);
    AtEOXact_RelationCache(true);
    EXPECT_EQ(RelationIdJustGetRelation(16540), nullptr);

    ErrorData *error = capture_error([&] {
        RelationBuildLocalRelation("shared?", 2200, desc, 16541, 0, 16541, 0, true, false,
                                   RELPERSISTENCE_PERMANENT, RELKIND_VIEW);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "shared_relation flag for \"shared?\" does not match IsSharedRelation(16541)");
}

/*
 * Entries of relations created or dropped in a subtransaction follow that level's outcome:
 * gone with its abort, handed to the parent at its commit, undropped when a dropping level
 * aborts.
 */
TEST_F(RelcacheTest, SubtransactionEndKeepsOrRemovesItsEntries)
{
    TupleDesc desc = CreateTemplateTupleDesc(1);
    TupleDescInitBuiltinEntry(desc, 1, "a", 23, -1, 0);
    auto create = [&](const char *name, Oid oid) {
        Relation relation = RelationBuildLocalRelation(name, 2200, desc, oid, 0, oid, 0, false,
                                                       false, RELPERSISTENCE_PERMANENT,
                                                       RELKIND_VIEW);
        RelationClose(relation);
        return relation;
    };
    MemoryContext test_context = CurrentMemoryContext;

    /* Created and dropped in a level that is rolled back. */
    BeginInternalSubTransaction(nullptr);
    create("sub_dropped", 16550);
    RelationForgetRelation(16550);
    RollbackAndReleaseCurrentSubTransaction();
    EXPECT_EQ(RelationIdJustGetRelation(16550), nullptr);

    /* Created in a level that commits: the parent's now. */
    BeginInternalSubTransaction(nullptr);
    Relation kept = create("sub_kept", 16551);
    ReleaseCurrentSubTransaction();
    ASSERT_EQ(RelationIdJustGetRelation(16551), kept);
    EXPECT_EQ(kept->rd_createSubid, GetCurrentSubTransactionId());

    /* Dropped in a level that is rolled back: no longer marked dropped. */
    BeginInternalSubTransaction(nullptr);
    RelationForgetRelation(16551);
    EXPECT_NE(kept->dropped_subxact, InvalidSubTransactionId);
    RollbackAndReleaseCurrentSubTransaction();
    ASSERT_EQ(RelationIdJustGetRelation(16551), kept);
    EXPECT_EQ(kept->dropped_subxact, InvalidSubTransactionId);
    EXPECT_EQ(kept->rd_createSubid, GetCurrentSubTransactionId());
    MemoryContextSwitchTo(test_context);

    /* The top level's abort removes what it created, through any level. */
    AtEOXact_RelationCache(false);
    EXPECT_EQ(RelationIdJustGetRelation(16551), nullptr);
}

TEST_F(RelcacheTest, IndexListPrimaryKeyAndReplicaIdentity)
{
    struct Case
    {
        const char *what;
        char relkind;
        char replident;
        IndexFlags pk;
        Oid expected_pk;
        Oid expected_identity;
    };
    IndexFlags valid_pk;
    valid_pk.unique = valid_pk.primary = true;
    IndexFlags invalid_pk = valid_pk;
    invalid_pk.valid = false;
    IndexFlags deferrable_pk = valid_pk;
    deferrable_pk.immediate = false;
    const Case cases[] = {
        {"valid", RELKIND_RELATION, 'd', valid_pk, 16601, 16601},
        {"invalid", RELKIND_RELATION, 'd', invalid_pk, 0, 0},
        {"invalid, partitioned", RELKIND_PARTITIONED_TABLE, 'd', invalid_pk, 16601, 16601},
        {"deferrable", RELKIND_RELATION, 'd', deferrable_pk, 0, 0},
        {"identity nothing", RELKIND_RELATION, 'n', valid_pk, 16601, 0},
    };
    Oid table = 16600;
    for (const Case &c : cases) {
        table += 10;
        FormData_qz_class row = {};
        row.oid = table;
        namestrcpy(&row.relname, c.what);
        row.relam = c.relkind == RELKIND_RELATION ? 2 : 0;
        row.relfilenode = c.relkind == RELKIND_RELATION ? table : 0;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relkind = c.relkind;
        row.relnatts = 1;
        row.relhasindex = true;
        row.relreplident = c.replident;
        catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
        add_column(table, 1);
        IndexFlags dropping;
        dropping.live = false;
        add_index_row(table + 3, table, {1}, 1, dropping);
        add_index_row(table + 1, table, {1}, 1, c.pk);
        add_index_row(table + 2, table, {1}, 1, IndexFlags());

        Relation relation = RelationIdGetRelation(table);
        ASSERT_NE(relation, nullptr) << c.what;
        List *indexes = RelationGetIndexList(relation);
        /* Ascending; the index being dropped is left out. */
        ASSERT_EQ(list_length(indexes), 2) << c.what;
        EXPECT_EQ(list_nth_oid(indexes, 0), table + 1);
        EXPECT_EQ(list_nth_oid(indexes, 1), table + 2);
        Oid expected_pk = c.expected_pk == 0 ? 0 : table + 1;
        Oid expected_identity = c.expected_identity == 0 ? 0 : table + 1;
        EXPECT_EQ(RelationGetPrimaryKeyIndex(relation, false), expected_pk) << c.what;
        EXPECT_EQ(RelationGetReplicaIndex(relation), expected_identity) << c.what;
        if (c.pk.immediate == false)
            EXPECT_EQ(RelationGetPrimaryKeyIndex(relation, true), table + 1);
        RelationClose(relation);
    }
}

/* Included columns block heap-only updates but belong to no key set. */
TEST_F(RelcacheTest, ColumnSetsOfKeyAndIncludedColumns)
{
    add_relation(16700, "covered", RELKIND_RELATION, 4, true);
    IndexFlags pk;
    pk.unique = pk.primary = true;
    add_index_row(16701, 16700, {1, 3}, 1, pk);
    IndexFlags dropping;
    dropping.live = false;
    add_index_row(16702, 16700, {4}, 1, dropping);

    /* The index entries themselves are small fixtures. */
    Relation table_fixture = make_relation(16700, "covered", RELKIND_RELATION,
                                           {KIND_INT4, KIND_INT4, KIND_INT4, KIND_INT4});
    IndexAmRoutine methods = memory_index_methods();
    Relation index = make_index_relation(16701, "covered_pkey", table_fixture, {1, 3}, &methods,
                                         1);
    index->index_row->indisunique = index->index_row->indisprimary = true;
    index->lock_identity.dbId = MyDatabaseId;
    placeholder_relcache_add(index);

    Relation relation = RelationIdGetRelation(16700);
    ASSERT_NE(relation, nullptr);
    auto members = [](Bitmapset *set) {
        std::vector<int> result;
        int member = -1;
        while ((member = bms_next_member(set, member)) >= 0)
            result.push_back(member - 7);
        return result;
    };
    EXPECT_EQ(members(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_HOT_BLOCKING)),
              (std::vector<int>{1, 3}));
    EXPECT_EQ(members(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_KEY)),
              (std::vector<int>{1}));
    EXPECT_EQ(members(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_PRIMARY_KEY)),
              (std::vector<int>{1}));
    EXPECT_EQ(members(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_IDENTITY_KEY)),
              (std::vector<int>{1}));
    EXPECT_EQ(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_SUMMARIZED), nullptr);
    RelationClose(relation);
    placeholder_relcache_remove(16701);

    /* Without indexes no set is computed and no catalog is read. */
    add_relation(16710, "bare", RELKIND_RELATION, 1, false);
    relation = RelationIdGetRelation(16710);
    int scans = catalogs().scans(RELCACHE_INDEX_LAYOUT);
    EXPECT_EQ(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_HOT_BLOCKING), nullptr);
    EXPECT_EQ(catalogs().scans(RELCACHE_INDEX_LAYOUT), scans);
    RelationClose(relation);
}

} // namespace

namespace {

/* Committing a change that makes the init files stale removes both before it is announced. */
TEST_F(RelcacheTest, CommittingAChangeToACachedCatalogRemovesTheInitFiles)
{
    ScratchWorkDir dir;
    mkdir("global", 0700);
    mkdir("base", 0700);
    mkdir("base/5", 0700);
    char *saved_path = DatabasePath;
    DatabasePath = (char *) "base/5";
    SharedInvalBackendInit(false);
    auto write_init_files = [] {
        for (const char *path : {"global/qz_internal.init", "base/5/qz_internal.init"})
            std::ofstream(path) << "stale";
    };

    add_relation(16400, "plain", RELKIND_VIEW, 1);
    add_relation(RelationRelationId, "qz_class", RELKIND_RELATION, 1);
    EXPECT_TRUE(RelationIdIsInInitFile(RelationRelationId));
    EXPECT_TRUE(RelationIdIsInInitFile(2701));
    EXPECT_FALSE(RelationIdIsInInitFile(16400));

    /* A user table's change leaves them. */
    write_init_files();
    CacheInvalidateRelcacheByRelid(16400);
    AtEOXact_Inval(true);
    EXPECT_TRUE(qz_file_exists("global/qz_internal.init"));
    EXPECT_TRUE(qz_file_exists("base/5/qz_internal.init"));

    /* A change of qz_class's own entry removes both, and the lock is free again after. */
    CacheInvalidateRelcacheByRelid(RelationRelationId);
    AtEOXact_Inval(true);
    EXPECT_FALSE(qz_file_exists("global/qz_internal.init"));
    EXPECT_FALSE(qz_file_exists("base/5/qz_internal.init"));
    EXPECT_TRUE(LWLockConditionalAcquire(RelCacheInitLock, LWMODE_EXCLUSIVE));
    LWLockRelease(RelCacheInitLock);

    /* Server start removes every init file of the cluster. */
    write_init_files();
    RelationCacheInitFileRemove();
    EXPECT_FALSE(qz_file_exists("global/qz_internal.init"));
    EXPECT_FALSE(qz_file_exists("base/5/qz_internal.init"));
    DatabasePath = saved_path;
}

} // namespace

namespace {

/* Applies a relation-cache message of this database, as reading it from the queue does. */
void
relcache_apply_message(Oid relation_id)
{
    InvalidationMessage message = {};
    message.relcache.id = SHAREDINVALRELCACHE_ID;
    message.relcache.database_id = MyDatabaseId;
    message.relcache.relation_id = relation_id;
    LocalExecuteInvalidationMessage(&message);
}

/* The reverse lookup answers from qz_class, caches misses too, and forgets on invalidation. */
TEST_F(RelcacheTest, RelationByFileNumberIsCachedUntilInvalidated)
{
    add_relation(16900, "numbered", RELKIND_RELATION, 1);
    int scans = catalogs().scans(CLASS_LAYOUT);
    /* The database's default tablespace is stored as 0. */
    EXPECT_EQ(RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16900), 16900u);
    EXPECT_EQ(RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16999), 0u);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans + 2);
    EXPECT_EQ(RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16900), 16900u);
    EXPECT_EQ(RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16999), 0u);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans + 2);

    /* A relation's invalidation drops its answers and every negative one. */
    add_relation(16999, "late", RELKIND_RELATION, 1);
    relcache_apply_message(16900);
    EXPECT_EQ(RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16999), 16999u);
    EXPECT_EQ(catalogs().scans(CLASS_LAYOUT), scans + 3);

    /* Two rows with one file number are a corrupted catalog. */
    FormData_qz_class row = {};
    row.oid = 16901;
    namestrcpy(&row.relname, "twin");
    row.relfilenode = 16900;
    row.relkind = RELKIND_RELATION;
    row.relpersistence = RELPERSISTENCE_PERMANENT;
    catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    relcache_apply_message(InvalidOid);
    ErrorData *error = capture_error([] { RelidByRelfilenumber(DEFAULTTABLESPACE_OID, 16900); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unexpected duplicate for tablespace 0, relfilenumber 16900");
}

} // namespace

namespace {

TEST_F(RelcacheTest, StatisticsObjectsAreListedAscendingAndCached)
{
    const CatalogLayout statistics = {3381, "qz_statistic_ext", {KIND_OID, KIND_OID}};
    add_relation(16950, "analysed", RELKIND_VIEW, 1);
    for (Oid object : {16953, 16951, 16952}) {
        Oid row[2] = {object, object == 16952 ? (Oid) 16960 : (Oid) 16950};
        catalogs().add_row(statistics, row, sizeof(row), false);
    }
    Relation relation = RelationIdGetRelation(16950);
    ASSERT_NE(relation, nullptr);
    List *objects = RelationGetStatExtList(relation);
    ASSERT_EQ(list_length(objects), 2);
    EXPECT_EQ(list_nth_oid(objects, 0), 16951u);
    EXPECT_EQ(list_nth_oid(objects, 1), 16953u);
    int scans = catalogs().scans(statistics);
    list_free(RelationGetStatExtList(relation));
    EXPECT_EQ(catalogs().scans(statistics), scans);
    RelationClose(relation);
}

} // namespace
