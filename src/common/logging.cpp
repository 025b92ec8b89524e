/*
 * logging.cpp
 *    The client programs' logging routine. Each message is written to standard error as
 *    "<program>:[<file>:[<line>:]] <prefix><message>\n", with the name and location, the
 *    level prefix and the detail/hint prefixes optionally wrapped in terminal colour
 *    sequences chosen from QZ_COLOR and QZ_COLORS at start-up.
 *
 * Relies on: get_progname for the program name; the system's printf family (for "%m");
 * fe_malloc_extended without the out-of-memory exit, so that a message can still be written
 * when memory is short.
 *
 * Invariants: logging never ends the process and never raises; the caller's errno is the
 * same after the call as before it, and "%m" in the message refers to that errno. The state
 * is set once at start-up and only read afterwards, so threads may log concurrently (their
 * writes may interleave, since nothing serialises them).
 */
#ifdef QZ_FRONTEND

#include "qz_frontend.h"

#include <unistd.h>

#include "common/logging.h"

static const char *log_progname = nullptr;
static LogLevel log_min_level = QZ_LOG_INFO;
static int log_flags = 0;

/* Terminal graphics parameters such as "01;31"; null when that element is not coloured. */
static const char *error_color = nullptr;
static const char *warning_color = nullptr;
static const char *note_color = nullptr;
static const char *locus_color = nullptr;

static LogPreCallback log_pre_callback = nullptr;
static LogLocusCallback log_locus_callback = nullptr;

#define COLOR_START "\033[%sm"
#define COLOR_RESET "\033[0m"

bool
enable_console_colors(void)
{
    /* A terminal interprets the escape sequences itself; a file or pipe would keep them. */
    return isatty(fileno(stderr)) == 1;
}

/* A copy of text, or null when memory is short: colours are optional. */
static char *
copy_or_null(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = (char *) fe_malloc_extended(size, MEMCTX_ALLOC_NO_OOM);
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

/*
 * Sets the colours from QZ_COLORS: pieces "name=value" separated by ":", for the names
 * error, warning, note and locus; anything else is ignored and unnamed colours stay off.
 * The copies live for the whole process.
 */
static void
set_colors_from_spec(const char *spec)
{
    char *copy = copy_or_null(spec);
    if (copy == nullptr)
        return;

    char *save = nullptr;
    for (char *token = strtok_r(copy, ":", &save); token != nullptr;
         token = strtok_r(nullptr, ":", &save)) {
        char *equals = strchr(token, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        const char *name = token;
        const char *value = equals + 1;

        const char **target = nullptr;
        if (strcmp(name, "error") == 0)
            target = &error_color;
        else if (strcmp(name, "warning") == 0)
            target = &warning_color;
        else if (strcmp(name, "note") == 0)
            target = &note_color;
        else if (strcmp(name, "locus") == 0)
            target = &locus_color;
        if (target == nullptr)
            continue;

        char *value_copy = copy_or_null(value);
        if (value_copy != nullptr)
            *target = value_copy;
    }
    fe_free(copy);
}

void
fe_logging_init(const char *argv0)
{
    const char *color_mode = getenv("QZ_COLOR");
    bool can_color = enable_console_colors();

    setvbuf(stderr, nullptr, _IONBF, 0);
    log_progname = get_progname(argv0);
    log_min_level = QZ_LOG_INFO;

    if (color_mode == nullptr)
        return;
    bool use_colors =
        strcmp(color_mode, "always") == 0 || (strcmp(color_mode, "auto") == 0 && can_color);
    if (!use_colors)
        return;

    const char *spec = getenv("QZ_COLORS");
    if (spec == nullptr) {
        error_color = "01;31";
        warning_color = "01;35";
        note_color = "01;36";
        locus_color = "01";
        return;
    }
    set_colors_from_spec(spec);
}

void
fe_set_log_level(LogLevel level)
{
    log_min_level = level;
}

void
fe_log_increase_verbosity(void)
{
    if (log_min_level > QZ_LOG_DEBUG)
        log_min_level = (LogLevel) (log_min_level - 1);
}

void
fe_log_set_flags(int flags)
{
    log_flags = flags;
}

void
fe_log_set_pre_callback(LogPreCallback callback)
{
    log_pre_callback = callback;
}

void
fe_log_set_locus_callback(LogLocusCallback callback)
{
    log_locus_callback = callback;
}

void
fe_log_message(LogLevel level, LogPart part, const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    fe_log_message_v(level, part, fmt, args);
    va_end(args);
}

/* Writes text to standard error, wrapped in a colour when one is set. */
static void
write_colored(const char *color, const char *text)
{
    if (color != nullptr)
        qz_fprintf(stderr, COLOR_START, color);
    fputs(text, stderr);
    if (color != nullptr)
        fputs(COLOR_RESET, stderr);
}

static void
write_locus(const char *filename, uint64 lineno, bool terse)
{
    if (locus_color != nullptr)
        qz_fprintf(stderr, COLOR_START, locus_color);
    if (!terse && log_progname != nullptr)
        qz_fprintf(stderr, "%s:", log_progname);
    if (filename != nullptr) {
        qz_fprintf(stderr, "%s:", filename);
        if (lineno > 0)
            qz_fprintf(stderr, "%llu:", (unsigned long long) lineno);
    }
    fputc(' ', stderr);
    if (locus_color != nullptr)
        fputs(COLOR_RESET, stderr);
}

static void
write_prefix(LogLevel level, LogPart part)
{
    switch (part) {
    case QZ_LOG_DETAIL:
        write_colored(note_color, _("detail: "));
        return;
    case QZ_LOG_HINT:
        write_colored(note_color, _("hint: "));
        return;
    case QZ_LOG_PRIMARY:
        break;
    }
    if (level == QZ_LOG_WARNING)
        write_colored(warning_color, _("warning: "));
    else if (level == QZ_LOG_ERROR)
        write_colored(error_color, _("error: "));
}

void
fe_log_message_v(LogLevel level, LogPart part, const char *fmt, va_list args)
{
    int saved_errno = errno;

    if (level < log_min_level)
        return;

    fflush(stdout);
    if (log_pre_callback != nullptr)
        log_pre_callback();

    const char *filename = nullptr;
    uint64 lineno = 0;
    if (log_locus_callback != nullptr)
        log_locus_callback(&filename, &lineno);

    bool terse = (log_flags & QZ_LOG_FLAG_TERSE) != 0;
    if (!terse || filename != nullptr)
        write_locus(filename, lineno, terse);
    if (!terse)
        write_prefix(level, part);

    const char *translated = _(fmt);

    va_list measure_args;
    va_copy(measure_args, args);
    errno = saved_errno;
    int needed = qz_vsnprintf(nullptr, 0, translated, measure_args);
    va_end(measure_args);

    char *text = nullptr;
    if (needed >= 0)
        text = (char *) fe_malloc_extended((size_t) needed + 1, MEMCTX_ALLOC_NO_OOM);
    if (text == nullptr) {
        /* Short of memory (or a bad format): write what can be written, unedited. */
        errno = saved_errno;
        qz_vfprintf(stderr, translated, args);
        errno = saved_errno;
        return;
    }

    errno = saved_errno;
    qz_vsnprintf(text, (size_t) needed + 1, translated, args);
    if (needed > 0 && text[needed - 1] == '\n')
        text[needed - 1] = '\0';
    qz_fprintf(stderr, "%s\n", text);
    fe_free(text);

    errno = saved_errno;
}

#endif /* QZ_FRONTEND */
