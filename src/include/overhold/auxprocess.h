/*
 * overhold/auxprocess.h
 *    What every auxiliary process of the overhold does first.
 *
 * PLACEHOLDER until the auxiliary processes exist: their common start, and the loop their
 * stand-ins run until the overhold tells them to stop.
 */
#ifndef OVERHOLD_AUXPROCESS_H
#define OVERHOLD_AUXPROCESS_H

/* The common start of an auxiliary process; MyBackendType is already set. */
void AuxiliaryProcessMainCommon(void);

/*
 * The loop of an auxiliary process that has no work of its own yet: re-reads the
 * configuration on SIGHUP, calls on_wake (if any) each time its latch is set, ends with
 * status 0 once ShutdownRequestPending is set, and at once when the overhold dies.
 */
qz_noreturn void AuxiliaryProcessIdleLoop(void (*on_wake)(void));

#endif /* OVERHOLD_AUXPROCESS_H */
