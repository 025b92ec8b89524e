/*
 * zk_protocol.cpp
 *    Reading the server's messages: framing and its limits, the bounded body reader, and
 *    the handling of every message that can arrive after start-up (results, rows, COPY
 *    responses, errors, notices, notifications, parameter changes).
 *
 * Relies on zk_io.cpp for the input buffer and zk_result.cpp for results.
 *
 * Invariants:
 *  - a message is looked at only when it is wholly in the input buffer, and it is
 *    consumed before it is handled, so a notice processor that does not return leaves
 *    the connection at the next message;
 *  - a length word below 4 or above the limit of its type, a body read past its end, a
 *    body with bytes left over, or a message the state does not allow is a protocol
 *    violation: the connection is closed and the error text says what was wrong. Nothing
 *    the server sends can make the library read outside a message.
 */
#include "zk-int.h"

/* Messages that may carry data get the large limit; the rest are small control messages. */
#define ZK_CONTROL_MESSAGE_LIMIT 30000

static const char empty_text[1] = "";

uint32
zk_get_uint32(const void *bytes)
{
    const unsigned char *b = (const unsigned char *) bytes;

    return ((uint32) b[0] << 24) | ((uint32) b[1] << 16) | ((uint32) b[2] << 8) | b[3];
}

static size_t
message_limit(char type)
{
    switch (type) {
        case ZkMsg_DataRow:
        case ZkMsg_CopyData:
        case ZkMsg_RowDescription:
        case ZkMsg_ParameterDescription:
        case ZkMsg_ErrorResponse:
        case ZkMsg_NoticeResponse:
        case ZkMsg_NotificationResponse:
        case ZkMsg_FunctionCallResponse:
        case ZkMsg_CopyBothResponse:
            return ZK_LARGE_MESSAGE_LIMIT;
        default:
            return ZK_CONTROL_MESSAGE_LIMIT;
    }
}

void
zk_protocol_violation(ZkConn *conn, const char *format, ...)
{
    va_list args;
    char text[512];

    va_start(args, format);
    qz_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ZKbufferAppendText(&conn->error_message, text);
    zk_drop_connection(conn);
    zk_discard_input(conn);
}

/*
 * Whether a whole message is in the input buffer; if so, its type and body. When the
 * framing is invalid, *failed is set and the connection is closed. When only part of the
 * message has arrived, the buffer is made large enough to take the rest.
 */
bool
zk_message_available(ZkConn *conn, char *type, ZkMessageReader *body, bool *failed)
{
    size_t available = conn->in_end - conn->in_start;

    *failed = false;
    if (available < 5)
        return false;
    const char *header = conn->in_buffer + conn->in_start;
    uint32 length = zk_get_uint32(header + 1);
    if (length < 4 || length > message_limit(header[0])) {
        zk_protocol_violation(conn,
                              libzk_gettext("invalid message length %u in message type \"%c\"\n"),
                              length, header[0]);
        *failed = true;
        return false;
    }
    if (available < (size_t) length + 1) {
        if (!zk_reserve_input(conn, (size_t) length + 1 - available)) {
            zk_drop_connection(conn);
            zk_discard_input(conn);
            *failed = true;
        }
        return false;
    }
    *type = header[0];
    body->data = header + 5;
    body->length = length - 4;
    body->position = 0;
    body->failed = false;
    return true;
}

/* Steps over the message whose body the reader covers. */
void
zk_consume_message(ZkConn *conn, const ZkMessageReader *body)
{
    conn->in_start = (size_t) (body->data - conn->in_buffer) + body->length;
}

uint8
zk_read_byte(ZkMessageReader *reader)
{
    if (reader->failed || reader->position >= reader->length) {
        reader->failed = true;
        return 0;
    }
    return (uint8) reader->data[reader->position++];
}

int
zk_read_int16(ZkMessageReader *reader)
{
    if (reader->failed || reader->length - reader->position < 2) {
        reader->failed = true;
        return 0;
    }
    const unsigned char *b = (const unsigned char *) reader->data + reader->position;
    reader->position += 2;
    return (int16) ((b[0] << 8) | b[1]);
}

