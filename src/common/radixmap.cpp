/*
 * radixmap.cpp
 *    Lookups in the sorted maps of combined characters, shared by the server's conversion
 *    routines and the conversion modules (the radix-tree walk itself is inline in
 *    mb/radixmap.h, since it runs once per character).
 *
 * Relies on: maps laid out as mb/radixmap.h says (built by src/tools/gen_radix_map.py).
 * Invariants: the pair arrays are sorted as mb/radixmap.h says, so binary search finds a row
 * whenever it is there.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "mb/radixmap.h"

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
