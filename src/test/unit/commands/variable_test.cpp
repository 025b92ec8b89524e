/*
 * variable_test.cpp
 *    The session setting hooks as sessions reach them: SET, SHOW and stored values through
 *    the settings machinery, checking the canonical values the hooks store, the process
 *    state their assignments install, and that a refused value leaves the old one in force
 *    with the next SET still working.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <string>
#include <vector>

#include "access/parallel.h"
#include "access/xact.h"
#include "access/xlogutils.h"
#include "fmgr.h"
#include "mb/qz_wchar.h"
#include "nodes/stmt_nodes.h"
#include "parser/parser.h"
#include "qztime.h"
#include "storage/bufmgr.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"

#include "../utils/misc/guc_test_support.h"

namespace {

/* The error a SET of the value raised, null when it was accepted. */
ErrorData *
variable_set(const char *name, const char *value, GucSource source = QZC_S_SESSION,
             GucContext context = QZC_SUSET)
{
    return capture_error([&] {
        (void) set_config_option(name, value, context, source, ACTION_SET, true, 0, false);
    });
}

/* What SHOW displays. */
std::string
variable_show(const char *name)
{
    char *text = GetConfigOptionByName(name, nullptr, false);
    std::string result = text != nullptr ? text : "<null>";
    return result;
}

/* One SET statement from its SQL text, as the command loop runs it. */
void
variable_exec(const char *sql)
{
    List *statements = raw_parser(sql, PARSE_MODE_DEFAULT);
    ExecSetVariableStmt((VariableSetStmt *) ((RawStmt *) linitial(statements))->stmt, true);
}

std::string
variable_detail(const ErrorData *error)
{
    return error != nullptr && error->detail != nullptr ? error->detail : "";
}

/* The fixed zone's offset in seconds east of Greenwich; INT32_MIN when it has none. */
int32
variable_zone_offset(const qz_tz *zone)
{
    int32 offset;
    return qz_get_timezone_offset(zone, &offset) ? offset : QZ_INT32_MIN;
}

inline const CatalogLayout VARIABLE_CONVERSION_LAYOUT = {
    2607,
    "qz_conversion",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_INT4, KIND_INT4, KIND_OID, KIND_BOOL}};

class VariableHooks : public ::testing::Test
{
protected:
    void SetUp() override { fresh_settings(); }
};

} // namespace

TEST_F(VariableHooks, DateStyleCanonicalFormsAndConflicts)
{
    struct Case
    {
        const char *value;
        const char *stored; /* null: refused */
        int style;
        int order;
        const char *detail;
    };
    const Case cases[] = {
        {"DMY, ISO", "ISO, DMY", USE_ISO_DATES, DATEORDER_DMY, ""},
        {"German", "German, DMY", USE_GERMAN_DATES, DATEORDER_DMY, ""},
        {"German, MDY", "German, MDY", USE_GERMAN_DATES, DATEORDER_MDY, ""},
        {"MDY, German", "German, MDY", USE_GERMAN_DATES, DATEORDER_MDY, ""},
        {"ISO, ISO", "ISO, MDY", USE_ISO_DATES, DATEORDER_MDY, ""},
        {"euro", "ISO, DMY", USE_ISO_DATES, DATEORDER_DMY, ""},
        {"European", "ISO, DMY", USE_ISO_DATES, DATEORDER_DMY, ""},
        {"sql, NonEuropean", "SQL, MDY", USE_SQL_DATES, DATEORDER_MDY, ""},
        {"US, Norvex", "Norvex, MDY", USE_NORVEX_DATES, DATEORDER_MDY, ""},
        {"norvexish, ymd", "Norvex, YMD", USE_NORVEX_DATES, DATEORDER_YMD, ""},
        {"DEFAULT", "ISO, MDY", USE_ISO_DATES, DATEORDER_MDY, ""},
        {"SQL, DEFAULT", "SQL, MDY", USE_SQL_DATES, DATEORDER_MDY, ""},
        {"DEFAULT, DMY", "ISO, DMY", USE_ISO_DATES, DATEORDER_DMY, ""},
        {"ISO, SQL", nullptr, 0, 0, "Conflicting \"DateStyle\" specifications."},
        {"DMY, US", nullptr, 0, 0, "Conflicting \"DateStyle\" specifications."},
        {"ISO, Julian", nullptr, 0, 0, "Unrecognized key word: \"julian\"."},
        {"ISO,,DMY", nullptr, 0, 0, "List syntax is invalid."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        fresh_settings();
        if (c.stored == nullptr) {
            ASSERT_EQ(variable_set("DateStyle", "SQL, YMD"), nullptr);
            ErrorData *error = variable_set("DateStyle", c.value);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error->message),
                      std::string("invalid value for parameter \"DateStyle\": \"") + c.value +
                          "\"");
            EXPECT_EQ(variable_detail(error), c.detail);
            EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
            /* The old value stays in force, and the next SET works. */
            EXPECT_EQ(variable_show("DateStyle"), "SQL, YMD");
            EXPECT_EQ(DateStyle, USE_SQL_DATES);
            EXPECT_EQ(DateOrder, DATEORDER_YMD);
            EXPECT_EQ(variable_set("DateStyle", "ISO"), nullptr);
            EXPECT_EQ(variable_show("DateStyle"), "ISO, YMD");
            continue;
        }
        ASSERT_EQ(variable_set("DateStyle", c.value), nullptr);
        EXPECT_EQ(variable_show("DateStyle"), c.stored);
        EXPECT_EQ(DateStyle, c.style);
        EXPECT_EQ(DateOrder, c.order);
    }
}

