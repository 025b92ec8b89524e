/*
 * relation_test.cpp
 *    Opening and closing relations: the lock is taken before the cache entry is read and
 *    released by close, a missing relation is an error or a null without a lock left behind,
 *    names go through the lookup, temporary relations mark the transaction and, while a
 *    parallel plan is being set up, flush themselves, their indexes and their toast tables;
 *    the table, index and sequence wrappers refuse the wrong kinds of relation.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <memory>
#include <string>

#include "../am_test_support.h"
#include "access/genam.h"
#include "access/parallel.h"
#include "access/relation.h"
#include "access/sequence.h"
#include "access/table.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "error_capture.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "storage/lmgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

class RelationOpenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        locks_ = std::make_unique<LockSession>();
        context_ = AllocSetContextCreate(TopMemoryContext, "relation test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        MyXactFlags = 0;
    }
    void TearDown() override
    {
        InsideGatherInitPhase = false;
        ParallelWorkerNumber = -1;
        MyXactFlags = 0;
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
        locks_.reset();
    }

    Relation add(Oid oid, const char *name, char relkind,
                 char persistence = RELPERSISTENCE_PERMANENT)
    {
        Relation relation = make_relation(oid, name, relkind, {KIND_INT4}, persistence);
        placeholder_relcache_add(relation);
        return relation;
    }

    std::unique_ptr<LockSession> locks_;
    MemoryContext context_;
    MemoryContext saved_;
};

TEST_F(RelationOpenTest, OpenTakesLockAndReferenceAndCloseGivesThemBack)
{
    Relation table = add(70001, "t", RELKIND_RELATION);

    Relation opened = relation_open(70001, RowExclusiveLock);
    EXPECT_EQ(opened, table);
    EXPECT_EQ(table->ref_count, 1);
    EXPECT_TRUE(CheckRelationOidLockedByMe(70001, RowExclusiveLock, false));
    EXPECT_FALSE(CheckRelationOidLockedByMe(70001, AccessExclusiveLock, false));
    EXPECT_TRUE(CheckRelationOidLockedByMe(70001, AccessShareLock, true));

    relation_close(opened, RowExclusiveLock);
    EXPECT_EQ(table->ref_count, 0);
    EXPECT_FALSE(CheckRelationOidLockedByMe(70001, RowExclusiveLock, true));
}

TEST_F(RelationOpenTest, NoLockTakesAndReleasesNone)
{
    Relation table = add(70001, "t", RELKIND_RELATION);

    LockRelationOid(70001, ShareLock);
    Relation opened = relation_open(70001, NoLock);
    relation_close(opened, NoLock);
    /* Closing without a lock mode keeps every lock the caller holds. */
    EXPECT_TRUE(CheckRelationOidLockedByMe(70001, ShareLock, false));
    EXPECT_EQ(table->ref_count, 0);
    UnlockRelationOid(70001, ShareLock);
}

