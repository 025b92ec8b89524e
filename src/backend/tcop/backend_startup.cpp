/*
 * backend_startup.cpp
 *    Start-up of a client connection's server process: the transport, the client's address,
 *    TLS and GSSAPI negotiation, the start-up packet with protocol-version negotiation and
 *    cancel requests, the admission state, the process title; and the hooks of
 *    log_connections.
 *
 * Relies on the transport (libzk/zkcomm.h), the secure layer, the timeouts and the signal
 * emulation.
 *
 * Invariants:
 *  - Until the packet is accepted the process holds no shared resource: the start-up
 *    timeout and the terminate signal end it at once without exit callbacks, and
 *    BackendInitialize checks that no shared-memory exit callback was registered.
 *  - Malformed packets are reported to the server log only (COMMERROR) and end the process
 *    quietly; refusals the client should read are FATAL, sent in the form it understands.
 *  - Each negotiation (TLS request, GSSAPI request) is answered at most once per
 *    connection, so a client cannot make the packet reader recurse without bound.
 */
#include "norvex.h"

#include <arpa/inet.h>

#include "access/xlogrecovery.h"
#include "common/ip.h"
#include "common/string.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "port/process.h"
#include "port/qz_strings.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/backend_startup.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/varlena.h"

StaticAssertDecl(sizeof(ConnectionStartData) == 24, "the start data of a connection is 24 bytes");

uint32 log_connections = 0;
ConnectionTiming conn_timing = {0, DT_NOBEGIN, 0, 0, 0, 0};

/* Most subtransactions a standby's recovery snapshot can track per transaction. */
#define SNAPSHOT_SUBTRANSACTION_LIMIT 64

/* ----------------------------------------------------------------
 * Entry and set-up
 * ----------------------------------------------------------------
 */

void
BackendMain(const void *startup_data, size_t startup_data_len)
{
    Assert(startup_data_len == sizeof(ConnectionStartData));
    const ConnectionStartData *start = (const ConnectionStartData *) startup_data;

    /* Every process is new here: it builds its own TLS context. */
    if (EnableSSL) {
        if (secure_initialize(false) == 0)
            LoadedSSL = true;
        else
            ereport(LOG, errmsg("SSL configuration could not be loaded in child process"));
    }

    BackendInitialize(MyClientSocket, (ConnectionAdmission) start->admission);

    InitProcess();
    MemoryContextSwitchTo(TopMemoryContext);
    NorvexMain(MyProcPort->database_name, MyProcPort->user_name);
}

/*
 * The terminate signal and the start-up timeout end the process at once: it holds no
 * shared resource yet, and its exit callbacks are not safe to run from here.
 */
static void
process_startup_packet_die(int signo)
{
    _exit(1);
}

static void
startup_packet_timeout_handler(void)
{
    _exit(1);
}

/* Whether a looked-up host text is a name rather than a numeric IPv4 or IPv6 address. */
static bool
is_host_name(const char *host)
{
    size_t length = strlen(host);
    return strspn(host, "0123456789.") < length &&
           strspn(host, "0123456789ABCDEFabcdef:") < length;
}

/* FATAL for every admission state but admit_ok. */
static void
apply_admission(ConnectionAdmission admission)
{
    switch (admission) {
        case admit_ok:
            return;
        case admit_starting:
            ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                    errmsg("the database system is starting up"));
            break;
        case admit_shutting_down:
            ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                    errmsg("the database system is shutting down"));
            break;
        case admit_recovery:
            ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                    errmsg("the database system is in recovery mode"));
            break;
        case admit_not_hot_standby:
            if (!EnableHotStandby)
                ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is not accepting connections"),
                        errdetail("Hot standby mode is disabled."));
            else if (reachedConsistency)
                ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is not yet accepting connections"),
                        errdetail("Recovery snapshot is not yet ready for hot standby."),
                        errhint("To enable hot standby, close write transactions with more "
                                "than %d subtransactions on the primary server.",
                                SNAPSHOT_SUBTRANSACTION_LIMIT));
            else
                ereport(FATAL, errcode(ERRCODE_CANNOT_CONNECT_NOW),
                        errmsg("the database system is not yet accepting connections"),
                        errdetail("Consistent recovery state has not been yet reached."));
            break;
        case admit_too_many:
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("sorry, too many clients already"));
            break;
    }
    elog(FATAL, "unrecognized admission state: %d", (int) admission);
}

