/*
 * file_sync_fe_test.cpp
 *    Flushing files and directories, durable renames and the directory walk behind
 *    flushing a data directory.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "client_support/file_sync.h"
#include "common/logging.h"
#include "scratch_root.h"

class ClientFileSync : public testing::Test
{
protected:
    void SetUp() override
    {
        root = make_scratch_dir("qz_fe_sync_");
        ASSERT_FALSE(root.empty());
        fe_logging_init("synctest");
    }
    void TearDown() override
    {
        std::string remove = "rm -rf '" + root + "'";
        (void) system(remove.c_str());
    }

    std::string write(const std::string &name, const std::string &contents) const
    {
        std::string path = root + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(root + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void make_dir(const std::string &name) const
    {
        ASSERT_EQ(mkdir((root + "/" + name).c_str(), 0700), 0);
    }

    std::string root;
};

static std::vector<std::string> *file_sync_visits;

static int
file_sync_record(const char *fname, bool isdir)
{
    file_sync_visits->push_back(std::string(isdir ? "dir " : "file ") + fname);
    return 0;
}

TEST_F(ClientFileSync, FlushFilesAndDirectoriesQuietly)
{
    std::string file = write("f", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fe_fsync_file(root.c_str(), true), 0);
    EXPECT_EQ(fe_fsync_file(file.c_str(), false), 0);
    EXPECT_EQ(fe_fsync_parent_dir(file.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(fe_fsync_file((root + "/missing").c_str(), false), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not open file \"" + root + "/missing\""), std::string::npos) << err;
}

TEST_F(ClientFileSync, DurableRename)
{
    std::string from = write("from", "new contents");
    std::string to = write("to", "old contents");
    EXPECT_EQ(fe_durable_rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(read("to"), "new contents");
    EXPECT_EQ(access(from.c_str(), F_OK), -1);

    /* Onto a name that does not exist yet. */
    std::string again = write("again", "z");
    EXPECT_EQ(fe_durable_rename(again.c_str(), (root + "/fresh").c_str()), 0);
    EXPECT_EQ(read("fresh"), "z");

    /* Into a missing directory: reported, and the source stays. */
    std::string stay = write("stay", "s");
    std::string target = root + "/nodir/stay";
    testing::internal::CaptureStderr();
    EXPECT_EQ(fe_durable_rename(stay.c_str(), target.c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not rename file \"" + stay + "\" to \"" + target + "\""),
              std::string::npos)
        << err;
    EXPECT_EQ(read("stay"), "s");

    /* A missing source cannot be flushed, so nothing is renamed. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(fe_durable_rename((root + "/none").c_str(), to.c_str()), -1);
    (void) testing::internal::GetCapturedStderr();
    EXPECT_EQ(read("to"), "new contents");
}

TEST_F(ClientFileSync, WalkVisitsFilesBeforeTheirDirectoryAndSkipsTheExcludedTree)
{
    make_dir("a");
    make_dir("a/b");
    make_dir("skip");
    write("a/b/f", "1");
    write("skip/g", "2");
    write("top", "3");
    /* Links are followed only at the top, and only when asked. */
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/link").c_str()), 0);

    std::vector<std::string> visits;
    file_sync_visits = &visits;
    walk_directory(root.c_str(), file_sync_record, false, (root + "/skip").c_str());
    std::sort(visits.begin(), visits.end() - 1);
    EXPECT_EQ(visits, (std::vector<std::string>{"dir " + root + "/a", "dir " + root + "/a/b",
                                                "file " + root + "/a/b/f", "file " + root + "/top",
                                                "dir " + root}));

    visits.clear();
    walk_directory(root.c_str(), file_sync_record, true, root.c_str());
    EXPECT_TRUE(visits.empty());

    visits.clear();
    walk_directory((root + "/a").c_str(), file_sync_record, false, nullptr);
    ASSERT_EQ(visits.size(), 3U);
    EXPECT_EQ(visits[0], "file " + root + "/a/b/f");
    EXPECT_EQ(visits[1], "dir " + root + "/a/b");
    EXPECT_EQ(visits[2], "dir " + root + "/a");

    /* Through the link, with links followed at the top: the same files under its name. */
    visits.clear();
    ASSERT_EQ(mkdir((root + "/ts").c_str(), 0700), 0);
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/ts/1").c_str()), 0);
    walk_directory((root + "/ts").c_str(), file_sync_record, true, nullptr);
    EXPECT_EQ(visits.front(), "file " + root + "/ts/1/b/f");

    visits.clear();
    walk_directory((root + "/ts").c_str(), file_sync_record, false, nullptr);
    EXPECT_EQ(visits, (std::vector<std::string>{"dir " + root + "/ts"}));

    testing::internal::CaptureStderr();
    walk_directory((root + "/missing").c_str(), file_sync_record, false, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not open directory"), std::string::npos) << err;
}

TEST_F(ClientFileSync, DataDirectoryFlushAndTheRefusedMethod)
{
    make_dir("base");
    make_dir("qz_wal");
    make_dir("qz_tblspc");
    write("base/16384", "data");
    testing::internal::CaptureStderr();
    fe_sync_data_directory(root.c_str(), 180000, DATA_DIR_SYNC_METHOD_FSYNC, true);
    fe_sync_data_directory(root.c_str(), 180000, DATA_DIR_SYNC_METHOD_FSYNC, false);
    fe_sync_dir_recursive(root.c_str(), DATA_DIR_SYNC_METHOD_FSYNC);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EXIT(fe_sync_data_directory(root.c_str(), 180000, DATA_DIR_SYNC_METHOD_SYNCFS, true),
                testing::ExitedWithCode(1), "this build does not support sync method \"syncfs\"");
    EXPECT_EXIT(fe_sync_dir_recursive(root.c_str(), DATA_DIR_SYNC_METHOD_SYNCFS),
                testing::ExitedWithCode(1), "syncfs");
}
