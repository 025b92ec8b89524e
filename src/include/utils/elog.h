/*
 * utils/elog.h
 *    Error reporting: levels, the packed SQLSTATE, the report record, the call-site macros
 *    and the handler blocks that catch an ERROR.
 *
 * A report is opened with errstart, filled by the auxiliary calls (errcode, errmsg, ...)
 * and closed with errfinish. Below ERROR control returns to the caller. ERROR unwinds to the
 * innermost QZ_TRY block by throwing QzErrorUnwind; the report itself stays on the report
 * stack until the handler re-throws it or emits and flushes it. FATAL ends the process with
 * exit status 1 through the exit callbacks; PANIC aborts.
 *
 * Errors never unwind through the frames of a foreign library: code called back from one
 * catches the error at the boundary and raises it again once the library has returned.
 */
#ifndef UTILS_ELOG_H
#define UTILS_ELOG_H

#include "utils/errcodes.h"

/* Levels. */
#define DEBUG5 10
#define DEBUG4 11
#define DEBUG3 12
#define DEBUG2 13
#define DEBUG1 14
#define LOG 15
#define LOG_SERVER_ONLY 16 /* like LOG, never sent to the client */
#define COMMERROR LOG_SERVER_ONLY
#define INFO 17
#define NOTICE 18
#define WARNING 19
#define WARNING_CLIENT_ONLY 20 /* sent to the client only, never logged */
#define ERROR 21
#define FATAL 22
#define PANIC 23

/* The server's message domain. */
#define QZ_TEXTDOMAIN(domain) (domain "-" QZ_MAJORVERSION)
#define QZ_SERVER_TEXTDOMAIN "norvex-18"

/* Opening and closing a report. */
bool errstart(int elevel, const char *domain);
qz_attribute_cold bool errstart_cold(int elevel, const char *domain);
void errfinish(const char *filename, int lineno, const char *funcname);

/*
 * ereport(level, errcode(...), errmsg(...), ...): the auxiliary calls are evaluated only when
 * errstart says the report is wanted. Reports of ERROR and above do not return.
 */
#define ereport_domain(elevel, domain, ...)                                      \
    do {                                                                         \
        const int elevel_ = (elevel);                                            \
        if (errstart(elevel_, domain)) {                                         \
            __VA_ARGS__;                                                         \
            errfinish(__FILE__, __LINE__, __func__);                             \
        }                                                                        \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR)                   \
            qz_unreachable();                                                    \
    } while (0)

#ifndef TEXTDOMAIN
#define TEXTDOMAIN nullptr
#endif

#define ereport(elevel, ...) ereport_domain(elevel, TEXTDOMAIN, __VA_ARGS__)

/* elog(level, fmt, ...): an untranslated internal message with the default SQLSTATE. */
#define elog(elevel, ...) ereport(elevel, errmsg_internal(__VA_ARGS__))

/* Auxiliary calls; each returns 0, which is ignored. */
int errcode(int sqlerrcode);
int errcode_for_file_access(void);
int errcode_for_socket_access(void);

int errmsg(const char *fmt, ...) qz_attribute_printf(1, 2);
int errmsg_internal(const char *fmt, ...) qz_attribute_printf(1, 2);
int errmsg_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qz_attribute_printf(1, 4) qz_attribute_printf(2, 4);
int errdetail(const char *fmt, ...) qz_attribute_printf(1, 2);
int errdetail_internal(const char *fmt, ...) qz_attribute_printf(1, 2);
int errdetail_log(const char *fmt, ...) qz_attribute_printf(1, 2);
int errdetail_log_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qz_attribute_printf(1, 4) qz_attribute_printf(2, 4);
int errdetail_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qz_attribute_printf(1, 4) qz_attribute_printf(2, 4);
int errhint(const char *fmt, ...) qz_attribute_printf(1, 2);
int errhint_internal(const char *fmt, ...) qz_attribute_printf(1, 2);
int errhint_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qz_attribute_printf(1, 4) qz_attribute_printf(2, 4);

/* errcontext(fmt, ...) adds a context line; use it inside error-context callbacks. */
#define errcontext set_errcontext_domain(TEXTDOMAIN), errcontext_msg
int set_errcontext_domain(const char *domain);
int errcontext_msg(const char *fmt, ...) qz_attribute_printf(1, 2);

int errhidestmt(bool hide_stmt);
int errhidecontext(bool hide_ctx);
int errbacktrace(void);
int errposition(int cursorpos);
int internalerrposition(int cursorpos);
int internalerrquery(const char *query);
int err_generic_string(int field, const char *str);

int geterrcode(void);
int geterrposition(void);
int getinternalerrposition(void);

/* Error-context callbacks, innermost first; callers link frames on their own stack. */
typedef struct ErrorContextFrame
{
    struct ErrorContextFrame *previous;
    void (*callback)(void *arg);
    void *arg;
} ErrorContextFrame;

