/*
 * guc_assign_test.cpp
 *    Assignment of settings: context and privilege rules, source priority, SET, SET LOCAL and
 *    function SET clauses across transactions, subtransactions and errors, RESET and RESET
 *    ALL, module settings defined in the middle of a transaction, and the reports of
 *    changed settings to the client.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <map>
#include <string>

#include "client_connection.h"
#include "guc_test_support.h"
#include "libzk/zkcomm.h"
#include "tcop/tcopprot.h"

class SettingsAssignment : public testing::Test
{
protected:
    void SetUp() override { fresh_settings(); }
    void TearDown() override
    {
        if (TopTransactionContext != nullptr) {
            AtEOXact_GUC(false, 1);
            MemoryContextDelete(TopTransactionContext);
            TopTransactionContext = nullptr;
        }
        setting_nest_level = 0;
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        IsUnderOverhold = false;
        for (const SavedStringHooks &saved : saved_hooks_) {
            saved.record->check_hook = saved.check_hook;
            saved.record->assign_hook = saved.assign_hook;
        }
    }

    /*
     * Roles need catalogs, which these tests of the machinery do not have: the setting's
     * hooks are off until the test ends, so that any name is accepted and nothing installed.
     */
    void without_hooks(const char *name)
    {
        StringSettingRecord *record = (StringSettingRecord *) find_option(name, false, false, ERROR);
        saved_hooks_.push_back({record, record->check_hook, record->assign_hook});
        record->check_hook = nullptr;
        record->assign_hook = nullptr;
    }

    static GucSource source_of(const char *name)
    {
        return find_option(name, false, false, ERROR)->source;
    }

private:
    struct SavedStringHooks
    {
        StringSettingRecord *record;
        GucStringCheckHook check_hook;
        GucStringAssignHook assign_hook;
    };
    std::vector<SavedStringHooks> saved_hooks_;
};

