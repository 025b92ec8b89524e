/*
 * fd.cpp
 *    Virtual files, tracked descriptors and external descriptors: the per-process file layer
 *    that lets a process use more files than it may hold open.
 *
 * A virtual file is an entry of a table in the C heap (it survives every memory-context
 * reset). Entry 0 is never handed out: its next-free link heads the free list and its two
 * ring links are the ends of the least-recently-used ring of open files (its less-recent
 * link names the most recently used file, its more-recent link the least recently used).
 * An entry is free (no path), open (descriptor held, in the ring) or closed but valid
 * (descriptor -1, out of the ring); only FileClose or its resource owner ends it.
 *
 * Relies on the settings max_files_per_process, temp_file_limit and data_sync_retry, on the
 * resource owners (kind "File") and on the exit callbacks. Invariants:
 *  - openRealFileCount is the number of entries in the ring, each with a real descriptor;
 *  - a virtual file is opened, and a tracked or external descriptor taken, only after
 *    CloseExcessFiles has brought open + tracked + external below max_safe_fds;
 *  - tempFilesTotalBytes is the sum of the size fields of temp-limited files, and a write
 *    that would take it past temp_file_limit is refused before anything is written.
 */
#include "norvex.h"

#include <csignal>
#include <fcntl.h>

#include "access/xact.h"
#include "common/file_perm.h"
#include "common/file_utils.h"
#include "common/qz_prng.h"
#include "nodes/qz_list.h"
#include "storage/aio.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/resowner.h"
#include "utils/varlena.h"
#include "utils/wait_event.h"

int max_safe_fds = MIN_FREE_DESCRIPTORS;
int io_direct_flags = 0;

/* ----------------------------------------------------------------
 * System calls
 * ----------------------------------------------------------------
 */

static int
system_open(const char *path, int flags, mode_t mode)
{
    return qzwin32_open(path, flags, (int) mode);
}

const FileSystemCalls default_file_system_calls = {
    system_open, preadv, pwritev, fsync, ftruncate, qzrename, qzunlink,
};

FileSystemCalls file_system_calls = default_file_system_calls;

/* ----------------------------------------------------------------
 * The table of virtual files
 * ----------------------------------------------------------------
 */

typedef struct VirtualFileEntry
{
    int descriptor;  /* the real descriptor, or -1 while closed */
    uint16 state;    /* FILE_STATE_* bits */
    ResourceOwner owner; /* the owner that will close it, or null */
    File next_free;  /* next entry of the free list (0 ends it) */
    File more_recent; /* ring link toward the most recently used end */
    File less_recent; /* ring link toward the least recently used end */
    off_t size;      /* highest end offset written; temp-limited files only */
    char *path;      /* C-heap copy; null when the entry is free */
    int open_flags;  /* for reopening: no O_CREAT, O_TRUNC or O_EXCL */
    mode_t mode;
} VirtualFileEntry;

static VirtualFileEntry *virtual_files = nullptr;
static Size virtual_file_count = 0;

static int openRealFileCount = 0;
static int externalFileCount = 0;
static uint64 tempFilesTotalBytes = 0;
static bool hasTransactionTempFiles = false;

/* The temporary-file layer's tablespace choice, forgotten at every transaction end. */
static Oid *tempTablespaceList = nullptr;
static int tempTablespaceCount = -1;
static int tempTablespaceCursor = 0;

typedef enum AllocateDescKind
{
    ALLOCATED_STDIO_FILE = 0,
    ALLOCATED_PIPE = 1,
    ALLOCATED_DIRECTORY = 2,
    ALLOCATED_RAW_DESCRIPTOR = 3,
} AllocateDescKind;

typedef struct AllocateDesc
{
    AllocateDescKind kind;
    SubTransactionId create_subid;
    union
    {
        FILE *file;
        DIR *dir;
        int fd;
    } handle;
} AllocateDesc;

static AllocateDesc *allocatedDescs = nullptr;
static int maxAllocatedDescs = 0;
static int numAllocatedDescs = 0;

static inline bool
file_is_valid(File file)
{
    return file > 0 && (Size) file < virtual_file_count && virtual_files[file].path != nullptr;
}

static inline bool
file_is_open(File file)
{
    return virtual_files[file].descriptor >= 0;
}

/* ----------------------------------------------------------------
 * The least-recently-used ring
 * ----------------------------------------------------------------
 */

