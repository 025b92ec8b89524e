/*
 * clog.cpp
 *    The commit log.
 *
 * PLACEHOLDER until the commit log exists: the check hook of transaction_buffers, which
 * accepts every value.
 * Its area of the main segment (the commit log's buffers) takes no room and holds nothing
 * yet.
 */
#include "norvex.h"

#include "access/clog.h"
#include "utils/guc_hooks.h"

bool
check_transaction_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
CLOGShmemSize(void)
{
    return 0;
}

void
CLOGShmemInit(void)
{
}
