/*
 * storage/fileset.h
 *    Sets of named temporary files that several processes create, open and delete by name,
 *    and the shared form of a set that the last process to detach deletes.
 *
 * Every process computes the same paths from the set alone (creator, number, tablespace
 * list), so a set may be copied into shared memory and used by others as it stands.
 */
#ifndef STORAGE_FILESET_H
#define STORAGE_FILESET_H

#include "storage/dsm.h"
#include "storage/fd.h"
#include "storage/spin.h"

#define FILESET_MAX_TABLESPACES 8

typedef struct FileSet
{
    int32 creator_pid; /* process that made the set */
    uint32 number;     /* per-process counter, unique among the creator's sets */
    int32 ntablespaces; /* 1 to FILESET_MAX_TABLESPACES */
    Oid tablespaces[FILESET_MAX_TABLESPACES]; /* never 0: the default is spelled out */
} FileSet;

/* Names the set and fixes its tablespaces from the transaction's temporary tablespaces. */
void FileSetInit(FileSet *fileset);
/* Creates (or truncates) a member, making the set's directory when it is missing. */
File FileSetCreate(FileSet *fileset, const char *name);
/* Opens a member; a value <= 0 when it does not exist. */
File FileSetOpen(FileSet *fileset, const char *name, int mode);
/* Whether the member existed and was removed. */
bool FileSetDelete(FileSet *fileset, const char *name, bool error_on_failure);
/* Removes the set's directories with everything in them. */
void FileSetDeleteAll(FileSet *fileset);

typedef struct SharedFileSet
{
    FileSet fs;
    slock_t mutex; /* protects refcnt only */
    int32 refcnt;  /* attached processes; 0 once the set has been deleted */
} SharedFileSet;

/*
 * Sets up a shared set with this process attached; with a segment, detaching from it
 * detaches from the set, and the last process to detach deletes the set's files.
 */
void SharedFileSetInit(SharedFileSet *fileset, dsm_segment *segment);
void SharedFileSetAttach(SharedFileSet *fileset, dsm_segment *segment);
void SharedFileSetDeleteAll(SharedFileSet *fileset);

#endif /* STORAGE_FILESET_H */
