/*
 * identity_test.cpp
 *    The session's users and security context, the temporary switch to an untrusted role,
 *    the client identity handed to parallel workers, library preloading, the names of
 *    process kinds, and the first steps of overhold children and standalone servers.
 *
 * There is no role catalog yet: role lookups find nothing, so only the bootstrap superuser
 * (outside the overhold) is a superuser and only a role itself may SET ROLE to it.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <signal.h>

#include <string>
#include <vector>

#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/usercontext.h"
#include "utils/varlena.h"

#include "error_capture.h"
#include "test_install.h"
#include "without_proc.h"

namespace {

void
expect_error(ErrorData *error, const char *message, int sqlstate = ERRCODE_INTERNAL_ERROR)
{
    ASSERT_NE(error, nullptr) << "no error raised; expected: " << message;
    EXPECT_STREQ(error->message, message);
    EXPECT_EQ(error->sqlstate, sqlstate) << unpack_sql_state(error->sqlstate);
}

/* Messages logged (and kept out of the log) while a test runs. */
std::vector<std::string> logged;

void
record_log(ErrorData *edata)
{
    logged.push_back(edata->message);
    edata->to_server_log = false;
}

class IdentityTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { InitializeGUCOptions(); }

    void SetUp() override
    {
        IsUnderOverhold = false;
        SetUserIdAndSecContext(InvalidOid, 0);
        logged.clear();
        emit_log_hook = record_log;
    }
    void TearDown() override
    {
        SetUserIdAndSecContext(InvalidOid, 0);
        emit_log_hook = nullptr;
    }
};

TEST(BackendTypes, Descriptions)
{
    const char *expected[] = {"not initialized", "client backend",    "dead-end client backend",
                              "autovacuum launcher", "autovacuum worker", "background worker",
                              "walsender",       "slotsync worker",   "standalone backend",
                              "archiver",        "background writer", "checkpointer",
                              "io worker",       "startup",           "walreceiver",
                              "walsummarizer",   "walwriter",         "logger"};
    for (int kind = 0; kind < BACKEND_NUM_TYPES; kind++)
        EXPECT_STREQ(GetBackendTypeDesc((BackendType) kind), expected[kind]) << kind;
    EXPECT_STREQ(GetBackendTypeDesc((BackendType) 18), "unknown process type");
    EXPECT_STREQ(GetBackendTypeDesc((BackendType) -1), "unknown process type");
}

/*
 * Session user, SET ROLE and the outer user, in one process's life: the order matters, as it
 * does in a session.
 */
TEST_F(IdentityTest, SessionUserAndSetRole)
{
    /* While the settings get their first values there is no session user yet. */
    SetCurrentRoleId(InvalidOid, false);
    EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
    EXPECT_EQ(GetUserId(), InvalidOid);

    SetSessionAuthorization(BOOTSTRAP_SUPERUSERID, true);
    EXPECT_EQ(GetSessionUserId(), (Oid) BOOTSTRAP_SUPERUSERID);
    EXPECT_TRUE(GetSessionUserIsSuperuser());
    EXPECT_EQ(GetOuterUserId(), (Oid) BOOTSTRAP_SUPERUSERID);
    EXPECT_EQ(GetUserId(), (Oid) BOOTSTRAP_SUPERUSERID);
    EXPECT_STREQ(GetConfigOption("is_superuser", false, false), "on");

    /* SET ROLE 20 */
    SetCurrentRoleId(20, false);
    EXPECT_EQ(GetCurrentRoleId(), 20u);
    EXPECT_EQ(GetOuterUserId(), 20u);
    EXPECT_EQ(GetUserId(), 20u);
    EXPECT_STREQ(GetConfigOption("is_superuser", false, false), "off");

    /* SET SESSION AUTHORIZATION while the role is set: the role stays in force. */
    SetSessionAuthorization(30, false);
    EXPECT_EQ(GetSessionUserId(), 30u);
    EXPECT_EQ(GetOuterUserId(), 20u);
    EXPECT_EQ(GetUserId(), 20u);

    /* SET ROLE NONE: back to the session user. */
    SetCurrentRoleId(InvalidOid, true);
    EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
    EXPECT_EQ(GetOuterUserId(), 30u);
    EXPECT_EQ(GetUserId(), 30u);
    EXPECT_STREQ(GetConfigOption("is_superuser", false, false), "off");
}

