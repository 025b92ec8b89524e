/*
 * storage/shmem.h
 *    The main shared-memory segment from the inside: its bump allocator, the shared-memory
 *    index that finds a named structure or shared hash table in every process, and the
 *    overflow-checked size arithmetic of every size function.
 *
 * Allocations are never freed: everything that comes and goes lives in dynamic shared
 * memory. Everything ShmemAlloc, ShmemAllocNoError and ShmemInitStruct hand out starts on a
 * 128-byte boundary and occupies whole 128-byte lines.
 */
#ifndef STORAGE_SHMEM_H
#define STORAGE_SHMEM_H

#include "storage/spin.h"
#include "utils/hsearch.h"

struct QZShmemHeader;

/* The allocation granularity of the segment (a cache line). */
#define SHMEM_ALLOC_ALIGN 128

/* Guards the segment's free offset; the first thing in the segment. */
extern QZ_EXPORT slock_t *ShmemLock;

/* Where this process sees the segment: set up by InitShmemAccess. */
void InitShmemAccess(struct QZShmemHeader *header);
/* Creator only: places ShmemLock and aligns the free offset. */
void InitShmemAllocation(void);

/* ERROR "out of shared memory" when the segment is exhausted. */
void *ShmemAlloc(Size size);
/* Null when the segment is exhausted (the allocator of shared hash tables). */
void *ShmemAllocNoError(Size size);
/* Without the lock, in multiples of 8 bytes (only while the creator runs alone). */
void *ShmemAllocUnlocked(Size size);
bool ShmemAddrIsValid(const void *address);

/* The shared-memory index: names of at most 47 bytes; entries are 72 bytes. */
#define SHMEM_INDEX_KEYSIZE 48
#define SHMEM_INDEX_SIZE 64

typedef struct ShmemIndexEntry
{
    char key[SHMEM_INDEX_KEYSIZE]; /* NUL-terminated name */
    void *location;
    Size size;                     /* requested */
    Size allocated_size;           /* requested, rounded up to 128 */
} ShmemIndexEntry;

void InitShmemIndex(void);

/*
 * The named structure, created with size bytes when absent; *found says whether it existed
 * (then the caller must not initialise it again).
 */
void *ShmemInitStruct(const char *name, Size size, bool *found);
/* A shared hash table registered under name; its directory never grows. */
DynamicHashTable *ShmemInitHash(const char *name, int64 init_size, int64 max_size,
                                HashControl *info, int hash_flags);

/* ERROR "requested shared memory size overflows size_t" instead of wrapping. */
Size add_size(Size s1, Size s2);
Size mul_size(Size s1, Size s2);

/* A module's request for extra segment space, only while shmem_request_hook runs. */
void RequestAddinShmemSpace(Size size);

/* The operating system's page size (used by the buffer-cache inspection module). */
Size qz_get_shmem_pagesize(void);

/* One row of the allocation listing: a null name or offset is shown as null. */
typedef struct ShmemAllocationRow
{
    const char *name;
    bool has_offset;
    int64 offset;
    int64 size;
    int64 allocated_size;
} ShmemAllocationRow;

/*
 * Visits the rows of the allocation listing: one per index entry (hash order), then
 * "<anonymous>" (what was allocated outside the index), then the unused rest (null name).
 * Their allocated sizes add up to the segment's size.
 */
void ShmemForEachAllocation(void (*visit)(const ShmemAllocationRow *row, void *arg), void *arg);

#endif /* STORAGE_SHMEM_H */
