/*
 * port/process.h
 *    Process services: signal handlers and signals between processes, commands run through
 *    the command processor, environment changes, administrator and service detection,
 *    strong random bytes, constant-time comparison, NUMA and signal names.
 *
 * Signal numbers are the platform's own (SIGHUP 1, SIGINT 2, SIGQUIT 3, SIGFPE 8, SIGKILL 9,
 * SIGPIPE 13, SIGALRM 14, SIGTERM 15, and SIGCHLD, SIGUSR1 and SIGUSR2 as <signal.h> defines
 * them); 0 only probes that a process exists. Handlers are installed for signal numbers
 * below QZ_NSIG.
 */
#ifndef PORT_PROCESS_H
#define PORT_PROCESS_H

#include <csignal>

/* Signal handlers: 0 (SIG_DFL) default action, 1 (SIG_IGN) ignore, else a function. */
typedef void (*zksigfunc)(int signo);

#define QZ_NSIG 32

#ifndef QZ_FRONTEND
/*
 * Installs handler for signo through the signal emulation below, with restart semantics. A
 * handler function runs only in the process that installed it (MyProcPid); a child that
 * inherits it before taking over its own identity gets the default action instead.
 */
void zksignal_be(int signo, zksigfunc handler);

/* Calls visitor with each of the QZ_NSIG handler slots in order. */
void process_zksignal_handlers(void (*visitor)(zksigfunc handler, void *arg), void *arg);

/*
 * Signal emulation of server processes (src/backend/port/win32/signal.cpp).
 *
 * Server code never runs inside a real signal handler. One catcher takes every signal that
 * has an emulated handler: it only sets the signal's bit in qz_signal_queue and sets
 * qzwin32_signal_event. The handler registered with zksigaction runs later, on the thread
 * that dispatches, at a dispatch point: zksigprocmask, qz_usleep, the socket wrappers, the
 * semaphore wait, the wait-event sets and every interrupt check. Dispatch runs the queued
 * signals that qz_signal_mask does not block, lowest number first, each with its record's
 * mask (and, without ZK_SA_NODEFER, the signal itself) blocked while it runs.
 *
 * A signal set is a uint32 in which bit n - 1 stands for signal n (zksigmask).
 * "Default" (SIG_DFL) means ignore for every emulated signal. The fault signals (SIGILL,
 * SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS) and SIGKILL and SIGSTOP are never
 * caught: they keep their real action, whatever record zksigaction stores for them.
 */
typedef struct ZkSigaction
{
    zksigfunc handler; /* SIG_DFL, SIG_IGN or a function */
    uint32 mask;       /* signals blocked while the handler runs */
    uint32 flags;      /* ZK_SA_* */
} ZkSigaction;

#define ZK_SA_RESTART 1 /* kept for the record; the emulation never interrupts a call */
#define ZK_SA_NODEFER 2 /* do not block the signal itself while its handler runs */

/* Queued (caught, not yet dispatched) and blocked signals; the mask only changes on the
 * dispatching thread. */
extern QZ_EXPORT volatile uint32 qz_signal_queue;
extern QZ_EXPORT volatile uint32 qz_signal_mask;

/*
 * The wake-up descriptor: an eventfd, -1 until qzwin32_signal_initialize. It is readable
 * whenever a signal has been queued since the last dispatch. A wait that must end when a
 * signal arrives watches it for readability (poll, epoll: level-triggered) next to what it
 * waits for, and when it fires calls qzwin32_dispatch_queued_signals, which resets it; the
 * waiter never reads it itself. Close-on-exec: every process has its own.
 */
extern QZ_EXPORT int qzwin32_signal_event;

static inline uint32
zksigmask(int signo)
{
    return (uint32) 1 << (signo - 1);
}

/* The queued signals that the mask lets through: the test of every interrupt check. */
#define UNBLOCKED_SIGNAL_QUEUE() (qz_signal_queue & ~qz_signal_mask)

