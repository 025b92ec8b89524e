/*
 * common/logging.h
 *    The client programs' logging routine: every diagnostic of a client program goes to
 *    standard error as the program name, a level prefix ("error: ", "warning: ", "detail: ",
 *    "hint: ") and the message.
 *
 * Only client builds have it; the server reports through error reporting.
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

void fe_logging_init(const char *argv0);
void fe_log_message(LogLevel level, LogPart part, const char *fmt, ...) qz_attribute_printf(3, 4);
void fe_log_message_v(LogLevel level, LogPart part, const char *fmt, va_list args)
    qz_attribute_printf(3, 0);

#endif /* QZ_FRONTEND */

#endif /* COMMON_LOGGING_H */