TEST_F(IdentityTest, SecurityContext)
{
    SetUserIdAndSecContext(20, SECURITY_LOCAL_USERID_CHANGE | SECURITY_NOFORCE_RLS);
    EXPECT_TRUE(InLocalUserIdChange());
    EXPECT_FALSE(InSecurityRestrictedOperation());
    EXPECT_TRUE(InNoForceRLSOperation());

    Oid user;
    bool local_change;
    GetUserIdAndContext(&user, &local_change);
    EXPECT_EQ(user, 20u);
    EXPECT_TRUE(local_change);

    /* Only the local-change bit follows the flag; the others stay. */
    SetUserIdAndContext(30, false);
    int context;
    GetUserIdAndSecContext(&user, &context);
    EXPECT_EQ(user, 30u);
    EXPECT_EQ(context, SECURITY_NOFORCE_RLS);

    /* Restricted code cannot change the user. */
    SetUserIdAndSecContext(30, SECURITY_RESTRICTED_OPERATION);
    expect_error(capture_error([] { SetUserIdAndContext(40, true); }),
                 "cannot set parameter \"role\" within security-restricted operation",
                 ERRCODE_INSUFFICIENT_PRIVILEGE);
    EXPECT_EQ(GetUserId(), 30u);
    EXPECT_TRUE(InSecurityRestrictedOperation());
}

TEST_F(IdentityTest, SwitchToUntrustedUser)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    /* Inside a transaction, as maintenance commands run. */
    TopTransactionContext =
        AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", MEMCTX_SIZES_DEFAULT);
    AtStart_GUC();

    /* The superuser runs code of role 20, which could not SET ROLE back to it. */
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, SECURITY_NOFORCE_RLS);
    int outer_level = NewGUCNestLevel();
    AtEOXact_GUC(true, outer_level);

    UserContext ctx;
    SwitchToUntrustedUser(20, &ctx);
    int context;
    Oid user;
    GetUserIdAndSecContext(&user, &context);
    EXPECT_EQ(user, 20u);
    EXPECT_EQ(context, SECURITY_NOFORCE_RLS | SECURITY_RESTRICTED_OPERATION);
    EXPECT_EQ(ctx.save_nestlevel, outer_level);

    /* What the untrusted code sets does not outlive it. */
    const char *before = GetConfigOption("work_mem", false, false);
    std::string saved = before;
    set_config_option("work_mem", "12345", QZC_USERSET, QZC_S_SESSION, ACTION_SET, true, 0,
                      false);
    EXPECT_STREQ(GetConfigOption("work_mem", false, false), "12345");

    RestoreUserContext(&ctx);
    GetUserIdAndSecContext(&user, &context);
    EXPECT_EQ(user, (Oid) BOOTSTRAP_SUPERUSERID);
    EXPECT_EQ(context, SECURITY_NOFORCE_RLS);
    EXPECT_EQ(GetConfigOption("work_mem", false, false), saved);
    EXPECT_EQ(NewGUCNestLevel(), outer_level); /* the level was closed */
    AtEOXact_GUC(true, outer_level);

    /* Code of the role itself: trusted both ways, no level, no restriction. */
    SetUserIdAndSecContext(20, 0);
    SwitchToUntrustedUser(20, &ctx);
    GetUserIdAndSecContext(&user, &context);
    EXPECT_EQ(user, 20u);
    EXPECT_EQ(context, 0);
    EXPECT_EQ(ctx.save_nestlevel, -1);
    RestoreUserContext(&ctx);
    EXPECT_EQ(GetUserId(), 20u);

    /* A role that may not become the other is refused, and stays itself. */
    ErrorData *error = capture_error([&] { SwitchToUntrustedUser(30, &ctx); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(GetUserId(), 20u);

    AtEOXact_GUC(true, 1);
    MemoryContextDelete(TopTransactionContext);
    TopTransactionContext = nullptr;
}

TEST_F(IdentityTest, RoleLookupsWithoutCatalog)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    EXPECT_EQ(GetUserNameFromId(20, true), nullptr);
    expect_error(capture_error([] { GetUserNameFromId(20, false); }), "invalid role OID: 20",
                 ERRCODE_UNDEFINED_OBJECT);

    /* Superusers may replicate; an unknown role may not. */
    EXPECT_TRUE(has_rolreplication(BOOTSTRAP_SUPERUSERID));
    EXPECT_FALSE(has_rolreplication(20));
}

