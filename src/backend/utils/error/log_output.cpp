/*
 * log_output.cpp
 *    Server log output: the plain text entry of a report led by the expansion of
 *    log_line_prefix, its destinations (standard error, the system log, the log collector's
 *    pipe), the cached log time stamps, the process-type name for logs, write_stderr, the
 *    log_destination hooks and the debug output file.
 *
 * Relies on: error reporting (elog.cpp) for the report and the routing rule, the log
 * collector's chunk format (overhold/syslogger.h), the time-zone library for time stamps.
 *
 * Invariants:
 *  - All lines of one report carry the same time: the time of day is taken once per report
 *    and forgotten by EmitErrorReport before the next one.
 *  - Once standard error is connected to the collector's pipe, every write to it from a
 *    process other than the collector is a whole chunk of at most 512 bytes written by one
 *    write call, so chunks of different processes never mix inside a chunk.
 *  - The line counters restart at 0 whenever the process id changes (a forked child).
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>

#include "access/xact.h"
#include "common/ip.h"
#include "lib/stringinfo.h"
#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "overhold/bgworker.h"
#include "overhold/syslogger.h"
#include "qztime.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/backend_status.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/varlena.h"

#include "log_internal.h"

#define FORMATTED_TS_LEN 128

/* Widest padding of a log_line_prefix escape, in characters. */
#define LOG_PREFIX_MAX_PADDING 1000

/* Settings of log output, with their built-in defaults. */
int Log_error_verbosity = QZERROR_DEFAULT;
char *Log_line_prefix = (char *) "%m [%p] ";
int Log_destination = LOG_DESTINATION_STDERR;
char *Log_destination_string = (char *) "stderr";
char *event_source = (char *) "NorvexDB";
int syslog_facility = 0;
char *syslog_ident = (char *) "norvex";
bool syslog_sequence_numbers = true;
bool syslog_split_messages = true;

/* The report's time of day, taken once per report. */
static struct timeval saved_timeval;
static bool saved_timeval_set = false;

static char formatted_log_time[FORMATTED_TS_LEN];
static char formatted_start_time[FORMATTED_TS_LEN];

/* The system log is opened on first use and kept open. */
static bool event_log_open = false;

/* ----------------------------------------------------------------
 * Time stamps
 * ----------------------------------------------------------------
 */

void
forget_log_time(void)
{
    saved_timeval_set = false;
    formatted_log_time[0] = '\0';
}

static void
take_log_time(void)
{
    if (!saved_timeval_set) {
        gettimeofday(&saved_timeval, nullptr);
        saved_timeval_set = true;
    }
}

/* Formats a time in log_timezone; an unconvertible time gives the empty text. */
static void
format_log_timestamp(char *buf, size_t size, qz_time_t stamp, const char *format)
{
    BrokenDownTime *tm = qz_localtime(&stamp, log_timezone);

    if (tm == nullptr || qz_strftime(buf, size, format, tm) == 0)
        buf[0] = '\0';
}

char *
get_formatted_log_time(void)
{
    if (formatted_log_time[0] != '\0')
        return formatted_log_time;

    take_log_time();
    /* The first four of the five blanks after the seconds receive ".mmm". */
    format_log_timestamp(formatted_log_time, FORMATTED_TS_LEN, (qz_time_t) saved_timeval.tv_sec,
                         "%Y-%m-%d %H:%M:%S     %Z");
    if (strlen(formatted_log_time) >= 23) {
        char milliseconds[5];

        qz_snprintf(milliseconds, sizeof(milliseconds), ".%03d",
                    (int) (saved_timeval.tv_usec / 1000));
        memcpy(formatted_log_time + 19, milliseconds, 4);
    }
    return formatted_log_time;
}

char *
get_formatted_start_time(void)
{
    if (formatted_start_time[0] == '\0')
        format_log_timestamp(formatted_start_time, FORMATTED_TS_LEN, (qz_time_t) MyStartTime,
                             "%Y-%m-%d %H:%M:%S %Z");
    return formatted_start_time;
}

