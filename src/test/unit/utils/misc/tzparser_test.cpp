/*
 * tzparser_test.cpp
 *    Time-zone abbreviation files: every refusal with its message (file and line where the
 *    loader gives them), duplicates with and without @OVERRIDE, the include depth, the
 *    silent refusals at the top level, the table handed to the date/time code, and the sets
 *    the build installs ("Default" and the regional sets) loading cleanly.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/tzparser.h"
#include "test_install.h"
#include "scratch_root.h"

namespace {

/* Gives the loader an installation tree of its own: <root>/bin/norvex, <root>/share. */
class TzParserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        strlcpy(saved_exec_path, my_exec_path, MAXQZPATH);
        char pattern[256];
        make_scratch_dir_into("qz-tzparser-", pattern, sizeof(pattern));
        root = pattern;
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(sets_dir());
        strlcpy(my_exec_path, (root + "/bin/norvex").c_str(), MAXQZPATH);
    }

    void TearDown() override
    {
        strlcpy(my_exec_path, saved_exec_path, MAXQZPATH);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string sets_dir() const { return root + "/share/timezonesets"; }

    void write_sets(const std::map<std::string, std::string> &files)
    {
        for (const auto &[name, text] : files)
            std::ofstream(sets_dir() + "/" + name, std::ios::binary) << text;
    }

    /* Loads name with the check-hook messages cleared first. */
    AbbrevSetBlock *load(const char *name)
    {
        GUC_check_errmsg_string = nullptr;
        GUC_check_errdetail_string = nullptr;
        GUC_check_errhint_string = nullptr;
        return load_tzoffsets(name);
    }

    static std::string text_of(const char *message) { return message ? message : ""; }

    std::string root;
    char saved_exec_path[MAXQZPATH];
};

/* The row of an abbreviation, or null. */
const DateToken *
find_row(const AbbrevSetBlock *set, const char *abbreviation)
{
    for (int i = 0; i < set->count; i++) {
        if (strcmp(set->abbrevs[i].token, abbreviation) == 0)
            return &set->abbrevs[i];
    }
    return nullptr;
}

const char *
zone_of(const AbbrevSetBlock *set, const DateToken *row)
{
    return ((const AbbrevZoneRef *) ((const char *) set + row->value))->zone_name;
}

