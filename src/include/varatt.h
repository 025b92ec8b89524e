/*
 * varatt.h
 *    Variable-length values: the 4-byte length header that starts text, arrays and the
 *    other variable-length types, and the access to what follows it.
 *
 * PLACEHOLDER until the stored value formats exist: only the plain form with a 4-byte header
 * (the length, header included, shifted left by two), which is what code of the runtime core
 * builds. Short headers, compressed and out-of-line values are not known here.
 */
#ifndef VARATT_H
#define VARATT_H

struct varlena
{
    char vl_len_[4];
    char vl_dat[];
};

typedef struct varlena text;

#define VARHDRSZ ((int32) sizeof(int32))

static inline Size
VARSIZE(const void *ptr)
{
    uint32 header;

    memcpy(&header, ptr, sizeof(header));
    return (Size) ((header >> 2) & 0x3FFFFFFF);
}

static inline void
SET_VARSIZE(void *ptr, Size len)
{
    uint32 header = (uint32) len << 2;

    memcpy(ptr, &header, sizeof(header));
}

static inline char *
VARDATA(const void *ptr)
{
    return (char *) ptr + VARHDRSZ;
}

#endif /* VARATT_H */
