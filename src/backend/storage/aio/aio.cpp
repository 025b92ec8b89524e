/*
 * aio.cpp
 *    Asynchronous I/O.
 *
 * PLACEHOLDER until asynchronous I/O exists: the hooks of io_max_concurrency and io_method,
 * which accept every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_io_max_concurrency(int *newval, void **extra, GucSource source)
{
    return true;
}

void
assign_io_method(int newval, void *extra)
{
}