static void
ring_unlink(File file)
{
    VirtualFileEntry *entry = &virtual_files[file];

    virtual_files[entry->less_recent].more_recent = entry->more_recent;
    virtual_files[entry->more_recent].less_recent = entry->less_recent;
}

/* Pushes the file at the most recently used end. */
static void
ring_push_most_recent(File file)
{
    VirtualFileEntry *entry = &virtual_files[file];

    entry->more_recent = 0;
    entry->less_recent = virtual_files[0].less_recent;
    virtual_files[0].less_recent = file;
    virtual_files[entry->less_recent].more_recent = file;
}

/* Closes the real descriptor; a failure is reported at a level that depends on the file's kind. */
static void
close_real_descriptor(File file)
{
    VirtualFileEntry *entry = &virtual_files[file];

    qzaio_closing_fd(entry->descriptor);
    if (close(entry->descriptor) != 0) {
        /*
         * A failed close of a data file may have lost written data; only a temporary file
         * is harmless. The descriptor is gone either way.
         */
        int level = (entry->state & FILE_STATE_TEMP_LIMITED) ? LOG : data_sync_elevel(LOG);
        ereport(level, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", entry->path));
    }
    entry->descriptor = -1;
    openRealFileCount--;
    ring_unlink(file);
}

/* Closes the least recently used open virtual file; false when none is open. */
static bool
CloseOneLruFile(void)
{
    if (openRealFileCount == 0)
        return false;
    close_real_descriptor(virtual_files[0].more_recent);
    return true;
}

/* Closes virtual files until one more descriptor fits into the budget. */
static void
CloseExcessFiles(int tracked_descriptors)
{
    while (openRealFileCount + tracked_descriptors + externalFileCount >= max_safe_fds) {
        if (!CloseOneLruFile())
            break;
    }
}

/* ----------------------------------------------------------------
 * Opening
 * ----------------------------------------------------------------
 */

/* True when the open failed for want of descriptors and one was freed to retry. */
static bool
released_descriptor_for_retry(void)
{
    if (errno != EMFILE && errno != ENFILE)
        return false;

    int saved_errno = errno;
    ereport(LOG, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
            errmsg("out of file descriptors: %m; release and retry"));
    errno = 0;
    if (CloseOneLruFile())
        return true;
    errno = saved_errno;
    return false;
}

int
BasicOpenFilePerm(const char *fileName, int fileFlags, mode_t fileMode)
{
    for (;;) {
        int fd = file_system_calls.open(fileName, fileFlags, fileMode);

        if (fd >= 0)
            return fd;
        if (!released_descriptor_for_retry())
            return -1;
    }
}

int
BasicOpenFile(const char *fileName, int fileFlags)
{
    return BasicOpenFilePerm(fileName, fileFlags, (mode_t) qz_file_create_mode);
}

/* Takes a free entry, growing the table when the free list is empty. */
static File
AllocateVfd(void)
{
    Assert(virtual_file_count > 0); /* InitFileAccess has run */

    if (virtual_files[0].next_free == 0) {
        Size new_count = Max(virtual_file_count * 2, (Size) 32);
        VirtualFileEntry *grown =
            (VirtualFileEntry *) realloc(virtual_files, sizeof(VirtualFileEntry) * new_count);
        if (grown == nullptr)
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        virtual_files = grown;

        /* Chain the new entries onto the free list in index order. */
        for (Size i = virtual_file_count; i < new_count; i++) {
            memset(&virtual_files[i], 0, sizeof(VirtualFileEntry));
            virtual_files[i].descriptor = -1;
            virtual_files[i].next_free = (File) (i + 1);
        }
        virtual_files[new_count - 1].next_free = 0;
        virtual_files[0].next_free = (File) virtual_file_count;
        virtual_file_count = new_count;
    }

    File file = virtual_files[0].next_free;
    virtual_files[0].next_free = virtual_files[file].next_free;
    return file;
}

static void
FreeVirtualFileEntry(File file)
{
    VirtualFileEntry *entry = &virtual_files[file];

    free(entry->path);
    entry->path = nullptr;
    entry->state = 0;
    entry->next_free = virtual_files[0].next_free;
    virtual_files[0].next_free = file;
}

File
PathNameOpenFilePerm(const char *fileName, int fileFlags, mode_t fileMode)
{
    /* The entry first: if the copy then fails, the entry goes back and nothing leaks. */
    File file = AllocateVfd();
    VirtualFileEntry *entry = &virtual_files[file];
    char *path = strdup(fileName);
    if (path == nullptr) {
        FreeVirtualFileEntry(file);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    }

    CloseExcessFiles(numAllocatedDescs);

    entry->descriptor = BasicOpenFilePerm(fileName, fileFlags | O_CLOEXEC, fileMode);
    if (entry->descriptor < 0) {
        int saved_errno = errno;

        FreeVirtualFileEntry(file);
        free(path);
        errno = saved_errno;
        return -1;
    }
    openRealFileCount++;
    ring_push_most_recent(file);

    entry->path = path;
    entry->open_flags = (fileFlags | O_CLOEXEC) & ~(O_CREAT | O_TRUNC | O_EXCL);
    entry->mode = fileMode;
    entry->size = 0;
    entry->state = 0;
    entry->owner = nullptr;
    return file;
}

File
PathNameOpenFile(const char *fileName, int fileFlags)
{
    return PathNameOpenFilePerm(fileName, fileFlags, (mode_t) qz_file_create_mode);
}

/* Makes the file the most recently used one, reopening it if it was closed; 0 or -1. */
static int
MakeFileCurrent(File file)
{
    Assert(file_is_valid(file));
    VirtualFileEntry *entry = &virtual_files[file];

    if (!file_is_open(file)) {
        CloseExcessFiles(numAllocatedDescs);
        int fd = BasicOpenFilePerm(entry->path, entry->open_flags, entry->mode);
        if (fd < 0)
            return -1; /* the file stays valid and closed; the next call tries again */
        entry->descriptor = fd;
        openRealFileCount++;
        ring_push_most_recent(file);
    } else if (virtual_files[0].less_recent != file) {
        ring_unlink(file);
        ring_push_most_recent(file);
    }
    return 0;
}

/* ----------------------------------------------------------------
 * Resource owners
 * ----------------------------------------------------------------
 */

static void
release_file_of_owner(Datum value)
{
    File file = DatumGetInt32(value);

    /* The owner is releasing it: FileClose must not tell the owner again. */
    virtual_files[file].owner = nullptr;
    FileClose(file);
}

static char *
describe_file_of_owner(Datum value)
{
    return psprintf("File %d", DatumGetInt32(value));
}

static const ResourceKindDesc file_resource_kind = {
    "File", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_FILES, release_file_of_owner,
    describe_file_of_owner,
};

void
FileClose(File file)
{
    Assert(file_is_valid(file));
    VirtualFileEntry *entry = &virtual_files[file];

    if (file_is_open(file))
        close_real_descriptor(file);

    if (entry->state & FILE_STATE_TEMP_LIMITED) {
        tempFilesTotalBytes -= (uint64) entry->size;
        entry->size = 0;
    }

    if (entry->state & FILE_STATE_DELETE_ON_CLOSE) {
        struct stat status;

        /* Cleared first, so that a failure below never deletes the file twice. */
        entry->state &= ~FILE_STATE_DELETE_ON_CLOSE;
        int stat_errno = stat(entry->path, &status) == 0 ? 0 : errno;
        if (file_system_calls.unlink(entry->path) != 0)
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not delete file \"%s\": %m", entry->path));
        if (stat_errno == 0) {
            ReportTemporaryFileUsage(entry->path, status.st_size);
        } else {
            errno = stat_errno;
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not stat file \"%s\": %m", entry->path));
        }
    }

    if (entry->owner != nullptr) {
        ResourceOwner owner = entry->owner;

        entry->owner = nullptr;
        ResourceOwnerForget(owner, Int32GetDatum(file), &file_resource_kind);
    }

    FreeVirtualFileEntry(file);
}

