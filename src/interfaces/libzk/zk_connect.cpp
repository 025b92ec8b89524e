/*
 * zk_connect.cpp
 *    Opening a connection: choosing the socket (a local socket for a host starting with
 *    "/" or "@", TCP otherwise), connecting within connect_timeout, the start-up packet,
 *    protocol version negotiation, the authentication exchange and the session facts the
 *    server reports (parameters, cancel key) up to the first ReadyForQuery. Also closing,
 *    resetting and the facts of a connection.
 *
 * Relies on zk_options.cpp for the option values, zk_auth.cpp for authentication and
 * zk_io.cpp / zk_protocol.cpp for the messages.
 *
 * Invariants: a connection is ZK_CONNECTION_OK only between a ReadyForQuery that ended
 * start-up and the loss of the socket; every failure closes the socket and leaves an error
 * text that starts with which server was tried. The password appears in no error text.
 */
#include "zk-int.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>

#include "mb/qz_wchar.h"

void
zk_default_notice_processor(void *arg, const char *message)
{
    fputs(message, stderr);
}

static ZkConn *
make_connection(void)
{
    ZkConn *conn = (ZkConn *) calloc(1, sizeof(ZkConn));

    if (conn == nullptr)
        return nullptr;
    conn->sock = -1;
    conn->status = ZK_CONNECTION_BAD;
    conn->async_state = ZK_ASYNC_IDLE;
    conn->transaction_status = ZK_TRANS_IDLE;
    conn->verbosity = ZK_ERRORS_DEFAULT;
    conn->show_context = ZK_SHOW_CONTEXT_ERRORS;
    conn->notice_processor = zk_default_notice_processor;
    conn->client_encoding = QZ_SQL_ASCII;
    ZKbufferInit(&conn->error_message);
    ZKbufferInit(&conn->scratch);
    if (ZKbufferBroken(&conn->error_message) || ZKbufferBroken(&conn->scratch)) {
        ZKbufferTerm(&conn->error_message);
        ZKbufferTerm(&conn->scratch);
        free(conn);
        return nullptr;
    }
    return conn;
}

/* Forgets everything learnt from a server, so that the connection can be made again. */
void
zk_release_connection_state(ZkConn *conn)
{
    zk_drop_connection(conn);
    zk_discard_input(conn);
    zk_release_auth_state(conn);
    ZKfreeResult(conn->result);
    conn->result = nullptr;
    while (conn->parameters != nullptr) {
        ZkParameter *next = conn->parameters->next;
        free(conn->parameters);
        conn->parameters = next;
    }
    while (conn->notify_head != nullptr) {
        ZkNotification *next = conn->notify_head->next;
        free(conn->notify_head);
        conn->notify_head = next;
    }
    conn->notify_tail = nullptr;
    free(conn->socket_path);
    conn->socket_path = nullptr;
    conn->host_address[0] = '\0';
    conn->async_state = ZK_ASYNC_IDLE;
    conn->transaction_status = ZK_TRANS_IDLE;
    conn->protocol_version = 0;
    conn->backend_pid = 0;
    conn->cancel_key_length = 0;
    explicit_bzero(conn->cancel_key, sizeof(conn->cancel_key));
    conn->server_version = 0;
    conn->client_encoding = QZ_SQL_ASCII;
    conn->standard_conforming_strings = false;
    conn->password_needed = false;
    conn->password_used = false;
    conn->authentication_requested = false;
}

