/*
 * common/qz_prng.h
 *    The non-cryptographic pseudo-random generator of every program: xoroshiro128** over a
 *    128-bit state, seeded through splitmix64.
 *
 * Each user keeps its own PrngState or uses the process-wide qz_global_prng_state, which
 * its owner seeds at process start. A state must not be shared between threads without a
 * lock. Nothing here is fit for cryptographic use.
 */
#ifndef COMMON_QZ_PRNG_H
#define COMMON_QZ_PRNG_H

/* The generator's state. All zero is invalid and never left in place by the seeders. */
typedef struct PrngState
{
    uint64 s0;
    uint64 s1;
} PrngState;

extern QZ_EXPORT PrngState qz_global_prng_state;

void qz_prng_seed(PrngState *state, uint64 seed);
void qz_prng_fseed(PrngState *state, double fseed); /* fseed meant to lie in -1 ... 1 */
bool qz_prng_seed_check(PrngState *state);

uint64 qz_prng_uint64(PrngState *state);
uint64 qz_prng_uint64_range(PrngState *state, uint64 rmin, uint64 rmax);
int64 qz_prng_int64(PrngState *state);
int64 qz_prng_int64p(PrngState *state);
int64 qz_prng_int64_range(PrngState *state, int64 rmin, int64 rmax);
uint32 qz_prng_uint32(PrngState *state);
int32 qz_prng_int32(PrngState *state);
int32 qz_prng_int32p(PrngState *state);
double qz_prng_double(PrngState *state);
double qz_prng_double_normal(PrngState *state);
bool qz_prng_bool(PrngState *state);

#endif /* COMMON_QZ_PRNG_H */
