/*
 * access/detoast.h
 *    Turning any stored form of a variable-length value (1-byte header, compressed, or an
 *    external pointer: on-disk, indirect or expanded) back into a plain value, whole or as
 *    a byte range, and the size functions over every form.
 *
 * The routines return their input unchanged when nothing needs doing, so callers compare
 * pointers to decide whether to free.
 */
#ifndef ACCESS_DETOAST_H
#define ACCESS_DETOAST_H

#include "varatt.h"

/* The total size of a value in any form (external pointers: the pointer's size). */
Size varsize_any(const void *value);

/* The size the value has when plain with a 4-byte header. */
Size toast_raw_datum_size(Datum value);
/* The size it physically occupies (out of line: the stored bytes). */
Size toast_datum_size(Datum value);

/*
 * External pointers made self-contained: the on-disk value fetched (still compressed if
 * stored so), indirect pointers followed, expanded objects flattened; any other value is
 * returned unchanged.
 */
struct varlena *detoast_external_attr(struct varlena *value);

/* A plain 4-byte-header value: the value itself when already plain, else a new one. */
struct varlena *detoast_attr(struct varlena *value);

/*
 * A new plain value holding slice_length bytes of the value's data from slice_offset on
 * (slice_length < 0: to the end); an empty value when the offset lies beyond the data.
 */
struct varlena *detoast_attr_slice(struct varlena *value, int32 slice_offset,
                                   int32 slice_length);

/* Decompression of an inline compressed value by its method id. */
struct varlena *toast_decompress_datum(struct varlena *value);
struct varlena *toast_decompress_datum_slice(struct varlena *value, int32 slice_length);

/* The chunks of an on-disk pointer's value, whole or from a byte range. */
struct varlena *toast_fetch_datum(struct varlena *value);
struct varlena *toast_fetch_datum_slice(struct varlena *value, int32 slice_offset,
                                        int32 slice_length);

#endif /* ACCESS_DETOAST_H */