/* "18.3" is 180003, "9.6.24" is 90624, "19devel" is 190000; 0 when unreadable. */
int
zk_parse_server_version(const char *text)
{
    int parts[3] = {0, 0, 0};
    int count = 0;
    const char *p = text;

    while (count < 3 && *p >= '0' && *p <= '9') {
        int value = 0;
        while (*p >= '0' && *p <= '9' && value < 100000)
            value = value * 10 + (*p++ - '0');
        parts[count++] = value;
        if (*p != '.')
            break;
        p++;
    }
    if (count == 0)
        return 0;
    if (parts[0] >= 10)
        return parts[0] * 10000 + parts[1];
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

void
zk_record_parameter(ZkConn *conn, const char *name, const char *value)
{
    size_t name_length = strlen(name);
    size_t value_length = strlen(value);
    ZkParameter **link = &conn->parameters;

    while (*link != nullptr && strcmp((*link)->name, name) != 0)
        link = &(*link)->next;
    ZkParameter *parameter =
        (ZkParameter *) malloc(sizeof(ZkParameter) + name_length + 1 + value_length + 1);
    if (parameter != nullptr) {
        parameter->name = (char *) (parameter + 1);
        parameter->value = parameter->name + name_length + 1;
        memcpy(parameter->name, name, name_length + 1);
        memcpy(parameter->value, value, value_length + 1);
        if (*link != nullptr) {
            parameter->next = (*link)->next;
            free(*link);
        } else
            parameter->next = nullptr;
        *link = parameter;
    }

    /* The facts the library itself depends on. */
    if (strcmp(name, "client_encoding") == 0) {
        int encoding = qz_char_to_encoding_private(value);
        conn->client_encoding = encoding >= 0 ? encoding : QZ_SQL_ASCII;
    } else if (strcmp(name, "standard_conforming_strings") == 0)
        conn->standard_conforming_strings = strcmp(value, "on") == 0;
    else if (strcmp(name, "server_version") == 0)
        conn->server_version = zk_parse_server_version(value);
    zk_remember_escape_settings(conn->client_encoding, conn->standard_conforming_strings);
}

/* Checks the option values that must be numbers. */
static bool
check_options(ZkConn *conn)
{
    const char *port = conn->options[ZK_OPT_PORT];
    char *end;

    errno = 0;
    long number = port != nullptr ? strtol(port, &end, 10) : ZK_DEFAULT_PORT;
    if (port != nullptr && (*port == '\0' || *end != '\0' || errno != 0 || number < 1 ||
                            number > 65535)) {
        zk_append_error(conn, libzk_gettext("invalid port number: \"%s\"\n"), port);
        return false;
    }

    const char *timeout = conn->options[ZK_OPT_CONNECT_TIMEOUT];
    conn->connect_timeout = 0;
    if (timeout != nullptr && *timeout != '\0') {
        errno = 0;
        number = strtol(timeout, &end, 10);
        while (*end == ' ')
            end++;
        if (*end != '\0' || errno != 0 || number < INT_MIN || number > INT_MAX) {
            zk_append_error(conn,
                            libzk_gettext("invalid integer value \"%s\" for connection option \"%s\"\n"),
                            timeout, "connect_timeout");
            return false;
        }
        conn->connect_timeout = number > 0 ? (int) number : 0;
    }

    const char *encoding = conn->options[ZK_OPT_CLIENT_ENCODING];
    if (encoding != nullptr && strcmp(encoding, "auto") == 0) {
        ZkTextBuffer error;
        ZKbufferInit(&error);
        bool ok = zk_set_value(conn->options, ZK_OPT_CLIENT_ENCODING,
                               ZKencodingName(ZKencodingFromEnvironment()), &error);
        ZKbufferAppendText(&conn->error_message, error.data);
        ZKbufferTerm(&error);
        if (!ok)
            return false;
    }
    return true;
}

static bool
is_socket_directory(const char *host)
{
    return host[0] == '/' || host[0] == '@';
}

/*
 * Connects the socket to one address within the deadline. The socket stays nonblocking:
 * every later wait is a poll.
 */
static bool
connect_socket(ZkConn *conn, const struct sockaddr *address, socklen_t length, int64 deadline)
{
    char reason[256];

    conn->sock = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (conn->sock < 0) {
        zk_append_error(conn, libzk_gettext("could not create socket: %s\n"),
                        qz_strerror_r(errno, reason, sizeof(reason)));
        return false;
    }
    if (address->sa_family != AF_UNIX) {
        int on = 1;
        if (setsockopt(conn->sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
            zk_append_error(conn, libzk_gettext("could not set socket to TCP no delay mode: %s\n"),
                            qz_strerror_r(errno, reason, sizeof(reason)));
            zk_drop_connection(conn);
            return false;
        }
    }

    int rc;
    do
        rc = connect(conn->sock, address, length);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno == EINPROGRESS) {
        int ready = zk_wait_socket(conn, false, true, deadline);
        if (ready <= 0) {
            if (ready == 0)
                zk_append_error(conn, "%s", libzk_gettext("timeout expired\n"));
            zk_drop_connection(conn);
            return false;
        }
        int error = 0;
        socklen_t error_length = sizeof(error);
        if (getsockopt(conn->sock, SOL_SOCKET, SO_ERROR, &error, &error_length) < 0)
            error = errno;
        errno = error;
        rc = error == 0 ? 0 : -1;
    }
    if (rc < 0) {
        int error = errno;
        zk_append_error(conn, "%s\n", qz_strerror_r(error, reason, sizeof(reason)));
        if (error == ECONNREFUSED || error == ENOENT)
            zk_append_error(conn, "%s",
                            address->sa_family == AF_UNIX
                                ? libzk_gettext("\tIs the server running locally and accepting "
                                                "connections on that socket?\n")
                                : libzk_gettext("\tIs the server running on that host and "
                                                "accepting TCP/IP connections?\n"));
        zk_drop_connection(conn);
        return false;
    }
    memcpy(&conn->remote_address, address, length);
    conn->remote_address_length = length;
    conn->status = ZK_CONNECTION_OK; /* the socket is usable; start-up may still fail */
    return true;
}

static bool
connect_local_socket(ZkConn *conn, const char *directory, int port, int64 deadline)
{
    struct sockaddr_un address;
    char path[sizeof(address.sun_path) + 64];

    qz_snprintf(path, sizeof(path), ZK_SOCKET_FILE_FORMAT, directory, port);
    zk_append_error(conn, libzk_gettext("connection to server on socket \"%s\" failed: "), path);
    if (strlen(path) >= sizeof(address.sun_path)) {
        zk_append_error(conn,
                        libzk_gettext("Unix-domain socket path \"%s\" is too long (maximum %d bytes)\n"),
                        path, (int) sizeof(address.sun_path) - 1);
        return false;
    }
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path);
    socklen_t length = (socklen_t) (offsetof(struct sockaddr_un, sun_path) + strlen(path) + 1);
    /* "@name" is a name in the abstract namespace: a leading zero byte and no terminator. */
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
        length--;
    }
    conn->socket_path = strdup(path);
    if (conn->socket_path == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return false;
    }
    return connect_socket(conn, (struct sockaddr *) &address, length, deadline);
}

