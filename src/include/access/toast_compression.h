/*
 * access/toast_compression.h
 *    The compression methods of variable-length values: qzlz (the built-in LZ format) and
 *    lz4. A method has a column code (attcompression and the setting's value) and a 2-bit
 *    id stored in compressed headers and on-disk pointers.
 *
 * A compressed value is a 4-byte header of total size (compressed bytes + 8) with the
 * compressed bits set, then the compression info word (uncompressed data size in bits
 * 0-29, method id in bits 30-31), then the compressed bytes.
 */
#ifndef ACCESS_TOAST_COMPRESSION_H
#define ACCESS_TOAST_COMPRESSION_H

#include "varatt.h"

/* Method ids in compressed headers; 2 means not compressed and is never stored. */
typedef enum ToastCompressionId
{
    TOAST_QZLZ_COMPRESSION_ID = 0,
    TOAST_LZ4_COMPRESSION_ID = 1,
    TOAST_INVALID_COMPRESSION_ID = 2,
} ToastCompressionId;

/* Column codes; '\0' means the default_toast_compression setting. */
#define TOAST_QZLZ_COMPRESSION 'p'
#define TOAST_LZ4_COMPRESSION 'l'
#define InvalidCompressionMethod '\0'

#define CompressionMethodIsValid(code) ((code) != InvalidCompressionMethod)

/* The setting default_toast_compression: a column code. */
extern QZ_EXPORT int default_toast_compression;

/* Names and codes. */
char CompressionNameToMethod(const char *name);
const char *GetCompressionMethodName(char code);

/*
 * A compressed copy of an uncompressed, non-external value, or null when compression saves
 * too little; code '\0' uses default_toast_compression.
 */
struct varlena *toast_compress_datum(struct varlena *value, char code);

/* The methods themselves: the compression info word is left for the caller to fill. */
struct varlena *qzlz_compress_datum(const struct varlena *value);
struct varlena *lz4_compress_datum(const struct varlena *value);
struct varlena *qzlz_decompress_datum(const struct varlena *value);
struct varlena *lz4_decompress_datum(const struct varlena *value);
/* The first length bytes of the data (all of it when shorter), as a plain value. */
struct varlena *qzlz_decompress_datum_slice(const struct varlena *value, int32 length);
struct varlena *lz4_decompress_datum_slice(const struct varlena *value, int32 length);

/* The method id of a compressed inline value or a compressed on-disk pointer, else 2. */
ToastCompressionId toast_get_compression_id(struct varlena *value);

#endif /* ACCESS_TOAST_COMPRESSION_H */
