/*
 * hyperloglog.cpp
 *    Distinct-value estimation over 32-bit hashes: the top b bits of a hash pick a register,
 *    the register keeps the largest rank (leading zeros + 1) of the remaining bits, and the
 *    harmonic mean of 2^-register, with the small- and large-range corrections, estimates
 *    the number of distinct hashes.
 *
 * PLACEHOLDER until the estimator's own work lands: only what the string sort's abbreviated
 * keys use (initHyperLogLog, addHyperLogLog, estimateHyperLogLog, freeHyperLogLog).
 *
 * Invariant: every register is at most 32 - b + 1.
 */
#include "norvex.h"

#include <cmath>

#include "lib/hyperloglog.h"

void
initHyperLogLog(hyperLogLogState *state, uint8 bwidth)
{
    if (bwidth < 4 || bwidth > 16)
        elog(ERROR, "bit width must be between 4 and 16 inclusive");

    state->register_width = bwidth;
    state->register_count = (Size) 1 << bwidth;
    state->registers_size = state->register_count + 1;
    state->registers = (uint8 *) palloc0(state->registers_size);

    double m = (double) state->register_count;
    double alpha;
    switch (state->register_count) {
        case 16: alpha = 0.673; break;
        case 32: alpha = 0.697; break;
        case 64: alpha = 0.709; break;
        default: alpha = 0.7213 / (1.0 + 1.079 / m); break;
    }
    state->alpha_mm = alpha * m * m;
}

void
freeHyperLogLog(hyperLogLogState *state)
{
    pfree(state->registers);
    state->registers = nullptr;
}

void
addHyperLogLog(hyperLogLogState *state, uint32 hash)
{
    uint8 b = state->register_width;
    uint32 index = hash >> (32 - b);
    uint32 rest = hash << b;
    uint8 max_rank = (uint8) (32 - b + 1);
    uint8 rank = rest == 0 ? max_rank : (uint8) Min(__builtin_clz(rest) + 1, (int) max_rank);

    if (rank > state->registers[index])
        state->registers[index] = rank;
}

double
estimateHyperLogLog(hyperLogLogState *state)
{
    double sum = 0.0;
    Size zero_registers = 0;

    for (Size i = 0; i < state->register_count; i++) {
        sum += std::ldexp(1.0, -(int) state->registers[i]);
        if (state->registers[i] == 0)
            zero_registers++;
    }

    double m = (double) state->register_count;
    double estimate = state->alpha_mm / sum;
    const double two_to_32 = 4294967296.0;

    if (estimate <= 2.5 * m) {
        if (zero_registers != 0)
            estimate = m * std::log(m / (double) zero_registers);
    } else if (estimate > two_to_32 / 30.0) {
        estimate = -two_to_32 * std::log(1.0 - estimate / two_to_32);
    }
    return estimate;
}
