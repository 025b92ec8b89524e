/*
 * lock_test.cpp
 *    The heavyweight lock manager: the pinned conflict table and names, holds counted per
 *    resource owner without touching shared state, the fast path with its group limit and
 *    the transfer of holds by a strong request, the application modes, waits in queue order,
 *    deadlocks found at once and by the detector, a soft deadlock resolved by reordering, the
 *    lock timeout, the lock-wait log lines, status snapshots and conflict lists, and the
 *    state a failed or interrupted request leaves.
 *
 * Multi-process cases run each lock user in a forked process driven by commands over a
 * pipe; errors and server-log lines of a child are written to files in the segment's
 * directory for the test to read.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <signal.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "access/transam.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_class.h"
#include "error_capture.h"
#include "forked_child.h"
#include "lib/stringinfo.h"
#include "port/process.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "test_shmem.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

namespace {

constexpr Oid TEST_DATABASE = 5;

/* The tags the commands name by index. */
enum TagIndex : uint64
{
    TAG_RELATION = 0,  /* relation 1000 of the test database */
    TAG_OBJECT_L = 1,  /* catalog objects: never the fast path */
    TAG_OBJECT_M = 2,
    TAG_SHARED_CATALOG = 3,
    TAG_EXTEND = 4,    /* extension of relation 1000 */
    TAG_TRANSACTION = 5, /* transaction 742 */
};

LockTag
tag_of(uint64 index)
{
    LockTag tag;
    switch (index) {
    case TAG_RELATION:
        SET_LOCKTAG_RELATION(tag, TEST_DATABASE, 1000);
        break;
    case TAG_OBJECT_L:
        SET_LOCKTAG_OBJECT(tag, TEST_DATABASE, 2600, 1, 0);
        break;
    case TAG_OBJECT_M:
        SET_LOCKTAG_OBJECT(tag, TEST_DATABASE, 2600, 2, 0);
        break;
    case TAG_TRANSACTION:
        SET_LOCKTAG_TRANSACTION(tag, 742);
        break;
    case TAG_SHARED_CATALOG:
        SET_LOCKTAG_RELATION(tag, InvalidOid, AuthIdRelationId);
        break;
    default:
        SET_LOCKTAG_RELATION_EXTEND(tag, TEST_DATABASE, 1000);
        break;
    }
    return tag;
}

/* ---------------------------------------------------------------- process set-up */

volatile sig_atomic_t cancel_seen = 0;

/* What the connection layer's cancel handler does: mark the cancel, wake the process. */
void
cancel_handler(int signo)
{
    cancel_seen = 1;
    QueryCancelPending = true;
    InterruptPending = true;
    SetLatch(MyLatch);
}

std::string log_file_path;

void
record_log_line(ErrorData *edata)
{
    if (edata->level != LOG || log_file_path.empty())
        return;
    std::ofstream out(log_file_path, std::ios::app);
    out << edata->message << "\n"
        << (edata->detail_for_log ? edata->detail_for_log : "") << "\n---\n";
}

/* Gives the process lock access as a session in the test database would have it. */
void
become_lock_user(Oid database)
{
    MyDatabaseId = database;
    MyProc->databaseId = database;
    /* Into the process array, as a session enters it, so that others can find it by pid. */
    InitProcessPhase2();
    InitLockManagerAccess();
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "lock test");
    InitializeTimeouts();
    RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
    RegisterTimeout(TIMEOUT_LOCK, lock_timeout_fired);
    zksignal_be(SIGINT, cancel_handler);
}

void
stop_being_lock_user(void)
{
    LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    LockReleaseAll(USER_LOCKMETHOD, true);
    ResourceOwner owner = CurrentResourceOwner;
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
    zksignal_be(SIGINT, SIG_DFL);
    disable_all_timeouts(false);
}

std::string
read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* ---------------------------------------------------------------- command-driven children */

enum Command : uint64
{
    CMD_ACQUIRE = 1,      /* tag, mode, flags: 1 dontWait, 2 session, 4 log failure */
    CMD_RELEASE = 2,      /* tag, mode */
    CMD_RELEASE_ALL = 3,  /* transaction end: every lock, session locks included */
    CMD_PID = 4,
    CMD_EXIT = 5,
    CMD_STATUS_FASTPATH = 6, /* tag, mode: 1 when held through a slot, else 0 */
    CMD_BEGIN_VXID = 7,   /* tag field: local transaction id; replies the process number */
    CMD_END_VXID = 8,
    CMD_WAIT_VXID = 9,    /* tag: process number, mode: local id, flags 1: do not wait */
    CMD_LEAD_GROUP = 10,  /* replies the process number */
    CMD_JOIN_GROUP = 11,  /* tag: the leader's process number, flags: its pid */
    CMD_CANCEL_SEEN = 12, /* runs queued signals; replies whether a cancel arrived */
    CMD_XACT_WAIT = 13,   /* waits for transaction 742 while "updating" tuple (3,4) */
    CMD_WAIT_FOR_LOCKERS = 14, /* tag, mode: waits for the holders of conflicting locks */
};

constexpr uint64 FLAG_DONT_WAIT = 1;
constexpr uint64 FLAG_SESSION = 2;
constexpr uint64 FLAG_LOG_FAILURE = 4;

/* Reply of an acquisition that raised an error; the error is in the child's error file. */
constexpr uint64 REPLY_ERROR = 100;

uint64
command(Command cmd, uint64 tag = 0, LOCKMODE mode = 0, uint64 flags = 0)
{
    return ((uint64) cmd << 56) | (tag << 40) | ((uint64) mode << 24) | flags;
}

class LockUser
{
public:
    LockUser(const std::string &directory, Oid database = TEST_DATABASE,
             BackendType type = B_BACKEND)
        : directory_(directory)
    {
        child_ = std::make_unique<ForkedChild>([this, database, type](ForkedChild &parent) {
            become_forked_server_process(type);
            become_lock_user(database);
            log_file_path = log_path_of(getpid());
            emit_log_hook = record_log_line;
            return serve(parent);
        });
        child_->send(command(CMD_PID));
        pid_ = (int) child_->receive();
    }

    ~LockUser()
    {
        /*
         * A child still asleep in a lock wait never reads the command: after a grace
         * period it is killed, so that a failed test ends instead of hanging.
         */
        child_->send(command(CMD_EXIT));
        for (;;) {
            if (!child_->ready_within(5000)) {
                ADD_FAILURE() << "lock user " << pid_ << " did not finish";
                kill(pid_, SIGKILL);
                break;
            }
            if (child_->receive() == UINT64_MAX)
                break;
        }
        child_->wait();
    }

    /* Starts an acquisition; its reply comes through reply(). */
    void start_acquire(uint64 tag, LOCKMODE mode, uint64 flags = 0)
    {
        child_->send(command(CMD_ACQUIRE, tag, mode, flags));
    }

    uint64 acquire(uint64 tag, LOCKMODE mode, uint64 flags = 0)
    {
        start_acquire(tag, mode, flags);
        return reply();
    }

    uint64 reply() { return child_->receive(); }
    bool replied_within(int milliseconds) { return child_->ready_within(milliseconds); }

    void send_raw(uint64 message) { child_->send(message); }

    void start_release(uint64 tag, LOCKMODE mode)
    {
        child_->send(command(CMD_RELEASE, tag, mode));
    }

    void release(uint64 tag, LOCKMODE mode)
    {
        child_->send(command(CMD_RELEASE, tag, mode));
        EXPECT_EQ(reply(), 1u);
    }

    void release_all()
    {
        child_->send(command(CMD_RELEASE_ALL));
        EXPECT_EQ(reply(), 0u);
    }

    int pid() const { return pid_; }
    std::string error_text() const { return read_file(error_path_of(pid_)); }
    std::string log_text() const { return read_file(log_path_of(pid_)); }

private:
    std::string error_path_of(int pid) const
    {
        return directory_ + "/error_" + std::to_string(pid);
    }
    std::string log_path_of(int pid) const { return directory_ + "/log_" + std::to_string(pid); }

    /* The first step of a transaction abort, then the error for the test to read. */
    void report_error(ForkedChild &parent, ErrorData *error)
    {
        LockErrorCleanup();
        {
            std::ofstream out(error_path_of(getpid()), std::ios::trunc);
            out << unpack_sql_state(error->sqlstate) << "\n"
                << error->message << "\n"
                << (error->detail ? error->detail : "") << "\n"
                << (error->hint ? error->hint : "") << "\n";
            if (error->context != nullptr)
                out << error->context << "\n";
        }
        parent.send(REPLY_ERROR);
    }

