/*
 * win32_shmem.cpp
 *    The main shared-memory segment: created by the overhold (or a standalone server) as a
 *    shared mapping of a memory file descriptor, and mapped by every child at exactly the
 *    creator's address, since the segment holds raw pointers.
 *
 * Relies on memfd_create and mmap, and on flock over a file of the data directory
 * (QZ_SHMEM_LOCK_FILE) to tell whether older processes still use a segment: the creator
 * takes an exclusive lock on a new open of that file and every child inherits the
 * descriptor, so the lock lives exactly as long as some attached process does, a crashed
 * one included. Another creator's attempt to lock the file fails meanwhile.
 *
 * Layout of the descriptor: the segment (header first) padded to a page, then one page of
 * trailer (magic, the lock's descriptor number, the size of what follows), then the
 * semaphore area if any (win32_sema.cpp). The trailer lets a child find everything from the
 * one descriptor number it inherits.
 *
 * Invariants:
 *  - UsedShmemSegAddr is set only while the segment is mapped there, UsedShmemSegID only
 *    while this process holds the descriptor.
 *  - A child maps the segment at UsedShmemSegAddr or not at all: never elsewhere.
 *  - The segment's and the lock's descriptors are close-on-exec: a command the server runs
 *    (an archive command, a pipe) must not inherit them, or a process it leaves behind
 *    would keep the segment "in use". The child launcher lets exactly the server's own
 *    children inherit them (qzwin32_inherit_child_descriptors, between fork and exec), and
 *    a child marks them close-on-exec again once it has attached.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>

#include "common/file_perm.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/pmsignal.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"

void *UsedShmemSegAddr = nullptr;
int UsedShmemSegID = -1;
void *ShmemProtectiveRegion = nullptr;
long QZSharedMemoryRetryDelay = 1000000L;

#define SHMEM_TRAILER_MAGIC 0x51A3E7C1
#define SHMEM_CREATE_ATTEMPTS 10

/* The page after the segment. */
typedef struct ShmemTrailer
{
    uint32 magic;
    int32 lock_fd;           /* the in-use lock; the same number in every attached process */
    uint64 semaphore_bytes;  /* size of the semaphore area after this page; 0 when none */
} ShmemTrailer;

static Size UsedShmemSegSize = 0;
static int shmem_lock_fd = -1;
static ShmemTrailer *shmem_trailer = nullptr; /* mapped with the semaphore area after it */
static Size shmem_trailer_mapped = 0;
/* A child's own reservation of the segment's range, replaced by the mapping. */
static bool segment_range_reserved = false;

static Size
page_size(void)
{
    return (Size) sysconf(_SC_PAGESIZE);
}

/* Where the trailer starts in the descriptor. */
static Size
trailer_offset(Size segment_size)
{
    return TYPEALIGN(page_size(), segment_size);
}

/* "Global/NorvexDB:" and the data directory's full path, as the segment's name. */
static char *
segment_name(void)
{
    char *full_path = realpath(DataDir, nullptr);

    if (full_path == nullptr)
        ereport(FATAL, errmsg("could not generate full pathname for datadir %s: error code %lu",
                              DataDir, (unsigned long) errno));
    char *name = psprintf("Global/NorvexDB:%s", full_path);
    free(full_path);
    return name;
}

static char *
lock_file_path(void)
{
    return psprintf("%s/%s", DataDir, QZ_SHMEM_LOCK_FILE);
}

/* Large pages are not available here: "on" refuses to start, "try" goes on without. */
static void
check_huge_pages(void)
{
    if (huge_pages != HUGE_PAGES_ON && huge_pages != HUGE_PAGES_TRY)
        return;

    int level = huge_pages == HUGE_PAGES_ON ? FATAL : DEBUG1;
    ereport(level, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("the processor does not support large pages"));
    ereport(DEBUG1, errmsg_internal("disabling huge pages"));
}

qz_noreturn static void
fail_create(const char *call, Size size, const char *name)
{
    int save_errno = errno;

    if (name != nullptr)
        ereport(FATAL, errmsg("could not create shared memory segment: error code %lu",
                              (unsigned long) save_errno),
                errdetail("Failed system call was %s(size=%zu, name=%s).", call, size, name));
    ereport(FATAL, errmsg("could not create shared memory segment: error code %lu",
                          (unsigned long) save_errno),
            errdetail("Failed system call was %s.", call));
    qz_unreachable();
}

