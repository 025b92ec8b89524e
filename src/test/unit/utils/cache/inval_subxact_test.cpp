/*
 * inval_subxact_test.cpp
 *    Invalidation messages of subtransactions, run through real savepoints over memory
 *    catalogs: a committed level's change is seen by its parent's next command and sent with
 *    the top-level commit; a rolled-back level's change leaves this process's caches and is
 *    never sent, whether the level ended by ROLLBACK TO or by an error.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "catalog_test_support.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace {

class InvalSubxactTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "inval subxact test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        saved_database_ = MyDatabaseId;
        MyDatabaseId = 5;
        session_ = std::make_unique<CatalogSession>();
        SharedInvalBackendInit(false); /* a reader of the queue */
        AcceptInvalidationMessages();
    }

    void TearDown() override
    {
        session_.reset();
        MyDatabaseId = saved_database_;
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    /* One statement, its rows made in the test's memory so that no level's end frees them. */
    void statement(const std::function<void()> &body)
    {
        ErrorData *error = run_statement([&] {
            MemoryContext saved = MemoryContextSwitchTo(context_);
            body();
            MemoryContextSwitchTo(saved);
        });
        EXPECT_EQ(error, nullptr) << error->message;
    }

    /* Role 40 gets that name in a new row version; the old version was the current one. */
    void rename_role(const char *name, bool announce)
    {
        Relation roles = catalogs().catalog(AUTHID_LAYOUT);
        FormData_qz_authid next = {};
        next.oid = 40;
        namestrcpy(&next.rolname, name);
        HeapTuple old_tuple = CatalogFixture::struct_tuple(roles, &current_, sizeof(current_));
        HeapTuple new_tuple = CatalogFixture::struct_tuple(roles, &next, sizeof(next));
        tid_ = catalogs().update_row(AUTHID_LAYOUT, tid_, &next, sizeof(next), false);
        current_ = next;
        if (announce) {
            CacheInvalidateHeapTuple(roles, old_tuple, new_tuple);
            (void) GetCurrentCommandId(true); /* as the row update marks the command */
        }
    }

    static std::string name_of_40()
    {
        HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(40));
        if (tuple == nullptr)
            return "(none)";
        std::string name = NameStr(((Form_qz_authid) GETSTRUCT(tuple))->rolname);
        ReleaseSysCache(tuple);
        return name;
    }

    static int committed_count()
    {
        InvalidationMessage *messages;
        bool init_file;
        return xactGetCommittedInvalidationMessages(&messages, &init_file);
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
    Oid saved_database_;
    FormData_qz_authid current_ = {};
    ItemPointerData tid_ = {};
};

TEST_F(InvalSubxactTest, SubtransactionChangesFollowTheLevelsOutcome)
{
    current_.oid = 40;
    namestrcpy(&current_.rolname, "old");
    tid_ = catalogs().add_row(AUTHID_LAYOUT, &current_, sizeof(current_));
    EXPECT_EQ(name_of_40(), "old");
    BeginTransactionBlock();
    CommitTransactionCommand();

    /* Savepoint a renames the role and is released. */
    statement([] { DefineSavepoint("a"); });
    statement([&] {
        rename_role("new", true);
        EXPECT_EQ(name_of_40(), "old") << "not before the command ends";
    });
    statement([] { EXPECT_EQ(name_of_40(), "new"); });
    statement([] { ReleaseSavepoint("a"); });
    uint64 counter = SharedInvalidMessageCounter;
    int released_count = 0;
    statement([&] {
        EXPECT_EQ(name_of_40(), "new") << "the parent's next command sees the released change";
        released_count = committed_count();
        AcceptInvalidationMessages();
    });
    EXPECT_GT(released_count, 0);
    EXPECT_EQ(SharedInvalidMessageCounter, counter) << "sent before the top level committed";

    /* Savepoint b renames it again and is rolled back to: this process forgets the change. */
    statement([] { DefineSavepoint("b"); });
    statement([&] { rename_role("newer", true); });
    statement([] { EXPECT_EQ(name_of_40(), "newer"); });
    statement([&] {
        rename_role("new", false); /* the rolled-back row version is no longer visible */
        RollbackToSavepoint("b");
    });
    statement([&] {
        EXPECT_EQ(name_of_40(), "new");
        EXPECT_EQ(committed_count(), released_count);
    });

    /* Savepoint c fails half-way through its change, after an earlier command of its own. */
    statement([] { DefineSavepoint("c"); });
    statement([&] { rename_role("newest", true); });
    statement([] { EXPECT_EQ(name_of_40(), "newest"); });
    ErrorData *error = run_statement([&] {
        MemoryContext saved = MemoryContextSwitchTo(context_);
        rename_role("lost", true);
        MemoryContextSwitchTo(saved);
        elog(ERROR, "statement failed");
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(TransactionBlockStatusCode(), 'E');
    statement([&] {
        rename_role("new", false);
        RollbackToSavepoint("c");
    });
    statement([&] {
        EXPECT_EQ(name_of_40(), "new");
        EXPECT_EQ(committed_count(), released_count);
    });

    /* The top-level commit sends what the released level queued, and nothing else. */
    statement([] { EXPECT_TRUE(EndTransactionBlock(false)); });
    StartTransactionCommand();
    MemoryContextSwitchTo(context_);
    AcceptInvalidationMessages();
    EXPECT_EQ(SharedInvalidMessageCounter, counter + released_count);
    EXPECT_EQ(name_of_40(), "new");
}

/* A level inside a level, both committed: the change reaches the top and is sent once. */
TEST_F(InvalSubxactTest, NestedCommittedLevelsFoldIntoTheTop)
{
    current_.oid = 40;
    namestrcpy(&current_.rolname, "old");
    tid_ = catalogs().add_row(AUTHID_LAYOUT, &current_, sizeof(current_));
    EXPECT_EQ(name_of_40(), "old");
    BeginTransactionBlock();
    CommitTransactionCommand();

    statement([] { DefineSavepoint("outer"); });
    statement([] { DefineSavepoint("inner"); });
    statement([&] { rename_role("new", true); });
    statement([] { ReleaseSavepoint("inner"); });
    statement([] { EXPECT_EQ(name_of_40(), "new"); });
    int count = 0;
    statement([&] { count = committed_count(); });
    statement([] { ReleaseSavepoint("outer"); });
    uint64 counter = SharedInvalidMessageCounter;
    statement([&] {
        EXPECT_EQ(name_of_40(), "new");
        EXPECT_EQ(committed_count(), count);
    });
    statement([] { EXPECT_TRUE(EndTransactionBlock(false)); });
    StartTransactionCommand();
    MemoryContextSwitchTo(context_);
    AcceptInvalidationMessages();
    EXPECT_GT(count, 0);
    EXPECT_EQ(SharedInvalidMessageCounter, counter + count);
}

} // namespace