/* Tries every address of the host in turn. hostaddr, when given, is used without lookup. */
static bool
connect_tcp(ZkConn *conn, const char *host, const char *hostaddr, const char *port,
            int64 deadline)
{
    struct addrinfo hints;
    struct addrinfo *addresses = nullptr;

    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (hostaddr != nullptr)
        hints.ai_flags = AI_NUMERICHOST;
    const char *lookup = hostaddr != nullptr ? hostaddr : host;
    int rc = getaddrinfo(lookup, port, &hints, &addresses);
    if (rc != 0 || addresses == nullptr) {
        if (hostaddr != nullptr)
            zk_append_error(conn, libzk_gettext("could not parse network address \"%s\": %s\n"),
                            hostaddr, gai_strerror(rc));
        else
            zk_append_error(conn, libzk_gettext("could not translate host name \"%s\" to address: %s\n"),
                            host, gai_strerror(rc));
        return false;
    }

    bool connected = false;
    for (struct addrinfo *address = addresses; address != nullptr && !connected;
         address = address->ai_next) {
        char numeric[NI_MAXHOST];
        if (getnameinfo(address->ai_addr, address->ai_addrlen, numeric, sizeof(numeric),
                        nullptr, 0, NI_NUMERICHOST) != 0)
            strcpy(numeric, "???");
        if (strcmp(numeric, host) == 0)
            zk_append_error(conn, libzk_gettext("connection to server at \"%s\", port %s failed: "),
                            host, port);
        else
            zk_append_error(conn,
                            libzk_gettext("connection to server at \"%s\" (%s), port %s failed: "),
                            host, numeric, port);
        connected = connect_socket(conn, address->ai_addr, address->ai_addrlen, deadline);
        if (connected)
            strlcpy(conn->host_address, numeric, sizeof(conn->host_address));
    }
    freeaddrinfo(addresses);
    return connected;
}