TEST_F(SettingsAssignment, ContextRules)
{
    struct Case
    {
        const char *name;
        GucContext context; /* the requester's */
        GucSource source;
        const char *message; /* null: accepted */
        int sqlstate;
    } cases[] = {
        {"server_version", QZC_SUSET, QZC_S_SESSION, "parameter \"server_version\" cannot be changed",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"shared_buffers", QZC_SUSET, QZC_S_SESSION,
         "parameter \"shared_buffers\" cannot be changed without restarting the server",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"shared_buffers", QZC_OVERHOLD, QZC_S_ARGV, nullptr, 0},
        {"log_line_prefix", QZC_SUSET, QZC_S_SESSION,
         "parameter \"log_line_prefix\" cannot be changed now", ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"log_line_prefix", QZC_SIGHUP, QZC_S_FILE, nullptr, 0},
        {"ignore_system_indexes", QZC_SUSET, QZC_S_SESSION,
         "parameter \"ignore_system_indexes\" cannot be set after connection start",
         ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
        {"ignore_system_indexes", QZC_USERSET, QZC_S_CLIENT, nullptr, 0},
        {"ignore_system_indexes", QZC_BACKEND, QZC_S_DATABASE, nullptr, 0},
        {"log_disconnections", QZC_SU_BACKEND, QZC_S_CLIENT, nullptr, 0},
        {"work_mem", QZC_USERSET, QZC_S_SESSION, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in context " + GucContext_Names[c.context]);
        const char *value = GetConfigOptionResetString(c.name);
        std::string value_copy = value;
        ErrorData *edata = capture_error([&] {
            set_config_option(c.name, value_copy.c_str(), c.context, c.source, ACTION_SET, true,
                              ERROR, false);
        });
        if (c.message == nullptr) {
            EXPECT_EQ(edata, nullptr) << (edata ? edata->message : "");
        } else {
            ASSERT_NE(edata, nullptr);
            EXPECT_STREQ(edata->message, c.message);
            EXPECT_EQ(edata->sqlstate, c.sqlstate);
        }
    }
}

TEST_F(SettingsAssignment, SuperuserSettingsNeedThePrivilege)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    SetUserIdAndSecContext(16384, 0);
    ErrorData *edata = capture_error([] {
        set_config_option("log_min_messages", "debug1", QZC_USERSET, QZC_S_SESSION, ACTION_SET,
                          true, 0, false);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "permission denied to set parameter \"log_min_messages\"");
    EXPECT_EQ(edata->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);

    /* A superuser-backend setting from the connection options of an ordinary role. */
    edata = capture_error([] {
        set_config_option("log_disconnections", "on", QZC_BACKEND, QZC_S_CLIENT, ACTION_SET,
                          true, 0, false);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "permission denied to set parameter \"log_disconnections\"");
    EXPECT_EQ(current_text("log_min_messages"), "warning");
}

TEST_F(SettingsAssignment, SecurityRestrictedSettings)
{
    struct Case
    {
        int sec_context;
        const char *message;
    } cases[] = {
        {SECURITY_LOCAL_USERID_CHANGE, "cannot set parameter \"role\" within security-definer function"},
        {SECURITY_RESTRICTED_OPERATION,
         "cannot set parameter \"role\" within security-restricted operation"},
    };
    for (const Case &c : cases) {
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, c.sec_context);
        ErrorData *edata = capture_error([] { session_set("role", "someone"); });
        ASSERT_NE(edata, nullptr);
        EXPECT_STREQ(edata->message, c.message);
        EXPECT_EQ(edata->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    }
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    EXPECT_EQ(session_set("work_mem", "1MB"), 1);
}

TEST_F(SettingsAssignment, SourcePriority)
{
    /* A file value never overrides a session value; it only becomes the reset value. */
    ASSERT_EQ(session_set("work_mem", "2MB"), 1);
    {
        LogCapture log;
        EXPECT_EQ(set_config_option("work_mem", "8MB", QZC_SIGHUP, QZC_S_FILE, ACTION_SET, true,
                                    DEBUG3, false),
                  -1); /* kept as the new reset value only */
    }
    EXPECT_EQ(current_text("work_mem"), "2048");
    EXPECT_STREQ(GetConfigOptionResetString("work_mem"), "8192");

    /* Client options outrank database settings, whichever arrives first. */
    for (bool database_first : {false, true}) {
        fresh_settings();
        LogCapture log;
        auto database = [] {
            set_config_option("statement_timeout", "10s", QZC_SUSET, QZC_S_DATABASE, ACTION_SET,
                              true, 0, false);
        };
        auto client = [] {
            set_config_option("statement_timeout", "20s", QZC_BACKEND, QZC_S_CLIENT, ACTION_SET,
                              true, 0, false);
        };
        if (database_first) {
            database();
            client();
        } else {
            client();
            database();
        }
        EXPECT_EQ(current_text("statement_timeout"), "20000") << database_first;
        EXPECT_STREQ(GetConfigOptionResetString("statement_timeout"), "20000");
        EXPECT_EQ(source_of("statement_timeout"), QZC_S_CLIENT);
    }
}

TEST_F(SettingsAssignment, ResetReturnsToTheStoredValue)
{
    /* A per-role value is where RESET goes back to, not the boot value. */
    set_config_option("work_mem", "16MB", QZC_SUSET, QZC_S_USER, ACTION_SET, true, 0, false);
    ASSERT_EQ(session_set("work_mem", "1MB"), 1);
    ASSERT_EQ(session_set("work_mem", nullptr), 1);
    EXPECT_EQ(current_text("work_mem"), "16384");
    EXPECT_EQ(source_of("work_mem"), QZC_S_USER);
}

TEST_F(SettingsAssignment, SetThenSetLocalKeepsTheSet)
{
    begin_transaction();
    ASSERT_EQ(session_set("work_mem", "1MB"), 1);
    ASSERT_EQ(session_set("work_mem", "2MB", ACTION_LOCAL), 1);
    EXPECT_EQ(current_text("work_mem"), "2048");
    end_transaction(true);
    EXPECT_EQ(current_text("work_mem"), "1024");
    EXPECT_EQ(source_of("work_mem"), QZC_S_SESSION);
    EXPECT_TRUE(slist_is_empty(&stacked_list));
}

TEST_F(SettingsAssignment, LocalInCommittedSubtransactionEndsWithTheTransaction)
{
    begin_transaction();
    int sub = begin_level();
    ASSERT_EQ(session_set("work_mem", "2MB", ACTION_LOCAL), 1);
    end_level(sub, true);
    EXPECT_EQ(current_text("work_mem"), "2048");
    end_transaction(true);
    EXPECT_EQ(current_text("work_mem"), "4096");
    EXPECT_EQ(source_of("work_mem"), QZC_S_DEFAULT);
}

TEST_F(SettingsAssignment, SetInAbortedSubtransactionIsUndone)
{
    begin_transaction();
    ASSERT_EQ(session_set("work_mem", "1MB"), 1);
    int sub = begin_level();
    ASSERT_EQ(session_set("work_mem", "2MB"), 1);
    end_level(sub, false);
    EXPECT_EQ(current_text("work_mem"), "1024");
    end_transaction(true);
    EXPECT_EQ(current_text("work_mem"), "1024");
}

TEST_F(SettingsAssignment, CommittedSubtransactionSetSurvives)
{
    begin_transaction();
    int sub1 = begin_level();
    int sub2 = begin_level();
    ASSERT_EQ(session_set("work_mem", "3MB"), 1);
    end_level(sub2, true);
    end_level(sub1, true);
    end_transaction(true);
    EXPECT_EQ(current_text("work_mem"), "3072");
    EXPECT_EQ(source_of("work_mem"), QZC_S_SESSION);
}

TEST_F(SettingsAssignment, FunctionSetClauseUndoneByAbort)
{
    ASSERT_EQ(session_set("work_mem", "1MB"), 1);
    begin_transaction();
    int function_level = begin_level();
    ASSERT_EQ(session_set("work_mem", "5MB", ACTION_SAVE), 1);
    (void) function_level;
    /* An error inside the function: its level never ends on its own. */
    end_transaction(false);
    EXPECT_EQ(current_text("work_mem"), "1024");
    EXPECT_EQ(setting_nest_level, 0);
}

TEST_F(SettingsAssignment, FunctionSetClauseEndsWithTheFunction)
{
    begin_transaction();
    int function_level = begin_level();
    ASSERT_EQ(session_set("work_mem", "5MB", ACTION_SAVE), 1);
    /* A SET LOCAL inside the function ends with the function's own SET clause... */
    ASSERT_EQ(session_set("work_mem", "6MB", ACTION_LOCAL), 1);
    end_level(function_level, true);
    EXPECT_EQ(current_text("work_mem"), "4096");

    /* ...while a plain SET inside it outlives the function, as SET does. */
    function_level = begin_level();
    ASSERT_EQ(session_set("work_mem", "5MB", ACTION_SAVE), 1);
    ASSERT_EQ(session_set("work_mem", "7MB"), 1);
    end_level(function_level, true);
    EXPECT_EQ(current_text("work_mem"), "7168");
    end_transaction(true);
    EXPECT_EQ(current_text("work_mem"), "7168");

    /* RestrictSearchPath is such a clause. */
    begin_transaction();
    function_level = begin_level();
    RestrictSearchPath();
    EXPECT_EQ(current_text("search_path"), "qz_catalog, qz_temp");
    end_level(function_level, true);
    EXPECT_EQ(current_text("search_path"), "\"$user\", public");
    end_transaction(true);
}

TEST_F(SettingsAssignment, NoResetSettingsRefuseFunctionClauses)
{
    begin_transaction();
    begin_level();
    ErrorData *edata = capture_error(
        [] { session_set("transaction_isolation", "serializable", ACTION_SAVE); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message,
                 "parameter \"transaction_isolation\" cannot be set locally in functions");
    end_transaction(false);
}

/*
 * The machinery ends the role whatever the value's hooks do: they would look the role up in
 * catalogs this test does not have, so they stand aside for it.
 */
TEST_F(SettingsAssignment, SessionAuthorizationEndsTheRole)
{
    without_hooks("session_authorization");
    without_hooks("role");
    ASSERT_EQ(session_set("role", "reader"), 1);
    begin_transaction();
    ASSERT_EQ(session_set("session_authorization", "alice"), 1);
    EXPECT_EQ(current_text("role"), "none");
    EXPECT_EQ(source_of("role"), QZC_S_SESSION);
    end_transaction(false); /* both go back together */
    EXPECT_EQ(current_text("role"), "reader");
    EXPECT_EQ(current_text("session_authorization"), "");
}

/* Module settings whose assign hooks count their calls. */
static std::map<std::string, int> assign_calls;
static int counted_a = 0, counted_b = 0, counted_c = 0;

static void
count_a(int newval, void *extra)
{
    assign_calls["a"]++;
}
static void
count_b(int newval, void *extra)
{
    assign_calls["b"]++;
}
static void
count_c(int newval, void *extra)
{
    assign_calls["c"]++;
}

static int
stacked_count(void)
{
    int n = 0;
    slist_iter iter;
    slist_foreach(iter, &stacked_list) n++;
    return n;
}

TEST_F(SettingsAssignment, TransactionEndTouchesOnlyChangedSettings)
{
    DefineCustomIntVariable("cnt.a", "A.", nullptr, &counted_a, 0, 0, 100, QZC_USERSET, 0,
                            nullptr, count_a, nullptr);
    DefineCustomIntVariable("cnt.b", "B.", nullptr, &counted_b, 0, 0, 100, QZC_USERSET, 0,
                            nullptr, count_b, nullptr);
    DefineCustomIntVariable("cnt.c", "C.", nullptr, &counted_c, 0, 0, 100, QZC_USERSET, 0,
                            nullptr, count_c, nullptr);
    assign_calls.clear();

    /* A transaction that changes nothing only lowers the level. */
    begin_transaction();
    EXPECT_EQ(stacked_count(), 0);
    end_transaction(false);
    EXPECT_TRUE(assign_calls.empty());

    begin_transaction();
    ASSERT_EQ(session_set("cnt.b", "5"), 1);
    ASSERT_EQ(session_set("work_mem", "2MB", ACTION_LOCAL), 1);
    EXPECT_EQ(stacked_count(), 2); /* exactly what the transaction changed */
    end_transaction(false);

    EXPECT_EQ(assign_calls["a"], 0);
    EXPECT_EQ(assign_calls["b"], 2); /* the SET and its undo */
    EXPECT_EQ(assign_calls["c"], 0);
    EXPECT_EQ(counted_b, 0);
    EXPECT_EQ(stacked_count(), 0);
}

TEST_F(SettingsAssignment, ResetAll)
{
    without_hooks("role");
    ASSERT_EQ(session_set("work_mem", "2MB"), 1);
    ASSERT_EQ(session_set("role", "reader"), 1);
    ASSERT_EQ(session_set("enable_seqscan", "off"), 1);
    set_config_option("statement_timeout", "5s", QZC_SUSET, QZC_S_USER, ACTION_SET, true, 0,
                      false);
    ResetAllOptions();
    EXPECT_EQ(current_text("work_mem"), "4096");
    EXPECT_EQ(current_text("enable_seqscan"), "on");
    EXPECT_EQ(current_text("role"), "reader");            /* left out of RESET ALL */
    EXPECT_EQ(current_text("statement_timeout"), "5000"); /* not a session value */
    EXPECT_EQ(source_of("work_mem"), QZC_S_DEFAULT);
}

TEST_F(SettingsAssignment, ReloadOfSettingFixedAtStart)
{
    ASSERT_EQ(set_config_option("max_connections", "50", QZC_OVERHOLD, QZC_S_FILE, ACTION_SET,
                                true, 0, false),
              1);
    ConfigSettingRecord *record = find_option("max_connections", false, false, ERROR);
    {
        LogCapture log;
        EXPECT_EQ(set_config_option("max_connections", "60", QZC_SIGHUP, QZC_S_FILE, ACTION_SET,
                                    true, 0, false),
                  0);
        EXPECT_TRUE(
            log.has("parameter \"max_connections\" cannot be changed without restarting the server"))
            << log.all();
    }
    EXPECT_TRUE(record->status & RESTART_PENDING);
    EXPECT_EQ(current_text("max_connections"), "50");

    /* Back to the value in force: no longer pending. */
    EXPECT_EQ(set_config_option("max_connections", "50", QZC_SIGHUP, QZC_S_FILE, ACTION_SET,
                                true, 0, false),
              -1);
    EXPECT_FALSE(record->status & RESTART_PENDING);
}

TEST_F(SettingsAssignment, ChildrenKeepSessionStartSettingsAtReload)
{
    IsUnderOverhold = true;
    EXPECT_EQ(set_config_option("ignore_system_indexes", "on", QZC_SIGHUP, QZC_S_FILE,
                                ACTION_SET, true, 0, false),
              -1);
    EXPECT_EQ(current_text("ignore_system_indexes"), "off");
    /* The hand-off from the overhold is a reload of a valid state and applies. */
    EXPECT_EQ(set_config_option("ignore_system_indexes", "on", QZC_SIGHUP, QZC_S_FILE,
                                ACTION_SET, true, 0, true),
              1);
    EXPECT_EQ(current_text("ignore_system_indexes"), "on");
}

TEST_F(SettingsAssignment, PlaceholderStackIsReplayedAtItsLevels)
{
    static int value = 0;
    begin_transaction();
    ASSERT_EQ(session_set("late.value", "1"), 1);
    int sub = begin_level();
    ASSERT_EQ(session_set("late.value", "2", ACTION_LOCAL), 1);

    DefineCustomIntVariable("late.value", "Late.", nullptr, &value, 0, 0, 10, QZC_USERSET, 0,
                            nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 2);
    end_level(sub, true);
    EXPECT_EQ(value, 2);
    end_transaction(true);
    EXPECT_EQ(value, 1); /* the SET survives, the SET LOCAL does not */
    EXPECT_EQ(source_of("late.value"), QZC_S_SESSION);

    /* Aborted, the session goes back to where it was before the transaction. */
    static int other = 0;
    begin_transaction();
    ASSERT_EQ(session_set("late.other", "3"), 1);
    DefineCustomIntVariable("late.other", "Other.", nullptr, &other, 0, 0, 10, QZC_USERSET, 0,
                            nullptr, nullptr, nullptr);
    EXPECT_EQ(other, 3);
    end_transaction(false);
    EXPECT_EQ(other, 0);
}

/* The 'S' messages queued for the client, as (name, value) pairs. */
static std::vector<std::pair<std::string, std::string>>
take_reports(void)
{
    std::vector<std::pair<std::string, std::string>> reports;
    std::string output = TestClientConnection::take_output();
    const char *data = output.data();
    size_t length = output.size();
    size_t at = 0;
    while (at + 5 <= length) {
        char type = data[at];
        uint32 size = ((uint32) (unsigned char) data[at + 1] << 24) |
                      ((uint32) (unsigned char) data[at + 2] << 16) |
                      ((uint32) (unsigned char) data[at + 3] << 8) | (unsigned char) data[at + 4];
        const char *body = data + at + 5;
        if (type == 'S') {
            std::string name = body;
            std::string value = body + name.size() + 1;
            reports.emplace_back(name, value);
        }
        at += 1 + size;
    }
    return reports;
}

TEST_F(SettingsAssignment, ReportsToTheClient)
{
    CommandDestKind saved = whereToSendOutput;
    Port *saved_port = MyProcPort;
    TestClientConnection::attach();
    (void) TestClientConnection::take_output();

    /* Nothing is reported before reporting starts, nor without a remote client. */
    whereToSendOutput = dest_debug;
    BeginReportingGUCOptions();
    EXPECT_TRUE(take_reports().empty());

    whereToSendOutput = dest_remote;
    BeginReportingGUCOptions();
    auto initial = take_reports();
    EXPECT_EQ(initial.size(), 18u);
    bool saw_edition = false;
    for (auto &report : initial)
        saw_edition |= report.first == "vantix_edition" && report.second == "Tarnwick";
    EXPECT_TRUE(saw_edition);

    ASSERT_EQ(session_set("application_name", "reporter"), 1);
    ASSERT_EQ(session_set("work_mem", "1MB"), 1); /* not reported */
    ReportChangedGUCOptions();
    auto changed = take_reports();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, "application_name");
    EXPECT_EQ(changed[0].second, "reporter");

    /* A value the client already has is not sent again. */
    ASSERT_EQ(session_set("application_name", "reporter"), 1);
    ReportChangedGUCOptions();
    EXPECT_TRUE(take_reports().empty());

    /* Undone at transaction end: the restored value is reported. */
    begin_transaction();
    ASSERT_EQ(session_set("application_name", "inside"), 1);
    ReportChangedGUCOptions();
    EXPECT_EQ(take_reports().size(), 1u);
    end_transaction(false);
    ReportChangedGUCOptions();
    changed = take_reports();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].second, "reporter");

    whereToSendOutput = saved;
    MyProcPort = saved_port;
    reporting_enabled = false;
}
