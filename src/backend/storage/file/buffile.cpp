/*
 * buffile.cpp
 *    Buffered temporary files: a seekable file of any length made of 1 GB segment files
 *    (virtual files), read and written through one buffer of BLCKSZ bytes.
 *
 * An anonymous BufFile is private to its process and its segments are deleted when closed;
 * a BufFile of a file set is a set of members named "<name>.0", "<name>.1", ... that
 * persist until deleted by name, so that other processes can open them once the creator
 * has exported the file. Every segment is opened under the resource owner current when the
 * BufFile was made, so that all of them are released together.
 *
 * Invariants:
 *  - the logical position is (curFile, curOffset + pos), and pos <= nbytes <= BLCKSZ;
 *  - a dirty buffer is written back before the buffer is moved, reloaded, exported or
 *    closed, so file contents and buffer never disagree about a byte outside the buffer;
 *  - curOffset <= BUFFILE_SEG_SIZE, and every segment but the last is exactly
 *    BUFFILE_SEG_SIZE bytes long once its buffer has been written back.
 */
#include "norvex.h"

#include <fcntl.h>

#include "commands/tablespace.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/buffile.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

struct BufFile
{
    int numFiles;  /* segment files in use */
    File *files;   /* one virtual file per segment, in order */

    bool isInterXact; /* anonymous file that outlives transactions */
    bool dirty;       /* the buffer holds bytes not yet written */
    bool readOnly;    /* opened read-only or exported: no writes */

    FileSet *fileset; /* the set of a named file, or null */
    const char *name; /* the name within the set, or null */

    ResourceOwner resowner; /* owner of every segment */

    int curFile;      /* segment holding the buffer */
    off_t curOffset;  /* offset of the buffer's first byte within that segment */
    int pos;          /* next byte to read or write within the buffer */
    int nbytes;       /* valid bytes in the buffer */

    alignas(8) char buffer[BLCKSZ]; /* aligned for reading integers straight from it */
};

static void BufFileFlush(BufFile *file);

/* The common start of every BufFile; segments are added by the caller. */
static BufFile *
makeBufFileCommon(int nfiles)
{
    BufFile *file = (BufFile *) palloc0(sizeof(BufFile));

    file->numFiles = nfiles;
    file->resowner = CurrentResourceOwner;
    return file;
}

static BufFile *
makeBufFile(File firstfile)
{
    BufFile *file = makeBufFileCommon(1);

    file->files = (File *) palloc(sizeof(File));
    file->files[0] = firstfile;
    return file;
}

static void
SegmentName(char *name, const char *buffile_name, int segment)
{
    qz_snprintf(name, MAXQZPATH, "%s.%d", buffile_name, segment);
}

/* Creates member `segment` of a named file; a stale next member is removed first. */
static File
MakeNewFileSetSegment(BufFile *buffile, int segment)
{
    char name[MAXQZPATH];

    /*
     * A member left over from an earlier, longer file of the same name would make a later
     * open see phantom segments after this one.
     */
    SegmentName(name, buffile->name, segment + 1);
    FileSetDelete(buffile->fileset, name, true);

    SegmentName(name, buffile->name, segment);
    return FileSetCreate(buffile->fileset, name);
}

/* Appends a segment, opened under the file's own owner whatever is current now. */
static void
extendBufFile(BufFile *file)
{
    ResourceOwner saved_owner = CurrentResourceOwner;
    File segment = 0;

    Assert(!file->readOnly);
    CurrentResourceOwner = file->resowner;
    QZ_TRY();
    {
        if (file->fileset == nullptr)
            segment = OpenTemporaryFile(file->isInterXact);
        else
            segment = MakeNewFileSetSegment(file, file->numFiles);
    }
    QZ_FINALLY();
    {
        CurrentResourceOwner = saved_owner;
    }
    QZ_END_TRY();

    Assert(segment > 0);
    file->files = (File *) repalloc(file->files, (file->numFiles + 1) * sizeof(File));
    file->files[file->numFiles] = segment;
    file->numFiles++;
}

BufFile *
BufFileCreateTemp(bool interXact)
{
    PrepareTempTablespaces();

    File segment = OpenTemporaryFile(interXact);
    Assert(segment > 0);

    BufFile *file = makeBufFile(segment);
    file->isInterXact = interXact;
    return file;
}

