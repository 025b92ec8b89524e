/*
 * access/detoast.h
 *    Turning any stored form of a variable-length value back into a plain value.
 *
 * PLACEHOLDER until out-of-line storage and compression exist: values with a 1-byte header
 * and plain values are handled; compressed and external values cannot occur yet and are
 * refused.
 */
#ifndef ACCESS_DETOAST_H
#define ACCESS_DETOAST_H

#include "varatt.h"

/* A plain 4-byte-header value: the value itself when already plain, else a new copy. */
struct varlena *detoast_attr(struct varlena *value);

/*
 * A new plain value holding count bytes of the value's data from byte first on (count < 0:
 * to the end); an empty value when first lies beyond the data.
 */
struct varlena *detoast_attr_slice(struct varlena *value, int32 first, int32 count);

#endif /* ACCESS_DETOAST_H */