TEST_F(RelationOpenTest, MissingRelation)
{
    /* Catalog lookups read empty catalogs. */
    CatalogFixture catalogs;
    /* relation_open waits for the lock first, then finds nothing: the lock is the caller's. */
    ErrorData *error = capture_error([] { relation_open(70099, AccessShareLock); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open relation with OID 70099");
    EXPECT_TRUE(CheckRelationOidLockedByMe(70099, AccessShareLock, false));
    UnlockRelationOid(70099, AccessShareLock);

    /* try_relation_open gives back the lock it took. */
    EXPECT_EQ(try_relation_open(70099, AccessShareLock), nullptr);
    EXPECT_FALSE(CheckRelationOidLockedByMe(70099, AccessShareLock, true));
    EXPECT_EQ(try_table_open(70099, AccessShareLock), nullptr);
    EXPECT_EQ(try_index_open(70099, AccessShareLock), nullptr);
    EXPECT_FALSE(CheckRelationOidLockedByMe(70099, AccessShareLock, true));

    Relation table = add(70001, "t", RELKIND_RELATION);
    catalogs.add_row(CLASS_LAYOUT, table->class_row, sizeof(FormData_qz_class));
    Relation opened = try_relation_open(70001, AccessShareLock);
    EXPECT_EQ(opened, table);
    EXPECT_TRUE(CheckRelationOidLockedByMe(70001, AccessShareLock, false));
    relation_close(opened, AccessShareLock);
}

TEST_F(RelationOpenTest, ByName)
{
    CatalogAccess catalog_access;
    NameLookupRows rows(catalog_access.catalogs(), {{11, "qz_catalog"}, {2200, "public"}});
    RangeVar *name = makeRangeVar(nullptr, pstrdup("nowhere"), -1);

    EXPECT_EQ(relation_openrv_extended(name, AccessShareLock, true), nullptr);
    EXPECT_EQ(table_openrv_extended(name, AccessShareLock, true), nullptr);

    ErrorData *error = capture_error([&] { relation_openrv(name, AccessShareLock); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "relation \"nowhere\" does not exist");
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_TABLE);
}

TEST_F(RelationOpenTest, TemporaryRelationMarksTheTransaction)
{
    add(70001, "permanent", RELKIND_RELATION);
    add(70002, "temporary", RELKIND_RELATION, RELPERSISTENCE_TEMP);

    relation_close(relation_open(70001, AccessShareLock), AccessShareLock);
    EXPECT_EQ(MyXactFlags & XACT_FLAGS_ACCESSEDTEMPNAMESPACE, 0);
    relation_close(relation_open(70002, AccessShareLock), AccessShareLock);
    EXPECT_EQ(MyXactFlags & XACT_FLAGS_ACCESSEDTEMPNAMESPACE, XACT_FLAGS_ACCESSEDTEMPNAMESPACE);
}

/*
 * While a parallel plan is being set up, opening a temporary table also opens its indexes
 * and toast tables (so that their local buffers are written), leaving no lock and no
 * reference behind. A relation in the index list that is not an index shows that the list
 * was walked; a missing toast table that it was opened.
 */
TEST_F(RelationOpenTest, TemporaryRelationFlushDuringParallelSetUp)
{
    IndexAmRoutine methods = memory_index_methods();
    Relation table = add(70002, "temporary", RELKIND_RELATION, RELPERSISTENCE_TEMP);
    Relation index = make_index_relation(70003, "temporary_index", table, {1}, &methods);
    index->class_row->relpersistence = RELPERSISTENCE_TEMP;
    placeholder_relcache_add(index);
    Relation toast = add(70004, "temporary_toast", RELKIND_TOASTVALUE, RELPERSISTENCE_TEMP);
    Relation rewrite_toast =
        add(70005, "rewrite_toast", RELKIND_TOASTVALUE, RELPERSISTENCE_TEMP);
    table->class_row->reltoastrelid = 70004;
    table->toast_override = 70005;

    InsideGatherInitPhase = true;
    Relation opened = relation_open(70002, AccessShareLock);
    for (Oid oid : {70003, 70004, 70005})
        EXPECT_FALSE(CheckRelationOidLockedByMe(oid, AccessShareLock, true)) << oid;
    EXPECT_EQ(index->ref_count, 0);
    EXPECT_EQ(toast->ref_count, 0);
    EXPECT_EQ(rewrite_toast->ref_count, 0);
    relation_close(opened, AccessShareLock);

    /* Every relation opened on the way was visited: a bad one in each place fails. */
    table->index_oids = lappend_oid(table->index_oids, 70004);
    ErrorData *error = capture_error([] { relation_open(70002, AccessShareLock); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "\"temporary_toast\" is not an index");
    UnlockRelationOid(70002, AccessShareLock);
    UnlockRelationOid(70004, AccessShareLock);
    RelationClose(table);
    RelationClose(toast);
    table->index_oids = list_make1_oid(70003);

    table->toast_override = 70099;
    error = capture_error([] { relation_open(70002, AccessShareLock); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open relation with OID 70099");
    UnlockRelationOid(70002, AccessShareLock);
    UnlockRelationOid(70099, AccessShareLock);
    RelationClose(table);

    /* A worker has no local buffers of the leader: it flushes nothing. */
    ParallelWorkerNumber = 0;
    relation_close(relation_open(70002, AccessShareLock), AccessShareLock);
    ParallelWorkerNumber = -1;

    /* Outside the set-up of a parallel plan nothing is flushed. */
    InsideGatherInitPhase = false;
    relation_close(relation_open(70002, AccessShareLock), AccessShareLock);
    EXPECT_EQ(table->ref_count, 0);
}

TEST_F(RelationOpenTest, TemporaryRelationWithoutStorageIsNotFlushed)
{
    Relation view = add(70006, "temporary_view", RELKIND_VIEW, RELPERSISTENCE_TEMP);
    view->class_row->reltoastrelid = 70099; /* would fail if it were opened */

    InsideGatherInitPhase = true;
    relation_close(relation_open(70006, AccessShareLock), AccessShareLock);
    EXPECT_EQ(MyXactFlags & XACT_FLAGS_ACCESSEDTEMPNAMESPACE, XACT_FLAGS_ACCESSEDTEMPNAMESPACE);
}

/* Which kinds each wrapper opens, and the error it gives for the others. */
TEST_F(RelationOpenTest, KindChecks)
{
    struct Case
    {
        char relkind;
        const char *table_detail;  /* null: table_open opens it */
        bool is_index;
        bool is_sequence;
    };
    const Case cases[] = {
        {RELKIND_RELATION, nullptr, false, false},
        {RELKIND_VIEW, nullptr, false, false},
        {RELKIND_FOREIGN_TABLE, nullptr, false, false},
        {RELKIND_PARTITIONED_TABLE, nullptr, false, false},
        {RELKIND_MATVIEW, nullptr, false, false},
        {RELKIND_TOASTVALUE, nullptr, false, false},
        {RELKIND_SEQUENCE, nullptr, false, true},
        {RELKIND_INDEX, "This operation is not supported for indexes.", true, false},
        {RELKIND_PARTITIONED_INDEX, "This operation is not supported for partitioned indexes.",
         true, false},
        {RELKIND_COMPOSITE_TYPE, "This operation is not supported for composite types.", false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.relkind));
        Relation relation = add(70010, "r", c.relkind);

        ErrorData *error = capture_error([] { table_close(table_open(70010, AccessShareLock), AccessShareLock); });
        if (c.table_detail == nullptr) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, "cannot open relation \"r\"");
            EXPECT_STREQ(error->detail, c.table_detail);
            EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
            UnlockRelationOid(70010, AccessShareLock);
            RelationClose(relation);
        }

        error = capture_error([] { index_close(index_open(70010, AccessShareLock), AccessShareLock); });
        if (c.is_index) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, "\"r\" is not an index");
            EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
            UnlockRelationOid(70010, AccessShareLock);
            RelationClose(relation);
        }

        error = capture_error([] { sequence_close(sequence_open(70010, AccessShareLock), AccessShareLock); });
        if (c.is_sequence) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, "cannot open relation \"r\"");
            EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
            UnlockRelationOid(70010, AccessShareLock);
            RelationClose(relation);
        }
        EXPECT_EQ(relation->ref_count, 0);
        EXPECT_FALSE(CheckRelationOidLockedByMe(70010, AccessShareLock, true));
    }
}

TEST_F(RelationOpenTest, UnknownRelationKindInDetail)
{
    ErrorData *error = capture_error([] {
        ereport(ERROR, errmsg("outer"), errdetail_relkind_not_supported('x'));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized relkind: 'x'");
}

} // namespace
