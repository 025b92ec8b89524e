/*
 * postinit_test.cpp
 *    Server-process start-up: the splitting of a start-up packet's options, the sizes
 *    computed before shared memory is laid out, and the paths through InitNorvex that the
 *    subsystems built so far let a process take (each in a child process, since start-up
 *    changes process-wide state for good).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "port/qz_crc32c.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/portal.h"
#include "utils/relmapper.h"
#include "utils/timeout.h"

#include "error_capture.h"
#include "test_shmem.h"
#include "../../storage/storage_test_support.h"

namespace {

std::vector<std::string>
split(const char *options)
{
    int maxac = 2 + (int) (strlen(options) + 1) / 2;
    std::vector<char *> argv(maxac + 1, nullptr);
    int argc = 0;

    qz_split_opts(argv.data(), &argc, options);
    EXPECT_LT(argc, maxac);
    return std::vector<std::string>(argv.begin(), argv.begin() + argc);
}

TEST(SplitOptions, Words)
{
    using Words = std::vector<std::string>;
    struct Case
    {
        const char *options;
        Words words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-c work_mem=64MB", {"-c", "work_mem=64MB"}},
        /* runs of blanks make no empty words */
        {"  -c   a=1 \t -c b=2  ", {"-c", "a=1", "-c", "b=2"}},
        /* a backslash keeps the blank after it in the word and is itself dropped */
        {"-c search_path=my\\ schema", {"-c", "search_path=my schema"}},
        {"a\\\\b", {"a\\b"}},          /* two backslashes give one */
        {"abc\\", {"abc"}},            /* a trailing backslash is dropped */
        {"\\x", {"x"}},
        {"a\\\tb c", {"a\tb", "c"}},
        /* the densest input still fits the room callers give */
        {"a b c d e f g h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(split(c.options), c.words);
    }
}

TEST(SharedMemorySizing, FastPathLockGroups)
{
    struct Case
    {
        int max_locks;
        int groups;
    } cases[] = {{10, 1}, {16, 1}, {17, 2}, {64, 4}, {100, 8}, {1024, 64}, {100000, 1024},
                 {INT_MAX, 1024}};
    int saved = max_locks_per_transaction;
    for (const Case &c : cases) {
        max_locks_per_transaction = c.max_locks;
        InitializeFastPathLocks();
        EXPECT_EQ(FastPathLockGroupsPerBackend, c.groups) << c.max_locks;
        /* A power of two, so groups can be found by masking. */
        EXPECT_EQ(FastPathLockGroupsPerBackend & (FastPathLockGroupsPerBackend - 1), 0);
    }
    max_locks_per_transaction = saved;
}

