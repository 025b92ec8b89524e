/*
 * zksignal.cpp
 *    Installation of the server's signal handlers.
 *
 * Relies on the signal emulation (zksigaction, src/backend/port/win32/signal.cpp), which
 * runs handlers only at dispatch points; MyProcPid, set by every server process as soon as
 * it starts.
 *
 * Every handler function runs through one wrapper, which keeps errno intact for the code
 * the dispatch interrupted and runs the handler only in the process that owns it: a child
 * that inherited the handlers but has not taken over its own identity yet (MyProcPid still
 * holds its parent's id) must not act on its parent's state, so it takes the signal's
 * default action instead. Handlers only set flags and latches; the work happens at the next
 * interrupt check.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include "miscadmin.h"

/* The handler of each signal number, written only by zksignal_be. */
static volatile zksigfunc zksignal_handlers[QZ_NSIG];

static void
wrapper_handler(int signo)
{
    int saved_errno = errno;

    Assert(signo > 0 && signo < QZ_NSIG);

    if (unlikely(MyProcPid != (int) getpid())) {
        ZkSigaction action = {SIG_DFL, 0, 0};

        zksigaction(signo, &action, nullptr);
        raise(signo);
        errno = saved_errno;
        return;
    }

    zksignal_handlers[signo](signo);
    errno = saved_errno;
}

void
zksignal_be(int signo, zksigfunc handler)
{
    Assert(signo > 0 && signo < QZ_NSIG);

    if (handler != SIG_DFL && handler != SIG_IGN) {
        zksignal_handlers[signo] = handler;
        handler = wrapper_handler;
    }

    ZkSigaction action = {handler, 0, ZK_SA_RESTART};
    zksigaction(signo, &action, nullptr);
}

void
process_zksignal_handlers(void (*visitor)(zksigfunc handler, void *arg), void *arg)
{
    if (visitor == nullptr)
        return;
    for (int signo = 0; signo < QZ_NSIG; signo++)
        visitor(zksignal_handlers[signo], arg);
}

#endif /* QZ_FRONTEND */