static void
set_startup_process_title(Port *port)
{
    StringInfoData title;

    initStringInfo(&title);
    if (am_walsender)
        appendStringInfo(&title, "%s ", GetBackendTypeDesc(B_WAL_SENDER));
    appendStringInfo(&title, "%s ", port->user_name);
    if (port->database_name[0] != '\0')
        appendStringInfo(&title, "%s ", port->database_name);
    appendStringInfoString(&title, port->remote_host_text);
    if (port->remote_port_text[0] != '\0')
        appendStringInfo(&title, "(%s)", port->remote_port_text);

    init_ps_display(title.data);
    pfree(title.data);
    set_ps_display("initializing");
}

void
BackendInitialize(ClientSocket *client_sock, ConnectionAdmission admission)
{
    /* The client socket takes one of the process's descriptors. */
    ReserveExternalFD();

    if (pre_authpause > 0)
        qz_usleep(pre_authpause * 1000000L);

    /* Until authentication ends, the client learns nothing but why it was refused. */
    ClientAuthInProgress = true;

    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    Port *port = MyProcPort = zk_init(client_sock);
    MemoryContextSwitchTo(old_context);
    whereToSendOutput = dest_remote;
    port->remote_host_text = MemoryContextStrdup(TopMemoryContext, "");
    port->remote_port_text = MemoryContextStrdup(TopMemoryContext, "");

    zksignal_be(SIGTERM, process_startup_packet_die);
    InitializeTimeouts();
    zksigprocmask(SIG_SETMASK, &StartupBlockSig, nullptr);

    char remote_host[1025];
    char remote_port[32];
    remote_host[0] = '\0';
    remote_port[0] = '\0';
    int lookup = qz_getnameinfo_all(&port->remote_address.address,
                                    (int) port->remote_address.length, remote_host,
                                    sizeof(remote_host), remote_port, sizeof(remote_port),
                                    (log_hostname ? 0 : NI_NUMERICHOST) | NI_NUMERICSERV);
    if (lookup != 0) {
        ereport(WARNING, errmsg_internal("qz_getnameinfo_all() failed: %s", gai_strerror(lookup)));
        remote_host[0] = '\0';
        remote_port[0] = '\0';
    }
    port->remote_host_text = MemoryContextStrdup(TopMemoryContext, remote_host);
    port->remote_port_text = MemoryContextStrdup(TopMemoryContext, remote_port);

    if ((log_connections & LOG_CONNECTION_RECEIPT) != 0) {
        if (remote_port[0] != '\0')
            ereport(LOG, errmsg("connection received: host=%s port=%s", remote_host,
                                remote_port));
        else
            ereport(LOG, errmsg("connection received: host=%s", remote_host));
    }

    /* A resolved name saves the access rules a second lookup. */
    if (log_hostname && lookup == 0 && is_host_name(remote_host))
        port->remote_host_name = MemoryContextStrdup(TopMemoryContext, remote_host);

    RegisterTimeout(TIMEOUT_STARTUP_PACKET, startup_packet_timeout_handler);
    enable_timeout_after(TIMEOUT_STARTUP_PACKET, AuthenticationTimeout * 1000);

    int status = ProcessSSLStartup(port);
    if (status == STATUS_OK)
        status = ProcessStartupPacket(port, false, false);
    if (status == STATUS_OK)
        apply_admission(admission);

    disable_timeout(TIMEOUT_STARTUP_PACKET, false);
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    check_on_shmem_exit_lists_are_empty();

    /* Every failure has been reported already. */
    if (status != STATUS_OK)
        proc_exit(0);

    set_startup_process_title(port);
}

/* ----------------------------------------------------------------
 * Negotiation and the start-up packet
 * ----------------------------------------------------------------
 */

/* The first byte of a TLS handshake record. */
#define TLS_HANDSHAKE_RECORD 0x16

