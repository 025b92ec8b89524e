/*
 * stack_depth_test.cpp
 *    The stack-depth guard: the max_stack_depth hooks and real recursion that must end in
 *    "stack depth limit exceeded" instead of a crash.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "miscadmin.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"

namespace {

/* Recurses until the guard raises; each level keeps about a kilobyte of stack busy. */
qz_attribute_noinline int
recurse(int depth, int *deepest)
{
    volatile char frame[1024];

    frame[0] = (char) depth;
    *deepest = depth;
    check_stack_depth();
    if (depth >= 100000)
        return frame[0];
    return recurse(depth + 1, deepest) + frame[0];
}

/* Recurses to a fixed depth, checking at each level. */
qz_attribute_noinline int
recurse_to(int depth)
{
    volatile char frame[1024];

    frame[0] = 1;
    check_stack_depth();
    if (depth == 0)
        return frame[0];
    return recurse_to(depth - 1) + frame[0];
}

struct Outcome
{
    bool raised;
    int deepest;
    int sqlstate;
    std::string message;
    std::string hint;
};

Outcome
run_until_limit(void)
{
    MemoryContext caller_context = CurrentMemoryContext;
    Outcome outcome = {false, 0, 0, "", ""};

    QZ_TRY();
    {
        (void) recurse(0, &outcome.deepest);
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        ErrorData *error = CopyErrorData();
        FlushErrorState();
        outcome.raised = true;
        outcome.sqlstate = error->sqlstate;
        outcome.message = error->message;
        outcome.hint = error->hint;
        FreeErrorData(error);
    }
    QZ_END_TRY();
    return outcome;
}

class StackDepthTest : public testing::Test
{
protected:
    int saved_setting = max_stack_depth;

    void set_limit(int kilobytes)
    {
        max_stack_depth = kilobytes;
        assign_max_stack_depth(kilobytes, nullptr);
    }

    void TearDown() override { set_limit(saved_setting); }
};

TEST_F(StackDepthTest, CheckHookBounds)
{
    EXPECT_EQ(get_stack_depth_rlimit(), 4194304);

    int value = 3584;
    void *extra = nullptr;
    EXPECT_TRUE(check_max_stack_depth(&value, &extra, QZC_S_FILE));

    value = 3585;
    GUC_check_errdetail_string = nullptr;
    GUC_check_errhint_string = nullptr;
    EXPECT_FALSE(check_max_stack_depth(&value, &extra, QZC_S_FILE));
    ASSERT_NE(GUC_check_errdetail_string, nullptr);
    EXPECT_STREQ(GUC_check_errdetail_string, "\"max_stack_depth\" must not exceed 3584kB.");
    ASSERT_NE(GUC_check_errhint_string, nullptr);
    EXPECT_STREQ(GUC_check_errhint_string,
                 "Increase the platform's stack depth limit via \"ulimit -s\" or local "
                 "equivalent.");
}

TEST_F(StackDepthTest, DeepRecursionRaisesInsteadOfCrashing)
{
    set_limit(200);
    Outcome small = run_until_limit();
    ASSERT_TRUE(small.raised);
    EXPECT_EQ(small.sqlstate, ERRCODE_STATEMENT_TOO_COMPLEX);
    EXPECT_EQ(small.message, "stack depth limit exceeded");
    EXPECT_EQ(small.hint,
              "Increase the configuration parameter \"max_stack_depth\" (currently 200kB), "
              "after ensuring the platform's stack depth limit is adequate.");
    /* About a kilobyte a level: the limit is reached near 200 levels, not far beyond. */
    EXPECT_GT(small.deepest, 100);
    EXPECT_LT(small.deepest, 200);

    set_limit(1000);
    Outcome large = run_until_limit();
    ASSERT_TRUE(large.raised);
    EXPECT_GT(large.deepest, 4 * small.deepest);

    /* After the error the process recurses again as before. */
    set_limit(200);
    EXPECT_EQ(recurse_to(50), 51);
}

TEST_F(StackDepthTest, NoBaseNoCheck)
{
    set_limit(100);
    qz_stack_base_t saved_base = set_stack_base();
    ASSERT_NE(saved_base, nullptr);

    restore_stack_base(nullptr);
    EXPECT_FALSE(stack_is_too_deep());
    /* 400 levels of a kilobyte: four times the limit, and no error without a base. */
    int result = 0;
    bool raised = false;
    QZ_TRY();
    {
        result = recurse_to(400);
    }
    QZ_CATCH();
    {
        raised = true;
        FlushErrorState();
    }
    QZ_END_TRY();
    restore_stack_base(saved_base);

    EXPECT_FALSE(raised);
    EXPECT_EQ(result, 401);
}

} // namespace