static void
put_startup_parameter(ZkConn *conn, const char *name, const char *value)
{
    if (value == nullptr || value[0] == '\0')
        return;
    zk_put_string(conn, name);
    zk_put_string(conn, value);
}

/*
 * The start-up packet: the newest protocol version, then name and value pairs in a fixed
 * order ("user", "database", "application_name", "client_encoding", "options"; unset ones
 * left out) and a terminating zero byte.
 */
static bool
send_startup_packet(ZkConn *conn)
{
    const char *application = conn->options[ZK_OPT_APPLICATION_NAME];

    if (application == nullptr || application[0] == '\0')
        application = conn->options[ZK_OPT_FALLBACK_APPLICATION_NAME];
    zk_begin_startup_packet(conn);
    zk_put_int32(conn, (int32) QZ_PROTOCOL_LATEST);
    put_startup_parameter(conn, "user", conn->options[ZK_OPT_USER]);
    put_startup_parameter(conn, "database", conn->options[ZK_OPT_DBNAME]);
    put_startup_parameter(conn, "application_name", application);
    put_startup_parameter(conn, "client_encoding", conn->options[ZK_OPT_CLIENT_ENCODING]);
    put_startup_parameter(conn, "options", conn->options[ZK_OPT_OPTIONS]);
    zk_put_bytes(conn, "", 1);
    if (conn->out_message_start - conn->out_count > MAX_STARTUP_PACKET_LENGTH + 4) {
        conn->out_message_start = conn->out_count;
        zk_append_error(conn, "%s", libzk_gettext("start-up packet too long\n"));
        return false;
    }
    conn->protocol_version = QZ_PROTOCOL_LATEST;
    return zk_end_message(conn) == 0 && zk_flush(conn) == 0;
}

/*
 * The server cannot give us what we asked for: it names the newest version it speaks
 * (lower than ours, at least 3.0) and the protocol options it did not recognise (we send
 * none, so there must be none).
 */
static bool
handle_negotiation(ZkConn *conn, ZkMessageReader *body, bool *negotiated)
{
    uint32 version = (uint32) zk_read_int32(body);
    int32 count = zk_read_int32(body);
    const char *option = nullptr;

    for (int32 i = 0; i < count && !body->failed; i++) {
        const char *name = zk_read_string(body);
        if (option == nullptr)
            option = name;
    }
    if (!zk_reader_done(conn, ZkMsg_NegotiateProtocolVersion, body))
        return false;
    if (*negotiated || conn->authentication_requested) {
        zk_protocol_violation(conn, "%s",
                              libzk_gettext("received invalid protocol negotiation message: "
                                            "it came out of order\n"));
        return false;
    }
    if (count < 0 || option != nullptr) {
        zk_protocol_violation(conn,
                              libzk_gettext("received invalid protocol negotiation message: "
                                            "server reported an unsupported parameter that was "
                                            "not requested (\"%s\")\n"),
                              option != nullptr ? option : "");
        return false;
    }
    if (version >= conn->protocol_version) {
        zk_protocol_violation(conn, "%s",
                              libzk_gettext("received invalid protocol negotiation message: "
                                            "server requested a version it was not offered\n"));
        return false;
    }
    if (version < QZ_PROTOCOL_EARLIEST) {
        zk_protocol_violation(conn,
                              libzk_gettext("protocol version %u.%u is not supported: the server "
                                            "speaks at most %u.%u\n"),
                              QZ_PROTOCOL_MAJOR(QZ_PROTOCOL_EARLIEST),
                              QZ_PROTOCOL_MINOR(QZ_PROTOCOL_EARLIEST), QZ_PROTOCOL_MAJOR(version),
                              QZ_PROTOCOL_MINOR(version));
        return false;
    }
    conn->protocol_version = version;
    *negotiated = true;
    return true;
}

