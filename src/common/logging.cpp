/*
 * logging.cpp -- PLACEHOLDER of the client logging routine, until the frontend support
 * library provides it with colours, verbosity and location callbacks.
 *
 * Writes "<program>: <prefix><message>\n" to standard error, dropping debug messages, so
 * that the client build of the shared routines can report through the one routine client
 * programs use. The caller's errno is kept for "%m" and preserved across the call.
 */
#ifdef QZ_FRONTEND

#include "qz_frontend.h"

#include "common/logging.h"

static const char *log_progname = nullptr;

void
fe_logging_init(const char *argv0)
{
    log_progname = get_progname(argv0);
}

void
fe_log_message(LogLevel level, LogPart part, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    fe_log_message_v(level, part, fmt, args);
    va_end(args);
}

void
fe_log_message_v(LogLevel level, LogPart part, const char *fmt, va_list args)
{
    int saved_errno = errno;

    if (level < QZ_LOG_INFO)
        return;

    fflush(stdout);
    if (log_progname != nullptr)
        qz_fprintf(stderr, "%s: ", log_progname);
    if (part == QZ_LOG_DETAIL)
        fputs(_("detail: "), stderr);
    else if (part == QZ_LOG_HINT)
        fputs(_("hint: "), stderr);
    else if (level == QZ_LOG_WARNING)
        fputs(_("warning: "), stderr);
    else if (level == QZ_LOG_ERROR)
        fputs(_("error: "), stderr);

    char text[4096];
    errno = saved_errno;
    qz_vsnprintf(text, sizeof(text), _(fmt), args);
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    fputs(text, stderr);
    fputs("\n", stderr);
    errno = saved_errno;
}

#endif /* QZ_FRONTEND */
