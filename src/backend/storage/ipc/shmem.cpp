/*
 * shmem.cpp
 *    The main shared-memory segment from the inside: the bump allocator, the shared-memory
 *    index of named structures, shared hash tables, and the listing of what is allocated.
 *
 * The segment (created and mapped by the port layer, storage/qz_shmem.h) starts with its
 * header; the free offset in it moves forward only. ShmemLock, the first thing allocated,
 * guards it. The index is a shared hash table ("ShmemIndex") from a structure's name to its
 * location, so that a child finds what the creator made; its own header's address is kept
 * in the segment header.
 *
 * Invariants:
 *  - base <= base + free offset <= end; allocations never overlap and are never returned.
 *  - Everything handed out under ShmemLock starts on a 128-byte boundary of the address
 *    space and is a multiple of 128 bytes long (ShmemAllocUnlocked: of 8 bytes).
 *  - Index lookups that may insert hold ShmemIndexLock exclusively, so two processes asking
 *    for the same new name get one structure; no error is raised with ShmemLock held.
 */
#include "norvex.h"

#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "port/process.h"
#include "storage/lwlock.h"
#include "storage/qz_shmem.h"
#include "storage/shmem.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

slock_t *ShmemLock = nullptr;

static QZShmemHeader *ShmemSegHdr = nullptr;
static char *ShmemBase = nullptr;
static char *ShmemEnd = nullptr;

/* This process's handle of the index; null until InitShmemIndex. */
static DynamicHashTable *ShmemIndex = nullptr;

void
InitShmemAccess(QZShmemHeader *header)
{
    ShmemSegHdr = header;
    ShmemBase = (char *) header;
    ShmemEnd = ShmemBase + header->totalsize;
    /* A fresh view: the index is found again through the header. */
    ShmemIndex = nullptr;
}

void
InitShmemAllocation(void)
{
    Assert(ShmemSegHdr != nullptr);

    ShmemLock = (slock_t *) ShmemAllocUnlocked(sizeof(slock_t));
    SpinLockInit(ShmemLock);

    /* The next allocation starts on a whole line of the address space. */
    char *next = ShmemBase + ShmemSegHdr->freeoffset;
    ShmemSegHdr->freeoffset = (Size) ((char *) TYPEALIGN(SHMEM_ALLOC_ALIGN, next) - ShmemBase);

    ShmemSegHdr->index = nullptr;
    ShmemIndex = nullptr;
}

/* The common core: null when the segment has no room; *allocated_size the rounded size. */
static void *
shmem_alloc_raw(Size size, Size *allocated_size)
{
    size = TYPEALIGN(SHMEM_ALLOC_ALIGN, size);
    *allocated_size = size;

    Assert(ShmemSegHdr != nullptr);

    SpinLockAcquire(ShmemLock);
    void *result = nullptr;
    Size new_end = ShmemSegHdr->freeoffset + size;
    if (new_end >= ShmemSegHdr->freeoffset && new_end <= ShmemSegHdr->totalsize) {
        result = ShmemBase + ShmemSegHdr->freeoffset;
        ShmemSegHdr->freeoffset = new_end;
    }
    SpinLockRelease(ShmemLock);

    return result;
}

void *
ShmemAlloc(Size size)
{
    Size allocated_size;
    void *result = shmem_alloc_raw(size, &allocated_size);

    if (result == nullptr)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY),
                errmsg("out of shared memory (%zu bytes requested)", size));
    return result;
}

void *
ShmemAllocNoError(Size size)
{
    Size allocated_size;

    return shmem_alloc_raw(size, &allocated_size);
}

void *
ShmemAllocUnlocked(Size size)
{
    size = MAXALIGN(size);

    Assert(ShmemSegHdr != nullptr);

    Size new_end = ShmemSegHdr->freeoffset + size;
    if (new_end < ShmemSegHdr->freeoffset || new_end > ShmemSegHdr->totalsize)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY),
                errmsg("out of shared memory (%zu bytes requested)", size));
    void *result = ShmemBase + ShmemSegHdr->freeoffset;
    ShmemSegHdr->freeoffset = new_end;
    return result;
}