static bool
handle_backend_key(ZkConn *conn, ZkMessageReader *body)
{
    int32 pid = zk_read_int32(body);
    size_t key_length = body->length - Min(body->position, body->length);
    const char *key = zk_read_bytes(body, key_length);

    if (!zk_reader_done(conn, ZkMsg_BackendKeyData, body))
        return false;
    bool valid = key_length >= CANCEL_KEY_LENGTH_V30 && key_length <= ZK_MAX_CANCEL_KEY_LENGTH;
    if (conn->protocol_version < QZ_PROTOCOL(3, 2))
        valid = key_length == CANCEL_KEY_LENGTH_V30;
    if (!valid) {
        zk_protocol_violation(conn,
                              libzk_gettext("received invalid \"K\" message: cancel key of %d bytes\n"),
                              (int) key_length);
        return false;
    }
    conn->backend_pid = pid;
    memcpy(conn->cancel_key, key, key_length);
    conn->cancel_key_length = (int) key_length;
    return true;
}

/* An error during start-up: its text completes the "connection ... failed: " line. */
static void
handle_startup_error(ZkConn *conn, ZkMessageReader *body)
{
    ZkResult *res = zk_read_error_result(conn, body, true);

    if (res == nullptr)
        return; /* the connection is closed already, the reason recorded */
    ZKbufferAppendText(&conn->error_message, ZKresultErrorText(res));
    ZKfreeResult(res);
    zk_drop_connection(conn);
}

/*
 * Reads the server's answers to the start-up packet until the first ReadyForQuery: the
 * authentication exchange, then parameters, the cancel key and notices.
 */
static bool
read_startup_replies(ZkConn *conn, int64 deadline)
{
    bool authenticated = false;
    bool negotiated = false;

    for (;;) {
        char type = 0;
        ZkMessageReader body;
        bool failed;

        if (!zk_message_available(conn, &type, &body, &failed)) {
            if (failed)
                return false;
            int ready = zk_wait_socket(conn, true, false, deadline);
            if (ready <= 0) {
                if (ready == 0)
                    zk_append_error(conn, "%s", libzk_gettext("timeout expired\n"));
                zk_drop_connection(conn);
                return false;
            }
            if (zk_read_data(conn) < 0)
                return false;
            continue;
        }
        zk_consume_message(conn, &body);
        switch (type) {
            case ZkMsg_ErrorResponse:
                handle_startup_error(conn, &body);
                return false;
            case ZkMsg_NoticeResponse:
                if (!zk_handle_notice(conn, &body))
                    return false;
                continue;
            case ZkMsg_NegotiateProtocolVersion:
                if (!handle_negotiation(conn, &body, &negotiated))
                    return false;
                continue;
            case ZkMsg_AuthenticationRequest:
                if (authenticated) {
                    zk_protocol_violation(conn, "%s",
                                          libzk_gettext("server sent an authentication request "
                                                        "after authentication had ended\n"));
                    return false;
                }
                conn->authentication_requested = true;
                if (!zk_authenticate(conn, &body, &authenticated)) {
                    zk_drop_connection(conn);
                    return false;
                }
                continue;
            default:
                break;
        }
        if (!authenticated) {
            zk_protocol_violation(
                conn,
                libzk_gettext("expected authentication request from server, but received %c\n"),
                type);
            return false;
        }
        switch (type) {
            case ZkMsg_ParameterStatus:
                if (!zk_handle_parameter_status(conn, &body))
                    return false;
                break;
            case ZkMsg_BackendKeyData:
                if (!handle_backend_key(conn, &body))
                    return false;
                break;
            case ZkMsg_ReadyForQuery: {
                uint8 status = zk_read_byte(&body);
                if (!zk_reader_done(conn, type, &body))
                    return false;
                conn->transaction_status = status == 'T'   ? ZK_TRANS_INTRANS
                                           : status == 'E' ? ZK_TRANS_INERROR
                                                           : ZK_TRANS_IDLE;
                return true;
            }
            default:
                zk_protocol_violation(
                    conn, libzk_gettext("unexpected message from server during startup: \"%c\"\n"),
                    type);
                return false;
        }
    }
}

