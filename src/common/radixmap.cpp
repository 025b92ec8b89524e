/*
 * radixmap.cpp
 *    Lookups in the radix-tree character maps and in the sorted maps of combined
 *    characters, shared by the server's conversion routines and the conversion modules.
 *
 * Relies on: maps laid out as mb/radixmap.h says (built by src/tools/gen_radix_map.py).
 * Invariants: a lookup reads at most four entries and never leaves the map's array, because
 * every byte is checked against its position's range before it indexes a table.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "mb/radixmap.h"

/*
 * The walk from a root through one table per byte. Entry is uint16 or uint32; a 16-bit map
 * reads its root as a 16-bit index too.
 */
template <typename Entry>
static inline uint32
walk(const Entry *values, const EncodingRadixMap *map, int length, uint8 b1, uint8 b2, uint8 b3,
     uint8 b4)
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

uint32
qz_radix_map_lookup(const EncodingRadixMap *map, int length, uint8 b1, uint8 b2, uint8 b3,
                    uint8 b4)
{
    if (map->values32 != nullptr)
        return walk<uint32>(map->values32, map, length, b1, b2, b3, b4);
    return walk<uint16>(map->values16, map, length, b1, b2, b3, b4);
}

const LocalToUtf8Pair *
qz_find_local_pair(const LocalToUtf8Pair *pairs, int count, uint32 local_code)
{
    int low = 0;
    int high = count - 1;

    while (low <= high) {
        int middle = low + (high - low) / 2;
        if (pairs[middle].local_code == local_code)
            return &pairs[middle];
        if (pairs[middle].local_code < local_code)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

const Utf8PairToLocal *
qz_find_utf8_pair(const Utf8PairToLocal *pairs, int count, uint32 utf8_first,
                  uint32 utf8_second)
{
    int low = 0;
    int high = count - 1;

    while (low <= high) {
        int middle = low + (high - low) / 2;
        const Utf8PairToLocal *pair = &pairs[middle];
        if (pair->utf8_first == utf8_first && pair->utf8_second == utf8_second)
            return pair;
        if (pair->utf8_first < utf8_first ||
            (pair->utf8_first == utf8_first && pair->utf8_second < utf8_second))
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
