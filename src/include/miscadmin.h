/*
 * miscadmin.h
 *    Process-wide state every server process keeps: its identity, interrupt flags and the
 *    counters that hold interrupts off or mark critical sections.
 */
#ifndef MISCADMIN_H
#define MISCADMIN_H

#include <ctime>

extern QZ_EXPORT const char *progname;
extern QZ_EXPORT int MyProcPid;
extern QZ_EXPORT time_t MyStartTime;

/* Interrupt flags, set by signal handlers and read at interrupt checks. */
extern QZ_EXPORT volatile sig_atomic_t InterruptPending;
extern QZ_EXPORT volatile sig_atomic_t QueryCancelPending;
extern QZ_EXPORT volatile sig_atomic_t ProcDiePending;
extern QZ_EXPORT volatile sig_atomic_t LogMemoryContextPending;

extern QZ_EXPORT volatile uint32 InterruptHoldoffCount;
extern QZ_EXPORT volatile uint32 QueryCancelHoldoffCount;
extern QZ_EXPORT volatile uint32 CritSectionCount;

/* Services the pending interrupt requests of the process; may raise ERROR or FATAL. */
void ProcessInterrupts(void);

/* The interrupt check, made at safe points of long-running code. */
#define CHECK_FOR_INTERRUPTS()                                                   \
    do {                                                                         \
        if (unlikely(InterruptPending))                                          \
            ProcessInterrupts();                                                 \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount++)
#define RESUME_INTERRUPTS()                                                      \
    do {                                                                         \
        Assert(InterruptHoldoffCount > 0);                                       \
        InterruptHoldoffCount--;                                                 \
    } while (0)
#define START_CRIT_SECTION() (CritSectionCount++)
#define END_CRIT_SECTION()                                                       \
    do {                                                                         \
        Assert(CritSectionCount > 0);                                            \
        CritSectionCount--;                                                      \
    } while (0)

/* Stack-depth guard (src/backend/utils/misc/stack_depth.cpp). */
typedef char *qz_stack_base_t;
qz_stack_base_t set_stack_base(void);
void restore_stack_base(qz_stack_base_t base);
bool stack_is_too_deep(void);
void check_stack_depth(void);
ssize_t get_stack_depth_rlimit(void);
extern QZ_EXPORT int max_stack_depth;

#endif /* MISCADMIN_H */