/* Opens the connection described by conn->options; the result is in conn->status. */
bool
zk_connect_database(ZkConn *conn)
{
    zk_release_connection_state(conn);
    ZKbufferReset(&conn->error_message);
    if (!check_options(conn))
        return false;

    int64 deadline =
        conn->connect_timeout > 0 ? zk_now_microseconds() + (int64) conn->connect_timeout * 1000000
                                  : -1;
    const char *host = conn->options[ZK_OPT_HOST];
    const char *hostaddr = conn->options[ZK_OPT_HOSTADDR];
    const char *port = conn->options[ZK_OPT_PORT] != nullptr ? conn->options[ZK_OPT_PORT] : "5432";
    if (hostaddr != nullptr && hostaddr[0] == '\0')
        hostaddr = nullptr;
    if (host == nullptr || host[0] == '\0')
        host = hostaddr != nullptr ? hostaddr : "localhost";

    bool connected;
    if (hostaddr == nullptr && is_socket_directory(host))
        connected = connect_local_socket(conn, host, atoi(port), deadline);
    else
        connected = connect_tcp(conn, host, hostaddr, port, deadline);
    if (!connected || !send_startup_packet(conn) || !read_startup_replies(conn, deadline)) {
        zk_release_auth_state(conn);
        zk_drop_connection(conn);
        return false;
    }
    zk_release_auth_state(conn);
    conn->status = ZK_CONNECTION_OK;
    conn->async_state = ZK_ASYNC_IDLE;
    ZKbufferReset(&conn->error_message);
    return true;
}

ZkConn *
ZKconnectWithParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    ZkConn *conn = make_connection();
    bool dbname_expanded = false;
    bool ok = true;

    if (conn == nullptr)
        return nullptr;
    for (int i = 0; ok && keywords != nullptr && keywords[i] != nullptr; i++) {
        const char *value = values[i];
        if (value == nullptr || value[0] == '\0')
            continue;
        if (expand_dbname && !dbname_expanded && strcmp(keywords[i], "dbname") == 0 &&
            zk_looks_like_conninfo(value)) {
            /* The connection string's options apply here: later keywords override them. */
            dbname_expanded = true;
            ok = zk_parse_conninfo(value, conn->options, &conn->error_message);
            continue;
        }
        int index = zk_option_index(keywords[i]);
        if (index < 0) {
            zk_append_error(conn, libzk_gettext("invalid connection option \"%s\"\n"), keywords[i]);
            ok = false;
            break;
        }
        ok = zk_set_value(conn->options, index, value, &conn->error_message);
    }
    if (ok)
        ok = zk_apply_defaults(conn->options, &conn->error_message);
    if (ok)
        zk_connect_database(conn);
    return conn;
}

