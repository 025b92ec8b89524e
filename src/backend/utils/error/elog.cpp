/*
 * elog.cpp
 *    Error reporting: the stack of reports under construction, the routing of each report
 *    to the server log and the client, level promotion, unwinding to the innermost handler,
 *    copying and re-throwing reports, soft errors, and the client's error/notice messages.
 *
 * A report is opened by errstart, filled by the auxiliary calls and closed by errfinish.
 * Below ERROR the report is emitted and popped and control returns to the caller. ERROR
 * leaves the report on the stack and throws QzErrorUnwind to the innermost QZ_TRY block,
 * whose handler either re-throws or emits and flushes it. FATAL emits and ends the process
 * through proc_exit(1); PANIC emits and aborts.
 *
 * Relies on: ErrorContext (made before anything can fail with a report), the string buffers
 * and the server log output (log_output.cpp, csvlog.cpp, jsonlog.cpp).
 *
 * Invariants:
 *  - error_stack_depth is -1 or the index of the top report; every string of a report on
 *    the stack lives in the report's memory_context (ErrorContext except for soft errors and
 *    GetErrorContextStack, which use the caller's context).
 *  - error_recursion_depth counts nested activity inside these routines; above 2 the
 *    process is "in recursion trouble" and reports avoid translation, conversion, context
 *    callbacks and the statement text, which may themselves be failing.
 *  - A report's level is never lowered: an ERROR raised while a FATAL or PANIC report is on
 *    the stack becomes FATAL or PANIC.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/miscnodes.h"
#include "qzstat.h"
#include "storage/ipc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"

#include "log_internal.h"

#define ERRORDATA_STACK_SIZE 5

/* The text a requested backtrace carries: this build produces no stack traces. */
#define BACKTRACE_NOT_SUPPORTED "backtrace generation is not supported by this installation"

ErrorContextFrame *error_context_stack = nullptr;
QzExceptionHandler *QZ_exception_stack = nullptr;
emit_log_hook_type emit_log_hook = nullptr;

/* Settings read here, with their built-in defaults. */
int log_min_messages = WARNING;
int client_min_messages = NOTICE;
int log_min_error_statement = ERROR;
bool ExitOnAnyError = false;
char *backtrace_functions = nullptr;

/* The parsed backtrace_functions: names separated by NULs, ended by two NULs; or null. */
static char *backtrace_function_list = nullptr;

static ErrorData errordata[ERRORDATA_STACK_SIZE];
static int error_stack_depth = -1;
static int error_recursion_depth = 0;

/* Saved by pre_format_elog_string for format_elog_string. */
static int save_format_errnumber;
static const char *save_format_domain = QZ_SERVER_TEXTDOMAIN;

static void emit_to_client(ErrorData *edata);

/* ----------------------------------------------------------------
 * Routing
 * ----------------------------------------------------------------
 */

bool
level_reaches_log(int elevel, int threshold)
{
    if (elevel == LOG || elevel == LOG_SERVER_ONLY)
        return threshold <= ERROR;
    if (elevel == WARNING_CLIENT_ONLY)
        return false;
    /* With the threshold at LOG, which ranks between ERROR and FATAL here. */
    if (threshold == LOG)
        return elevel >= FATAL;
    return elevel >= threshold;
}

bool
report_goes_to_client(int elevel)
{
    if (whereToSendOutput != dest_remote || elevel == LOG_SERVER_ONLY)
        return false;
    /* An unauthenticated client learns nothing but why it was refused. */
    if (ClientAuthInProgress)
        return elevel >= ERROR;
    return elevel >= client_min_messages || elevel == INFO;
}

bool
message_level_is_interesting(int elevel)
{
    return elevel >= ERROR || level_reaches_log(elevel, log_min_messages) ||
           report_goes_to_client(elevel);
}

bool
in_error_recursion_trouble(void)
{
    return error_recursion_depth > 2;
}

/* ----------------------------------------------------------------
 * The report stack
 * ----------------------------------------------------------------
 */