/*
 * Opens the lock file and locks it exclusively, or returns -1 with errno EWOULDBLOCK when
 * some process holds it.
 */
static int
try_lock_segment_file(const char *path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, qz_file_create_mode);

    if (fd < 0)
        fail_create("open", 0, nullptr);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;

    int save_errno = errno;
    close(fd);
    errno = save_errno;
    if (errno != EWOULDBLOCK)
        fail_create("flock", 0, nullptr);
    return -1;
}

/* The in-use lock of a new segment, after waiting a while for old users to go away. */
static int
lock_segment_file(void)
{
    char *path = lock_file_path();

    for (int attempt = 1;; attempt++) {
        int fd = try_lock_segment_file(path);
        if (fd >= 0) {
            pfree(path);
            return fd;
        }
        if (attempt >= SHMEM_CREATE_ATTEMPTS)
            break;
        /* The old users may be on their way out. */
        qz_usleep(QZSharedMemoryRetryDelay);
    }
    ereport(FATAL, errmsg("pre-existing shared memory block is still in use"),
            errhint("Check if there are any old server processes still running, and "
                    "terminate them."));
    qz_unreachable();
}

/* Maps the trailer page and the semaphore area after it; false with errno on failure. */
static bool
map_trailer(int fd, Size segment_size, Size semaphore_bytes)
{
    Size length = page_size() + semaphore_bytes;
    void *address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         (off_t) trailer_offset(segment_size));

    if (address == MAP_FAILED)
        return false;
    shmem_trailer = (ShmemTrailer *) address;
    shmem_trailer_mapped = length;
    return true;
}

/* The trailer as the descriptor holds it; false when there is none of ours. */
static bool
read_trailer(int fd, Size segment_size, ShmemTrailer *trailer)
{
    ssize_t got = pread(fd, trailer, sizeof(*trailer), (off_t) trailer_offset(segment_size));

    return got == (ssize_t) sizeof(*trailer) && trailer->magic == SHMEM_TRAILER_MAGIC;
}

static void
unmap_trailer(void)
{
    if (shmem_trailer == nullptr)
        return;
    qzwin32_detach_semaphores();
    if (munmap(shmem_trailer, shmem_trailer_mapped) != 0)
        elog(LOG, "could not unmap view of shared memory: error code %lu", (unsigned long) errno);
    shmem_trailer = nullptr;
    shmem_trailer_mapped = 0;
}

/* Async-signal-safe: also used between fork and exec. */
static void
set_close_on_exec(int fd, bool close_on_exec)
{
    if (fd < 0)
        return;
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
        return;
    flags = close_on_exec ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    fcntl(fd, F_SETFD, flags);
}

void
qzwin32_inherit_child_descriptors(void)
{
    set_close_on_exec(UsedShmemSegID, false);
    set_close_on_exec(shmem_lock_fd, false);
    set_close_on_exec(OverholdHandle, false);
}

static void
shmem_exit_detach(int code, Datum arg)
{
    QZSharedMemoryDetach();
}

QZShmemHeader *
QZSharedMemoryCreate(Size size, QZShmemHeader **shim)
{
    Assert(UsedShmemSegAddr == nullptr);
    Assert(size >= sizeof(QZShmemHeader));

    /* Kept from here to exit: the address space near the segment stays free. */
    void *reserved = mmap(nullptr, QZ_SHMEM_PROTECTIVE_SIZE, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        ereport(FATAL, errmsg("could not reserve memory region: error code %lu",
                              (unsigned long) errno));
    ShmemProtectiveRegion = reserved;

    char *name = segment_name();

    check_huge_pages();

    int lock_fd = lock_segment_file();

    /* The kernel keeps the name for display only, up to 249 bytes. */
    char display_name[250];
    strlcpy(display_name, name, sizeof(display_name));
    int fd = memfd_create(display_name, MFD_CLOEXEC);
    if (fd < 0)
        fail_create("memfd_create", size, name);
    if (ftruncate(fd, (off_t) (trailer_offset(size) + page_size())) != 0)
        fail_create("ftruncate", size, name);

    void *address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED || !map_trailer(fd, size, 0))
        fail_create("mmap", 0, nullptr);
    shmem_trailer->magic = SHMEM_TRAILER_MAGIC;
    shmem_trailer->lock_fd = lock_fd;
    shmem_trailer->semaphore_bytes = 0;

    QZShmemHeader *header = (QZShmemHeader *) address;
    header->magic = QZShmemMagic;
    header->creatorPID = getpid();
    header->totalsize = size;
    header->freeoffset = sizeof(QZShmemHeader);
    header->dsm_control = 0;
    header->index = nullptr;

    UsedShmemSegID = fd;
    UsedShmemSegAddr = address;
    UsedShmemSegSize = size;
    shmem_lock_fd = lock_fd;
    pfree(name);

    on_shmem_exit(shmem_exit_detach, (Datum) 0);

    SetConfigOption("huge_pages_status", "off", QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);

    *shim = header;
    return header;
}