void
RegisterTransactionFile(File file)
{
    Assert(file_is_valid(file));
    VirtualFileEntry *entry = &virtual_files[file];

    /* Marked first: if the owner cannot take it, transaction end still closes it. */
    entry->state |= FILE_STATE_CLOSE_AT_XACT_END;
    hasTransactionTempFiles = true;

    ResourceOwnerEnlarge(CurrentResourceOwner);
    ResourceOwnerRemember(CurrentResourceOwner, Int32GetDatum(file), &file_resource_kind);
    entry->owner = CurrentResourceOwner;
}

void
FileSetStateFlags(File file, uint16 flags)
{
    Assert(file_is_valid(file));
    virtual_files[file].state |= flags;
}

/* ----------------------------------------------------------------
 * I/O on virtual files
 * ----------------------------------------------------------------
 */

ssize_t
FileReadV(File file, const struct iovec *iov, int iovcnt, off_t offset, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;

    for (;;) {
        qzstat_report_wait_start(wait_event_info);
        ssize_t result =
            file_system_calls.preadv(virtual_files[file].descriptor, iov, iovcnt, offset);
        qzstat_report_wait_end();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

/*
 * The asynchronous-I/O layer reports its own waits, so the wait event is not used; the
 * vector is already in the handle's space.
 */
int
FileStartReadV(AioHandle *ioh, File file, int iovcnt, off_t offset, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;
    qzaio_io_start_readv(ioh, virtual_files[file].descriptor, iovcnt, (uint64) offset);
    return 0;
}

/* Refuses a write that would take the process's temporary files past temp_file_limit. */
static void
check_temp_file_limit(const VirtualFileEntry *entry, const struct iovec *iov, int iovcnt,
                      off_t offset)
{
    if (temp_file_limit < 0 || (entry->state & FILE_STATE_TEMP_LIMITED) == 0)
        return;

    off_t end = offset;
    for (int i = 0; i < iovcnt; i++)
        end += (off_t) iov[i].iov_len;
    if (end <= entry->size)
        return; /* rewriting counted bytes never fails */

    uint64 new_total = tempFilesTotalBytes + (uint64) (end - entry->size);
    if (new_total > (uint64) temp_file_limit * 1024)
        ereport(ERROR, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                errmsg("temporary file size exceeds \"temp_file_limit\" (%dkB)",
                       temp_file_limit));
}

ssize_t
FileWriteV(File file, const struct iovec *iov, int iovcnt, off_t offset, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;

    VirtualFileEntry *entry = &virtual_files[file];
    check_temp_file_limit(entry, iov, iovcnt, offset);

    for (;;) {
        qzstat_report_wait_start(wait_event_info);
        ssize_t result = file_system_calls.pwritev(entry->descriptor, iov, iovcnt, offset);
        qzstat_report_wait_end();

        if (result >= 0) {
            /* A short write set no error: the disk is full. */
            errno = ENOSPC;
            if (entry->state & FILE_STATE_TEMP_LIMITED) {
                off_t end = offset + result;
                if (end > entry->size) {
                    tempFilesTotalBytes += (uint64) (end - entry->size);
                    entry->size = end;
                }
            }
            return result;
        }
        if (errno != EINTR)
            return result;
    }
}

int
FileSync(File file, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;

    qzstat_report_wait_start(wait_event_info);
    int result = qz_fsync(virtual_files[file].descriptor);
    qzstat_report_wait_end();
    return result;
}

/* Bytes of zeros one vector of FileZero carries. */
#define ZERO_WRITE_CHUNK (16 * BLCKSZ)

int
FileZero(File file, off_t offset, off_t amount, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;

    /*
     * The zeros go through the same system call as every other write, so that a fault test
     * can fail the growth of a file as it fails a write.
     */
    alignas(4096) static const char zeros[ZERO_WRITE_CHUNK] = {0};
    int descriptor = virtual_files[file].descriptor;

    qzstat_report_wait_start(wait_event_info);
    while (amount > 0) {
        struct iovec vectors[QZ_IOV_MAX];
        int count = 0;
        off_t batch = 0;

        for (; count < QZ_IOV_MAX && batch < amount; count++) {
            size_t length = (size_t) Min(amount - batch, (off_t) ZERO_WRITE_CHUNK);
            vectors[count].iov_base = (void *) zeros;
            vectors[count].iov_len = length;
            batch += (off_t) length;
        }
        errno = 0;
        ssize_t written = file_system_calls.pwritev(descriptor, vectors, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            qzstat_report_wait_end();
            if (written == 0 && errno == 0)
                errno = ENOSPC;
            return -1;
        }
        offset += written;
        amount -= written;
    }
    qzstat_report_wait_end();
    return 0;
}

int
FileFallocate(File file, off_t offset, off_t amount, uint32 wait_event_info)
{
    /* Space is reserved by writing zeros, the only extension method this build offers. */
    return FileZero(file, offset, amount, wait_event_info);
}

int
FileTruncate(File file, off_t offset, uint32 wait_event_info)
{
    if (MakeFileCurrent(file) < 0)
        return -1;

    VirtualFileEntry *entry = &virtual_files[file];
    int result;
    qzstat_report_wait_start(wait_event_info);
    do {
        result = file_system_calls.ftruncate(entry->descriptor, offset);
    } while (result != 0 && errno == EINTR);
    qzstat_report_wait_end();

    if (result == 0 && entry->size > offset) {
        tempFilesTotalBytes -= (uint64) (entry->size - offset);
        entry->size = offset;
    }
    return result;
}

int
FilePrefetch(File file, off_t offset, off_t amount, uint32 wait_event_info)
{
    Assert(file_is_valid(file));
    return 0;
}

void
FileWriteback(File file, off_t offset, off_t nbytes, uint32 wait_event_info)
{
    if (nbytes <= 0 || (virtual_files[file].open_flags & O_DIRECT) != 0)
        return;
    if (MakeFileCurrent(file) < 0)
        return;

    qzstat_report_wait_start(wait_event_info);
    qz_flush_data(virtual_files[file].descriptor, offset, nbytes);
    qzstat_report_wait_end();
}

off_t
FileSize(File file)
{
    Assert(file_is_valid(file));

    /* A closed file is reopened; an open one keeps its place in the ring. */
    if (!file_is_open(file) && MakeFileCurrent(file) < 0)
        return -1;
    return lseek(virtual_files[file].descriptor, 0, SEEK_END);
}

char *
FilePathName(File file)
{
    Assert(file_is_valid(file));
    return virtual_files[file].path;
}

int
FileGetRawDesc(File file)
{
    if (MakeFileCurrent(file) < 0)
        return -1;
    return virtual_files[file].descriptor;
}

int
FileGetRawFlags(File file)
{
    Assert(file_is_valid(file));
    return virtual_files[file].open_flags;
}

mode_t
FileGetRawMode(File file)
{
    Assert(file_is_valid(file));
    return virtual_files[file].mode;
}

void
closeAllVfds(void)
{
    for (Size i = 1; i < virtual_file_count; i++) {
        if (virtual_files[i].path != nullptr && file_is_open((File) i))
            close_real_descriptor((File) i);
    }
}

/* ----------------------------------------------------------------
 * Tracked descriptors
 * ----------------------------------------------------------------
 */

/* Makes room for one more tracked descriptor; false when the array may not grow. */
static bool
reserveAllocatedDesc(void)
{
    if (numAllocatedDescs < maxAllocatedDescs)
        return true;

    if (allocatedDescs == nullptr) {
        int capacity = MIN_FREE_DESCRIPTORS / 3;
        AllocateDesc *array = (AllocateDesc *) malloc(sizeof(AllocateDesc) * capacity);
        if (array == nullptr)
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        allocatedDescs = array;
        maxAllocatedDescs = capacity;
        return true;
    }

    /* A third of the budget at most, so that virtual files always keep some. */
    int capacity = max_safe_fds / 3;
    if (capacity > maxAllocatedDescs) {
        AllocateDesc *array =
            (AllocateDesc *) realloc(allocatedDescs, sizeof(AllocateDesc) * capacity);
        if (array == nullptr)
            return false;
        allocatedDescs = array;
        maxAllocatedDescs = capacity;
        return true;
    }
    return false;
}

static void
remember_desc(AllocateDescKind kind, void *handle, int fd)
{
    AllocateDesc *desc = &allocatedDescs[numAllocatedDescs++];

    desc->kind = kind;
    desc->create_subid = GetCurrentSubTransactionId();
    if (kind == ALLOCATED_RAW_DESCRIPTOR)
        desc->handle.fd = fd;
    else if (kind == ALLOCATED_DIRECTORY)
        desc->handle.dir = (DIR *) handle;
    else
        desc->handle.file = (FILE *) handle;
}

FILE *
AllocateFile(const char *name, const char *mode)
{
    if (!reserveAllocatedDesc())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                errmsg("exceeded maxAllocatedDescs (%d) while trying to open file \"%s\"",
                       maxAllocatedDescs, name));
    CloseExcessFiles(numAllocatedDescs);

    for (;;) {
        FILE *file = qzwin32_fopen(name, mode);

        if (file != nullptr) {
            remember_desc(ALLOCATED_STDIO_FILE, file, -1);
            return file;
        }
        if (!released_descriptor_for_retry())
            return nullptr;
    }
}

FILE *
OpenPipeStream(const char *command, const char *mode)
{
    if (!reserveAllocatedDesc())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                errmsg("exceeded maxAllocatedDescs (%d) while trying to execute command \"%s\"",
                       maxAllocatedDescs, command));
    CloseExcessFiles(numAllocatedDescs);

    for (;;) {
        /* The command's output must not mix with ours; it runs with the default SIGPIPE. */
        fflush(nullptr);
        signal(SIGPIPE, SIG_DFL);
        errno = 0;
        FILE *file = qzwin32_popen(command, mode);
        int saved_errno = errno;
        signal(SIGPIPE, SIG_IGN);
        errno = saved_errno;

        if (file != nullptr) {
            remember_desc(ALLOCATED_PIPE, file, -1);
            return file;
        }
        if (!released_descriptor_for_retry())
            return nullptr;
    }
}