int
ProcessSSLStartup(Port *port)
{
    zk_startmsgread();
    int first_byte = zk_peekbyte();
    zk_endmsgread();

    if (first_byte == EOF)
        return STATUS_ERROR; /* the client went away; nothing to report */
    /* A start-up length word starting with 0x16 would exceed the packet limit anyway. */
    if (first_byte != TLS_HANDSHAKE_RECORD)
        return STATUS_OK;

    if (LoadedSSL && !port_is_local(port) && secure_open_server(port) != -1) {
        if (port->alpn_negotiated) {
            if (Trace_connection_negotiation)
                ereport(LOG, errmsg("direct SSL connection accepted"));
            return STATUS_OK;
        }
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("received direct SSL connection request without ALPN protocol "
                       "negotiation extension"));
    }

    if (Trace_connection_negotiation)
        ereport(LOG, errmsg("direct SSL connection rejected"));
    return STATUS_ERROR;
}

/* Writes a one-byte negotiation answer straight to the socket; false with errno set. */
static bool
send_negotiation_answer(Port *port, char answer)
{
    for (;;) {
        errno = 0;
        if (secure_write(port, &answer, 1) == 1)
            return true;
        if (errno != EINTR)
            return false;
    }
}

/* Queues the protocol-version negotiation reply; the next message carries it out. */
static void
send_negotiate_protocol_version(List *unrecognized_options)
{
    StringInfoData message;
    ListCell *cell;

    zk_beginmessage(&message, 'v');
    zk_sendint32(&message, FrontendProtocol);
    zk_sendint32(&message, (uint32) list_length(unrecognized_options));
    foreach (cell, unrecognized_options)
        zk_sendstring(&message, (const char *) lfirst(cell));
    zk_endmessage(&message);
}

static uint32
read_network_word(const char *bytes)
{
    uint32 word;
    memcpy(&word, bytes, sizeof(word));
    return ntohl(word);
}

/* Applies one name/value pair of the packet; strings live in TopMemoryContext. */
static void
apply_startup_option(Port *port, const char *name, const char *value, List **unrecognized)
{
    if (strcmp(name, "database") == 0) {
        port->database_name = pstrdup(value);
    } else if (strcmp(name, "user") == 0) {
        port->user_name = pstrdup(value);
    } else if (strcmp(name, "options") == 0) {
        port->command_line_options = pstrdup(value);
    } else if (strcmp(name, "replication") == 0) {
        if (strcmp(value, "database") == 0) {
            am_walsender = true;
            am_db_walsender = true;
        } else if (!parse_bool(value, &am_walsender)) {
            ereport(FATAL, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid value for parameter \"%s\": \"%s\"", "replication", value),
                    errhint("Valid values are: \"false\", 0, \"true\", 1, \"database\"."));
        }
    } else if (strncmp(name, "_zk_.", 5) == 0) {
        /* No protocol option is known: each is named in the negotiation reply. */
        *unrecognized = lappend(*unrecognized, pstrdup(name));
    } else {
        port->setting_options = lappend(port->setting_options, pstrdup(name));
        port->setting_options = lappend(port->setting_options, pstrdup(value));
        if (strcmp(name, "application_name") == 0)
            port->application_name = qz_clean_ascii(value, 0);
    }
}

/* Cuts a name to what a stored name holds. */
static void
clip_to_name_length(char *name)
{
    if (strlen(name) >= NAMEDATALEN)
        name[NAMEDATALEN - 1] = '\0';
}