TEST_F(IdentityTest, ClientConnectionInfoRoundTrip)
{
    struct Case
    {
        const char *authn_id;
        int32 method;
    } cases[] = {{"alice@EXAMPLE.ORG", 6}, {nullptr, 2}, {"", 3}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.authn_id ? c.authn_id : "(none)");
        MyClientConnectionInfo.authn_id = c.authn_id;
        MyClientConnectionInfo.auth_method = c.method;

        Size size = EstimateClientConnectionInfoSpace();
        size_t id_len = c.authn_id ? strlen(c.authn_id) : 0;
        EXPECT_EQ(size, c.authn_id ? 8 + id_len + 1 : 8u);

        std::vector<char> buffer(size + 16, '\x7f');
        SerializeClientConnectionInfo(size, buffer.data());
        int32 header[2];
        memcpy(header, buffer.data(), sizeof(header));
        EXPECT_EQ(header[0], c.authn_id ? (int32) id_len : -1);
        EXPECT_EQ(header[1], c.method);
        if (c.authn_id)
            EXPECT_STREQ(buffer.data() + 8, c.authn_id);
        EXPECT_EQ(buffer[size], '\x7f'); /* nothing written past the estimate */

        MyClientConnectionInfo.authn_id = "stale";
        MyClientConnectionInfo.auth_method = -1;
        RestoreClientConnectionInfo(buffer.data());
        if (c.authn_id)
            EXPECT_STREQ(MyClientConnectionInfo.authn_id, c.authn_id);
        else
            EXPECT_EQ(MyClientConnectionInfo.authn_id, nullptr);
        EXPECT_EQ(MyClientConnectionInfo.auth_method, c.method);
    }
    MyClientConnectionInfo.authn_id = nullptr;
    MyClientConnectionInfo.auth_method = 0;
}

/* system_user(): null before authentication, "method:identity" after. */
TEST_F(IdentityTest, SystemUser)
{
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    if (GetSystemUser() == nullptr) {
        (void) system_user(fcinfo);
        EXPECT_TRUE(fcinfo->is_null);
    }

    InitializeSystemUser("alice", "scram-sha-256");
    EXPECT_STREQ(GetSystemUser(), "scram-sha-256:alice");
    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    Datum result = system_user(fcinfo);
    EXPECT_FALSE(fcinfo->is_null);
    EXPECT_STREQ(TextDatumGetCString(result), "scram-sha-256:alice");
}

/* A session whose role is unknown ends before it runs anything. */
TEST(SessionUserDeathTest, UnknownRole)
{
    /* Role lookups read empty catalogs, set up in the child that ends. */
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            CatalogSession catalog_session;
            InitializeSessionUserId("nobody_here", InvalidOid, false);
        },
        testing::ExitedWithCode(1), "FATAL:  role \"nobody_here\" does not exist");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            CatalogSession catalog_session;
            InitializeSessionUserId(nullptr, 12345, false);
        },
        testing::ExitedWithCode(1), "FATAL:  role with OID 12345 does not exist");
}

