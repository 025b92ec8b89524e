/*
 * utils/qz_rusage.h
 *    CPU and elapsed time of a stretch of work, for verbose and log output.
 */
#ifndef UTILS_QZ_RUSAGE_H
#define UTILS_QZ_RUSAGE_H

typedef struct ResourceUsageSnapshot
{
    int32 wall_seconds; /* time of day */
    int32 wall_microseconds;
    int64 user_seconds; /* CPU time of the process in user mode */
    int64 user_microseconds;
    int64 system_seconds; /* ... and in the kernel */
    int64 system_microseconds;
} ResourceUsageSnapshot;

/* Takes the snapshot that a later qz_rusage_show measures from. */
void qz_rusage_init(ResourceUsageSnapshot *snapshot);

/*
 * "CPU: user: ... s, system: ... s, elapsed: ... s" since the snapshot, in a per-process
 * buffer that the next call overwrites.
 */
const char *qz_rusage_show(const ResourceUsageSnapshot *start);

#endif /* UTILS_QZ_RUSAGE_H */
