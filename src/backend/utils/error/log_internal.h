/*
 * log_internal.h
 *    What the files of error reporting and server log output share and nobody else uses.
 */
#ifndef UTILS_ERROR_LOG_INTERNAL_H
#define UTILS_ERROR_LOG_INTERNAL_H

/* The server's text for a message: translated, unless errors nest so deep that the
 * translation machinery itself is suspect. */
static inline const char *
translate_unless_trouble(const char *text)
{
    return in_error_recursion_trouble() ? text : gettext(text);
}

/*
 * Forgets the cached time of the report being logged, so that the next report's log lines
 * carry a fresh time stamp (log_output.cpp). All lines of one report share one time.
 */
void forget_log_time(void);

/* The process's session identifier, "%llx.%x" of start time and process id, into buf. */
void format_session_id(char *buf, size_t size);

/*
 * The process id of the parallel group leader when this process belongs to a lock group
 * led by another process; 0 otherwise.
 */
int get_parallel_leader_pid(void);

/*
 * The line counter of one output format (the text prefix, CSV, JSON): each counts its own
 * lines, for the process it counted them in.
 */
typedef struct LogLineCounter
{
    long number; /* lines counted so far */
    int pid;     /* the process they were counted in */
} LogLineCounter;

/*
 * Counts one more line and returns its number. A new process id (a forked child) starts
 * the count again at 1 and forgets the cached start time of the process.
 */
long next_log_line_number(LogLineCounter *counter);

/* Whether the session's connection record names a remote host, and a remote port. */
bool log_has_remote_host(void);
bool log_has_remote_port(void);

#endif /* UTILS_ERROR_LOG_INTERNAL_H */
