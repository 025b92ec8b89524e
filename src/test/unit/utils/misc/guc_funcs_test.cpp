/*
 * guc_funcs_test.cpp
 *    The settings as SQL reads and sets them: the rows of the settings view, SHOW, the flag
 *    words, set_config and current_setting.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>

#include "guc_test_support.h"

static std::string
text_or_null(const char *text)
{
    return text ? text : "<null>";
}

TEST(SettingsView, Rows)
{
    fresh_settings();
    struct Case
    {
        const char *name;
        const char *expected[NUM_QZ_SETTINGS_ATTS];
    } cases[] = {
        {"work_mem",
         {"work_mem", "4096", "kB", "Resource Usage / Memory",
          "Sets the maximum memory to be used for query workspaces.", nullptr, "user", "integer",
          "default", "64", "2147483647", nullptr, "4096", "4096", nullptr, nullptr, "f"}},
        {"shared_buffers",
         {"shared_buffers", "16384", "8kB", "Resource Usage / Memory",
          "Sets the number of shared memory buffers used by the server.", nullptr, "overhold",
          "integer", "default", "16", "1073741823", nullptr, "16384", "16384", nullptr, nullptr,
          "f"}},
        {"log_error_verbosity",
         {"log_error_verbosity", "default", nullptr, "Reporting and Logging / What to Log",
          "Sets the verbosity of logged messages.", nullptr, "superuser", "enum", "default",
          nullptr, nullptr, "{\"terse\",\"default\",\"verbose\"}", "default", "default", nullptr,
          nullptr, "f"}},
        {"timezone_abbreviations",
         {"timezone_abbreviations", "", nullptr, "Client Connection Defaults / Locale and Formatting",
          "Selects a file of time zone abbreviations.", nullptr, "user", "string", "default",
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "f"}},
        {"max_stack_depth",
         {"max_stack_depth", "2048", "kB", "Resource Usage / Memory",
          "Sets the maximum stack depth, in kilobytes.", nullptr, "superuser", "integer",
          "default", "100", "2147483647", nullptr, "100", "2048", nullptr, nullptr, "f"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *values[NUM_QZ_SETTINGS_ATTS];
        GetConfigOptionValues(find_option(c.name, false, false, ERROR), values);
        for (int i = 0; i < NUM_QZ_SETTINGS_ATTS; i++)
            EXPECT_EQ(text_or_null(values[i]), text_or_null(c.expected[i])) << "column " << i;
    }
}

TEST(SettingsView, SourceFileOnlyForPrivilegedRoles)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    fresh_settings();
    SetConfigOption("work_mem", "1MB", QZC_SIGHUP, QZC_S_FILE);
    remember_source_location(find_option("work_mem", false, false, ERROR), "/etc/x.conf", 4);
    const char *values[NUM_QZ_SETTINGS_ATTS];
    GetConfigOptionValues(find_option("work_mem", false, false, ERROR), values);
    EXPECT_STREQ(values[8], "configuration file");
    EXPECT_STREQ(values[14], "/etc/x.conf");
    EXPECT_STREQ(values[15], "4");

    SetUserIdAndSecContext(16384, 0);
    GetConfigOptionValues(find_option("work_mem", false, false, ERROR), values);
    EXPECT_EQ(values[14], nullptr);
    EXPECT_EQ(values[15], nullptr);
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
}

TEST(SettingsView, ShowAndFlags)
{
    fresh_settings();
    EXPECT_STREQ(GetConfigOptionByName("work_mem", nullptr, false), "4MB");
    EXPECT_STREQ(GetConfigOptionByName("shared_buffers", nullptr, false), "128MB");
    EXPECT_EQ(GetConfigOptionByName("no.such", nullptr, true), nullptr);
    EXPECT_NE(capture_error([] { GetConfigOptionByName("no_such", nullptr, false); }), nullptr);

    /* SET x FROM CURRENT takes the shown text, units included. */
    std::string current = GetConfigOptionByName("work_mem", nullptr, false);
    ASSERT_EQ(session_set("work_mem", current.c_str()), 1);
    EXPECT_EQ(current_text("work_mem"), "4096");

    bool found;
    List *words = GetSettingFlagWords("transaction_isolation", &found);
    ASSERT_TRUE(found);
    std::string joined;
    for (int i = 0; i < list_length(words); i++)
        joined += std::string(i ? "," : "") + (const char *) list_nth(words, i);
    EXPECT_EQ(joined, "NO_RESET,NO_RESET_ALL,NOT_IN_SAMPLE");
    EXPECT_EQ(GetSettingFlagWords("log_checkpoints", &found), NIL);
    EXPECT_TRUE(found);
    EXPECT_EQ(GetSettingFlagWords("wal_segment_size", &found)->length, 2);
    EXPECT_EQ(GetSettingFlagWords("no_such", &found), NIL);
    EXPECT_FALSE(found);
}

TEST(SettingsView, SetConfig)
{
    fresh_settings();
    TopTransactionContext =
        AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", MEMCTX_SIZES_DEFAULT);
    AtStart_GUC();
    EXPECT_STREQ(SetConfigFromSQL("a.b", "v", true), "v");
    EXPECT_STREQ(SetConfigFromSQL("work_mem", "2MB", false), "2MB");
    AtEOXact_GUC(true, 1);
    MemoryContextDelete(TopTransactionContext);
    TopTransactionContext = nullptr;
    EXPECT_EQ(current_text("a.b"), "");
    EXPECT_EQ(current_text("work_mem"), "2048");

    ErrorData *edata = capture_error([] { SetConfigFromSQL(nullptr, "1", false); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "SET requires parameter name");
    EXPECT_EQ(edata->sqlstate, ERRCODE_NULL_VALUE_NOT_ALLOWED);
}
