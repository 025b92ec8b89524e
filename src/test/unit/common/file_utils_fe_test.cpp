/*
 * file_utils_fe_test.cpp
 *    The client build of the common routines: failures that the server raises as errors
 *    end a client program with status 1 after a message through the logging routine, or
 *    come back as failure values.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "common/dirutils.h"
#include "common/file_utils.h"
#include "common/link-canary.h"
#include "common/logging.h"
#include "common/percentrepl.h"
#include "common/relpath.h"
#include "lib/binaryheap.h"
#include "utils/elog.h"
#include "scratch_root.h"

TEST(ClientBuild, LinkCanary)
{
    EXPECT_TRUE(qz_link_canary_is_frontend());
}

TEST(ClientBuild, UnknownForkNameIsInvalid)
{
    EXPECT_EQ(forkname_to_number("bogus"), InvalidForkNumber);
    EXPECT_EQ(forkname_to_number("vm"), VISIBILITYMAP_FORKNUM);
}

TEST(ClientBuildDeathTest, BadTemplateEndsTheProgram)
{
    EXPECT_EXIT(
        {
            fe_logging_init("/usr/bin/tool");
            (void) replace_percent_placeholders("cp %q", "archive_command", "fp", "a", "b");
        },
        testing::ExitedWithCode(1),
        "tool: error: invalid value for parameter \"archive_command\": \"cp %q\"\n"
        "tool: detail: String contains unexpected placeholder \"%q\".\n");

    EXPECT_EXIT(
        {
            fe_logging_init("tool");
            (void) replace_percent_placeholders("cp %", "archive_command", "fp", "a", "b");
        },
        testing::ExitedWithCode(1),
        "tool: detail: String ends unexpectedly after escape character \"%\".");
}

static int
compare_pointers(bh_node_type a, bh_node_type b, void *arg)
{
    return (char *) a < (char *) b ? -1 : ((char *) a > (char *) b ? 1 : 0);
}

TEST(ClientBuildDeathTest, FullHeapEndsTheProgram)
{
    binaryheap *heap = binaryheap_allocate(1, compare_pointers, nullptr);
    binaryheap_add(heap, (bh_node_type) heap);
    EXPECT_EXIT(binaryheap_add(heap, (bh_node_type) nullptr), testing::ExitedWithCode(1),
                "error: out of binary heap slots");
    binaryheap_free(heap);
}

TEST(ClientBuild, DirectoryUtilitiesWarn)
{
    fe_logging_init("tool");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(rmtree("/nonexistent_dir_for_test", true));
    EXPECT_EQ(qzfnames("/nonexistent_dir_for_test"), nullptr);
    struct dirent entry;
    memset(&entry, 0, sizeof(entry));
    entry.d_type = DT_UNKNOWN;
    EXPECT_EQ(get_dirent_type("/nonexistent_dir_for_test/x", &entry, false, ERROR),
              QZFILETYPE_ERROR);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("tool: warning: could not open directory \"/nonexistent_dir_for_test\": "
                          "No such file or directory\n"),
              std::string::npos);
    EXPECT_NE(output.find("tool: error: could not stat file \"/nonexistent_dir_for_test/x\""),
              std::string::npos);

    char base[256];
    make_scratch_dir_into("qz_fe_tree_", base, sizeof(base));
    std::string sub = std::string(base) + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    char **names = qzfnames(base);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "sub");
    EXPECT_EQ(names[1], nullptr);
    qzfnames_cleanup(names);
    EXPECT_TRUE(rmtree(base, true));
}
