/*
 * varatt.h
 *    The headers of variable-length values (text, bytea, arrays, composite values and every
 *    other type of length -1): their forms, sizes and data pointers.
 *
 * The first byte of a value selects its form (header words are little-endian):
 *   low two bits 00  4-byte header, plain: total length = word >> 2, at most 0x3FFFFFFF
 *   low two bits 10  4-byte header, compressed: a second word holds the uncompressed size
 *                    (bits 0-29) and the compression method (bits 30-31)
 *   exactly 0x01     external pointer: a tag byte, then the pointer body, unaligned
 *   other odd value  1-byte header: total length = byte >> 1, 1 to 127, never aligned
 * Only a plain 4-byte-header value may be read through VARSIZE/VARDATA; code that may meet
 * any form reads through VARSIZE_ANY/VARDATA_ANY or expands the value first (fmgr.h).
 */
#ifndef VARATT_H
#define VARATT_H

/* A variable-length value; never declared directly, only pointed to. */
struct varlena
{
    char vl_len_[4]; /* header; do not touch directly */
    char vl_dat[];   /* data */
};

#define VARHDRSZ ((int32) sizeof(int32))

typedef struct varlena text;
typedef struct varlena bytea;
typedef struct varlena BpChar; /* blank-padded char(n) */
typedef struct varlena VarChar; /* varchar(n) */

/* The three header layouts. */
typedef union
{
    struct
    {
        uint32 va_header;
        char va_data[];
    } va_4byte;
    struct
    {
        uint32 va_header;
        uint32 va_tcinfo; /* uncompressed size (bits 0-29) and method (bits 30-31) */
        char va_data[];
    } va_compressed;
} varattrib_4b;

typedef struct
{
    uint8 va_header;
    char va_data[];
} varattrib_1b;

typedef struct
{
    uint8 va_header; /* always 0x01 */
    uint8 va_tag;    /* kind of external pointer */
    char va_data[];  /* the pointer body */
} varattrib_1b_e;

/* External pointer tags. */
typedef enum vartag_external
{
    VARTAG_INDIRECT = 1,
    VARTAG_EXPANDED_RO = 2,
    VARTAG_EXPANDED_RW = 3,
    VARTAG_ONDISK = 18,
} vartag_external;

/*
 * The body of an on-disk external pointer: a value stored in a table's out-of-line table.
 * It sits unaligned in rows, so it is always copied out (VARATT_EXTERNAL_GET_POINTER).
 */
typedef struct ToastPointer
{
    int32 raw_size;       /* size before compression, a 4-byte header included */
    uint32 stored_info;   /* bytes stored (bits 0-29) and compression method (bits 30-31) */
    Oid value_id;         /* identifier of the value's chunk rows */
    Oid toast_relation;   /* the out-of-line table holding them */
} ToastPointer;

StaticAssertDecl(sizeof(ToastPointer) == 16, "an on-disk external pointer body is 16 bytes");

/* The body of an indirect pointer: the address of another value in memory. */
typedef struct varatt_indirect
{
    struct varlena *pointer;
} varatt_indirect;

/* The body of an expanded pointer: the address of an expanded object's header. */
struct ExpandedObjectHeader;
typedef struct varatt_expanded
{
    struct ExpandedObjectHeader *eohptr;
} varatt_expanded;

/* Body sizes of the external pointer kinds: an address, or the 16-byte on-disk pointer. */
#define VARTAG_SIZE(tag)                                                         \
    ((tag) == VARTAG_INDIRECT || (tag) == VARTAG_EXPANDED_RO ||                  \
             (tag) == VARTAG_EXPANDED_RW                                         \
         ? (Size) sizeof(void *)                                                 \
         : (tag) == VARTAG_ONDISK ? (Size) 16 : (Size) 0)

#define VARHDRSZ_SHORT offsetof(varattrib_1b, va_data)
#define VARATT_SHORT_MAX 0x7F
#define VARHDRSZ_EXTERNAL offsetof(varattrib_1b_e, va_data)
#define VARHDRSZ_COMPRESSED offsetof(varattrib_4b, va_compressed.va_data)

