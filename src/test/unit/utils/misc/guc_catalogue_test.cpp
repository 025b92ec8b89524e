/*
 * guc_catalogue_test.cpp
 *    The built-in settings catalogue: its size per type, rows checked against what the
 *    subsystems that own them require, and the behaviour fixed by a row's context and flags.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <set>
#include <string>

#include "guc_test_support.h"

TEST(SettingsCatalogue, CountsPerType)
{
    fresh_settings();
    int counts[5] = {0, 0, 0, 0, 0};
    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);
    std::set<std::string> folded;

    for (int i = 0; i < num_vars; i++) {
        counts[vars[i]->vartype]++;
        std::string name = vars[i]->name;
        for (char &ch : name)
            ch = (char) tolower((unsigned char) ch);
        EXPECT_TRUE(folded.insert(name).second) << "duplicate " << name;
        EXPECT_GE(vars[i]->group, 0);
        EXPECT_LT(vars[i]->group, NUM_CONFIG_GROUPS);
        EXPECT_NE(vars[i]->short_desc, nullptr) << vars[i]->name;
        /* Every row passed its own check hook at start-up and is at its boot value. */
        EXPECT_EQ(vars[i]->status & RESTART_PENDING, 0);
    }
    pfree(vars);

    EXPECT_EQ(counts[QZC_BOOL], 118);
    EXPECT_EQ(counts[QZC_INT], 147);
    EXPECT_EQ(counts[QZC_REAL], 27);
    EXPECT_EQ(counts[QZC_STRING], 80);
    EXPECT_EQ(counts[QZC_ENUM], 41);
    EXPECT_EQ(num_vars, 413);
}

/* A row as its owner needs it: type, context, group, boot value (as text), bounds, flags. */
struct Row
{
    const char *name;
    ConfigType type;
    GucContext context;
    int group;           /* -1: not checked */
    const char *boot;    /* GetConfigOptionResetString form */
    const char *min;     /* null: not checked */
    const char *max;
    int flags;           /* flags that must be set */
    const char *unit;    /* null: no unit */
};

