/*
 * mb/radixmap.h
 *    Table-driven character conversion: the radix-tree maps between UTF-8 and a local
 *    encoding, the maps of local characters that stand for a pair of Unicode characters,
 *    and the routines the encoding conversion modules convert with.
 *
 * A character of 1 to 4 bytes is handled as one 32-bit code: its bytes big-endian, without
 * leading zero bytes (UTF-8 characters too: U+00E9, bytes C3 A9, is 0xC3A9). The layout of
 * EncodingRadixMap and of the pair rows is shared with modules that define maps statically:
 * field order and widths must not change.
 */
#ifndef MB_RADIXMAP_H
#define MB_RADIXMAP_H

/*
 * A radix-tree map. For each key length L (1 to 4) rootL indexes the table of the first
 * byte; lowL_k and highL_k bound the accepted byte k. An inner table's entry is the index
 * of the next byte's table, a last-byte table's entry the converted code (0: no mapping).
 * Exactly one of values16 and values32 is set; a 16-bit map has at most 65,536 entries.
 */
typedef struct EncodingRadixMap
{
    const uint16 *values16;
    const uint32 *values32;

    uint32 root1;
    uint8 low1_1;
    uint8 high1_1;

    uint32 root2;
    uint8 low2_1;
    uint8 high2_1;
    uint8 low2_2;
    uint8 high2_2;

    uint32 root3;
    uint8 low3_1;
    uint8 high3_1;
    uint8 low3_2;
    uint8 high3_2;
    uint8 low3_3;
    uint8 high3_3;

    uint32 root4;
    uint8 low4_1;
    uint8 high4_1;
    uint8 low4_2;
    uint8 high4_2;
    uint8 low4_3;
    uint8 high4_3;
    uint8 low4_4;
    uint8 high4_4;
} EncodingRadixMap;

/* A local code that stands for two UTF-8 characters; arrays sorted by local_code. */
typedef struct LocalToUtf8Pair
{
    uint32 local_code;
    uint32 utf8_first;
    uint32 utf8_second;
} LocalToUtf8Pair;

/* Two UTF-8 characters that one local code stands for; sorted by (first, second). */
typedef struct Utf8PairToLocal
{
    uint32 utf8_first;
    uint32 utf8_second;
    uint32 local_code;
} Utf8PairToLocal;

/* Computes a conversion that no table holds: the converted code, or 0 when none. */
typedef uint32 (*EncodingFallbackFunction)(uint32 code);

/*
 * The walk from a root through one table per byte. Entry is uint16 or uint32; a 16-bit map
 * reads its root as a 16-bit index too.
 */
template <typename Entry>
static inline uint32
qz_radix_map_walk(const Entry *values, const EncodingRadixMap *map, int length, uint8 b1,
                  uint8 b2, uint8 b3, uint8 b4)
{
    Entry index;

    switch (length) {
        case 1:
            if (b4 < map->low1_1 || b4 > map->high1_1)
                return 0;
            return values[(Entry) map->root1 + b4 - map->low1_1];
        case 2:
            if (b3 < map->low2_1 || b3 > map->high2_1 || b4 < map->low2_2 || b4 > map->high2_2)
                return 0;
            index = values[(Entry) map->root2 + b3 - map->low2_1];
            return values[index + b4 - map->low2_2];
        case 3:
            if (b2 < map->low3_1 || b2 > map->high3_1 || b3 < map->low3_2 ||
                b3 > map->high3_2 || b4 < map->low3_3 || b4 > map->high3_3)
                return 0;
            index = values[(Entry) map->root3 + b2 - map->low3_1];
            index = values[index + b3 - map->low3_2];
            return values[index + b4 - map->low3_3];
        case 4:
            if (b1 < map->low4_1 || b1 > map->high4_1 || b2 < map->low4_2 ||
                b2 > map->high4_2 || b3 < map->low4_3 || b3 > map->high4_3 ||
                b4 < map->low4_4 || b4 > map->high4_4)
                return 0;
            index = values[(Entry) map->root4 + b1 - map->low4_1];
            index = values[index + b2 - map->low4_2];
            index = values[index + b3 - map->low4_3];
            return values[index + b4 - map->low4_4];
        default:
            return 0;
    }
}

/*
 * The code that map gives to the character of length bytes whose last byte is b4 (a
 * 2-byte character uses b3 b4, a 3-byte one b2 b3 b4); 0 when the map has none, also when
 * a byte lies outside its position's range. At most four array reads, never outside the
 * map's array: every byte is checked against its range before it indexes a table.
 */
static inline uint32
qz_radix_map_lookup(const EncodingRadixMap *map, int length, uint8 b1, uint8 b2, uint8 b3,
                    uint8 b4)
{
    if (map->values32 != nullptr)
        return qz_radix_map_walk<uint32>(map->values32, map, length, b1, b2, b3, b4);
    return qz_radix_map_walk<uint16>(map->values16, map, length, b1, b2, b3, b4);
}

/* Binary searches of the pair maps; null when the code or pair is not there. */
const LocalToUtf8Pair *qz_find_local_pair(const LocalToUtf8Pair *pairs, int count,
                                          uint32 local_code);
const Utf8PairToLocal *qz_find_utf8_pair(const Utf8PairToLocal *pairs, int count,
                                         uint32 utf8_first, uint32 utf8_second);

#ifndef QZ_FRONTEND

/*
 * The conversions. Each reads len bytes of src, writes a terminated result into dest (the
 * caller sizes it at 4 * len + 1 bytes) and returns the number of source bytes consumed. At
 * the first character it cannot convert it stops when no_error is set; otherwise it raises
 * the invalid-input or untranslatable-character error.
 */
int LocalToUtf(const unsigned char *src, int len, unsigned char *dest,
               const EncodingRadixMap *map, const LocalToUtf8Pair *cmap, int cmap_count,
               EncodingFallbackFunction fallback, int encoding, bool no_error);
int UtfToLocal(const unsigned char *src, int len, unsigned char *dest,
               const EncodingRadixMap *map, const Utf8PairToLocal *cmap, int cmap_count,
               EncodingFallbackFunction fallback, int encoding, bool no_error);

/*
 * Single-byte encodings and MULE_INTERNAL: an upper-half byte is written as charset_byte
 * followed by the byte (or its table entry), and read back the same way. A table has 128
 * entries, entry i for source byte 0x80 + i, 0 meaning no mapping.
 */
int latin2mic(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
              int encoding, bool no_error);
int mic2latin(const unsigned char *src, unsigned char *dest, int len, int charset_byte,
              int encoding, bool no_error);
int latin2mic_with_table(const unsigned char *src, unsigned char *dest, int len,
                         int charset_byte, int encoding, const unsigned char *table,
                         bool no_error);
int mic2latin_with_table(const unsigned char *src, unsigned char *dest, int len,
                         int charset_byte, int encoding, const unsigned char *table,
                         bool no_error);
/* Between two single-byte encodings through the table of the upper half. */
int local2local(const unsigned char *src, unsigned char *dest, int len, int src_encoding,
                int dest_encoding, const unsigned char *table, bool no_error);

#endif /* QZ_FRONTEND */

#endif /* MB_RADIXMAP_H */
