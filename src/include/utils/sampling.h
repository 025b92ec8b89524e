/*
 * utils/sampling.h
 *    Random sampling of blocks and rows (ANALYZE and table sampling).
 *
 * Block sampling picks n of N blocks in increasing order, each subset equally likely;
 * reservoir sampling tells how many rows to skip before the next one that replaces a random
 * reservoir entry. Samplers are owned by their callers.
 */
#ifndef UTILS_SAMPLING_H
#define UTILS_SAMPLING_H

#include "common/qz_prng.h"

typedef uint32 BlockNumber;

/* A value in (0, 1) from the generator: 0 is never returned. */
void sampler_random_init_state(uint32 seed, PrngState *random_state);
double sampler_random_fract(PrngState *random_state);

typedef struct BlockSampler
{
    BlockNumber total_blocks; /* N: blocks to choose from */
    int32 sample_size;        /* n: blocks wanted */
    BlockNumber scanned;      /* t: blocks passed so far */
    int32 selected;           /* m: blocks chosen so far */
    PrngState random_state;
} BlockSampler;

/* Returns min(n, N), the number of blocks BlockSampler_Next will return. */
BlockNumber BlockSampler_Init(BlockSampler *sampler, BlockNumber total_blocks, int sample_size,
                              uint32 seed);
bool BlockSampler_HasMore(BlockSampler *sampler);
BlockNumber BlockSampler_Next(BlockSampler *sampler);

typedef struct ReservoirSampler
{
    double w;
    PrngState random_state;
} ReservoirSampler;

void reservoir_init_selection_state(ReservoirSampler *sampler, int n);
/* Rows to skip when t rows have been seen and the reservoir holds n. */
double reservoir_get_next_S(ReservoirSampler *sampler, double t, int n);

/* The older interface, on one process-wide sampler seeded on first use. */
double anl_random_fract(void);
double anl_init_selection_state(int n);
double anl_get_next_S(double t, int n, double *stateptr);

#endif /* UTILS_SAMPLING_H */