BufFile *
BufFileCreateFileSet(FileSet *fileset, const char *name)
{
    BufFile *file = makeBufFileCommon(1);

    file->fileset = fileset;
    file->name = pstrdup(name);
    file->files = (File *) palloc(sizeof(File));
    file->files[0] = MakeNewFileSetSegment(file, 0);
    return file;
}

BufFile *
BufFileOpenFileSet(FileSet *fileset, const char *name, int mode, bool missing_ok)
{
    char segment_name[MAXQZPATH];
    int capacity = 16;
    File *files = (File *) palloc(sizeof(File) * capacity);
    int nfiles = 0;

    for (;;) {
        if (nfiles + 1 > capacity) {
            capacity *= 2;
            files = (File *) repalloc(files, sizeof(File) * capacity);
        }
        SegmentName(segment_name, name, nfiles);
        files[nfiles] = FileSetOpen(fileset, segment_name, mode);
        if (files[nfiles] <= 0)
            break;
        nfiles++;
        CHECK_FOR_INTERRUPTS();
    }

    if (nfiles == 0) {
        /* The name of segment 0 and the error of its open are still at hand. */
        if (missing_ok) {
            pfree(files);
            return nullptr;
        }
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open temporary file \"%s\" from BufFile \"%s\": %m",
                       segment_name, name));
    }

    BufFile *file = makeBufFileCommon(nfiles);
    file->files = files;
    file->readOnly = (mode == O_RDONLY);
    file->fileset = fileset;
    file->name = pstrdup(name);
    return file;
}

void
BufFileDeleteFileSet(FileSet *fileset, const char *name, bool missing_ok)
{
    char segment_name[MAXQZPATH];
    int segment = 0;
    bool found = false;

    for (;;) {
        SegmentName(segment_name, name, segment);
        if (!FileSetDelete(fileset, segment_name, true))
            break;
        found = true;
        segment++;
        CHECK_FOR_INTERRUPTS();
    }

    if (!found && !missing_ok)
        elog(ERROR, "could not delete unknown BufFile \"%s\"", name);
}

void
BufFileExportFileSet(BufFile *file)
{
    /* Only named files may be shared, and only once. */
    Assert(file->fileset != nullptr);
    Assert(!file->readOnly);

    BufFileFlush(file);
    file->readOnly = true;
}

void
BufFileClose(BufFile *file)
{
    /*
     * An anonymous file is deleted as it closes, so its buffer need not be written back;
     * skipping it also lets a file whose last write failed (a full disk, temp_file_limit)
     * be closed at all.
     */
    if (file->fileset != nullptr)
        BufFileFlush(file);
    for (int i = 0; i < file->numFiles; i++)
        FileClose(file->files[i]);
    pfree(file->files);
    pfree(file);
}

/* ----------------------------------------------------------------
 * The buffer
 * ----------------------------------------------------------------
 */

/* Loads as much as fits of the file at the current position; curOffset does not move. */
static void
BufFileLoadBuffer(BufFile *file)
{
    /* A buffer ending exactly at a segment's end continues in the next segment. */
    if (file->curOffset >= BUFFILE_SEG_SIZE && file->curFile + 1 < file->numFiles) {
        file->curFile++;
        file->curOffset = 0;
    }

    File segment = file->files[file->curFile];
    int64 io_start = qzstat_prepare_io_time(track_io_timing);
    ssize_t got = FileRead(segment, file->buffer, sizeof(file->buffer), file->curOffset,
                           WAIT_EVENT_BUFFILE_READ);
    if (got < 0) {
        file->nbytes = 0;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not read file \"%s\": %m", FilePathName(segment)));
    }
    file->nbytes = (int) got;

    if (io_start != 0)
        qzBufferUsage.temp_read_time += qzstat_prepare_io_time(true) - io_start;
    if (got > 0)
        qzBufferUsage.temp_read++;
}

