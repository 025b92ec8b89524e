/*
 * ps_status_test.cpp
 *    The process title: the fixed part, activity and suffix, truncation at 255 characters,
 *    the update switch and the publishing into the program's argument area.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

namespace {

class ProcessTitleTest : public testing::Test
{
protected:
    /* A stand-in for the program's argument area: two strings laid end to end. */
    char area[32] = "norvex\0--forkchild=backend";
    char *argv[3] = {area, area + 7, nullptr};

    bool saved_under_overhold = IsUnderOverhold;
    bool saved_update = update_process_title;
    BackendType saved_type = MyBackendType;
    char *saved_cluster = cluster_name;

    void SetUp() override
    {
        IsUnderOverhold = true;
        update_process_title = true;
        MyBackendType = B_BACKEND;
        cluster_name = (char *) "";
    }

    void TearDown() override
    {
        IsUnderOverhold = saved_under_overhold;
        update_process_title = saved_update;
        MyBackendType = saved_type;
        cluster_name = saved_cluster;
    }

    /* What a process-inspection tool shows: the argument area up to its first NUL. */
    std::string published() const
    {
        return std::string(area, strnlen(area, sizeof(area)));
    }
};

std::string
activity()
{
    int length;
    const char *text = get_ps_display(&length);
    EXPECT_EQ((size_t) length, strlen(text));
    return std::string(text, length);
}

TEST_F(ProcessTitleTest, SavedArgumentsAreCopied)
{
    char **copy = save_ps_display_args(2, argv);
    ASSERT_NE(copy, argv);
    EXPECT_STREQ(copy[0], "norvex");
    EXPECT_STREQ(copy[1], "--forkchild=backend");
    EXPECT_EQ(copy[2], nullptr);

    /* Publishing overwrites the original area, never the copy. */
    init_ps_display(nullptr);
    EXPECT_EQ(published(), "norvex: client backend ");
    EXPECT_STREQ(copy[1], "--forkchild=backend");
}

TEST_F(ProcessTitleTest, FixedPartWithAndWithoutClusterName)
{
    save_ps_display_args(2, argv);
    init_ps_display(nullptr);
    EXPECT_EQ(activity(), "");
    set_ps_display("run");
    EXPECT_EQ(activity(), "run");
    EXPECT_EQ(published(), "norvex: client backend run");

    cluster_name = (char *) "main";
    init_ps_display("checkpointer");
    set_ps_display("x");
    /* The area holds 26 characters; the rest of the title is cut there. */
    EXPECT_EQ(published(), std::string("norvex: main: checkpointer x").substr(0, 26));
}

TEST_F(ProcessTitleTest, UpdatesOffPublishOnceAtStart)
{
    save_ps_display_args(2, argv);
    update_process_title = false;
    init_ps_display("walwriter");
    EXPECT_EQ(published(), "norvex: walwriter ");
    set_ps_display("busy");
    set_ps_display_suffix("waiting");
    EXPECT_EQ(activity(), "");
    EXPECT_EQ(published(), "norvex: walwriter ");
}

TEST_F(ProcessTitleTest, OutsideTheOverholdNothingChanges)
{
    save_ps_display_args(2, argv);
    IsUnderOverhold = false;
    init_ps_display("x");
    set_ps_display("y");
    EXPECT_EQ(published(), "norvex");
}

TEST_F(ProcessTitleTest, SuffixReplacesAndRemovesCleanly)
{
    save_ps_display_args(2, argv);
    init_ps_display("sb");
    set_ps_display("SELECT");

    set_ps_display_suffix("waiting");
    set_ps_display_suffix("waiting");
    EXPECT_EQ(activity(), "SELECT waiting");
    set_ps_display_suffix("locked");
    EXPECT_EQ(activity(), "SELECT locked");
    set_ps_display_remove_suffix();
    EXPECT_EQ(activity(), "SELECT");
    EXPECT_EQ(published(), "norvex: sb SELECT");

    /* Without a suffix, removing changes nothing; a new activity drops a suffix. */
    set_ps_display_remove_suffix();
    EXPECT_EQ(activity(), "SELECT");
    set_ps_display_suffix("waiting");
    set_ps_display("UPDATE");
    EXPECT_EQ(activity(), "UPDATE");
    set_ps_display_remove_suffix();
    EXPECT_EQ(activity(), "UPDATE");
}

TEST_F(ProcessTitleTest, TruncationAt255Characters)
{
    save_ps_display_args(2, argv);
    init_ps_display("client backend");
    const size_t fixed = strlen("norvex: client backend ");
    std::string long_activity(400, 'a');

    set_ps_display_with_len(long_activity.data(), long_activity.size());
    EXPECT_EQ(fixed + activity().size(), 255u);

    /* A full title takes no suffix; removing that suffix restores the title exactly. */
    set_ps_display_suffix("waiting");
    EXPECT_EQ(fixed + activity().size(), 255u);
    set_ps_display_remove_suffix();
    EXPECT_EQ(activity(), long_activity.substr(0, 255 - fixed));

    /* Nearly full: a blank and as much of the suffix as fits. */
    std::string room_for_four(255 - fixed - 4, 'b');
    set_ps_display(room_for_four.c_str());
    set_ps_display_suffix("waiting");
    EXPECT_EQ(activity(), room_for_four + " wai");
    set_ps_display_remove_suffix();
    EXPECT_EQ(activity(), room_for_four);

    /* The activity's length argument counts, not its terminator. */
    set_ps_display_with_len("abcdef", 3);
    EXPECT_EQ(activity(), "abc");
}

} // namespace