int32
zk_read_int32(ZkMessageReader *reader)
{
    if (reader->failed || reader->length - reader->position < 4) {
        reader->failed = true;
        return 0;
    }
    int32 value = (int32) zk_get_uint32(reader->data + reader->position);
    reader->position += 4;
    return value;
}

/* A string terminated inside the body; "" after a failure. */
const char *
zk_read_string(ZkMessageReader *reader)
{
    if (reader->failed)
        return empty_text;
    const char *start = reader->data + reader->position;
    const char *end = (const char *) memchr(start, '\0', reader->length - reader->position);
    if (end == nullptr) {
        reader->failed = true;
        return empty_text;
    }
    reader->position += (size_t) (end - start) + 1;
    return start;
}

const char *
zk_read_bytes(ZkMessageReader *reader, size_t count)
{
    if (reader->failed || reader->length - reader->position < count) {
        reader->failed = true;
        return empty_text;
    }
    const char *start = reader->data + reader->position;
    reader->position += count;
    return start;
}

/* The body was read exactly; otherwise a protocol violation. */
bool
zk_reader_done(ZkConn *conn, char type, ZkMessageReader *reader)
{
    if (reader->failed) {
        zk_protocol_violation(conn, libzk_gettext("insufficient data in \"%c\" message\n"), type);
        return false;
    }
    if (reader->position != reader->length) {
        zk_protocol_violation(
            conn, libzk_gettext("message contents do not agree with length in message type \"%c\"\n"),
            type);
        return false;
    }
    return true;
}

/*
 * The fields of an error or notice as a result whose error text is formatted with the
 * connection's verbosity. Null when the message is malformed (the connection is then
 * closed); the out-of-memory result when memory ran out.
 */
ZkResult *
zk_read_error_result(ZkConn *conn, ZkMessageReader *body, bool is_error)
{
    ZkResult *res = zk_make_result(conn, is_error ? ZKRES_FATAL_ERROR : ZKRES_NONFATAL_ERROR);
    bool memory_failed = res == nullptr;
    ZkErrorField **tail = res != nullptr ? &res->error_fields : nullptr;

    for (;;) {
        uint8 code = zk_read_byte(body);
        if (code == 0 || body->failed)
            break;
        const char *value = zk_read_string(body);
        if (memory_failed || body->failed)
            continue;
        ZkErrorField *field = (ZkErrorField *) zk_result_alloc(res, sizeof(ZkErrorField));
        char *copy = field != nullptr ? zk_result_strdup(res, value, strlen(value)) : nullptr;
        if (copy == nullptr) {
            memory_failed = true;
            continue;
        }
        field->next = nullptr;
        field->code = (char) code;
        field->value = copy;
        *tail = field;
        tail = &field->next;
    }
    if (!zk_reader_done(conn, is_error ? ZkMsg_ErrorResponse : ZkMsg_NoticeResponse, body)) {
        ZKfreeResult(res);
        return nullptr;
    }
    if (!memory_failed) {
        ZKbufferReset(&conn->scratch);
        zk_format_error_fields(&conn->scratch, res, conn->verbosity, conn->show_context);
        memory_failed = ZKbufferBroken(&conn->scratch) ||
                        !zk_result_set_error_text(res, conn->scratch.data);
    }
    if (memory_failed) {
        ZKfreeResult(res);
        return &zk_out_of_memory_result;
    }
    return res;
}

bool
zk_handle_notice(ZkConn *conn, ZkMessageReader *body)
{
    ZkResult *res = zk_read_error_result(conn, body, false);

    if (res == nullptr)
        return false;
    /* The text is handed over from the connection's scratch buffer, which nothing frees. */
    ZKbufferReset(&conn->scratch);
    ZKbufferAppendText(&conn->scratch, ZKresultErrorText(res));
    ZKfreeResult(res);
    if (ZKbufferBroken(&conn->scratch))
        return true;
    if (conn->notice_processor != nullptr)
        conn->notice_processor(conn->notice_arg, conn->scratch.data);
    return true;
}

