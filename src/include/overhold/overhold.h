/*
 * overhold/overhold.h
 *    The overhold, the supervising process of a cluster, and the start of its children.
 */
#ifndef OVERHOLD_OVERHOLD_H
#define OVERHOLD_OVERHOLD_H

qz_noreturn void OverholdMain(int argc, char *argv[]);

/* Start time and random seed of the process; the overhold and every child call it first. */
void InitProcessGlobals(void);
qz_noreturn void SubOverholdMain(int argc, char *argv[]);

#endif /* OVERHOLD_OVERHOLD_H */