void
reset_formatted_start_time(void)
{
    formatted_start_time[0] = '\0';
}

/* ----------------------------------------------------------------
 * Facts about the process
 * ----------------------------------------------------------------
 */

const char *
get_backend_type_for_log(void)
{
    if (MyProcPid == OverholdPid)
        return "overhold";
    if (MyBackendType == B_BG_WORKER && MyBgworkerEntry != nullptr)
        return MyBgworkerEntry->worker_type;
    return GetBackendTypeDesc(MyBackendType);
}

void
format_session_id(char *buf, size_t size)
{
    qz_snprintf(buf, size, "%llx.%x", (long long) MyStartTime, (unsigned int) MyProcPid);
}

int
get_parallel_leader_pid(void)
{
    if (MyProc == nullptr || MyProc->groupLeader == nullptr || MyProc->groupLeader == MyProc)
        return 0;
    return MyProc->groupLeader->pid;
}

bool
check_log_of_query(ErrorData *edata)
{
    return level_reaches_log(edata->level, log_min_error_statement) &&
           !edata->hide_statement && debug_query_string != nullptr;
}

/* ----------------------------------------------------------------
 * log_line_prefix
 * ----------------------------------------------------------------
 */

/*
 * Reads the padding after "%": an optional "-" and a decimal number. Returns the position
 * of the escape character, or null when the format ends first. A padding wider than
 * LOG_PREFIX_MAX_PADDING, which the setting's check refuses, is cut to that width (and
 * *too_wide set): writing a log line must not run out of memory or wrap the number.
 */
static const char *
read_padding(const char *p, int *padding, bool *too_wide)
{
    bool left_align = false;

    *too_wide = false;
    if (*p == '-') {
        left_align = true;
        p++;
    }
    if (*p == '\0')
        return nullptr;
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > LOG_PREFIX_MAX_PADDING) {
            value = LOG_PREFIX_MAX_PADDING;
            *too_wide = true;
        }
        p++;
    }
    if (*p == '\0')
        return nullptr;
    *padding = left_align ? -value : value;
    return p;
}

/* Appends an escape's value, aligned in padding columns (negative: left-aligned). */
static void
append_value(StringInfo buf, const char *value, int padding)
{
    if (padding != 0)
        appendStringInfo(buf, "%*s", padding, value);
    else
        appendStringInfoString(buf, value);
}

/* An escape without a value still takes its padding's width. */
static void
append_no_value(StringInfo buf, int padding)
{
    if (padding != 0)
        appendStringInfoSpaces(buf, padding > 0 ? padding : -padding);
}

static void
append_optional_value(StringInfo buf, const char *value, int padding)
{
    if (value != nullptr)
        append_value(buf, value, padding);
    else
        append_no_value(buf, padding);
}

/* A session text (user, database, application): "[unknown]" when missing or empty. */
static const char *
session_text(const char *value)
{
    if (value == nullptr || value[0] == '\0')
        return translate_unless_trouble("[unknown]");
    return value;
}

/* The local address of the connection, computed once per connection. */
static const char *
local_host_text(void)
{
    if (MyProcPort == nullptr)
        return "[none]";
    if (MyProcPort->local_host_text[0] == '\0')
        qz_getnameinfo_all(&MyProcPort->local_address.address,
                           (int) MyProcPort->local_address.length, MyProcPort->local_host_text,
                           sizeof(MyProcPort->local_host_text), nullptr, 0,
                           NI_NUMERICHOST | NI_NUMERICSERV);
    return MyProcPort->local_host_text;
}

bool
log_has_remote_host(void)
{
    return MyProcPort != nullptr && MyProcPort->remote_host_text != nullptr &&
           MyProcPort->remote_host_text[0] != '\0';
}

bool
log_has_remote_port(void)
{
    return MyProcPort != nullptr && MyProcPort->remote_port_text != nullptr &&
           MyProcPort->remote_port_text[0] != '\0';
}

long
next_log_line_number(LogLineCounter *counter)
{
    if (counter->pid != MyProcPid) {
        counter->number = 0;
        counter->pid = MyProcPid;
        reset_formatted_start_time();
    }
    return ++counter->number;
}

