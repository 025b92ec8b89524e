/*
 * zk_exec.cpp
 *    Running commands: the simple and extended query messages, the waiting and sending
 *    forms of the interface, collecting results, notifications, and COPY in both
 *    directions.
 *
 * Relies on zk_io.cpp to send and zk_protocol.cpp to read.
 *
 * Invariants: at most one command is in progress on a connection; a new one may be sent
 * only when the previous one has delivered its last result (async state idle). A sending
 * form either queues and sends its whole group of messages or nothing: a failure while
 * building discards the group. Errors of the library itself reach the caller as a
 * fatal-error result whose text is the connection's error text.
 */
#include "zk-int.h"

#define ZK_MAX_PARAMETERS 65535

static bool
connection_usable(ZkConn *conn)
{
    if (conn == nullptr)
        return false;
    if (conn->status != ZK_CONNECTION_OK || conn->sock < 0) {
        ZKbufferReset(&conn->error_message);
        zk_append_error(conn, "%s", libzk_gettext("connection not open\n"));
        return false;
    }
    return true;
}

/* A new command may start: the connection is open and no command is in progress. */
static bool
ready_to_send(ZkConn *conn)
{
    if (!connection_usable(conn))
        return false;
    ZKbufferReset(&conn->error_message);
    if (conn->async_state != ZK_ASYNC_IDLE) {
        zk_append_error(conn, "%s", libzk_gettext("another command is already in progress\n"));
        return false;
    }
    return true;
}

/* Sends the queued group and marks the command in progress. */
static int
start_command(ZkConn *conn, ZkQueryClass query_class)
{
    if (zk_flush(conn) < 0)
        return 0;
    conn->query_class = query_class;
    conn->async_state = ZK_ASYNC_BUSY;
    ZKfreeResult(conn->result);
    conn->result = nullptr;
    return 1;
}

/* Drops a group whose building failed (the error is recorded already). */
static int
abandon_group(ZkConn *conn)
{
    conn->out_count = 0;
    conn->out_message_start = 0;
    return 0;
}

static bool
put_message_group_end(ZkConn *conn)
{
    zk_begin_message(conn, ZkMsg_Sync);
    return zk_end_message(conn) == 0;
}

int
ZKsendQueryText(ZkConn *conn, const char *query)
{
    if (!ready_to_send(conn))
        return 0;
    if (query == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("command string is a null pointer\n"));
        return 0;
    }
    zk_begin_message(conn, ZkMsg_Query);
    zk_put_string(conn, query);
    if (zk_end_message(conn) < 0)
        return abandon_group(conn);
    return start_command(conn, ZK_QUERY_SIMPLE);
}

static bool
check_parameter_count(ZkConn *conn, int count)
{
    if (count < 0 || count > ZK_MAX_PARAMETERS) {
        zk_append_error(conn, libzk_gettext("number of parameters must be between 0 and %d\n"),
                        ZK_MAX_PARAMETERS);
        return false;
    }
    return true;
}

static bool
put_parse(ZkConn *conn, const char *statement_name, const char *query, int param_count,
          const Oid *param_types)
{
    zk_begin_message(conn, ZkMsg_Parse);
    zk_put_string(conn, statement_name);
    zk_put_string(conn, query);
    if (param_types != nullptr) {
        zk_put_int16(conn, param_count);
        for (int i = 0; i < param_count; i++)
            zk_put_int32(conn, (int32) param_types[i]);
    } else
        zk_put_int16(conn, 0);
    return zk_end_message(conn) == 0;
}

/*
 * Bind (parameters, text or binary as the formats say, one result format), Describe of
 * the portal and Execute without a row limit.
 */
