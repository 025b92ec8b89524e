/*
 * overhold/interrupt.h
 *    Signal handlers shared by the overhold's children.
 */
#ifndef OVERHOLD_INTERRUPT_H
#define OVERHOLD_INTERRUPT_H

/*
 * The quit handler of a child: ends the process at once with exit status 2, running no exit
 * callback (shared memory may be in any state), which tells the overhold to reinitialise.
 */
void SignalHandlerForCrashExit(int signo);

/* A configuration reload was asked for (hang-up); serviced by the process's main loop. */
extern QZ_EXPORT volatile sig_atomic_t ConfigReloadPending;

/* The hang-up handler: marks the reload and wakes the process. */
void SignalHandlerForConfigReload(int signo);

#endif /* OVERHOLD_INTERRUPT_H */