/* The bootstrap superuser of processes that authenticate nobody. */
TEST(SessionUserDeathTest, StandaloneSessionUser)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            IsUnderOverhold = false;
            InitializeGUCOptions();
            InitializeSessionUserIdStandalone();
            bool ok = GetAuthenticatedUserId() == BOOTSTRAP_SUPERUSERID &&
                      GetSessionUserId() == BOOTSTRAP_SUPERUSERID &&
                      GetSessionUserIsSuperuser() && GetUserId() == BOOTSTRAP_SUPERUSERID &&
                      GetCurrentRoleId() == InvalidOid && superuser() &&
                      strcmp(GetConfigOption("is_superuser", false, false), "on") == 0;
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(IdentityTest, PreloadLibraries)
{
    /* A bare name of an ordinary user's list is looked for among the plugins only. */
    local_preload_libraries_string = (char *) "nosuchmodule";
    session_preload_libraries_string = (char *) "";
    ErrorData *error = capture_error([] { process_session_preload_libraries(); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(strstr(error->message, "plugins/nosuchmodule"), nullptr) << error->message;

    /* A path in that list is used as it stands, and refused for leaving the plugins. */
    local_preload_libraries_string = (char *) "/opt/lib/nosuchmodule";
    error = capture_error([] { process_session_preload_libraries(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "access to library \"/opt/lib/nosuchmodule\" is not allowed");

    /* The superuser's list takes bare names from the library directory. */
    local_preload_libraries_string = (char *) "";
    session_preload_libraries_string = (char *) "nosuchmodule";
    error = capture_error([] { process_session_preload_libraries(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(strstr(error->message, "plugins"), nullptr) << error->message;

    /* A list that does not parse is logged and skipped. */
    session_preload_libraries_string = (char *) "\"unterminated";
    EXPECT_EQ(capture_error([] { process_session_preload_libraries(); }), nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "invalid list syntax in parameter \"session_preload_libraries\"");

    session_preload_libraries_string = (char *) "";
    shared_preload_libraries_string = (char *) " ";
    process_shared_preload_libraries();
    EXPECT_FALSE(process_shared_preload_libraries_in_progress);
    EXPECT_TRUE(process_shared_preload_libraries_done);
    shared_preload_libraries_string = (char *) "";
}

bool requested_in_progress = false;

TEST_F(IdentityTest, ShmemRequestHook)
{
    shmem_request_hook = [] { requested_in_progress = process_shmem_requests_in_progress; };
    process_shmem_requests();
    EXPECT_TRUE(requested_in_progress);
    EXPECT_FALSE(process_shmem_requests_in_progress);
    shmem_request_hook = nullptr;
}

TEST(ProcessSetUp, LatchSwitching)
{
    QZPROC proc;
    memset(&proc, 0, sizeof(proc));
    Latch *saved_latch = MyLatch;
    QZPROC *saved_proc = MyProc;

    InitProcessLocalLatch();
    Latch *local = MyLatch;
    EXPECT_FALSE(local->is_set);

    /* A wake-up that came to one latch is not lost on the switch to the other. */
    MyProc = &proc;
    SwitchToSharedLatch();
    EXPECT_EQ(MyLatch, &proc.latch);
    EXPECT_TRUE(proc.latch.is_set);

    local->is_set = false;
    SwitchBackToLocalLatch();
    EXPECT_EQ(MyLatch, local);
    EXPECT_TRUE(local->is_set);

    MyProc = saved_proc;
    MyLatch = saved_latch;
}

void
mark_exit(int code, Datum arg)
{
    write(STDERR_FILENO, "inherited callback ran\n", 23);
}

/*
 * A child answers the quit signal at its first dispatch point, whatever else it blocks, and
 * runs none of its parent's exit callbacks.
 */
TEST(ProcessSetUpDeathTest, OverholdChild)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_proc_exit(mark_exit, (Datum) 0);
            InitOverholdChild();
            if (!IsUnderOverhold)
                _exit(3);
            kill(getpid(), SIGQUIT);
            CHECK_FOR_INTERRUPTS();
            _exit(4);
        },
        testing::ExitedWithCode(2), "^$");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_proc_exit(mark_exit, (Datum) 0);
            InitOverholdChild();
            proc_exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

/* The executable path is the running program's, whatever argv0 names. */
TEST(ProcessSetUpDeathTest, StandaloneProcess)
{
    char *self = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    std::string running_program = self;
    free(self);

    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            my_exec_path[0] = '\0';
            pkglib_path[0] = '\0';
            InitStandaloneProcess(build_file("bin/norvex").c_str());
            uint32 blocked;
            zksigprocmask(SIG_SETMASK, nullptr, &blocked);
            bool ok = MyBackendType == B_STANDALONE_BACKEND &&
                      running_program == my_exec_path && pkglib_path[0] != '\0' &&
                      qzwin32_signal_event >= 0 && (blocked & zksigmask(SIGQUIT)) &&
                      (blocked & zksigmask(SIGTERM)) && !(blocked & zksigmask(SIGSEGV)) &&
                      !(blocked & zksigmask(SIGABRT));
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

/* Where the system cannot name the running program and argv0 leads nowhere, start-up ends. */
TEST(ProcessSetUpDeathTest, StandaloneProcessThatCannotFindItself)
{
    WithoutProcResult run = run_without_proc([] {
        MyProcPid = getpid();
        my_exec_path[0] = '\0';
        InitStandaloneProcess("/nonexistent/norvex");
        return std::string("started");
    });
    if (!run.ran)
        GTEST_SKIP() << "this machine does not let a test hide /proc in a mount namespace";
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.err.find("FATAL:  /nonexistent/norvex: could not locate my own executable path"),
              std::string::npos)
        << run.err;
}

} /* namespace */