static bool
put_bind_execute(ZkConn *conn, const char *statement_name, int param_count,
                 const char *const *param_values, const int *param_lengths,
                 const int *param_formats, int result_format)
{
    zk_begin_message(conn, ZkMsg_Bind);
    zk_put_string(conn, "");
    zk_put_string(conn, statement_name);
    if (param_formats != nullptr && param_count > 0) {
        zk_put_int16(conn, param_count);
        for (int i = 0; i < param_count; i++)
            zk_put_int16(conn, param_formats[i]);
    } else
        zk_put_int16(conn, 0);
    zk_put_int16(conn, param_count);
    for (int i = 0; i < param_count; i++) {
        const char *value = param_values != nullptr ? param_values[i] : nullptr;
        if (value == nullptr) {
            zk_put_int32(conn, -1);
            continue;
        }
        bool binary = param_formats != nullptr && param_formats[i] != 0;
        size_t length;
        if (binary) {
            if (param_lengths == nullptr || param_lengths[i] < 0) {
                zk_append_error(conn, libzk_gettext("length must be given for binary parameter %d\n"),
                                i + 1);
                conn->out_message_start = conn->out_count;
                return false;
            }
            length = (size_t) param_lengths[i];
        } else
            length = strlen(value);
        if (length > (size_t) ZK_LARGE_MESSAGE_LIMIT) {
            zk_append_error(conn, libzk_gettext("parameter %d is too long\n"), i + 1);
            conn->out_message_start = conn->out_count;
            return false;
        }
        zk_put_int32(conn, (int32) length);
        zk_put_bytes(conn, value, length);
    }
    zk_put_int16(conn, 1);
    zk_put_int16(conn, result_format);
    if (zk_end_message(conn) < 0)
        return false;

    zk_begin_message(conn, ZkMsg_Describe);
    zk_put_bytes(conn, "P", 1);
    zk_put_string(conn, "");
    if (zk_end_message(conn) < 0)
        return false;

    zk_begin_message(conn, ZkMsg_Execute);
    zk_put_string(conn, "");
    zk_put_int32(conn, 0);
    return zk_end_message(conn) == 0;
}

int
ZKsendQueryWithParams(ZkConn *conn, const char *query, int param_count, const Oid *param_types,
                      const char *const *param_values, const int *param_lengths,
                      const int *param_formats, int result_format)
{
    if (!ready_to_send(conn))
        return 0;
    if (query == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("command string is a null pointer\n"));
        return 0;
    }
    if (!check_parameter_count(conn, param_count))
        return 0;
    if (!put_parse(conn, "", query, param_count, param_types) ||
        !put_bind_execute(conn, "", param_count, param_values, param_lengths, param_formats,
                          result_format) ||
        !put_message_group_end(conn))
        return abandon_group(conn);
    return start_command(conn, ZK_QUERY_EXTENDED);
}

int
ZKsendPrepare(ZkConn *conn, const char *statement_name, const char *query, int param_count,
              const Oid *param_types)
{
    if (!ready_to_send(conn))
        return 0;
    if (statement_name == nullptr || query == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("statement name or command is a null pointer\n"));
        return 0;
    }
    if (!check_parameter_count(conn, param_count))
        return 0;
    if (!put_parse(conn, statement_name, query, param_count, param_types) ||
        !put_message_group_end(conn))
        return abandon_group(conn);
    return start_command(conn, ZK_QUERY_PREPARE);
}

int
ZKsendPreparedQuery(ZkConn *conn, const char *statement_name, int param_count,
                    const char *const *param_values, const int *param_lengths,
                    const int *param_formats, int result_format)
{
    if (!ready_to_send(conn))
        return 0;
    if (statement_name == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("statement name is a null pointer\n"));
        return 0;
    }
    if (!check_parameter_count(conn, param_count))
        return 0;
    if (!put_bind_execute(conn, statement_name, param_count, param_values, param_lengths,
                          param_formats, result_format) ||
        !put_message_group_end(conn))
        return abandon_group(conn);
    return start_command(conn, ZK_QUERY_EXTENDED);
}

/* Describe or Close of a prepared statement, then Sync. */
static int
send_statement_message(ZkConn *conn, char type, const char *statement_name,
                       ZkQueryClass query_class)
{
    if (!ready_to_send(conn))
        return 0;
    if (statement_name == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("statement name is a null pointer\n"));
        return 0;
    }
    zk_begin_message(conn, type);
    zk_put_bytes(conn, "S", 1);
    zk_put_string(conn, statement_name);
    if (zk_end_message(conn) < 0 || !put_message_group_end(conn))
        return abandon_group(conn);
    return start_command(conn, query_class);
}