TEST(SharedMemorySizing, MaxBackends)
{
    int saved[] = {MaxConnections, autovacuum_worker_slots, max_worker_processes,
                   max_wal_senders};

    MaxConnections = 100;
    autovacuum_worker_slots = 16;
    max_worker_processes = 8;
    max_wal_senders = 10;
    MaxBackends = 0;
    InitializeMaxBackends();
    EXPECT_EQ(MaxBackends, 136);

    /* 262,143 in all, the two special slots included, is the most there may be. */
    MaxConnections = 262143 - 16 - 8 - 10 - 2;
    MaxBackends = 0;
    InitializeMaxBackends();
    EXPECT_EQ(MaxBackends, 262143);

    MaxConnections++;
    MaxBackends = 0;
    ErrorData *error = capture_error([] { InitializeMaxBackends(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too many server processes configured");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    EXPECT_STREQ(error->detail, "\"max_connections\" (262108) plus \"autovacuum_worker_slots\" "
                                "(16) plus \"max_worker_processes\" (8) plus \"max_wal_senders\" "
                                "(10) must be less than 262142.");
    EXPECT_EQ(MaxBackends, 0);

    MaxConnections = saved[0];
    autovacuum_worker_slots = saved[1];
    max_worker_processes = saved[2];
    max_wal_senders = saved[3];
    MaxBackends = 0;
}

/*
 * What every start-up below has before InitNorvex: settings, timeouts, and a process entry
 * of its kind in the segment the test holds, with lock access (entering the process array,
 * the invalidation queue and the signal slots, and locking the database, need the shared
 * structures).
 */
void
prepare_child(BackendType kind, bool under_overhold)
{
    MyProcPid = getpid();
    InitializeGUCOptions();
    InitializeTimeouts();
    become_forked_server_process(kind);
    InitLockManagerAccess();
    IsUnderOverhold = under_overhold;
    IsOverholdEnvironment = under_overhold;
}

/*
 * The shared relation map of a cluster whose shared catalogs have no files yet: start-up
 * finds where their files would be, and reading them fails.
 */
void
write_shared_relation_map(void)
{
    mkdir("global", 0700);
    RelMapFile map = {};
    map.magic = RELMAPPER_FILEMAGIC;
    for (Oid oid : {1260, 1261, 1262, 3592, 6100})
        map.mappings[map.num_mappings++] = {oid, oid};
    uint32 crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, &map, offsetof(RelMapFile, crc));
    FIN_CRC32C(crc);
    map.crc = crc;
    std::ofstream("global/qz_filenode.map", std::ios::binary)
        .write((const char *) &map, sizeof(map));
}

TEST(InitNorvexDeathTest, AutovacuumLauncherNeedsNoDatabase)
{
    TestSharedMemory shmem;
    ScratchWorkDir dir;
    write_shared_relation_map();
    EXPECT_EXIT(
        {
            prepare_child(B_AUTOVAC_LAUNCHER, true);
            InitNorvex(nullptr, InvalidOid, nullptr, InvalidOid, 0, nullptr);
            /* The portal table is there; no user, no database. */
            bool ok = CreatePortal("x", false, false) != nullptr && MyDatabaseId == InvalidOid &&
                      GetUserId() == InvalidOid;
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(InitNorvexDeathTest, BackgroundWorkerWithoutUserOrDatabase)
{
    TestSharedMemory shmem;
    ScratchWorkDir dir;
    write_shared_relation_map();
    EXPECT_EXIT(
        {
            prepare_child(B_BG_WORKER, true);
            char out_dbname[NAMEDATALEN] = "untouched";
            InitNorvex(nullptr, InvalidOid, nullptr, InvalidOid, 0, out_dbname);
            /* The bootstrap superuser, attached to no database. */
            bool ok = GetUserId() == BOOTSTRAP_SUPERUSERID && GetSessionUserIsSuperuser() &&
                      MyDatabaseId == InvalidOid && MyProc->databaseId == InvalidOid &&
                      strcmp(out_dbname, "untouched") == 0;
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(InitNorvexDeathTest, RefusedStarts)
{
    TestSharedMemory shmem;
    ScratchWorkDir dir;
    write_shared_relation_map();
    /* A client whose access file cannot be loaded is not let in. */
    EXPECT_EXIT(
        {
            prepare_child(B_BACKEND, true);
            static Port port;
            MyProcPort = &port;
            HbaFileName = (char *) "/etc/norvex/qz_hba.conf";
            InitNorvex("db", InvalidOid, "alice", InvalidOid, 0, nullptr);
        },
        testing::ExitedWithCode(1), "FATAL:  could not load /etc/norvex/qz_hba.conf");

    /* A database is looked up in a catalog whose file does not exist yet. */
    EXPECT_EXIT(
        {
            prepare_child(B_AUTOVAC_WORKER, true);
            BaseInit();
            InitNorvex("db", InvalidOid, nullptr, InvalidOid, 0, nullptr);
        },
        testing::ExitedWithCode(1), "could not open file \"global/1262\"");

    /*
     * A standalone server starts the log first; this segment's control record was never read
     * from a cluster, so its checkpoint location is refused.
     */
    EXPECT_EXIT(
        {
            prepare_child(B_STANDALONE_BACKEND, false);
            InitNorvex("db", InvalidOid, nullptr, InvalidOid, 0, nullptr);
        },
        testing::ExitedWithCode(1), "control file contains invalid checkpoint location");
}

} /* namespace */
