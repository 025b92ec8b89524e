/*
 * inval_test.cpp
 *    Invalidation messages over memory catalogs: what a row change queues, deduplication per
 *    command, the order of the commit record, local application at command end and undo at
 *    abort, sending at commit to another process, recovery from a queue overflow, message
 *    execution by kind, and the limits of the callback registries.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "catalog/qz_constraint.h"
#include "error_capture.h"
#include "forked_child.h"
#include "miscadmin.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/builtins.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace {

class InvalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "inval test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        saved_database_ = MyDatabaseId;
        MyDatabaseId = 5;
        session_ = std::make_unique<CatalogSession>();
        SharedInvalBackendInit(false); /* a reader of the queue */
        begin_transaction();
        /* Start with the queue read up to here. */
        AcceptInvalidationMessages();
    }

    void TearDown() override
    {
        AtEOXact_Inval(false);
        end_transaction();
        session_.reset();
        MyDatabaseId = saved_database_;
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* The memory the transaction code would give a transaction. */
    void begin_transaction()
    {
        TopTransactionContext =
            AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", MEMCTX_SIZES_DEFAULT);
        CurTransactionContext = TopTransactionContext;
    }

    void end_transaction()
    {
        MemoryContextDelete(TopTransactionContext);
        TopTransactionContext = nullptr;
        CurTransactionContext = nullptr;
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    FormData_qz_authid role_row(Oid oid, const char *name)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        return row;
    }

    /* The committed messages as "kind:word" strings, in record order. */
    std::vector<std::string> committed()
    {
        InvalidationMessage *messages;
        bool init_file;
        int count = xactGetCommittedInvalidationMessages(&messages, &init_file);
        std::vector<std::string> text;
        /* Caches other tests of this program made over the same catalogs repeat a message. */
        for (int i = 0; i < count; i++) {
            const InvalidationMessage &m = messages[i];
            if (i > 0 && memcmp(&m, &messages[i - 1], sizeof(m)) == 0 && m.id >= 0)
                continue;
            text.push_back(std::to_string(m.id) + ":" +
                           std::to_string(m.id >= 0 ? m.catcache.database_id
                                                    : m.relcache.database_id) +
                           ":" + std::to_string(m.id >= 0 ? 0 : m.relcache.relation_id));
        }
        return text;
    }

    Relation relation_with_id(Oid oid, bool shared = false)
    {
        Relation relation = make_relation(oid, "r", RELKIND_RELATION, {KIND_INT4});
        relation->class_row->relisshared = shared;
        return relation;
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
    Oid saved_database_;
};

/* Relation-cache messages are kept once per relation and command; catalog ones every time. */
TEST_F(InvalTest, RelationMessagesOncePerCommand)
{
    Relation relation = relation_with_id(16384);
    for (int i = 0; i < 10; i++)
        CacheInvalidateRelcache(relation);
    EXPECT_EQ(committed().size(), 1u);
    CommandEndInvalidationMessages();
    for (int i = 0; i < 10; i++)
        CacheInvalidateRelcache(relation);
    EXPECT_EQ(committed().size(), 2u) << "a second command queues its own";

    /* One for all relations covers the rest of the command. */
    CommandEndInvalidationMessages();
    CacheInvalidateRelcacheAll();
    CacheInvalidateRelcache(relation_with_id(16385));
    EXPECT_EQ(committed().size(), 3u);

    CacheInvalidateCatalog(1259);
    CacheInvalidateCatalog(1259);
    EXPECT_EQ(committed().size(), 5u) << "catalog messages are not deduplicated";
}

/*
 * A row change queues a catalog-cache message per cache of its catalog and, for the rows
 * that belong to a relation's definition, a relation-cache message with the right database.
 */
TEST_F(InvalTest, RowChangesQueueCacheAndRelationMessages)
{
    Relation roles = catalogs().catalog(AUTHID_LAYOUT);
    FormData_qz_authid role = role_row(10, "admin");
    HeapTuple role_tuple = CatalogFixture::struct_tuple(roles, &role, sizeof(role));
    CacheInvalidateHeapTuple(roles, role_tuple, nullptr);
    /* The two caches over the shared roles catalog, database 0. */
    EXPECT_EQ(committed(), (std::vector<std::string>{"11:0:0", "10:0:0"}));

    AtEOXact_Inval(false);
    Relation classes = catalogs().catalog(CLASS_LAYOUT);
    FormData_qz_class shared_class = {};
    shared_class.oid = 1260;
    namestrcpy(&shared_class.relname, "qz_authid");
    shared_class.relisshared = true;
    CacheInvalidateHeapTuple(classes,
                             CatalogFixture::struct_tuple(classes, &shared_class,
                                                          sizeof(shared_class)),
                             nullptr);
    EXPECT_EQ(committed(), (std::vector<std::string>{"57:5:0", "56:5:0", "-2:0:1260"}));

    /* Rows of catalogs that only need a new snapshot queue one snapshot message a command. */
    AtEOXact_Inval(false);
    Relation depend = make_relation(2608, "qz_depend", RELKIND_RELATION, {KIND_OID});
    HeapTuple depend_row = CatalogFixture::struct_tuple(depend, &role.oid, sizeof(Oid));
    CacheInvalidateHeapTuple(depend, depend_row, nullptr);
    CacheInvalidateHeapTuple(depend, depend_row, nullptr);
    EXPECT_EQ(committed(), (std::vector<std::string>{"-5:5:2608"}));

    /* A foreign key's row changes its table's definition. */
    AtEOXact_Inval(false);
    Relation constraints = make_relation(ConstraintRelationId, "qz_constraint",
                                         RELKIND_RELATION, {KIND_OID});
    constraints->lock_identity.dbId = MyDatabaseId;
    placeholder_relcache_add(constraints); /* its cache reads the descriptor */
    FormData_qz_constraint foreign_key = {};
    foreign_key.contype = CONSTRAINT_FOREIGN;
    foreign_key.conrelid = 16390;
    CacheInvalidateHeapTuple(constraints,
                             CatalogFixture::struct_tuple(constraints, &foreign_key,
                                                          sizeof(foreign_key)),
                             nullptr);
    EXPECT_EQ(committed(), (std::vector<std::string>{"19:5:0", "-2:5:16390"}));
    placeholder_relcache_remove(ConstraintRelationId);

    /* In bootstrap, and for a table that is not a catalog, nothing is queued. */
    AtEOXact_Inval(false);
    SetProcessingMode(BootstrapProcessing);
    CacheInvalidateHeapTuple(roles, role_tuple, nullptr);
    SetProcessingMode(NormalProcessing);
    Relation user_table = make_relation(16400, "t", RELKIND_RELATION, {KIND_OID});
    CacheInvalidateHeapTuple(user_table, CatalogFixture::struct_tuple(user_table, &role.oid,
                                                                      sizeof(Oid)),
                             nullptr);
    EXPECT_TRUE(committed().empty());
}

/* The commit record lists catalog messages (earlier commands, then the last) before relation ones. */
TEST_F(InvalTest, CommitRecordOrder)
{
    CacheInvalidateRelcache(relation_with_id(16384));
    CacheInvalidateCatalog(2601);
    CommandEndInvalidationMessages();
    CacheInvalidateRelcache(relation_with_id(16385));
    CacheInvalidateCatalog(2602);
    EXPECT_EQ(committed(), (std::vector<std::string>{"-1:5:2601", "-1:5:2602", "-2:5:16384",
                                                     "-2:5:16385"}));
    InvalidationMessage *messages;
    bool init_file;
    ASSERT_EQ(xactGetCommittedInvalidationMessages(&messages, &init_file), 4);
    EXPECT_EQ(messages[0].catalog.catalog_id, 2601u);
    EXPECT_EQ(messages[1].catalog.catalog_id, 2602u);
    EXPECT_FALSE(init_file);
    CacheInvalidateRelcacheAll();
    xactGetCommittedInvalidationMessages(&messages, &init_file);
    EXPECT_TRUE(init_file) << "a message for every relation invalidates the init file";
}

/*
 * A change is applied to this process's caches at command end; an abort undoes that locally
 * and sends nothing; a commit sends every message to the queue.
 */
TEST_F(InvalTest, CommandEndAbortAndCommit)
{
    FormData_qz_authid old_row = role_row(40, "old");
    ItemPointerData tid = catalogs().add_row(AUTHID_LAYOUT, &old_row, sizeof(old_row));
    auto name_of_40 = [] {
        HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(40));
        std::string name = tuple != nullptr ? NameStr(((Form_qz_authid) GETSTRUCT(tuple))->rolname)
                                            : "(none)";
        if (tuple != nullptr)
            ReleaseSysCache(tuple);
        return name;
    };
    EXPECT_EQ(name_of_40(), "old");

    /* The transaction renames the role: visible to itself once its command ends. */
    Relation roles = catalogs().catalog(AUTHID_LAYOUT);
    FormData_qz_authid new_row = role_row(40, "new");
    HeapTuple old_tuple = CatalogFixture::struct_tuple(roles, &old_row, sizeof(old_row));
    HeapTuple new_tuple = CatalogFixture::struct_tuple(roles, &new_row, sizeof(new_row));
    ItemPointerData new_tid = catalogs().update_row(AUTHID_LAYOUT, tid, &new_row,
                                                    sizeof(new_row), false);
    CacheInvalidateHeapTuple(roles, old_tuple, new_tuple);
    EXPECT_EQ(name_of_40(), "old") << "not before the command ends";
    CommandEndInvalidationMessages();
    EXPECT_EQ(name_of_40(), "new");

    /* Abort: the row is back, and so is this process's cache; nobody else hears a thing. */
    uint64 counter = SharedInvalidMessageCounter;
    catalogs().update_row(AUTHID_LAYOUT, new_tid, &old_row, sizeof(old_row), false);
    AtEOXact_Inval(false);
    EXPECT_EQ(name_of_40(), "old");
    AcceptInvalidationMessages();
    EXPECT_EQ(SharedInvalidMessageCounter, counter) << "an abort sent messages";

    /*
     * Commit sends every queued message: both catalog-cache messages of the by-name cache
     * (the hashes of old and new names) and the by-OID one. Caches other tests of this
     * program made over the same catalog queue theirs too.
     */
    end_transaction();
    begin_transaction();
    CacheInvalidateHeapTuple(roles, old_tuple, new_tuple);
    InvalidationMessage *queued_messages;
    bool init_file;
    int queued = xactGetCommittedInvalidationMessages(&queued_messages, &init_file);
    EXPECT_GE(queued, 3);
    AtEOXact_Inval(true);
    AcceptInvalidationMessages();
    EXPECT_EQ(SharedInvalidMessageCounter, counter + queued);
}