bool
zk_handle_notification(ZkConn *conn, ZkMessageReader *body)
{
    int32 sender = zk_read_int32(body);
    const char *channel = zk_read_string(body);
    const char *payload = zk_read_string(body);

    if (!zk_reader_done(conn, ZkMsg_NotificationResponse, body))
        return false;

    size_t channel_length = strlen(channel);
    size_t payload_length = strlen(payload);
    ZkNotification *notification = (ZkNotification *) malloc(
        sizeof(ZkNotification) + channel_length + 1 + payload_length + 1);
    if (notification == nullptr)
        return true; /* a notification that cannot be kept is lost, not fatal */
    char *text = (char *) (notification + 1);
    memcpy(text, channel, channel_length + 1);
    memcpy(text + channel_length + 1, payload, payload_length + 1);
    notification->channel = text;
    notification->payload = text + channel_length + 1;
    notification->sender_pid = sender;
    notification->next = nullptr;
    if (conn->notify_tail != nullptr)
        conn->notify_tail->next = notification;
    else
        conn->notify_head = notification;
    conn->notify_tail = notification;
    return true;
}

bool
zk_handle_parameter_status(ZkConn *conn, ZkMessageReader *body)
{
    const char *name = zk_read_string(body);
    const char *value = zk_read_string(body);

    if (!zk_reader_done(conn, ZkMsg_ParameterStatus, body))
        return false;
    zk_record_parameter(conn, name, value);
    return true;
}

/* The result under construction, made when missing; false when memory ran out. */
static bool
ensure_result(ZkConn *conn, ZkResultStatus status)
{
    if (conn->result != nullptr)
        return true;
    conn->result = zk_make_result(conn, status);
    if (conn->result == nullptr) {
        conn->result = &zk_out_of_memory_result;
        return false;
    }
    return true;
}

/* Replaces the result under construction with an error after memory ran out. */
static void
result_out_of_memory(ZkConn *conn)
{
    ZKfreeResult(conn->result);
    zk_append_error(conn, "%s", libzk_gettext("out of memory for query result\n"));
    conn->result = zk_make_error_result(conn, libzk_gettext("out of memory for query result\n"));
}

static bool
result_failed(const ZkConn *conn)
{
    return conn->result != nullptr && (conn->result->status == ZKRES_FATAL_ERROR ||
                                       conn->result->status == ZKRES_NONFATAL_ERROR);
}

static bool
handle_row_description(ZkConn *conn, ZkMessageReader *body)
{
    int count = zk_read_int16(body);

    if (count < 0) {
        zk_protocol_violation(conn, "%s", libzk_gettext("invalid column count in \"T\" message\n"));
        return false;
    }
    /* After a parameter description of a described statement, the columns join its result. */
    if (conn->result != nullptr && conn->query_class != ZK_QUERY_DESCRIBE &&
        !result_failed(conn)) {
        ZKfreeResult(conn->result);
        conn->result = nullptr;
    }
    bool describing = conn->query_class == ZK_QUERY_DESCRIBE;
    bool memory_ok = ensure_result(conn, describing ? ZKRES_COMMAND_OK : ZKRES_TUPLES_OK);
    ZkResult *res = conn->result;
    ZkColumn *columns = nullptr;
    if (memory_ok && !result_failed(conn) && count > 0) {
        columns = (ZkColumn *) zk_result_alloc(res, sizeof(ZkColumn) * (size_t) count);
        memory_ok = columns != nullptr;
    }
    int binary_columns = 0;
    for (int i = 0; i < count; i++) {
        const char *name = zk_read_string(body);
        Oid table = (Oid) zk_read_int32(body);
        int table_column = zk_read_int16(body);
        Oid type = (Oid) zk_read_int32(body);
        int type_length = zk_read_int16(body);
        int type_modifier = zk_read_int32(body);
        int format = zk_read_int16(body);
        if (body->failed || columns == nullptr)
            continue;
        columns[i].name = zk_result_strdup(res, name, strlen(name));
        if (columns[i].name == nullptr)
            memory_ok = false;
        columns[i].table = table;
        columns[i].table_column = table_column;
        columns[i].type = type;
        columns[i].type_length = type_length;
        columns[i].type_modifier = type_modifier;
        columns[i].format = format;
        if (format == 1)
            binary_columns++;
    }
    if (!zk_reader_done(conn, ZkMsg_RowDescription, body))
        return false;
    if (!memory_ok)
        result_out_of_memory(conn);
    else if (!result_failed(conn)) {
        res->column_count = count;
        res->columns = columns;
        res->binary = count > 0 && binary_columns == count;
    }
    if (describing)
        conn->async_state = ZK_ASYNC_READY;
    return true;
}