/* Pushes a zeroed entry; errno_value becomes its errno_at_start. */
static ErrorData *
get_error_stack_entry(int errno_value)
{
    error_stack_depth++;
    if (error_stack_depth >= ERRORDATA_STACK_SIZE) {
        /* Empty the stack first, so that the PANIC report itself has room. */
        error_stack_depth = -1;
        ereport(PANIC, errmsg_internal("ERRORDATA_STACK_SIZE exceeded"));
    }
    ErrorData *edata = &errordata[error_stack_depth];
    memset(edata, 0, sizeof(ErrorData));
    edata->errno_at_start = errno_value;
    return edata;
}

/* The report being built; an empty stack means a call without errstart, itself an error. */
static ErrorData *
top_entry(void)
{
    if (error_stack_depth < 0) {
        error_stack_depth = -1;
        ereport(ERROR, errmsg_internal("errstart was not called"));
    }
    return &errordata[error_stack_depth];
}

static const char *
domain_or_default(const char *domain)
{
    return domain != nullptr ? domain : QZ_SERVER_TEXTDOMAIN;
}

/* The call site's file name without its directories ("/" and "\" separators). */
static const char *
strip_directories(const char *filename)
{
    if (filename == nullptr)
        return nullptr;
    const char *slash = strrchr(filename, '/');
    if (slash != nullptr)
        filename = slash + 1;
    const char *backslash = strrchr(filename, '\\');
    if (backslash != nullptr)
        filename = backslash + 1;
    return filename;
}

bool
errstart(int elevel, const char *domain)
{
    int saved_errno = errno;

    if (elevel >= ERROR) {
        if (CritSectionCount > 0)
            elevel = PANIC;
        if (elevel == ERROR &&
            (QZ_exception_stack == nullptr || ExitOnAnyError || proc_exit_inprogress))
            elevel = FATAL;
        /* Never downgrade a pending FATAL or PANIC by an error raised while reporting it. */
        for (int i = 0; i <= error_stack_depth; i++)
            elevel = Max(elevel, errordata[i].level);
    }

    bool to_server_log = level_reaches_log(elevel, log_min_messages);
    bool to_client = report_goes_to_client(elevel);
    if (elevel < ERROR && !to_server_log && !to_client)
        return false;

    if (ErrorContext == nullptr) {
        write_stderr("error occurred before error message processing is available\n");
        exit(2);
    }

    if (error_recursion_depth++ > 0 && elevel >= ERROR) {
        /* An error while reporting an error: drop the pending reports' strings. */
        MemoryContextReset(ErrorContext);
        if (in_error_recursion_trouble()) {
            error_context_stack = nullptr;
            debug_query_string = nullptr;
        }
    }

    ErrorData *edata = get_error_stack_entry(saved_errno);
    edata->level = elevel;
    edata->to_server_log = to_server_log;
    edata->to_client = to_client;
    edata->message_domain = domain_or_default(domain);
    edata->context_text_domain = edata->message_domain;
    if (elevel >= ERROR)
        edata->sqlstate = ERRCODE_INTERNAL_ERROR;
    else if (elevel >= WARNING)
        edata->sqlstate = ERRCODE_WARNING;
    else
        edata->sqlstate = ERRCODE_SUCCESSFUL_COMPLETION;
    edata->memory_context = ErrorContext;

    error_recursion_depth--;
    return true;
}

bool
errstart_cold(int elevel, const char *domain)
{
    return errstart(elevel, domain);
}

/* Frees what a report owns, leaving the record itself. */
static void
free_error_strings(ErrorData *edata)
{
    char *const owned[] = {
        edata->message,     edata->detail,      edata->detail_for_log,
        edata->hint,        edata->context,     edata->backtrace,
        edata->schema_name, edata->table_name,  edata->column_name,
        edata->datatype_name, edata->constraint_name, edata->internal_query,
    };

    for (char *text : owned) {
        if (text != nullptr)
            pfree(text);
    }
}

/* Whether funcname is one of the names of backtrace_functions. */
static bool
matches_backtrace_functions(const char *funcname)
{
    if (funcname == nullptr || funcname[0] == '\0' || backtrace_function_list == nullptr)
        return false;
    for (const char *name = backtrace_function_list; *name != '\0'; name += strlen(name) + 1) {
        if (strcmp(name, funcname) == 0)
            return true;
    }
    return false;
}

