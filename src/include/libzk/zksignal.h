/*
 * libzk/zksignal.h
 *    The signal masks of server processes, for zksigprocmask.
 *
 * UnBlockSig blocks nothing; BlockSig blocks every signal but those a process must always
 * take (faults, abort, continue); StartupBlockSig is BlockSig that also lets the signals
 * of process start-up through (quit, terminate, alarm). Each is a signal set of the
 * emulation (bit n - 1 for signal n).
 */
#ifndef LIBZK_ZKSIGNAL_H
#define LIBZK_ZKSIGNAL_H

extern QZ_EXPORT uint32 UnBlockSig;
extern QZ_EXPORT uint32 BlockSig;
extern QZ_EXPORT uint32 StartupBlockSig;

/* Fills the three masks; called once by every process before it installs handlers. */
void zkinitmask(void);

#endif /* LIBZK_ZKSIGNAL_H */
