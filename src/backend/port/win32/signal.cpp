/*
 * signal.cpp
 *    The signal emulation of server processes: real signals are caught by one catcher that
 *    only queues them, and their handlers run later, on the dispatching thread, at the
 *    dispatch points (see port/process.h).
 *
 * Relies on sigaction, an eventfd as the wake-up descriptor, and the semaphore wait
 * (win32_sema.cpp), which the catcher wakes so that a queued signal is served even while the
 * process sleeps on a semaphore.
 *
 * Invariants:
 *  - The catcher touches only async-signal-safe state: the queue (atomic OR), the wake-up
 *    descriptor (write) and the semaphore waiter (atomic exchange and sem_post). It may run
 *    on any thread; handlers, the records and the mask belong to the dispatching thread.
 *  - The wake-up descriptor is reset before the queue is scanned, never after: a signal
 *    that arrives during a dispatch either is served by it or leaves the descriptor set, so
 *    no wait can miss it.
 *  - Dispatch never dispatches while it blocks for a handler, so the lowest queued signal's
 *    handler always starts first; the mask's restore afterwards serves the rest.
 *  - A queued signal's bit is cleared before its handler runs, so the same signal arriving
 *    during the handler is queued again and served once more; signals queued twice before a
 *    dispatch run once.
 *  - In a process whose MyProcPid is not its own (a forked child that has not taken over
 *    its identity, or is about to exec), the catcher takes the signal's real default action
 *    instead of queueing it: it must not act on its parent's state.
 *  - SIGURG is no emulated signal: its own catcher only sets the wake-up descriptor. Another
 *    process sends it to wake this one from a wait when it sets this process's latch.
 */
#include "norvex.h"

#include <sys/eventfd.h>

#include "miscadmin.h"
#include "storage/qz_sema.h"

volatile uint32 qz_signal_queue = 0;
volatile uint32 qz_signal_mask = 0;
int qzwin32_signal_event = -1;

/* Handler records, indexed by signal number; only the dispatching thread uses them. */
static ZkSigaction signal_actions[QZ_NSIG];

/* Signals whose real action is the catcher. */
static uint32 caught_signals = 0;

/* The signals the system sends between its processes: caught from the start. */
static const int emulated_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                                       SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2};

/* Never caught: a fault must end the process, and these two cannot be caught at all. */
static bool
signal_is_catchable(int signo)
{
    switch (signo) {
        case SIGKILL:
        case SIGSTOP:
        case SIGILL:
        case SIGTRAP:
        case SIGABRT:
        case SIGBUS:
        case SIGFPE:
        case SIGSEGV:
        case SIGSYS:
            return false;
        default:
            return signo > 0 && signo < QZ_NSIG;
    }
}

void
qzwin32_set_signal_event(void)
{
    int fd = qzwin32_signal_event;

    if (fd >= 0) {
        uint64 one = 1;
        ssize_t written = write(fd, &one, sizeof(one));
        (void) written; /* only fails when the counter is saturated: it is set anyway */
    }
}

static void
reset_signal_event(void)
{
    int fd = qzwin32_signal_event;

    if (fd >= 0) {
        uint64 count;
        ssize_t got = read(fd, &count, sizeof(count));
        (void) got; /* EAGAIN when it was not set */
    }
}

void
qz_queue_signal(int signo)
{
    if (signo <= 0 || signo >= QZ_NSIG)
        return;

    uint32 bit = zksigmask(signo);
    __atomic_fetch_or(&qz_signal_queue, bit, __ATOMIC_SEQ_CST);
    if ((qz_signal_mask & bit) == 0)
        qzwin32_wake_semaphore_waiter();
    qzwin32_set_signal_event();
}

static void
take_default_action(int signo)
{
    struct sigaction action;

    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    /* Delivered as soon as the catcher returns and unblocks it. */
    raise(signo);
}

static void
signal_catcher(int signo)
{
    int saved_errno = errno;

    if (unlikely(MyProcPid != (int) getpid()))
        take_default_action(signo);
    else
        qz_queue_signal(signo);
    errno = saved_errno;
}

/* A latch was set for this process: its waits look again; nothing is queued. */
static void
wakeup_catcher(int signo)
{
    int saved_errno = errno;

    if (likely(MyProcPid == (int) getpid()))
        qzwin32_set_signal_event();
    errno = saved_errno;
}

int
qzwin32_wake_process(int pid)
{
    return kill(pid, SIGURG);
}

static void
install_wakeup_catcher(void)
{
    struct sigaction action;

    memset(&action, 0, sizeof(action));
    action.sa_handler = wakeup_catcher;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGURG, &action, nullptr) != 0)
        elog(FATAL, "could not install the catcher of signal %d: %m", SIGURG);
}

