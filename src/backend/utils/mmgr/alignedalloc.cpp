/*
 * alignedalloc.cpp
 *    Chunk operations on pointers aligned beyond 8 bytes by MemoryContextAllocAligned.
 *
 * Such a pointer lies inside an ordinary chunk of some kind with chunk headers. The 8 bytes
 * before it are a redirect header: method identifier 6, value = the alignment, block offset
 * = the distance back to the ordinary chunk's data start. Every operation here follows that
 * offset and works on the ordinary chunk, so the owning kind never sees the aligned pointer.
 */
#include "norvex.h"

#include "utils/memutils_internal.h"

/* The ordinary chunk that holds the aligned pointer. */
static inline void *
unaligned_chunk(void *pointer)
{
    return ChunkHeaderGetBlock(PointerGetChunkHeader(pointer));
}

static inline Size
alignment_of(void *pointer)
{
    return ChunkHeaderGetValue(*PointerGetChunkHeader(pointer));
}

void
AlignedAllocFree(void *pointer)
{
    pfree(unaligned_chunk(pointer));
}

MemoryContext
AlignedAllocGetChunkContext(void *pointer)
{
    return GetMemoryChunkContext(unaligned_chunk(pointer));
}

Size
AlignedAllocGetChunkSpace(void *pointer)
{
    return GetMemoryChunkSpace(unaligned_chunk(pointer));
}

void *
AlignedAllocRealloc(void *pointer, Size size, int flags)
{
    void *unaligned = unaligned_chunk(pointer);
    Size alignment = alignment_of(pointer);
    /* What is surely usable after the aligned pointer, whatever padding it needed. */
    Size old_size = GetMemoryChunkSpace(unaligned) - alignment - CHUNK_HEADER_SIZE;
    MemoryContext context = GetMemoryChunkContext(unaligned);

    void *new_pointer = MemoryContextAllocAligned(context, size, alignment, flags);
    if (new_pointer == nullptr)
        return MemoryContextAllocationFailure(context, size, flags);

    /* The copy may reach into the padding beyond the old request. */
    MEMCTX_UNPOISON(pointer, Min(size, old_size));
    memcpy(new_pointer, pointer, Min(size, old_size));
    pfree(unaligned);
    return new_pointer;
}
