/*
 * storage/dsm.h
 *    Dynamic shared memory segments: shared memory created on demand, named by a 32-bit
 *    handle that any process can pass to another and attach.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the segments with their control
 * segment and preallocated area (see dsm.cpp for what this one does).
 *
 * A segment lives while some process maps it or it is pinned. A mapping made while
 * CurrentResourceOwner is set ends with that owner, unless dsm_pin_mapping keeps it until
 * the process exits.
 */
#ifndef STORAGE_DSM_H
#define STORAGE_DSM_H

typedef uint32 dsm_handle;
typedef struct dsm_segment dsm_segment;

#define DSM_HANDLE_INVALID ((dsm_handle) 0)

/* dsm_create flag: return null instead of failing when no segment can be made. */
#define DSM_CREATE_NULL_IF_FULL 0x1

typedef void (*on_dsm_detach_callback)(dsm_segment *segment, Datum arg);

dsm_segment *dsm_create(Size size, int flags);
/* Null when no segment with the handle exists any more. */
dsm_segment *dsm_attach(dsm_handle handle);
void dsm_detach(dsm_segment *segment);

void dsm_pin_mapping(dsm_segment *segment);
void dsm_pin_segment(dsm_segment *segment);
void dsm_unpin_segment(dsm_handle handle);

dsm_segment *dsm_find_mapping(dsm_handle handle);
void *dsm_segment_address(dsm_segment *segment);
Size dsm_segment_map_length(dsm_segment *segment);
dsm_handle dsm_segment_handle(dsm_segment *segment);

/* Callbacks run (newest first) when the segment is detached, also at process exit. */
void on_dsm_detach(dsm_segment *segment, on_dsm_detach_callback function, Datum arg);
/*
 * Forgets every on-detach callback of every mapping and marks the mappings as not counted,
 * so that a child process detaching what it inherited changes nothing for the others.
 */
void reset_on_dsm_detach(void);

/*
 * A child re-attaching the main segment learns the handle of the control segment, which the
 * creator recorded in the main segment's header. This placeholder has no control segment:
 * it only remembers the handle.
 */
void dsm_set_control_handle(dsm_handle handle);

/*
 * The main segment's part of dynamic shared memory: the size of the preallocated area, its
 * creation or attachment, and the overhold's creation of the control segment, whose handle
 * it records in the main segment's header.
 */
struct QZShmemHeader;
Size dsm_estimate_size(void);
void dsm_shmem_init(void);
void dsm_overhold_startup(struct QZShmemHeader *shim);

/* Detaches every segment still mapped (process exit). */
void dsm_backend_shutdown(void);
void dsm_detach_all(void);

#endif /* STORAGE_DSM_H */