    int serve(ForkedChild &parent)
    {
        for (;;) {
            uint64 message = parent.receive();
            Command cmd = (Command) (message >> 56);
            uint64 tag_index = (message >> 40) & 0xFFFF;
            LOCKMODE mode = (LOCKMODE) ((message >> 24) & 0xFFFF);
            uint64 flags = message & 0xFFFFFF;
            LockTag tag = tag_of(tag_index);

            switch (cmd) {
            case CMD_ACQUIRE: {
                LockAcquireResult result = LOCK_NOT_AVAILABLE;
                ErrorData *error = capture_error([&] {
                    result = LockAcquireExtended(&tag, mode, (flags & FLAG_SESSION) != 0,
                                                 (flags & FLAG_DONT_WAIT) != 0, true, nullptr,
                                                 (flags & FLAG_LOG_FAILURE) != 0);
                });
                if (error != nullptr)
                    report_error(parent, error);
                else
                    parent.send((uint64) result);
                break;
            }
            case CMD_XACT_WAIT: {
                FormData_qz_class class_row;
                memset(&class_row, 0, sizeof(class_row));
                strcpy(NameStr(class_row.relname), "accounts");
                RelationData relation;
                memset(&relation, 0, sizeof(relation));
                relation.class_row = &class_row;
                ItemPointerData tid;
                ItemPointerSet(&tid, 3, 4);
                ErrorData *error =
                    capture_error([&] { XactLockTableWait(742, &relation, &tid, XLTW_Update); });
                if (error != nullptr)
                    report_error(parent, error);
                else
                    parent.send(0);
                break;
            }
            case CMD_RELEASE:
                parent.send(LockRelease(&tag, mode, false) ? 1 : 0);
                break;
            case CMD_RELEASE_ALL:
                LockReleaseAll(DEFAULT_LOCKMETHOD, true);
                LockReleaseAll(USER_LOCKMETHOD, true);
                parent.send(0);
                break;
            case CMD_PID:
                parent.send((uint64) getpid());
                break;
            case CMD_STATUS_FASTPATH: {
                LockStatusSnapshot *status = GetLockStatusData();
                uint64 fast = 0;
                for (int i = 0; i < status->count; i++) {
                    if (status->locks[i].pid == MyProcPid &&
                        memcmp(&status->locks[i].tag, &tag, sizeof(tag)) == 0)
                        fast = status->locks[i].fastpath ? 1 : 0;
                }
                parent.send(fast);
                break;
            }
            case CMD_BEGIN_VXID:
                MyProc->vxid.localXid = (uint32) tag_index;
                VirtualXactLockTableInsert(MyProc->vxid);
                parent.send((uint64) MyProcNumber);
                break;
            case CMD_END_VXID:
                VirtualXactLockTableCleanup();
                MyProc->vxid.localXid = 0;
                parent.send(0);
                break;
            case CMD_WAIT_VXID: {
                VirtualXactId vxid = {(ProcNumber) tag_index, (uint32) mode};
                parent.send(VirtualXactLock(vxid, (flags & FLAG_DONT_WAIT) == 0) ? 1 : 0);
                break;
            }
            case CMD_LEAD_GROUP:
                BecomeLockGroupLeader();
                parent.send((uint64) MyProcNumber);
                break;
            case CMD_JOIN_GROUP:
                parent.send(BecomeLockGroupMember(GetQZProcByNumber((ProcNumber) tag_index),
                                                  (int) flags)
                                ? 1
                                : 0);
                break;
            case CMD_CANCEL_SEEN:
                qzwin32_dispatch_queued_signals();
                parent.send(cancel_seen ? 1 : 0);
                QueryCancelPending = false;
                InterruptPending = false;
                break;
            case CMD_WAIT_FOR_LOCKERS:
                WaitForLockers(tag, mode, true);
                parent.send(0);
                break;
            case CMD_EXIT:
            default:
                stop_being_lock_user();
                return 0;
            }
        }
    }

    std::string directory_;
    std::unique_ptr<ForkedChild> child_;
    int pid_ = 0;
};

/* ---------------------------------------------------------------- fixture */

TestShmemSettings
lock_settings(void)
{
    TestShmemSettings settings;
    settings.max_connections = 8;
    return settings;
}

class LockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        saved_deadlock_timeout_ = DeadlockTimeout;
        saved_lock_timeout_ = LockTimeout;
        saved_log_lock_waits_ = log_lock_waits;
        saved_max_locks_ = max_locks_per_transaction;
        max_locks_per_transaction = 64;
        shmem_ = std::make_unique<TestSharedMemory>(lock_settings());
        /* After the segment, which may set every setting to its boot value. */
        DeadlockTimeout = 20;
        LockTimeout = 0;
        log_lock_waits = false;
        /* No log runs here: AccessExclusiveLocks are not logged for standbys. */
        saved_wal_level_ = wal_level;
        wal_level = WAL_LEVEL_MINIMAL;
        /*
         * The transactions whose locks the tests take (ids below 1000) have ended as far as
         * the process array knows; only their locks say otherwise.
         */
        TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(1000);
        TransamVariables->nextFullXid = FullTransactionIdFromU64(1001);
        shmem_->take_process_entry();
        become_lock_user(TEST_DATABASE);
    }

    void TearDown() override
    {
        stop_being_lock_user();
        shmem_.reset();
        DeadlockTimeout = saved_deadlock_timeout_;
        LockTimeout = saved_lock_timeout_;
        log_lock_waits = saved_log_lock_waits_;
        max_locks_per_transaction = saved_max_locks_;
        wal_level = saved_wal_level_;
        MyDatabaseId = InvalidOid;
    }

    std::unique_ptr<LockUser> start_user(Oid database = TEST_DATABASE,
                                         BackendType type = B_BACKEND)
    {
        return std::make_unique<LockUser>(shmem_->directory(), database, type);
    }

    /* The status instance of pid on tag; null when none. */
    static const LockInstance *find_instance(const LockStatusSnapshot *status, int pid,
                                             const LockTag &tag)
    {
        for (int i = 0; i < status->count; i++) {
            if (status->locks[i].pid == pid &&
                memcmp(&status->locks[i].tag, &tag, sizeof(tag)) == 0)
                return &status->locks[i];
        }
        return nullptr;
    }

    /* Waits until pid is queued for a lock. */
    static bool wait_until_waiting(int pid)
    {
        for (int tries = 0; tries < 2000; tries++) {
            BlockerStatusSnapshot *data = GetBlockerStatusData(pid);
            bool waiting = data->procCount > 0;
            if (waiting)
                return true;
            qz_usleep(1000);
        }
        return false;
    }

    std::unique_ptr<TestSharedMemory> shmem_;

private:
    int saved_deadlock_timeout_;
    int saved_lock_timeout_;
    bool saved_log_lock_waits_;
    int saved_max_locks_;
    int saved_wal_level_ = 0;
};

/* ---------------------------------------------------------------- tables */

TEST(LockTables, ConflictMasksAndNamesArePinned)
{
    struct Case
    {
        LOCKMODE mode;
        const char *name;
        LOCKMASK mask;
    };
    const Case cases[] = {
        {1, "AccessShareLock", 0x100},       {2, "RowShareLock", 0x180},
        {3, "RowExclusiveLock", 0x1E0},      {4, "ShareUpdateExclusiveLock", 0x1F0},
        {5, "ShareLock", 0x1D8},             {6, "ShareRowExclusiveLock", 0x1F8},
        {7, "ExclusiveLock", 0x1FC},         {8, "AccessExclusiveLock", 0x1FE},
        {9, "ApplicationShareLock", 0x400},  {10, "ApplicationExclusiveLock", 0x600},
    };
    EXPECT_EQ(default_lockmethod.numLockModes, 10);
    EXPECT_STREQ(default_lockmethod.lockModeNames[0], "INVALID");
    for (const Case &c : cases) {
        EXPECT_EQ(default_lockmethod.conflictTab[c.mode], c.mask) << c.name;
        EXPECT_STREQ(GetLockmodeName(DEFAULT_LOCKMETHOD, c.mode), c.name);
        EXPECT_STREQ(GetLockmodeName(USER_LOCKMETHOD, c.mode), c.name);
        /* The table is symmetric. */
        for (LOCKMODE other = 1; other <= 10; other++)
            EXPECT_EQ(DoLockModesConflict(c.mode, other), DoLockModesConflict(other, c.mode));
    }
    /* The application modes meet the regular ones nowhere. */
    for (LOCKMODE regular = 1; regular <= 8; regular++) {
        EXPECT_FALSE(DoLockModesConflict(regular, ApplicationShareLock));
        EXPECT_FALSE(DoLockModesConflict(regular, ApplicationExclusiveLock));
    }

    const char *const tag_names[] = {"relation",  "extend",       "frozenid", "page",
                                     "tuple",     "transactionid", "virtualxid", "spectoken",
                                     "object",    "userlock",     "advisory", "applytransaction"};
    for (uint16 type = 0; type < lengthof(tag_names); type++)
        EXPECT_STREQ(GetLockNameFromTagType(type), tag_names[type]);
    EXPECT_STREQ(GetLockNameFromTagType(12), "???");
}