TEST(SettingsCatalogue, RowsAgreeWithTheirOwners)
{
    fresh_settings();
    static const Row rows[] = {
        /* the runtime core and the settings machinery */
        {"work_mem", QZC_INT, QZC_USERSET, 6, "4096", "64", "2147483647", GUC_EXPLAIN, "kB"},
        {"max_stack_depth", QZC_INT, QZC_SUSET, 6, "2048", "100", "2147483647", 0, "kB"},
        {"wal_segment_size", QZC_INT, QZC_INTERNAL, 45, "16777216", "1048576", "1073741824",
         GUC_NOT_IN_SAMPLE | GUC_FILE_FORBIDDEN | GUC_RUNTIME_COMPUTED, "B"},
        {"search_path", QZC_STRING, QZC_USERSET, 37, "\"$user\", public", nullptr, nullptr,
         GUC_LIST_VALUE | GUC_LIST_QUOTE | GUC_EXPLAIN | GUC_SEND_TO_CLIENT, nullptr},
        {"log_min_messages", QZC_ENUM, QZC_SUSET, 28, "warning", nullptr, nullptr, 0, nullptr},
        {"vantix_edition", QZC_STRING, QZC_INTERNAL, 45, "Tarnwick", nullptr, nullptr,
         GUC_SEND_TO_CLIENT | GUC_NOT_IN_SAMPLE | GUC_FILE_FORBIDDEN, nullptr},
        {"write_page_cost", QZC_REAL, QZC_USERSET, 24, "5", "0", nullptr, GUC_EXPLAIN, nullptr},
        {"huge_pages", QZC_ENUM, QZC_OVERHOLD, 6, "try", nullptr, nullptr, 0, nullptr},
        /* buffers and locks */
        {"shared_buffers", QZC_INT, QZC_OVERHOLD, -1, "16384", "16", "1073741823", 0, "8kB"},
        {"deadlock_timeout", QZC_INT, QZC_SUSET, -1, "1000", "1", "2147483647", 0, "ms"},
        {"io_max_concurrency", QZC_INT, QZC_OVERHOLD, -1, "-1", "-1", "1024", 0, nullptr},
        /* transactions and the write-ahead log */
        {"max_prepared_transactions", QZC_INT, QZC_OVERHOLD, -1, "0", "0", "262143", 0, nullptr},
        {"transaction_buffers", QZC_INT, QZC_OVERHOLD, -1, "0", "0", "131072", 0, "8kB"},
        {"wal_writer_flush_after", QZC_INT, QZC_SIGHUP, -1, "128", "0", "2147483647", 0,
         "8kB"},
        {"max_wal_size", QZC_INT, QZC_SIGHUP, -1, "1024", "2", "2147483647", 0, "MB"},
        {"wal_decode_buffer_size", QZC_INT, QZC_OVERHOLD, -1, "524288", "65536", "1073741823",
         0, "B"},
        /* planner */
        {"geqo_threshold", QZC_INT, QZC_USERSET, -1, "12", "2", "2147483647", 0, nullptr},
        {"geqo_selection_bias", QZC_REAL, QZC_USERSET, -1, "2", "1.5", "2", 0, nullptr},
        {"min_parallel_table_scan_size", QZC_INT, QZC_USERSET, -1, "1024", "0", "715827882",
         0, "8kB"},
        {"enable_parallel_temptables", QZC_BOOL, QZC_BACKEND, 23, "off", nullptr, nullptr,
         GUC_EXPLAIN, nullptr},
        {"recursive_worktable_factor", QZC_REAL, QZC_USERSET, -1, "10", "0.001", "1e+06", 0,
         nullptr},
        /* connections, logging, overhold */
        {"scram_iterations", QZC_INT, QZC_USERSET, -1, "4096", "1", "2147483647", 0, nullptr},
        {"password_encryption", QZC_ENUM, QZC_USERSET, -1, "scram-sha-256", nullptr, nullptr,
         0, nullptr},
        {"log_rotation_age", QZC_INT, QZC_SIGHUP, -1, "1440", "0", "35791394", 0, "min"},
        {"authentication_timeout", QZC_INT, QZC_SIGHUP, 4, "60", "1", "600", 0, "s"},
        {"autovacuum_worker_slots", QZC_INT, QZC_OVERHOLD, 33, "16", "1", "262143", 0, nullptr},
        {"log_disconnections", QZC_BOOL, QZC_SU_BACKEND, -1, "off", nullptr, nullptr, 0,
         nullptr},
        {"default_text_search_config", QZC_STRING, QZC_USERSET, -1, "qz_catalog.simple",
         nullptr, nullptr, 0, nullptr},
        /* types, vacuum, replication */
        {"bytea_output", QZC_ENUM, QZC_USERSET, -1, "hex", nullptr, nullptr, 0, nullptr},
        {"extra_float_digits", QZC_INT, QZC_USERSET, -1, "1", "-15", "3", 0, nullptr},
        {"vacuum_failsafe_age", QZC_INT, QZC_USERSET, -1, "1600000000", "0", "2100000000", 0,
         nullptr},
        {"autovacuum_vacuum_cost_delay", QZC_REAL, QZC_SIGHUP, -1, "2", "-1", "100", 0, "ms"},
        {"logical_decoding_work_mem", QZC_INT, QZC_USERSET, -1, "65536", "64", "2147483647", 0,
         "kB"},
        {"max_active_replication_origins", QZC_INT, QZC_OVERHOLD, -1, "10", "0", "262143", 0,
         nullptr},
        {"jit_provider", QZC_STRING, QZC_OVERHOLD, 39, "jitengine", nullptr, nullptr,
         GUC_PRIVILEGED_READ, nullptr},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ConfigSettingRecord *record = find_option(row.name, false, false, ERROR);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->vartype, row.type);
        EXPECT_EQ(record->context, row.context);
        if (row.group >= 0)
            EXPECT_EQ(record->group, row.group);
        EXPECT_EQ(record->flags & row.flags, row.flags);
        EXPECT_STREQ(GetConfigOptionResetString(row.name), row.boot);

        const char *values[NUM_QZ_SETTINGS_ATTS];
        GetConfigOptionValues(record, values);
        if (row.min)
            EXPECT_STREQ(values[9], row.min);
        if (row.max)
            EXPECT_STREQ(values[10], row.max);
        if (row.unit)
            EXPECT_STREQ(values[2], row.unit);
        else
            EXPECT_EQ(values[2], nullptr);
    }
}

