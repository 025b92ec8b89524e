/*
 * overhold/startup.h
 *    The startup process as the recovery code sees it: its interrupt processing, the hooks
 *    around a restore command, the promotion signal, and the progress reports of the long
 *    phases of start-up.
 */
#ifndef OVERHOLD_STARTUP_H
#define OVERHOLD_STARTUP_H

/* Starts a phase of start-up work whose progress is reported every log_startup_progress_interval. */
void begin_startup_progress_phase(void);
void enable_startup_progress_timeout(void);
void disable_startup_progress_timeout(void);
/* The handler of the start-up progress timeout, and its registration (timeouts initialised). */
void startup_progress_timeout_handler(void);
void RegisterStartupProgressTimeout(void);

/*
 * True, with the time the phase has taken so far, when the report interval has passed since
 * the last call that returned true.
 */
bool has_startup_progress_timeout_expired(long *secs, int *usecs);

/* The startup process's interrupt handling between records and while it waits. */
void ProcessStartupProcInterrupts(void);

/* Around a restore command: a shutdown request while it runs ends the process at once. */
void PreRestoreCommand(void);
void PostRestoreCommand(void);

/* Whether a promotion signal arrived, and forgetting it. */
bool IsPromoteSignaled(void);
void ResetPromoteSignaled(void);

/* The startup process; it ends with status 0 when the cluster may open. */
qz_noreturn void StartupProcessMain(const void *startup_data, size_t startup_data_len);

#endif /* OVERHOLD_STARTUP_H */
