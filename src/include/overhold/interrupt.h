/*
 * overhold/interrupt.h
 *    Signal handlers shared by the overhold's children, and the flags they set.
 */
#ifndef OVERHOLD_INTERRUPT_H
#define OVERHOLD_INTERRUPT_H

#include <csignal>

/* Set by the handlers below; the process's loop clears and acts on them. */
extern QZ_EXPORT volatile sig_atomic_t ConfigReloadPending;
extern QZ_EXPORT volatile sig_atomic_t ShutdownRequestPending;

/*
 * The quit handler of a child: ends the process at once with exit status 2, running no exit
 * callback (shared memory may be in any state), which tells the overhold to reinitialise.
 */
void SignalHandlerForCrashExit(int signo);

/* Ask the process's loop to re-read the configuration, or to end, and wake it. */
void SignalHandlerForConfigReload(int signo);
void SignalHandlerForShutdownRequest(int signo);

/*
 * The interrupt check at the top of an auxiliary process's loop: absorbs a process-signal
 * barrier, re-reads the configuration when asked, ends the process with status 0 on a
 * shutdown request, and logs the memory contexts when asked.
 */
void ProcessMainLoopInterrupts(void);

#endif /* OVERHOLD_INTERRUPT_H */