TEST(SettingsCatalogue, ComputedDefaultsAtStart)
{
    fresh_settings();
    /* Computed defaults show as "default", like the boot value. */
    ConfigSettingRecord *stack = find_option("max_stack_depth", false, false, ERROR);
    EXPECT_EQ(stack->source, QZC_S_COMPUTED_DEFAULT);
    EXPECT_STREQ(GucSource_Names[stack->source], "default");

    /* The transaction modes are fixed by the server so no stored value reaches them. */
    struct
    {
        const char *name;
        const char *value;
    } modes[] = {{"transaction_isolation", "serializable"},
                 {"transaction_read_only", "yes"},
                 {"transaction_deferrable", "yes"}};
    for (const auto &mode : modes) {
        ConfigSettingRecord *record = find_option(mode.name, false, false, ERROR);
        EXPECT_EQ(record->source, QZC_S_OVERRIDE) << mode.name;
        EXPECT_EQ(set_config_option(mode.name, mode.value, QZC_OVERHOLD, QZC_S_FILE, ACTION_SET,
                                    true, WARNING, false),
                  -1)
            << mode.name;
        EXPECT_STREQ(GetConfigOptionResetString(mode.name),
                     mode.value[0] == 's' ? "read committed" : "off");
    }
}

TEST(SettingsCatalogue, FixedValuesRefuseEverythingElse)
{
    fresh_settings();
    /* Preset values: the server sets them, nobody else. */
    struct Case
    {
        const char *name;
        const char *value;
    } cases[] = {
        {"server_version_num", "180003"},
        {"block_size", "4096"},
        {"max_identifier_length", "63"},
        {"vantix_version", "anything"},
        {"vantix_edition", "Tarnwick"},
        {"vantix_build", "x"},
    };
    for (const Case &c : cases) {
        for (GucSource source : {QZC_S_FILE, QZC_S_SESSION}) {
            ErrorData *edata = capture_error([&] {
                set_config_option(c.name, c.value,
                                  source == QZC_S_FILE ? QZC_SIGHUP : QZC_SUSET, source,
                                  ACTION_SET, true, ERROR, false);
            });
            ASSERT_NE(edata, nullptr) << c.name;
            EXPECT_EQ(std::string(edata->message),
                      std::string("parameter \"") + c.name + "\" cannot be changed");
            EXPECT_EQ(edata->sqlstate, ERRCODE_CANT_CHANGE_RUNTIME_PARAM);
        }
    }

    /* Even the server itself cannot give a one-value row another value. */
    ErrorData *edata = capture_error([] {
        set_config_option("block_size", "4096", QZC_INTERNAL, QZC_S_OVERRIDE, ACTION_SET, true,
                          ERROR, false);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message,
                 "4096 is outside the valid range for parameter \"block_size\" (8192 .. 8192)");
}

TEST(SettingsCatalogue, NoResetAndHiddenRows)
{
    fresh_settings();
    for (const char *name : {"seed", "transaction_isolation", "transaction_read_only",
                             "transaction_deferrable"}) {
        ErrorData *edata = capture_error([&] { session_set(name, nullptr); });
        ASSERT_NE(edata, nullptr) << name;
        EXPECT_EQ(std::string(edata->message),
                  std::string("parameter \"") + name + "\" cannot be reset");
        EXPECT_EQ(edata->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    }

    int num;
    ConfigSettingRecord **listed = GetListedSettings(&num);
    std::set<std::string> names;
    for (int i = 0; i < num; i++)
        names.insert(listed[i]->name);
    for (const char *hidden : {"is_superuser", "role", "session_authorization", "seed"})
        EXPECT_EQ(names.count(hidden), 0u) << hidden;
    EXPECT_EQ(names.count("work_mem"), 1u);
    pfree(listed);
}

TEST(SettingsCatalogue, ReportedSettings)
{
    fresh_settings();
    /* Exactly the settings sent to the client at connection start and on every change. */
    std::set<std::string> expected = {
        "is_superuser", "default_transaction_read_only", "integer_datetimes",
        "standard_conforming_strings", "in_hot_standby", "scram_iterations", "client_encoding",
        "DateStyle", "search_path", "server_encoding", "server_version", "vantix_version",
        "vantix_edition", "vantix_build", "session_authorization", "TimeZone",
        "application_name", "IntervalStyle"};
    std::set<std::string> actual;
    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);
    for (int i = 0; i < num_vars; i++)
        if (vars[i]->flags & GUC_SEND_TO_CLIENT)
            actual.insert(vars[i]->name);
    pfree(vars);
    EXPECT_EQ(actual, expected);
}
