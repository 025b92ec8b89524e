/*
 * kill.cpp
 *    Signals to other processes, commands run through the command processor, and signal
 *    names.
 *
 * Relies on: kill(2), popen(3), system(3).
 *
 * Signalling a process group is not supported: a pid of 0 or below is refused, so a
 * mistaken pid can never reach every process of the group.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <csignal>

int
qzkill(int pid, int sig)
{
    if (sig < 0 || sig >= QZ_NSIG || pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    return kill((pid_t) pid, sig);
}

FILE *
qzwin32_popen(const char *command, const char *type)
{
    return popen(command, type);
}

int
qzwin32_system(const char *command)
{
    return system(command);
}

const char *
qz_strsignal(int signum)
{
    /* sigdescr_np is thread-safe and never formats into a shared buffer. */
    const char *text = sigdescr_np(signum);

    return text != nullptr ? text : "unrecognized signal";
}