TEST(LockTables, TagsAreDescribedForMessages)
{
    struct Case
    {
        LockTag tag;
        const char *text;
    };
    auto make = [](uint32 id1, uint32 id2, uint32 id3, uint16 id4, uint8 type) {
        LockTag tag;
        set_lock_tag(&tag, id1, id2, id3, id4, (LockTagType) type, DEFAULT_LOCKMETHOD);
        return tag;
    };
    const Case cases[] = {
        {make(5, 1000, 0, 0, 0), "relation 1000 of database 5"},
        {make(5, 1000, 0, 0, 1), "extension of relation 1000 of database 5"},
        {make(5, 0, 0, 0, 2), "qz_database.datfrozenxid of database 5"},
        {make(5, 1000, 7, 0, 3), "page 7 of relation 1000 of database 5"},
        {make(5, 1000, 7, 3, 4), "tuple (7,3) of relation 1000 of database 5"},
        {make(742, 0, 0, 0, 5), "transaction 742"},
        {make(3, 12, 0, 0, 6), "virtual transaction 3/12"},
        {make(742, 9, 0, 0, 7), "speculative token 9 of transaction 742"},
        {make(5, 2600, 17, 0, 8), "object 17 of class 2600 of database 5"},
        {make(1, 2, 3, 0, 9), "user lock [1,2,3]"},
        {make(5, 0, 42, 1, 10), "advisory lock [5,0,42,1]"},
        {make(5, 16400, 900, 2, 11), "remote transaction 900 of subscription 16400 of database 5"},
        {make(5, 0, 0, 0, 12), "unrecognized locktag type 12"},
    };
    for (const Case &c : cases) {
        StringInfoData text;
        initStringInfo(&text);
        DescribeLockTag(&text, &c.tag);
        EXPECT_STREQ(text.data, c.text);
        pfree(text.data);
    }
}

/* ---------------------------------------------------------------- one process */

TEST_F(LockTest, HoldsAreCountedLocallyAndOnlyTheLastReleaseReachesSharedState)
{
    LockTag tag = tag_of(TAG_OBJECT_L);
    LOCALLOCK *local = nullptr;

    EXPECT_EQ(LockAcquireExtended(&tag, ExclusiveLock, false, false, true, &local, false),
              LOCK_ACQUIRED);
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ALREADY_HELD);
    MarkLockClear(local);
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ALREADY_CLEAR);
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, true, false), LOCK_ALREADY_CLEAR);
    EXPECT_EQ(local->holdCount, 4);
    EXPECT_EQ(local->ownerCount, 2) << "the transaction's owner and the session";
    EXPECT_EQ(LockWaiterCount(&tag), 1);

    /* Three of the four releases change nothing shared. */
    EXPECT_TRUE(LockRelease(&tag, ExclusiveLock, true));
    EXPECT_TRUE(LockRelease(&tag, ExclusiveLock, false));
    EXPECT_TRUE(LockRelease(&tag, ExclusiveLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 1);
    EXPECT_TRUE(LockHeldByMe(&tag, ExclusiveLock, false));
    EXPECT_TRUE(LockRelease(&tag, ExclusiveLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 0);
    EXPECT_FALSE(LockHeldByMe(&tag, ExclusiveLock, false));

    /* After the last release the next grant is new and not clear. */
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ACQUIRED);
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ALREADY_HELD);
}

TEST_F(LockTest, ReleaseByTheWrongOwnerWarnsAndChangesNothing)
{
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ACQUIRED);
    EXPECT_FALSE(LockRelease(&tag, ShareLock, true)) << "a session release of a transaction hold";
    EXPECT_FALSE(LockRelease(&tag, ExclusiveLock, false)) << "a mode never taken";
    EXPECT_TRUE(LockHeldByMe(&tag, ShareLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 1);
    EXPECT_TRUE(LockRelease(&tag, ShareLock, false));
}

