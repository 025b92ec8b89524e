/*
 * client_support/conditional.h
 *    The stack of open \if blocks of a script or terminal session. Each entry records which
 *    branch of its block is current and, saved when the block began, the query-buffer length
 *    and the statement scanner's parenthesis depth, so that text typed in a branch that is
 *    not taken can be dropped again.
 *
 * The stack decides whether statements run and variables are replaced: a branch is active
 * when the innermost state is none, true or else-true, and an empty stack is active.
 */
#ifndef CLIENT_SUPPORT_CONDITIONAL_H
#define CLIENT_SUPPORT_CONDITIONAL_H

#include "qz_frontend.h"

typedef enum BranchState
{
    BRANCH_NONE = 0,       /* no \if open; what an empty stack reports */
    BRANCH_TRUE = 1,       /* in a taken \if or \elif branch */
    BRANCH_FALSE = 2,      /* in a branch not taken; a later branch may still be taken */
    BRANCH_IGNORED = 3,    /* an earlier branch was taken, or the block lies in an inactive one */
    BRANCH_ELSE_TRUE = 4,  /* in an \else that is taken */
    BRANCH_ELSE_FALSE = 5, /* in an \else that is not taken */
} BranchState;

typedef struct CondStackEntry
{
    BranchState state;
    int32_t query_len;   /* saved query-buffer length, -1 when not saved */
    int32_t paren_depth; /* saved scanner parenthesis depth, -1 when not saved */
    struct CondStackEntry *next; /* the enclosing block */
} CondStackEntry;

typedef struct CondStack
{
    CondStackEntry *head; /* the innermost block, null when none is open */
} CondStack;

CondStack *cond_stack_create(void);
void cond_stack_destroy(CondStack *stack);
void cond_stack_clear(CondStack *stack);

void cond_stack_push(CondStack *stack, BranchState state);
/* Removes the innermost entry; false when there is none. */
bool cond_stack_pop(CondStack *stack);
/* The number of open blocks; -1 for no stack. */
int cond_stack_depth(const CondStack *stack);
/* The innermost state; none when the stack is empty. */
BranchState cond_stack_peek(const CondStack *stack);
/* Replaces the innermost state; false when the stack is empty. */
bool cond_stack_poke(CondStack *stack, BranchState state);
bool cond_stack_empty(const CondStack *stack);
bool cond_stack_is_active(const CondStack *stack);

/* The setters need an open block; the getters report -1 when there is none. */
void cond_stack_set_query_len(CondStack *stack, int length);
int cond_stack_get_query_len(const CondStack *stack);
void cond_stack_set_paren_depth(CondStack *stack, int depth);
int cond_stack_get_paren_depth(const CondStack *stack);

#endif /* CLIENT_SUPPORT_CONDITIONAL_H */