TEST_F(TzParserTest, RefusalsNameTheFileAndLine)
{
    struct Case
    {
        const char *what;
        std::map<std::string, std::string> files;
        const char *message;
        const char *detail;
    };
    const std::string long_line = "ABC 3600 #" + std::string(1100, 'x') + "\n";
    const Case cases[] = {
        {"missing offset", {{"Top", "# comment\n\n   EST\n"}},
         "missing time zone offset in time zone file \"Top\", line 3", nullptr},
        {"offset with trailing characters", {{"Top", "EST -18000x\n"}},
         "invalid number for time zone offset in time zone file \"Top\", line 1", nullptr},
        {"sign without digits", {{"Top", "EST -\n"}},
         "invalid number for time zone offset in time zone file \"Top\", line 1", nullptr},
        {"extra token", {{"Top", "EST -18000 X\n"}},
         "invalid syntax in time zone file \"Top\", line 1", nullptr},
        {"extra token after a zone", {{"Top", "EST America/New_York D\n"}},
         "invalid syntax in time zone file \"Top\", line 1", nullptr},
        {"eleven characters", {{"Top", "ABCDEFGHIJK 3600\n"}},
         "time zone abbreviation \"ABCDEFGHIJK\" is too long (maximum 10 characters) in time "
         "zone file \"Top\", line 1",
         nullptr},
        {"offset beyond 14 hours", {{"Top", "AAA 50400\nBBB 50401\n"}},
         "time zone offset 50401 is out of range in time zone file \"Top\", line 2", nullptr},
        {"negative offset beyond 14 hours", {{"Top", "BBB -50401 D\n"}},
         "time zone offset -50401 is out of range in time zone file \"Top\", line 1", nullptr},
        {"line of 1,023 characters", {{"Top", "AAA 0\n" + long_line}},
         "line is too long in time zone file \"Top\", line 2", nullptr},
        {"include without a name", {{"Top", "AAA 0\n@INCLUDE   \n"}},
         "@INCLUDE without file name in time zone file \"Top\", line 2", nullptr},
        {"include name with a digit", {{"Top", "@INCLUDE Bad1\n"}},
         "invalid time zone file name \"Bad1\"", nullptr},
        {"missing included file", {{"Top", "@include Missing\n"}},
         "could not read time zone file \"Missing\": No such file or directory", nullptr},
        {"error inside an included file", {{"Top", "@INCLUDE Inner\n"}, {"Inner", "\nXYZ 1x\n"}},
         "invalid number for time zone offset in time zone file \"Inner\", line 2", nullptr},
        {"conflict across files",
         {{"Top", "AAA 3600\n@INCLUDE Inner\n"}, {"Inner", "# other\nAaA 7200\n"}},
         "time zone abbreviation \"aaa\" is multiply defined",
         "Entry in time zone file \"Top\", line 1, conflicts with entry in file \"Inner\", "
         "line 2."},
        {"override of the includer does not reach into the included file",
         {{"Top", "AAA 3600\n@OVERRIDE\n@INCLUDE Inner\n"}, {"Inner", "AAA 7200\n"}},
         "time zone abbreviation \"aaa\" is multiply defined",
         "Entry in time zone file \"Top\", line 1, conflicts with entry in file \"Inner\", "
         "line 1."},
        {"daylight flag differs", {{"Top", "AAA 3600\nAAA 3600 D\n"}},
         "time zone abbreviation \"aaa\" is multiply defined",
         "Entry in time zone file \"Top\", line 1, conflicts with entry in file \"Top\", line "
         "2."},
        {"two zones", {{"Top", "AAA Europe/Paris\nAAA Europe/Rome\n"}},
         "time zone abbreviation \"aaa\" is multiply defined",
         "Entry in time zone file \"Top\", line 1, conflicts with entry in file \"Top\", line "
         "2."},
        {"a file that includes itself", {{"Loop", "@INCLUDE Loop\n"}},
         "time zone file recursion limit exceeded in file \"Loop\"", nullptr},
        {"four levels below the top",
         {{"Top", "@INCLUDE One\n"}, {"One", "@INCLUDE Two\n"}, {"Two", "@INCLUDE Three\n"},
          {"Three", "@INCLUDE Four\n"}, {"Four", "AAA 0\n"}},
         "time zone file recursion limit exceeded in file \"Four\"", nullptr},
    };

    for (const Case &c : cases) {
        std::filesystem::remove_all(sets_dir());
        std::filesystem::create_directories(sets_dir());
        write_sets(c.files);
        const char *top = c.files.count("Loop") ? "Loop" : "Top";
        EXPECT_EQ(load(top), nullptr) << c.what;
        EXPECT_EQ(text_of(GUC_check_errmsg_string), c.message) << c.what;
        EXPECT_EQ(text_of(GUC_check_errdetail_string), text_of(c.detail)) << c.what;
    }
}

TEST_F(TzParserTest, TopLevelNameProblemsLeaveTheMessageToTheSettings)
{
    write_sets({{"Good", "AAA 0\n"}});
    const char *names[] = {"Bad1", "../Good", "Go/od", "", "Missing"};
    for (const char *name : names) {
        EXPECT_EQ(load(name), nullptr) << name;
        EXPECT_EQ(GUC_check_errmsg_string, nullptr) << name;
    }
}

TEST_F(TzParserTest, MissingDirectoryPointsAtTheInstallation)
{
    std::filesystem::remove_all(sets_dir());
    EXPECT_EQ(load("Default"), nullptr);
    EXPECT_EQ(text_of(GUC_check_errmsg_string),
              "could not open directory \"" + sets_dir() + "\": No such file or directory");
    EXPECT_EQ(text_of(GUC_check_errhint_string),
              "This may indicate an incomplete NorvexDB installation, or that the file \"" +
                  root + "/bin/norvex\" has been moved away from its proper location.");
}

TEST_F(TzParserTest, EntriesBecomeSortedRowsOfTheTable)
{
    write_sets({{"Top", "  # leading blanks and comments are skipped\n"
                        "ZZZ\t-18000\td   # daylight, lower-case mark\n"
                        "ABCDEFGHIJ 50400\n"
                        "Mmm America/New_York # a zone\n"
                        "XYZ Not/AZone\n"
                        "@Include Inner\n"
                        "bbb -50400\n"},
                {"Inner", "BBB -50400\nCcc 0 # repeated identically below\nCCC 0\n"}});

    AbbrevSetBlock *set = load("Top");
    ASSERT_NE(set, nullptr) << text_of(GUC_check_errmsg_string);
    ASSERT_EQ(set->count, 6);
    const char *expected_order[] = {"abcdefghij", "bbb", "ccc", "mmm", "xyz", "zzz"};
    for (int i = 0; i < set->count; i++)
        EXPECT_STREQ(set->abbrevs[i].token, expected_order[i]);

    const DateToken *zzz = find_row(set, "zzz");
    EXPECT_EQ(zzz->type, TOK_DST_ZONE);
    EXPECT_EQ(zzz->value, -18000);
    const DateToken *longest = find_row(set, "abcdefghij");
    EXPECT_EQ(longest->type, TOK_ZONE);
    EXPECT_EQ(longest->value, 50400);
    EXPECT_EQ(find_row(set, "bbb")->value, -50400);

    /* Zone names are kept for the date/time code, which resolves (or rejects) them later. */
    const DateToken *mmm = find_row(set, "mmm");
    EXPECT_EQ(mmm->type, TOK_DYN_ZONE);
    EXPECT_STREQ(zone_of(set, mmm), "America/New_York");
    EXPECT_STREQ(zone_of(set, find_row(set, "xyz")), "Not/AZone");
    EXPECT_EQ(mmm->value % 8, 0);
    guc_free(set);
}