int
ProcessStartupPacket(Port *port, bool ssl_done, bool gss_done)
{
    char length_word[4];

    zk_startmsgread();
    if (zk_getbytes(length_word, 1) == EOF)
        return STATUS_ERROR; /* a client that connects and says nothing is not an error */
    if (zk_getbytes(length_word + 1, 3) == EOF) {
        /* After a refused negotiation, some clients simply hang up. */
        if (!ssl_done && !gss_done)
            ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("incomplete startup packet"));
        return STATUS_ERROR;
    }

    uint32 packet_length = read_network_word(length_word);
    if (packet_length < 4 + 4 || packet_length > 4 + MAX_STARTUP_PACKET_LENGTH) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("invalid length of startup packet"));
        return STATUS_ERROR;
    }
    int length = (int) packet_length - 4;

    /* One zero byte past the body, so that every string in it is terminated. */
    char *body = (char *) palloc(length + 1);
    body[length] = '\0';
    if (zk_getbytes(body, length) == EOF) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("incomplete startup packet"));
        return STATUS_ERROR;
    }
    zk_endmsgread();

    uint32 code = read_network_word(body);
    port->protocol_version = code;

    if (code == CANCEL_REQUEST_CODE) {
        ProcessCancelRequestPacket(port, body, length);
        /* Nothing is sent back: the connection just closes. */
        return STATUS_ERROR;
    }

    if (code == NEGOTIATE_SSL_CODE && !ssl_done) {
        char answer = (LoadedSSL && !port_is_local(port) && !port->tls_in_use) ? 'S' : 'N';

        if (Trace_connection_negotiation) {
            if (answer == 'S')
                ereport(LOG, errmsg("SSLRequest accepted"));
            else
                ereport(LOG, errmsg("SSLRequest rejected"));
        }
        if (!send_negotiation_answer(port, answer)) {
            ereport(COMMERROR, errcode_for_socket_access(),
                    errmsg("failed to send SSL negotiation response: %m"));
            return STATUS_ERROR;
        }
        if (answer == 'S' && secure_open_server(port) == -1)
            return STATUS_ERROR;

        /* Anything the client sent before the handshake travelled unprotected. */
        if (zk_buffer_remaining_data() > 0)
            ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("received unencrypted data after SSL request"),
                    errdetail("This could be either a client-software bug or evidence of an "
                              "attempted man-in-the-middle attack."));

        /* GSSAPI encryption cannot follow an accepted TLS request. */
        return ProcessStartupPacket(port, true, answer == 'S');
    }

    if (code == NEGOTIATE_GSS_CODE && !gss_done) {
        /* There is no GSSAPI encryption in this system. */
        if (Trace_connection_negotiation)
            ereport(LOG, errmsg("GSSENCRequest rejected"));
        if (!send_negotiation_answer(port, 'N')) {
            ereport(COMMERROR, errcode_for_socket_access(),
                    errmsg("failed to send GSSAPI negotiation response: %m"));
            return STATUS_ERROR;
        }

        if (zk_buffer_remaining_data() > 0)
            ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("received unencrypted data after GSSAPI encryption request"),
                    errdetail("This could be either a client-software bug or evidence of an "
                              "attempted man-in-the-middle attack."));

        /*
         * A TLS request may still follow, unless one was answered already: each
         * negotiation happens once, so alternating requests cannot recurse without end.
         */
        return ProcessStartupPacket(port, ssl_done, true);
    }

    /* From here a refusal is sent in a form the client can read. */
    FrontendProtocol = Min(code, (uint32) QZ_PROTOCOL_LATEST);

    if (QZ_PROTOCOL_MAJOR(code) != QZ_PROTOCOL_MAJOR(QZ_PROTOCOL_LATEST))
        ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("unsupported frontend protocol %u.%u: server supports %u.0 to %u.%u",
                       QZ_PROTOCOL_MAJOR(code), QZ_PROTOCOL_MINOR(code),
                       QZ_PROTOCOL_MAJOR(QZ_PROTOCOL_EARLIEST),
                       QZ_PROTOCOL_MAJOR(QZ_PROTOCOL_LATEST),
                       QZ_PROTOCOL_MINOR(QZ_PROTOCOL_LATEST)));

    MemoryContext old_context = MemoryContextSwitchTo(TopMemoryContext);
    List *unrecognized = NIL;
    int offset = 4;

    port->setting_options = NIL;
    while (offset < length) {
        const char *name = body + offset;
        if (*name == '\0')
            break; /* the terminator */

        int value_offset = offset + (int) strlen(name) + 1;
        if (value_offset >= length)
            break; /* a name without a value: reported below */

        const char *value = body + value_offset;
        apply_startup_option(port, name, value, &unrecognized);
        offset = value_offset + (int) strlen(value) + 1;
    }

    if (offset != length - 1)
        ereport(FATAL, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("invalid startup packet layout: expected terminator as last byte"));

    if (QZ_PROTOCOL_MINOR(code) > QZ_PROTOCOL_MINOR(QZ_PROTOCOL_LATEST) || unrecognized != NIL)
        send_negotiate_protocol_version(unrecognized);

    if (port->user_name == nullptr || port->user_name[0] == '\0')
        ereport(FATAL, errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                errmsg("no NorvexDB user name specified in startup packet"));

    if (port->database_name == nullptr || port->database_name[0] == '\0')
        port->database_name = pstrdup(port->user_name);
    clip_to_name_length(port->database_name);
    clip_to_name_length(port->user_name);

    MyBackendType = am_walsender ? B_WAL_SENDER : B_BACKEND;
    /* A physical log sender serves no database. */
    if (am_walsender && !am_db_walsender)
        port->database_name[0] = '\0';

    MemoryContextSwitchTo(old_context);
    pfree(body);
    return STATUS_OK;
}