DIR *
AllocateDir(const char *dirname)
{
    if (!reserveAllocatedDesc())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                errmsg("exceeded maxAllocatedDescs (%d) while trying to open directory \"%s\"",
                       maxAllocatedDescs, dirname));
    CloseExcessFiles(numAllocatedDescs);

    for (;;) {
        DIR *dir = opendir(dirname);

        if (dir != nullptr) {
            remember_desc(ALLOCATED_DIRECTORY, dir, -1);
            return dir;
        }
        if (!released_descriptor_for_retry())
            return nullptr;
    }
}

int
OpenTransientFilePerm(const char *fileName, int fileFlags, mode_t fileMode)
{
    if (!reserveAllocatedDesc())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                errmsg("exceeded maxAllocatedDescs (%d) while trying to open file \"%s\"",
                       maxAllocatedDescs, fileName));
    CloseExcessFiles(numAllocatedDescs);

    int fd = BasicOpenFilePerm(fileName, fileFlags, fileMode);
    if (fd >= 0)
        remember_desc(ALLOCATED_RAW_DESCRIPTOR, nullptr, fd);
    return fd;
}

int
OpenTransientFile(const char *fileName, int fileFlags)
{
    return OpenTransientFilePerm(fileName, fileFlags, (mode_t) qz_file_create_mode);
}