void *
qzwin32_shmem_extend(Size bytes)
{
    Assert(UsedShmemSegAddr != nullptr && shmem_trailer != nullptr);
    Assert(shmem_trailer->semaphore_bytes == 0);

    int fd = UsedShmemSegID;
    if (ftruncate(fd, (off_t) (trailer_offset(UsedShmemSegSize) + page_size() + bytes)) != 0)
        return nullptr;

    /* The trailer is mapped again, as one piece with the new area. */
    ShmemTrailer *old_trailer = shmem_trailer;
    Size old_mapped = shmem_trailer_mapped;
    if (!map_trailer(fd, UsedShmemSegSize, bytes))
        return nullptr;
    munmap(old_trailer, old_mapped);
    shmem_trailer->semaphore_bytes = bytes;
    return (char *) shmem_trailer + page_size();
}

bool
QZSharedMemoryIsInUse(unsigned long id1, unsigned long id2)
{
    char *path = lock_file_path();
    int fd = open(path, O_RDONLY);

    pfree(path);
    if (fd < 0)
        return false; /* never created, or removed: no segment to speak of */

    bool in_use = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    /* Closing the only descriptor of this open releases a lock that was taken. */
    close(fd);
    return in_use;
}

/* The segment's header as the descriptor holds it; false when it is no segment of ours. */
static bool
read_segment_header(int fd, QZShmemHeader *header)
{
    ssize_t got = pread(fd, header, sizeof(*header), 0);

    return got == (ssize_t) sizeof(*header) && header->magic == QZShmemMagic &&
           header->totalsize >= sizeof(QZShmemHeader);
}

bool
qzwin32_ReserveSharedMemoryRegion(void)
{
    QZShmemHeader header;

    Assert(UsedShmemSegAddr != nullptr && UsedShmemSegID >= 0);
    if (!read_segment_header(UsedShmemSegID, &header))
        ereport(FATAL, errmsg("reattaching to shared memory returned non-NorvexDB memory"));

    struct
    {
        void *address;
        Size size;
    } ranges[2] = {{ShmemProtectiveRegion, QZ_SHMEM_PROTECTIVE_SIZE},
                   {UsedShmemSegAddr, header.totalsize}};

    for (int i = 0; i < 2; i++) {
        if (ranges[i].address == nullptr)
            continue;
        void *address = mmap(ranges[i].address, ranges[i].size, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                             -1, 0);
        if (address == MAP_FAILED) {
            elog(LOG, "could not reserve shared memory region (addr=%p) for child %d: error code %lu",
                 ranges[i].address, (int) getpid(), (unsigned long) errno);
        } else if (address != ranges[i].address) {
            /* A kernel that takes the fixed address only as a hint put it elsewhere. */
            munmap(address, ranges[i].size);
            elog(LOG, "reserved shared memory region got incorrect address %p, expected %p",
                 address, ranges[i].address);
        } else {
            continue;
        }
        if (i == 1 && ShmemProtectiveRegion != nullptr)
            munmap(ShmemProtectiveRegion, QZ_SHMEM_PROTECTIVE_SIZE);
        return false;
    }
    segment_range_reserved = true;
    return true;
}

