/*
 * conditional_fe_test.cpp
 *    The stack of \if blocks: the empty stack's answers, and a random workload checked against
 *    a simple model after every step.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <random>
#include <vector>

#include "client_support/conditional.h"

TEST(ClientCondStack, EmptyStackIsActiveAndRefusesPopAndPoke)
{
    CondStack *stack = cond_stack_create();

    EXPECT_TRUE(cond_stack_empty(stack));
    EXPECT_TRUE(cond_stack_is_active(stack));
    EXPECT_EQ(cond_stack_depth(stack), 0);
    EXPECT_EQ(cond_stack_depth(nullptr), -1);
    EXPECT_EQ(cond_stack_peek(stack), BRANCH_NONE);
    EXPECT_EQ(cond_stack_get_query_len(stack), -1);
    EXPECT_EQ(cond_stack_get_paren_depth(stack), -1);
    EXPECT_FALSE(cond_stack_pop(stack));
    EXPECT_FALSE(cond_stack_poke(stack, BRANCH_TRUE));
    EXPECT_TRUE(cond_stack_empty(stack));

    /* A new entry has nothing saved; clearing leaves a usable empty stack. */
    cond_stack_push(stack, BRANCH_FALSE);
    EXPECT_EQ(cond_stack_get_query_len(stack), -1);
    EXPECT_EQ(cond_stack_get_paren_depth(stack), -1);
    cond_stack_push(stack, BRANCH_IGNORED);
    cond_stack_clear(stack);
    EXPECT_TRUE(cond_stack_empty(stack));
    cond_stack_push(stack, BRANCH_TRUE);
    EXPECT_EQ(cond_stack_depth(stack), 1);
    cond_stack_destroy(stack);
}

TEST(ClientCondStack, RandomWorkloadMatchesModel)
{
    struct ModelEntry
    {
        BranchState state;
        int query_len;
        int paren_depth;
    };
    std::vector<ModelEntry> model;
    CondStack *stack = cond_stack_create();
    std::mt19937 random(20261218);

    for (int step = 0; step < 5000; step++) {
        auto state = (BranchState) (random() % 6);
        switch (random() % 6) {
        case 0:
        case 1:
            cond_stack_push(stack, state);
            model.push_back({state, -1, -1});
            break;
        case 2:
            EXPECT_EQ(cond_stack_pop(stack), !model.empty());
            if (!model.empty())
                model.pop_back();
            break;
        case 3:
            EXPECT_EQ(cond_stack_poke(stack, state), !model.empty());
            if (!model.empty())
                model.back().state = state;
            break;
        case 4:
            if (!model.empty()) {
                int length = (int) (random() % 1000);
                cond_stack_set_query_len(stack, length);
                model.back().query_len = length;
            }
            break;
        case 5:
            if (!model.empty()) {
                int depth = (int) (random() % 10);
                cond_stack_set_paren_depth(stack, depth);
                model.back().paren_depth = depth;
            }
            break;
        }

        ASSERT_EQ(cond_stack_depth(stack), (int) model.size());
        ASSERT_EQ(cond_stack_empty(stack), model.empty());
        BranchState top = model.empty() ? BRANCH_NONE : model.back().state;
        ASSERT_EQ(cond_stack_peek(stack), top);
        ASSERT_EQ(cond_stack_is_active(stack),
                  top == BRANCH_NONE || top == BRANCH_TRUE || top == BRANCH_ELSE_TRUE);
        ASSERT_EQ(cond_stack_get_query_len(stack), model.empty() ? -1 : model.back().query_len);
        ASSERT_EQ(cond_stack_get_paren_depth(stack),
                  model.empty() ? -1 : model.back().paren_depth);
    }
    cond_stack_destroy(stack);
}