TEST_F(VariableHooks, DateStyleKeepsWhatTheListDoesNotGiveAndDefaultFollowsTheResetValue)
{
    ASSERT_EQ(variable_set("DateStyle", "SQL, DMY"), nullptr);
    ASSERT_EQ(variable_set("DateStyle", "ISO"), nullptr);
    EXPECT_EQ(variable_show("DateStyle"), "ISO, DMY");
    ASSERT_EQ(variable_set("DateStyle", "YMD"), nullptr);
    EXPECT_EQ(variable_show("DateStyle"), "ISO, YMD");

    /* A configuration file changes the reset value, which DEFAULT stands for. */
    ASSERT_EQ(variable_set("DateStyle", "German, YMD", QZC_S_FILE, QZC_SIGHUP), nullptr);
    ASSERT_EQ(variable_set("DateStyle", "ISO, MDY"), nullptr);
    ASSERT_EQ(variable_set("DateStyle", "DEFAULT, DMY"), nullptr);
    EXPECT_EQ(variable_show("DateStyle"), "German, DMY");
    ASSERT_EQ(variable_set("DateStyle", "default"), nullptr);
    EXPECT_EQ(variable_show("DateStyle"), "German, YMD");
    EXPECT_EQ(DateStyle, USE_GERMAN_DATES);
    EXPECT_EQ(DateOrder, DATEORDER_YMD);
}

