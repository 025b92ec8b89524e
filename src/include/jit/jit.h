/*
 * jit/jit.h
 *    Just-in-time compilation of expressions.
 *
 * PLACEHOLDER until just-in-time compilation exists: only the reset after an error and the
 * release of a context, which nothing creates yet.
 */
#ifndef JIT_JIT_H
#define JIT_JIT_H

/* Forgets the compilation state an ERROR interrupted. */
void jit_reset_after_error(void);

/* The compilation state of one query; its record is private to the provider. */
struct JitContext;

/* Lets the provider release what it built for the query, then frees the record. */
void jit_release_context(struct JitContext *context);

#endif /* JIT_JIT_H */