/* Form tests on the first header byte. */
#define VARATT_IS_4B(PTR) ((((const varattrib_1b *) (PTR))->va_header & 0x01) == 0x00)
#define VARATT_IS_4B_U(PTR) ((((const varattrib_1b *) (PTR))->va_header & 0x03) == 0x00)
#define VARATT_IS_4B_C(PTR) ((((const varattrib_1b *) (PTR))->va_header & 0x03) == 0x02)
#define VARATT_IS_1B(PTR) ((((const varattrib_1b *) (PTR))->va_header & 0x01) == 0x01)
#define VARATT_IS_1B_E(PTR) ((((const varattrib_1b *) (PTR))->va_header) == 0x01)
#define VARATT_NOT_PAD_BYTE(PTR) (*((const uint8 *) (PTR)) != 0)

#define VARSIZE_4B(PTR) ((((const varattrib_4b *) (PTR))->va_4byte.va_header >> 2) & 0x3FFFFFFF)
#define VARSIZE_1B(PTR) ((((const varattrib_1b *) (PTR))->va_header >> 1) & 0x7F)
#define VARTAG_1B_E(PTR) (((const varattrib_1b_e *) (PTR))->va_tag)

#define SET_VARSIZE_4B(PTR, len) (((varattrib_4b *) (PTR))->va_4byte.va_header = (((uint32) (len)) << 2))
#define SET_VARSIZE_4B_C(PTR, len) \
    (((varattrib_4b *) (PTR))->va_4byte.va_header = (((uint32) (len)) << 2) | 0x02)
#define SET_VARSIZE_1B(PTR, len) (((varattrib_1b *) (PTR))->va_header = (((uint8) (len)) << 1) | 0x01)
#define SET_VARTAG_1B_E(PTR, tag) \
    (((varattrib_1b_e *) (PTR))->va_header = 0x01, ((varattrib_1b_e *) (PTR))->va_tag = (tag))

#define VARDATA_4B(PTR) (((varattrib_4b *) (PTR))->va_4byte.va_data)
#define VARDATA_4B_C(PTR) (((varattrib_4b *) (PTR))->va_compressed.va_data)
#define VARDATA_1B(PTR) (((varattrib_1b *) (PTR))->va_data)
#define VARDATA_1B_E(PTR) (((varattrib_1b_e *) (PTR))->va_data)

/* Plain values with a 4-byte header (the form functions build and most of them read). */
#define VARDATA(PTR) VARDATA_4B(PTR)
#define VARSIZE(PTR) VARSIZE_4B(PTR)
#define SET_VARSIZE(PTR, len) SET_VARSIZE_4B(PTR, len)
#define SET_VARSIZE_SHORT(PTR, len) SET_VARSIZE_1B(PTR, len)
#define SET_VARSIZE_COMPRESSED(PTR, len) SET_VARSIZE_4B_C(PTR, len)
#define VARSIZE_SHORT(PTR) VARSIZE_1B(PTR)
#define VARDATA_SHORT(PTR) VARDATA_1B(PTR)
#define VARTAG_EXTERNAL(PTR) VARTAG_1B_E(PTR)
#define VARSIZE_EXTERNAL(PTR) (VARHDRSZ_EXTERNAL + VARTAG_SIZE(VARTAG_EXTERNAL(PTR)))
#define VARDATA_EXTERNAL(PTR) VARDATA_1B_E(PTR)

#define VARATT_IS_COMPRESSED(PTR) VARATT_IS_4B_C(PTR)
#define VARATT_IS_EXTERNAL(PTR) VARATT_IS_1B_E(PTR)
#define VARATT_IS_EXTERNAL_ONDISK(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && VARTAG_EXTERNAL(PTR) == VARTAG_ONDISK)
#define VARATT_IS_SHORT(PTR) VARATT_IS_1B(PTR)
#define VARATT_IS_EXTERNAL_INDIRECT(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && VARTAG_EXTERNAL(PTR) == VARTAG_INDIRECT)
#define VARATT_IS_EXTERNAL_EXPANDED_RO(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && VARTAG_EXTERNAL(PTR) == VARTAG_EXPANDED_RO)
#define VARATT_IS_EXTERNAL_EXPANDED_RW(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && VARTAG_EXTERNAL(PTR) == VARTAG_EXPANDED_RW)
#define VARATT_IS_EXTERNAL_EXPANDED(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && (VARTAG_EXTERNAL(PTR) == VARTAG_EXPANDED_RO || \
                                 VARTAG_EXTERNAL(PTR) == VARTAG_EXPANDED_RW))
