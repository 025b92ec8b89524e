/*
 * csvlog.cpp
 *    The CSV form of a server log entry: one record of 26 comma-separated columns per
 *    report, ended by a newline.
 *
 * Relies on: the shared pieces of log output (time stamps, process facts) in
 * log_output.cpp; the log collector, to which the record is sent in pipe chunks.
 *
 * Invariant: every text that comes from outside the server's own formatting (names, host,
 * messages, statement) is written as a quoted column with its double quotes doubled, so no
 * value can end its column or the record early. An absent value is an empty column.
 */
#include "norvex.h"

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "overhold/syslogger.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/backend_status.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#include "log_internal.h"

/* Appends the bytes of text between double quotes, doubling each quote inside. */
static void
append_csv_quoted_bytes(StringInfo buf, const char *text, int length)
{
    appendStringInfoChar(buf, '"');
    for (int i = 0; i < length; i++) {
        if (text[i] == '"')
            appendStringInfoChar(buf, '"');
        appendStringInfoChar(buf, text[i]);
    }
    appendStringInfoChar(buf, '"');
}

/* A quoted column; nothing at all when the value is absent. */
static void
append_csv_quoted(StringInfo buf, const char *text)
{
    if (text != nullptr)
        append_csv_quoted_bytes(buf, text, (int) strlen(text));
}

void
write_csvlog(ErrorData *edata)
{
    static LogLineCounter line_counter;
    StringInfoData buf;
    char value[64];
    long log_line_number = next_log_line_number(&line_counter);

    initStringInfo(&buf);

    /* 1: log time with milliseconds */
    appendStringInfoString(&buf, get_formatted_log_time());
    appendStringInfoChar(&buf, ',');

    /* 2, 3: user and database */
    if (MyProcPort != nullptr)
        append_csv_quoted(&buf, MyProcPort->user_name);
    appendStringInfoChar(&buf, ',');
    if (MyProcPort != nullptr)
        append_csv_quoted(&buf, MyProcPort->database_name);
    appendStringInfoChar(&buf, ',');

    /* 4: process id */
    if (MyProcPid != 0)
        appendStringInfo(&buf, "%d", MyProcPid);
    appendStringInfoChar(&buf, ',');

    /*
     * 5: remote host and port. The host comes from the client's side of the connection
     * (possibly a resolved name), so it is quoted like every other such column.
     */
    if (log_has_remote_host()) {
        StringInfoData host;

        initStringInfo(&host);
        appendStringInfoString(&host, MyProcPort->remote_host_text);
        if (log_has_remote_port())
            appendStringInfo(&host, ":%s", MyProcPort->remote_port_text);
        append_csv_quoted_bytes(&buf, host.data, host.length);
        pfree(host.data);
    }
    appendStringInfoChar(&buf, ',');

    /* 6: session id */
    format_session_id(value, sizeof(value));
    appendStringInfoString(&buf, value);
    appendStringInfoChar(&buf, ',');

    /* 7: line number */
    appendStringInfo(&buf, "%ld", log_line_number);
    appendStringInfoChar(&buf, ',');

    /* 8: process-title activity */
    if (MyProcPort != nullptr) {
        int length;
        const char *activity = get_ps_display(&length);
        append_csv_quoted_bytes(&buf, activity, length);
    }
    appendStringInfoChar(&buf, ',');

    /* 9: session start time */
    appendStringInfoString(&buf, get_formatted_start_time());
    appendStringInfoChar(&buf, ',');

    /* 10, 11: virtual and top-level transaction ids */
    if (MyProc != nullptr && MyProc->vxid.procNumber != INVALID_PROC_NUMBER)
        appendStringInfo(&buf, "%d/%u", MyProc->vxid.procNumber, MyProc->vxid.localXid);
    appendStringInfoChar(&buf, ',');
    appendStringInfo(&buf, "%u", GetTopTransactionIdIfAny());
    appendStringInfoChar(&buf, ',');

    /* 12, 13: severity (always translated) and SQLSTATE */
    appendStringInfoString(&buf, gettext(error_severity(edata->level)));
    appendStringInfoChar(&buf, ',');
    appendStringInfoString(&buf, unpack_sql_state(edata->sqlstate));
    appendStringInfoChar(&buf, ',');

    /* 14-17: message, detail, hint, internal query */
    append_csv_quoted(&buf, edata->message);
    appendStringInfoChar(&buf, ',');
    append_csv_quoted(&buf, edata->detail_for_log != nullptr ? edata->detail_for_log
                                                             : edata->detail);
    appendStringInfoChar(&buf, ',');
    append_csv_quoted(&buf, edata->hint);
    appendStringInfoChar(&buf, ',');
    append_csv_quoted(&buf, edata->internal_query);
    appendStringInfoChar(&buf, ',');

    /* 18: internal position */
    if (edata->internal_position > 0 && edata->internal_query != nullptr)
        appendStringInfo(&buf, "%d", edata->internal_position);
    appendStringInfoChar(&buf, ',');

    /* 19: context */
    if (!edata->hide_context)
        append_csv_quoted(&buf, edata->context);
    appendStringInfoChar(&buf, ',');

    /* 20, 21: statement and cursor position */
    bool statement_logged = check_log_of_query(edata);
    if (statement_logged)
        append_csv_quoted(&buf, debug_query_string);
    appendStringInfoChar(&buf, ',');
    if (edata->cursor_position > 0 && statement_logged)
        appendStringInfo(&buf, "%d", edata->cursor_position);
    appendStringInfoChar(&buf, ',');

    /* 22: location, only when verbose */
    if (Log_error_verbosity >= QZERROR_VERBOSE && edata->file_name != nullptr) {
        StringInfoData location;

        initStringInfo(&location);
        if (edata->func_name != nullptr)
            appendStringInfo(&location, "%s, %s:%d", edata->func_name, edata->file_name,
                             edata->line_number);
        else
            appendStringInfo(&location, "%s:%d", edata->file_name, edata->line_number);
        append_csv_quoted_bytes(&buf, location.data, location.length);
        pfree(location.data);
    }
    appendStringInfoChar(&buf, ',');

    /* 23, 24: application name, process type */
    append_csv_quoted(&buf, application_name);
    appendStringInfoChar(&buf, ',');
    append_csv_quoted(&buf, get_backend_type_for_log());
    appendStringInfoChar(&buf, ',');

    /* 25: parallel leader */
    int leader_pid = get_parallel_leader_pid();
    if (leader_pid != 0)
        appendStringInfo(&buf, "%d", leader_pid);
    appendStringInfoChar(&buf, ',');

    /* 26: query identifier */
    appendStringInfo(&buf, "%lld", (long long) qzstat_get_my_query_id());

    appendStringInfoChar(&buf, '\n');

    if (MyBackendType == B_LOGGER)
        write_syslogger_file(buf.data, buf.length, LOG_DESTINATION_CSVLOG);
    else
        write_pipe_chunks(buf.data, buf.length, LOG_DESTINATION_CSVLOG);

    pfree(buf.data);
}