/*
 * Starts the emulation; first thing in every server process. Every record becomes
 * "default", mask and queue are emptied, the wake-up descriptor is created and the catcher
 * installed for SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGUSR1 and
 * SIGUSR2 (and the latch wake-up's catcher for SIGURG), which are then unblocked in the
 * real mask: a starter that blocked them before
 * exec loses none that arrived meanwhile. FATAL when the descriptor cannot be made. A
 * process forked without exec that goes on running server code calls it again, so as not
 * to share its parent's wake-up descriptor.
 */
void qzwin32_signal_initialize(void);

/*
 * Makes this process's wake-up descriptor readable without queueing a signal, so that a
 * wait looks at its latch again; safe in a signal handler and on any thread.
 */
void qzwin32_set_signal_event(void);

/*
 * Does the same for process pid (by SIGURG, which the emulation of every server process
 * catches for this alone); 0, or -1 with errno.
 */
int qzwin32_wake_process(int pid);

/* Queues signo (1 to 31; others are ignored) for this process; safe in a signal handler
 * and on any thread. */
void qz_queue_signal(int signo);

/* Runs the handlers of the queued signals that are not blocked; resets the wake-up
 * descriptor. An ERROR raised by a handler passes through with the mask restored. */
void qzwin32_dispatch_queued_signals(void);

/*
 * how is SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK (anything else: EINVAL, -1); oldset, when
 * given, receives the previous mask. With a set, the now unblocked queued signals are
 * dispatched before the call returns; without one nothing changes. 0 or -1.
 */
int zksigprocmask(int how, const uint32 *set, uint32 *oldset);

/* Copies the record of signo (0 to 31; else EINVAL, -1) to oldact, then stores act;
 * both optional. 0 or -1. */
int zksigaction(int signo, const ZkSigaction *act, ZkSigaction *oldact);

/*
 * Makes a fatal fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write a crash report into
 * "crashdumps" under the current directory, when that directory exists, as
 * "crashdumps/norvex-pid<pid>-<milliseconds since boot>.mdmp"; the process then still ends
 * by its signal (src/backend/port/win32/crashdump.cpp).
 */
void qzwin32_install_crashdump_handler(void);
#endif

/* Sends sig (0 to 31) to process pid (> 0); 0, or -1 with errno. */
int qzkill(int pid, int sig);

/* The null device, for the redirections of commands. */
#define DEVNULL "/dev/null"

/* Commands through the command processor; the command text is passed as it stands. */
FILE *qzwin32_popen(const char *command, const char *type);
int qzwin32_system(const char *command);

/* Environment changes; 0, or -1 with errno. "NAME=" removes NAME. */
int qzwin32_putenv(const char *envval);
int qzwin32_setenv(const char *name, const char *value, int overwrite);
int qzwin32_unsetenv(const char *name);

/* 1 when the process runs with administrator rights (effective user id 0), else 0. */
int qzwin32_is_admin(void);
/* 1 when the process runs as a system service, 0 when not, -1 on error. */
int qzwin32_is_service(void);

/* Cryptographically strong random bytes; true on success. */
bool qz_strong_random(void *buf, size_t len);
void qz_strong_random_init(void);

/* 0 when the ranges are equal, non-zero otherwise, in time independent of their contents. */
int timingsafe_bcmp(const void *b1, const void *b2, size_t n);

/* NUMA is not supported: no nodes, nothing to query. */
int qz_numa_init(void);
int qz_numa_get_max_node(void);
int qz_numa_query_pages(int pid, unsigned long count, void **pages, int *status);

/* The name of a signal. */
const char *qz_strsignal(int signum);

/*
 * Sleeps for the given time rounded to milliseconds ((microsec + 500) / 1000, at least 1 ms).
 * In a server process whose signal emulation has started, a queued signal ends the sleep
 * early: the unblocked queued signals are dispatched and errno is EINTR. Before the
 * emulation has started, a server process sleeps the whole time; a client program's sleep
 * ends early when a signal handler ran.
 */
void qz_usleep(long microsec);

#endif /* PORT_PROCESS_H */
