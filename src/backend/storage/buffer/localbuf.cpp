/*
 * localbuf.cpp
 *    The process-local buffers of temporary relations.
 *
 * PLACEHOLDER until the local buffer pool exists: the process has no local buffers
 * (NLocBuffer is 0), so reading a block of a temporary relation through the buffer pool is
 * refused, and the routines that act on a local buffer can never be given one; there is
 * nothing to drop and no pin to grant. The check hook of temp_buffers accepts every value.
 */
#include "norvex.h"

#include "storage/buf_internals.h"
#include "utils/guc_hooks.h"

int NLocBuffer = 0;
char **LocalBufferBlockPointers = nullptr;
BufferDesc *LocalBufferDescriptors = nullptr;
int32 *LocalRefCount = nullptr;

static void
no_local_buffers(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("buffers of temporary relations are not available in this build yet"));
}

BufferDesc *
LocalBufferAlloc(struct SMgrRelationData *smgr, ForkNumber fork, BlockNumber block, bool *found)
{
    no_local_buffers();
    return nullptr;
}

PrefetchResult
PrefetchLocalBuffer(struct SMgrRelationData *smgr, ForkNumber fork, BlockNumber block)
{
    PrefetchResult result = {InvalidBuffer, false};
    return result;
}

void
UnpinLocalBuffer(Buffer buffer)
{
    no_local_buffers();
}

void
UnpinLocalBufferNoOwner(Buffer buffer)
{
    no_local_buffers();
}

void
MarkLocalBufferDirty(Buffer buffer)
{
    no_local_buffers();
}

bool
StartLocalBufferIO(BufferDesc *desc, bool for_input, bool nowait)
{
    no_local_buffers();
    return false;
}

void
TerminateLocalBufferIO(BufferDesc *desc, bool clear_dirty, uint32 set_flag_bits,
                       bool release_aio)
{
    no_local_buffers();
}

bool
PinLocalBuffer(BufferDesc *desc, bool adjust_usagecount)
{
    no_local_buffers();
    return false;
}

void
FlushLocalBuffer(BufferDesc *desc, struct SMgrRelationData *reln)
{
    no_local_buffers();
}

BlockNumber
ExtendBufferedRelLocal(BufferRelationRef ref, ForkNumber fork, uint32 flags, uint32 extend_by,
                       BlockNumber extend_upto, Buffer *buffers, uint32 *extended_by)
{
    no_local_buffers();
    return InvalidBlockNumber;
}

/* With no local buffers there is nothing of a temporary relation to drop. */
void
DropRelationLocalBuffers(RelFileLocator locator, ForkNumber fork, BlockNumber first_block)
{
}

void
DropRelationAllLocalBuffers(RelFileLocator locator)
{
}

uint32
GetLocalPinLimit(void)
{
    return 0;
}

uint32
GetAdditionalLocalPinLimit(void)
{
    return 0;
}

bool
check_temp_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}