/* Closes a tracked descriptor and fills its slot with the last one; the close result. */
static int
FreeDesc(AllocateDesc *desc)
{
    int result;

    switch (desc->kind) {
        case ALLOCATED_STDIO_FILE:
            result = fclose(desc->handle.file);
            break;
        case ALLOCATED_PIPE:
            result = pclose(desc->handle.file);
            break;
        case ALLOCATED_DIRECTORY:
            result = closedir(desc->handle.dir);
            break;
        case ALLOCATED_RAW_DESCRIPTOR:
            qzaio_closing_fd(desc->handle.fd);
            result = close(desc->handle.fd);
            break;
        default:
            elog(ERROR, "AllocateDesc kind not recognized");
            result = 0; /* keep the compiler quiet */
            break;
    }

    numAllocatedDescs--;
    *desc = allocatedDescs[numAllocatedDescs];
    return result;
}

/* The most recent tracked descriptor of the kind with this handle, or null. */
static AllocateDesc *
find_desc(AllocateDescKind kind, const void *handle, int fd)
{
    for (int i = numAllocatedDescs; --i >= 0;) {
        AllocateDesc *desc = &allocatedDescs[i];

        if (desc->kind != kind)
            continue;
        if (kind == ALLOCATED_RAW_DESCRIPTOR ? desc->handle.fd == fd
                                             : (kind == ALLOCATED_DIRECTORY
                                                    ? (const void *) desc->handle.dir == handle
                                                    : (const void *) desc->handle.file == handle))
            return desc;
    }
    return nullptr;
}

