/*
 * buf_init.cpp
 *    The shared buffer pool's place in the main segment: the descriptors, the page array, one
 *    condition variable per buffer and the checkpoint's sort array, then (through the
 *    strategy) the buffer table and the strategy's control block.
 *
 * Created once by the overhold; every child attaches to the same structures. On first
 * creation every buffer is free, on the free list in index order.
 */
#include "norvex.h"

#include "storage/buf_internals.h"
#include "storage/shmem.h"
#include "utils/guc_vars.h"

/* Pages are aligned for direct I/O. */
#define BUFFER_BLOCKS_ALIGNMENT 4096

BufferDesc *BufferDescriptors = nullptr;
char *BufferBlocks = nullptr;
int io_combine_limit = 16;
ConditionVariableMinimallyPadded *BufferIOCVArray = nullptr;
CheckpointSortItem *CkptBufferIds = nullptr;
WritebackContext BackendWritebackContext;

Size
BufferManagerShmemSize(void)
{
    Size size = 0;

    size = add_size(size, mul_size(NBuffers, sizeof(BufferDesc)));
    size = add_size(size, 128);
    size = add_size(size, BUFFER_BLOCKS_ALIGNMENT);
    size = add_size(size, mul_size(NBuffers, BLCKSZ));
    size = add_size(size, StrategyShmemSize());
    size = add_size(size, mul_size(NBuffers, sizeof(ConditionVariableMinimallyPadded)));
    size = add_size(size, 128);
    size = add_size(size, mul_size(NBuffers, sizeof(CheckpointSortItem)));
    return size;
}

void
BufferManagerShmemInit(void)
{
    bool found_descs, found_blocks, found_cvs, found_ckpt;

    BufferDescriptors = (BufferDesc *) ShmemInitStruct(
        "Buffer Descriptors", (Size) NBuffers * sizeof(BufferDesc), &found_descs);
    char *blocks = (char *) ShmemInitStruct(
        "Buffer Blocks", (Size) NBuffers * BLCKSZ + BUFFER_BLOCKS_ALIGNMENT, &found_blocks);
    BufferBlocks = (char *) TYPEALIGN(BUFFER_BLOCKS_ALIGNMENT, blocks);
    BufferIOCVArray = (ConditionVariableMinimallyPadded *) ShmemInitStruct(
        "Buffer IO Condition Variables",
        (Size) NBuffers * sizeof(ConditionVariableMinimallyPadded), &found_cvs);
    CkptBufferIds = (CheckpointSortItem *) ShmemInitStruct(
        "Checkpoint BufferIds", (Size) NBuffers * sizeof(CheckpointSortItem), &found_ckpt);

    if (!(found_descs || found_blocks || found_cvs || found_ckpt)) {
        for (int i = 0; i < NBuffers; i++) {
            BufferDesc *desc = GetBufferDescriptor(i);

            ClearBufferTag(&desc->tag);
            desc->bufState = 0;
            desc->pinWaiterProc = -1;
            desc->bufferId = i;
            qzaio_wref_clear(&desc->ioWaitRef);
            desc->freeLink = i + 1;
            LWLockInitialize(BufferDescriptorGetContentLock(desc), LWTRANCHE_BUFFER_CONTENT);
            ConditionVariableInit(BufferDescriptorGetIOCV(desc));
        }
        GetBufferDescriptor(NBuffers - 1)->freeLink = FREENEXT_END_OF_LIST;
    }

    StrategyInitialize(!found_descs);
    WritebackContextInit(&BackendWritebackContext, &backend_flush_after);
}