void
log_status_format(StringInfo buf, const char *format, ErrorData *edata)
{
    static LogLineCounter line_counter;
    char value[FORMATTED_TS_LEN];

    /* Every line gets its own number, even without a format. */
    long log_line_number = next_log_line_number(&line_counter);

    if (format == nullptr)
        return;

    for (const char *p = format; *p != '\0'; p++) {
        if (*p != '%') {
            appendStringInfoChar(buf, *p);
            continue;
        }
        p++;
        if (*p == '\0')
            break;

        int padding = 0;
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            bool too_wide;
            p = read_padding(p, &padding, &too_wide);
            if (p == nullptr)
                break;
        }

        switch (*p) {
            case 'a':
                append_optional_value(buf, MyProcPort ? session_text(application_name) : nullptr,
                                      padding);
                break;
            case 'u':
                append_optional_value(
                    buf, MyProcPort ? session_text(MyProcPort->user_name) : nullptr, padding);
                break;
            case 'd':
                append_optional_value(
                    buf, MyProcPort ? session_text(MyProcPort->database_name) : nullptr, padding);
                break;
            case 'b':
                append_value(buf, get_backend_type_for_log(), padding);
                break;
            case 'c':
                format_session_id(value, sizeof(value));
                append_value(buf, value, padding);
                break;
            case 'p':
                qz_snprintf(value, sizeof(value), "%d", MyProcPid);
                append_value(buf, value, padding);
                break;
            case 'P': {
                int leader_pid = get_parallel_leader_pid();
                if (leader_pid != 0) {
                    qz_snprintf(value, sizeof(value), "%d", leader_pid);
                    append_value(buf, value, padding);
                } else {
                    append_no_value(buf, padding);
                }
                break;
            }
            case 'l':
                qz_snprintf(value, sizeof(value), "%ld", log_line_number);
                append_value(buf, value, padding);
                break;
            case 'm':
                /* Rebuilt from the report's time, which stays the same for all its lines. */
                formatted_log_time[0] = '\0';
                append_value(buf, get_formatted_log_time(), padding);
                break;
            case 'n':
                take_log_time();
                qz_snprintf(value, sizeof(value), "%ld.%03d", (long) saved_timeval.tv_sec,
                            (int) (saved_timeval.tv_usec / 1000));
                append_value(buf, value, padding);
                break;
            case 't':
                format_log_timestamp(value, sizeof(value), (qz_time_t) time(nullptr),
                                     "%Y-%m-%d %H:%M:%S %Z");
                append_value(buf, value, padding);
                break;
            case 's':
                append_value(buf, get_formatted_start_time(), padding);
                break;
            case 'i':
                if (MyProcPort != nullptr) {
                    int length;
                    const char *activity = get_ps_display(&length);
                    if (padding != 0)
                        append_value(buf, activity, padding);
                    else
                        appendBinaryStringInfo(buf, activity, length);
                } else {
                    append_no_value(buf, padding);
                }
                break;
            case 'e':
                append_value(buf, unpack_sql_state(edata->sqlstate), padding);
                break;
            case 'h':
                append_optional_value(
                    buf, log_has_remote_host() ? MyProcPort->remote_host_text : nullptr,
                    padding);
                break;
            case 'r':
                if (log_has_remote_host()) {
                    StringInfoData host;
                    initStringInfo(&host);
                    appendStringInfoString(&host, MyProcPort->remote_host_text);
                    if (log_has_remote_port())
                        appendStringInfo(&host, "(%s)", MyProcPort->remote_port_text);
                    append_value(buf, host.data, padding);
                    pfree(host.data);
                } else {
                    append_no_value(buf, padding);
                }
                break;
            case 'L':
                append_value(buf, local_host_text(), padding);
                break;
            case 'q':
                /* What follows belongs to session processes only. */
                if (MyProcPort == nullptr)
                    return;
                break;
            case 'v':
                if (MyProc != nullptr && MyProc->vxid.procNumber != INVALID_PROC_NUMBER) {
                    qz_snprintf(value, sizeof(value), "%d/%u", MyProc->vxid.procNumber,
                                MyProc->vxid.localXid);
                    append_value(buf, value, padding);
                } else {
                    append_no_value(buf, padding);
                }
                break;
            case 'x':
                qz_snprintf(value, sizeof(value), "%u", GetTopTransactionIdIfAny());
                append_value(buf, value, padding);
                break;
            case 'Q':
                qz_snprintf(value, sizeof(value), "%lld", (long long) qzstat_get_my_query_id());
                append_value(buf, value, padding);
                break;
            case '%':
                appendStringInfoChar(buf, '%');
                break;
            default:
                /* An unknown escape is consumed and produces nothing. */
                break;
        }
    }
}