/* Writes the dirty buffer back and empties it, keeping the logical position. */
static void
BufFileDumpBuffer(BufFile *file)
{
    int written_total = 0;

    while (written_total < file->nbytes) {
        /* A full segment continues in the next one, made when needed. */
        if (file->curOffset >= BUFFILE_SEG_SIZE) {
            while (file->curFile + 1 >= file->numFiles)
                extendBufFile(file);
            file->curFile++;
            file->curOffset = 0;
        }

        off_t room = BUFFILE_SEG_SIZE - file->curOffset;
        size_t amount = (size_t) Min((off_t) (file->nbytes - written_total), room);
        File segment = file->files[file->curFile];

        int64 io_start = qzstat_prepare_io_time(track_io_timing);
        ssize_t written = FileWrite(segment, file->buffer + written_total, amount,
                                    file->curOffset, WAIT_EVENT_BUFFILE_WRITE);
        if (written <= 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not write to file \"%s\": %m", FilePathName(segment)));
        if (io_start != 0)
            qzBufferUsage.temp_write_time += qzstat_prepare_io_time(true) - io_start;
        qzBufferUsage.temp_written++;

        file->curOffset += written;
        written_total += (int) written;
    }
    file->dirty = false;

    /* Back from the end of what was written to the logical position. */
    file->curOffset -= (file->nbytes - file->pos);
    if (file->curOffset < 0) {
        file->curFile--;
        Assert(file->curFile >= 0);
        file->curOffset += BUFFILE_SEG_SIZE;
    }
    file->pos = 0;
    file->nbytes = 0;
}

/* Writes back a dirty buffer; the position does not change. */
static void
BufFileFlush(BufFile *file)
{
    if (file->dirty)
        BufFileDumpBuffer(file);
    Assert(!file->dirty);
}

/* ----------------------------------------------------------------
 * Reading and writing
 * ----------------------------------------------------------------
 */

static size_t
BufFileReadCommon(BufFile *file, void *ptr, size_t size, bool exact, bool eofOK)
{
    size_t start_size = size;
    char *out = (char *) ptr;
    size_t total = 0;

    BufFileFlush(file);

    while (size > 0) {
        if (file->pos >= file->nbytes) {
            /* The buffer is used up: move past it and load the next piece. */
            file->curOffset += file->pos;
            file->pos = 0;
            file->nbytes = 0;
            BufFileLoadBuffer(file);
            if (file->nbytes <= 0)
                break;
        }

        size_t available = (size_t) (file->nbytes - file->pos);
        size_t amount = Min(available, size);
        memcpy(out, file->buffer + file->pos, amount);
        file->pos += (int) amount;
        out += amount;
        size -= amount;
        total += amount;
    }

    if (exact && total != start_size && !(total == 0 && eofOK)) {
        if (file->name != nullptr)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not read from file set \"%s\": read only %zu of %zu bytes",
                           file->name, total, start_size));
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not read from temporary file: read only %zu of %zu bytes", total,
                       start_size));
    }
    return total;
}

size_t
BufFileRead(BufFile *file, void *ptr, size_t size)
{
    return BufFileReadCommon(file, ptr, size, false, false);
}

void
BufFileReadExact(BufFile *file, void *ptr, size_t size)
{
    BufFileReadCommon(file, ptr, size, true, false);
}

size_t
BufFileReadMaybeEOF(BufFile *file, void *ptr, size_t size, bool eofOK)
{
    return BufFileReadCommon(file, ptr, size, true, eofOK);
}

void
BufFileWrite(BufFile *file, const void *ptr, size_t size)
{
    const char *in = (const char *) ptr;

    Assert(!file->readOnly);
    while (size > 0) {
        if (file->pos >= BLCKSZ) {
            if (file->dirty) {
                BufFileDumpBuffer(file);
            } else {
                /* The buffer was only read: step over it. */
                file->curOffset += file->pos;
                file->pos = 0;
                file->nbytes = 0;
            }
        }

        size_t amount = Min((size_t) (BLCKSZ - file->pos), size);
        memcpy(file->buffer + file->pos, in, amount);
        file->dirty = true;
        file->pos += (int) amount;
        if (file->nbytes < file->pos)
            file->nbytes = file->pos;
        in += amount;
        size -= amount;
    }
}

/* ----------------------------------------------------------------
 * Positions and sizes
 * ----------------------------------------------------------------
 */

/* The size of a segment file; an error when it cannot be had. */
static off_t
segment_file_size(BufFile *file, int segment)
{
    off_t size = FileSize(file->files[segment]);

    if (size < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not determine size of temporary file \"%s\" from BufFile \"%s\": %m",
                       FilePathName(file->files[segment]), file->name ? file->name : ""));
    return size;
}

