/*
 * common/qz_lzcompress.h
 *    The built-in LZ compression method of stored values and log page images.
 *
 * The compressed form has no header: the caller keeps the uncompressed length beside it.
 * It is a stored format: groups of one control byte (bits from the least significant up,
 * 0 = literal byte, 1 = match tag) and up to eight items; a tag is two bytes (offset bits
 * 8-11 in the high nibble of the first, length - 3 in its low nibble, offset bits 0-7 in
 * the second) or three when the low nibble is 15 (the third byte is length - 18).
 */
#ifndef COMMON_QZ_LZCOMPRESS_H
#define COMMON_QZ_LZCOMPRESS_H

/* How hard the compressor tries, and when it gives up. */
typedef struct LzStrategy
{
    int32 min_input_size;      /* shorter inputs are not compressed */
    int32 max_input_size;      /* longer inputs are not compressed */
    int32 min_comp_rate;       /* percent the output must save at least */
    int32 first_success_by;    /* give up after this many output bytes without a match */
    int32 match_size_good;     /* stop searching at a match this long */
    int32 match_size_drop;     /* percent the good size drops per history entry examined */
} LzStrategy;

extern QZ_EXPORT const LzStrategy *const QZLZ_strategy_default;
extern QZ_EXPORT const LzStrategy *const QZLZ_strategy_always;

/* Match limits of the format. */
#define QZLZ_MAX_MATCH 273
#define QZLZ_MAX_OFFSET 4095

/* Room the compressor may use: the destination holds source length + 4 bytes. */
#define QZLZ_MAX_OUTPUT(source_length) ((source_length) + 4)

/*
 * Compresses source into dest (QZLZ_MAX_OUTPUT bytes) with the strategy (null: the
 * default); the compressed length, or -1 when the input is not compressed. Not reentrant:
 * the history lives in process-static memory.
 */
int32 qzlz_compress(const char *source, int32 slen, char *dest, const LzStrategy *strategy);

/*
 * Decompresses at most rawsize bytes into dest; the count produced, or -1 for corrupt
 * input. With check_complete, the destination must end exactly full and the input exactly
 * consumed.
 */
int32 qzlz_decompress(const char *source, int32 slen, char *dest, int32 rawsize,
                      bool check_complete);

/* How many leading compressed bytes surely decompress the first rawsize bytes. */
int32 qzlz_maximum_compressed_size(int32 rawsize, int32 total_compressed_size);

#endif /* COMMON_QZ_LZCOMPRESS_H */
