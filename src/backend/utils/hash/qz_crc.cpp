/*
 * qz_crc.cpp
 *    The CRC SQL functions: crc32 (the ISO/IEC 3309 and ITU-T V.42 checksum) and crc32c
 *    (Castagnoli) of a bytea value.
 *
 * Both checksum the data bytes only, so a value with a 1-byte header checksums the same as
 * the same bytes with a 4-byte header; both return the 32-bit checksum as a non-negative
 * 64-bit integer, 0 for an empty value.
 */
#include "norvex.h"

#include "port/qz_crc32c.h"
#include "utils/fmgrprotos.h"

/* The byte-at-a-time table of the reflected polynomial 0xEDB88320, built by the compiler. */
struct Crc32Table
{
    uint32 entries[256];

    constexpr Crc32Table() : entries()
    {
        for (uint32 byte = 0; byte < 256; byte++) {
            uint32 crc = byte;
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
            entries[byte] = crc;
        }
    }
};

static constexpr Crc32Table crc32_table;

static uint32
traditional_crc32(const unsigned char *data, Size length)
{
    uint32 crc = 0xFFFFFFFF;

    for (Size i = 0; i < length; i++)
        crc = crc32_table.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFF;
}

Datum
crc32_bytea(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);

    QZ_RETURN_INT64((int64) traditional_crc32((const unsigned char *) VARDATA_ANY(value),
                                              VARSIZE_ANY_EXHDR(value)));
}

Datum
crc32c_bytea(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    qz_crc32c crc;

    INIT_CRC32C(crc);
    COMP_CRC32C(crc, VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value));
    FIN_CRC32C(crc);
    QZ_RETURN_INT64((int64) crc);
}