/*
 * A change committed in another process reaches this one's next lookup through the queue:
 * the negative entry this process holds goes when the message is read.
 */
TEST_F(InvalTest, ChangeCommittedElsewhereIsSeenHere)
{
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(77)));
    Relation roles = catalogs().catalog(AUTHID_LAYOUT);
    FormData_qz_authid row = role_row(77, "elsewhere");

    ForkedChild child([&](ForkedChild &self) {
        become_forked_server_process();
        InitLockManagerAccess();
        HeapTuple tuple = CatalogFixture::struct_tuple(roles, &row, sizeof(row));
        CacheInvalidateHeapTuple(roles, tuple, nullptr);
        AtEOXact_Inval(true);
        self.send(1);
        return 0;
    });
    ASSERT_EQ(child.receive(), 1u);
    EXPECT_EQ(child.wait(), 0);

    /* The catalog is shared storage: the committed row is there for this process too. */
    catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row), false);
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(77)))
        << "before its messages are read, the negative entry answers";
    AcceptInvalidationMessages(); /* as at the next transaction start */
    EXPECT_TRUE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(77)));
}

int reset_callbacks = 0;

void
count_reset(Datum arg, int cache_id, uint32 hash_value)
{
    if (hash_value == 0)
        reset_callbacks++;
}

