/*
 * dsm.cpp
 *    Dynamic shared memory segments.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the segments with a control segment
 * in the main shared memory, a preallocated area and clean-up after crashed processes.
 * This one makes each segment a POSIX shared-memory object named "/NorvexDB.<handle>" and
 * keeps the segment's reference count in a page of its own in front of the caller's
 * memory, so that any process (a forked child or not) can attach by handle. There is no
 * limit on the number of segments, and no control segment: dsm_set_control_handle only
 * remembers the handle a child finds in the main segment's header, the preallocated area
 * takes no room in the main segment and the overhold makes no control segment.
 *
 * Reference count, under the spinlock of that page: 0 the segment is gone, 1 it is going
 * away, 2 or more it is live (one for its existence, one per mapping process, one while
 * pinned). The process that brings the count down to 1 sets it to 0 and removes the name;
 * an attach that finds fewer than 2 fails as if the name were gone. The mappings of other
 * processes stay valid until they unmap.
 *
 * Descriptors are process-local, in TopMemoryContext, on a list newest first. A mapping
 * made while CurrentResourceOwner is set is remembered there and ends with the owner.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "lib/ilist.h"
#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/spin.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#define DSM_SEGMENT_MAGIC 0x9A503D32
/* The shared page in front of the caller's memory; keeps that memory page-aligned. */
#define DSM_SHARED_PAGE_SIZE 4096
#define DSM_NAME_SIZE 64

typedef struct DsmSharedPage
{
    uint32 magic;
    slock_t mutex;
    uint32 reference_count;
    bool pinned;
} DsmSharedPage;

typedef struct DsmDetachCallback
{
    slist_node node;
    on_dsm_detach_callback function;
    Datum arg;
} DsmDetachCallback;

struct dsm_segment
{
    dring_node node;          /* in the process's list, newest first */
    ResourceOwner owner;      /* null when the mapping lasts until process exit */
    dsm_handle handle;
    bool counted;             /* this mapping holds a reference in the shared count */
    char *mapping;            /* the shared page; the caller's memory follows it */
    Size mapped_size;         /* bytes of the caller's memory */
    slist_head callbacks;     /* newest first */
};

static dring_head segment_list;

static void release_dsm_resource(Datum value);
static char *describe_dsm_resource(Datum value);

static const ResourceKindDesc dsm_resource_kind = {
    "dynamic shared memory segment", RESOURCE_RELEASE_BEFORE_LOCKS, RELEASE_PRIO_DSMS,
    release_dsm_resource, describe_dsm_resource};

static void
segment_name(char *name, dsm_handle handle)
{
    qz_snprintf(name, DSM_NAME_SIZE, "/NorvexDB.%u", handle);
}

/* Lack of memory is out of memory; everything else a file-access failure. */
static int
errcode_for_segment(int error_number)
{
    if (error_number == ENOMEM || error_number == ENOSPC || error_number == EFBIG)
        return errcode(ERRCODE_OUT_OF_MEMORY);
    errno = error_number;
    return errcode_for_file_access();
}

static DsmSharedPage *
shared_page(dsm_segment *segment)
{
    return (DsmSharedPage *) segment->mapping;
}

/*
 * Drops one reference; the process that leaves only the existence reference destroys the
 * segment. The caller still maps the shared page.
 */
static void
drop_reference(DsmSharedPage *page, dsm_handle handle)
{
    bool destroy;

    SpinLockAcquire(&page->mutex);
    Assert(page->reference_count >= 2);
    page->reference_count--;
    destroy = page->reference_count == 1;
    if (destroy)
        page->reference_count = 0;
    SpinLockRelease(&page->mutex);

    if (destroy) {
        char name[DSM_NAME_SIZE];

        segment_name(name, handle);
        if (shm_unlink(name) != 0 && errno != ENOENT)
            ereport(WARNING, errcode_for_file_access(),
                    errmsg("could not remove shared memory segment \"%s\": %m", name));
    }
}

/*
 * A descriptor for a new mapping. Room in the owner is made first, so that remembering
 * the mapping later cannot fail.
 */
static dsm_segment *
new_descriptor(void)
{
    if (CurrentResourceOwner != nullptr)
        ResourceOwnerEnlarge(CurrentResourceOwner);
    return (dsm_segment *) MemoryContextAllocZero(TopMemoryContext, sizeof(dsm_segment));
}

/* Makes a mapped descriptor known to the process and to its owner. */
static void
register_descriptor(dsm_segment *segment)
{
    dring_insert_first(&segment_list, &segment->node);
    segment->owner = CurrentResourceOwner;
    if (segment->owner != nullptr)
        ResourceOwnerRemember(segment->owner, PointerGetDatum(segment), &dsm_resource_kind);
}

