/*
 * overhold/auxprocess.h
 *    What every auxiliary process of the overhold does first.

 */
#ifndef OVERHOLD_AUXPROCESS_H
#define OVERHOLD_AUXPROCESS_H

/* The common start of an auxiliary process; MyBackendType is already set. */
void AuxiliaryProcessMainCommon(void);

/*
 * What the error handler of an auxiliary process's loop gives back after reporting an
 * ERROR: lightweight locks, a condition-variable sleep, the wait event, asynchronous I/O,
 * buffer locks and pins, the resource owner, storage-manager objects, files and hash scans.
 */
void AuxiliaryProcessErrorCleanup(void);

/*
 * The loop of an auxiliary process with no periodic work (the I/O workers until they take
 * I/O): the main-loop interrupts (reload, exit with status 0 on a shutdown request), then
 * on_wake (if any) each time its latch is set; it ends at once when the overhold dies.
 */
qz_noreturn void AuxiliaryProcessIdleLoop(void (*on_wake)(void));

#endif /* OVERHOLD_AUXPROCESS_H */
