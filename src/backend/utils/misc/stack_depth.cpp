/*
 * stack_depth.cpp
 *    The stack-depth guard: turns runaway recursion into an ERROR before the stack
 *    overflows.
 *
 * set_stack_base records a position near the bottom of the main thread's stack; recursive
 * code calls check_stack_depth, which measures the distance from there to the current
 * position and raises "stack depth limit exceeded" (54001) beyond max_stack_depth kB.
 * Without a recorded base the check never fires.
 *
 * The platform stack size assumed for the main thread is 4 MB; max_stack_depth may use all
 * of it but a 512 kB margin, which the report itself and the handlers need.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "utils/guc_hooks.h"

#define ASSUMED_STACK_SIZE ((ssize_t) 4 * 1024 * 1024)
#define STACK_DEPTH_SLOP ((ssize_t) 512 * 1024)

int max_stack_depth = 100;

static ssize_t stack_limit_bytes = 100 * 1024L;
static char *stack_base = nullptr;

qz_stack_base_t
set_stack_base(void)
{
    qz_stack_base_t old_base = stack_base;

    /* The frame of this call lies just above the caller's. */
    stack_base = (char *) __builtin_frame_address(0);
    return old_base;
}

void
restore_stack_base(qz_stack_base_t base)
{
    stack_base = base;
}

qz_attribute_noinline bool
stack_is_too_deep(void)
{
    if (stack_base == nullptr)
        return false;

    char *here = (char *) __builtin_frame_address(0);
    ssize_t depth = stack_base - here;
    if (depth < 0)
        depth = -depth;
    return depth > stack_limit_bytes;
}

void
check_stack_depth(void)
{
    if (stack_is_too_deep())
        ereport(ERROR, errcode(ERRCODE_STATEMENT_TOO_COMPLEX),
                errmsg("stack depth limit exceeded"),
                errhint("Increase the configuration parameter \"max_stack_depth\" (currently "
                        "%dkB), after ensuring the platform's stack depth limit is adequate.",
                        max_stack_depth));
}

ssize_t
get_stack_depth_rlimit(void)
{
    return ASSUMED_STACK_SIZE;
}

bool
check_max_stack_depth(int *newval, void **extra, GucSource source)
{
    ssize_t requested_bytes = (ssize_t) *newval * 1024;
    ssize_t stack_size = get_stack_depth_rlimit();

    if (stack_size > 0 && requested_bytes > stack_size - STACK_DEPTH_SLOP) {
        GUC_check_errdetail("\"max_stack_depth\" must not exceed %zdkB.",
                            (stack_size - STACK_DEPTH_SLOP) / 1024);
        GUC_check_errhint("Increase the platform's stack depth limit via \"ulimit -s\" or local "
                          "equivalent.");
        return false;
    }
    return true;
}

void
assign_max_stack_depth(int newval, void *extra)
{
    stack_limit_bytes = (ssize_t) newval * 1024;
}
