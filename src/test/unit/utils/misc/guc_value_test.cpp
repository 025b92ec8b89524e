/*
 * guc_value_test.cpp
 *    The settings registry and value model: lookup by name, numbers with units, showing
 *    values, enumerations, names of module settings, placeholders and module settings that
 *    replace them, and the permission to read a setting.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>

#include "guc_test_support.h"

TEST(SettingsRegistry, NamesIgnoreAsciiCaseAndObsoleteNamesMap)
{
    fresh_settings();
    ConfigSettingRecord *work_mem = find_option("work_mem", false, false, ERROR);
    ASSERT_NE(work_mem, nullptr);
    for (const char *name : {"Work_Mem", "WORK_MEM", "work_mem", "sort_mem", "SORT_MEM"})
        EXPECT_EQ(find_option(name, false, false, ERROR), work_mem) << name;
    EXPECT_EQ(find_option("vacuum_mem", false, false, ERROR),
              find_option("maintenance_work_mem", false, false, ERROR));
    EXPECT_EQ(find_option("ssl_ecdh_curve", false, false, ERROR),
              find_option("ssl_groups", false, false, ERROR));

    /* Obsolete names never become placeholders, and unknown names fail with 42704. */
    ErrorData *edata = capture_error([] { find_option("no_such_setting", false, false, ERROR); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "unrecognized configuration parameter \"no_such_setting\"");
    EXPECT_EQ(edata->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_EQ(find_option("no_such_setting", false, true, ERROR), nullptr);

    EXPECT_EQ(guc_name_compare("abc", "ABC"), 0);
    EXPECT_LT(guc_name_compare("abc", "abcd"), 0);
    EXPECT_GT(guc_name_compare("abcd", "ABC"), 0);
}

TEST(SettingsValues, NumbersWithUnits)
{
    fresh_settings();
    struct Case
    {
        const char *setting;
        const char *text;
        bool ok;
        int value;
        const char *hint; /* null: no hint expected */
    } cases[] = {
        {"max_connections", "010", true, 8, nullptr},   /* octal */
        {"max_connections", "0x10", true, 16, nullptr}, /* hexadecimal */
        {"max_connections", "1e3", true, 1000, nullptr},
        {"max_connections", "12.5", true, 12, nullptr}, /* rounded to even */
        {"work_mem", " 64 MB ", true, 65536, nullptr},
        {"work_mem", "64MB", true, 65536, nullptr},
        {"work_mem", "1.5GB", true, 1572864, nullptr},
        {"work_mem", "64mb", false, 0,
         "Valid units for this parameter are \"B\", \"kB\", \"MB\", \"GB\", and \"TB\"."},
        {"work_mem", "64 MBs", false, 0,
         "Valid units for this parameter are \"B\", \"kB\", \"MB\", \"GB\", and \"TB\"."},
        {"work_mem", "1024 kB x", false, 0,
         "Valid units for this parameter are \"B\", \"kB\", \"MB\", \"GB\", and \"TB\"."},
        {"statement_timeout", "30.1s", true, 30100, nullptr},
        {"statement_timeout", "1h", true, 3600000, nullptr},
        {"statement_timeout", "0.5ms", true, 0, nullptr},
        {"statement_timeout", "2 weeks", false, 0,
         "Valid units for this parameter are \"us\", \"ms\", \"s\", \"min\", \"h\", and \"d\"."},
        {"shared_buffers", "128MB", true, 16384, nullptr},
        {"shared_buffers", "100kB", true, 12, nullptr}, /* 12.5 blocks round to even */
        {"max_connections", "2147483648", false, 0, "Value exceeds integer range."},
        {"max_connections", "-2147483649", false, 0, "Value exceeds integer range."},
        {"max_connections", "99999999999999999999", false, 0, "Value exceeds integer range."},
        {"max_connections", "NaN", false, 0, nullptr},
        {"max_connections", "ten", false, 0, nullptr},
        {"max_connections", "10 kB", false, 0, nullptr}, /* no unit allowed here */
        {"max_connections", "", false, 0, nullptr},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = '" + c.text + "'");
        int flags = GetConfigOptionFlags(c.setting, false);
        int result = -1;
        const char *hint = "unset";
        EXPECT_EQ(parse_int(c.text, &result, flags, &hint), c.ok);
        if (c.ok)
            EXPECT_EQ(result, c.value);
        if (c.hint)
            EXPECT_STREQ(hint, c.hint);
        else
            EXPECT_EQ(hint, nullptr);
    }

    double real;
    EXPECT_TRUE(parse_real("2.5min", &real, GetConfigOptionFlags("vacuum_cost_delay", false),
                           nullptr));
    EXPECT_DOUBLE_EQ(real, 150000.0);
    EXPECT_FALSE(parse_real("nan", &real, 0, nullptr));
}

TEST(SettingsValues, ShowWithAndWithoutUnits)
{
    fresh_settings();
    struct Case
    {
        const char *setting;
        const char *value;
        const char *shown;
        const char *plain;
    } cases[] = {
        {"shared_buffers", "16384", "128MB", "16384"},
        {"shared_buffers", "100", "800kB", "100"},
        {"work_mem", "4096", "4MB", "4096"},
        {"work_mem", "1536", "1536kB", "1536"},
        {"temp_file_limit", "-1", "-1", "-1"}, /* no unit for negative values */
        {"statement_timeout", "0", "0", "0"},
        {"statement_timeout", "90000", "90s", "90000"},
        {"statement_timeout", "7200000", "2h", "7200000"},
        {"log_rotation_age", "1440", "1d", "1440"},
        {"wal_segment_size", "16777216", "16MB", "16777216"},
        {"vacuum_cost_delay", "0.5", "500us", "0.5"},
        {"vacuum_cost_delay", "2", "2ms", "2"},
        {"enable_seqscan", "off", "off", "off"},
        {"log_min_messages", "DEBUG2", "debug2", "debug2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = " + c.value);
        ConfigSettingRecord *record = find_option(c.setting, false, false, ERROR);
        /* The server sets them, as it sets computed values. */
        GucContext context = record->context == QZC_INTERNAL ? QZC_INTERNAL : QZC_OVERHOLD;
        ASSERT_EQ(set_config_option(c.setting, c.value, context, QZC_S_OVERRIDE, ACTION_SET,
                                    true, WARNING, false),
                  1);
        EXPECT_STREQ(ShowGUCOption(record, true), c.shown);
        EXPECT_STREQ(ShowGUCOption(record, false), c.plain);
        EXPECT_EQ(current_text(c.setting), c.plain);
    }
}

TEST(SettingsValues, RangeAndTypeErrors)
{
    fresh_settings();
    struct Case
    {
        const char *setting;
        const char *value;
        const char *message;
        const char *hint;
    } cases[] = {
        {"work_mem", "32", "32 kB is outside the valid range for parameter \"work_mem\" "
                           "(64 kB .. 2147483647 kB)", ""},
        {"geqo_threshold", "1", "1 is outside the valid range for parameter "
                                "\"geqo_threshold\" (2 .. 2147483647)", ""},
        {"cursor_tuple_fraction", "1.5", "1.5 is outside the valid range for parameter "
                                         "\"cursor_tuple_fraction\" (0 .. 1)", ""},
        {"enable_seqscan", "maybe", "parameter \"enable_seqscan\" requires a Boolean value", ""},
        {"work_mem", "lots", "invalid value for parameter \"work_mem\": \"lots\"", ""},
        {"client_min_messages", "loud", "invalid value for parameter \"client_min_messages\": "
                                        "\"loud\"",
         "Available values: debug5, debug4, debug3, debug2, debug1, log, notice, warning, "
         "error."},
        {"bytea_output", "binary", "invalid value for parameter \"bytea_output\": \"binary\"",
         "Available values: escape, hex."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        ErrorData *edata = capture_error([&] { session_set(c.setting, c.value); });
        ASSERT_NE(edata, nullptr);
        EXPECT_STREQ(edata->message, c.message);
        EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_STREQ(edata->hint ? edata->hint : "", c.hint);
    }
    /* Refused values leave the setting as it was. */
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST(SettingsValues, EnumerationsIgnoreCaseAndHideSynonyms)
{
    fresh_settings();
    /* Fixed at start: a session cannot change it, the command line can. */
    EXPECT_NE(capture_error([] { session_set("huge_pages", "ON"); }), nullptr);
    ASSERT_EQ(set_config_option("huge_pages", "YES", QZC_OVERHOLD, QZC_S_ARGV, ACTION_SET, true,
                                ERROR, false),
              1);
    EXPECT_EQ(current_text("huge_pages"), "on"); /* a synonym shows as the first name */
    ASSERT_EQ(session_set("synchronous_commit", "True"), 1);
    EXPECT_EQ(current_text("synchronous_commit"), "on");

    EnumSettingRecord *record =
        (EnumSettingRecord *) find_option("huge_pages", false, false, ERROR);
    EXPECT_STREQ(config_enum_get_options(record, "", "", ", "), "off, on, try");
    int value;
    EXPECT_TRUE(config_enum_lookup_by_name(record, "0", &value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(config_enum_lookup_by_name(record, "maybe", &value));
    EXPECT_STREQ(config_enum_lookup_by_value(record, 2), "try");

    /* The options are listed, and hinted, from the least archiving to the most. */
    record = (EnumSettingRecord *) find_option("archive_mode", false, false, ERROR);
    EXPECT_STREQ(config_enum_get_options(record, "", "", ", "), "off, on, always");
    ErrorData *edata = capture_error([] {
        set_config_option("archive_mode", "sometimes", QZC_OVERHOLD, QZC_S_ARGV, ACTION_SET,
                          true, ERROR, false);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->hint, "Available values: off, on, always.");
}

TEST(SettingsValues, CheckHooksOfPrefixAndAbbreviations)
{
    fresh_settings();
    struct Case
    {
        const char *setting;
        const char *value;
        GucContext context;
        GucSource source;
        const char *detail; /* null: accepted */
    } cases[] = {
        {"log_line_prefix", "%-1000p %1000l", QZC_SIGHUP, QZC_S_FILE, nullptr},
        {"log_line_prefix", "%1001p", QZC_SIGHUP, QZC_S_FILE,
         "The padding of an escape may not exceed 1000 characters."},
        {"log_line_prefix", "%2000000000p", QZC_SIGHUP, QZC_S_FILE,
         "The padding of an escape may not exceed 1000 characters."},
        {"log_line_prefix", "[%-4294967301p]", QZC_SIGHUP, QZC_S_FILE,
         "The padding of an escape may not exceed 1000 characters."},
        {"log_line_prefix", "100%%2000000000p", QZC_SIGHUP, QZC_S_FILE, nullptr},
        {"timezone_abbreviations", "Default", QZC_USERSET, QZC_S_SESSION, nullptr},
        {"timezone_abbreviations", "Nosuch", QZC_USERSET, QZC_S_SESSION, ""},
        {"timezone_abbreviations", "../Default", QZC_USERSET, QZC_S_SESSION, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::string before = current_text(c.setting);
        ErrorData *edata = capture_error([&] {
            set_config_option(c.setting, c.value, c.context, c.source, ACTION_SET, true, ERROR,
                              false);
        });
        if (c.detail == nullptr) {
            EXPECT_EQ(edata, nullptr) << edata->message;
            EXPECT_EQ(current_text(c.setting), c.value);
            continue;
        }
        ASSERT_NE(edata, nullptr);
        EXPECT_EQ(std::string(edata->message), std::string("invalid value for parameter \"") +
                                                   c.setting + "\": \"" + c.value + "\"");
        EXPECT_STREQ(edata->detail ? edata->detail : "", c.detail);
        EXPECT_EQ(current_text(c.setting), before);
    }
}

TEST(SettingsValues, NameValuesAreCutLikeIdentifiers)
{
    fresh_settings();
    std::string long_name(80, 'a');
    LogCapture log;
    ASSERT_EQ(session_set("application_name", long_name.c_str()), 1);
    EXPECT_EQ(current_text("application_name"), std::string(63, 'a'));
}

TEST(SettingsModules, CustomNames)
{
    fresh_settings();
    struct Case
    {
        const char *name;
        bool valid;
    } cases[] = {
        {"my.thing", true},     {"a.b.c", true},   {"_x.$y", false}, {"x.y$2", true},
        {"myext", false},       {"a..b", false},   {"1a.b", false},  {"a.1b", false},
        {".a", false},          {"a.", false},     {"a-b.c", false}, {"\xc3\xa9t\xc3\xa9.x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(valid_custom_variable_name(c.name), c.valid) << c.name;

    ErrorData *edata = capture_error([] { session_set("myext", "1"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "unrecognized configuration parameter \"myext\"");
    edata = capture_error([] { session_set("1a.b", "1"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid configuration parameter name \"1a.b\"");
    EXPECT_STREQ(edata->detail, "Custom parameter names must be two or more simple identifiers "
                                "separated by dots.");
    EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_NAME);
}

static bool module_flag = false;
static int module_level = 0;
static int module_assign_calls = 0;

static void
count_assign(int newval, void *extra)
{
    module_assign_calls++;
}

TEST(SettingsModules, PlaceholderValueReachesTheModuleSetting)
{
    fresh_settings();
    ASSERT_EQ(set_config_option("my.level", "7", QZC_SIGHUP, QZC_S_FILE, ACTION_SET, true, ERROR,
                                false),
              1);
    ASSERT_EQ(session_set("my.flag", "yes"), 1);
    ConfigSettingRecord *placeholder = find_option("my.level", false, false, ERROR);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->flags & GUC_PLACEHOLDER);
    EXPECT_EQ(current_text("my.level"), "7"); /* kept as text */

    module_assign_calls = 0;
    DefineCustomIntVariable("my.level", "A level.", nullptr, &module_level, 1, 0, 10,
                            QZC_USERSET, 0, nullptr, count_assign, nullptr);
    DefineCustomBoolVariable("my.flag", "A flag.", nullptr, &module_flag, false, QZC_USERSET, 0,
                             nullptr, nullptr, nullptr);

    EXPECT_EQ(module_level, 7);
    EXPECT_GE(module_assign_calls, 2); /* boot value, then the file's */
    EXPECT_TRUE(module_flag);
    ConfigSettingRecord *defined = find_option("my.level", false, false, ERROR);
    EXPECT_NE(defined, placeholder);
    EXPECT_EQ(defined->source, QZC_S_FILE);
    EXPECT_EQ(defined->reset_source, QZC_S_FILE); /* the file's value is the reset value */
    EXPECT_EQ(find_option("my.flag", false, false, ERROR)->source, QZC_S_SESSION);

    /* Defining it again is a programming error. */
    ErrorData *edata = capture_error([] {
        DefineCustomIntVariable("my.level", "Again.", nullptr, &module_level, 1, 0, 10,
                                QZC_USERSET, 0, nullptr, nullptr, nullptr);
    });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "attempt to redefine parameter \"my.level\"");
}

TEST(SettingsModules, RejectedPlaceholderValueLeavesTheBootValue)
{
    fresh_settings();
    static int value = 0;
    ASSERT_EQ(session_set("other.value", "99"), 1);
    LogCapture log;
    DefineCustomIntVariable("other.value", "A value.", nullptr, &value, 3, 0, 10, QZC_USERSET, 0,
                            nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(log.has("99 is outside the valid range for parameter \"other.value\" (0 .. 10)"))
        << log.all();
}

TEST(SettingsModules, ReservedPrefixRemovesPlaceholders)
{
    fresh_settings();
    ASSERT_EQ(session_set("resv.known", "1"), 1);
    ASSERT_EQ(session_set("resv.typo", "2"), 1);
    static int known = 0;
    DefineCustomIntVariable("resv.known", "Known.", nullptr, &known, 0, 0, 10, QZC_USERSET, 0,
                            nullptr, nullptr, nullptr);
    {
        LogCapture log;
        MarkGUCPrefixReserved("resv");
        ASSERT_EQ(log.reports.size(), 1u) << log.all();
        EXPECT_EQ(log.reports[0].message,
                  "invalid configuration parameter name \"resv.typo\", removing it");
        EXPECT_EQ(log.reports[0].detail, "\"resv\" is now a reserved prefix.");
    }
    EXPECT_EQ(known, 1);
    EXPECT_EQ(find_option("resv.typo", false, true, ERROR), nullptr);

    ErrorData *edata = capture_error([] { session_set("resv.other", "1"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid configuration parameter name \"resv.other\"");
    EXPECT_STREQ(edata->detail, "\"resv\" is a reserved prefix.");
    /* Only the whole first part is reserved. */
    EXPECT_EQ(session_set("resvx.other", "1"), 1);
}

TEST(SettingsModules, ParameterAclNames)
{
    fresh_settings();
    EXPECT_TRUE(check_GUC_name_for_parameter_acl("Work_Mem"));
    EXPECT_TRUE(check_GUC_name_for_parameter_acl("some.module_setting"));
    EXPECT_NE(capture_error([] { check_GUC_name_for_parameter_acl("nodots"); }), nullptr);
    EXPECT_STREQ(convert_GUC_name_for_parameter_acl("SORT_MEM"), "work_mem");
    EXPECT_STREQ(convert_GUC_name_for_parameter_acl("My.Setting"), "my.setting");
}

TEST(SettingsReading, FormsAndPrivilegedReads)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    fresh_settings();
    EXPECT_STREQ(GetConfigOption("enable_seqscan", false, false), "on");
    EXPECT_STREQ(GetConfigOption("work_mem", false, false), "4096");
    EXPECT_STREQ(GetConfigOption("seq_page_cost", false, false), "1");
    EXPECT_STREQ(GetConfigOption("data_directory", false, false), "");
    EXPECT_STREQ(GetConfigOption("bytea_output", false, false), "hex");
    EXPECT_EQ(GetConfigOption("no.such_thing", true, false), nullptr);
    const char *varname = nullptr;
    char *shown = GetConfigOptionByName("WORK_MEM", &varname, false);
    EXPECT_STREQ(shown, "4MB");
    EXPECT_STREQ(varname, "work_mem");

    /* An ordinary role may not read settings that only privileged roles may read. */
    SetUserIdAndSecContext(16384, 0);
    EXPECT_STREQ(GetConfigOption("dynamic_library_path", false, false), "$libdir");
    ErrorData *edata =
        capture_error([] { GetConfigOption("dynamic_library_path", false, true); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "permission denied to examine \"dynamic_library_path\"");
    EXPECT_STREQ(edata->detail,
                 "Only roles with privileges of the \"qz_read_all_settings\" role may examine "
                 "this parameter.");
    EXPECT_EQ(edata->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    EXPECT_NE(capture_error([] { GetConfigOptionByName("shared_preload_libraries", nullptr,
                                                       false); }),
              nullptr);
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
}

TEST(SettingsReading, ExplainListsChangedPlannerSettings)
{
    fresh_settings();
    ASSERT_EQ(session_set("enable_seqscan", "off"), 1);
    ASSERT_EQ(session_set("work_mem", "4096"), 1);     /* changed source, boot value */
    ASSERT_EQ(session_set("statement_timeout", "1s"), 1); /* not an EXPLAIN setting */
    int num;
    ConfigSettingRecord **list = get_explain_guc_options(&num);
    ASSERT_EQ(num, 1);
    EXPECT_STREQ(list[0]->name, "enable_seqscan");
}
