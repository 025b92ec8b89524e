/*
 * tcop/statement_log.h
 *    What the query paths log about statements: the statements themselves, their
 *    durations, resource usage, and the end of the session.
 */
#ifndef TCOP_STATEMENT_LOG_H
#define TCOP_STATEMENT_LOG_H

#include "nodes/qz_list.h"
#include "utils/timestamp.h"

/* Whether log_statement asks for any statement of the list (raw, analysed or planned). */
bool statement_log_wanted(List *stmt_list);

/*
 * Whether and how the duration of the statement that started at the statement start time
 * is logged: 0 not at all, 1 the duration alone, 2 the duration with the statement. When
 * not 0, msec_str (32 bytes) receives the milliseconds as "%ld.%03d".
 */
int check_log_duration(char *msec_str, bool was_logged);

/* The same decision for an elapsed time given in seconds and microseconds. */
int check_log_duration_of(long secs, int usecs, char *msec_str, bool was_logged);

/* Usage statistics: ResetUsage marks the start, ShowUsage logs what was used since. */
void ResetUsage(void);
void ShowUsage(const char *title);

/* The exit callback that logs the session's end and length ("disconnection: ..."). */
void log_disconnections(int code, Datum arg);

/* "h:mm:ss.mmm" of the time between two instants, into buf (at least 32 bytes). */
void format_session_time(TimestampTz start, TimestampTz end, char *buf, size_t size);

#endif /* TCOP_STATEMENT_LOG_H */
