/*
 * common/logging.h
 *    The client programs' logging routine: every diagnostic of a client program goes to
 *    standard error as the program name, an optional location, a level prefix ("error: ",
 *    "warning: ", "detail: ", "hint: ") and the message, optionally coloured.
 *
 * A program calls fe_logging_init once, first thing at start-up; the state it sets lives
 * for the whole process. Only client builds have it; the server reports through error
 * reporting.
 */
#ifndef COMMON_LOGGING_H
#define COMMON_LOGGING_H

#ifdef QZ_FRONTEND

/* Message levels; messages below the threshold (initially info) are dropped. */
typedef enum LogLevel
{
    QZ_LOG_DEBUG = 1,
    QZ_LOG_INFO = 2,
    QZ_LOG_WARNING = 3,
    QZ_LOG_ERROR = 4,
} LogLevel;

/* Which part of a report a message is. */
typedef enum LogPart
{
    QZ_LOG_PRIMARY = 0,
    QZ_LOG_DETAIL = 1,
    QZ_LOG_HINT = 2,
} LogPart;

/* Flags of fe_log_set_flags: terse drops the program name and the level prefixes. */
#define QZ_LOG_FLAG_TERSE 0x01

/* Runs before each message is written (a program flushes its own output streams). */
typedef void (*LogPreCallback)(void);
/* Yields the file name (or null) and the line number a message is about. */
typedef void (*LogLocusCallback)(const char **filename, uint64 *lineno);

void fe_logging_init(const char *argv0);
void fe_log_message(LogLevel level, LogPart part, const char *fmt, ...) qz_attribute_printf(3, 4);
void fe_log_message_v(LogLevel level, LogPart part, const char *fmt, va_list args)
    qz_attribute_printf(3, 0);

void fe_set_log_level(LogLevel level);
/* Lowers the threshold by one step while it is above debug: once per -v. */
void fe_log_increase_verbosity(void);
void fe_log_set_flags(int flags);
void fe_log_set_pre_callback(LogPreCallback callback);
void fe_log_set_locus_callback(LogLocusCallback callback);

/* True when standard error can show colours (it is a terminal). */
bool enable_console_colors(void);

#endif /* QZ_FRONTEND */

#endif /* COMMON_LOGGING_H */
