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

/* This child's slot among the overhold's children, counted from 1; 0 outside a child. */
extern QZ_EXPORT int MyPMChildSlot;

/* Sets up the table of child slots, sized for every kind of child. */
void InitOverholdChildSlots(void);

/* The process id of the autovacuum launcher; 0 when none runs. */
extern QZ_EXPORT int AutovacuumLauncherPid;

/* The number of child slots of all kinds. */
int MaxLiveOverholdChildren(void);

#endif /* OVERHOLD_OVERHOLD_H */