/* ----------------------------------------------------------------
 * Destinations
 * ----------------------------------------------------------------
 */

static void
store_little_endian(char *target, uint32 value, int width)
{
    for (int i = 0; i < width; i++)
        target[i] = (char) ((value >> (8 * i)) & 0xFF);
}

void
write_pipe_chunks(char *data, int len, int dest)
{
    char chunk[QZ_PIPE_CHUNK_SIZE];
    int fd = fileno(stderr);
    uint8 flags;

    switch (dest) {
        case LOG_DESTINATION_STDERR: flags = QZ_PIPE_PROTO_DEST_STDERR; break;
        case LOG_DESTINATION_CSVLOG: flags = QZ_PIPE_PROTO_DEST_CSVLOG; break;
        case LOG_DESTINATION_JSONLOG: flags = QZ_PIPE_PROTO_DEST_JSONLOG; break;
        default: flags = 0; break;
    }

    chunk[0] = '\0';
    chunk[1] = '\0';
    store_little_endian(chunk + 4, (uint32) MyProcPid, 4);

    /* Write failures are ignored: there is nowhere left to report them. */
    while (len > QZ_PIPE_MAX_PAYLOAD) {
        store_little_endian(chunk + 2, QZ_PIPE_MAX_PAYLOAD, 2);
        chunk[8] = (char) flags;
        memcpy(chunk + QZ_PIPE_HEADER_SIZE, data, QZ_PIPE_MAX_PAYLOAD);
        ssize_t written = write(fd, chunk, QZ_PIPE_CHUNK_SIZE);
        (void) written;
        data += QZ_PIPE_MAX_PAYLOAD;
        len -= QZ_PIPE_MAX_PAYLOAD;
    }
    store_little_endian(chunk + 2, (uint32) len, 2);
    chunk[8] = (char) (flags | QZ_PIPE_PROTO_IS_LAST);
    memcpy(chunk + QZ_PIPE_HEADER_SIZE, data, len);
    ssize_t written = write(fd, chunk, QZ_PIPE_HEADER_SIZE + len);
    (void) written;
}

/* The console is standard error; its bytes are written as they are. */
static void
write_to_console(const char *text, int length)
{
    ssize_t written = write(fileno(stderr), text, length);

    (void) written;
}

/*
 * The event log of this platform is the system log, opened under event_source. Levels up
 * to NOTICE are informational, the two warning levels warnings, everything else errors.
 */
static void
write_to_event_log(int level, const char *text, int length)
{
    static char ident[256];
    int priority;

    if (!event_log_open) {
        /* openlog keeps the pointer: the identity needs storage of its own. */
        qz_snprintf(ident, sizeof(ident), "%s",
                    event_source != nullptr ? event_source : "NorvexDB");
        openlog(ident, LOG_PID | LOG_NDELAY, LOG_USER);
        event_log_open = true;
    }

    if (level <= NOTICE)
        priority = LOG_INFO;
    else if (level == WARNING || level == WARNING_CLIENT_ONLY)
        priority = LOG_WARNING;
    else
        priority = LOG_ERR;
    syslog(priority, "%.*s", length, text);
}

