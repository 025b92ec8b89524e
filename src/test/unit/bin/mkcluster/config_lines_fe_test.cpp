/*
 * config_lines_fe_test.cpp
 *    The pieces of the cluster initialisation program that decide text without running the
 *    server: configuration lines (replacement in place with the sample's comment column,
 *    quoting, appending), sizes, the date order of a locale, template substitution and
 *    quoting, the information-schema version, text-search configurations by locale, time
 *    zones, and the single-user script with awkward names and passwords.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mkcluster.h"
#include "test_install.h"

namespace
{

/* A null-terminated line array made with the client allocator, as the program keeps them. */
char **
config_lines_make(const std::vector<std::string> &texts)
{
    char **lines = (char **) fe_malloc((texts.size() + 1) * sizeof(char *));
    for (size_t i = 0; i < texts.size(); i++)
        lines[i] = fe_strdup(texts[i].c_str());
    lines[texts.size()] = nullptr;
    return lines;
}

std::vector<std::string>
config_lines_take(char **lines)
{
    std::vector<std::string> texts;
    for (char **line = lines; *line != nullptr; line++)
        texts.push_back(*line);
    free_text_lines(lines);
    return texts;
}

} // namespace

TEST(MkclusterConfigLines, ReplacesTheFirstMatchKeepingSpellingAndCommentColumn)
{
    char **lines = config_lines_make({
        "# comment about max_connections = 1\n",
        "#Max_Connections = 100\t\t\t# Sets the maximum\n",
        "max_connections = 7\n",
    });
    lines = set_config_line(lines, "max_connections", "20", false);
    std::vector<std::string> texts = config_lines_take(lines);

    /* A comment line that merely mentions the name does not match ("comment" is no name). */
    EXPECT_EQ(texts[0], "# comment about max_connections = 1\n");
    /* The sample's letter case stays; the comment keeps its column 40 (tabs, then blanks). */
    EXPECT_EQ(texts[1], "Max_Connections = 20\t\t\t# Sets the maximum\n");
    EXPECT_EQ(texts[2], "max_connections = 7\n");
}

TEST(MkclusterConfigLines, CommentColumnPaddingCases)
{
    struct Case
    {
        const char *what;
        const char *name;
        const char *sample;
        const char *value;
        const char *expected;
    } cases[] = {
        {"tabs up to the comment column", "port", "#port = 5432            # the port\n",
         "5433", "port = 5433\t\t# the port\n"},
        {"tabs while a stop fits, blanks for the rest", "ab", "#ab = 1             # c\n", "2",
         "ab = 2\t\t    # c\n"},
        {"a comment starting before the new text ends gets exactly one blank", "x",
         "#x = 1 # short\n", "a_long_value_here", "x = 'a_long_value_here' # short\n"},
        {"no comment: the line just ends", "shared_buffers", "#shared_buffers = 128MB\n",
         "8000kB", "shared_buffers = 8000kB\n"},
        {"the last # of the line starts the comment", "a", "#a = 'x#y'\t# real\n", "1",
         "a = 1\t\t# real\n"},
    };
    for (const Case &c : cases) {
        char **lines = config_lines_make({c.sample});
        lines = set_config_line(lines, c.name, c.value, false);
        std::vector<std::string> texts = config_lines_take(lines);
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_EQ(texts[0], c.expected) << c.what;
    }
}

TEST(MkclusterConfigLines, MissingSettingsAreAppendedAndOverridesReplaceAgain)
{
    char **lines = config_lines_make({"#max_connections = 100\t# limit\n"});
    lines = set_config_line(lines, "max_connections", "50", false);
    lines = set_config_line(lines, "not_in_sample", "x y", false);
    lines = set_config_line(lines, "max_connections", "60", false);
    lines = set_config_line(lines, "port", "5432", true);
    std::vector<std::string> texts = config_lines_take(lines);

    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "max_connections = 60\t# limit\n");
    EXPECT_EQ(texts[1], "not_in_sample = 'x y'\n");
    EXPECT_EQ(texts[2], "#port = 5432\n");
}

