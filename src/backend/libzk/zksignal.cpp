/*
 * zksignal.cpp
 *    The signal masks of server processes.
 *
 * Relies on the signal emulation's sets (zksigmask). Invariant: no mask ever blocks the
 * fault signals, abort or continue, so a crashing process always dies and a stopped one can
 * go on (the emulation never holds those back in any case).
 */
#include "norvex.h"

#include "libzk/zksignal.h"

uint32 UnBlockSig;
uint32 BlockSig;
uint32 StartupBlockSig;

void
zkinitmask(void)
{
    static const int always_taken[] = {SIGTRAP, SIGABRT, SIGILL, SIGFPE,
                                       SIGSEGV, SIGBUS,  SIGSYS, SIGCONT};
    static const int taken_at_startup[] = {SIGQUIT, SIGTERM, SIGALRM};

    UnBlockSig = 0;
    BlockSig = ~(uint32) 0;
    for (int signo : always_taken)
        BlockSig &= ~zksigmask(signo);
    StartupBlockSig = BlockSig;
    for (int signo : taken_at_startup)
        StartupBlockSig &= ~zksigmask(signo);
}