void
QZSharedMemoryReAttach(void)
{
    QZShmemHeader header;
    void *expected = UsedShmemSegAddr;
    int fd = UsedShmemSegID;

    Assert(expected != nullptr && fd >= 0);

    /* The reservations only kept the ranges free until now. */
    if (segment_range_reserved && ShmemProtectiveRegion != nullptr) {
        if (munmap(ShmemProtectiveRegion, QZ_SHMEM_PROTECTIVE_SIZE) != 0)
            ereport(FATAL, errmsg("failed to release reserved memory region (addr=%p): error code %lu",
                                  ShmemProtectiveRegion, (unsigned long) errno));
    }
    ShmemProtectiveRegion = nullptr;

    if (!read_segment_header(fd, &header))
        ereport(FATAL, errmsg("reattaching to shared memory returned non-NorvexDB memory"));

    /* Over this process's own reservation, or where nothing may be yet. */
    int fixed = segment_range_reserved ? MAP_FIXED : MAP_FIXED_NOREPLACE;
    void *address = mmap(expected, header.totalsize, PROT_READ | PROT_WRITE, MAP_SHARED | fixed,
                         fd, 0);
    segment_range_reserved = false;
    if (address == MAP_FAILED) {
        UsedShmemSegAddr = nullptr;
        ereport(FATAL, errmsg("could not reattach to shared memory (key=%p, addr=%p): error code %lu",
                              (void *) (intptr_t) fd, expected, (unsigned long) errno));
    }
    if (address != expected) {
        munmap(address, header.totalsize);
        UsedShmemSegAddr = nullptr;
        ereport(FATAL, errmsg("reattaching to shared memory returned unexpected address (got %p, expected %p)",
                              address, expected));
    }
    UsedShmemSegSize = header.totalsize;

    ShmemTrailer trailer;
    if (!read_trailer(fd, header.totalsize, &trailer))
        ereport(FATAL, errmsg("reattaching to shared memory returned non-NorvexDB memory"));
    if (!map_trailer(fd, header.totalsize, trailer.semaphore_bytes))
        ereport(FATAL, errmsg("could not reattach to shared memory (key=%p, addr=%p): error code %lu",
                              (void *) (intptr_t) fd, expected, (unsigned long) errno));
    shmem_lock_fd = trailer.lock_fd;
    /* Inherited for this process alone: commands it runs must not hold the segment. */
    set_close_on_exec(fd, true);
    set_close_on_exec(shmem_lock_fd, true);
    if (trailer.semaphore_bytes > 0)
        qzwin32_attach_semaphores((char *) shmem_trailer + page_size(), trailer.semaphore_bytes);

    dsm_set_control_handle(((QZShmemHeader *) address)->dsm_control);
}

void
QZSharedMemoryNoReAttach(void)
{
    QZShmemHeader header;
    ShmemTrailer trailer;

    Assert(UsedShmemSegID >= 0);

    bool readable = read_segment_header(UsedShmemSegID, &header);
    if (readable && read_trailer(UsedShmemSegID, header.totalsize, &trailer))
        shmem_lock_fd = trailer.lock_fd;

    /* Nothing was mapped; only this process's own reservations and descriptors go. */
    if (segment_range_reserved) {
        if (readable)
            munmap(UsedShmemSegAddr, header.totalsize);
        segment_range_reserved = false;
    } else {
        ShmemProtectiveRegion = nullptr;
    }
    UsedShmemSegAddr = nullptr;
    QZSharedMemoryDetach();
}

void
QZSharedMemoryDetach(void)
{
    if (ShmemProtectiveRegion != nullptr) {
        if (munmap(ShmemProtectiveRegion, QZ_SHMEM_PROTECTIVE_SIZE) != 0)
            elog(LOG, "failed to release reserved memory region (addr=%p): error code %lu",
                 ShmemProtectiveRegion, (unsigned long) errno);
        ShmemProtectiveRegion = nullptr;
    }

    unmap_trailer();

    if (UsedShmemSegAddr != nullptr) {
        if (munmap(UsedShmemSegAddr, UsedShmemSegSize) != 0)
            elog(LOG, "could not unmap view of shared memory: error code %lu",
                 (unsigned long) errno);
        UsedShmemSegAddr = nullptr;
        UsedShmemSegSize = 0;
    }

    if (UsedShmemSegID >= 0) {
        if (close(UsedShmemSegID) != 0)
            elog(LOG, "could not close handle to shared memory: error code %lu",
                 (unsigned long) errno);
        UsedShmemSegID = -1;
    }

    /* The last holder's close ends the lock: from then on, nobody uses the segment. */
    if (shmem_lock_fd >= 0) {
        close(shmem_lock_fd);
        shmem_lock_fd = -1;
    }
}

void
GetHugePageSize(Size *hugepagesize, int *mmap_flags)
{
    if (hugepagesize != nullptr)
        *hugepagesize = 0;
    if (mmap_flags != nullptr)
        *mmap_flags = 0;
}

bool
check_huge_page_size(int *newval, void **extra, GucSource source)
{
    if (*newval != 0) {
        GUC_check_errdetail("\"huge_page_size\" must be 0 on this platform.");
        return false;
    }
    return true;
}