TEST_F(VariableHooks, TimeZoneNumericAndNamedForms)
{
    struct Case
    {
        const char *value;
        const char *shown;
        int32 offset_east;
    };
    const Case cases[] = {
        {"-7", "<-07>+07", -7 * 3600},
        {"5.5", "<+05:30>-05:30", 5 * 3600 + 1800},
        {"0", "<+00>-00", 0},
        {"America/New_York", "America/New_York", QZ_INT32_MIN},
        {"america/new_york", "America/New_York", QZ_INT32_MIN},
        {"UTC", "UTC", 0},
        {"-167.5", "<-167:30>+167:30", -(167 * 3600 + 1800)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(variable_set("TimeZone", c.value), nullptr);
        EXPECT_EQ(variable_show("TimeZone"), c.shown);
        EXPECT_STREQ(qz_get_timezone_name(session_timezone), c.shown);
        EXPECT_EQ(variable_zone_offset(session_timezone), c.offset_east);
    }

    /* New York in summer is four hours behind. */
    ASSERT_EQ(variable_set("TimeZone", "America/New_York"), nullptr);
    qz_time_t july = 1719835200; /* 2024-07-01 12:00:00 UTC */
    EXPECT_EQ(qz_localtime(&july, session_timezone)->tm_hour, 8);
}

TEST_F(VariableHooks, TimeZoneRefusalsKeepTheZoneInForce)
{
    struct Case
    {
        const char *value;
        const char *message; /* null: the generic invalid-value message */
        const char *detail;
    };
    const Case cases[] = {
        {"Mars/Olympus_Mons", nullptr, ""},
        {"168", nullptr, "UTC timezone offset is out of range."},
        {"200", nullptr, "UTC timezone offset is out of range."},
        {"1e300", nullptr, "UTC timezone offset is out of range."},
        {"nan", nullptr, "UTC timezone offset is out of range."},
        {"-infinity", nullptr, "UTC timezone offset is out of range."},
        {"Leap/Seconds", "time zone \"Leap/Seconds\" appears to use leap seconds",
         "NorvexDB does not support leap seconds."},
        /* The interval form needs its quotes, and nothing after the closing one. */
        {"interval -07:00", nullptr, ""},
        {"interval '-07:00' hour", nullptr, ""},
        {"interval '-07:00", nullptr, ""},
    };
    ASSERT_EQ(variable_set("TimeZone", "Europe/Paris"), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ErrorData *error = variable_set("TimeZone", c.value);
        ASSERT_NE(error, nullptr);
        std::string message = c.message != nullptr
                                  ? c.message
                                  : std::string("invalid value for parameter \"TimeZone\": \"") +
                                        c.value + "\"";
        EXPECT_EQ(error->message, message);
        EXPECT_EQ(variable_detail(error), c.detail);
        EXPECT_EQ(variable_show("TimeZone"), "Europe/Paris");
        EXPECT_STREQ(qz_get_timezone_name(session_timezone), "Europe/Paris");
    }
    ASSERT_EQ(variable_set("TimeZone", "Asia/Tokyo"), nullptr);
    EXPECT_EQ(variable_show("TimeZone"), "Asia/Tokyo");
}

/* An ERROR raised by the interval input inside the check leaves everything as it was. */
TEST_F(VariableHooks, TimeZoneErrorInsideTheIntervalInputKeepsTheZone)
{
    ASSERT_EQ(variable_set("TimeZone", "Europe/Paris"), nullptr);
    for (int attempt = 0; attempt < 3; attempt++) {
        ErrorData *error = variable_set("TimeZone", "interval 'soon'");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->level, ERROR);
        EXPECT_EQ(variable_show("TimeZone"), "Europe/Paris");
        EXPECT_STREQ(qz_get_timezone_name(session_timezone), "Europe/Paris");
    }
    ASSERT_EQ(variable_set("TimeZone", "-3"), nullptr);
    EXPECT_EQ(variable_show("TimeZone"), "<-03>+03");
}

TEST_F(VariableHooks, TimeZoneIntervalFormGivesTheFixedZoneOfItsOffset)
{
    ASSERT_EQ(variable_set("TimeZone", "-7"), nullptr);
    const qz_tz *hours_zone = session_timezone;
    ASSERT_EQ(variable_set("TimeZone", "UTC"), nullptr);

    ErrorData *error = variable_set("TimeZone", "INTERVAL '-07:00'");
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(session_timezone, hours_zone);
    EXPECT_EQ(variable_show("TimeZone"), "<-07>+07");

    /* Whole seconds count; the fraction is dropped. */
    ASSERT_EQ(variable_set("TimeZone", "interval  '+01:30:15.9'"), nullptr);
    EXPECT_EQ(variable_zone_offset(session_timezone), 3600 + 1800 + 15);

    struct Case
    {
        const char *value;
        const char *detail;
    };
    const Case cases[] = {
        {"INTERVAL '1 day'", "Cannot specify days in time zone interval."},
        {"interval '1 month'", "Cannot specify months in time zone interval."},
        {"interval '200 hours'", "UTC timezone offset is out of range."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        error = variable_set("TimeZone", c.value);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(variable_detail(error), c.detail);
        EXPECT_EQ(variable_zone_offset(session_timezone), 3600 + 1800 + 15);
    }

    /* The interval's own input error is raised as it stands, and changes nothing. */
    error = variable_set("TimeZone", "interval 'soon'");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(variable_zone_offset(session_timezone), 3600 + 1800 + 15);
    ASSERT_EQ(variable_set("TimeZone", "Europe/Paris"), nullptr);
    EXPECT_EQ(variable_show("TimeZone"), "Europe/Paris");
}

TEST_F(VariableHooks, LogTimeZoneTakesNamesOnly)
{
    ASSERT_EQ(variable_set("log_timezone", "Asia/Tokyo", QZC_S_FILE, QZC_SIGHUP), nullptr);
    EXPECT_EQ(variable_show("log_timezone"), "Asia/Tokyo");
    EXPECT_STREQ(qz_get_timezone_name(log_timezone), "Asia/Tokyo");
    /* The session zone is another setting. */
    EXPECT_STREQ(qz_get_timezone_name(session_timezone), "GMT");

    ErrorData *error = variable_set("log_timezone", "Mars/Olympus_Mons", QZC_S_ARGV, QZC_SIGHUP);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "invalid value for parameter \"log_timezone\": \"Mars/Olympus_Mons\"");
    error = variable_set("log_timezone", "Leap/Seconds", QZC_S_ARGV, QZC_SIGHUP);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "time zone \"Leap/Seconds\" appears to use leap seconds");
    EXPECT_EQ(variable_detail(error), "NorvexDB does not support leap seconds.");
    EXPECT_STREQ(qz_get_timezone_name(log_timezone), "Asia/Tokyo");
}