int
FreeFile(FILE *file)
{
    AllocateDesc *desc = find_desc(ALLOCATED_STDIO_FILE, file, -1);
    if (desc != nullptr)
        return FreeDesc(desc);

    elog(WARNING, "file passed to FreeFile was not obtained from AllocateFile");
    return fclose(file);
}

int
ClosePipeStream(FILE *file)
{
    AllocateDesc *desc = find_desc(ALLOCATED_PIPE, file, -1);
    if (desc != nullptr)
        return FreeDesc(desc);

    elog(WARNING, "file passed to ClosePipeStream was not obtained from OpenPipeStream");
    return pclose(file);
}

int
FreeDir(DIR *dir)
{
    if (dir == nullptr)
        return 0;

    AllocateDesc *desc = find_desc(ALLOCATED_DIRECTORY, dir, -1);
    if (desc != nullptr)
        return FreeDesc(desc);

    elog(WARNING, "dir passed to FreeDir was not obtained from AllocateDir");
    return closedir(dir);
}

int
CloseTransientFile(int fd)
{
    AllocateDesc *desc = find_desc(ALLOCATED_RAW_DESCRIPTOR, nullptr, fd);
    if (desc != nullptr)
        return FreeDesc(desc);

    elog(WARNING, "fd passed to CloseTransientFile was not obtained from OpenTransientFile");
    qzaio_closing_fd(fd);
    return close(fd);
}

