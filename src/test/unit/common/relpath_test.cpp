/*
 * relpath_test.cpp
 *    Relation file paths, database directories and fork names.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "common/link-canary.h"
#include "common/relpath.h"
#include "error_capture.h"

TEST(RelationPath, Forms)
{
    static const struct
    {
        Oid database;
        Oid tablespace;
        RelFileNumber relation;
        ProcNumber process;
        ForkNumber fork;
        const char *expected;
    } cases[] = {
        {5, DEFAULTTABLESPACE_OID, 16384, INVALID_PROC_NUMBER, MAIN_FORKNUM, "base/5/16384"},
        {5, DEFAULTTABLESPACE_OID, 16384, INVALID_PROC_NUMBER, FSM_FORKNUM, "base/5/16384_fsm"},
        {5, DEFAULTTABLESPACE_OID, 16384, INVALID_PROC_NUMBER, VISIBILITYMAP_FORKNUM,
         "base/5/16384_vm"},
        {5, DEFAULTTABLESPACE_OID, 16384, 3, MAIN_FORKNUM, "base/5/t3_16384"},
        {5, DEFAULTTABLESPACE_OID, 16384, 3, INIT_FORKNUM, "base/5/t3_16384_init"},
        {0, GLOBALTABLESPACE_OID, 1262, INVALID_PROC_NUMBER, MAIN_FORKNUM, "global/1262"},
        {0, GLOBALTABLESPACE_OID, 1262, INVALID_PROC_NUMBER, VISIBILITYMAP_FORKNUM,
         "global/1262_vm"},
        /* Shared relations are never temporary: a process number is not used. */
        {0, GLOBALTABLESPACE_OID, 1262, 7, FSM_FORKNUM, "global/1262_fsm"},
        {5, 16500, 16384, INVALID_PROC_NUMBER, MAIN_FORKNUM,
         "qz_tblspc/16500/QZ_18_202506291/5/16384"},
        {5, 16500, 16384, INVALID_PROC_NUMBER, FSM_FORKNUM,
         "qz_tblspc/16500/QZ_18_202506291/5/16384_fsm"},
        {5, 16500, 16384, 12, MAIN_FORKNUM, "qz_tblspc/16500/QZ_18_202506291/5/t12_16384"},
        {5, 16500, 16384, 12, INIT_FORKNUM, "qz_tblspc/16500/QZ_18_202506291/5/t12_16384_init"},
    };

    for (const auto &c : cases) {
        RelPathStr path = GetRelationPath(c.database, c.tablespace, c.relation, c.process,
                                          c.fork);
        EXPECT_STREQ(path.str, c.expected);
    }
}

/* The fixed-size result holds the longest form without cutting it. */
TEST(RelationPath, LongestFormFits)
{
    RelPathStr path = GetRelationPath(4294967295u, 4294967295u, 4294967295u, 2147483647,
                                      INIT_FORKNUM);
    std::string expected = "qz_tblspc/4294967295/QZ_18_202506291/4294967295/t2147483647_"
                           "4294967295_init";
    EXPECT_EQ(std::string(path.str), expected);
    EXPECT_LE(expected.size(), REL_PATH_STR_MAXLEN);
}

TEST(RelationPath, DatabaseDirectories)
{
    char *path = GetDatabasePath(5, DEFAULTTABLESPACE_OID);
    EXPECT_STREQ(path, "base/5");
    pfree(path);
    path = GetDatabasePath(0, GLOBALTABLESPACE_OID);
    EXPECT_STREQ(path, "global");
    pfree(path);
    path = GetDatabasePath(5, 16500);
    EXPECT_STREQ(path, "qz_tblspc/16500/QZ_18_202506291/5");
    pfree(path);
}

TEST(ForkNames, NamesAndPrefixes)
{
    EXPECT_EQ(forkname_to_number("main"), MAIN_FORKNUM);
    EXPECT_EQ(forkname_to_number("fsm"), FSM_FORKNUM);
    EXPECT_EQ(forkname_to_number("vm"), VISIBILITYMAP_FORKNUM);
    EXPECT_EQ(forkname_to_number("init"), INIT_FORKNUM);

    static const struct
    {
        const char *text;
        int length;
        ForkNumber fork;
    } cases[] = {
        {"vm.1", 2, VISIBILITYMAP_FORKNUM},
        {"fsm", 3, FSM_FORKNUM},
        {"init_x", 4, INIT_FORKNUM},
        {"main", 0, InvalidForkNumber},
        {"v", 0, InvalidForkNumber},
        {"", 0, InvalidForkNumber},
    };
    for (const auto &c : cases) {
        ForkNumber fork = MAIN_FORKNUM;
        EXPECT_EQ(forkname_chars(c.text, &fork), c.length) << c.text;
        EXPECT_EQ(fork, c.fork) << c.text;
        EXPECT_EQ(forkname_chars(c.text, nullptr), c.length) << c.text;
    }
}

TEST(ForkNames, UnknownNameIsAnError)
{
    ErrorData *edata = capture_error([] { (void) forkname_to_number("Main"); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid fork name");
    EXPECT_STREQ(edata->hint, "Valid fork names are \"main\", \"fsm\", \"vm\", and \"init\".");
    EXPECT_EQ(edata->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
}

TEST(LinkCanary, ServerBuild)
{
    EXPECT_FALSE(qz_link_canary_is_frontend());
}