/*
 * SET TRANSACTION inside a transaction block: the characteristics may change until the
 * first snapshot and never inside a subtransaction.
 */
class VariableTransactionModes : public ::testing::Test
{
protected:
    void SetUp() override { fresh_settings(); }
    void TearDown() override { InRecovery = false; }

    void begin_block()
    {
        ASSERT_EQ(run_statement([] { BeginTransactionBlock(); }), nullptr);
    }
    void end_block() { ASSERT_EQ(run_statement([] { EndTransactionBlock(false); }), nullptr); }

    /* The error of a SET statement run in the block, after a snapshot when asked. */
    ErrorData *set_in_block(const char *sql, bool after_snapshot = false,
                            bool in_subtransaction = false)
    {
        ErrorData *error = nullptr;
        /* The report is kept where it outlives a subtransaction's memory. */
        MemoryContext report_context = CurrentMemoryContext;
        /* The statement itself must succeed so that the block stays usable. */
        EXPECT_EQ(run_statement([&] {
                      if (after_snapshot)
                          (void) GetTransactionSnapshot();
                      if (in_subtransaction)
                          BeginInternalSubTransaction(nullptr);
                      MemoryContext statement_context = MemoryContextSwitchTo(report_context);
                      error = capture_error([&] {
                          MemoryContextSwitchTo(statement_context);
                          variable_exec(sql);
                      });
                      MemoryContextSwitchTo(statement_context);
                      if (in_subtransaction)
                          RollbackAndReleaseCurrentSubTransaction();
                  }),
                  nullptr);
        return error;
    }

    TransactionSession session_;
};