/* A reader that fell so far behind that messages were lost rebuilds everything and is right. */
TEST_F(InvalTest, QueueOverflowResetsEveryCache)
{
    FormData_qz_authid row = role_row(50, "before");
    ItemPointerData tid = catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row));
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("before")), 50u);
    CacheRegisterSyscacheCallback(CACHE_ROLE_BY_NAME, count_reset, 0);

    /* The rename's own message is lost among thousands about another database. */
    FormData_qz_authid renamed = role_row(50, "after");
    catalogs().update_row(AUTHID_LAYOUT, tid, &renamed, sizeof(renamed), false);
    InvalidationMessage other = {};
    other.snapshot.id = SHAREDINVALSNAPSHOT_ID;
    other.snapshot.database_id = 999;
    for (int i = 0; i < 5000; i++)
        SendSharedInvalidMessages((const SharedInvalMessage *) &other, 1);

    AcceptInvalidationMessages();
    EXPECT_GE(reset_callbacks, 1) << "callbacks hear of the reset with hash 0";
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("before")), InvalidOid);
    EXPECT_EQ(GetSysCacheOid1(CACHE_ROLE_BY_NAME, 1, CStringGetDatum("after")), 50u);
}

int relcache_calls = 0;
Oid last_relcache = 1;

void
note_relcache(Datum arg, Oid relid)
{
    relcache_calls++;
    last_relcache = relid;
}

