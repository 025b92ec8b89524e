/*
 * elog.cpp -- TEMPORARY STAND-IN, replaced by error reporting.
 * One report at a time, formatted with the C library, written to standard error.
 */
#include "norvex.h"

#include "miscadmin.h"

ErrorContextFrame *error_context_stack = nullptr;
QzExceptionHandler *QZ_exception_stack = nullptr;
emit_log_hook_type emit_log_hook = nullptr;

static ErrorData current_report;
static bool report_open = false;

bool
errstart(int elevel, const char *domain)
{
    if (elevel < WARNING)
        return false;
    if (elevel == ERROR && QZ_exception_stack == nullptr)
        elevel = FATAL;
    memset(&current_report, 0, sizeof(current_report));
    current_report.level = elevel;
    current_report.errno_at_start = errno;
    current_report.sqlstate = elevel >= ERROR ? ERRCODE_INTERNAL_ERROR : ERRCODE_WARNING;
    report_open = true;
    return true;
}

bool errstart_cold(int elevel, const char *domain) { return errstart(elevel, domain); }

static char *
format_text(const char *fmt, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    return strdup(buffer);
}

#define FORMAT_FIELD(field)                                                      \
    va_list args;                                                                \
    va_start(args, fmt);                                                         \
    free(current_report.field);                                                  \
    current_report.field = format_text(fmt, args);                               \
    va_end(args);                                                                \
    return 0

int errmsg(const char *fmt, ...) { FORMAT_FIELD(message); }
int errmsg_internal(const char *fmt, ...) { FORMAT_FIELD(message); }
int errdetail(const char *fmt, ...) { FORMAT_FIELD(detail); }
int errdetail_internal(const char *fmt, ...) { FORMAT_FIELD(detail); }
int errhint(const char *fmt, ...) { FORMAT_FIELD(hint); }
int errcode(int sqlerrcode) { current_report.sqlstate = sqlerrcode; return 0; }
int geterrcode(void) { return current_report.sqlstate; }

void
EmitErrorReport(void)
{
    fprintf(stderr, "%s:  %s\n", current_report.level >= ERROR ? "ERROR" : "WARNING",
            current_report.message ? current_report.message : "missing error text");
}

void
FlushErrorState(void)
{
    free(current_report.message);
    free(current_report.detail);
    free(current_report.hint);
    memset(&current_report, 0, sizeof(current_report));
    report_open = false;
}

ErrorData *
CopyErrorData(void)
{
    ErrorData *copy = (ErrorData *) palloc0(sizeof(ErrorData));
    *copy = current_report;
    copy->message = current_report.message ? pstrdup(current_report.message) : nullptr;
    copy->detail = current_report.detail ? pstrdup(current_report.detail) : nullptr;
    copy->hint = current_report.hint ? pstrdup(current_report.hint) : nullptr;
    return copy;
}

void
qz_re_throw(void)
{
    if (QZ_exception_stack != nullptr)
        throw QzErrorUnwind();
    EmitErrorReport();
    exit(1);
}

void
errfinish(const char *filename, int lineno, const char *funcname)
{
    current_report.file_name = filename;
    current_report.line_number = lineno;
    current_report.func_name = funcname;
    if (current_report.level == ERROR)
        qz_re_throw();
    EmitErrorReport();
    if (current_report.level == FATAL)
        exit(1);
    if (current_report.level >= PANIC)
        abort();
    FlushErrorState();
}

void
ExceptionalCondition(const char *condition_text, const char *file_name, int line_number)
{
    fprintf(stderr, "TRAP: failed Assert(\"%s\"), File: \"%s\", Line: %d, PID: %d\n",
            condition_text, file_name, line_number, (int) getpid());
    abort();
}

void
write_stderr(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}