static void
set_backtrace(ErrorData *edata)
{
    MemoryContext old_context = MemoryContextSwitchTo(edata->memory_context);

    if (edata->backtrace != nullptr)
        pfree(edata->backtrace);
    edata->backtrace = pstrdup(BACKTRACE_NOT_SUPPORTED);
    MemoryContextSwitchTo(old_context);
}

void
errfinish(const char *filename, int lineno, const char *funcname)
{
    ErrorData *edata = top_entry();

    error_recursion_depth++;
    edata->file_name = strip_directories(filename);
    edata->line_number = lineno;
    edata->func_name = funcname;

    MemoryContext old_context = MemoryContextSwitchTo(ErrorContext);

    if (edata->backtrace == nullptr && matches_backtrace_functions(funcname))
        set_backtrace(edata);

    for (ErrorContextFrame *frame = error_context_stack; frame != nullptr;
         frame = frame->previous)
        frame->callback(frame->arg);

    int elevel = edata->level;
    if (elevel == ERROR) {
        /*
         * The handler takes over: interrupts and critical sections it may have been inside
         * are over. The report stays on the stack and ErrorContext stays current.
         */
        InterruptHoldoffCount = 0;
        QueryCancelHoldoffCount = 0;
        CritSectionCount = 0;
        error_recursion_depth--;
        qz_re_throw();
    }

    EmitErrorReport();
    free_error_strings(edata);
    error_stack_depth--;
    MemoryContextSwitchTo(old_context);
    error_recursion_depth--;

    if (elevel == FATAL) {
        /* The client has had its last message; nothing more is sent to it. */
        if (QZ_exception_stack == nullptr && whereToSendOutput == dest_remote)
            whereToSendOutput = dest_none;
        fflush(nullptr);
        if (qzStatSessionEndCause == DISCONNECT_NORMAL)
            qzStatSessionEndCause = DISCONNECT_FATAL;
        proc_exit(1);
    }

    if (elevel >= PANIC) {
        fflush(nullptr);
        abort();
    }

    /* The report is done; pending interrupts may now raise their own. */
    CHECK_FOR_INTERRUPTS();
}

/* ----------------------------------------------------------------
 * Auxiliary calls
 * ----------------------------------------------------------------
 */

/*
 * Formats fmt with args into a new string in the current memory context, with errno set to
 * the report's errno before every attempt so that "%m" shows the error of the moment the
 * report was opened. prefix, when given, comes first, followed by a newline.
 */
static char *
format_report_text(int errno_value, const char *prefix, const char *fmt, va_list args)
{
    StringInfoData buf;

    initStringInfo(&buf);
    if (prefix != nullptr) {
        appendStringInfoString(&buf, prefix);
        appendStringInfoChar(&buf, '\n');
    }
    for (;;) {
        va_list attempt;

        va_copy(attempt, args);
        errno = errno_value;
        int needed = appendStringInfoVA(&buf, fmt, attempt);
        va_end(attempt);
        if (needed == 0)
            break;
        enlargeStringInfo(&buf, needed);
    }
    char *result = pstrdup(buf.data);
    pfree(buf.data);
    return result;
}

static const char *
translate_in_domain(const char *domain, const char *fmt)
{
    if (in_error_recursion_trouble())
        return fmt;
    return dgettext(domain, fmt);
}

static const char *
translate_plural_in_domain(const char *domain, const char *fmt_singular, const char *fmt_plural,
                           unsigned long n)
{
    if (in_error_recursion_trouble())
        return n == 1 ? fmt_singular : fmt_plural;
    return dngettext(domain, fmt_singular, fmt_plural, n);
}

/*
 * Replaces one text field of the top report by fmt formatted with args (fmt already
 * translated as the caller wants). With append_line, the new text is added as a line after
 * the field's current text.
 */
static void
set_text_field(ErrorData *edata, char **field, const char *fmt, va_list args, bool append_line)
{
    error_recursion_depth++;
    MemoryContext old_context = MemoryContextSwitchTo(edata->memory_context);

    const char *prefix = append_line ? *field : nullptr;
    char *text = format_report_text(edata->errno_at_start, prefix, fmt, args);
    if (*field != nullptr)
        pfree(*field);
    *field = text;

    MemoryContextSwitchTo(old_context);
    error_recursion_depth--;
}

