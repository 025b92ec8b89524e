/*
 * jsonlog.cpp
 *    The JSON form of a server log entry: one object per report on one line.
 *
 * Relies on: the shared pieces of log output (time stamps, process facts) in
 * log_output.cpp; escape_json for keys and string values; the log collector, to which the
 * object is sent in pipe chunks.
 *
 * Invariant: keys and every string value are JSON string literals; only values this file
 * formats itself as numbers are written raw. A key is omitted when its value is absent.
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
#include "utils/json.h"
#include "utils/ps_status.h"

#include "log_internal.h"

/* Appends ,"key":value; a string value is escaped, a raw one written as it is. */
static void
append_json_pair(StringInfo buf, const char *key, const char *value, bool escape_value)
{
    if (value == nullptr)
        return;
    appendStringInfoChar(buf, ',');
    escape_json(buf, key);
    appendStringInfoChar(buf, ':');
    if (escape_value)
        escape_json(buf, value);
    else
        appendStringInfoString(buf, value);
}

/* The same with a formatted value; the text is formatted into a buffer that grows to fit. */
static void append_json_pair_format(StringInfo buf, const char *key, bool escape_value,
                                    const char *fmt, ...) qz_attribute_printf(4, 5);

static void
append_json_pair_format(StringInfo buf, const char *key, bool escape_value, const char *fmt, ...)
{
    size_t size = 128;

    for (;;) {
        char *value = (char *) palloc(size);
        va_list args;

        va_start(args, fmt);
        size_t needed = pvsnprintf(value, size, fmt, args);
        va_end(args);
        if (needed < size) {
            append_json_pair(buf, key, value, escape_value);
            pfree(value);
            return;
        }
        pfree(value);
        size = needed;
    }
}

void
write_jsonlog(ErrorData *edata)
{
    static LogLineCounter line_counter;
    StringInfoData buf;
    char session_id[64];
    long log_line_number = next_log_line_number(&line_counter);

    initStringInfo(&buf);

    /* The time stamp comes first, without a comma before it. */
    appendStringInfoChar(&buf, '{');
    escape_json(&buf, "timestamp");
    appendStringInfoChar(&buf, ':');
    escape_json(&buf, get_formatted_log_time());

    if (MyProcPort != nullptr) {
        append_json_pair(&buf, "user", MyProcPort->user_name, true);
        append_json_pair(&buf, "dbname", MyProcPort->database_name, true);
    }

    if (MyProcPid != 0)
        append_json_pair_format(&buf, "pid", false, "%d", MyProcPid);

    if (log_has_remote_host()) {
        append_json_pair(&buf, "remote_host", MyProcPort->remote_host_text, true);
        if (log_has_remote_port())
            append_json_pair(&buf, "remote_port", MyProcPort->remote_port_text, false);
    }

    format_session_id(session_id, sizeof(session_id));
    append_json_pair(&buf, "session_id", session_id, true);
    append_json_pair_format(&buf, "line_num", false, "%ld", log_line_number);

    if (MyProcPort != nullptr) {
        int length;
        const char *activity = get_ps_display(&length);
        char *text = pnstrdup(activity, length);
        append_json_pair(&buf, "ps", text, true);
        pfree(text);
    }

    append_json_pair(&buf, "session_start", get_formatted_start_time(), true);

    if (MyProc != nullptr && MyProc->vxid.procNumber != INVALID_PROC_NUMBER)
        append_json_pair_format(&buf, "vxid", true, "%d/%u", MyProc->vxid.procNumber,
                                MyProc->vxid.localXid);
    append_json_pair_format(&buf, "txid", false, "%u", GetTopTransactionIdIfAny());

    if (edata->level != 0)
        append_json_pair(&buf, "error_severity", error_severity(edata->level), true);
    if (edata->sqlstate != 0)
        append_json_pair(&buf, "state_code", unpack_sql_state(edata->sqlstate), true);

    append_json_pair(&buf, "message", edata->message, true);
    append_json_pair(&buf, "detail",
                     edata->detail_for_log != nullptr ? edata->detail_for_log : edata->detail,
                     true);
    append_json_pair(&buf, "hint", edata->hint, true);
    append_json_pair(&buf, "internal_query", edata->internal_query, true);
    if (edata->internal_position > 0 && edata->internal_query != nullptr)
        append_json_pair_format(&buf, "internal_position", false, "%d",
                                edata->internal_position);
    if (!edata->hide_context)
        append_json_pair(&buf, "context", edata->context, true);

    if (check_log_of_query(edata)) {
        append_json_pair(&buf, "statement", debug_query_string, true);
        if (edata->cursor_position > 0)
            append_json_pair_format(&buf, "cursor_position", false, "%d",
                                    edata->cursor_position);
    }

    if (Log_error_verbosity >= QZERROR_VERBOSE) {
        append_json_pair(&buf, "func_name", edata->func_name, true);
        if (edata->file_name != nullptr) {
            append_json_pair(&buf, "file_name", edata->file_name, true);
            append_json_pair_format(&buf, "file_line_num", false, "%d", edata->line_number);
        }
    }

    if (application_name != nullptr && application_name[0] != '\0')
        append_json_pair(&buf, "application_name", application_name, true);

    append_json_pair(&buf, "backend_type", get_backend_type_for_log(), true);

    int leader_pid = get_parallel_leader_pid();
    if (leader_pid != 0)
        append_json_pair_format(&buf, "leader_pid", false, "%d", leader_pid);

    append_json_pair_format(&buf, "query_id", false, "%lld",
                            (long long) qzstat_get_my_query_id());

    appendStringInfoString(&buf, "}\n");

    if (MyBackendType == B_LOGGER)
        write_syslogger_file(buf.data, buf.length, LOG_DESTINATION_JSONLOG);
    else
        write_pipe_chunks(buf.data, buf.length, LOG_DESTINATION_JSONLOG);

    pfree(buf.data);
}
