/*
 * method_sync.cpp
 *    The "sync" I/O method: every I/O runs synchronously in the issuing process as soon as it
 *    is staged, so submission is never reached.
 */
#include "norvex.h"

#include "storage/aio_internal.h"

static bool
sync_needs_synchronous_execution(AioHandle *ioh)
{
    return true;
}

static int
sync_submit(uint16 num_staged, AioHandle **staged)
{
    elog(ERROR, "IO should have been executed synchronously");
    return 0;
}

const IoMethodOps qzaio_sync_ops = {
    false, nullptr, nullptr, nullptr, sync_needs_synchronous_execution, sync_submit, nullptr,
};
