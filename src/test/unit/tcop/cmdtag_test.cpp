/*
 * cmdtag_test.cpp
 *    The command tag table (its order, which lookup by bisection relies on, and its flag
 *    columns), lookup by name, and the completion texts.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <set>
#include <string>

#include "port/qz_strings.h"
#include "tcop/cmdtag.h"

namespace {

std::string
lower(const std::string &text)
{
    std::string result = text;
    for (char &c : result)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return result;
}

std::set<std::string>
names_where(bool (*flag)(CommandTag), bool wanted)
{
    std::set<std::string> names;
    for (int tag = 0; tag < COMMAND_TAG_COUNT; tag++)
        if (flag((CommandTag) tag) == wanted)
            names.insert(GetCommandTagName((CommandTag) tag));
    return names;
}

TEST(CommandTags, TableIsSortedAndEveryNameFindsItsOwnRow)
{
    ASSERT_EQ(COMMAND_TAG_COUNT, 193);
    EXPECT_STREQ(GetCommandTagName(CMDTAG_UNKNOWN), "???");
    EXPECT_STREQ(GetCommandTagName((CommandTag) 1), "ALTER ACCESS METHOD");
    EXPECT_STREQ(GetCommandTagName((CommandTag) (COMMAND_TAG_COUNT - 1)), "VACUUM");

    for (int tag = 1; tag < COMMAND_TAG_COUNT; tag++) {
        std::string previous = GetCommandTagName((CommandTag) (tag - 1));
        std::string name = GetCommandTagName((CommandTag) tag);
        EXPECT_LT(lower(previous), lower(name)) << "row " << tag;
    }
    for (int tag = 0; tag < COMMAND_TAG_COUNT; tag++) {
        Size length;
        const char *name = GetCommandTagNameAndLen((CommandTag) tag, &length);
        EXPECT_EQ(length, strlen(name));
        EXPECT_EQ(GetCommandTagEnum(name), tag) << name;
        EXPECT_EQ(GetCommandTagEnum(lower(name).c_str()), tag) << name;
    }
}

TEST(CommandTags, FlagColumns)
{
    EXPECT_EQ(names_where(command_tag_display_rowcount, true),
              (std::set<std::string>{"COPY", "DELETE", "FETCH", "INSERT", "MERGE", "MOVE",
                                     "SELECT", "UPDATE"}));
    EXPECT_EQ(names_where(command_tag_table_rewrite_ok, true),
              (std::set<std::string>{"ALTER MATERIALIZED VIEW", "ALTER TABLE", "ALTER TYPE"}));

    std::set<std::string> no_event_triggers = names_where(command_tag_event_trigger_ok, false);
    EXPECT_EQ(names_where(command_tag_event_trigger_ok, true).size(), 124u);
    EXPECT_EQ(no_event_triggers.size(), 69u);
    for (const char *name : {"???", "ALTER DATABASE", "CREATE ROLE", "COPY FROM", "SELECT",
                             "SELECT FOR UPDATE", "TRUNCATE TABLE", "VACUUM"})
        EXPECT_TRUE(no_event_triggers.count(name)) << name;
    for (const char *name : {"LOGIN", "ALTER TABLE", "CREATE TABLE AS", "SELECT INTO",
                             "COMMENT", "GRANT", "REFRESH MATERIALIZED VIEW"})
        EXPECT_FALSE(no_event_triggers.count(name)) << name;
}

TEST(CommandTags, LookupByName)
{
    struct Case
    {
        const char *name;
        CommandTag expected;
    } cases[] = {
        {"select", CMDTAG_SELECT},
        {"SeLeCt FoR uPdAtE", CMDTAG_SELECT_FOR_UPDATE},
        {"???", CMDTAG_UNKNOWN},
        {"CREATE TABLE AS", CMDTAG_CREATE_TABLE_AS},
        {"CREATE TABLE", CMDTAG_CREATE_TABLE},
        {"CREATE TABLE ", CMDTAG_UNKNOWN},
        {"NOT A COMMAND", CMDTAG_UNKNOWN},
        {"AAA", CMDTAG_UNKNOWN},  /* before every real name */
        {"ZZZ", CMDTAG_UNKNOWN},  /* after every name */
        {"", CMDTAG_UNKNOWN},
        {nullptr, CMDTAG_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetCommandTagEnum(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST(CommandTags, CompletionTexts)
{
    struct Case
    {
        CommandTag tag;
        uint64 rows;
        bool name_only;
        const char *expected;
    } cases[] = {
        {CMDTAG_INSERT, 3, false, "INSERT 0 3"},
        {CMDTAG_INSERT, 3, true, "INSERT"},
        {CMDTAG_MERGE, 3, false, "MERGE 3"},
        {CMDTAG_COPY_FROM, 3, false, "COPY FROM"},
        {CMDTAG_COPY, 3, false, "COPY 3"},
        {CMDTAG_SELECT, 0, false, "SELECT 0"},
        {CMDTAG_UPDATE, 12, false, "UPDATE 12"},
        {CMDTAG_CREATE_TABLE, 7, false, "CREATE TABLE"},
        {CMDTAG_UNKNOWN, 0, false, "???"},
        {CMDTAG_UPDATE, UINT64_MAX, false, "UPDATE 18446744073709551615"},
        {CMDTAG_INSERT, UINT64_MAX, false, "INSERT 0 18446744073709551615"},
    };
    for (const Case &c : cases) {
        /* Bytes past the buffer's end would land in the guard and show. */
        char buffer[COMPLETION_TAG_BUFSIZE + 8];
        memset(buffer, 'X', sizeof(buffer));
        QueryCompletion qc;
        SetQueryCompletion(&qc, c.tag, c.rows);
        Size length = BuildQueryCompletionString(buffer, &qc, c.name_only);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(length, strlen(c.expected));
        EXPECT_LT(length, (Size) COMPLETION_TAG_BUFSIZE);
        EXPECT_EQ(buffer[COMPLETION_TAG_BUFSIZE], 'X');
    }

    QueryCompletion fresh;
    SetQueryCompletion(&fresh, CMDTAG_DELETE, 9);
    InitializeQueryCompletion(&fresh);
    EXPECT_EQ(fresh.tag, CMDTAG_UNKNOWN);
    EXPECT_EQ(fresh.processed_rows, 0u);
}

} // namespace