TEST_F(LockTest, TransactionEndKeepsSessionHoldsUnlessAborting)
{
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(LockAcquire(&tag, ShareLock, true, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ALREADY_HELD);
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ALREADY_HELD);

    /* Commit: the two transaction holds go, the session hold stays with its own count. */
    LockReleaseAll(DEFAULT_LOCKMETHOD, false);
    EXPECT_TRUE(LockHeldByMe(&tag, ShareLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 1);
    EXPECT_TRUE(LockRelease(&tag, ShareLock, true));
    EXPECT_FALSE(LockHeldByMe(&tag, ShareLock, false));

    /* Abort of the default method drops session holds too. */
    ASSERT_EQ(LockAcquire(&tag, ShareLock, true, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ALREADY_HELD);
    LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    EXPECT_FALSE(LockHeldByMe(&tag, ShareLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 0);
}

TEST_F(LockTest, SubtransactionOwnersHandHoldsToTheirParentOrDropThem)
{
    LockTag tag = tag_of(TAG_OBJECT_L);
    ResourceOwner top = CurrentResourceOwner;
    ResourceOwner child = ResourceOwnerCreate(top, "subtransaction");

    CurrentResourceOwner = child;
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ACQUIRED);
    LockReassignCurrentOwner(nullptr, 0);
    CurrentResourceOwner = top;
    /* The parent now owns the hold: releasing it as the parent works. */
    EXPECT_TRUE(LockRelease(&tag, ShareLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 0);

    CurrentResourceOwner = child;
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ALREADY_HELD);
    LOCALLOCK *local = nullptr;
    ASSERT_EQ(LockAcquireExtended(&tag, ShareLock, false, false, true, &local, false),
              LOCK_ALREADY_HELD);
    LockReleaseCurrentOwner(&local, 1);
    CurrentResourceOwner = top;
    EXPECT_FALSE(LockHeldByMe(&tag, ShareLock, false)) << "abort drops every hold at once";
    EXPECT_EQ(LockWaiterCount(&tag), 0);
    ResourceOwnerDelete(child);
}

TEST_F(LockTest, OwnerReleaseHandsOverOrDropsLocksWhetherRememberedOrNot)
{
    ResourceOwner top = CurrentResourceOwner;
    ResourceOwner saved_top_transaction = TopTransactionResourceOwner;
    TopTransactionResourceOwner = top;

    /* 3 locks fit the owner's cache; 20 overflow it and make the release scan everything. */
    for (int count : {3, 20}) {
        for (bool commit : {true, false}) {
            ResourceOwner child = ResourceOwnerCreate(top, "subtransaction");
            CurrentResourceOwner = child;
            std::vector<LockTag> tags;
            for (int i = 0; i < count; i++) {
                LockTag tag;
                SET_LOCKTAG_OBJECT(tag, TEST_DATABASE, 2600, 500 + i, 0);
                tags.push_back(tag);
                ASSERT_EQ(LockAcquire(&tag, ShareLock, false, false), LOCK_ACQUIRED);
            }
            /* One lock the parent holds already, and one for the session: both stay. */
            CurrentResourceOwner = top;
            ASSERT_EQ(LockAcquire(&tags[0], ShareLock, false, false), LOCK_ALREADY_HELD);
            LockTag session = tag_of(TAG_OBJECT_M);
            ASSERT_EQ(LockAcquire(&session, ShareLock, true, false), LOCK_ACQUIRED);

            ResourceOwnerRelease(child, RESOURCE_RELEASE_LOCKS, commit, false);
            ResourceOwnerDelete(child);
            for (int i = 0; i < count; i++) {
                bool held = commit || i == 0;
                EXPECT_EQ(LockHeldByMe(&tags[i], ShareLock, false), held)
                    << count << " locks, commit " << commit << ", lock " << i;
                EXPECT_EQ(LockWaiterCount(&tags[i]), held ? 1 : 0);
            }
            EXPECT_TRUE(LockHeldByMe(&session, ShareLock, false));

            /* The top-level owner's lock phase ends the transaction's locks only. */
            ResourceOwnerRelease(top, RESOURCE_RELEASE_LOCKS, true, true);
            for (int i = 0; i < count; i++)
                EXPECT_FALSE(LockHeldByMe(&tags[i], ShareLock, false));
            EXPECT_TRUE(LockHeldByMe(&session, ShareLock, false));
            ASSERT_TRUE(LockRelease(&session, ShareLock, true));
        }
    }
    TopTransactionResourceOwner = saved_top_transaction;
}

TEST_F(LockTest, HeldByMeOrStrongerSkipsTheApplicationModes)
{
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(LockAcquire(&tag, AccessExclusiveLock, false, false), LOCK_ACQUIRED);
    EXPECT_TRUE(LockHeldByMe(&tag, AccessShareLock, true));
    EXPECT_FALSE(LockHeldByMe(&tag, AccessShareLock, false));
    ASSERT_TRUE(LockRelease(&tag, AccessExclusiveLock, false));

    ASSERT_EQ(LockAcquire(&tag, ApplicationExclusiveLock, false, false), LOCK_ACQUIRED);
    EXPECT_FALSE(LockHeldByMe(&tag, AccessShareLock, true));
    EXPECT_TRUE(LockHeldByMe(&tag, ApplicationExclusiveLock, false));
}

TEST_F(LockTest, AModeTheSharedTableAlreadyHoldsIsRefusedWithoutMiscounting)
{
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(LockAcquire(&tag, ExclusiveLock, true, false), LOCK_ACQUIRED);
    /* The local table forgets the hold; the shared one still has it. */
    InitLockManagerAccess();
    ErrorData *error = capture_error([&] { LockAcquire(&tag, ExclusiveLock, true, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "lock ExclusiveLock on object 5/2600/1 is already held");
    LockErrorCleanup();
    EXPECT_EQ(LockWaiterCount(&tag), 1) << "the refused request is not counted";

    /* Transaction end still finds the hold through the process's own lists. */
    LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    EXPECT_EQ(LockWaiterCount(&tag), 0);
}

TEST_F(LockTest, BadMethodsAndModesAreRefused)
{
    LockTag tag = tag_of(TAG_OBJECT_L);
    LockTag bad_method = tag;
    bad_method.method = 3;

    ErrorData *error = capture_error([&] { LockAcquire(&bad_method, ShareLock, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized lock method: 3");
    for (LOCKMODE mode : {0, 11}) {
        error = capture_error([&] { LockAcquire(&tag, mode, false, false); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), "unrecognized lock mode: " + std::to_string(mode));
    }
    EXPECT_EQ(LockWaiterCount(&tag), 0);
}

/* ---------------------------------------------------------------- fast path */

/* Relations of one fast-path group: (oid * 49157) mod 4 alike. */
std::vector<Oid>
relations_of_group(uint32 group, int count)
{
    std::vector<Oid> oids;
    for (Oid oid = 20000; (int) oids.size() < count; oid++) {
        if ((uint64) oid * 49157 % (uint64) FastPathLockGroupsPerBackend == group)
            oids.push_back(oid);
    }
    return oids;
}

TEST_F(LockTest, AFullFastPathGroupSendsTheNextRelationToTheSharedTable)
{
    ASSERT_EQ(FastPathLockGroupsPerBackend, 4);
    std::vector<Oid> group0 = relations_of_group(0, 17);
    Oid other_group = relations_of_group(1, 1)[0];

    for (Oid oid : group0) {
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, TEST_DATABASE, oid);
        ASSERT_EQ(LockAcquire(&tag, RowExclusiveLock, false, false), LOCK_ACQUIRED);
    }
    LockTag other;
    SET_LOCKTAG_RELATION(other, TEST_DATABASE, other_group);
    ASSERT_EQ(LockAcquire(&other, AccessShareLock, false, false), LOCK_ACQUIRED);

    LockStatusSnapshot *status = GetLockStatusData();
    for (size_t i = 0; i < group0.size(); i++) {
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, TEST_DATABASE, group0[i]);
        const LockInstance *instance = find_instance(status, MyProcPid, tag);
        ASSERT_NE(instance, nullptr) << group0[i];
        EXPECT_EQ(instance->fastpath, i < 16) << "relation " << i + 1 << " of the group";
        EXPECT_EQ(instance->heldModes, LOCKBIT_ON(RowExclusiveLock));
    }
    const LockInstance *instance = find_instance(status, MyProcPid, other);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->fastpath) << "another group still has room";

    /* A release frees its slot: the group takes a relation again. */
    LockTag first;
    SET_LOCKTAG_RELATION(first, TEST_DATABASE, group0[0]);
    ASSERT_TRUE(LockRelease(&first, RowExclusiveLock, false));
    LockTag again;
    SET_LOCKTAG_RELATION(again, TEST_DATABASE, relations_of_group(0, 18)[17]);
    ASSERT_EQ(LockAcquire(&again, RowExclusiveLock, false, false), LOCK_ACQUIRED);
    status = GetLockStatusData();
    instance = find_instance(status, MyProcPid, again);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->fastpath);
}

TEST_F(LockTest, OnlyWeakLocksOfTheOwnDatabaseTakeTheFastPath)
{
    struct Case
    {
        LockTag tag;
        LOCKMODE mode;
        bool fastpath;
    };
    LockTag relation = tag_of(TAG_RELATION);
    LockTag shared_catalog = tag_of(TAG_SHARED_CATALOG);
    LockTag other_database;
    SET_LOCKTAG_RELATION(other_database, TEST_DATABASE + 1, 1000);
    LockTag object = tag_of(TAG_OBJECT_L);
    const Case cases[] = {
        {relation, AccessShareLock, true},
        {relation, RowShareLock, true},
        {relation, RowExclusiveLock, true},
        {relation, ShareUpdateExclusiveLock, false},
        {shared_catalog, AccessShareLock, false},
        {other_database, AccessShareLock, false},
        {object, AccessShareLock, false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(LockAcquire(&c.tag, c.mode, false, false), LOCK_ACQUIRED);
        LockStatusSnapshot *status = GetLockStatusData();
        const LockInstance *instance = find_instance(status, MyProcPid, c.tag);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->fastpath, c.fastpath) << GetLockmodeName(1, c.mode);
        ASSERT_TRUE(LockRelease(&c.tag, c.mode, false));
    }

    /* ShareUpdateExclusiveLock raises no strong count: weak locks still use slots. */
    ASSERT_EQ(LockAcquire(&relation, ShareUpdateExclusiveLock, false, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&relation, AccessShareLock, false, false), LOCK_ACQUIRED);
    const LockInstance *instance = find_instance(GetLockStatusData(), MyProcPid, relation);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->fastpath || instance->heldModes == LOCKBIT_ON(ShareUpdateExclusiveLock));
}

TEST_F(LockTest, AStrongRequestMovesOtherProcessesFastPathHolds)
{
    LockTag relation = tag_of(TAG_RELATION);
    auto holder = start_user();

    ASSERT_EQ(holder->acquire(TAG_RELATION, RowExclusiveLock), (uint64) LOCK_ACQUIRED);
    const LockInstance *before = find_instance(GetLockStatusData(), holder->pid(), relation);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->fastpath);
    EXPECT_EQ(before->heldModes, 0x8);

    /* The strong request fails without waiting, but the hold has moved by then. */
    EXPECT_EQ(LockAcquire(&relation, ShareLock, false, true), LOCK_NOT_AVAILABLE);
    LockStatusSnapshot *status = GetLockStatusData();
    const LockInstance *after = find_instance(status, holder->pid(), relation);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->fastpath);
    EXPECT_EQ(after->heldModes, 0x8);
    int listed = 0;
    for (int i = 0; i < status->count; i++)
        listed += status->locks[i].pid == holder->pid() ? 1 : 0;
    EXPECT_EQ(listed, 1) << "the hold is in one place only";

    /* The failed request gave its strong count back: weak requests use slots again. */
    ASSERT_EQ(LockAcquire(&relation, AccessShareLock, false, false), LOCK_ACQUIRED);
    const LockInstance *mine = find_instance(GetLockStatusData(), MyProcPid, relation);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->fastpath);
    ASSERT_TRUE(LockRelease(&relation, AccessShareLock, false));

    /* The moved hold is released through the shared table and leaves nothing behind. */
    holder->release(TAG_RELATION, RowExclusiveLock);
    EXPECT_EQ(find_instance(GetLockStatusData(), holder->pid(), relation), nullptr);
    EXPECT_EQ(LockAcquire(&relation, ShareLock, false, true), LOCK_ACQUIRED);
    EXPECT_EQ(LockWaiterCount(&relation), 1);

    /* While the strong lock is held, the other process's weak request waits in the table. */
    holder->start_acquire(TAG_RELATION, AccessShareLock);
    EXPECT_TRUE(holder->replied_within(200)) << "ShareLock and AccessShareLock do not conflict";
    EXPECT_EQ(holder->reply(), (uint64) LOCK_ACQUIRED);
    const LockInstance *shared_hold = find_instance(GetLockStatusData(), holder->pid(), relation);
    ASSERT_NE(shared_hold, nullptr);
    EXPECT_FALSE(shared_hold->fastpath);
}