static bool
handle_parameter_description(ZkConn *conn, ZkMessageReader *body)
{
    int count = zk_read_int16(body);

    if (count < 0) {
        zk_protocol_violation(conn, "%s", libzk_gettext("invalid parameter count in \"t\" message\n"));
        return false;
    }
    bool memory_ok = ensure_result(conn, ZKRES_COMMAND_OK);
    Oid *types = nullptr;
    if (memory_ok && !result_failed(conn) && count > 0) {
        types = (Oid *) zk_result_alloc(conn->result, sizeof(Oid) * (size_t) count);
        memory_ok = types != nullptr;
    }
    for (int i = 0; i < count; i++) {
        Oid type = (Oid) zk_read_int32(body);
        if (types != nullptr && !body->failed)
            types[i] = type;
    }
    if (!zk_reader_done(conn, ZkMsg_ParameterDescription, body))
        return false;
    if (!memory_ok)
        result_out_of_memory(conn);
    else if (!result_failed(conn)) {
        conn->result->param_count = count;
        conn->result->param_types = types;
    }
    return true;
}

/*
 * A row goes into one allocation of the result's storage: the cells, then the row's bytes
 * copied whole from the message (one copy per row, not one per value), with one byte more.
 * Each value is terminated in place: the byte after a value is the first byte of the next
 * length word, which has been read by then, or the extra byte after the last value.
 */
static bool
handle_data_row(ZkConn *conn, ZkMessageReader *body)
{
    ZkResult *res = conn->result;

    if (res == nullptr || (res->status != ZKRES_TUPLES_OK && !result_failed(conn))) {
        zk_protocol_violation(conn, "%s",
                              libzk_gettext("server sent data (\"D\" message) without prior row "
                                            "description (\"T\" message)\n"));
        return false;
    }
    int count = zk_read_int16(body);
    if (!body->failed && count != res->column_count && !result_failed(conn)) {
        zk_protocol_violation(conn, "%s", libzk_gettext("unexpected field count in \"D\" message\n"));
        return false;
    }
    /* Check every length before anything is stored. */
    size_t values_start = body->position;
    for (int i = 0; i < count && !body->failed; i++) {
        int32 length = zk_read_int32(body);
        if (length == -1)
            continue;
        if (length < 0) {
            body->failed = true;
            break;
        }
        zk_read_bytes(body, (size_t) length);
    }
    if (!zk_reader_done(conn, ZkMsg_DataRow, body))
        return false;
    if (result_failed(conn))
        return true; /* rows after a failure are read and dropped */

    size_t cells_size = sizeof(ZkCell) * (size_t) count;
    size_t bytes = body->length - values_start;
    ZkCell *cells = (ZkCell *) zk_result_alloc(res, cells_size + bytes + 1);
    if (cells == nullptr) {
        result_out_of_memory(conn);
        return true;
    }
    char *row = (char *) cells;
    memcpy(row + cells_size, body->data + values_start, bytes);
    row[cells_size + bytes] = '\0';
    size_t offset = cells_size;
    for (int i = 0; i < count; i++) {
        int32 length = (int32) zk_get_uint32(row + offset);
        offset += 4;
        cells[i].length = length;
        cells[i].offset = (uint32) offset;
        if (length > 0)
            offset += (size_t) length;
    }
    for (int i = 0; i < count; i++) {
        if (cells[i].length >= 0)
            row[cells[i].offset + (uint32) cells[i].length] = '\0';
    }
    if (!zk_result_add_row(res, cells))
        result_out_of_memory(conn);
    return true;
}

