/*
 * libzk/zksignal.h
 *    The signal masks of server processes.
 *
 * UnBlockSig blocks nothing; BlockSig blocks every signal but those a process must always
 * take (faults, abort, continue); StartupBlockSig is BlockSig that also lets the signals
 * of process start-up through (quit, terminate, alarm).
 */
#ifndef LIBZK_ZKSIGNAL_H
#define LIBZK_ZKSIGNAL_H

#include <csignal>

extern QZ_EXPORT sigset_t UnBlockSig;
extern QZ_EXPORT sigset_t BlockSig;
extern QZ_EXPORT sigset_t StartupBlockSig;

/* Fills the three masks; called once by every process before it installs handlers. */
void zkinitmask(void);

#endif /* LIBZK_ZKSIGNAL_H */