/* Appends text with a tab after each newline, which marks its continuation lines. */
static void
append_with_tabs(StringInfo buf, const char *text)
{
    for (const char *p = text; *p != '\0'; p++) {
        appendStringInfoChar(buf, *p);
        if (*p == '\n')
            appendStringInfoChar(buf, '\t');
    }
}

/* One section line: the prefix, the heading, the text, a newline. */
static void
append_section(StringInfo buf, ErrorData *edata, const char *heading, const char *text)
{
    log_status_format(buf, Log_line_prefix, edata);
    appendStringInfoString(buf, translate_unless_trouble(heading));
    append_with_tabs(buf, text);
    appendStringInfoChar(buf, '\n');
}

static void
append_location(StringInfo buf, ErrorData *edata)
{
    if (edata->file_name == nullptr)
        return;
    log_status_format(buf, Log_line_prefix, edata);
    if (edata->func_name != nullptr)
        appendStringInfo(buf, translate_unless_trouble("LOCATION:  %s, %s:%d\n"),
                         edata->func_name, edata->file_name, edata->line_number);
    else
        appendStringInfo(buf, translate_unless_trouble("LOCATION:  %s:%d\n"), edata->file_name,
                         edata->line_number);
}

/* Builds the plain text entry of a report. */
static void
build_plain_entry(StringInfo buf, ErrorData *edata)
{
    log_status_format(buf, Log_line_prefix, edata);
    appendStringInfo(buf, "%s:  ", translate_unless_trouble(error_severity(edata->level)));
    if (Log_error_verbosity >= QZERROR_VERBOSE)
        appendStringInfo(buf, "%s: ", unpack_sql_state(edata->sqlstate));

    if (edata->message != nullptr)
        append_with_tabs(buf, edata->message);
    else
        append_with_tabs(buf, translate_unless_trouble("missing error text"));
    if (edata->cursor_position > 0)
        appendStringInfo(buf, translate_unless_trouble(" at character %d"),
                         edata->cursor_position);
    else if (edata->internal_position > 0)
        appendStringInfo(buf, translate_unless_trouble(" at character %d"),
                         edata->internal_position);
    appendStringInfoChar(buf, '\n');

    if (Log_error_verbosity >= QZERROR_DEFAULT) {
        const char *detail = edata->detail_for_log != nullptr ? edata->detail_for_log
                                                              : edata->detail;
        if (detail != nullptr)
            append_section(buf, edata, gettext_noop("DETAIL:  "), detail);
        if (edata->hint != nullptr)
            append_section(buf, edata, gettext_noop("HINT:  "), edata->hint);
        if (edata->internal_query != nullptr)
            append_section(buf, edata, gettext_noop("QUERY:  "), edata->internal_query);
        if (edata->context != nullptr && !edata->hide_context)
            append_section(buf, edata, gettext_noop("CONTEXT:  "), edata->context);
        if (Log_error_verbosity >= QZERROR_VERBOSE)
            append_location(buf, edata);
        if (edata->backtrace != nullptr)
            append_section(buf, edata, gettext_noop("BACKTRACE:  "), edata->backtrace);
    }

    if (check_log_of_query(edata))
        append_section(buf, edata, gettext_noop("STATEMENT:  "), debug_query_string);
}

void
emit_to_server_log(ErrorData *edata)
{
    StringInfoData buf;
    bool fallback_to_stderr = false;
    bool am_collector = (MyBackendType == B_LOGGER);

    initStringInfo(&buf);
    build_plain_entry(&buf, edata);

    if (Log_destination & LOG_DESTINATION_EVENTLOG)
        write_to_event_log(edata->level, buf.data, buf.length);

    /* Structured logs need the collector; without it their reports go to stderr as text. */
    if (Log_destination & LOG_DESTINATION_CSVLOG) {
        if (redirection_done || am_collector)
            write_csvlog(edata);
        else
            fallback_to_stderr = true;
    }
    if (Log_destination & LOG_DESTINATION_JSONLOG) {
        if (redirection_done || am_collector)
            write_jsonlog(edata);
        else
            fallback_to_stderr = true;
    }

    if ((Log_destination & LOG_DESTINATION_STDERR) || whereToSendOutput == dest_debug ||
        fallback_to_stderr) {
        if (redirection_done && !am_collector)
            write_pipe_chunks(buf.data, buf.length, LOG_DESTINATION_STDERR);
        else
            write_to_console(buf.data, buf.length);
    }

    /* The collector's own reports go straight into its log file. */
    if (am_collector)
        write_syslogger_file(buf.data, buf.length, LOG_DESTINATION_STDERR);

    pfree(buf.data);
}

