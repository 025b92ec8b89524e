/*
 * guc_array_test.cpp
 *    Setting arrays of roles, databases and functions: adding, replacing, deleting and
 *    resetting entries with the rules of SET, and applying an array.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>
#include <vector>

#include "catalog/qz_type.h"
#include "guc_test_support.h"
#include "utils/array.h"
#include "utils/varlena.h"

static std::vector<std::string>
elements(ArrayType *array)
{
    std::vector<std::string> result;
    if (array == nullptr)
        return result;
    Datum *elems;
    bool *nulls;
    int n;
    deconstruct_array_builtin(array, TEXTOID, &elems, &nulls, &n);
    for (int i = 0; i < n; i++)
        result.push_back(nulls[i] ? "<null>"
                                  : text_to_cstring((struct varlena *) DatumGetPointer(elems[i])));
    return result;
}

static ArrayType *
make_array(const std::vector<std::string> &texts)
{
    std::vector<Datum> datums;
    for (const std::string &text : texts)
        datums.push_back(PointerGetDatum(cstring_to_text(text.c_str())));
    return construct_array_builtin(datums.data(), (int) datums.size(), TEXTOID);
}

class SettingArrays : public testing::Test
{
protected:
    void SetUp() override { fresh_settings(); }
    void TearDown() override { SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0); }
};

TEST_F(SettingArrays, AddReplacesInPlaceUnderTheCanonicalName)
{
    ArrayType *array = GUCArrayAdd(nullptr, "work_mem", "1MB");
    EXPECT_EQ(elements(array), std::vector<std::string>({"work_mem=1MB"}));
    array = GUCArrayAdd(array, "enable_seqscan", "off");
    array = GUCArrayAdd(array, "work_mem", "64MB");
    EXPECT_EQ(elements(array), std::vector<std::string>({"work_mem=64MB", "enable_seqscan=off"}));
    array = GUCArrayAdd(array, "sort_mem", "2MB");
    EXPECT_EQ(elements(array), std::vector<std::string>({"work_mem=2MB", "enable_seqscan=off"}));
    array = GUCArrayAdd(array, "my.opt", "x=y");
    EXPECT_EQ(elements(array),
              std::vector<std::string>({"work_mem=2MB", "enable_seqscan=off", "my.opt=x=y"}));
}

TEST_F(SettingArrays, InvalidValueLeavesTheArrayAlone)
{
    ArrayType *array = GUCArrayAdd(nullptr, "work_mem", "1MB");
    ErrorData *edata = capture_error([&] { array = GUCArrayAdd(array, "work_mem", "abc"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid value for parameter \"work_mem\": \"abc\"");
    EXPECT_EQ(elements(array), std::vector<std::string>({"work_mem=1MB"}));
    /* Checking changes nothing in force. */
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST_F(SettingArrays, Delete)
{
    ArrayType *array = GUCArrayAdd(nullptr, "work_mem", "1MB");
    array = GUCArrayAdd(array, "enable_seqscan", "off");
    array = GUCArrayDelete(array, "SORT_MEM");
    EXPECT_EQ(elements(array), std::vector<std::string>({"enable_seqscan=off"}));
    EXPECT_EQ(GUCArrayDelete(array, "enable_seqscan"), nullptr);
    EXPECT_EQ(GUCArrayDelete(nullptr, "work_mem"), nullptr);
}

TEST_F(SettingArrays, ResetKeepsWhatTheUserMayNotReset)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    ArrayType *array =
        make_array({"work_mem=1MB", "log_min_messages=debug1", "later.opt=1", "broken"});
    EXPECT_EQ(GUCArrayReset(array), nullptr); /* a superuser resets everything */

    SetUserIdAndSecContext(16384, 0);
    EXPECT_EQ(elements(GUCArrayReset(array)),
              std::vector<std::string>({"log_min_messages=debug1", "later.opt=1", "broken"}));

    /* An ordinary role cannot store superuser settings or unknown module settings. */
    ErrorData *edata = capture_error([] { GUCArrayAdd(nullptr, "log_min_messages", "debug1"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "permission denied to set parameter \"log_min_messages\"");
    edata = capture_error([] { GUCArrayAdd(nullptr, "later.other", "1"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "permission denied to set parameter \"later.other\"");
}

TEST_F(SettingArrays, ApplyReportsAndSkipsBadEntries)
{
    ArrayType *array = make_array(
        {"work_mem=2MB", "broken", "enable-seqscan=off", "statement_timeout=soon", "geqo=off"});
    LogCapture log;
    ProcessGUCArray(array, QZC_SUSET, QZC_S_USER, ACTION_SET);
    EXPECT_TRUE(log.has("could not parse setting for parameter \"broken\"")) << log.all();
    EXPECT_TRUE(log.has("invalid value for parameter \"statement_timeout\": \"soon\""))
        << log.all();
    for (const CapturedReport &report : log.reports)
        EXPECT_EQ(report.level, WARNING) << report.message;
    EXPECT_EQ(current_text("work_mem"), "2048");
    EXPECT_EQ(current_text("enable_seqscan"), "off"); /* dashes become underscores */
    EXPECT_EQ(current_text("geqo"), "off");
    EXPECT_EQ(find_option("work_mem", false, false, ERROR)->source, QZC_S_USER);
}