/* The body of the auxiliary calls that set a text field from a format. */
#define SET_FIELD(field, translated_fmt, last_argument, append_line)             \
    do {                                                                         \
        va_list args;                                                            \
        va_start(args, last_argument);                                           \
        set_text_field(edata, &edata->field, translated_fmt, args, append_line); \
        va_end(args);                                                            \
    } while (0)

int
errcode(int sqlerrcode)
{
    top_entry()->sqlstate = sqlerrcode;
    return 0;
}

int
errcode_for_file_access(void)
{
    ErrorData *edata = top_entry();

    switch (edata->errno_at_start) {
        case EPERM:
        case EACCES:
        case EROFS:
            edata->sqlstate = ERRCODE_INSUFFICIENT_PRIVILEGE;
            break;
        case ENOENT:
            edata->sqlstate = ERRCODE_UNDEFINED_FILE;
            break;
        case EIO:
            edata->sqlstate = ERRCODE_IO_ERROR;
            break;
        case ENOMEM:
            edata->sqlstate = ERRCODE_OUT_OF_MEMORY;
            break;
        case EEXIST:
            edata->sqlstate = ERRCODE_DUPLICATE_FILE;
            break;
        case ENOTDIR:
        case EISDIR:
        case ENOTEMPTY:
            edata->sqlstate = ERRCODE_WRONG_OBJECT_TYPE;
            break;
        case ENFILE:
        case EMFILE:
            edata->sqlstate = ERRCODE_INSUFFICIENT_RESOURCES;
            break;
        case ENOSPC:
            edata->sqlstate = ERRCODE_DISK_FULL;
            break;
        case ENAMETOOLONG:
            edata->sqlstate = ERRCODE_FILE_NAME_TOO_LONG;
            break;
        default:
            edata->sqlstate = ERRCODE_INTERNAL_ERROR;
            break;
    }
    return 0;
}

int
errcode_for_socket_access(void)
{
    ErrorData *edata = top_entry();

    switch (edata->errno_at_start) {
        case EPIPE:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            edata->sqlstate = ERRCODE_CONNECTION_FAILURE;
            break;
        default:
            edata->sqlstate = ERRCODE_INTERNAL_ERROR;
            break;
    }
    return 0;
}

int
errmsg(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    edata->message_format = fmt;
    SET_FIELD(message, translate_in_domain(edata->message_domain, fmt), fmt, false);
    return 0;
}

int
errmsg_internal(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    edata->message_format = fmt;
    SET_FIELD(message, fmt, fmt, false);
    return 0;
}

int
errmsg_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    ErrorData *edata = top_entry();

    edata->message_format = fmt_singular;
    SET_FIELD(message,
              translate_plural_in_domain(edata->message_domain, fmt_singular, fmt_plural, n), n,
              false);
    return 0;
}

int
errdetail(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(detail, translate_in_domain(edata->message_domain, fmt), fmt, false);
    return 0;
}

int
errdetail_internal(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(detail, fmt, fmt, false);
    return 0;
}

int
errdetail_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(detail,
              translate_plural_in_domain(edata->message_domain, fmt_singular, fmt_plural, n), n,
              false);
    return 0;
}

int
errdetail_log(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(detail_for_log, translate_in_domain(edata->message_domain, fmt), fmt, false);
    return 0;
}

int
errdetail_log_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(detail_for_log,
              translate_plural_in_domain(edata->message_domain, fmt_singular, fmt_plural, n), n,
              false);
    return 0;
}

int
errhint(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(hint, translate_in_domain(edata->message_domain, fmt), fmt, false);
    return 0;
}

int
errhint_internal(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(hint, fmt, fmt, false);
    return 0;
}

int
errhint_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(hint,
              translate_plural_in_domain(edata->message_domain, fmt_singular, fmt_plural, n), n,
              false);
    return 0;
}

int
errcontext_msg(const char *fmt, ...)
{
    ErrorData *edata = top_entry();

    SET_FIELD(context, translate_in_domain(edata->context_text_domain, fmt), fmt, true);
    return 0;
}

