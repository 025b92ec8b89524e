/*
 * utils/expandeddatum.h
 *    Expanded objects: in-memory forms of variable-length values that generic code reaches
 *    through a header and a two-slot method table, and passes as 10-byte external pointers
 *    (read-write tag 3, read-only tag 2) holding the header's address.
 *
 * PLACEHOLDER until arrays, ranges and records are built: the header, the method table and
 * the calls that row forming and detoasting make (see expandeddatum.cpp).
 */
#ifndef UTILS_EXPANDEDDATUM_H
#define UTILS_EXPANDEDDATUM_H

#include "varatt.h"

struct ExpandedObjectHeader;

/* The operations every kind of expanded object supplies. */
typedef struct ExpandedObjectOps
{
    /* Bytes the flat form needs. */
    Size (*get_flat_size)(struct ExpandedObjectHeader *header);
    /* Writes the flat form, length word included, into a maximally aligned buffer. */
    void (*flatten_into)(struct ExpandedObjectHeader *header, void *result, Size size);
} ExpandedObjectOps;

/* The size of an expanded pointer value: header byte, tag and an address. */
#define EXPANDED_POINTER_SIZE (VARHDRSZ_EXTERNAL + sizeof(varatt_expanded))

/* The header that starts every expanded object. */
typedef struct ExpandedObjectHeader
{
    int32 vl_len_;                              /* always -1: tells it from a flat value */
    const ExpandedObjectOps *eoh_methods;
    MemoryContext eoh_context;                  /* holds the object, this header included */
    char eoh_rw_ptr[EXPANDED_POINTER_SIZE];     /* the read-write pointer value */
    char eoh_ro_ptr[EXPANDED_POINTER_SIZE];     /* the read-only pointer value */
} ExpandedObjectHeader;

/* Fills the header of a new object allocated in context. */
void EOH_init_header(ExpandedObjectHeader *header, const ExpandedObjectOps *methods,
                     MemoryContext context);
Size EOH_get_flat_size(ExpandedObjectHeader *header);
void EOH_flatten_into(ExpandedObjectHeader *header, void *result, Size size);

/* The header an expanded pointer of either tag addresses; the caller checks the form. */
ExpandedObjectHeader *DatumGetEOHP(Datum value);

/* The pointer values of an object, as Datums. */
#define EOHPGetRWDatum(header) PointerGetDatum((header)->eoh_rw_ptr)
#define EOHPGetRODatum(header) PointerGetDatum((header)->eoh_ro_ptr)

#endif /* UTILS_EXPANDEDDATUM_H */