int
ZKsendClosePrepared(ZkConn *conn, const char *statement_name)
{
    return send_statement_message(conn, ZkMsg_Close, statement_name, ZK_QUERY_CLOSE);
}

int
ZKflush(ZkConn *conn)
{
    if (conn == nullptr || conn->sock < 0)
        return -1;
    return zk_flush(conn);
}

int
ZKreadInput(ZkConn *conn)
{
    if (!connection_usable(conn))
        return 0;
    /* What has arrived already comes first: it may say why the server went away. */
    zk_parse_input(conn);
    if (conn->sock < 0 || zk_read_data(conn) < 0)
        return 0;
    zk_parse_input(conn);
    return 1;
}

int
ZKresultPending(ZkConn *conn)
{
    if (conn == nullptr)
        return 0;
    zk_parse_input(conn);
    /* A failed connection has nothing more to wait for. */
    return conn->async_state == ZK_ASYNC_BUSY && conn->sock >= 0;
}

/* The result to hand out now; the command goes on (or ends) without it. */
ZkResult *
zk_prepare_async_result(ZkConn *conn)
{
    ZkResult *res = conn->result;

    conn->result = nullptr;
    if (res == nullptr)
        res = zk_make_error_result(conn, ZKconnErrorText(conn));
    return res;
}

/* A failure of the connection ends the command with one error result. */
static ZkResult *
connection_failure_result(ZkConn *conn)
{
    ZKfreeResult(conn->result);
    conn->result = nullptr;
    conn->async_state = ZK_ASYNC_IDLE;
    return zk_make_error_result(conn, ZKconnErrorText(conn));
}

ZkResult *
ZKgetResult(ZkConn *conn)
{
    if (conn == nullptr)
        return nullptr;

    zk_parse_input(conn);
    while (conn->async_state == ZK_ASYNC_BUSY) {
        if (conn->sock < 0)
            return connection_failure_result(conn);
        if (zk_flush(conn) < 0 || zk_wait_socket(conn, true, false, -1) < 0 ||
            zk_read_data(conn) < 0)
            zk_drop_connection(conn); /* what did arrive is still read below */
        zk_parse_input(conn);
    }

    switch (conn->async_state) {
        case ZK_ASYNC_IDLE:
            return nullptr;
        case ZK_ASYNC_READY:
            conn->async_state = ZK_ASYNC_BUSY;
            return zk_prepare_async_result(conn);
        case ZK_ASYNC_COPY_IN:
        case ZK_ASYNC_COPY_OUT:
            /* Each call in COPY state reports it again. */
            if (conn->result != nullptr)
                return zk_prepare_async_result(conn);
            return zk_make_result(conn, conn->async_state == ZK_ASYNC_COPY_IN ? ZKRES_COPY_IN
                                                                            : ZKRES_COPY_OUT);
        default:
            return nullptr;
    }
}

/*
 * Before a waiting form sends: results of an earlier command are read and dropped, but a
 * COPY in progress must be ended by its caller.
 */
static bool
finish_previous_command(ZkConn *conn)
{
    if (!connection_usable(conn))
        return false;
    while (conn->async_state != ZK_ASYNC_IDLE) {
        if (conn->async_state == ZK_ASYNC_COPY_IN || conn->async_state == ZK_ASYNC_COPY_OUT) {
            ZKbufferReset(&conn->error_message);
            zk_append_error(conn, "%s", conn->async_state == ZK_ASYNC_COPY_IN
                                            ? libzk_gettext("COPY IN state must be terminated first\n")
                                            : libzk_gettext("COPY OUT state must be terminated first\n"));
            return false;
        }
        ZkResult *res = ZKgetResult(conn);
        if (res == nullptr)
            break;
        ZKfreeResult(res);
    }
    return conn->status == ZK_CONNECTION_OK;
}

static bool
is_error_status(ZkResultStatus status)
{
    return status == ZKRES_FATAL_ERROR || status == ZKRES_NONFATAL_ERROR;
}

/*
 * Reads the command's results: the last one is kept, except that an error is not replaced
 * by a later success; a COPY result is returned at once, for the caller to carry the data.
 */
