/*
 * conditional.cpp
 *    The stack of open \if blocks: a singly linked list from the innermost block outwards,
 *    its entries from the client memory family. Blocks nest only as deep as scripts are
 *    written, so every operation works on the head and depth is a walk.
 */
#include "qz_frontend.h"

#include "client_support/conditional.h"

CondStack *
cond_stack_create(void)
{
    auto *stack = (CondStack *) fe_malloc(sizeof(CondStack));

    stack->head = nullptr;
    return stack;
}

void
cond_stack_destroy(CondStack *stack)
{
    cond_stack_clear(stack);
    fe_free(stack);
}

void
cond_stack_clear(CondStack *stack)
{
    while (cond_stack_pop(stack))
        ;
}

void
cond_stack_push(CondStack *stack, BranchState state)
{
    auto *entry = (CondStackEntry *) fe_malloc(sizeof(CondStackEntry));

    entry->state = state;
    entry->query_len = -1;
    entry->paren_depth = -1;
    entry->next = stack->head;
    stack->head = entry;
}

bool
cond_stack_pop(CondStack *stack)
{
    CondStackEntry *entry = stack->head;

    if (entry == nullptr)
        return false;
    stack->head = entry->next;
    fe_free(entry);
    return true;
}

int
cond_stack_depth(const CondStack *stack)
{
    if (stack == nullptr)
        return -1;
    int depth = 0;
    for (const CondStackEntry *entry = stack->head; entry != nullptr; entry = entry->next)
        depth++;
    return depth;
}

BranchState
cond_stack_peek(const CondStack *stack)
{
    return stack->head != nullptr ? stack->head->state : BRANCH_NONE;
}

bool
cond_stack_poke(CondStack *stack, BranchState state)
{
    if (stack->head == nullptr)
        return false;
    stack->head->state = state;
    return true;
}

bool
cond_stack_empty(const CondStack *stack)
{
    return stack->head == nullptr;
}

bool
cond_stack_is_active(const CondStack *stack)
{
    BranchState state = cond_stack_peek(stack);

    return state == BRANCH_NONE || state == BRANCH_TRUE || state == BRANCH_ELSE_TRUE;
}

void
cond_stack_set_query_len(CondStack *stack, int length)
{
    Assert(stack->head != nullptr);
    if (stack->head != nullptr)
        stack->head->query_len = length;
}

int
cond_stack_get_query_len(const CondStack *stack)
{
    return stack->head != nullptr ? stack->head->query_len : -1;
}

void
cond_stack_set_paren_depth(CondStack *stack, int depth)
{
    Assert(stack->head != nullptr);
    if (stack->head != nullptr)
        stack->head->paren_depth = depth;
}

int
cond_stack_get_paren_depth(const CondStack *stack)
{
    return stack->head != nullptr ? stack->head->paren_depth : -1;
}