int
set_errcontext_domain(const char *domain)
{
    top_entry()->context_text_domain = domain_or_default(domain);
    return 0;
}

int
errhidestmt(bool hide_stmt)
{
    top_entry()->hide_statement = hide_stmt;
    return 0;
}

int
errhidecontext(bool hide_ctx)
{
    top_entry()->hide_context = hide_ctx;
    return 0;
}

int
errbacktrace(void)
{
    ErrorData *edata = top_entry();

    error_recursion_depth++;
    set_backtrace(edata);
    error_recursion_depth--;
    return 0;
}

int
errposition(int cursorpos)
{
    top_entry()->cursor_position = cursorpos;
    return 0;
}

int
internalerrposition(int cursorpos)
{
    top_entry()->internal_position = cursorpos;
    return 0;
}

int
internalerrquery(const char *query)
{
    ErrorData *edata = top_entry();

    if (edata->internal_query != nullptr) {
        pfree(edata->internal_query);
        edata->internal_query = nullptr;
    }
    if (query != nullptr)
        edata->internal_query = MemoryContextStrdup(edata->memory_context, query);
    return 0;
}

int
err_generic_string(int field, const char *str)
{
    ErrorData *edata = top_entry();
    char **target;

    switch (field) {
        case QZ_DIAG_SCHEMA_NAME: target = &edata->schema_name; break;
        case QZ_DIAG_TABLE_NAME: target = &edata->table_name; break;
        case QZ_DIAG_COLUMN_NAME: target = &edata->column_name; break;
        case QZ_DIAG_DATATYPE_NAME: target = &edata->datatype_name; break;
        case QZ_DIAG_CONSTRAINT_NAME: target = &edata->constraint_name; break;
        default:
            elog(ERROR, "unsupported ErrorData field id: %d", field);
            return 0;
    }
    if (*target != nullptr)
        pfree(*target);
    *target = str != nullptr ? MemoryContextStrdup(edata->memory_context, str) : nullptr;
    return 0;
}

int
geterrcode(void)
{
    return top_entry()->sqlstate;
}

int
geterrposition(void)
{
    return top_entry()->cursor_position;
}

int
getinternalerrposition(void)
{
    return top_entry()->internal_position;
}

/* ----------------------------------------------------------------
 * Emitting, copying, re-throwing
 * ----------------------------------------------------------------
 */

void
EmitErrorReport(void)
{
    ErrorData *edata = top_entry();

    error_recursion_depth++;
    MemoryContext old_context = MemoryContextSwitchTo(edata->memory_context);
    forget_log_time();

    /* The hook may clear to_server_log to keep the report out of the log. */
    if (edata->to_server_log && emit_log_hook != nullptr)
        (*emit_log_hook)(edata);
    if (edata->to_server_log)
        emit_to_server_log(edata);
    if (edata->to_client)
        emit_to_client(edata);

    MemoryContextSwitchTo(old_context);
    error_recursion_depth--;
}

/* Copies every string a report owns into the current memory context. */
static void
duplicate_owned_strings(ErrorData *edata)
{
    char **const owned[] = {
        &edata->message,     &edata->detail,      &edata->detail_for_log,
        &edata->hint,        &edata->context,     &edata->backtrace,
        &edata->schema_name, &edata->table_name,  &edata->column_name,
        &edata->datatype_name, &edata->constraint_name, &edata->internal_query,
    };

    for (char **text : owned) {
        if (*text != nullptr)
            *text = pstrdup(*text);
    }
}

/* Copies the call site, the domains and the message format into the current context. */
static void
duplicate_constant_strings(ErrorData *edata)
{
    const char **const fixed[] = {
        &edata->file_name, &edata->func_name, &edata->message_domain,
        &edata->context_text_domain, &edata->message_format,
    };

    for (const char **text : fixed) {
        if (*text != nullptr)
            *text = pstrdup(*text);
    }
}

ErrorData *
CopyErrorData(void)
{
    ErrorData *edata = top_entry();

    /* The copy must outlive FlushErrorState, which resets ErrorContext. */
    Assert(CurrentMemoryContext != ErrorContext);

    ErrorData *copy = palloc_object(ErrorData);
    *copy = *edata;
    duplicate_owned_strings(copy);
    duplicate_constant_strings(copy);
    copy->memory_context = CurrentMemoryContext;
    return copy;
}

