/*
 * storage/checksum_impl.h
 *    The page checksum algorithm, for every program that checks pages (the server and the
 *    offline tools include this file once each).
 *
 * The page is read as 64 rows of 32 little-endian 32-bit words. Each of 32 independent lanes
 * mixes in its column: t = lane ^ word; lane = t * 16777619 ^ (t >> 17). Two more rounds mix
 * in 0, and the lanes are folded with XOR. The lanes do not depend on each other, so the
 * inner loop over them is written for the compiler to turn into vector instructions; the
 * result is the same whatever instructions compute it.
 */
#ifndef STORAGE_CHECKSUM_IMPL_H
#define STORAGE_CHECKSUM_IMPL_H

#define CHECKSUM_LANES 32
#define CHECKSUM_ROWS (BLCKSZ / (CHECKSUM_LANES * sizeof(uint32)))
#define CHECKSUM_FNV_PRIME 16777619U

static const uint32 checksum_lane_seeds[CHECKSUM_LANES] = {
    0x5B1F36E9, 0xB8525960, 0x02AB50AA, 0x1DE66D2A, 0x79FF467A, 0x9BB9F8A3, 0x217E7CD2,
    0x83E13D2C, 0xF8D4474F, 0xE39EB970, 0x42C6AE16, 0x993216FA, 0x7B093B5D, 0x98DAFF3C,
    0xF718902A, 0x0B1C9CDB, 0xE58F764B, 0x187636BC, 0x5D7B3BB1, 0xE73DE7DE, 0x92BEC979,
    0xCCA6C0B2, 0x304A0979, 0x85AA43D4, 0x783125BB, 0x6CA8EAA2, 0xE407EAC6, 0x4B5CFC3E,
    0x9FBF8C76, 0x15CA20BE, 0xF2CA9FD3, 0x959BD756,
};

static inline uint32
checksum_mix(uint32 lane, uint32 value)
{
    uint32 t = lane ^ value;

    return (t * CHECKSUM_FNV_PRIME) ^ (t >> 17);
}

/*
 * The raw sum. The page is copied row by row through memcpy, which the compiler turns into
 * plain loads, so that callers may pass pages at any alignment.
 */
static inline uint32
checksum_block_impl(const char *page)
{
    uint32 lanes[CHECKSUM_LANES];

    memcpy(lanes, checksum_lane_seeds, sizeof(lanes));
    for (Size row = 0; row < CHECKSUM_ROWS; row++) {
        uint32 words[CHECKSUM_LANES];

        memcpy(words, page + row * sizeof(words), sizeof(words));
        for (int lane = 0; lane < CHECKSUM_LANES; lane++)
            lanes[lane] = checksum_mix(lanes[lane], words[lane]);
    }
    for (int round = 0; round < 2; round++)
        for (int lane = 0; lane < CHECKSUM_LANES; lane++)
            lanes[lane] = checksum_mix(lanes[lane], 0);

    uint32 result = 0;
    for (int lane = 0; lane < CHECKSUM_LANES; lane++)
        result ^= lanes[lane];
    return result;
}

/* Reduces the raw sum, mixed with the block number, to 1..65535. */
static inline uint16
checksum_finish(uint32 raw_sum, uint32 block)
{
    return (uint16) (((raw_sum ^ block) % 65535) + 1);
}

#endif /* STORAGE_CHECKSUM_IMPL_H */