static ZkResult *
wait_for_results(ZkConn *conn)
{
    ZkResult *kept = nullptr;

    for (;;) {
        ZkResult *res = ZKgetResult(conn);
        if (res == nullptr)
            break;
        ZkResultStatus status = ZKresultStatus(res);
        if (kept != nullptr && is_error_status(ZKresultStatus(kept)) && !is_error_status(status)) {
            ZKfreeResult(res);
            continue;
        }
        ZKfreeResult(kept);
        kept = res;
        if (status == ZKRES_COPY_IN || status == ZKRES_COPY_OUT || conn->status != ZK_CONNECTION_OK)
            break;
    }
    if (kept == nullptr)
        kept = zk_make_error_result(conn, ZKconnErrorText(conn));
    return kept;
}

static ZkResult *
failed_send_result(ZkConn *conn)
{
    return conn != nullptr ? zk_make_error_result(conn, ZKconnErrorText(conn)) : nullptr;
}

ZkResult *
ZKrunQuery(ZkConn *conn, const char *query)
{
    if (!finish_previous_command(conn) || !ZKsendQueryText(conn, query))
        return failed_send_result(conn);
    return wait_for_results(conn);
}

ZkResult *
ZKrunQueryWithParams(ZkConn *conn, const char *query, int param_count, const Oid *param_types,
                     const char *const *param_values, const int *param_lengths,
                     const int *param_formats, int result_format)
{
    if (!finish_previous_command(conn) ||
        !ZKsendQueryWithParams(conn, query, param_count, param_types, param_values, param_lengths,
                               param_formats, result_format))
        return failed_send_result(conn);
    return wait_for_results(conn);
}

ZkResult *
ZKprepareStatement(ZkConn *conn, const char *statement_name, const char *query, int param_count,
                   const Oid *param_types)
{
    if (!finish_previous_command(conn) ||
        !ZKsendPrepare(conn, statement_name, query, param_count, param_types))
        return failed_send_result(conn);
    return wait_for_results(conn);
}

ZkResult *
ZKrunPrepared(ZkConn *conn, const char *statement_name, int param_count,
              const char *const *param_values, const int *param_lengths, const int *param_formats,
              int result_format)
{
    if (!finish_previous_command(conn) ||
        !ZKsendPreparedQuery(conn, statement_name, param_count, param_values, param_lengths,
                             param_formats, result_format))
        return failed_send_result(conn);
    return wait_for_results(conn);
}

ZkResult *
ZKdescribePrepared(ZkConn *conn, const char *statement_name)
{
    if (!finish_previous_command(conn) ||
        !send_statement_message(conn, ZkMsg_Describe, statement_name, ZK_QUERY_DESCRIBE))
        return failed_send_result(conn);
    return wait_for_results(conn);
}

ZkNotification *
ZKnextNotification(ZkConn *conn)
{
    if (conn == nullptr)
        return nullptr;
    zk_parse_input(conn);
    ZkNotification *notification = conn->notify_head;
    if (notification == nullptr)
        return nullptr;
    conn->notify_head = notification->next;
    if (conn->notify_head == nullptr)
        conn->notify_tail = nullptr;
    notification->next = nullptr;
    return notification;
}

int
ZKputCopyData(ZkConn *conn, const char *buffer, int length)
{
    if (!connection_usable(conn))
        return -1;
    /*
     * Take in what the server said meanwhile, whenever the output has just gone out (not
     * for every row): an error ends the COPY on its side.
     */
    zk_parse_input(conn);
    if (conn->async_state == ZK_ASYNC_COPY_IN && conn->out_count == 0) {
        if (zk_read_data(conn) < 0)
            return -1;
        zk_parse_input(conn);
    }
    if (conn->async_state != ZK_ASYNC_COPY_IN) {
        zk_append_error(conn, "%s", libzk_gettext("no COPY in progress\n"));
        return -1;
    }
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        zk_append_error(conn, "%s", libzk_gettext("invalid COPY data\n"));
        return -1;
    }
    if (length == 0)
        return 1;
    zk_begin_message(conn, ZkMsg_CopyData);
    zk_put_bytes(conn, buffer, (size_t) length);
    return zk_end_message(conn) == 0 && zk_flush_if_full(conn) == 0 ? 1 : -1;
}