void
FreeErrorData(ErrorData *edata)
{
    free_error_strings(edata);
    pfree(edata);
}

void
FlushErrorState(void)
{
    error_stack_depth = -1;
    error_recursion_depth = 0;
    MemoryContextReset(ErrorContext);
}

void
ReThrowError(ErrorData *edata)
{
    error_recursion_depth++;
    MemoryContext old_context = MemoryContextSwitchTo(ErrorContext);

    ErrorData *new_edata = get_error_stack_entry(edata->errno_at_start);
    *new_edata = *edata;
    /*
     * The caller's copy may be freed with its memory context while the report unwinds, so
     * every string, the call site's too, is copied into ErrorContext.
     */
    duplicate_owned_strings(new_edata);
    duplicate_constant_strings(new_edata);
    new_edata->memory_context = ErrorContext;

    MemoryContextSwitchTo(old_context);
    error_recursion_depth--;
    qz_re_throw();
}

void
qz_re_throw(void)
{
    if (QZ_exception_stack != nullptr)
        throw QzErrorUnwind();

    /*
     * No handler is left to catch the report: it ends the process as FATAL. The context
     * callbacks have run already.
     */
    ErrorData *edata = top_entry();
    edata->level = FATAL;
    edata->to_server_log = level_reaches_log(FATAL, log_min_messages);
    edata->to_client = report_goes_to_client(FATAL);
    error_context_stack = nullptr;
    errfinish(edata->file_name, edata->line_number, edata->func_name);

    ExceptionalCondition("qz_re_throw tried to return", __FILE__, __LINE__);
}

void
ThrowErrorData(ErrorData *edata)
{
    if (!errstart(edata->level, edata->message_domain))
        return;

    ErrorData *new_edata = &errordata[error_stack_depth];
    error_recursion_depth++;
    MemoryContext old_context = MemoryContextSwitchTo(new_edata->memory_context);

    if (edata->sqlstate != 0)
        new_edata->sqlstate = edata->sqlstate;
    new_edata->message = edata->message;
    new_edata->detail = edata->detail;
    new_edata->detail_for_log = edata->detail_for_log;
    new_edata->hint = edata->hint;
    new_edata->context = edata->context;
    new_edata->backtrace = edata->backtrace;
    new_edata->schema_name = edata->schema_name;
    new_edata->table_name = edata->table_name;
    new_edata->column_name = edata->column_name;
    new_edata->datatype_name = edata->datatype_name;
    new_edata->constraint_name = edata->constraint_name;
    new_edata->internal_query = edata->internal_query;
    duplicate_owned_strings(new_edata);
    new_edata->cursor_position = edata->cursor_position;
    new_edata->internal_position = edata->internal_position;

    MemoryContextSwitchTo(old_context);
    error_recursion_depth--;

    errfinish(edata->file_name, edata->line_number, edata->func_name);
}

char *
GetErrorContextStack(void)
{
    error_recursion_depth++;

    ErrorData *edata = get_error_stack_entry(errno);
    edata->message_domain = QZ_SERVER_TEXTDOMAIN;
    edata->context_text_domain = QZ_SERVER_TEXTDOMAIN;
    edata->memory_context = CurrentMemoryContext;

    for (ErrorContextFrame *frame = error_context_stack; frame != nullptr;
         frame = frame->previous)
        frame->callback(frame->arg);

    char *context = edata->context;
    error_stack_depth--;
    error_recursion_depth--;
    return context;
}

/* ----------------------------------------------------------------
 * Soft errors
 * ----------------------------------------------------------------
 */

bool
errsave_start(Node *context, const char *domain)
{
    if (context == nullptr || !IsA(context, ErrorSaveArea))
        return errstart(ERROR, domain);

    ErrorSaveArea *save_area = (ErrorSaveArea *) context;
    save_area->failed = true;
    if (!save_area->want_details)
        return false;

    int saved_errno = errno;
    error_recursion_depth++;
    ErrorData *edata = get_error_stack_entry(saved_errno);
    /* LOG marks the entry as a soft error for errsave_finish. */
    edata->level = LOG;
    edata->message_domain = domain_or_default(domain);
    edata->context_text_domain = edata->message_domain;
    edata->sqlstate = ERRCODE_INTERNAL_ERROR;
    edata->memory_context = CurrentMemoryContext;
    error_recursion_depth--;
    return true;
}