int
BufFileSeek(BufFile *file, int fileno, off_t offset, int whence)
{
    int newFile;
    off_t newOffset;

    switch (whence) {
        case SEEK_SET:
            if (fileno < 0)
                return EOF;
            newFile = fileno;
            newOffset = offset;
            break;
        case SEEK_CUR:
            newFile = file->curFile;
            newOffset = (file->curOffset + file->pos) + offset;
            break;
        case SEEK_END:
            newFile = file->numFiles - 1;
            newOffset = segment_file_size(file, newFile);
            break;
        default:
            elog(ERROR, "invalid whence: %d", whence);
            return EOF;
    }

    while (newOffset < 0) {
        if (--newFile < 0)
            return EOF;
        newOffset += BUFFILE_SEG_SIZE;
    }

    /* Inside the buffer (both ends included): only the position moves, dirty or not. */
    if (newFile == file->curFile && newOffset >= file->curOffset &&
        newOffset <= file->curOffset + file->nbytes) {
        file->pos = (int) (newOffset - file->curOffset);
        return 0;
    }

    BufFileFlush(file);

    /* The very end of the last full segment is addressed from that segment. */
    if (newFile == file->numFiles && newOffset == 0) {
        newFile--;
        newOffset = BUFFILE_SEG_SIZE;
    }
    while (newOffset > BUFFILE_SEG_SIZE) {
        if (++newFile >= file->numFiles)
            return EOF;
        newOffset -= BUFFILE_SEG_SIZE;
    }
    if (newFile >= file->numFiles)
        return EOF;

    file->curFile = newFile;
    file->curOffset = newOffset;
    file->pos = 0;
    file->nbytes = 0;
    return 0;
}

void
BufFileTell(BufFile *file, int *fileno, off_t *offset)
{
    *fileno = file->curFile;
    *offset = file->curOffset + file->pos;
}

int
BufFileSeekBlock(BufFile *file, int64 blknum)
{
    return BufFileSeek(file, (int) (blknum / BUFFILE_BLOCKS_PER_SEGMENT),
                       (off_t) (blknum % BUFFILE_BLOCKS_PER_SEGMENT) * BLCKSZ, SEEK_SET);
}

int64
BufFileSize(BufFile *file)
{
    off_t last_size = segment_file_size(file, file->numFiles - 1);
    return (int64) (file->numFiles - 1) * BUFFILE_SEG_SIZE + last_size;
}

int64
BufFileAppend(BufFile *target, BufFile *source)
{
    int64 startBlock = (int64) target->numFiles * BUFFILE_BLOCKS_PER_SEGMENT;
    int newNumFiles = target->numFiles + source->numFiles;

    Assert(source->readOnly);
    Assert(!source->dirty);

    if (target->resowner != source->resowner)
        elog(ERROR, "could not append BufFile with non-matching resource owner");

    target->files = (File *) repalloc(target->files, sizeof(File) * newNumFiles);
    for (int i = target->numFiles; i < newNumFiles; i++)
        target->files[i] = source->files[i - target->numFiles];
    target->numFiles = newNumFiles;
    return startBlock;
}

void
BufFileTruncateFileSet(BufFile *file, int fileno, off_t offset)
{
    int numFiles = file->numFiles;
    int newFile = fileno;
    off_t newOffset = file->curOffset;
    char segment_name[MAXQZPATH];

    for (int i = file->numFiles - 1; i >= fileno; i--) {
        if ((i != fileno || offset == 0) && i != 0) {
            SegmentName(segment_name, file->name, i);
            FileClose(file->files[i]);
            if (!FileSetDelete(file->fileset, segment_name, true))
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not delete fileset \"%s\": %m", segment_name));
            numFiles--;
            newOffset = BUFFILE_SEG_SIZE;

            /* Cut at the start of a segment: the end of the one before it. */
            if (i == fileno)
                newFile--;
        } else {
            if (FileTruncate(file->files[i], offset, WAIT_EVENT_BUFFILE_TRUNCATE) < 0)
                ereport(ERROR, errcode_for_file_access(),
                        errmsg("could not truncate file \"%s\": %m",
                               FilePathName(file->files[i])));
            newOffset = offset;
        }
    }
    file->numFiles = numFiles;

    /* Keep the buffer and the position inside what is left. */
    if (newFile == file->curFile && newOffset >= file->curOffset &&
        newOffset <= file->curOffset + file->nbytes) {
        if ((off_t) file->pos > newOffset - file->curOffset)
            file->pos = (int) (newOffset - file->curOffset);
        file->nbytes = (int) (newOffset - file->curOffset);
    } else if (newFile == file->curFile && newOffset < file->curOffset) {
        file->curOffset = newOffset;
        file->pos = 0;
        file->nbytes = 0;
    } else if (newFile < file->curFile) {
        file->curFile = newFile;
        file->curOffset = newOffset;
        file->pos = 0;
        file->nbytes = 0;
    }
    /* A cut beyond the current segment changes nothing here. */
}
