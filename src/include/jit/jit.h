/*
 * jit/jit.h
 *    Just-in-time compilation of expressions.
 *
 * PLACEHOLDER until just-in-time compilation exists: only the reset after an error.
 */
#ifndef JIT_JIT_H
#define JIT_JIT_H

/* Forgets the compilation state an ERROR interrupted. */
void jit_reset_after_error(void);

#endif /* JIT_JIT_H */