/* ---------------------------------------------------------------- between processes */

TEST_F(LockTest, ApplicationModesConflictOnlyWithEachOther)
{
    auto holder = start_user();
    LockTag tag = tag_of(TAG_OBJECT_L);

    for (LOCKMODE held : {ApplicationShareLock, ApplicationExclusiveLock, AccessExclusiveLock}) {
        ASSERT_EQ(holder->acquire(TAG_OBJECT_L, held), (uint64) LOCK_ACQUIRED);
        for (LOCKMODE requested = 1; requested <= 10; requested++) {
            bool application_pair =
                held >= ApplicationShareLock && requested >= ApplicationShareLock;
            bool regular_pair = held <= AccessExclusiveLock && requested <= AccessExclusiveLock;
            bool conflicts = (application_pair || regular_pair) &&
                             (default_lockmethod.conflictTab[requested] & LOCKBIT_ON(held));
            LockAcquireResult result = LockAcquire(&tag, requested, false, true);
            EXPECT_EQ(result, conflicts ? LOCK_NOT_AVAILABLE : LOCK_ACQUIRED)
                << GetLockmodeName(1, requested) << " against " << GetLockmodeName(1, held);
            if (result == LOCK_ACQUIRED) {
                ASSERT_TRUE(LockRelease(&tag, requested, false));
            }
        }
        holder->release(TAG_OBJECT_L, held);
    }
    EXPECT_EQ(LockWaiterCount(&tag), 0);
}