/* Makes the catcher the real action of signo; idempotent. */
static void
install_catcher(int signo)
{
    uint32 bit = zksigmask(signo);

    if ((caught_signals & bit) != 0)
        return;

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = signal_catcher;
    sigemptyset(&action.sa_mask);
    /* Calls the catcher interrupts carry on: only the dispatch points wait for signals. */
    action.sa_flags = SA_RESTART;
    if (signo == SIGCHLD)
        action.sa_flags |= SA_NOCLDSTOP;
    if (sigaction(signo, &action, nullptr) != 0)
        elog(FATAL, "could not install the catcher of signal %d: %m", signo);
    caught_signals |= bit;
}

void
qzwin32_signal_initialize(void)
{
    for (int signo = 0; signo < QZ_NSIG; signo++) {
        signal_actions[signo].handler = SIG_DFL;
        signal_actions[signo].mask = 0;
        signal_actions[signo].flags = 0;
    }
    qz_signal_mask = 0;
    qz_signal_queue = 0;
    /* Installed again below, whatever another piece of code did to the real actions. */
    caught_signals = 0;

    /* A forked process starting its own emulation must not share its parent's descriptor. */
    if (qzwin32_signal_event >= 0) {
        close(qzwin32_signal_event);
        qzwin32_signal_event = -1;
    }
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        ereport(FATAL, errmsg("could not create signal event: error code %lu",
                              (unsigned long) errno));
    qzwin32_signal_event = fd;

    sigset_t unblock;
    sigemptyset(&unblock);
    for (int signo : emulated_signals) {
        install_catcher(signo);
        sigaddset(&unblock, signo);
    }
    install_wakeup_catcher();
    sigaddset(&unblock, SIGURG);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

int
zksigaction(int signo, const ZkSigaction *act, ZkSigaction *oldact)
{
    if (signo < 0 || signo >= QZ_NSIG) {
        errno = EINVAL;
        return -1;
    }
    if (oldact != nullptr)
        *oldact = signal_actions[signo];
    if (act != nullptr) {
        signal_actions[signo] = *act;
        /* A handler function needs the catcher; ignore and default are served by it too. */
        if (act->handler != SIG_DFL && act->handler != SIG_IGN && signal_is_catchable(signo))
            install_catcher(signo);
    }
    return 0;
}

int
zksigprocmask(int how, const uint32 *set, uint32 *oldset)
{
    uint32 previous = qz_signal_mask;

    if (set != nullptr) {
        switch (how) {
            case SIG_BLOCK:
                qz_signal_mask = previous | *set;
                break;
            case SIG_UNBLOCK:
                qz_signal_mask = previous & ~*set;
                break;
            case SIG_SETMASK:
                qz_signal_mask = *set;
                break;
            default:
                errno = EINVAL;
                return -1;
        }
    }
    if (oldset != nullptr)
        *oldset = previous;

    if (set != nullptr && UNBLOCKED_SIGNAL_QUEUE() != 0)
        qzwin32_dispatch_queued_signals();
    return 0;
}

/* Runs one handler under its mask; the mask is restored however the handler ends. */
static void
run_handler(int signo, zksigfunc handler, const ZkSigaction *action)
{
    uint32 block = action->mask;
    if ((action->flags & ZK_SA_NODEFER) == 0)
        block |= zksigmask(signo);

    /*
     * Blocked without a dispatch: dispatching here would run the higher signals still
     * queued before this one. The restore below serves them, lowest first.
     */
    uint32 saved_mask = qz_signal_mask;
    qz_signal_mask = saved_mask | block;

    QZ_TRY();
    {
        handler(signo);
    }
    QZ_CATCH();
    {
        /* Restored without dispatching: the rest waits for the next dispatch point. */
        qz_signal_mask = saved_mask;
        qz_re_throw();
    }
    QZ_END_TRY();

    zksigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

void
qzwin32_dispatch_queued_signals(void)
{
    int saved_errno = errno;

    reset_signal_event();

    uint32 runnable;
    while ((runnable = UNBLOCKED_SIGNAL_QUEUE()) != 0) {
        int signo = __builtin_ctz(runnable) + 1;

        __atomic_fetch_and(&qz_signal_queue, ~zksigmask(signo), __ATOMIC_SEQ_CST);

        /* "Default" is ignore for every emulated signal. */
        ZkSigaction action = signal_actions[signo];
        if (action.handler == SIG_DFL || action.handler == SIG_IGN)
            continue;

        /* The handler may change the mask or queue more: the scan starts again. */
        run_handler(signo, action.handler, &action);
    }

    errno = saved_errno;
}