/* Messages by kind: which database they concern, and the kinds that do not exist. */
TEST_F(InvalTest, ExecutingMessagesByKind)
{
    CacheRegisterRelcacheCallback(note_relcache, 0);
    struct Case
    {
        const char *shows;
        int8 kind;
        Oid database;
        int calls; /* relcache callbacks expected */
    };
    const Case cases[] = {
        {"a relation of this database", SHAREDINVALRELCACHE_ID, 5, 1},
        {"a shared relation", SHAREDINVALRELCACHE_ID, 0, 1},
        {"another database's relation is ignored", SHAREDINVALRELCACHE_ID, 6, 0},
        {"a relation map of another database is ignored", SHAREDINVALRELMAP_ID, 6, 0},
        {"a snapshot message of this database", SHAREDINVALSNAPSHOT_ID, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        relcache_calls = 0;
        InvalidationMessage message = {};
        message.relcache.id = c.kind;
        message.relcache.database_id = c.database;
        message.relcache.relation_id = 16384;
        LocalExecuteInvalidationMessage(&message);
        EXPECT_EQ(relcache_calls, c.calls);
    }
    EXPECT_EQ(last_relcache, 16384u);

    /* A catalog-cache message of another database leaves this one's entry alone. */
    FormData_qz_authid row = role_row(60, "kept");
    ItemPointerData tid = catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row));
    EXPECT_TRUE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(60)));
    catalogs().delete_row(AUTHID_LAYOUT, tid, false);
    InvalidationMessage message = {};
    message.catcache.id = CACHE_ROLE_BY_OID;
    message.catcache.database_id = 6;
    message.catcache.hash_value = GetSysCacheHashValue1(CACHE_ROLE_BY_OID, 60);
    LocalExecuteInvalidationMessage(&message);
    EXPECT_TRUE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(60)));
    message.catcache.database_id = 0;
    LocalExecuteInvalidationMessage(&message);
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(60)));

    message.catcache.id = 85;
    ErrorData *error = capture_error([&] { LocalExecuteInvalidationMessage(&message); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid cache ID: 85");
}

TEST(InvalDeathTest, UnknownMessageKindEndsTheProcess)
{
    InvalidationMessage message = {};
    message.id = -7;
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            LocalExecuteInvalidationMessage(&message);
        },
        testing::ExitedWithCode(1),
                "FATAL:  unrecognized SI message ID: -7");
}

void
ignore_syscache(Datum arg, int cache_id, uint32 hash_value)
{
}

void
ignore_relation(Datum arg, Oid relid)
{
}

/* Registries are full at 64, 10 and 10: one more ends the process. */
TEST(InvalDeathTest, FullRegistriesEndTheProcess)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            for (int i = 0; i < 64; i++)
                CacheRegisterSyscacheCallback(i % SysCacheSize, ignore_syscache, 0);
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            for (int i = 0; i < 64; i++)
                CacheRegisterSyscacheCallback(i % SysCacheSize, ignore_syscache, 0);
            CacheRegisterSyscacheCallback(0, ignore_syscache, 0);
        },
        testing::ExitedWithCode(1), "FATAL:  out of syscache_callback_list slots");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            CacheRegisterSyscacheCallback(SysCacheSize, ignore_syscache, 0);
        },
                testing::ExitedWithCode(1), "FATAL:  invalid cache ID: 85");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            for (int i = 0; i < 11; i++)
                CacheRegisterRelcacheCallback(ignore_relation, 0);
        },
        testing::ExitedWithCode(1), "FATAL:  out of relcache_callback_list slots");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            for (int i = 0; i < 11; i++)
                CacheRegisterRelSyncCallback(ignore_relation, 0);
        },
        testing::ExitedWithCode(1), "FATAL:  out of relsync_callback_list slots");
}

std::vector<int> callback_order;

/* A cache's callbacks run in registration order, and only for that cache. */
TEST_F(InvalTest, CallbacksRunInRegistrationOrder)
{
    CacheRegisterSyscacheCallback(
        CACHE_TYPE_BY_OID, [](Datum arg, int, uint32) { callback_order.push_back(1); }, 0);
    CacheRegisterSyscacheCallback(
        CACHE_CLASS_BY_OID, [](Datum arg, int, uint32) { callback_order.push_back(9); }, 0);
    CacheRegisterSyscacheCallback(
        CACHE_TYPE_BY_OID, [](Datum arg, int, uint32) { callback_order.push_back(2); }, 0);
    CallSyscacheCallbacks(CACHE_TYPE_BY_OID, 7);
    EXPECT_EQ(callback_order, (std::vector<int>{1, 2}));
    ErrorData *error = capture_error([] { CallSyscacheCallbacks(-1, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid cache ID: -1");
}

} // namespace
