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

/* The rest of the interface, inert in this stand-in. */
bool in_error_recursion_trouble(void) { return false; }
bool message_level_is_interesting(int elevel) { return elevel >= WARNING; }
int errcode_for_file_access(void) { return 0; }
int errcode_for_socket_access(void) { return 0; }
int errmsg_plural(const char *fmt_singular, const char *, unsigned long, ...) { current_report.message = strdup(fmt_singular); return 0; }
int errdetail_log(const char *fmt, ...) { return 0; }
int errdetail_log_plural(const char *, const char *, unsigned long, ...) { return 0; }
int errdetail_plural(const char *, const char *, unsigned long, ...) { return 0; }
int errhint_internal(const char *fmt, ...) { return 0; }
int errhint_plural(const char *, const char *, unsigned long, ...) { return 0; }
int set_errcontext_domain(const char *) { return 0; }
int errcontext_msg(const char *fmt, ...) { return 0; }
int errhidestmt(bool) { return 0; }
int errhidecontext(bool) { return 0; }
int errbacktrace(void) { return 0; }
int errposition(int) { return 0; }
int internalerrposition(int) { return 0; }
int internalerrquery(const char *) { return 0; }
int err_generic_string(int, const char *) { return 0; }
int geterrposition(void) { return 0; }
int getinternalerrposition(void) { return 0; }
void FreeErrorData(ErrorData *edata) { pfree(edata); }
void ReThrowError(ErrorData *) { qz_re_throw(); }
void ThrowErrorData(ErrorData *) {}
char *GetErrorContextStack(void) { return nullptr; }
const char *error_severity(int elevel) { return elevel >= ERROR ? "ERROR" : "WARNING"; }
char *unpack_sql_state(int) { static char buffer[6] = "XX000"; return buffer; }
void pre_format_elog_string(int, const char *) {}
char *format_elog_string(const char *fmt, ...) { return strdup(fmt); }
bool errsave_start(Node *, const char *domain) { return errstart(ERROR, domain); }
void errsave_finish(Node *, const char *filename, int lineno, const char *funcname) { errfinish(filename, lineno, funcname); }
void vwrite_stderr(const char *fmt, va_list ap) { vfprintf(stderr, fmt, ap); }
int Log_error_verbosity = 1;
char *Log_line_prefix = nullptr;
int Log_destination = 1;
char *Log_destination_string = nullptr;
int log_min_messages = WARNING;
int client_min_messages = NOTICE;
int log_min_error_statement = ERROR;
bool ExitOnAnyError = false;
char *backtrace_functions = nullptr;
