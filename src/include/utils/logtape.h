/*
 * utils/logtape.h
 *    Logical tapes: any number of sequential tapes multiplexed onto one temporary file in
 *    blocks of BLCKSZ bytes, with the blocks a tape has read back reused at once by tapes
 *    being written.
 *
 * A tape is written once, then either read once (its blocks recycled as it goes) or frozen
 * and read any number of times, backwards and with seeks. For parallel sorts a worker's set
 * is a named file of a shared file set, and a leader's set is built from the workers' files.
 */
#ifndef UTILS_LOGTAPE_H
#define UTILS_LOGTAPE_H

#include "storage/fileset.h"

typedef struct LogicalTapeSet LogicalTapeSet;
typedef struct LogicalTape LogicalTape;

/* What a worker's frozen result tape leaves for the leader. */
typedef struct TapeHandoff
{
    int64 firstBlock; /* the tape's first block in the worker's file */
} TapeHandoff;

/*
 * A new set: over a private temporary file without a file set; over the file of that
 * worker's number with a file set and worker >= 0; and with worker -1 a leader's set,
 * which only imports tapes. With preallocate, tapes take runs of consecutive blocks.
 */
LogicalTapeSet *LogicalTapeSetCreate(bool preallocate, SharedFileSet *fileset, int worker);
/* Closes the file and frees the set; the tapes go with their memory context. */
void LogicalTapeSetClose(LogicalTapeSet *lts);
/* Stops tracking released blocks, once nothing more will be written. */
void LogicalTapeSetForgetFreeSpace(LogicalTapeSet *lts);
/* Disk space in blocks. */
int64 LogicalTapeSetBlocks(LogicalTapeSet *lts);

LogicalTape *LogicalTapeCreate(LogicalTapeSet *lts);
/* A tape over a worker's frozen result tape; rewind it for reading before reading. */
LogicalTape *LogicalTapeImport(LogicalTapeSet *lts, int worker, TapeHandoff *shared);
/* Frees the tape; its blocks are not given back. */
void LogicalTapeClose(LogicalTape *lt);

void LogicalTapeWrite(LogicalTape *lt, const void *ptr, size_t size);
/* Ends writing (or restarts reading) with a read buffer of about buffer_size bytes. */
void LogicalTapeRewindForRead(LogicalTape *lt, size_t buffer_size);
/* Up to size bytes; fewer only at the end of the tape. */
size_t LogicalTapeRead(LogicalTape *lt, void *ptr, size_t size);

/*
 * Ends writing and makes the tape readable any number of times; with share, exports the
 * set's file and tells the leader where the tape starts.
 */
void LogicalTapeFreeze(LogicalTape *lt, TapeHandoff *share);
/* Moves the read position of a frozen tape back; the bytes actually moved. */
size_t LogicalTapeBackspace(LogicalTape *lt, size_t size);
void LogicalTapeSeek(LogicalTape *lt, int64 blocknum, int offset);
void LogicalTapeTell(LogicalTape *lt, int64 *blocknum, int *offset);

#endif /* UTILS_LOGTAPE_H */
