/*
 * storage/smgr.h
 *    The storage manager: relation files in segments.
 *
 * PLACEHOLDER until the storage manager exists: only its per-process set-up.
 */
#ifndef STORAGE_SMGR_H
#define STORAGE_SMGR_H

/* Sets up the storage manager of the process. */
void smgrinit(void);

#endif /* STORAGE_SMGR_H */
