/*
 * storage/qz_shmem.h
 *    The main shared-memory segment of the cluster.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the segment: only the in-use test
 * that the lock-file code asks before it replaces a stale lock file.
 */
#ifndef STORAGE_QZ_SHMEM_H
#define STORAGE_QZ_SHMEM_H

/*
 * Whether the segment of this data directory is still attached by some process (another
 * server or an orphaned child of a dead one). The key and identifier come from line 7 of an
 * old lock file; this platform names the segment after the data directory instead.
 */
bool QZSharedMemoryIsInUse(unsigned long id1, unsigned long id2);

#endif /* STORAGE_QZ_SHMEM_H */
