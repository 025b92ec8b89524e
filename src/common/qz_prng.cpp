/*
 * qz_prng.cpp
 *    xoroshiro128** with splitmix64 seeding: every non-cryptographic random number of the
 *    system, with unbiased integer ranges and floating-point and normal deviates.
 *
 * Sequences are part of the contract: the same seed gives the same numbers in every program
 * and on every build (a seeded SQL session, a benchmark's script choice), so the algorithm
 * and the order in which outputs are drawn must not change.
 *
 * Invariant: no seeding function leaves the all-zero state, from which the generator would
 * only ever produce zeros.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cmath>
#include <numbers>

#include "common/qz_prng.h"
#include "port/qz_bitutils.h"

PrngState qz_global_prng_state;

/* One splitmix64 step: advances the counter and returns the next output. */
static uint64
splitmix64(uint64 *counter)
{
    uint64 z = (*counter += UINT64_C(0x9E3779B97F4A7C15));

    z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
    return z ^ (z >> 31);
}

/* The next xoroshiro128** output. */
static inline uint64
xoroshiro128ss(PrngState *state)
{
    const uint64 s0 = state->s0;
    const uint64 sx = state->s1 ^ s0;
    const uint64 value = qz_rotate_left64(s0 * 5, 7) * 9;

    state->s0 = qz_rotate_left64(s0, 24) ^ sx ^ (sx << 16);
    state->s1 = qz_rotate_left64(sx, 37);
    return value;
}

bool
qz_prng_seed_check(PrngState *state)
{
    if (unlikely(state->s0 == 0 && state->s1 == 0)) {
        state->s0 = UINT64_C(0x5851F42D4C957F2D);
        state->s1 = UINT64_C(0x14057B7EF767814F);
    }
    return true;
}

void
qz_prng_seed(PrngState *state, uint64 seed)
{
    state->s0 = splitmix64(&seed);
    state->s1 = splitmix64(&seed);
    (void) qz_prng_seed_check(state);
}

void
qz_prng_fseed(PrngState *state, double fseed)
{
    /* Spread a seed in -1 ... 1 over the 52-bit mantissa range. */
    const int64 seed = (int64) (fseed * (double) ((UINT64_C(1) << 52) - 1));

    qz_prng_seed(state, (uint64) seed);
}

uint64
qz_prng_uint64(PrngState *state)
{
    return xoroshiro128ss(state);
}

uint64
qz_prng_uint64_range(PrngState *state, uint64 rmin, uint64 rmax)
{
    if (likely(rmax > rmin)) {
        /* Draw values of the range's bit length until one fits: unbiased, no division. */
        const uint64 range = rmax - rmin;
        const int shift = __builtin_clzll(range);
        uint64 value;

        do {
            value = xoroshiro128ss(state) >> shift;
        } while (value > range);
        return rmin + value;
    }
    return rmin;
}

int64
qz_prng_int64(PrngState *state)
{
    return (int64) xoroshiro128ss(state);
}

int64
qz_prng_int64p(PrngState *state)
{
    return (int64) (xoroshiro128ss(state) & UINT64_C(0x7FFFFFFFFFFFFFFF));
}

int64
qz_prng_int64_range(PrngState *state, int64 rmin, int64 rmax)
{
    if (likely(rmax > rmin)) {
        /* The difference fits in unsigned 64 bits even over the whole signed range. */
        const uint64 value = qz_prng_uint64_range(state, 0, (uint64) rmax - (uint64) rmin);

        return (int64) ((uint64) rmin + value);
    }
    return rmin;
}

uint32
qz_prng_uint32(PrngState *state)
{
    return (uint32) (xoroshiro128ss(state) >> 32);
}

int32
qz_prng_int32(PrngState *state)
{
    return (int32) (xoroshiro128ss(state) >> 32);
}

int32
qz_prng_int32p(PrngState *state)
{
    return (int32) (xoroshiro128ss(state) >> 33);
}

double
qz_prng_double(PrngState *state)
{
    /* 52 random bits scaled into [0, 1): the largest value is 1 - 2^-52. */
    return (double) (xoroshiro128ss(state) >> 12) * 0x1.0p-52;
}

double
qz_prng_double_normal(PrngState *state)
{
    /* Box-Muller; 1 - u keeps both in (0, 1], so the logarithm is finite. */
    const double u1 = 1.0 - qz_prng_double(state);
    const double u2 = 1.0 - qz_prng_double(state);

    return sqrt(-2.0 * log(u1)) * sin(2.0 * std::numbers::pi * u2);
}

bool
qz_prng_bool(PrngState *state)
{
    return (xoroshiro128ss(state) >> 63) != 0;
}
