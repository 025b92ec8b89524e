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
 * Installs handler for signo with restart semantics. A handler function runs only in the
 * process that installed it (MyProcPid); a child that inherits it before taking over its own
 * identity gets the default action instead.
 */
void zksignal_be(int signo, zksigfunc handler);

/* Calls visitor with each of the QZ_NSIG handler slots in order. */
void process_zksignal_handlers(void (*visitor)(zksigfunc handler, void *arg), void *arg);
#endif

/* Sends sig (0 to 31) to process pid (> 0); 0, or -1 with errno. */
int qzkill(int pid, int sig);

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
 * Sleeps for the given time rounded to milliseconds (at least 1 ms); a signal ends the sleep
 * early, after its handler ran, with errno EINTR.
 */
void qz_usleep(long microsec);

#endif /* PORT_PROCESS_H */