dsm_segment *
dsm_create(Size size, int flags)
{
    dsm_segment *segment = new_descriptor();
    char name[DSM_NAME_SIZE];
    dsm_handle handle;
    int fd;

    /* Even handles name segments of their own; draw again on a clash. */
    for (;;) {
        uint32 random_bits = 0;

        if (!qz_strong_random(&random_bits, sizeof(random_bits)))
            random_bits = (uint32) getpid() ^ (uint32) (uintptr_t) segment ^ (uint32) time(nullptr);
        handle = random_bits << 1;
        if (handle == DSM_HANDLE_INVALID)
            continue;
        segment_name(name, handle);
        fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            break;
        if (errno == EEXIST)
            continue;
        int saved_errno = errno;
        pfree(segment);
        ereport(ERROR, errcode_for_segment(saved_errno),
                errmsg("could not create shared memory segment \"%s\": %m", name));
    }

    /* Reserve the memory now, so that touching it later cannot fault for lack of it. */
    Size total_size = DSM_SHARED_PAGE_SIZE + size;
    int error_number = posix_fallocate(fd, 0, (off_t) total_size);
    void *mapping = MAP_FAILED;
    if (error_number == 0) {
        mapping = mmap(nullptr, total_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED)
            error_number = errno;
    }
    close(fd);
    if (mapping == MAP_FAILED) {
        shm_unlink(name);
        pfree(segment);
        if ((flags & DSM_CREATE_NULL_IF_FULL) != 0 && error_number != 0 &&
            (error_number == ENOSPC || error_number == ENOMEM))
            return nullptr;
        errno = error_number;
        ereport(ERROR, errcode_for_segment(error_number),
                errmsg("could not resize shared memory segment \"%s\" to %zu bytes: %m", name,
                       total_size));
    }

    DsmSharedPage *page = (DsmSharedPage *) mapping;
    page->magic = DSM_SEGMENT_MAGIC;
    SpinLockInit(&page->mutex);
    page->reference_count = 2; /* existence and this mapping */
    page->pinned = false;

    segment->handle = handle;
    segment->counted = true;
    segment->mapping = (char *) mapping;
    segment->mapped_size = size;
    register_descriptor(segment);
    return segment;
}

/*
 * Maps the whole object of an existing segment; null when it is gone. The caller is told
 * the mapping's length through size.
 */
static char *
map_existing(dsm_handle handle, Size *size)
{
    char name[DSM_NAME_SIZE];
    struct stat status;

    segment_name(name, handle);
    int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            return nullptr;
        ereport(ERROR, errcode_for_segment(errno),
                errmsg("could not open shared memory segment \"%s\": %m", name));
    }
    if (fstat(fd, &status) != 0) {
        int saved_errno = errno;
        close(fd);
        errno = saved_errno;
        ereport(ERROR, errcode_for_segment(saved_errno),
                errmsg("could not stat shared memory segment \"%s\": %m", name));
    }
    /* A segment still being set up by its creator is not there yet. */
    if ((Size) status.st_size < DSM_SHARED_PAGE_SIZE) {
        close(fd);
        return nullptr;
    }
    void *mapping =
        mmap(nullptr, (size_t) status.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int saved_errno = errno;
    close(fd);
    if (mapping == MAP_FAILED) {
        errno = saved_errno;
        ereport(ERROR, errcode_for_segment(saved_errno),
                errmsg("could not map shared memory segment \"%s\": %m", name));
    }
    *size = (Size) status.st_size;
    return (char *) mapping;
}

dsm_segment *
dsm_attach(dsm_handle handle)
{
    if (dsm_find_mapping(handle) != nullptr)
        elog(ERROR, "can't attach the same segment more than once");

    dsm_segment *segment = new_descriptor();
    Size total_size = 0;
    char *mapping = nullptr;

    QZ_TRY();
    {
        mapping = map_existing(handle, &total_size);
    }
    QZ_CATCH();
    {
        pfree(segment);
        qz_re_throw();
    }
    QZ_END_TRY();
    if (mapping == nullptr) {
        pfree(segment);
        return nullptr;
    }

    DsmSharedPage *page = (DsmSharedPage *) mapping;
    bool is_live;
    SpinLockAcquire(&page->mutex);
    is_live = page->magic == DSM_SEGMENT_MAGIC && page->reference_count >= 2;
    if (is_live)
        page->reference_count++;
    SpinLockRelease(&page->mutex);
    if (!is_live) {
        munmap(mapping, total_size);
        pfree(segment);
        return nullptr;
    }

    segment->handle = handle;
    segment->counted = true;
    segment->mapping = mapping;
    segment->mapped_size = total_size - DSM_SHARED_PAGE_SIZE;
    register_descriptor(segment);
    return segment;
}

void
dsm_detach(dsm_segment *segment)
{
    /* Each record leaves the list before its callback runs: a failing one never reruns. */
    HOLD_INTERRUPTS();
    while (!slist_is_empty(&segment->callbacks)) {
        DsmDetachCallback *record =
            slist_container(DsmDetachCallback, node, slist_remove_first(&segment->callbacks));
        on_dsm_detach_callback function = record->function;
        Datum arg = record->arg;

        pfree(record);
        function(segment, arg);
    }
    RESUME_INTERRUPTS();

    if (segment->mapping != nullptr) {
        /* The count lives in the mapping, so it drops before the unmap. */
        if (segment->counted)
            drop_reference(shared_page(segment), segment->handle);
        if (munmap(segment->mapping, DSM_SHARED_PAGE_SIZE + segment->mapped_size) != 0) {
            char name[DSM_NAME_SIZE];

            segment_name(name, segment->handle);
            ereport(WARNING, errcode_for_file_access(),
                    errmsg("could not unmap shared memory segment \"%s\": %m", name));
        }
        segment->mapping = nullptr;
    }

    if (segment->owner != nullptr)
        ResourceOwnerForget(segment->owner, PointerGetDatum(segment), &dsm_resource_kind);
    dring_unlink(&segment->node);
    pfree(segment);
}

