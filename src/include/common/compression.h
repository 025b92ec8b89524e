/*
 * common/compression.h
 *    Compression specifications of backups and dumps: a method (none, gzip, lz4, zstd) with
 *    a detail string such as "9" or "level=5,workers=4,long", parsed into a record and
 *    checked against what the method accepts.
 *
 * Parsing never fails outright: the first problem is stored as a message in the record,
 * and validation hands it (or a message of its own) back for the caller to report.
 */
#ifndef COMMON_COMPRESSION_H
#define COMMON_COMPRESSION_H

typedef enum qz_compress_algorithm
{
    QZ_COMPRESSION_NONE = 0,
    QZ_COMPRESSION_GZIP = 1,
    QZ_COMPRESSION_LZ4 = 2,
    QZ_COMPRESSION_ZSTD = 3,
} qz_compress_algorithm;

/* Bits of CompressionSpec.options: which of the optional settings were given. */
#define QZ_COMPRESSION_OPTION_WORKERS (1 << 0)
#define QZ_COMPRESSION_OPTION_LONG_DISTANCE (1 << 1)

typedef struct CompressionSpec
{
    qz_compress_algorithm algorithm;
    unsigned options; /* QZ_COMPRESSION_OPTION_* bits */
    int level;
    int workers;
    bool long_distance;
    char *parse_error; /* null, or the first problem found by parsing */
} CompressionSpec;

/* True, with the method, when name is exactly "none", "gzip", "lz4" or "zstd". */
bool parse_compress_algorithm(const char *name, qz_compress_algorithm *algorithm);

/* The method's name; "???" for a value that is no method. */
const char *get_compress_algorithm_name(qz_compress_algorithm algorithm);

/* Fills result from the detail text (null: the method's defaults). */
void parse_compress_specification(qz_compress_algorithm algorithm, const char *specification,
                                  CompressionSpec *result);

/* Null when the specification is valid; otherwise the message to report. */
char *validate_compress_specification(CompressionSpec *spec);

#endif /* COMMON_COMPRESSION_H */