ZkConn *
ZKconnect(const char *conninfo)
{
    ZkConn *conn = make_connection();

    if (conn == nullptr)
        return nullptr;
    if (zk_parse_conninfo(conninfo != nullptr ? conninfo : "", conn->options, &conn->error_message) &&
        zk_apply_defaults(conn->options, &conn->error_message))
        zk_connect_database(conn);
    return conn;
}

ZkConnStatusType
ZKconnStatus(const ZkConn *conn)
{
    return conn != nullptr ? conn->status : ZK_CONNECTION_BAD;
}

int
ZKresetConnection(ZkConn *conn)
{
    if (conn == nullptr)
        return 0;
    if (conn->status == ZK_CONNECTION_OK && conn->sock >= 0) {
        zk_begin_message(conn, ZkMsg_Terminate);
        if (zk_end_message(conn) == 0)
            (void) zk_flush(conn);
    }
    return zk_connect_database(conn) ? 1 : 0;
}

void
ZKcloseConnection(ZkConn *conn)
{
    if (conn == nullptr)
        return;
    if (conn->sock >= 0) {
        /* Pending output is abandoned; the goodbye goes out on its own. */
        conn->out_count = conn->out_message_start = 0;
        zk_begin_message(conn, ZkMsg_Terminate);
        if (zk_end_message(conn) == 0)
            (void) zk_flush(conn);
    }
    zk_release_connection_state(conn);
    zk_free_values(conn->options);
    free(conn->in_buffer);
    free(conn->out_buffer);
    ZKbufferTerm(&conn->error_message);
    ZKbufferTerm(&conn->scratch);
    free(conn);
}

const char *
ZKconnErrorText(const ZkConn *conn)
{
    if (conn == nullptr)
        return libzk_gettext("connection pointer is NULL\n");
    if (ZKbufferBroken(&conn->error_message))
        return libzk_gettext("out of memory\n");
    return conn->error_message.data;
}

ZkTransactionStatusType
ZKtransactionState(const ZkConn *conn)
{
    if (conn == nullptr || conn->status != ZK_CONNECTION_OK)
        return ZK_TRANS_UNKNOWN;
    if (conn->async_state != ZK_ASYNC_IDLE)
        return ZK_TRANS_ACTIVE;
    return conn->transaction_status;
}

static const char *
option_value(const ZkConn *conn, int index)
{
    return conn != nullptr ? conn->options[index] : nullptr;
}

const char *
ZKconnDatabase(const ZkConn *conn)
{
    return option_value(conn, ZK_OPT_DBNAME);
}

const char *
ZKconnUser(const ZkConn *conn)
{
    return option_value(conn, ZK_OPT_USER);
}

const char *
ZKconnPassword(const ZkConn *conn)
{
    return option_value(conn, ZK_OPT_PASSWORD);
}

const char *
ZKconnHost(const ZkConn *conn)
{
    const char *host = option_value(conn, ZK_OPT_HOST);

    if (conn == nullptr)
        return nullptr;
    if (host != nullptr && host[0] != '\0')
        return host;
    const char *hostaddr = conn->options[ZK_OPT_HOSTADDR];
    return hostaddr != nullptr && hostaddr[0] != '\0' ? hostaddr : "localhost";
}

const char *
ZKconnHostAddress(const ZkConn *conn)
{
    return conn != nullptr ? conn->host_address : nullptr;
}

const char *
ZKconnPort(const ZkConn *conn)
{
    return option_value(conn, ZK_OPT_PORT);
}

const char *
ZKconnOptions(const ZkConn *conn)
{
    return option_value(conn, ZK_OPT_OPTIONS);
}

int
ZKconnSocket(const ZkConn *conn)
{
    return conn != nullptr ? conn->sock : -1;
}

int
ZKserverProcessId(const ZkConn *conn)
{
    return conn != nullptr && conn->status == ZK_CONNECTION_OK ? conn->backend_pid : 0;
}