int
ZKputCopyEnd(ZkConn *conn, const char *error_text)
{
    if (!connection_usable(conn))
        return -1;
    if (conn->async_state != ZK_ASYNC_COPY_IN) {
        zk_append_error(conn, "%s", libzk_gettext("no COPY in progress\n"));
        return -1;
    }
    if (error_text != nullptr) {
        zk_begin_message(conn, ZkMsg_CopyFail);
        zk_put_string(conn, error_text);
    } else
        zk_begin_message(conn, ZkMsg_CopyDone);
    if (zk_end_message(conn) < 0)
        return -1;
    /* The extended protocol waits for a Sync before it ends the command. */
    if (conn->query_class != ZK_QUERY_SIMPLE && !put_message_group_end(conn))
        return -1;
    conn->async_state = ZK_ASYNC_BUSY;
    return zk_flush(conn) == 0 ? 1 : -1;
}

/* One CopyData message into an allocation; -1 when another message comes first. */
static int
take_copy_row(ZkConn *conn, char **buffer)
{
    for (;;) {
        char type = 0;
        ZkMessageReader body;
        bool failed;

        if (!zk_message_available(conn, &type, &body, &failed))
            return failed ? -2 : 0;
        if (type == ZkMsg_NoticeResponse || type == ZkMsg_NotificationResponse ||
            type == ZkMsg_ParameterStatus) {
            zk_consume_message(conn, &body);
            bool handled = type == ZkMsg_NoticeResponse         ? zk_handle_notice(conn, &body)
                           : type == ZkMsg_NotificationResponse ? zk_handle_notification(conn, &body)
                                                                : zk_handle_parameter_status(conn, &body);
            if (!handled)
                return -2;
            continue;
        }
        if (type != ZkMsg_CopyData) {
            /* CopyDone or an error: the command's results follow. */
            conn->async_state = ZK_ASYNC_BUSY;
            return -1;
        }
        zk_consume_message(conn, &body);
        char *row = (char *) malloc(body.length + 1);
        if (row == nullptr) {
            zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
            return -2;
        }
        memcpy(row, body.data, body.length);
        row[body.length] = '\0';
        *buffer = row;
        return body.length > 0 ? (int) body.length : 0;
    }
}

int
ZKgetCopyData(ZkConn *conn, char **buffer, int async)
{
    if (buffer != nullptr)
        *buffer = nullptr;
    if (!connection_usable(conn) || buffer == nullptr)
        return -2;
    if (conn->async_state != ZK_ASYNC_COPY_OUT) {
        zk_append_error(conn, "%s", libzk_gettext("no COPY in progress\n"));
        return -2;
    }
    for (;;) {
        int length = take_copy_row(conn, buffer);
        /* An empty row is data too; 0 from take_copy_row means none arrived. */
        if (length != 0 || *buffer != nullptr)
            return length;
        if (async) {
            if (zk_read_data(conn) < 0)
                return -2;
            length = take_copy_row(conn, buffer);
            return length != 0 || *buffer != nullptr ? length : 0;
        }
        if (zk_wait_socket(conn, true, false, -1) < 0 || zk_read_data(conn) < 0)
            return -2;
    }
}

int
ZKputline(ZkConn *conn, const char *line)
{
    if (line == nullptr)
        return -1;
    size_t length = strlen(line);
    if (length > (size_t) INT_MAX)
        return -1;
    return ZKputCopyData(conn, line, (int) length) > 0 ? 0 : -1;
}

int
ZKendcopy(ZkConn *conn)
{
    if (!connection_usable(conn))
        return 1;
    if (conn->async_state == ZK_ASYNC_COPY_IN && ZKputCopyEnd(conn, nullptr) < 0)
        return 1;
    while (conn->async_state == ZK_ASYNC_COPY_OUT) {
        char *row = nullptr;
        int length = ZKgetCopyData(conn, &row, 0);
        free(row);
        if (length == -2)
            return 1;
    }
    bool failed = false;
    for (;;) {
        ZkResult *res = ZKgetResult(conn);
        if (res == nullptr)
            break;
        if (ZKresultStatus(res) != ZKRES_COMMAND_OK)
            failed = true;
        ZKfreeResult(res);
    }
    return failed || conn->status != ZK_CONNECTION_OK ? 1 : 0;
}
