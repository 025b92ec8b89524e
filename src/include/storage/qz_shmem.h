/*
 * storage/qz_shmem.h
 *    The main shared-memory segment of the cluster: its creation by the overhold (or a
 *    standalone server), the check for a segment that older processes still use, and its
 *    mapping in children at the creator's address (src/backend/port/win32_shmem.cpp).
 *
 * The segment is a shared mapping of a memory file descriptor that the server's children
 * inherit across exec (and nothing else does: the descriptors are close-on-exec but for
 * them). Every process attached to it also holds, through an inherited descriptor, an
 * exclusive lock on the file "qz_shmem.lock" of the data directory; the kernel drops the
 * lock with the last holder, even after a crash, so a new server can tell whether old
 * processes still use a segment. The segment holds raw pointers: every process maps it at
 * the same address.
 */
#ifndef STORAGE_QZ_SHMEM_H
#define STORAGE_QZ_SHMEM_H

#include "storage/dsm.h"

/* Values of the settings huge_pages and huge_pages_status. */
typedef enum HugePagesType
{
    HUGE_PAGES_OFF = 0,
    HUGE_PAGES_ON = 1,
    HUGE_PAGES_TRY = 2,
    HUGE_PAGES_UNKNOWN = 3
} HugePagesType;

/* Magic number at the start of every main segment. */
#define QZShmemMagic 679834894

/* The first 40 bytes of the segment. */
typedef struct QZShmemHeader
{
    int32 magic;            /* QZShmemMagic */
    int32 creatorPID;       /* the overhold that created the segment */
    Size totalsize;         /* of the whole segment, header included */
    Size freeoffset;        /* of the first free byte; 40 at creation */
    dsm_handle dsm_control; /* dynamic shared memory control segment; 0 until made */
    void *index;            /* the shared-memory index, set by its owner */
} QZShmemHeader;

/*
 * Where this process has the segment (null when not attached), the descriptor of its memory
 * file (-1 when none), and the 40 MB address-space reservation that keeps the region near it
 * free (null when released). A child gets all three from its parent, as values.
 */
extern QZ_EXPORT void *UsedShmemSegAddr;
extern QZ_EXPORT int UsedShmemSegID;
extern QZ_EXPORT void *ShmemProtectiveRegion;

/* Size of the protective reservation. */
#define QZ_SHMEM_PROTECTIVE_SIZE ((Size) 40 * 1024 * 1024)

/* Name of the in-use lock file in the data directory. */
#define QZ_SHMEM_LOCK_FILE "qz_shmem.lock"

/*
 * Microseconds between the attempts to create a segment while older processes still use
 * one (10 attempts); 1 second. Tests shorten it.
 */
extern QZ_EXPORT long QZSharedMemoryRetryDelay;

/*
 * Creates and maps the segment of size bytes (creator only, once per start or crash
 * restart) and returns its header, also through *shim. FATAL when older processes still use
 * a segment of this data directory after 10 attempts, or when the system refuses.
 * Detaches at shared-memory exit.
 */
QZShmemHeader *QZSharedMemoryCreate(Size size, QZShmemHeader **shim);

/*
 * Whether some process still uses a segment of this data directory. The key and identifier
 * come from line 7 of an old lock file; this platform names the segment after the data
 * directory instead, so both are ignored.
 */
bool QZSharedMemoryIsInUse(unsigned long id1, unsigned long id2);

/*
 * In a child started by exec with UsedShmemSegAddr, UsedShmemSegID and ShmemProtectiveRegion
 * taken from its parent, first thing: reserves the protective region and the segment's
 * range at exactly those addresses, so that nothing the child maps later lands there. false
 * (with a LOG) when something is already there: the child must end, and its starter try
 * another.
 */
bool qzwin32_ReserveSharedMemoryRegion(void);

/*
 * Maps the inherited segment at exactly UsedShmemSegAddr, with its semaphores, and hands the
 * control handle of dynamic shared memory on; FATAL when that address is taken or the
 * descriptor holds no segment.
 */
void QZSharedMemoryReAttach(void);

/* A child that does not use the segment (the log collector) lets go of it. */
void QZSharedMemoryNoReAttach(void);

/*
 * In the child launcher's forked child, just before it execs the server program: lets the
 * descriptors a server child needs pass the exec (the segment, its in-use lock and the
 * read end of the overhold's death pipe). Async-signal-safe.
 */
void qzwin32_inherit_child_descriptors(void);

/* Unmaps the segment and releases the reservation and descriptors this process holds. */
void QZSharedMemoryDetach(void);

/*
 * Creator only, for the semaphores (QZReserveSemaphores): adds bytes of shared memory after
 * the segment, outside it, that children map with it; the address, or null with errno.
 * Once per segment.
 */
void *qzwin32_shmem_extend(Size bytes);

/* Large pages are not used here: both results are 0. */
void GetHugePageSize(Size *hugepagesize, int *mmap_flags);

#endif /* STORAGE_QZ_SHMEM_H */