void
dsm_pin_mapping(dsm_segment *segment)
{
    if (segment->owner != nullptr) {
        ResourceOwnerForget(segment->owner, PointerGetDatum(segment), &dsm_resource_kind);
        segment->owner = nullptr;
    }
}

void
dsm_pin_segment(dsm_segment *segment)
{
    DsmSharedPage *page = shared_page(segment);
    bool already_pinned;

    SpinLockAcquire(&page->mutex);
    already_pinned = page->pinned;
    if (!already_pinned) {
        page->pinned = true;
        page->reference_count++;
    }
    SpinLockRelease(&page->mutex);
    if (already_pinned)
        elog(ERROR, "cannot pin a segment that is already pinned");
}

void
dsm_unpin_segment(dsm_handle handle)
{
    dsm_segment *mapped = dsm_find_mapping(handle);
    char *mapping;
    Size total_size = 0;

    /* Without a mapping of our own, the shared page is mapped just for this. */
    if (mapped != nullptr && mapped->mapping != nullptr)
        mapping = mapped->mapping;
    else {
        mapping = map_existing(handle, &total_size);
        if (mapping == nullptr)
            elog(ERROR, "cannot unpin unknown segment handle");
    }

    DsmSharedPage *page = (DsmSharedPage *) mapping;
    bool is_known;
    bool was_pinned = false;
    SpinLockAcquire(&page->mutex);
    is_known = page->magic == DSM_SEGMENT_MAGIC && page->reference_count >= 2;
    if (is_known) {
        was_pinned = page->pinned;
        page->pinned = false;
    }
    SpinLockRelease(&page->mutex);

    if (is_known && was_pinned)
        drop_reference(page, handle);
    if (total_size > 0)
        munmap(mapping, total_size);
    if (!is_known)
        elog(ERROR, "cannot unpin unknown segment handle");
    if (!was_pinned)
        elog(ERROR, "cannot unpin a segment that is not pinned");
}

dsm_segment *
dsm_find_mapping(dsm_handle handle)
{
    dring_iter iter;

    dring_foreach(iter, &segment_list)
    {
        dsm_segment *segment = dring_container(dsm_segment, node, iter.cur);
        if (segment->handle == handle)
            return segment;
    }
    return nullptr;
}

void *
dsm_segment_address(dsm_segment *segment)
{
    Assert(segment->mapping != nullptr);
    return segment->mapping + DSM_SHARED_PAGE_SIZE;
}

Size
dsm_segment_map_length(dsm_segment *segment)
{
    return segment->mapped_size;
}

dsm_handle
dsm_segment_handle(dsm_segment *segment)
{
    return segment->handle;
}

void
on_dsm_detach(dsm_segment *segment, on_dsm_detach_callback function, Datum arg)
{
    DsmDetachCallback *record = (DsmDetachCallback *) MemoryContextAlloc(
        TopMemoryContext, sizeof(DsmDetachCallback));

    record->function = function;
    record->arg = arg;
    slist_insert_first(&segment->callbacks, &record->node);
}

void
reset_on_dsm_detach(void)
{
    dring_iter iter;

    dring_foreach(iter, &segment_list)
    {
        dsm_segment *segment = dring_container(dsm_segment, node, iter.cur);

        while (!slist_is_empty(&segment->callbacks))
            pfree(slist_container(DsmDetachCallback, node,
                                  slist_remove_first(&segment->callbacks)));
        segment->counted = false;
    }
}

/* The control segment's handle from the main segment's header; nothing uses it yet. */
static dsm_handle dsm_control_handle = DSM_HANDLE_INVALID;

void
dsm_set_control_handle(dsm_handle handle)
{
    dsm_control_handle = handle;
}

void
dsm_backend_shutdown(void)
{
    while (!dring_is_empty(&segment_list))
        dsm_detach(dring_container(dsm_segment, node, dring_first(&segment_list)));
}

void
dsm_detach_all(void)
{
    dsm_backend_shutdown();
}

static void
release_dsm_resource(Datum value)
{
    dsm_segment *segment = (dsm_segment *) DatumGetPointer(value);

    /* The owner is being released and forgets the item itself. */
    segment->owner = nullptr;
    dsm_detach(segment);
}

static char *
describe_dsm_resource(Datum value)
{
    dsm_segment *segment = (dsm_segment *) DatumGetPointer(value);

    return psprintf("dynamic shared memory segment %u", dsm_segment_handle(segment));
}

Size
dsm_estimate_size(void)
{
    return 0;
}

void
dsm_shmem_init(void)
{
}

void
dsm_overhold_startup(struct QZShmemHeader *shim)
{
    Assert(shim != nullptr);
}
