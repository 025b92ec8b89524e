/*
 * utils/memutils_memorychunk.h
 *    The 8-byte header word in front of every chunk that a memory-context kind with chunk
 *    headers hands out, and the arithmetic that reads and writes it.
 *
 * Layout of the 64-bit word (bit 0 is the least significant):
 *    bits 0-3    method identifier: the row of the method table that owns the chunk
 *    bit 4       external flag
 *    bits 5-34   value: 30 bits whose meaning the kind chooses (free-list index, chunk size,
 *                alignment)
 *    bits 34-63  block offset: distance in bytes from the owning block to the header word
 *
 * The block offset is a multiple of 8 below 2^30, so its lowest bit (header bit 34) is
 * always zero and that bit carries the value's top bit instead; the offset is therefore read
 * back with the lowest bit masked off. An external header stores neither value nor offset:
 * it is a fixed pattern with the external flag set, OR the method identifier, for chunks that
 * the kind finds by other means (a large chunk alone in its block).
 *
 * Callers of the dispatch need only the low 4 bits, which both forms keep.
 */
#ifndef UTILS_MEMUTILS_MEMORYCHUNK_H
#define UTILS_MEMUTILS_MEMORYCHUNK_H

typedef uint64 ChunkHeader;

#define CHUNK_HEADER_SIZE sizeof(ChunkHeader)

#define CHUNK_METHODID_MASK UINT64CONST(0xF)
#define CHUNK_EXTERNAL_FLAG UINT64CONST(0x10)
#define CHUNK_VALUE_SHIFT 5
#define CHUNK_MAX_VALUE UINT64CONST(0x3FFFFFFF)
#define CHUNK_BLOCKOFFSET_SHIFT 34
#define CHUNK_BLOCKOFFSET_MASK UINT64CONST(0x3FFFFFFE)
/* Block offsets must stay below this (and be multiples of 8). */
#define CHUNK_MAX_BLOCKOFFSET UINT64CONST(0x3FFFFFFF)
/* The pattern of an external header: bits 5-63 fixed, external flag set, no method id. */
#define CHUNK_EXTERNAL_PATTERN UINT64CONST(0xB1A8DB858EB6EFB0)

/* The header word of the chunk whose data starts at pointer. */
static inline ChunkHeader *
PointerGetChunkHeader(const void *pointer)
{
    return (ChunkHeader *) ((char *) pointer - CHUNK_HEADER_SIZE);
}

/* The data address of the chunk whose header word is at chunk. */
static inline void *
ChunkHeaderGetPointer(ChunkHeader *chunk)
{
    return (char *) chunk + CHUNK_HEADER_SIZE;
}

static inline void
ChunkHeaderSetNormal(ChunkHeader *chunk, const void *block, Size value, int method_id)
{
    Size offset = (Size) ((const char *) chunk - (const char *) block);

    Assert(offset % MAXIMUM_ALIGNOF == 0 && offset <= CHUNK_MAX_BLOCKOFFSET);
    Assert(value <= CHUNK_MAX_VALUE);
    Assert((uint64) method_id <= CHUNK_METHODID_MASK);
    *chunk = ((uint64) offset << CHUNK_BLOCKOFFSET_SHIFT) | ((uint64) value << CHUNK_VALUE_SHIFT) |
             (uint64) method_id;
}

static inline void
ChunkHeaderSetExternal(ChunkHeader *chunk, int method_id)
{
    Assert((uint64) method_id <= CHUNK_METHODID_MASK);
    *chunk = CHUNK_EXTERNAL_PATTERN | (uint64) method_id;
}

static inline bool
ChunkHeaderIsExternal(ChunkHeader header)
{
    return (header & CHUNK_EXTERNAL_FLAG) != 0;
}

static inline int
ChunkHeaderGetMethodID(ChunkHeader header)
{
    return (int) (header & CHUNK_METHODID_MASK);
}

/* The kind's value of a normal header. */
static inline Size
ChunkHeaderGetValue(ChunkHeader header)
{
    Assert(!ChunkHeaderIsExternal(header));
    return (Size) ((header >> CHUNK_VALUE_SHIFT) & CHUNK_MAX_VALUE);
}

/* The block that holds the chunk of a normal header. */
static inline void *
ChunkHeaderGetBlock(const ChunkHeader *chunk)
{
    Assert(!ChunkHeaderIsExternal(*chunk));
    return (char *) chunk - ((*chunk >> CHUNK_BLOCKOFFSET_SHIFT) & CHUNK_BLOCKOFFSET_MASK);
}

#endif /* UTILS_MEMUTILS_MEMORYCHUNK_H */