TEST(MkclusterConfigLines, ValueQuoting)
{
    struct Case
    {
        const char *value;
        bool needs_quotes;
    } cases[] = {
        {"", true},        {"on", false},      {"128MB", false}, {"0640", false},
        {"5", false},      {"a1b2", false},    {"x y", true},    {"it's", true},
        {"1.5", true},     {"-1", true},       {"5min5", true},  {"Etc/UTC", true},
        {"qz_catalog.english", true},          {"10 s", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(config_value_needs_quoting(c.value), c.needs_quotes) << c.value;

    char **lines = config_lines_make({});
    lines = set_config_line(lines, "search", "a'b\\c", false);
    std::vector<std::string> texts = config_lines_take(lines);
    EXPECT_EQ(texts[0], "search = 'a''b\\\\c'\n");
}

TEST(MkclusterSizes, WalSizesFollowTheSegmentSize)
{
    struct Case
    {
        int segment_mb;
        const char *min_size;
        const char *max_size;
    } cases[] = {{16, "80MB", "1GB"}, {1, "5MB", "64MB"}, {1024, "5GB", "64GB"}, {64, "320MB", "4GB"}};
    int saved = wal_segment_size_mb;
    for (const Case &c : cases) {
        wal_segment_size_mb = c.segment_mb;
        char *min_size = format_wal_size(5);
        char *max_size = format_wal_size(64);
        EXPECT_STREQ(min_size, c.min_size) << c.segment_mb;
        EXPECT_STREQ(max_size, c.max_size) << c.segment_mb;
        fe_free(min_size);
        fe_free(max_size);
    }
    wal_segment_size_mb = saved;
}

TEST(MkclusterLocales, DateOrderOfTimeLocales)
{
    std::string before = setlocale(LC_TIME, nullptr);
    EXPECT_EQ(detect_date_order("C"), DATE_ORDER_MDY);
    /* An unknown locale cannot format a date: month-day-year. */
    EXPECT_EQ(detect_date_order("xx_NOWHERE.none"), DATE_ORDER_MDY);
    if (setlocale(LC_TIME, "tr_TR.utf8") != nullptr) {
        setlocale(LC_TIME, before.c_str());
        EXPECT_EQ(detect_date_order("tr_TR.utf8"), DATE_ORDER_DMY);
    }
    /* The program's own locale is restored after every check. */
    EXPECT_EQ(before, setlocale(LC_TIME, nullptr));
}

TEST(MkclusterLocales, TextSearchConfigurationByLanguage)
{
    struct Case
    {
        const char *ctype;
        const char *config;
    } cases[] = {
        {"C", "english"},         {"POSIX", "english"},  {"en_US.UTF-8", "english"},
        {"EN_gb", "english"},     {"ru_RU.KOI8-R", "russian"}, {"de-DE", "german"},
        {"sr@latin", "serbian"},  {"ro_RO", "romanian"}, {"Romanian", nullptr},
        {"xx_YY", nullptr},       {"", nullptr},         {nullptr, nullptr},
        {"pt_BR.ISO-8859-1", "portuguese"},
    };
    for (const Case &c : cases) {
        const char *found = text_search_config_for_locale(c.ctype);
        if (c.config == nullptr)
            EXPECT_EQ(found, nullptr) << (c.ctype ? c.ctype : "(null)");
        else
            EXPECT_STREQ(found, c.config) << c.ctype;
    }
}

TEST(MkclusterTemplate, SubstitutionAndQuoting)
{
    char **lines = config_lines_make({
        "insert ( ENCODING ENCODING )\n",
        "owner NORVEX\n",
        "nothing here\n",
    });
    char *quoted = quote_for_bootstrap("o'bri\\en");
    EXPECT_STREQ(quoted, "'o''bri\\\\en'");
    lines = substitute_token_in_lines(lines, "ENCODING", "6");
    lines = substitute_token_in_lines(lines, "NORVEX", quoted);
    fe_free(quoted);
    std::vector<std::string> texts = config_lines_take(lines);

    /* Only the first occurrence of a token in a line is replaced. */
    EXPECT_EQ(texts[0], "insert ( 6 ENCODING )\n");
    EXPECT_EQ(texts[1], "owner 'o''bri\\\\en'\n");
    EXPECT_EQ(texts[2], "nothing here\n");
}

TEST(MkclusterTemplate, InformationSchemaVersion)
{
    struct Case
    {
        const char *version;
        const char *expected;
    } cases[] = {{"18.3", "18.03.0000"},
                 {"18devel", "18.00.0000devel"},
                 {"18.3beta1", "18.03.0000beta1"},
                 {"9.6.24", "09.06.0024"}};
    for (const Case &c : cases) {
        char result[32];
        format_information_schema_version(c.version, result, sizeof(result));
        EXPECT_STREQ(result, c.expected) << c.version;
    }
}

class MkclusterTimeZones : public testing::Test
{
protected:
    void SetUp() override
    {
        saved_tz_ = getenv("TZ") ? getenv("TZ") : "";
        had_tz_ = getenv("TZ") != nullptr;
        share_ = scratch_.path() + "/share";
        std::filesystem::create_directories(share_ + "/timezone/Etc");
        std::filesystem::copy_file(build_file("share/timezone/Etc/UTC"),
                                   share_ + "/timezone/Etc/UTC");
        std::filesystem::copy_file(build_file("share/timezone/Europe/Berlin"),
                                   share_ + "/timezone/Berlin");
        if (std::filesystem::exists("/usr/share/zoneinfo/right/UTC")) {
            std::filesystem::create_directories(share_ + "/timezone/right");
            std::filesystem::copy_file("/usr/share/zoneinfo/right/UTC",
                                       share_ + "/timezone/right/UTC");
            have_leap_zone_ = true;
        }
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
    }

    ScratchDir scratch_;
    std::string share_;
    std::string saved_tz_;
    bool had_tz_ = false;
    bool have_leap_zone_ = false;
};

TEST_F(MkclusterTimeZones, UsableZones)
{
    setenv("TZ", "Berlin", 1);
    EXPECT_STREQ(choose_default_time_zone(share_.c_str()), "Berlin");

    struct Case
    {
        const char *name;
        bool usable;
    } cases[] = {
        {"Etc/UTC", true},     {"Berlin", true},  {"GMT", true},
        {"XYZ3", true},        {"EST5EDT,M3.2.0,M11.1.0", true},
        {":Etc/UTC", true},    {":NoSuchZone", false},
        {"No/Such/Zone", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zone_is_usable(c.name), c.usable) << c.name;
    EXPECT_FALSE(zone_is_usable(nullptr));
    EXPECT_FALSE(zone_is_usable(std::string(256, 'A').c_str()));
}

TEST_F(MkclusterTimeZones, LeapSecondZoneInTzIsPassedOver)
{
    if (!have_leap_zone_)
        GTEST_SKIP() << "the system has no zone with leap seconds to try";
    setenv("TZ", "right/UTC", 1);
    EXPECT_FALSE(zone_is_usable("right/UTC"));
    const char *chosen = choose_default_time_zone(share_.c_str());
    const char *system_zone = detect_system_time_zone();
    if (system_zone != nullptr && zone_is_usable(system_zone))
        EXPECT_STREQ(chosen, system_zone);
    else
        EXPECT_EQ(chosen, nullptr);
}

/* The single-user script, written to a file instead of a server. */
TEST(MkclusterScript, NamesAndPasswordsAreQuoted)
{
    ScratchDir scratch;
    std::string share = build_file("share");
    system_constraints_file = fe_strdup((share + "/system_constraints.sql").c_str());
    system_functions_file = fe_strdup((share + "/system_functions.sql").c_str());
    system_views_file = fe_strdup((share + "/system_views.sql").c_str());
    snowball_file = fe_strdup((share + "/snowball_create.sql").c_str());
    information_schema_file = fe_strdup((share + "/information_schema.sql").c_str());
    features_file = fe_strdup("/opt/it's\\here/sql_features.txt");
    superuser_name = fe_strdup("ad\"min");
    superuser_password = fe_strdup("p'a\\ss");
    strlcpy(information_schema_version, "18.03.0000", 32);

    std::string path = scratch.file("script.sql");
    FILE *stream = fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    output_failed = false;
    build_post_bootstrap_statements(stream);
    fclose(stream);
    EXPECT_FALSE(output_failed);
    std::string script = scratch.read("script.sql");

    EXPECT_EQ(script.rfind("REVOKE ALL ON qz_authid FROM public;\n\n", 0), 0u);
    EXPECT_NE(script.find("ALTER USER \"ad\"\"min\" WITH PASSWORD E'p''a\\\\ss';\n\n"),
              std::string::npos);
    EXPECT_NE(script.find("SELECT E'=r/\"ad\"\"min\"' as acl"), std::string::npos);
    EXPECT_NE(script.find(" FROM E'/opt/it''s\\\\here/sql_features.txt';\n\n"),
              std::string::npos);
    EXPECT_NE(script.find("SET character_value = '18.03.0000'"), std::string::npos);
    /* Nine initial-privilege statements, and the databases last. */
    size_t count = 0;
    for (size_t at = script.find("INSERT INTO qz_init_privs"); at != std::string::npos;
         at = script.find("INSERT INTO qz_init_privs", at + 1))
        count++;
    EXPECT_EQ(count, 9u);
    std::string ending = "CREATE DATABASE norvex OID = 5 STRATEGY = file_copy;\n\n"
                         "COMMENT ON DATABASE norvex IS 'default administrative connection "
                         "database';\n\n";
    EXPECT_EQ(script.substr(script.size() - ending.size()), ending);
    /* Every statement is followed by a blank line. */
    EXPECT_EQ(script.find(";\nSELECT"), std::string::npos);
}

/* The start command is printed so that a shell passes every path through unchanged. */
TEST(MkclusterInstructions, StartCommandSurvivesTheShell)
{
    ScratchDir scratch;
    char self[MAXQZPATH];
    ASSERT_EQ(find_my_exec("unit_bin_mkcluster_fe", self), 0);
    std::string program_dir = std::string(self).substr(0, std::string(self).rfind('/'));
    data_directory_native = fe_strdup("/tmp/it's my $HOME/data \"x\"");

    testing::internal::CaptureStdout();
    print_closing_instructions("unit_bin_mkcluster_fe");
    std::string out = testing::internal::GetCapturedStdout();

    std::string lead = "\nSuccess. You can now start the database server using:\n\n    ";
    ASSERT_EQ(out.rfind(lead, 0), 0u) << out;
    std::string command = out.substr(lead.size(), out.size() - lead.size() - 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");

    /* Let the shell split the command and print each argument on its own line. */
    std::string script = scratch.write("split.sh", "set -- " + command +
                                                       "\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    std::string listing = scratch.file("listing");
    ASSERT_EQ(system(("sh " + script + " > " + listing).c_str()), 0);
    EXPECT_EQ(scratch.read("listing"), "[" + program_dir + "/qz_ctl]\n[-D]\n"
                                       "[/tmp/it's my $HOME/data \"x\"]\n[-l]\n[logfile]\n[start]\n");
}