struct dirent *
ReadDirExtended(DIR *dir, const char *dirname, int elevel)
{
    /* AllocateDir left its errno for this report. */
    if (dir == nullptr) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open directory \"%s\": %m", dirname));
        return nullptr;
    }

    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry != nullptr)
        return entry;
    if (errno != 0)
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not read directory \"%s\": %m", dirname));
    return nullptr;
}

struct dirent *
ReadDir(DIR *dir, const char *dirname)
{
    return ReadDirExtended(dir, dirname, ERROR);
}

/* ----------------------------------------------------------------
 * External descriptors
 * ----------------------------------------------------------------
 */

bool
AcquireExternalFD(void)
{
    if (externalFileCount < max_safe_fds / 3) {
        ReserveExternalFD();
        return true;
    }
    errno = EMFILE;
    return false;
}

void
ReserveExternalFD(void)
{
    CloseExcessFiles(numAllocatedDescs);
    externalFileCount++;
}

void
ReleaseExternalFD(void)
{
    Assert(externalFileCount > 0);
    externalFileCount--;
}

/* ----------------------------------------------------------------
 * Process set-up and transaction end
 * ----------------------------------------------------------------
 */

/*
 * Duplicates standard error until max_to_probe copies exist or the system refuses; the
 * copies are closed again. Reports how many it got and how many were open before.
 */
static void
count_usable_fds(int max_to_probe, int *usable_fds, int *already_open)
{
    int capacity = 1024;
    int *descriptors = (int *) palloc(sizeof(int) * capacity);
    int used = 0;
    int highest = 0;

    while (used < max_to_probe) {
        int fd = dup(2);

        if (fd < 0) {
            if (errno != EMFILE && errno != ENFILE)
                elog(WARNING, "duplicating stderr file descriptor failed after %d successes: %m",
                     used);
            break;
        }
        if (used >= capacity) {
            capacity *= 2;
            descriptors = (int *) repalloc(descriptors, sizeof(int) * capacity);
        }
        descriptors[used++] = fd;
        highest = Max(highest, fd);
    }

    for (int i = 0; i < used; i++)
        close(descriptors[i]);
    pfree(descriptors);

    *usable_fds = used;
    *already_open = highest + 1 - used;
}

void
set_max_safe_fds(void)
{
    int usable_fds;
    int already_open;

    count_usable_fds(max_files_per_process, &usable_fds, &already_open);
    max_safe_fds = Min(usable_fds, max_files_per_process) - RESERVED_DESCRIPTORS;

    if (max_safe_fds < MIN_FREE_DESCRIPTORS)
        ereport(FATAL, errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                errmsg("insufficient file descriptors available to start server process"),
                errdetail("System allows %d, server needs at least %d, %d files are already open.",
                          max_safe_fds + RESERVED_DESCRIPTORS,
                          MIN_FREE_DESCRIPTORS + RESERVED_DESCRIPTORS, already_open));

    elog(DEBUG2, "max_safe_fds = %d, usable_fds = %d, already_open = %d", max_safe_fds,
         usable_fds, already_open);
}

