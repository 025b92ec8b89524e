/*
 * overhold/overhold.h
 *    The overhold, the supervising process of a cluster, and the start of its children.
 */
#ifndef OVERHOLD_OVERHOLD_H
#define OVERHOLD_OVERHOLD_H

qz_noreturn void OverholdMain(int argc, char *argv[]);
qz_noreturn void SubOverholdMain(int argc, char *argv[]);

#endif /* OVERHOLD_OVERHOLD_H */
