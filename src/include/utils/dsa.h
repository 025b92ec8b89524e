/*
 * utils/dsa.h
 *    Dynamic shared areas: an allocator whose memory is shared by several processes.
 *
 * An area lives in dynamic shared memory segments that each process maps at an address of
 * its own, so allocations are named by a dsa_relative_pointer (segment index and offset)
 * that means the same in every process and becomes a local address through
 * dsa_get_address. Other processes attach to an area by its dsa_handle.
 *
 * An area lives while its reference count is above zero: one reference for its creator,
 * one per attached process, one while pinned. Each process's mappings of the area's
 * segments end with the resource owner current at create or attach, unless
 * dsa_pin_mapping keeps them until the process exits.
 */
#ifndef UTILS_DSA_H
#define UTILS_DSA_H

#include "storage/dsm.h"

/* Segment index in bits 40-63, byte offset in bits 0-39; 0 is invalid. */
typedef uint64 dsa_relative_pointer;

/* The handle of the segment holding the area's control record; 0 for an area in place. */
typedef dsm_handle dsa_handle;

#define InvalidDsaPointer ((dsa_relative_pointer) 0)
#define DsaPointerIsValid(pointer) ((pointer) != InvalidDsaPointer)
#define DSA_HANDLE_INVALID ((dsa_handle) DSM_HANDLE_INVALID)

/* Allocation flags. */
#define DSA_FLAG_HUGE 0x01   /* sizes above 0x3FFFFFFF allowed (top bit must be clear) */
#define DSA_FLAG_NO_OOM 0x02 /* return InvalidDsaPointer instead of raising out of memory */
#define DSA_FLAG_ZERO 0x04   /* zero the memory */

/* The segment sizes callers pass to dsa_create_ext. */
#define DSA_DEFAULT_INIT_SEGMENT_SIZE ((size_t) 1048576)
#define DSA_MAX_SEGMENT_SIZE ((size_t) 1 << 40)

typedef struct dsa_area dsa_area;

dsa_area *dsa_create_ext(int tranche_id, size_t init_segment_size, size_t max_segment_size);
dsa_area *dsa_create_in_place_ext(void *place, size_t size, int tranche_id,
                                  dsm_segment *segment, size_t init_segment_size,
                                  size_t max_segment_size);
dsa_area *dsa_attach(dsa_handle handle);
dsa_area *dsa_attach_in_place(void *place, dsm_segment *segment);
void dsa_detach(dsa_area *area);

void dsa_release_in_place(void *place);
void dsa_on_dsm_detach_release_in_place(dsm_segment *segment, Datum place);
void dsa_on_shmem_exit_release_in_place(int code, Datum place);

void dsa_pin(dsa_area *area);
void dsa_unpin(dsa_area *area);
void dsa_pin_mapping(dsa_area *area);

void dsa_set_size_limit(dsa_area *area, size_t limit);
size_t dsa_get_total_size(dsa_area *area);
dsa_handle dsa_get_handle(dsa_area *area);
size_t dsa_minimum_size(void);

dsa_relative_pointer dsa_allocate_extended(dsa_area *area, size_t size, int flags);
void dsa_free(dsa_area *area, dsa_relative_pointer pointer);
void *dsa_get_address(dsa_area *area, dsa_relative_pointer pointer);
void dsa_trim(dsa_area *area);
void dsa_dump(dsa_area *area);

#endif /* UTILS_DSA_H */