extern QZ_EXPORT ErrorContextFrame *error_context_stack;

/*
 * Handler blocks.
 *
 *     QZ_TRY();
 *     {
 *         ... code that may raise ERROR ...
 *     }
 *     QZ_CATCH();
 *     {
 *         ... clean up, then qz_re_throw() or EmitErrorReport() + FlushErrorState() ...
 *     }
 *     QZ_END_TRY();
 *
 * QZ_FINALLY() in place of QZ_CATCH() runs its block on both paths; when an error was
 * caught, QZ_END_TRY() re-throws it after the block. Entering the handler, and leaving the
 * protected block normally, restores QZ_exception_stack and error_context_stack to their
 * values at QZ_TRY. Do not leave the protected block with return, break or goto: the saved
 * handler would not be restored. The handler block starts with the memory context the ERROR
 * left current (ErrorContext); switch out of it before CopyErrorData.
 */
typedef struct QzExceptionHandler
{
    struct QzExceptionHandler *previous;
} QzExceptionHandler;

/* The innermost established handler; null when none, which makes an ERROR a FATAL. */
extern QZ_EXPORT QzExceptionHandler *QZ_exception_stack;

/* What an ERROR throws; the report itself is on the report stack. */
struct QzErrorUnwind
{
};

#define QZ_TRY()                                                                 \
    do {                                                                         \
        QzExceptionHandler *qz_saved_exception_stack_ = QZ_exception_stack;      \
        ErrorContextFrame *qz_saved_context_stack_ = error_context_stack;        \
        QzExceptionHandler qz_local_handler_ = {qz_saved_exception_stack_};      \
        bool qz_error_caught_ = false;                                           \
        bool qz_rethrow_at_end_ = false;                                         \
        try {                                                                    \
            QZ_exception_stack = &qz_local_handler_;

#define QZ_CATCH()                                                               \
        } catch (const QzErrorUnwind &) {                                        \
            qz_error_caught_ = true;                                             \
        }                                                                        \
        QZ_exception_stack = qz_saved_exception_stack_;                          \
        error_context_stack = qz_saved_context_stack_;                           \
        if (qz_error_caught_) {

#define QZ_FINALLY()                                                             \
        } catch (const QzErrorUnwind &) {                                        \
            qz_error_caught_ = true;                                             \
        }                                                                        \
        QZ_exception_stack = qz_saved_exception_stack_;                          \
        error_context_stack = qz_saved_context_stack_;                           \
        qz_rethrow_at_end_ = qz_error_caught_;                                   \
        {

#define QZ_END_TRY()                                                             \
        }                                                                        \
        if (qz_rethrow_at_end_)                                                  \
            qz_re_throw();                                                       \
    } while (0)

/* The report record. */
typedef struct ErrorData
{
    int level;
    bool to_server_log;              /* routing decided when the report was opened */
    bool to_client;
    bool hide_statement;             /* no statement text in the log entry */
    bool hide_context;               /* no context lines in the log entry */
    const char *file_name;           /* call site, directories stripped */
    int line_number;
    const char *func_name;
    const char *message_domain;      /* translation domain of message, detail and hint */
    const char *context_text_domain; /* translation domain of context lines */
    int sqlstate;                    /* packed SQLSTATE */
    char *message;
    char *detail;
    char *detail_for_log;            /* detail for the server log only */
    char *hint;
    char *context;                   /* one or more lines separated by newlines */
    char *backtrace;
    const char *message_format;      /* untranslated format of the primary message */
    char *schema_name;
    char *table_name;
    char *column_name;
    char *datatype_name;
    char *constraint_name;
    int cursor_position;             /* 1-based position in the statement text, 0 for none */
    int internal_position;           /* position in internal_query */
    char *internal_query;
    int errno_at_start;              /* errno when the report was opened, for "%m" */
    struct MemoryContextData *memory_context; /* where the report's strings live */
} ErrorData;

void EmitErrorReport(void);
ErrorData *CopyErrorData(void);
void FreeErrorData(ErrorData *edata);
void FlushErrorState(void);
qz_noreturn void ReThrowError(ErrorData *edata);
void ThrowErrorData(ErrorData *edata);
qz_noreturn void qz_re_throw(void);
char *GetErrorContextStack(void);

/* Hook called with every report before it is written to the server log. */
typedef void (*emit_log_hook_type)(ErrorData *edata);
extern QZ_EXPORT emit_log_hook_type emit_log_hook;

bool in_error_recursion_trouble(void);
bool message_level_is_interesting(int elevel);
const char *error_severity(int elevel);
char *unpack_sql_state(int sql_state);

/* Formatting with report semantics outside a report (setting check hooks). */
void pre_format_elog_string(int errnumber, const char *domain);
char *format_elog_string(const char *fmt, ...) qz_attribute_printf(1, 2);