/* ----------------------------------------------------------------
 * write_stderr
 * ----------------------------------------------------------------
 */

void
write_stderr(const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    vwrite_stderr(fmt, args);
    va_end(args);
}

void
vwrite_stderr(const char *fmt, va_list ap)
{
    char errbuf[2048];

    fmt = translate_unless_trouble(fmt);
    /* Longer output is cut at the buffer's end. */
    qz_vsnprintf(errbuf, sizeof(errbuf), fmt, ap);
    write_to_console(errbuf, (int) strlen(errbuf));
    fflush(stderr);
}

/* ----------------------------------------------------------------
 * Setting hooks and the debug output file
 * ----------------------------------------------------------------
 */

bool
check_log_destination(char **newval, void **extra, GucSource source)
{
    char *rawstring = pstrdup(*newval);
    List *elements;
    int destinations = 0;

    if (!SplitIdentifierString(rawstring, ',', &elements)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawstring);
        list_free(elements);
        return false;
    }

    ListCell *cell;
    foreach(cell, elements) {
        const char *token = (const char *) lfirst(cell);

        if (strcasecmp(token, "stderr") == 0)
            destinations |= LOG_DESTINATION_STDERR;
        else if (strcasecmp(token, "csvlog") == 0)
            destinations |= LOG_DESTINATION_CSVLOG;
        else if (strcasecmp(token, "jsonlog") == 0)
            destinations |= LOG_DESTINATION_JSONLOG;
        else if (strcasecmp(token, "eventlog") == 0)
            destinations |= LOG_DESTINATION_EVENTLOG;
        else {
            GUC_check_errdetail("Unrecognized key word: \"%s\".", token);
            pfree(rawstring);
            list_free(elements);
            return false;
        }
    }
    pfree(rawstring);
    list_free(elements);

    int *result = (int *) guc_malloc(LOG, sizeof(int));
    if (result == nullptr)
        return false;
    *result = destinations;
    *extra = result;
    return true;
}

bool
check_log_line_prefix(char **newval, void **extra, GucSource source)
{
    if (*newval == nullptr)
        return true;
    /* The escapes are scanned as log_status_format scans them. */
    for (const char *p = *newval; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '\0')
            break;
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            int padding;
            bool too_wide;
            p = read_padding(p, &padding, &too_wide);
            if (too_wide) {
                GUC_check_errdetail("The padding of an escape may not exceed %d characters.",
                                    LOG_PREFIX_MAX_PADDING);
                return false;
            }
            if (p == nullptr)
                break;
        }
    }
    return true;
}

void
assign_log_destination(const char *newval, void *extra)
{
    Log_destination = *(int *) extra;
}

void
assign_syslog_facility(int newval, void *extra)
{
}

void
assign_syslog_ident(const char *newval, void *extra)
{
}

void
DebugFileOpen(void)
{
    if (OutputFileName[0] == '\0')
        return;

    int fd = open(OutputFileName, O_CREAT | O_APPEND | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", OutputFileName));
    bool is_terminal = isatty(fd);
    close(fd);

    if (freopen(OutputFileName, "a", stderr) == nullptr)
        ereport(FATAL, errcode_for_file_access(),
                errmsg("could not reopen file \"%s\" as stderr: %m", OutputFileName));

    /* On a terminal, standard output goes to the same place. */
    if (is_terminal && IsUnderOverhold) {
        if (freopen(OutputFileName, "a", stdout) == nullptr)
            ereport(FATAL, errcode_for_file_access(),
                    errmsg("could not reopen file \"%s\" as stdout: %m", OutputFileName));
    }
}