TEST_F(LockTest, ApplicationShareHoldersShareAndTheExclusiveWaitsForThem)
{
    auto first = start_user();
    auto second = start_user();
    auto exclusive = start_user();

    ASSERT_EQ(first->acquire(TAG_OBJECT_L, ApplicationShareLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(second->acquire(TAG_OBJECT_L, ApplicationShareLock), (uint64) LOCK_ACQUIRED);
    exclusive->start_acquire(TAG_OBJECT_L, ApplicationExclusiveLock);
    EXPECT_FALSE(exclusive->replied_within(100));
    /* AccessExclusiveLock neither waits for them nor blocks them. */
    LockTag tag = tag_of(TAG_OBJECT_L);
    EXPECT_EQ(LockAcquire(&tag, AccessExclusiveLock, false, true), LOCK_ACQUIRED);

    first->release(TAG_OBJECT_L, ApplicationShareLock);
    EXPECT_FALSE(exclusive->replied_within(100));
    second->release(TAG_OBJECT_L, ApplicationShareLock);
    ASSERT_TRUE(exclusive->replied_within(5000));
    EXPECT_EQ(exclusive->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, ReGrantsEarlyReleasesAndFastPathLocksTouchNoPartitionLock)
{
    auto holder = start_user();
    /*
     * Before the blocker exists: this request needs its partition lock, and a blocker that
     * got there first would hold it until the test lets it go.
     */
    ASSERT_EQ(holder->acquire(TAG_OBJECT_L, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    auto blocker = std::make_unique<ForkedChild>([](ForkedChild &parent) {
        become_forked_server_process();
        for (int i = 0; i < LOCK_PARTITIONS; i++)
            LWLockAcquire(LockHashPartitionLockByIndex(i), LWMODE_EXCLUSIVE);
        parent.send(1);
        parent.receive();
        for (int i = LOCK_PARTITIONS - 1; i >= 0; i--)
            LWLockRelease(LockHashPartitionLockByIndex(i));
        return 0;
    });

    /*
     * A failed assertion below must still let the blocker go: a process left holding every
     * partition lock would hang the clean-up of the other processes and the fixture.
     */
    struct BlockerRelease
    {
        ForkedChild *blocker;
        bool done = false;
        ~BlockerRelease()
        {
            if (!done) {
                blocker->send(0);
                blocker->wait();
            }
        }
    } blocker_release{blocker.get()};

    ASSERT_EQ(blocker->receive(), 1u);

    /* With every partition lock held elsewhere, these must still complete. */
    holder->start_acquire(TAG_RELATION, RowExclusiveLock);
    ASSERT_TRUE(holder->replied_within(5000)) << "a weak relation lock took a partition lock";
    EXPECT_EQ(holder->reply(), (uint64) LOCK_ACQUIRED);
    holder->start_release(TAG_RELATION, RowExclusiveLock);
    ASSERT_TRUE(holder->replied_within(5000)) << "its release took a partition lock";
    EXPECT_EQ(holder->reply(), 1u);

    holder->start_acquire(TAG_OBJECT_L, ExclusiveLock);
    ASSERT_TRUE(holder->replied_within(5000)) << "a re-grant took the partition lock";
    EXPECT_EQ(holder->reply(), (uint64) LOCK_ALREADY_HELD);
    holder->start_acquire(TAG_OBJECT_L, ExclusiveLock);
    ASSERT_TRUE(holder->replied_within(5000));
    EXPECT_EQ(holder->reply(), (uint64) LOCK_ALREADY_HELD);
    for (int i = 0; i < 2; i++) {
        holder->start_release(TAG_OBJECT_L, ExclusiveLock);
        ASSERT_TRUE(holder->replied_within(5000)) << "an early release took the partition lock";
        EXPECT_EQ(holder->reply(), 1u);
    }

    /* The last release does need it. */
    holder->start_release(TAG_OBJECT_L, ExclusiveLock);
    EXPECT_FALSE(holder->replied_within(100));
    blocker_release.done = true;
    blocker->send(0);
    EXPECT_EQ(blocker->wait(), 0);
    ASSERT_TRUE(holder->replied_within(5000));
    EXPECT_EQ(holder->reply(), 1u);
    LockTag tag = tag_of(TAG_OBJECT_L);
    EXPECT_EQ(LockWaiterCount(&tag), 0);
}

TEST_F(LockTest, WaitersAreGrantedInQueueOrderAndALaterOneQueuesBehindAnEarlierOne)
{
    auto holder = start_user();
    auto exclusive = start_user();
    auto reader = start_user();

    ASSERT_EQ(holder->acquire(TAG_OBJECT_L, AccessShareLock), (uint64) LOCK_ACQUIRED);
    exclusive->start_acquire(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(exclusive->pid()));
    /* No granted mode conflicts with AccessShareLock, but the queued request does. */
    reader->start_acquire(TAG_OBJECT_L, AccessShareLock);
    ASSERT_TRUE(wait_until_waiting(reader->pid()));

    BlockerStatusSnapshot *blocked = GetBlockerStatusData(reader->pid());
    ASSERT_EQ(blocked->procCount, 1);
    EXPECT_EQ(blocked->procs[0].waiterCount, 1);
    EXPECT_EQ(blocked->waiterPids[blocked->procs[0].firstWaiter], exclusive->pid());
    LockTag tag = tag_of(TAG_OBJECT_L);
    EXPECT_EQ(LockWaiterCount(&tag), 3) << "granted and waiting requests";

    /* waitStart is written just after the process joins the queue: it may lag a little. */
    const LockInstance *waiter = nullptr;
    for (int tries = 0; tries < 1000; tries++) {
        waiter = find_instance(GetLockStatusData(), exclusive->pid(), tag);
        if (waiter == nullptr || waiter->waitStart != 0)
            break;
        qz_usleep(1000);
    }
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(waiter->heldModes, 0);
    EXPECT_EQ(waiter->waitMode, AccessExclusiveLock);
    EXPECT_NE(waiter->waitStart, 0);

    holder->release(TAG_OBJECT_L, AccessShareLock);
    ASSERT_TRUE(exclusive->replied_within(5000));
    EXPECT_EQ(exclusive->reply(), (uint64) LOCK_ACQUIRED);
    EXPECT_FALSE(reader->replied_within(50));
    exclusive->release(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(reader->replied_within(5000));
    EXPECT_EQ(reader->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, AHolderOfAModeAQueuedWaiterNeedsGoesInFrontOfIt)
{
    auto first = start_user();
    auto second = start_user();
    auto exclusive = start_user();

    ASSERT_EQ(first->acquire(TAG_OBJECT_L, AccessShareLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(second->acquire(TAG_OBJECT_L, AccessShareLock), (uint64) LOCK_ACQUIRED);
    exclusive->start_acquire(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(exclusive->pid()));

    /* The exclusive waiter waits for us anyway: granted at once, not queued behind it. */
    second->start_acquire(TAG_OBJECT_L, RowShareLock);
    ASSERT_TRUE(second->replied_within(5000));
    EXPECT_EQ(second->reply(), (uint64) LOCK_ACQUIRED);

    first->release_all();
    second->release_all();
    ASSERT_TRUE(exclusive->replied_within(5000));
    EXPECT_EQ(exclusive->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, TwoShareHoldersAskingForExclusiveDeadlockAtOnce)
{
    DeadlockTimeout = 10000; /* the cycle must be found without the detector */
    auto first = start_user();
    auto second = start_user();

    ASSERT_EQ(first->acquire(TAG_RELATION, ShareLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(second->acquire(TAG_RELATION, ShareLock), (uint64) LOCK_ACQUIRED);
    first->start_acquire(TAG_RELATION, ExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(first->pid()));
    second->start_acquire(TAG_RELATION, ExclusiveLock);
    ASSERT_TRUE(second->replied_within(1000)) << "the deadlock is found at once";
    ASSERT_EQ(second->reply(), REPLY_ERROR);

    std::string expected =
        "40P01\ndeadlock detected\n"
        "Process " + std::to_string(second->pid()) +
        " waits for ExclusiveLock on relation 1000 of database 5; blocked by process " +
        std::to_string(first->pid()) + ".\n"
        "Process " + std::to_string(first->pid()) +
        " waits for ExclusiveLock on relation 1000 of database 5; blocked by process " +
        std::to_string(second->pid()) + ".\n"
        "See server log for query details.\n";
    EXPECT_EQ(second->error_text(), expected);

    /* Its transaction ends; the other proceeds. */
    second->release_all();
    ASSERT_TRUE(first->replied_within(5000));
    EXPECT_EQ(first->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, TheDetectorBreaksACycleOfTwoLocks)
{
    auto first = start_user();
    auto second = start_user();

    ASSERT_EQ(first->acquire(TAG_OBJECT_L, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(second->acquire(TAG_OBJECT_M, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    first->start_acquire(TAG_OBJECT_M, ShareLock);
    ASSERT_TRUE(wait_until_waiting(first->pid()));
    second->start_acquire(TAG_OBJECT_L, ShareLock);

    /* Exactly one of them fails; its abort lets the other through. */
    LockUser *failed = nullptr;
    for (int tries = 0; tries < 1000 && failed == nullptr; tries++) {
        if (second->replied_within(10))
            failed = second.get();
        else if (first->replied_within(0))
            failed = first.get();
    }
    ASSERT_NE(failed, nullptr) << "no deadlock was found";
    LockUser *survivor = failed == second.get() ? first.get() : second.get();
    ASSERT_EQ(failed->reply(), REPLY_ERROR);
    EXPECT_NE(failed->error_text().find("40P01\ndeadlock detected\n"), std::string::npos);
    EXPECT_NE(failed->error_text().find("waits for ShareLock on object"), std::string::npos);
    failed->release_all();
    ASSERT_TRUE(survivor->replied_within(5000));
    EXPECT_EQ(survivor->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, ASoftDeadlockIsResolvedByReorderingTheQueue)
{
    log_lock_waits = true;
    auto reader = start_user();
    auto exclusive = start_user();
    auto late_reader = start_user();

    /*
     * reader holds L, exclusive waits for L, late_reader holds M and queues for L behind
     * exclusive, then reader waits for M: a cycle only through the queue order of L.
     */
    ASSERT_EQ(late_reader->acquire(TAG_OBJECT_M, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(reader->acquire(TAG_OBJECT_L, AccessShareLock), (uint64) LOCK_ACQUIRED);
    exclusive->start_acquire(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(exclusive->pid()));
    late_reader->start_acquire(TAG_OBJECT_L, AccessShareLock);
    ASSERT_TRUE(wait_until_waiting(late_reader->pid()));
    reader->start_acquire(TAG_OBJECT_M, ShareLock);

    /* late_reader is moved in front of exclusive and granted. */
    ASSERT_TRUE(late_reader->replied_within(3000));
    EXPECT_EQ(late_reader->reply(), (uint64) LOCK_ACQUIRED);
    EXPECT_FALSE(exclusive->replied_within(0));
    late_reader->release_all();
    ASSERT_TRUE(reader->replied_within(5000));
    EXPECT_EQ(reader->reply(), (uint64) LOCK_ACQUIRED);
    reader->release_all();
    ASSERT_TRUE(exclusive->replied_within(5000));
    EXPECT_EQ(exclusive->reply(), (uint64) LOCK_ACQUIRED);

    std::string logs = reader->log_text() + exclusive->log_text() + late_reader->log_text();
    EXPECT_NE(logs.find("avoided deadlock for"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("detected deadlock"), std::string::npos) << logs;
}

TEST_F(LockTest, ALockTimeoutBelowTheDeadlockTimeoutEndsTheWait)
{
    DeadlockTimeout = 1000;
    LockTimeout = 30;
    auto holder = start_user();
    auto waiter = start_user();
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(holder->acquire(TAG_OBJECT_L, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    waiter->start_acquire(TAG_OBJECT_L, ShareLock);
    /* The error says which timeout ended the wait; the bound only keeps a fault from hanging. */
    ASSERT_TRUE(waiter->replied_within(5000));
    ASSERT_EQ(waiter->reply(), REPLY_ERROR);
    EXPECT_EQ(waiter->error_text(), "55P03\ncanceling statement due to lock timeout\n\n\n");

    /* The waiter left the queue: only the holder's request remains, and it still works. */
    EXPECT_EQ(LockWaiterCount(&tag), 1);
    holder->release(TAG_OBJECT_L, ExclusiveLock);
    EXPECT_EQ(waiter->acquire(TAG_OBJECT_L, ShareLock), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, LongWaitsAreLoggedWithHoldersAndQueue)
{
    log_lock_waits = true;
    auto holder = start_user();
    auto first = start_user();
    auto second = start_user();

    ASSERT_EQ(holder->acquire(TAG_OBJECT_L, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    first->start_acquire(TAG_OBJECT_L, ShareLock);
    ASSERT_TRUE(wait_until_waiting(first->pid()));
    second->start_acquire(TAG_OBJECT_L, ShareLock);
    ASSERT_TRUE(wait_until_waiting(second->pid()));
    qz_usleep(200 * 1000); /* well past the deadlock timeout of both */
    holder->release(TAG_OBJECT_L, ExclusiveLock);
    ASSERT_TRUE(first->replied_within(5000));
    ASSERT_TRUE(second->replied_within(5000));
    EXPECT_EQ(first->reply(), (uint64) LOCK_ACQUIRED);
    EXPECT_EQ(second->reply(), (uint64) LOCK_ACQUIRED);

    std::string log = second->log_text();
    std::string prefix = "process " + std::to_string(second->pid());
    EXPECT_NE(log.find(prefix + " still waiting for ShareLock on object 1 of class 2600 of "
                                "database 5 after "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Process holding the lock: " + std::to_string(holder->pid()) +
                       ". Wait queue: " + std::to_string(first->pid()) + ", " +
                       std::to_string(second->pid()) + ".\n"),
              std::string::npos)
        << log;
    size_t acquired = log.find(prefix + " acquired ShareLock on object 1 of class 2600 of "
                                        "database 5 after ");
    ASSERT_NE(acquired, std::string::npos) << log;
    EXPECT_NE(log.find(" ms\n\n---", acquired), std::string::npos) << "no detail: " << log;
}

TEST_F(LockTest, AFailedConditionalRequestIsLoggedWhenAsked)
{
    auto first = start_user();
    auto second = start_user();
    auto asker = start_user();

    ASSERT_EQ(first->acquire(TAG_OBJECT_L, ShareLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(second->acquire(TAG_OBJECT_L, ShareLock), (uint64) LOCK_ACQUIRED);
    EXPECT_EQ(asker->acquire(TAG_OBJECT_L, ExclusiveLock, FLAG_DONT_WAIT),
              (uint64) LOCK_NOT_AVAILABLE);
    EXPECT_EQ(asker->log_text(), "") << "not logged unless asked";
    EXPECT_EQ(asker->acquire(TAG_OBJECT_L, ExclusiveLock, FLAG_DONT_WAIT | FLAG_LOG_FAILURE),
              (uint64) LOCK_NOT_AVAILABLE);
    EXPECT_EQ(asker->log_text(),
              "process " + std::to_string(asker->pid()) +
                  " could not obtain ExclusiveLock on object 1 of class 2600 of database 5\n"
                  "Processes holding the lock: " + std::to_string(first->pid()) + ", " +
                  std::to_string(second->pid()) + ", Wait queue: .\n---\n");
    LockTag tag = tag_of(TAG_OBJECT_L);
    EXPECT_EQ(LockWaiterCount(&tag), 2) << "the failed request left nothing";
}

TEST_F(LockTest, ACancelledWaitLeavesTheQueueAndTheNextRequestWorks)
{
    auto holder = start_user();
    auto waiter = start_user();
    LockTag tag = tag_of(TAG_RELATION);

    ASSERT_EQ(holder->acquire(TAG_RELATION, AccessExclusiveLock), (uint64) LOCK_ACQUIRED);
    waiter->start_acquire(TAG_RELATION, AccessExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(waiter->pid()));
    ASSERT_EQ(qzkill(waiter->pid(), SIGINT), 0);
    ASSERT_TRUE(waiter->replied_within(5000));
    ASSERT_EQ(waiter->reply(), REPLY_ERROR);
    EXPECT_EQ(waiter->error_text(), "57014\ncanceling statement due to user request\n\n\n");
    EXPECT_EQ(LockWaiterCount(&tag), 1);

    /* Its strong count was given back with the wait: our weak lock uses a slot. */
    holder->release(TAG_RELATION, AccessExclusiveLock);
    ASSERT_EQ(LockAcquire(&tag, AccessShareLock, false, false), LOCK_ACQUIRED);
    const LockInstance *mine = find_instance(GetLockStatusData(), MyProcPid, tag);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->fastpath);
    ASSERT_TRUE(LockRelease(&tag, AccessShareLock, false));
    EXPECT_EQ(waiter->acquire(TAG_RELATION, AccessExclusiveLock), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, ConflictListsNameEachOtherHolderOnce)
{
    auto fast_holder = start_user();
    auto shared_holder = start_user();
    LockTag tag = tag_of(TAG_RELATION);

    /* Virtual transactions: one each, as transaction start would record them. */
    ASSERT_EQ(fast_holder->acquire(TAG_RELATION, RowExclusiveLock), (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(shared_holder->acquire(TAG_RELATION, ShareUpdateExclusiveLock),
              (uint64) LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&tag, AccessShareLock, false, false), LOCK_ACQUIRED);
    for (QZPROC *proc = ProcGlobal->allProcs; proc < ProcGlobal->allProcs + MaxBackends; proc++) {
        if (proc->pid != 0)
            proc->vxid.localXid = 7;
    }

    int count = -1;
    VirtualXactId *conflicts = GetLockConflicts(&tag, AccessExclusiveLock, &count);
    EXPECT_EQ(count, 2) << "both others, not ourselves";
    std::vector<int> pids;
    for (int i = 0; i < count; i++)
        pids.push_back(GetQZProcByNumber(conflicts[i].procNumber)->pid);
    std::sort(pids.begin(), pids.end());
    std::vector<int> expected = {fast_holder->pid(), shared_holder->pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
    EXPECT_EQ(conflicts[count].procNumber, INVALID_PROC_NUMBER);
    EXPECT_EQ(conflicts[count].localXid, 0u);

    conflicts = GetLockConflicts(&tag, ShareLock, &count);
    ASSERT_EQ(count, 2) << "RowExclusiveLock and ShareUpdateExclusiveLock conflict with it";
    conflicts = GetLockConflicts(&tag, RowShareLock, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(LockTest, WaitingForAVirtualTransactionMovesItsLockOnlyWhenSomeoneWaits)
{
    auto owner = start_user();
    auto waiter = start_user();

    owner->send_raw(command(CMD_BEGIN_VXID, 42));
    ProcNumber number = (ProcNumber) owner->reply();
    VirtualXactId vxid = {number, 42};
    LockTag tag;
    SET_LOCKTAG_VIRTUALTRANSACTION(tag, vxid);

    /* Without waiting: still running, and nothing was put in the shared table. */
    EXPECT_FALSE(VirtualXactLock(vxid, false));
    EXPECT_EQ(LockWaiterCount(&tag), 0);
    const LockInstance *held = find_instance(GetLockStatusData(), owner->pid(), tag);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->fastpath);
    EXPECT_EQ(held->heldModes, LOCKBIT_ON(ExclusiveLock));

    waiter->send_raw(command(CMD_WAIT_VXID, (uint64) number, 42));
    EXPECT_FALSE(waiter->replied_within(100));
    held = find_instance(GetLockStatusData(), owner->pid(), tag);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->fastpath) << "moved into the shared table for the waiter";

    owner->send_raw(command(CMD_END_VXID));
    EXPECT_EQ(owner->reply(), 0u);
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), 1u);
    EXPECT_EQ(LockWaiterCount(&tag), 0);
    EXPECT_TRUE(VirtualXactLock(vxid, false)) << "an ended transaction is not waited for";
}

TEST_F(LockTest, WaitForLockersWaitsForTheTransactionsOfConflictingHolders)
{
    auto holder = start_user();
    auto waiter = start_user();

    holder->send_raw(command(CMD_BEGIN_VXID, 43));
    (void) holder->reply();
    ASSERT_EQ(holder->acquire(TAG_RELATION, RowExclusiveLock), (uint64) LOCK_ACQUIRED);

    /* The holder's lock is in a fast-path slot; the conflict list finds it there. */
    waiter->send_raw(command(CMD_WAIT_FOR_LOCKERS, TAG_RELATION, ShareLock));
    EXPECT_FALSE(waiter->replied_within(100));

    /* Releasing the lock is not enough: the holder's transaction must end. */
    holder->release(TAG_RELATION, RowExclusiveLock);
    EXPECT_FALSE(waiter->replied_within(100));
    holder->send_raw(command(CMD_END_VXID));
    EXPECT_EQ(holder->reply(), 0u);
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), 0u);

    /* No conflicting holder: nothing to wait for. */
    waiter->send_raw(command(CMD_WAIT_FOR_LOCKERS, TAG_RELATION, ShareLock));
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), 0u);
}

TEST_F(LockTest, AStrongLockSendsWeakRequestsOfItsStrongPartitionToTheSharedTable)
{
    LockTag strong = tag_of(TAG_RELATION);
    uint32 partition = LockTagHashCode(&strong) % STRONG_LOCK_PARTITIONS;
    LockTag same_partition, other_partition;
    bool found_same = false, found_other = false;
    for (Oid oid = 30000; oid < 200000 && !(found_same && found_other); oid++) {
        LockTag tag;
        SET_LOCKTAG_RELATION(tag, TEST_DATABASE, oid);
        bool same = LockTagHashCode(&tag) % STRONG_LOCK_PARTITIONS == partition;
        if (same && !found_same) {
            same_partition = tag;
            found_same = true;
        } else if (!same && !found_other) {
            other_partition = tag;
            found_other = true;
        }
    }
    ASSERT_TRUE(found_same && found_other);

    ASSERT_EQ(LockAcquire(&strong, ShareLock, false, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&same_partition, AccessShareLock, false, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&other_partition, AccessShareLock, false, false), LOCK_ACQUIRED);
    LockStatusSnapshot *status = GetLockStatusData();
    const LockInstance *same = find_instance(status, MyProcPid, same_partition);
    const LockInstance *other = find_instance(status, MyProcPid, other_partition);
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(same->fastpath) << "an unrelated relation of the strong lock's partition";
    EXPECT_TRUE(other->fastpath);
}

TEST_F(LockTest, HasWaitersSeesAConflictingQueuedRequest)
{
    auto waiter = start_user();
    LockTag tag = tag_of(TAG_OBJECT_L);

    ASSERT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ACQUIRED);
    EXPECT_FALSE(LockHasWaiters(&tag, ExclusiveLock, false));
    waiter->start_acquire(TAG_OBJECT_L, RowShareLock);
    ASSERT_TRUE(wait_until_waiting(waiter->pid()));
    EXPECT_TRUE(LockHasWaiters(&tag, ExclusiveLock, false));
    EXPECT_FALSE(LockHasWaiters(&tag, ShareLock, false)) << "not held: a warning";
    ASSERT_TRUE(LockRelease(&tag, ExclusiveLock, false));
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, SharedCatalogLocksConflictAcrossDatabases)
{
    auto other_database = start_user(TEST_DATABASE + 1);

    ASSERT_EQ(other_database->acquire(TAG_SHARED_CATALOG, AccessExclusiveLock),
              (uint64) LOCK_ACQUIRED);
    EXPECT_FALSE(ConditionalLockRelationOid(AuthIdRelationId, AccessShareLock));
    EXPECT_FALSE(CheckRelationOidLockedByMe(AuthIdRelationId, AccessShareLock, true));
    other_database->release(TAG_SHARED_CATALOG, AccessExclusiveLock);
    EXPECT_TRUE(ConditionalLockRelationOid(AuthIdRelationId, AccessShareLock));
    EXPECT_TRUE(CheckRelationOidLockedByMe(AuthIdRelationId, AccessShareLock, false));
    UnlockRelationOid(AuthIdRelationId, AccessShareLock);
    EXPECT_FALSE(CheckRelationOidLockedByMe(AuthIdRelationId, AccessShareLock, false));
}

TEST_F(LockTest, FullLockTablesFailARequestWithoutATrace)
{
    /* Fill the shared tables with locks on distinct objects until one does not fit. */
    int held = 0;
    LockTag tag;
    for (;; held++) {
        ASSERT_LT(held, 1000000) << "the tables never filled";
        SET_LOCKTAG_OBJECT(tag, TEST_DATABASE, 2600, 100000 + held, 0);
        if (LockAcquireExtended(&tag, ExclusiveLock, false, false, false, nullptr, false) ==
            LOCK_NOT_AVAILABLE)
            break;
    }
    EXPECT_GT(held, 64) << "at least one process's worth of locks";
    EXPECT_FALSE(LockHeldByMe(&tag, ExclusiveLock, false));
    EXPECT_EQ(LockWaiterCount(&tag), 0);

    ErrorData *error =
        capture_error([&] { LockAcquire(&tag, ExclusiveLock, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OUT_OF_MEMORY);
    EXPECT_STREQ(error->message, "out of shared memory");
    EXPECT_STREQ(error->hint, "You might need to increase \"max_locks_per_transaction\".");

    /* A strong relation request that fails gives its strong count back. */
    LockTag relation = tag_of(TAG_RELATION);
    EXPECT_EQ(LockAcquireExtended(&relation, AccessExclusiveLock, false, false, false, nullptr,
                                  false),
              LOCK_NOT_AVAILABLE);

    LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    ASSERT_EQ(LockAcquire(&relation, AccessShareLock, false, false), LOCK_ACQUIRED);
    const LockInstance *mine = find_instance(GetLockStatusData(), MyProcPid, relation);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->fastpath);
    EXPECT_EQ(LockAcquire(&tag, ExclusiveLock, false, false), LOCK_ACQUIRED);
}

TEST_F(LockTest, LockGroupMembersDoNotWaitForEachOtherExceptToExtend)
{
    auto leader = start_user();
    auto member = start_user();
    auto outsider = start_user();

    leader->send_raw(command(CMD_LEAD_GROUP));
    uint64 leader_number = leader->reply();
    member->send_raw(command(CMD_JOIN_GROUP, leader_number, 0, (uint64) leader->pid()));
    ASSERT_EQ(member->reply(), 1u);

    ASSERT_EQ(leader->acquire(TAG_OBJECT_L, AccessExclusiveLock), (uint64) LOCK_ACQUIRED);
    member->start_acquire(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(member->replied_within(5000)) << "a member waited for its leader";
    EXPECT_EQ(member->reply(), (uint64) LOCK_ACQUIRED);
    EXPECT_EQ(outsider->acquire(TAG_OBJECT_L, AccessShareLock, FLAG_DONT_WAIT),
              (uint64) LOCK_NOT_AVAILABLE);

    /* Both hold it: the outsider waits until the group has let go entirely. */
    outsider->start_acquire(TAG_OBJECT_L, AccessShareLock);
    ASSERT_TRUE(wait_until_waiting(outsider->pid()));
    leader->release(TAG_OBJECT_L, AccessExclusiveLock);
    EXPECT_FALSE(outsider->replied_within(50));
    member->release(TAG_OBJECT_L, AccessExclusiveLock);
    ASSERT_TRUE(outsider->replied_within(5000));
    EXPECT_EQ(outsider->reply(), (uint64) LOCK_ACQUIRED);

    /* Relation extension conflicts inside the group too. */
    ASSERT_EQ(leader->acquire(TAG_EXTEND, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    EXPECT_EQ(member->acquire(TAG_EXTEND, ExclusiveLock, FLAG_DONT_WAIT),
              (uint64) LOCK_NOT_AVAILABLE);
}

TEST_F(LockTest, ADirectlyBlockingAutovacuumWorkerIsCancelled)
{
    auto worker = start_user(TEST_DATABASE, B_AUTOVAC_WORKER);
    auto waiter = start_user();

    ASSERT_EQ(worker->acquire(TAG_OBJECT_L, ShareUpdateExclusiveLock), (uint64) LOCK_ACQUIRED);
    waiter->start_acquire(TAG_OBJECT_L, ShareUpdateExclusiveLock);
    ASSERT_TRUE(wait_until_waiting(waiter->pid()));

    bool cancelled = false;
    for (int tries = 0; tries < 500 && !cancelled; tries++) {
        qz_usleep(10 * 1000);
        worker->send_raw(command(CMD_CANCEL_SEEN));
        cancelled = worker->reply() == 1;
    }
    EXPECT_TRUE(cancelled) << "the waiter's deadlock check cancels the worker";

    /* What the worker's cancelled task does: its locks go, the waiter proceeds. */
    worker->release_all();
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), (uint64) LOCK_ACQUIRED);
}

TEST_F(LockTest, PrepareRefusesAnObjectHeldForBothSessionAndTransaction)
{
    LockTag session_only = tag_of(TAG_OBJECT_M);
    ASSERT_EQ(LockAcquire(&session_only, ShareLock, true, false), LOCK_ACQUIRED);
    /* Only session holds: nothing to hand over, nothing refused. */
    EXPECT_EQ(capture_error([] { AtPrepare_Locks(); }), nullptr);

    LockTag both = tag_of(TAG_OBJECT_L);
    ASSERT_EQ(LockAcquire(&both, ShareLock, true, false), LOCK_ACQUIRED);
    ASSERT_EQ(LockAcquire(&both, ExclusiveLock, false, false), LOCK_ACQUIRED);
    ErrorData *error = capture_error([] { AtPrepare_Locks(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_STREQ(error->message, "cannot PREPARE while holding both session-level and "
                                 "transaction-level locks on the same object");
    /* Nothing was handed over. */
    EXPECT_TRUE(LockHeldByMe(&both, ExclusiveLock, false));
    EXPECT_TRUE(LockHeldByMe(&session_only, ShareLock, false));
}

TEST_F(LockTest, WaitingForATransactionEndsWithItsLockAndNamesTheTupleOnError)
{
    auto transaction = start_user();
    auto waiter = start_user();

    ASSERT_EQ(transaction->acquire(TAG_TRANSACTION, ExclusiveLock), (uint64) LOCK_ACQUIRED);
    waiter->send_raw(command(CMD_XACT_WAIT));
    ASSERT_TRUE(wait_until_waiting(waiter->pid()));
    ASSERT_EQ(qzkill(waiter->pid(), SIGINT), 0);
    ASSERT_TRUE(waiter->replied_within(5000));
    ASSERT_EQ(waiter->reply(), REPLY_ERROR);
    EXPECT_EQ(waiter->error_text(), "57014\ncanceling statement due to user request\n\n\n"
                                    "while updating tuple (3,4) in relation \"accounts\"\n");

    waiter->send_raw(command(CMD_XACT_WAIT));
    EXPECT_FALSE(waiter->replied_within(100));
    transaction->release(TAG_TRANSACTION, ExclusiveLock);
    ASSERT_TRUE(waiter->replied_within(5000));
    EXPECT_EQ(waiter->reply(), 0u);
    LockTag tag = tag_of(TAG_TRANSACTION);
    EXPECT_EQ(LockWaiterCount(&tag), 0) << "the waiter's share lock is gone too";
}

TEST(LockTableSize, AProductBeyond32BitsStopsTheStart)
{
    int saved_locks = max_locks_per_transaction;
    int saved_backends = MaxBackends;
    int saved_prepared = max_prepared_xacts;

    MaxBackends = 100;
    max_prepared_xacts = 0;
    max_locks_per_transaction = INT32_MAX / 100;
    EXPECT_EQ(capture_error([] { (void) LockManagerShmemSize(); }), nullptr) << "fits";

    max_locks_per_transaction = INT32_MAX / 100 + 1;
    ErrorData *error = capture_error([] { (void) LockManagerShmemSize(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message, "too many heavyweight locks configured");

    max_locks_per_transaction = saved_locks;
    MaxBackends = saved_backends;
    max_prepared_xacts = saved_prepared;
}

}  // namespace