/* Soft errors: data-type input functions report into an ErrorSaveArea instead of throwing. */
bool errsave_start(struct Node *context, const char *domain);
void errsave_finish(struct Node *context, const char *filename, int lineno, const char *funcname);

#define errsave_domain(context, domain, ...)                                     \
    do {                                                                         \
        struct Node *context_ = (context);                                       \
        if (errsave_start(context_, domain))                                     \
            __VA_ARGS__, errsave_finish(context_, __FILE__, __LINE__, __func__); \
    } while (0)
#define errsave(context, ...) errsave_domain(context, TEXTDOMAIN, __VA_ARGS__)
/* ereturn: errsave, then return the given value from the calling function. */
#define ereturn_domain(context, dummy_value, domain, ...)                        \
    do {                                                                         \
        errsave_domain(context, domain, __VA_ARGS__);                            \
        return dummy_value;                                                      \
    } while (0)
#define ereturn(context, dummy_value, ...) \
    ereturn_domain(context, dummy_value, TEXTDOMAIN, __VA_ARGS__)

/*
 * Field letters of the protocol's error and notice messages. err_generic_string takes the
 * letters of the five named fields.
 */
#define QZ_DIAG_SEVERITY 'S'
#define QZ_DIAG_SEVERITY_NONLOCALIZED 'V'
#define QZ_DIAG_SQLSTATE 'C'
#define QZ_DIAG_MESSAGE_PRIMARY 'M'
#define QZ_DIAG_MESSAGE_DETAIL 'D'
#define QZ_DIAG_MESSAGE_HINT 'H'
#define QZ_DIAG_STATEMENT_POSITION 'P'
#define QZ_DIAG_INTERNAL_POSITION 'p'
#define QZ_DIAG_INTERNAL_QUERY 'q'
#define QZ_DIAG_CONTEXT 'W'
#define QZ_DIAG_SCHEMA_NAME 's'
#define QZ_DIAG_TABLE_NAME 't'
#define QZ_DIAG_COLUMN_NAME 'c'
#define QZ_DIAG_DATATYPE_NAME 'd'
#define QZ_DIAG_CONSTRAINT_NAME 'n'
#define QZ_DIAG_SOURCE_FILE 'F'
#define QZ_DIAG_SOURCE_LINE 'L'
#define QZ_DIAG_SOURCE_FUNCTION 'R'

/*
 * Routing rules. level_reaches_log: whether a report of that level reaches the server log
 * with that threshold (LOG ranks between ERROR and FATAL here). report_goes_to_client:
 * whether a report of that level is sent to the client.
 */
bool level_reaches_log(int elevel, int threshold);
bool report_goes_to_client(int elevel);

/* Settings read by error reporting and server log output. */
typedef enum
{
    QZERROR_TERSE = 0,
    QZERROR_DEFAULT = 1,
    QZERROR_VERBOSE = 2,
} QzErrorVerbosity;

extern QZ_EXPORT int Log_error_verbosity;
extern QZ_EXPORT char *Log_line_prefix;
extern QZ_EXPORT int Log_destination;
extern QZ_EXPORT char *Log_destination_string;
extern QZ_EXPORT int log_min_messages;
extern QZ_EXPORT int client_min_messages;
extern QZ_EXPORT int log_min_error_statement;
extern QZ_EXPORT bool ExitOnAnyError;
extern QZ_EXPORT char *backtrace_functions;
extern QZ_EXPORT char *event_source;
extern QZ_EXPORT int syslog_facility;
extern QZ_EXPORT char *syslog_ident;
extern QZ_EXPORT bool syslog_sequence_numbers;
extern QZ_EXPORT bool syslog_split_messages;

/* Log destination bits. */
#define LOG_DESTINATION_STDERR 1
#define LOG_DESTINATION_EVENTLOG 4
#define LOG_DESTINATION_CSVLOG 8
#define LOG_DESTINATION_JSONLOG 16

/* Server log output. */
struct StringInfoData;
void emit_to_server_log(ErrorData *edata);
void log_status_format(struct StringInfoData *buf, const char *format, ErrorData *edata);
void write_csvlog(ErrorData *edata);
void write_jsonlog(ErrorData *edata);
void write_pipe_chunks(char *data, int len, int dest);
char *get_formatted_log_time(void);
char *get_formatted_start_time(void);
void reset_formatted_start_time(void);
const char *get_backend_type_for_log(void);
bool check_log_of_query(ErrorData *edata);
void DebugFileOpen(void);

/* Process-wide output outside the report machinery: standard error, cut at 2,047 bytes. */
void write_stderr(const char *fmt, ...) qz_attribute_printf(1, 2);
void vwrite_stderr(const char *fmt, va_list ap) qz_attribute_printf(1, 0);

#endif /* UTILS_ELOG_H */
