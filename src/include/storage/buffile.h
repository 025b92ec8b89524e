/*
 * storage/buffile.h
 *    Buffered temporary files: seekable files of any length, made of 1 GB segment files and
 *    read and written through one 8 KB buffer.
 *
 * A BufFile is anonymous (private to the process, deleted when closed) or a named member of
 * a file set (persisting until deleted by name, readable by other processes once exported).
 * A position is a (segment, offset) pair; offsets within a segment never exceed 1 GB.
 */
#ifndef STORAGE_BUFFILE_H
#define STORAGE_BUFFILE_H

#include "storage/fileset.h"

typedef struct BufFile BufFile;

/* Bytes of one segment file, and blocks of BLCKSZ bytes in one. */
#define BUFFILE_SEG_SIZE ((off_t) 1 << 30)
#define BUFFILE_BLOCKS_PER_SEGMENT ((int64) (BUFFILE_SEG_SIZE / BLCKSZ))

BufFile *BufFileCreateTemp(bool interXact);
void BufFileClose(BufFile *file);

/* Up to size bytes; fewer only at the end of the file. */
size_t BufFileRead(BufFile *file, void *ptr, size_t size);
/* Exactly size bytes, or an error. */
void BufFileReadExact(BufFile *file, void *ptr, size_t size);
/* Exactly size bytes; with eofOK, 0 instead of an error when nothing at all is left. */
size_t BufFileReadMaybeEOF(BufFile *file, void *ptr, size_t size, bool eofOK);
void BufFileWrite(BufFile *file, const void *ptr, size_t size);

/* whence is SEEK_SET, SEEK_CUR or SEEK_END; 0, or EOF when the target is outside the file. */
int BufFileSeek(BufFile *file, int fileno, off_t offset, int whence);
void BufFileTell(BufFile *file, int *fileno, off_t *offset);
/* Seeks to the start of block blknum (counted in BLCKSZ blocks from the file's start). */
int BufFileSeekBlock(BufFile *file, int64 blknum);
/* The size of what has been written back; a dirty buffer does not count yet. */
int64 BufFileSize(BufFile *file);

/* Members of file sets. */
BufFile *BufFileCreateFileSet(FileSet *fileset, const char *name);
/* Writes the buffer back and forbids further writes, so that others may open the file. */
void BufFileExportFileSet(BufFile *file);
/* Opens an exported member; null when it does not exist and missing_ok. */
BufFile *BufFileOpenFileSet(FileSet *fileset, const char *name, int mode, bool missing_ok);
void BufFileDeleteFileSet(FileSet *fileset, const char *name, bool missing_ok);
/* Cuts the file at the position, deleting the segments after it. */
void BufFileTruncateFileSet(BufFile *file, int fileno, off_t offset);
/*
 * Appends the segments of a read-only member to target, which then owns them; the number of
 * the first appended block.
 */
int64 BufFileAppend(BufFile *target, BufFile *source);

#endif /* STORAGE_BUFFILE_H */