void
InitFileAccess(void)
{
    Assert(virtual_file_count == 0);

    virtual_files = (VirtualFileEntry *) calloc(1, sizeof(VirtualFileEntry));
    if (virtual_files == nullptr)
        ereport(FATAL, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    virtual_files[0].descriptor = -1;
    virtual_file_count = 1;
}

/*
 * Closes the transaction's temporary files (all of them at process exit) and every tracked
 * descriptor.
 */
static void
CleanupTempFiles(bool isCommit, bool isProcExit)
{
    if (isProcExit || hasTransactionTempFiles) {
        for (Size i = 1; i < virtual_file_count; i++) {
            uint16 state = virtual_files[i].state;

            if (virtual_files[i].path == nullptr ||
                (state & (FILE_STATE_DELETE_ON_CLOSE | FILE_STATE_CLOSE_AT_XACT_END)) == 0)
                continue;
            if (isProcExit) {
                FileClose((File) i);
            } else if (state & FILE_STATE_CLOSE_AT_XACT_END) {
                elog(WARNING, "temporary file %s not closed at end-of-transaction",
                     virtual_files[i].path);
                FileClose((File) i);
            }
        }
        hasTransactionTempFiles = false;
    }

    if (isCommit && numAllocatedDescs > 0)
        elog(WARNING, "%d temporary files and directories not closed at end-of-transaction",
             numAllocatedDescs);

    while (numAllocatedDescs > 0)
        FreeDesc(&allocatedDescs[0]);
}

static void
CloseFilesAtProcessExit(int code, Datum arg)
{
    CleanupTempFiles(false, true);
}

void
InitTemporaryFileAccess(void)
{
    before_shmem_exit(CloseFilesAtProcessExit, 0);
}

void
AtEOXact_Files(bool isCommit)
{
    CleanupTempFiles(isCommit, false);
    tempTablespaceList = nullptr;
    tempTablespaceCount = -1;
    tempTablespaceCursor = 0;
}

void
AtEOSubXact_Files(bool isCommit, uint32 mySubid, uint32 parentSubid)
{
    for (int i = 0; i < numAllocatedDescs; i++) {
        if (allocatedDescs[i].create_subid != mySubid)
            continue;
        if (isCommit) {
            allocatedDescs[i].create_subid = parentSubid;
        } else {
            /* The slot now holds the former last entry: look at it again. */
            FreeDesc(&allocatedDescs[i--]);
        }
    }
}

/* ----------------------------------------------------------------
 * Temporary tablespaces of the transaction
 * ----------------------------------------------------------------
 */

void
SetTempTablespaces(Oid *tableSpaces, int numSpaces)
{
    Assert(numSpaces >= 0);
    tempTablespaceList = tableSpaces;
    tempTablespaceCount = numSpaces;

    /* A random start spreads the files of concurrent transactions over the tablespaces. */
    if (numSpaces > 1)
        tempTablespaceCursor =
            (int) qz_prng_uint64_range(&qz_global_prng_state, 0, (uint64) numSpaces - 1);
    else
        tempTablespaceCursor = 0;
}

bool
TempTablespacesAreSet(void)
{
    return tempTablespaceCount >= 0;
}

int
GetTempTablespaces(Oid *tableSpaces, int numSpaces)
{
    int count = 0;

    for (; count < tempTablespaceCount && count < numSpaces; count++)
        tableSpaces[count] = tempTablespaceList[count];
    return count;
}

Oid
GetNextTempTableSpace(void)
{
    if (tempTablespaceCount <= 0)
        return InvalidOid;
    if (++tempTablespaceCursor >= tempTablespaceCount)
        tempTablespaceCursor = 0;
    return tempTablespaceList[tempTablespaceCursor];
}

/* ----------------------------------------------------------------
 * debug_io_direct
 * ----------------------------------------------------------------
 */

bool
check_debug_io_direct(char **newval, void **extra, GucSource source)
{
    char *rawstring = pstrdup(*newval);
    List *items;
    int flags = 0;
    bool result = true;

    if (!SplitGUCList(rawstring, ',', &items)) {
        GUC_check_errdetail("Invalid list syntax in parameter \"%s\".", "debug_io_direct");
        result = false;
    } else {
        ListCell *cell;

        foreach(cell, items) {
            const char *item = (const char *) lfirst(cell);

            if (qz_strcasecmp(item, "data") == 0) {
                flags |= DIRECT_IO_DATA;
            } else if (qz_strcasecmp(item, "wal") == 0) {
                flags |= DIRECT_IO_WAL;
            } else if (qz_strcasecmp(item, "wal_init") == 0) {
                flags |= DIRECT_IO_WAL_INIT;
            } else {
                GUC_check_errdetail("Invalid option \"%s\".", item);
                result = false;
                break;
            }
        }
    }
    list_free(items);
    pfree(rawstring);
    if (!result)
        return false;

    int *flags_block = (int *) guc_malloc(LOG, sizeof(int));
    if (flags_block == nullptr)
        return false;
    *flags_block = flags;
    *extra = flags_block;
    return true;
}

void
assign_debug_io_direct(const char *newval, void *extra)
{
    io_direct_flags = *(int *) extra;
}