int
ZKserverVersionNumber(const ZkConn *conn)
{
    return conn != nullptr && conn->status == ZK_CONNECTION_OK ? conn->server_version : 0;
}

int
ZKprotocolVersion(const ZkConn *conn)
{
    if (conn == nullptr || conn->status != ZK_CONNECTION_OK)
        return 0;
    return (int) QZ_PROTOCOL_MAJOR(conn->protocol_version);
}

int
ZKfullProtocolVersion(const ZkConn *conn)
{
    if (conn == nullptr || conn->status != ZK_CONNECTION_OK)
        return 0;
    return (int) QZ_PROTOCOL_FULL(conn->protocol_version);
}

const char *
ZKserverParameter(const ZkConn *conn, const char *name)
{
    if (conn == nullptr || name == nullptr)
        return nullptr;
    for (const ZkParameter *parameter = conn->parameters; parameter != nullptr;
         parameter = parameter->next) {
        if (strcmp(parameter->name, name) == 0)
            return parameter->value;
    }
    return nullptr;
}

int
ZKconnClientEncoding(const ZkConn *conn)
{
    if (conn == nullptr || conn->status != ZK_CONNECTION_OK)
        return -1;
    return conn->client_encoding;
}

int
ZKsetClientEncoding(ZkConn *conn, const char *encoding)
{
    char query[128];

    if (conn == nullptr || conn->status != ZK_CONNECTION_OK || encoding == nullptr)
        return -1;
    if (strcmp(encoding, "auto") == 0)
        encoding = ZKencodingName(ZKencodingFromEnvironment());
    /* A known name holds only letters, digits, "_" and "-": nothing to quote. */
    if (ZKencodingFromName(encoding) < 0) {
        zk_append_error(conn, libzk_gettext("invalid encoding name: \"%s\"\n"), encoding);
        return -1;
    }
    qz_snprintf(query, sizeof(query), "set client_encoding to '%s'", encoding);
    ZkResult *res = ZKrunQuery(conn, query);
    int status = res != nullptr && ZKresultStatus(res) == ZKRES_COMMAND_OK ? 0 : -1;
    ZKfreeResult(res);
    return status;
}

int
ZKconnNeedsPassword(const ZkConn *conn)
{
    if (conn == nullptr || !conn->password_needed)
        return 0;
    const char *password = conn->options[ZK_OPT_PASSWORD];
    return password == nullptr || password[0] == '\0';
}

int
ZKconnUsedPassword(const ZkConn *conn)
{
    return conn != nullptr && conn->password_used;
}

int
ZKtlsInUse(const ZkConn *conn)
{
    return 0;
}

const char *
ZKtlsAttribute(const ZkConn *conn, const char *name)
{
    return nullptr;
}

int
ZKgssEncInUse(const ZkConn *conn)
{
    return 0;
}

ZkNoticeProcessor
ZKsetNoticeProcessor(ZkConn *conn, ZkNoticeProcessor processor, void *arg)
{
    if (conn == nullptr)
        return nullptr;
    ZkNoticeProcessor previous = conn->notice_processor;
    conn->notice_processor = processor != nullptr ? processor : zk_default_notice_processor;
    conn->notice_arg = processor != nullptr ? arg : nullptr;
    return previous;
}

ZkErrorVerbosity
ZKsetErrorDetailLevel(ZkConn *conn, ZkErrorVerbosity verbosity)
{
    if (conn == nullptr)
        return ZK_ERRORS_DEFAULT;
    ZkErrorVerbosity previous = conn->verbosity;
    conn->verbosity = verbosity;
    return previous;
}

ZkContextVisibility
ZKsetErrorContextVisibility(ZkConn *conn, ZkContextVisibility show_context)
{
    if (conn == nullptr)
        return ZK_SHOW_CONTEXT_ERRORS;
    ZkContextVisibility previous = conn->show_context;
    conn->show_context = show_context;
    return previous;
}