bool
ShmemAddrIsValid(const void *address)
{
    return (const char *) address >= ShmemBase && (const char *) address < ShmemEnd;
}

void
InitShmemIndex(void)
{
    HashControl info;

    info.key_size = SHMEM_INDEX_KEYSIZE;
    info.entry_size = sizeof(ShmemIndexEntry);
    ShmemIndex = ShmemInitHash("ShmemIndex", SHMEM_INDEX_SIZE, SHMEM_INDEX_SIZE, &info,
                               HASHFLAG_ELEM | HASHFLAG_STRINGS);
}

DynamicHashTable *
ShmemInitHash(const char *name, int64 init_size, int64 max_size, HashControl *info,
              int hash_flags)
{
    bool found;

    /* The directory is sized once for max_size: it can never grow in shared memory. */
    info->dir_size = info->max_dir_size = (int32) hash_select_dirsize(max_size);
    info->alloc = ShmemAllocNoError;
    hash_flags |= HASHFLAG_SHARED_MEM | HASHFLAG_ALLOC | HASHFLAG_DIRSIZE;

    void *location = ShmemInitStruct(name, hash_get_shared_size(info, hash_flags), &found);
    if (found)
        hash_flags |= HASHFLAG_ATTACH;
    info->shared_header = (HashHeader *) location;

    return hash_create(name, init_size, info, hash_flags);
}

/* While the index itself is being set up: its header is found through the segment header. */
static void *
init_index_struct(Size size, bool *found)
{
    if (IsUnderOverhold) {
        Assert(ShmemSegHdr->index != nullptr);
        *found = true;
        return ShmemSegHdr->index;
    }
    void *location = ShmemAlloc(size);
    ShmemSegHdr->index = location;
    *found = false;
    return location;
}

void *
ShmemInitStruct(const char *name, Size size, bool *found)
{
    LWLockAcquire(ShmemIndexLock, LWMODE_EXCLUSIVE);

    if (ShmemIndex == nullptr) {
        void *location;

        QZ_TRY();
        {
            location = init_index_struct(size, found);
        }
        QZ_CATCH();
        {
            LWLockRelease(ShmemIndexLock);
            qz_re_throw();
        }
        QZ_END_TRY();
        LWLockRelease(ShmemIndexLock);
        return location;
    }

    /* The key is compared on at most 47 bytes: longer names share their first 47. */
    char key[SHMEM_INDEX_KEYSIZE];
    memset(key, 0, sizeof(key));
    strlcpy(key, name, sizeof(key));

    ShmemIndexEntry *entry =
        (ShmemIndexEntry *) hash_search(ShmemIndex, key, HASHACT_ENTER_NULL, found);
    if (entry == nullptr) {
        LWLockRelease(ShmemIndexLock);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY),
                errmsg("could not create ShmemIndex entry for data structure \"%s\"", name));
    }

    if (*found) {
        if (entry->size != size) {
            Size stored = entry->size;

            LWLockRelease(ShmemIndexLock);
            ereport(ERROR,
                    errmsg("ShmemIndex entry size is wrong for data structure \"%s\": "
                           "expected %zu, actual %zu",
                           name, size, stored));
        }
        void *location = entry->location;
        LWLockRelease(ShmemIndexLock);
        return location;
    }

    Size allocated_size;
    void *location = shmem_alloc_raw(size, &allocated_size);
    if (location == nullptr) {
        hash_search(ShmemIndex, key, HASHACT_REMOVE, nullptr);
        LWLockRelease(ShmemIndexLock);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY),
                errmsg("not enough shared memory for data structure \"%s\" (%zu bytes "
                       "requested)",
                       name, size));
    }
    entry->size = size;
    entry->allocated_size = allocated_size;
    entry->location = location;

    LWLockRelease(ShmemIndexLock);
    return location;
}