void
ProcessCancelRequestPacket(Port *port, const char *packet, int packet_length)
{
    const int header_length = 8; /* request code and process id */

    if (packet_length < header_length) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("invalid length of cancel request packet"));
        return;
    }

    int key_length = packet_length - header_length;
    if (key_length == 0 || key_length > ZK_MAX_CANCEL_KEY_LENGTH) {
        ereport(COMMERROR, errcode(ERRCODE_PROTOCOL_VIOLATION),
                errmsg("invalid length of cancel key in cancel request packet"));
        return;
    }

    SendCancelRequest((int) read_network_word(packet + 4),
                      (const uint8 *) packet + header_length, key_length);
}

/* ----------------------------------------------------------------
 * log_connections
 * ----------------------------------------------------------------
 */

typedef struct ConnectionLogWord
{
    const char *word;
    uint32 flags;
} ConnectionLogWord;

/* Single words that stand for the whole setting, kept from its boolean days. */
static const ConnectionLogWord compatibility_words[] = {
    {"off", 0},
    {"false", 0},
    {"no", 0},
    {"0", 0},
    {"on", LOG_CONNECTION_ON},
    {"true", LOG_CONNECTION_ON},
    {"yes", LOG_CONNECTION_ON},
    {"1", LOG_CONNECTION_ON},
};

static const ConnectionLogWord option_words[] = {
    {"receipt", LOG_CONNECTION_RECEIPT},
    {"authentication", LOG_CONNECTION_AUTHENTICATION},
    {"authorization", LOG_CONNECTION_AUTHORIZATION},
    {"setup_durations", LOG_CONNECTION_SETUP_DURATIONS},
    {"all", LOG_CONNECTION_ALL},
};

static const ConnectionLogWord *
find_log_word(const ConnectionLogWord *words, size_t count, const char *word)
{
    for (size_t i = 0; i < count; i++)
        if (qz_strcasecmp(words[i].word, word) == 0)
            return &words[i];
    return nullptr;
}

/* The flags of the list; false after setting the detail of the refusal. */
static bool
parse_log_connections(List *words, uint32 *flags)
{
    *flags = 0;
    if (words == NIL)
        return true;

    const char *first = (const char *) linitial(words);
    const ConnectionLogWord *compatible =
        find_log_word(compatibility_words, lengthof(compatibility_words), first);
    if (compatible != nullptr) {
        if (list_length(words) > 1) {
            GUC_check_errdetail("Cannot specify log_connections option \"%s\" in a list with "
                                "other options.",
                                first);
            return false;
        }
        *flags = compatible->flags;
        return true;
    }

    ListCell *cell;
    foreach (cell, words) {
        const char *word = (const char *) lfirst(cell);
        const ConnectionLogWord *option =
            find_log_word(option_words, lengthof(option_words), word);
        if (option == nullptr) {
            GUC_check_errdetail("Invalid option \"%s\".", word);
            return false;
        }
        *flags |= option->flags;
    }
    return true;
}

bool
check_log_connections(char **newval, void **extra, GucSource source)
{
    char *raw = pstrdup(*newval);
    List *words = NIL;
    uint32 flags = 0;
    bool is_valid;

    if (!SplitIdentifierString(raw, ',', &words)) {
        GUC_check_errdetail("Invalid list syntax in parameter \"%s\".", "log_connections");
        is_valid = false;
    } else {
        is_valid = parse_log_connections(words, &flags);
    }
    list_free(words);
    pfree(raw);
    if (!is_valid)
        return false;

    uint32 *result = (uint32 *) guc_malloc(LOG, sizeof(uint32));
    if (result == nullptr)
        return false;
    *result = flags;
    *extra = result;
    return true;
}

void
assign_log_connections(const char *newval, void *extra)
{
    log_connections = *(const uint32 *) extra;
}
