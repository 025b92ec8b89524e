/*
 * zksignal.cpp
 *    The signal masks of server processes.
 *
 * Relies on the platform's signal sets. Invariant: no mask ever blocks the fault signals,
 * abort or continue, so a crashing process always dies and a stopped one can go on.
 */
#include "norvex.h"

#include "libzk/zksignal.h"

sigset_t UnBlockSig;
sigset_t BlockSig;
sigset_t StartupBlockSig;

void
zkinitmask(void)
{
    sigemptyset(&UnBlockSig);
    sigfillset(&BlockSig);
    sigfillset(&StartupBlockSig);

    static const int always_taken[] = {SIGTRAP, SIGABRT, SIGILL, SIGFPE,
                                       SIGSEGV, SIGBUS,  SIGSYS, SIGCONT};
    static const int taken_at_startup[] = {SIGQUIT, SIGTERM, SIGALRM};

    for (int signo : always_taken) {
        sigdelset(&BlockSig, signo);
        sigdelset(&StartupBlockSig, signo);
    }
    for (int signo : taken_at_startup)
        sigdelset(&StartupBlockSig, signo);
}