/* CopyInResponse and CopyOutResponse: overall format, then one format per column. */
static bool
handle_copy_response(ZkConn *conn, char type, ZkMessageReader *body)
{
    int overall = zk_read_byte(body);
    int count = zk_read_int16(body);

    if (count < 0)
        body->failed = true;
    for (int i = 0; i < count && !body->failed; i++)
        (void) zk_read_int16(body);
    if (!zk_reader_done(conn, type, body))
        return false;

    ZkResultStatus status = type == ZkMsg_CopyInResponse ? ZKRES_COPY_IN : ZKRES_COPY_OUT;
    ZKfreeResult(conn->result);
    conn->result = zk_make_result(conn, status);
    if (conn->result == nullptr)
        conn->result = &zk_out_of_memory_result;
    else
        conn->result->binary = overall;
    conn->async_state = type == ZkMsg_CopyInResponse ? ZK_ASYNC_COPY_IN : ZK_ASYNC_COPY_OUT;
    return true;
}

static bool
handle_command_complete(ZkConn *conn, ZkMessageReader *body)
{
    const char *tag = zk_read_string(body);

    if (!zk_reader_done(conn, ZkMsg_CommandComplete, body))
        return false;
    if (ensure_result(conn, ZKRES_COMMAND_OK) && !result_failed(conn))
        qz_snprintf(conn->result->command_tag, sizeof(conn->result->command_tag), "%s", tag);
    conn->async_state = ZK_ASYNC_READY;
    return true;
}

static bool
handle_error(ZkConn *conn, ZkMessageReader *body)
{
    ZkResult *res = zk_read_error_result(conn, body, true);

    if (res == nullptr)
        return false;
    ZKfreeResult(conn->result);
    conn->result = res;
    ZKbufferAppendText(&conn->error_message, ZKresultErrorText(res));
    conn->async_state = ZK_ASYNC_READY;
    return true;
}

static bool
handle_ready_for_query(ZkConn *conn, ZkMessageReader *body)
{
    uint8 status = zk_read_byte(body);

    if (!zk_reader_done(conn, ZkMsg_ReadyForQuery, body))
        return false;
    switch (status) {
        case 'I':
            conn->transaction_status = ZK_TRANS_IDLE;
            break;
        case 'T':
            conn->transaction_status = ZK_TRANS_INTRANS;
            break;
        case 'E':
            conn->transaction_status = ZK_TRANS_INERROR;
            break;
        default:
            zk_protocol_violation(conn, libzk_gettext("invalid transaction status \"%c\" in \"Z\" message\n"),
                                  status);
            return false;
    }
    if (conn->result != nullptr) {
        zk_protocol_violation(conn, "%s",
                              libzk_gettext("server sent \"Z\" message before completing the command\n"));
        return false;
    }
    conn->async_state = ZK_ASYNC_IDLE;
    return true;
}

/* A reply that completes the command of one query class, ignored for the others. */
static bool
handle_completion_of(ZkConn *conn, ZkQueryClass completed_class, ZkMessageReader *body,
                     char type)
{
    if (!zk_reader_done(conn, type, body))
        return false;
    if (conn->query_class == completed_class) {
        ensure_result(conn, ZKRES_COMMAND_OK);
        conn->async_state = ZK_ASYNC_READY;
    }
    return true;
}

