/*
 * sampling.cpp
 *    Random sampling of blocks (selection sampling, one random number per chosen block) and
 *    of rows (reservoir sampling: simple skipping for small counts, rejection-based skipping
 *    beyond 22 times the reservoir size).
 *
 * Relies on: the pseudo-random generator of common/qz_prng.h; the process-wide generator
 * seeds the reservoir samplers.
 * Invariants: a block sampler returns exactly min(n, N) blocks, in increasing order; random
 * fractions lie strictly between 0 and 1, so logarithms of them are finite.
 */
#include "norvex.h"

#include <cmath>

#include "utils/sampling.h"

/* Below t = SKIP_THRESHOLD * n, skipping one row at a time is cheaper than rejection. */
#define SKIP_THRESHOLD 22

void
sampler_random_init_state(uint32 seed, PrngState *random_state)
{
    qz_prng_seed(random_state, (uint64) seed);
}

double
sampler_random_fract(PrngState *random_state)
{
    double value;

    do {
        value = qz_prng_double(random_state);
    } while (value == 0.0);
    return value;
}

BlockNumber
BlockSampler_Init(BlockSampler *sampler, BlockNumber total_blocks, int sample_size, uint32 seed)
{
    sampler->total_blocks = total_blocks;
    sampler->sample_size = sample_size;
    sampler->scanned = 0;
    sampler->selected = 0;
    sampler_random_init_state(seed, &sampler->random_state);
    return Min((BlockNumber) sample_size, total_blocks);
}

bool
BlockSampler_HasMore(BlockSampler *sampler)
{
    return sampler->scanned < sampler->total_blocks && sampler->selected < sampler->sample_size;
}

BlockNumber
BlockSampler_Next(BlockSampler *sampler)
{
    BlockNumber blocks_left = sampler->total_blocks - sampler->scanned;
    int32 still_wanted = sampler->sample_size - sampler->selected;

    Assert(BlockSampler_HasMore(sampler));

    if ((BlockNumber) still_wanted < blocks_left) {
        /*
         * Skip each block with probability 1 - k/K, drawing one number for the whole run of
         * skipped blocks; once K reaches k the skip probability is 0 and the loop ends.
         */
        double value = sampler_random_fract(&sampler->random_state);
        double skip_probability = 1.0 - (double) still_wanted / blocks_left;

        while (value < skip_probability) {
            sampler->scanned++;
            blocks_left--;
            skip_probability *= 1.0 - (double) still_wanted / blocks_left;
        }
    }

    sampler->selected++;
    return sampler->scanned++;
}

void
reservoir_init_selection_state(ReservoirSampler *sampler, int n)
{
    sampler_random_init_state(qz_prng_uint32(&qz_global_prng_state), &sampler->random_state);
    sampler->w = exp(-log(sampler_random_fract(&sampler->random_state)) / n);
}

double
reservoir_get_next_S(ReservoirSampler *sampler, double t, int n)
{
    double skip;

    if (t <= (SKIP_THRESHOLD * n)) {
        /* Walk forward while the next row would not enter the reservoir. */
        double value = sampler_random_fract(&sampler->random_state);

        skip = 0;
        t += 1;
        double quotient = (t - (double) n) / t;
        while (quotient > value) {
            skip += 1;
            t += 1;
            quotient *= (t - (double) n) / t;
        }
        return skip;
    }

    /* Draw a candidate skip from a continuous approximation and accept or reject it. */
    double w = sampler->w;
    double term = t - (double) n + 1;

    for (;;) {
        double uniform = sampler_random_fract(&sampler->random_state);
        double x = t * (w - 1.0);
        skip = floor(x);

        double tmp = (t + 1) / term;
        double lhs = exp(log(((uniform * tmp * tmp) * (term + skip)) / (t + x)) / n);
        double rhs = (((t + x) / (term + skip)) * term) / t;
        if (lhs <= rhs) {
            w = rhs / lhs;
            break;
        }

        double y = (((uniform * (t + 1)) / term) * (t + skip + 1)) / (t + x);
        double denominator;
        double numerator_limit;
        if (n < skip) {
            denominator = t;
            numerator_limit = term + skip;
        } else {
            denominator = t - (double) n + skip;
            numerator_limit = t + 1;
        }
        for (double numerator = t + skip; numerator >= numerator_limit; numerator -= 1) {
            y *= numerator / denominator;
            denominator -= 1;
        }

        w = exp(-log(sampler_random_fract(&sampler->random_state)) / n);
        if (exp(log(y) / n) <= (t + x) / t)
            break;
    }
    sampler->w = w;
    return skip;
}

/* The older interface's sampler, seeded the first time it is used. */
static ReservoirSampler process_sampler;
static bool process_sampler_seeded = false;

static void
seed_process_sampler(void)
{
    if (process_sampler_seeded)
        return;
    sampler_random_init_state(qz_prng_uint32(&qz_global_prng_state),
                              &process_sampler.random_state);
    process_sampler_seeded = true;
}

double
anl_random_fract(void)
{
    seed_process_sampler();
    return sampler_random_fract(&process_sampler.random_state);
}

double
anl_init_selection_state(int n)
{
    seed_process_sampler();
    return exp(-log(sampler_random_fract(&process_sampler.random_state)) / n);
}

double
anl_get_next_S(double t, int n, double *stateptr)
{
    seed_process_sampler();
    process_sampler.w = *stateptr;
    double skip = reservoir_get_next_S(&process_sampler, t, n);
    *stateptr = process_sampler.w;
    return skip;
}