Size
add_size(Size s1, Size s2)
{
    Size result;

    if (__builtin_add_overflow(s1, s2, &result))
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested shared memory size overflows size_t"));
    return result;
}

Size
mul_size(Size s1, Size s2)
{
    Size result;

    if (s1 == 0 || s2 == 0)
        return 0;
    if (__builtin_mul_overflow(s1, s2, &result))
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested shared memory size overflows size_t"));
    return result;
}

/* ----------------------------------------------------------------
 * The listing
 * ----------------------------------------------------------------
 */

void
ShmemForEachAllocation(void (*visit)(const ShmemAllocationRow *row, void *arg), void *arg)
{
    HashScanStatus scan;
    ShmemIndexEntry *entry;
    Size named_total = 0;
    ShmemAllocationRow row;

    LWLockAcquire(ShmemIndexLock, LWMODE_SHARED);

    hash_seq_init(&scan, ShmemIndex);
    while ((entry = (ShmemIndexEntry *) hash_seq_search(&scan)) != nullptr) {
        row.name = entry->key;
        row.has_offset = true;
        row.offset = (char *) entry->location - ShmemBase;
        row.size = (int64) entry->size;
        row.allocated_size = (int64) entry->allocated_size;
        named_total += entry->allocated_size;
        visit(&row, arg);
    }

    /* The index's own entries, hash buckets, padding: allocated outside the index. */
    row.name = "<anonymous>";
    row.has_offset = false;
    row.offset = 0;
    row.size = row.allocated_size = (int64) (ShmemSegHdr->freeoffset - named_total);
    visit(&row, arg);

    row.name = nullptr;
    row.has_offset = true;
    row.offset = (int64) ShmemSegHdr->freeoffset;
    row.size = row.allocated_size = (int64) (ShmemSegHdr->totalsize - ShmemSegHdr->freeoffset);
    visit(&row, arg);

    LWLockRelease(ShmemIndexLock);
}

typedef struct ListingState
{
    SetResultInfo *result_info;
} ListingState;

static void
put_allocation_row(const ShmemAllocationRow *row, void *arg)
{
    ListingState *state = (ListingState *) arg;
    Datum values[4];
    bool nulls[4] = {false, false, false, false};

    if (row->name != nullptr)
        values[0] = CStringGetTextDatum(row->name);
    else
        nulls[0] = true;
    if (row->has_offset)
        values[1] = Int64GetDatum(row->offset);
    else
        nulls[1] = true;
    values[2] = Int64GetDatum(row->size);
    values[3] = Int64GetDatum(row->allocated_size);
    tuplestore_putvalues(state->result_info->set_result, state->result_info->set_desc, values,
                         nulls);
}

Datum
qz_get_shmem_allocations(QZ_FUNCTION_ARGS)
{
    InitMaterializedSRF(fcinfo, 0);

    ListingState state = {(SetResultInfo *) fcinfo->result_info};
    ShmemForEachAllocation(put_allocation_row, &state);
    return (Datum) 0;
}

/* This platform has no NUMA support: the listing by node fails at once. */
Datum
qz_get_shmem_allocations_numa(QZ_FUNCTION_ARGS)
{
    if (qz_numa_init() == -1)
        elog(ERROR, "libnuma initialization failed or NUMA is not supported on this platform");
    /* Node queries answer nothing here, so there would be no row either. */
    InitMaterializedSRF(fcinfo, 0);
    return (Datum) 0;
}

Datum
qz_numa_available(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(qz_numa_init() != -1);
}

Size
qz_get_shmem_pagesize(void)
{
    Size huge_page_size;

    if (huge_pages_status == HUGE_PAGES_ON) {
        GetHugePageSize(&huge_page_size, nullptr);
        return huge_page_size;
    }
    return (Size) sysconf(_SC_PAGESIZE);
}