TEST_F(VariableTransactionModes, IsolationLevel)
{
    begin_block();
    EXPECT_EQ(set_in_block("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"), nullptr);
    EXPECT_EQ(XactIsoLevel, XACT_SERIALIZABLE);
    ErrorData *error = set_in_block("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "SET TRANSACTION ISOLATION LEVEL must be called before any query");
    EXPECT_EQ(error->sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
    EXPECT_EQ(XactIsoLevel, XACT_SERIALIZABLE);
    /* Naming the level in force is no change. */
    EXPECT_EQ(set_in_block("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", true), nullptr);
    end_block();

    begin_block();
    error = set_in_block("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", false, true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
    EXPECT_EQ(error->sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
    end_block();

    begin_block();
    InRecovery = true;
    error = set_in_block("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot use serializable mode in a hot standby");
    EXPECT_STREQ(error->hint, "You can use REPEATABLE READ instead.");
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(set_in_block("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), nullptr);
    InRecovery = false;
    end_block();
}

TEST_F(VariableTransactionModes, ReadOnlyAndDeferrable)
{
    begin_block();
    EXPECT_EQ(set_in_block("SET TRANSACTION READ ONLY"), nullptr);
    ErrorData *error = set_in_block("SET TRANSACTION READ WRITE", true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "transaction read-write mode must be set before any query");
    EXPECT_EQ(error->sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
    EXPECT_TRUE(XactReadOnly);
    /* Read-only is always accepted. */
    EXPECT_EQ(set_in_block("SET TRANSACTION READ ONLY", true), nullptr);
    error = set_in_block("SET TRANSACTION NOT DEFERRABLE", true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
    end_block();

    begin_block();
    EXPECT_EQ(set_in_block("SET TRANSACTION READ ONLY"), nullptr);
    error = set_in_block("SET TRANSACTION READ WRITE", false, true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "cannot set transaction read-write mode inside a read-only transaction");
    error = set_in_block("SET TRANSACTION DEFERRABLE", false, true);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
    EXPECT_EQ(set_in_block("SET TRANSACTION DEFERRABLE"), nullptr);
    EXPECT_TRUE(XactDeferrable);
    InRecovery = true;
    error = set_in_block("SET TRANSACTION READ WRITE");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot set transaction read-write mode during recovery");
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    InRecovery = false;
    EXPECT_EQ(set_in_block("SET TRANSACTION READ WRITE"), nullptr);
    EXPECT_FALSE(XactReadOnly);
    end_block();

    /* A parallel worker installs its leader's values unchecked. */
    begin_block();
    InitializingParallelWorker = true;
    EXPECT_EQ(set_in_block("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", true), nullptr);
    EXPECT_EQ(set_in_block("SET TRANSACTION DEFERRABLE", true), nullptr);
    InitializingParallelWorker = false;
    end_block();
}

static std::vector<double>
variable_draws(int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; i++)
        values.push_back(DatumGetFloat8(OidFunctionCall0(F_DRANDOM)));
    return values;
}

TEST_F(VariableHooks, SeedSeedsOnceAndIsNeverShown)
{
    TransactionSession session;
    DirectFunctionCall1(setseed, Float8GetDatum(0.5));
    std::vector<double> from_half = variable_draws(3);
    DirectFunctionCall1(setseed, Float8GetDatum(-0.25));
    std::vector<double> from_minus_quarter = variable_draws(2);

    ASSERT_EQ(variable_set("seed", "0.5"), nullptr);
    EXPECT_EQ(variable_draws(1)[0], from_half[0]);
    EXPECT_EQ(variable_show("seed"), "unavailable");

    /* A value that is not a session's own (a stored one) does not restart the sequence. */
    ASSERT_EQ(variable_set("seed", "0.5", QZC_S_DATABASE_USER), nullptr);
    EXPECT_EQ(variable_draws(1)[0], from_half[1]);

    /* Nor does putting the older value back when the transaction that set it aborts. */
    ASSERT_EQ(run_statement([] { BeginTransactionBlock(); }), nullptr);
    std::vector<double> inside;
    ASSERT_EQ(run_statement([&] {
                  variable_exec("SET seed = -0.25");
                  inside = variable_draws(1);
              }),
              nullptr);
    EXPECT_EQ(inside[0], from_minus_quarter[0]);
    ASSERT_EQ(run_statement([] { UserAbortTransactionBlock(false); }), nullptr);
    EXPECT_EQ(variable_draws(1)[0], from_minus_quarter[1]);

    ErrorData *error = variable_set("seed", "1.5");
    ASSERT_NE(error, nullptr);
}

TEST_F(VariableHooks, ClientEncodingStoresTheCanonicalName)
{
    struct Case
    {
        const char *value;
        const char *stored;
        int encoding;
    };
    const Case cases[] = {
        {"unicode", "UTF8", QZ_UTF8},
        {"UNICODE", "UNICODE", QZ_UTF8},
        {"utf-8", "UTF8", QZ_UTF8},
        {"latin1", "LATIN1", QZ_LATIN1},
        {"SQL_ASCII", "SQL_ASCII", QZ_SQL_ASCII},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(variable_set("client_encoding", c.value), nullptr);
        EXPECT_EQ(variable_show("client_encoding"), c.stored);
    }
    ErrorData *error = variable_set("client_encoding", "klingon");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid value for parameter \"client_encoding\": \"klingon\"");
    EXPECT_EQ(variable_detail(error), "");
    EXPECT_EQ(variable_show("client_encoding"), "SQL_ASCII");
}

TEST_F(VariableHooks, ClientEncodingRefusesConversionsItCannotPrepare)
{
    /* A UTF8 database after start-up: LATIN1 needs conversion procedures. */
    SetDatabaseEncoding(QZ_UTF8);
    InitializeClientEncoding();

    ErrorData *error = variable_set("client_encoding", "latin1");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(variable_detail(error), "Cannot change \"client_encoding\" now.");
    EXPECT_EQ(variable_show("client_encoding"), "SQL_ASCII");

    {
        /* Inside a transaction the conversion catalog is read; this one has no rows. */
        CatalogSession session;
        session.catalogs().catalog(VARIABLE_CONVERSION_LAYOUT);
        error = variable_set("client_encoding", "latin1");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(variable_detail(error), "Conversion between LATIN1 and UTF8 is not supported.")
            << error->message;
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
        EXPECT_EQ(variable_show("client_encoding"), "SQL_ASCII");
    }

    /* A parallel worker keeps its leader's encoding once it runs. */
    ASSERT_EQ(variable_set("client_encoding", "UTF8"), nullptr);
    EXPECT_EQ(qz_get_client_encoding(), QZ_UTF8);
    ParallelWorkerNumber = 0;
    error = variable_set("client_encoding", "SQL_ASCII");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_TRANSACTION_STATE);
    EXPECT_EQ(variable_detail(error),
              "Cannot change \"client_encoding\" during a parallel operation.");
    EXPECT_EQ(variable_set("client_encoding", "utf8"), nullptr);
    InitializingParallelWorker = true;
    EXPECT_EQ(variable_set("client_encoding", "SQL_ASCII"), nullptr);
    /* The leader converts for it: the worker's own conversion stays as it was. */
    EXPECT_EQ(qz_get_client_encoding(), QZ_UTF8);
    InitializingParallelWorker = false;
    ParallelWorkerNumber = -1;
}

TEST_F(VariableHooks, DefaultWithOidsWarnsAndStaysOff)
{
    LogCapture log;
    int result = set_config_option("default_with_oids", "on", QZC_USERSET, QZC_S_SESSION,
                                   ACTION_SET, true, 0, false);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(log.count("tables declared WITH OIDS are not supported, ignored"), 1);
    EXPECT_EQ(log.reports[0].level, WARNING);
    EXPECT_EQ(log.reports[0].sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(variable_show("default_with_oids"), "off");
    EXPECT_FALSE(default_with_oids);
}

TEST_F(VariableHooks, NamesAreCleanedToPrintableAscii)
{
    struct Case
    {
        const char *value;
        const char *stored;
    };
    const Case cases[] = {
        {"psql\tloader", "psql\\x09loader"},
        {"na\xc3\xafve", "na\\xc3\\xafve"},
        {"bell\x07 and del\x7f", "bell\\x07 and del\\x7f"},
        {"plain name 1", "plain name 1"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(variable_set("application_name", c.value), nullptr);
        EXPECT_EQ(variable_show("application_name"), c.stored);
        EXPECT_STREQ(application_name, c.stored);
        ASSERT_EQ(variable_set("cluster_name", c.value, QZC_S_ARGV, QZC_OVERHOLD), nullptr);
        EXPECT_STREQ(cluster_name, c.stored);
    }
}

TEST_F(VariableHooks, PathsBonjourAndSsl)
{
    ASSERT_EQ(variable_set("log_directory", "/var/tmp//logs/./server/", QZC_S_FILE, QZC_SIGHUP),
              nullptr);
    EXPECT_STREQ(Log_directory, "/var/tmp/logs/server");
    ASSERT_EQ(variable_set("external_pid_file", "run/../run//norvex.pid", QZC_S_ARGV,
                           QZC_OVERHOLD),
              nullptr);
    EXPECT_STREQ(external_pid_file, "run/norvex.pid");

    ErrorData *error = variable_set("bonjour", "on", QZC_S_ARGV, QZC_OVERHOLD);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "Bonjour is not supported by this build");
    EXPECT_FALSE(enable_bonjour);
    EXPECT_EQ(variable_set("bonjour", "off", QZC_S_ARGV, QZC_OVERHOLD), nullptr);

    EXPECT_EQ(variable_set("ssl", "on", QZC_S_FILE, QZC_SIGHUP), nullptr);
    EXPECT_TRUE(EnableSSL);
}

TEST_F(VariableHooks, IoCombineLimitIsTheSmallerOfItsTwoSettings)
{
    EXPECT_EQ(io_combine_limit, 16);
    ASSERT_EQ(variable_set("io_max_combine_limit", "8", QZC_S_ARGV, QZC_OVERHOLD), nullptr);
    EXPECT_EQ(io_combine_limit, 8);
    ASSERT_EQ(variable_set("io_combine_limit", "4"), nullptr);
    EXPECT_EQ(io_combine_limit, 4);
    ASSERT_EQ(variable_set("io_combine_limit", "12"), nullptr);
    EXPECT_EQ(io_combine_limit, 8);
    ASSERT_EQ(variable_set("io_max_combine_limit", "16", QZC_S_ARGV, QZC_OVERHOLD), nullptr);
    EXPECT_EQ(io_combine_limit, 12);

    ASSERT_EQ(variable_set("maintenance_io_concurrency", "50"), nullptr);
    EXPECT_EQ(maintenance_io_concurrency, 50);
    BackendType saved = MyBackendType;
    MyBackendType = B_STARTUP;
    ASSERT_EQ(variable_set("maintenance_io_concurrency", "7"), nullptr);
    EXPECT_EQ(maintenance_io_concurrency, 7);
    MyBackendType = saved;
}

TEST_F(VariableHooks, OctalModesShowFourDigits)
{
    EXPECT_EQ(variable_show("data_directory_mode"), "0700");
    ASSERT_EQ(variable_set("log_file_mode", "416", QZC_S_FILE, QZC_SIGHUP), nullptr);
    EXPECT_EQ(variable_show("log_file_mode"), "0640");
    ASSERT_EQ(variable_set("unix_socket_permissions", "0", QZC_S_ARGV, QZC_OVERHOLD), nullptr);
    EXPECT_EQ(variable_show("unix_socket_permissions"), "0000");
}

/* SET ROLE: a role the session user may become, or none. */
class VariableRole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fresh_settings();
        add_role(BOOTSTRAP_SUPERUSERID, "boss", true);
        add_role(16384, "alice", false);
        add_role(16385, "bob", false);
    }

    void add_role(Oid oid, const char *name, bool superuser)
    {
        FormData_qz_authid role = {};
        role.oid = oid;
        namestrcpy(&role.rolname, name);
        role.rolsuper = superuser;
        role.rolcanlogin = true;
        role.rolconnlimit = -1;
        session_.catalogs().add_row(AUTHID_LAYOUT, &role, sizeof(role));
    }

    void log_in(Oid role, bool superuser)
    {
        SetAuthenticatedUserId(role);
        SetSessionAuthorization(role, superuser);
    }

    CatalogSession session_;
};

TEST_F(VariableRole, SessionUserBecomesRolesItMaySet)
{
    log_in(16384, false);
    EXPECT_EQ(variable_show("role"), "none");
    ASSERT_EQ(variable_set("role", "alice"), nullptr);
    EXPECT_EQ(variable_show("role"), "alice");
    EXPECT_EQ(GetCurrentRoleId(), 16384u);

    ErrorData *error = variable_set("role", "bob");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "permission denied to set role \"bob\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    error = variable_set("role", "nobody");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "role \"nobody\" does not exist");
    EXPECT_EQ(variable_show("role"), "alice");

    ASSERT_EQ(variable_set("role", "none"), nullptr);
    EXPECT_EQ(variable_show("role"), "none");
    EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
    EXPECT_EQ(GetUserId(), 16384u);
}

TEST_F(VariableRole, SuperuserBecomesAnyRoleAndStoredValuesOnlyWarn)
{
    log_in(BOOTSTRAP_SUPERUSERID, true);
    ASSERT_EQ(variable_set("role", "bob"), nullptr);
    EXPECT_EQ(GetUserId(), 16385u);
    EXPECT_EQ(current_text("is_superuser"), "off");
    ASSERT_EQ(variable_set("role", "boss"), nullptr);
    EXPECT_EQ(current_text("is_superuser"), "on");

    /* Stored values are tested against a session user that may later change. */
    ASSERT_EQ(variable_set("role", "none"), nullptr);
    log_in(16384, false);
    ReportCapture capture(NOTICE);
    for (const char *value : {"nobody", "bob"})
        EXPECT_EQ(capture_error([&] {
                      (void) set_config_option("role", value, QZC_USERSET, QZC_S_TEST,
                                               ACTION_SET, false, 0, false);
                  }),
                  nullptr);
    EXPECT_EQ(capture.at_least(NOTICE),
              std::vector<std::string>({"role \"nobody\" does not exist",
                                        "permission will be denied to set role \"bob\""}));
    EXPECT_EQ(GetUserId(), 16384u);
}