static bool
handle_busy_message(ZkConn *conn, char type, ZkMessageReader *body)
{
    switch (type) {
        case ZkMsg_CommandComplete:
            return handle_command_complete(conn, body);
        case ZkMsg_ErrorResponse:
            return handle_error(conn, body);
        case ZkMsg_ReadyForQuery:
            return handle_ready_for_query(conn, body);
        case ZkMsg_EmptyQueryResponse:
            if (!zk_reader_done(conn, type, body))
                return false;
            if (!result_failed(conn)) {
                ZKfreeResult(conn->result);
                conn->result = nullptr;
                ensure_result(conn, ZKRES_EMPTY_QUERY);
            }
            conn->async_state = ZK_ASYNC_READY;
            return true;
        case ZkMsg_ParseComplete:
            return handle_completion_of(conn, ZK_QUERY_PREPARE, body, type);
        case ZkMsg_CloseComplete:
            return handle_completion_of(conn, ZK_QUERY_CLOSE, body, type);
        case ZkMsg_NoData:
            return handle_completion_of(conn, ZK_QUERY_DESCRIBE, body, type);
        case ZkMsg_BindComplete:
        case ZkMsg_PortalSuspended:
            return zk_reader_done(conn, type, body);
        case ZkMsg_ParameterDescription:
            return handle_parameter_description(conn, body);
        case ZkMsg_RowDescription:
            return handle_row_description(conn, body);
        case ZkMsg_DataRow:
            return handle_data_row(conn, body);
        case ZkMsg_CopyInResponse:
        case ZkMsg_CopyOutResponse:
            return handle_copy_response(conn, type, body);
        case ZkMsg_CopyData:
        case ZkMsg_CopyDone:
            /* What is left of a COPY TO whose reader stopped early. */
            return true;
        default:
            zk_protocol_violation(
                conn,
                libzk_gettext("unexpected response from server; first received character was \"%c\"\n"),
                type);
            return false;
    }
}

/* The messages that can arrive at any time. */
static bool
is_asynchronous(char type)
{
    return type == ZkMsg_NoticeResponse || type == ZkMsg_NotificationResponse ||
           type == ZkMsg_ParameterStatus;
}

static bool
handle_asynchronous(ZkConn *conn, char type, ZkMessageReader *body)
{
    switch (type) {
        case ZkMsg_NoticeResponse:
            return zk_handle_notice(conn, body);
        case ZkMsg_NotificationResponse:
            return zk_handle_notification(conn, body);
        default:
            return zk_handle_parameter_status(conn, body);
    }
}

/*
 * Handles every whole message in the input buffer that the state allows: it stops when a
 * result is complete (it waits for ZKgetResult), at COPY data (ZKgetCopyData reads it),
 * when the input runs out, and when the connection fails.
 */
void
zk_parse_input(ZkConn *conn)
{
    for (;;) {
        /* A COPY result waits to be handed out before anything after it is read. */
        bool copy_result_pending = conn->result != nullptr &&
                                   (conn->async_state == ZK_ASYNC_COPY_IN ||
                                    conn->async_state == ZK_ASYNC_COPY_OUT);
        if (conn->async_state == ZK_ASYNC_READY || copy_result_pending)
            return;
        char type = 0;
        ZkMessageReader body;
        bool failed;

        if (!zk_message_available(conn, &type, &body, &failed))
            return;
        if (is_asynchronous(type)) {
            zk_consume_message(conn, &body);
            handle_asynchronous(conn, type, &body);
            continue;
        }
        switch (conn->async_state) {
            case ZK_ASYNC_IDLE:
                zk_consume_message(conn, &body);
                if (type == ZkMsg_ErrorResponse) {
                    /* The server's last word before it ends the session. */
                    ZkResult *res = zk_read_error_result(conn, &body, true);
                    if (res != nullptr)
                        ZKbufferAppendText(&conn->error_message, ZKresultErrorText(res));
                    ZKfreeResult(res);
                    continue;
                }
                zk_protocol_violation(
                    conn, libzk_gettext("message type 0x%02x arrived from server while idle\n"),
                    (unsigned char) type);
                return;
            case ZK_ASYNC_COPY_OUT:
                return;
            case ZK_ASYNC_COPY_IN:
                /* The server stopped taking data (an error, usually): the command ends. */
                conn->async_state = ZK_ASYNC_BUSY;
                break;
            default:
                break;
        }
        zk_consume_message(conn, &body);
        handle_busy_message(conn, type, &body);
    }
}
