/*
 * lib/hyperloglog.h
 *    A running estimate of the number of distinct 32-bit hash values fed to it, in a fixed
 *    amount of memory: 2^b one-byte registers, each holding the longest run of leading zero
 *    bits seen among the hashes that select it.
 *
 * PLACEHOLDER until the estimator's own work lands: initHyperLogLog, addHyperLogLog,
 * estimateHyperLogLog and freeHyperLogLog only (no initialisation from an error rate).
 */
#ifndef LIB_HYPERLOGLOG_H
#define LIB_HYPERLOGLOG_H

typedef struct hyperLogLogState
{
    uint8 register_width;  /* b: hash bits that select a register, 4 to 16 */
    Size register_count;   /* m = 2^b */
    double alpha_mm;       /* alpha(m) * m * m */
    uint8 *registers;      /* m + 1 zeroed bytes; the last is never used */
    Size registers_size;   /* m + 1 */
} hyperLogLogState;

typedef hyperLogLogState HyperLogLog;

/* Sets up an empty estimator with 2^bwidth registers in the current memory context. */
void initHyperLogLog(hyperLogLogState *state, uint8 bwidth);
void addHyperLogLog(hyperLogLogState *state, uint32 hash);
double estimateHyperLogLog(hyperLogLogState *state);
void freeHyperLogLog(hyperLogLogState *state);

#endif /* LIB_HYPERLOGLOG_H */