void
errsave_finish(Node *context, const char *filename, int lineno, const char *funcname)
{
    ErrorData *edata = top_entry();

    if (edata->level >= ERROR) {
        /* errsave_start threw the error the ordinary way. */
        errfinish(filename, lineno, funcname);
        qz_unreachable();
    }

    edata->file_name = strip_directories(filename);
    edata->line_number = lineno;
    edata->func_name = funcname;
    edata->level = ERROR;

    /* Its strings already live in the caller's memory context. */
    ErrorSaveArea *save_area = (ErrorSaveArea *) context;
    save_area->report = palloc_object(ErrorData);
    *save_area->report = *edata;

    error_stack_depth--;
}

/* ----------------------------------------------------------------
 * Formatting outside a report
 * ----------------------------------------------------------------
 */

void
pre_format_elog_string(int errnumber, const char *domain)
{
    save_format_errnumber = errnumber;
    save_format_domain = domain_or_default(domain);
}

char *
format_elog_string(const char *fmt, ...)
{
    MemoryContext old_context = MemoryContextSwitchTo(ErrorContext);
    const char *translated = translate_in_domain(save_format_domain, fmt);
    va_list args;

    va_start(args, fmt);
    char *result = format_report_text(save_format_errnumber, nullptr, translated, args);
    va_end(args);
    MemoryContextSwitchTo(old_context);
    return result;
}

/* ----------------------------------------------------------------
 * Small helpers
 * ----------------------------------------------------------------
 */

const char *
error_severity(int elevel)
{
    switch (elevel) {
        case DEBUG1:
        case DEBUG2:
        case DEBUG3:
        case DEBUG4:
        case DEBUG5:
            return gettext_noop("DEBUG");
        case LOG:
        case LOG_SERVER_ONLY:
            return gettext_noop("LOG");
        case INFO:
            return gettext_noop("INFO");
        case NOTICE:
            return gettext_noop("NOTICE");
        case WARNING:
        case WARNING_CLIENT_ONLY:
            return gettext_noop("WARNING");
        case ERROR:
            return gettext_noop("ERROR");
        case FATAL:
            return gettext_noop("FATAL");
        case PANIC:
            return gettext_noop("PANIC");
        default:
            return "???";
    }
}

char *
unpack_sql_state(int sql_state)
{
    static char buffer[6];

    for (int i = 0; i < 5; i++) {
        buffer[i] = QZ_UNSIXBIT(sql_state);
        sql_state >>= 6;
    }
    buffer[5] = '\0';
    return buffer;
}

/* ----------------------------------------------------------------
 * The client's error and notice messages
 * ----------------------------------------------------------------
 */

/* Appends one field: its letter and its text. Deep in trouble, the text goes as ASCII. */
static void
send_message_field(StringInfo msgbuf, char code, const char *text)
{
    zk_sendbyte(msgbuf, (uint8) code);
    if (in_error_recursion_trouble())
        zk_send_ascii_string(msgbuf, text);
    else
        zk_sendstring(msgbuf, text);
}

static void
send_number_field(StringInfo msgbuf, char code, int value)
{
    char text[12];

    qz_snprintf(text, sizeof(text), "%d", value);
    send_message_field(msgbuf, code, text);
}

static void
send_optional_field(StringInfo msgbuf, char code, const char *text)
{
    if (text != nullptr)
        send_message_field(msgbuf, code, text);
}