#define VARATT_IS_EXTERNAL_NON_EXPANDED(PTR) \
    (VARATT_IS_EXTERNAL(PTR) && !VARATT_IS_EXTERNAL_EXPANDED(PTR))
/* Anything but a plain 4-byte header: short, compressed or external. */
#define VARATT_IS_EXTENDED(PTR) (!VARATT_IS_4B_U(PTR))

/* A plain value of this total size could be stored with a 1-byte header instead. */
#define VARATT_CAN_MAKE_SHORT(PTR) \
    (VARATT_IS_4B_U(PTR) && (VARSIZE(PTR) - VARHDRSZ + VARHDRSZ_SHORT) <= VARATT_SHORT_MAX)

/* The total size of a plain value once converted to a 1-byte header. */
#define VARATT_CONVERTED_SHORT_SIZE(PTR) (VARSIZE(PTR) - VARHDRSZ + VARHDRSZ_SHORT)

/* The compression info word: the uncompressed data size and the method id. */
#define VARLENA_EXTSIZE_BITS 30
#define VARLENA_EXTSIZE_MASK ((1U << VARLENA_EXTSIZE_BITS) - 1)
#define VARDATA_COMPRESSED_GET_EXTSIZE(PTR) \
    (((const varattrib_4b *) (PTR))->va_compressed.va_tcinfo & VARLENA_EXTSIZE_MASK)
#define VARDATA_COMPRESSED_GET_COMPRESS_METHOD(PTR) \
    (((const varattrib_4b *) (PTR))->va_compressed.va_tcinfo >> VARLENA_EXTSIZE_BITS)

/* The on-disk pointer body of an external value, copied out of its unaligned place. */
#define VARATT_EXTERNAL_GET_POINTER(toast_pointer, PTR)                          \
    do {                                                                         \
        Assert(VARATT_IS_EXTERNAL_ONDISK(PTR));                                  \
        memcpy(&(toast_pointer), VARDATA_EXTERNAL(PTR), sizeof(toast_pointer));  \
    } while (0)

/* Bytes an on-disk pointer's value occupies in the out-of-line table, and its method. */
#define VARATT_EXTERNAL_GET_EXTSIZE(toast_pointer) \
    ((toast_pointer).stored_info & VARLENA_EXTSIZE_MASK)
#define VARATT_EXTERNAL_GET_COMPRESS_METHOD(toast_pointer) \
    ((toast_pointer).stored_info >> VARLENA_EXTSIZE_BITS)
/* Stored compressed exactly when it takes less room than its plain data. */
#define VARATT_EXTERNAL_IS_COMPRESSED(toast_pointer) \
    (VARATT_EXTERNAL_GET_EXTSIZE(toast_pointer) < (uint32) ((toast_pointer).raw_size - VARHDRSZ))

/* Any form, as long as the value is not compressed (external pointers: the pointer's size). */
#define VARSIZE_ANY(PTR)                                                         \
    (VARATT_IS_1B_E(PTR) ? VARSIZE_EXTERNAL(PTR)                                 \
                         : (VARATT_IS_1B(PTR) ? VARSIZE_1B(PTR) : VARSIZE_4B(PTR)))

/* Data length and data pointer of a value that is plain or has a 1-byte header. */
#define VARSIZE_ANY_EXHDR(PTR)                                                   \
    (VARATT_IS_1B_E(PTR) ? VARSIZE_EXTERNAL(PTR) - VARHDRSZ_EXTERNAL             \
                         : (VARATT_IS_1B(PTR) ? VARSIZE_1B(PTR) - VARHDRSZ_SHORT \
                                              : VARSIZE_4B(PTR) - VARHDRSZ))
#define VARDATA_ANY(PTR) (VARATT_IS_1B(PTR) ? VARDATA_1B(PTR) : VARDATA_4B(PTR))

#endif /* VARATT_H */
