/*
 * overhold/startup.h
 *    The startup process as other code sees it: the progress reports of its long phases.
 *
 * PLACEHOLDER until the startup process exists: only the progress clock of a phase and the
 * process's entry; no interrupt needs handling and no promotion signal ever arrives.
 */
#ifndef OVERHOLD_STARTUP_H
#define OVERHOLD_STARTUP_H

/* Starts a phase of start-up work whose progress is reported every log_startup_progress_interval. */
void begin_startup_progress_phase(void);

/*
 * True, with the time the phase has taken so far, when the report interval has passed since
 * the last call that returned true.
 */
bool has_startup_progress_timeout_expired(long *secs, int *usecs);

/* The startup process's interrupt handling between records and while it waits. */
void ProcessStartupProcInterrupts(void);
/* Whether a promotion signal arrived, and forgetting it. */
bool IsPromoteSignaled(void);
void ResetPromoteSignaled(void);

/* The startup process; it ends with status 0 when the cluster may open. */
qz_noreturn void StartupProcessMain(const void *startup_data, size_t startup_data_len);

#endif /* OVERHOLD_STARTUP_H */