static void
emit_to_client(ErrorData *edata)
{
    char msgtype = edata->level >= ERROR ? 'E' : 'N';
    const char *severity = translate_unless_trouble(error_severity(edata->level));
    const char *message = edata->message != nullptr
                              ? edata->message
                              : translate_unless_trouble("missing error text");

    if (QZ_PROTOCOL_MAJOR(FrontendProtocol) >= 3 || FrontendProtocol == 0) {
        StringInfoData msgbuf;

        zk_beginmessage(&msgbuf, msgtype);
        send_message_field(&msgbuf, QZ_DIAG_SEVERITY, severity);
        send_message_field(&msgbuf, QZ_DIAG_SEVERITY_NONLOCALIZED, error_severity(edata->level));
        send_message_field(&msgbuf, QZ_DIAG_SQLSTATE, unpack_sql_state(edata->sqlstate));
        send_message_field(&msgbuf, QZ_DIAG_MESSAGE_PRIMARY, message);
        send_optional_field(&msgbuf, QZ_DIAG_MESSAGE_DETAIL, edata->detail);
        send_optional_field(&msgbuf, QZ_DIAG_MESSAGE_HINT, edata->hint);
        /* The client gets the context even when the log hides it. */
        send_optional_field(&msgbuf, QZ_DIAG_CONTEXT, edata->context);
        send_optional_field(&msgbuf, QZ_DIAG_SCHEMA_NAME, edata->schema_name);
        send_optional_field(&msgbuf, QZ_DIAG_TABLE_NAME, edata->table_name);
        send_optional_field(&msgbuf, QZ_DIAG_COLUMN_NAME, edata->column_name);
        send_optional_field(&msgbuf, QZ_DIAG_DATATYPE_NAME, edata->datatype_name);
        send_optional_field(&msgbuf, QZ_DIAG_CONSTRAINT_NAME, edata->constraint_name);
        if (edata->cursor_position > 0)
            send_number_field(&msgbuf, QZ_DIAG_STATEMENT_POSITION, edata->cursor_position);
        if (edata->internal_position > 0)
            send_number_field(&msgbuf, QZ_DIAG_INTERNAL_POSITION, edata->internal_position);
        send_optional_field(&msgbuf, QZ_DIAG_INTERNAL_QUERY, edata->internal_query);
        send_optional_field(&msgbuf, QZ_DIAG_SOURCE_FILE, edata->file_name);
        if (edata->line_number > 0)
            send_number_field(&msgbuf, QZ_DIAG_SOURCE_LINE, edata->line_number);
        send_optional_field(&msgbuf, QZ_DIAG_SOURCE_FUNCTION, edata->func_name);
        zk_sendbyte(&msgbuf, '\0');
        zk_endmessage(&msgbuf);
    } else {
        /* Before protocol 3: one line of text, sent with its terminating zero byte. */
        StringInfoData text;

        initStringInfo(&text);
        appendStringInfo(&text, "%s:  %s\n", severity, message);
        zk_putmessage_v2(msgtype, text.data, (size_t) text.length + 1);
        pfree(text.data);
    }

    /* Out now: the process may die before it returns to its command loop. */
    (void) ZkCommMethods->flush();
}

/* ----------------------------------------------------------------
 * backtrace_functions hooks
 * ----------------------------------------------------------------
 */

static bool
is_backtrace_name_char(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           ch == '_';
}

bool
check_backtrace_functions(char **newval, void **extra, GucSource source)
{
    const char *value = *newval;
    size_t length = strlen(value);

    for (size_t i = 0; i < length; i++) {
        char ch = value[i];
        if (!is_backtrace_name_char(ch) && ch != ',' && ch != ' ' && ch != '\n' && ch != '\t') {
            GUC_check_errdetail("Invalid character.");
            return false;
        }
    }

    if (length == 0) {
        *extra = nullptr;
        return true;
    }

    char *list = (char *) guc_malloc(LOG, length + 2);
    if (list == nullptr)
        return false;

    /*
     * Names are separated by one NUL and the list ends with two. A comma that would start an
     * empty name (leading, or after another comma) is skipped: an empty name would read as
     * the end of the list and hide the names after it.
     */
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        char ch = value[i];
        if (ch == ',') {
            if (out > 0 && list[out - 1] != '\0')
                list[out++] = '\0';
        } else if (ch != ' ' && ch != '\n' && ch != '\t') {
            list[out++] = ch;
        }
    }
    list[out] = '\0';
    list[out + 1] = '\0';

    *extra = list;
    return true;
}

void
assign_backtrace_functions(const char *newval, void *extra)
{
    backtrace_function_list = (char *) extra;
}