TEST_F(TzParserTest, OverrideReplacesEarlierMeanings)
{
    write_sets({{"Top", "AAA 3600\nBBB Europe/Paris\n@INCLUDE Inner\n"},
                {"Inner", "BBB Europe/Paris\n@override\nAAA 7200 D\nBBB 0\n"}});

    AbbrevSetBlock *set = load("Top");
    ASSERT_NE(set, nullptr) << text_of(GUC_check_errmsg_string);
    ASSERT_EQ(set->count, 2);
    EXPECT_EQ(find_row(set, "aaa")->type, TOK_DST_ZONE);
    EXPECT_EQ(find_row(set, "aaa")->value, 7200);
    EXPECT_EQ(find_row(set, "bbb")->type, TOK_ZONE);
    guc_free(set);
}

TEST_F(TzParserTest, OverrideLastsToTheEndOfItsFileOnly)
{
    /* Top's @OVERRIDE came before the include, yet after it Top may override again. */
    write_sets({{"Top", "@OVERRIDE\n@INCLUDE Inner\nAAA 0\n"}, {"Inner", "AAA 3600\n"}});
    AbbrevSetBlock *set = load("Top");
    ASSERT_NE(set, nullptr) << text_of(GUC_check_errmsg_string);
    EXPECT_EQ(find_row(set, "aaa")->value, 0);
    guc_free(set);

    /* Three levels below the top is still allowed. */
    write_sets({{"Deep", "@INCLUDE One\n"}, {"One", "@INCLUDE Two\n"},
                {"Two", "@INCLUDE Three\n"}, {"Three", "DDD 60\n"}});
    set = load("Deep");
    ASSERT_NE(set, nullptr) << text_of(GUC_check_errmsg_string);
    EXPECT_EQ(set->count, 1);
    guc_free(set);
}

/* The sets the build installs, read from the build tree's share directory. */
class InstalledSetsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        strlcpy(saved_exec_path, my_exec_path, MAXQZPATH);
        strlcpy(my_exec_path, build_file("bin/norvex").c_str(), MAXQZPATH);
    }
    void TearDown() override { strlcpy(my_exec_path, saved_exec_path, MAXQZPATH); }

    char saved_exec_path[MAXQZPATH];
};

TEST_F(InstalledSetsTest, DefaultLoads)
{
    GUC_check_errmsg_string = nullptr;
    AbbrevSetBlock *set = load_tzoffsets("Default");
    ASSERT_NE(set, nullptr) << (GUC_check_errmsg_string ? GUC_check_errmsg_string : "");
    EXPECT_GT(set->count, 30);

    const DateToken *utc = find_row(set, "utc");
    ASSERT_NE(utc, nullptr);
    EXPECT_EQ(utc->type, TOK_ZONE);
    EXPECT_EQ(utc->value, 0);
    const DateToken *cest = find_row(set, "cest");
    ASSERT_NE(cest, nullptr);
    EXPECT_EQ(cest->type, TOK_DST_ZONE);
    EXPECT_EQ(cest->value, 7200);
    for (int i = 1; i < set->count; i++)
        EXPECT_LT(strcmp(set->abbrevs[i - 1].token, set->abbrevs[i].token), 0);
    guc_free(set);
}

TEST_F(InstalledSetsTest, EverySetLoads)
{
    DIR *directory = opendir(build_file("share/timezonesets").c_str());
    ASSERT_NE(directory, nullptr);
    int sets = 0;
    for (struct dirent *entry; (entry = readdir(directory)) != nullptr;) {
        if (entry->d_name[0] == '.')
            continue;
        GUC_check_errmsg_string = nullptr;
        AbbrevSetBlock *set = load_tzoffsets(entry->d_name);
        EXPECT_NE(set, nullptr) << entry->d_name << ": "
                                << (GUC_check_errmsg_string ? GUC_check_errmsg_string : "");
        if (set != nullptr)
            guc_free(set);
        sets++;
    }
    closedir(directory);
    EXPECT_GT(sets, 1);
}

} // namespace
