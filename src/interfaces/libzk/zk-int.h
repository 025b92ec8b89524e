/*
 * zk-int.h
 *    The inside of libzk: the connection and result records and the routines the library's
 *    source files share. Not installed; callers see only libzk-fe.h.
 *
 * Memory: everything is allocated from the C heap with malloc and checked; an allocation
 * that fails becomes an error of the connection or result ("out of memory"), never an
 * exit. Nothing here uses the server's memory contexts or raises exceptions.
 *
 * Invariants of a connection:
 *  - in_start <= in_end <= in_size: the bytes in_buffer[in_start, in_end) were received
 *    and not yet consumed; a message is consumed only once it is wholly in the buffer and
 *    has been handled, so a caller's callback that does not return (an exception) leaves
 *    the connection at a message boundary;
 *  - out_buffer[0, out_count) is queued for the server, whole messages only (a message
 *    under construction lies beyond out_message_start until it is finished);
 *  - sock is -1 exactly when status is ZK_CONNECTION_BAD after a connection was lost or
 *    refused; whole messages received before the loss are still read, but nothing is
 *    read after a protocol violation (the input is discarded);
 *  - result is the result being assembled for the command in progress, or null.
 */
#ifndef LIBZK_ZK_INT_H
#define LIBZK_ZK_INT_H

#include "qz_frontend.h"

#include <sys/socket.h>

#include "libzk-fe.h"

/* Text through the library's message catalogue. */
#define libzk_gettext(text) dgettext("libzk-18", text)

/* Where the exchange with the server stands. */
typedef enum ZkAsyncState
{
    ZK_ASYNC_IDLE,     /* no command in progress */
    ZK_ASYNC_BUSY,     /* waiting for the command's next result */
    ZK_ASYNC_READY,    /* a result is complete and waits for ZKgetResult */
    ZK_ASYNC_COPY_IN,  /* the server takes COPY data */
    ZK_ASYNC_COPY_OUT, /* the server sends COPY data */
} ZkAsyncState;

/* What the command in progress asked, which decides how some replies are read. */
typedef enum ZkQueryClass
{
    ZK_QUERY_SIMPLE,
    ZK_QUERY_EXTENDED,
    ZK_QUERY_PREPARE,
    ZK_QUERY_DESCRIBE,
    ZK_QUERY_CLOSE,
} ZkQueryClass;

/* The connection options, in the order ZKoptionDefaults lists them. */
typedef enum ZkOptionIndex
{
    ZK_OPT_HOST,
    ZK_OPT_HOSTADDR,
    ZK_OPT_PORT,
    ZK_OPT_DBNAME,
    ZK_OPT_USER,
    ZK_OPT_PASSWORD,
    ZK_OPT_OPTIONS,
    ZK_OPT_APPLICATION_NAME,
    ZK_OPT_FALLBACK_APPLICATION_NAME,
    ZK_OPT_CLIENT_ENCODING,
    ZK_OPT_CONNECT_TIMEOUT,
    ZK_OPTION_COUNT
} ZkOptionIndex;

/* A parameter the server reported; name and value live in the same allocation. */
typedef struct ZkParameter
{
    struct ZkParameter *next;
    char *name;
    char *value;
} ZkParameter;

/* One field of an error or notice. */
typedef struct ZkErrorField
{
    struct ZkErrorField *next;
    char code;
    char *value;
} ZkErrorField;

typedef struct ZkColumn
{
    char *name;
    Oid table;
    int table_column;
    Oid type;
    int type_length;
    int type_modifier;
    int format;
} ZkColumn;

/*
 * One value of a row: its length (-1 for null) and where its bytes begin, counted from the
 * row's first cell (the values follow the cells in the same allocation). Eight bytes a
 * value keeps large results small.
 */
typedef struct ZkCell
{
    int32 length;
    uint32 offset;
} ZkCell;

/* A block of a result's storage; the usable bytes follow the header. */
typedef struct ZkResultBlock
{
    struct ZkResultBlock *next;
} ZkResultBlock;

/*
 * A result. Everything it holds (columns, rows, values, error fields and texts) is carved
 * out of its blocks, which grow geometrically, so that reading a million rows costs a few
 * dozen allocations and none per value; only the array of row pointers is reallocated as
 * it doubles.
 */
struct ZkResult
{
    ZkResultStatus status;
    int row_count;
    int column_count;
    ZkColumn *columns;
    ZkCell **rows;
    int rows_allocated;
    int param_count;
    Oid *param_types;
    char command_tag[64];
    int binary;
    ZkErrorField *error_fields;
    char *error_text;        /* "" when none */
    int client_encoding;
    ZkResultBlock *blocks;   /* newest first */
    char *free_pointer;      /* free space of the newest block */
    size_t free_space;
    size_t next_block_size;
};

/* Length of a connection's scratch areas for addresses shown in messages. */
#define ZK_ADDRESS_TEXT_LENGTH 64

struct ZkConn
{
    char *options[ZK_OPTION_COUNT]; /* values in use (allocated), null when unset */
    ZkConnStatusType status;
    ZkAsyncState async_state;
    ZkQueryClass query_class;
    ZkTransactionStatusType transaction_status; /* from the last ReadyForQuery */
    int sock;
    struct sockaddr_storage remote_address;
    socklen_t remote_address_length;
    char host_address[ZK_ADDRESS_TEXT_LENGTH]; /* numeric address connected to, or "" */
    char *socket_path;                         /* local socket connected to, or null */
    uint32 protocol_version;
    int backend_pid;
    unsigned char cancel_key[ZK_MAX_CANCEL_KEY_LENGTH];
    int cancel_key_length;
    ZkParameter *parameters;
    int server_version;
    int client_encoding;
    bool standard_conforming_strings;
    bool password_needed;
    bool password_used;
    int connect_timeout; /* seconds, 0 for none */
    ZkErrorVerbosity verbosity;
    ZkContextVisibility show_context;
    ZkNoticeProcessor notice_processor;
    void *notice_arg;
    ZkNotification *notify_head;
    ZkNotification *notify_tail;

    char *in_buffer;
    size_t in_size;
    size_t in_start;
    size_t in_end;

    char *out_buffer;
    size_t out_size;
    size_t out_count;
    size_t out_message_start; /* where the message under construction begins */
    bool out_failed;          /* building the current message ran out of memory */
    bool out_startup;         /* the message being built is a start-up packet (no type) */

    struct ZkScramState *scram; /* the SCRAM exchange of a login in progress, or null */
    bool authentication_requested; /* an authentication request has arrived */

    ZkResult *result;
    ZkTextBuffer error_message;
    ZkTextBuffer scratch; /* notices are formatted here */
};

/* A bounded reader of one received message body; any overrun sets failed. */
typedef struct ZkMessageReader
{
    const char *data;
    size_t length;
    size_t position;
    bool failed;
} ZkMessageReader;

/* zk_io.cpp: socket input and output, message building, errors. */
int64 zk_now_microseconds(void);
int zk_wait_socket(ZkConn *conn, bool for_read, bool for_write, int64 deadline);
int zk_read_data(ZkConn *conn);
int zk_flush(ZkConn *conn);
int zk_flush_if_full(ZkConn *conn);
void zk_begin_message(ZkConn *conn, char type);
void zk_put_bytes(ZkConn *conn, const void *data, size_t length);
void zk_put_int32(ZkConn *conn, int32 value);
void zk_put_int16(ZkConn *conn, int value);
void zk_put_string(ZkConn *conn, const char *text);
int zk_end_message(ZkConn *conn);
void zk_begin_startup_packet(ZkConn *conn);
void zk_append_error(ZkConn *conn, const char *format, ...) qz_attribute_printf(2, 3);
void zk_drop_connection(ZkConn *conn);
void zk_discard_input(ZkConn *conn);
void zk_connection_lost(ZkConn *conn);
bool zk_reserve_input(ZkConn *conn, size_t bytes);

/* zk_protocol.cpp: reading messages. */
uint32 zk_get_uint32(const void *bytes);
bool zk_message_available(ZkConn *conn, char *type, ZkMessageReader *body, bool *failed);
void zk_consume_message(ZkConn *conn, const ZkMessageReader *body);
uint8 zk_read_byte(ZkMessageReader *reader);
int zk_read_int16(ZkMessageReader *reader);
int32 zk_read_int32(ZkMessageReader *reader);
const char *zk_read_string(ZkMessageReader *reader);
const char *zk_read_bytes(ZkMessageReader *reader, size_t count);
bool zk_reader_done(ZkConn *conn, char type, ZkMessageReader *reader);
void zk_protocol_violation(ZkConn *conn, const char *format, ...) qz_attribute_printf(2, 3);
bool zk_handle_notice(ZkConn *conn, ZkMessageReader *body);
bool zk_handle_notification(ZkConn *conn, ZkMessageReader *body);
bool zk_handle_parameter_status(ZkConn *conn, ZkMessageReader *body);
ZkResult *zk_read_error_result(ZkConn *conn, ZkMessageReader *body, bool is_error);
void zk_parse_input(ZkConn *conn);

/* zk_result.cpp: results. */
ZkResult *zk_make_result(ZkConn *conn, ZkResultStatus status);
void *zk_result_alloc(ZkResult *res, size_t size);
char *zk_result_strdup(ZkResult *res, const char *text, size_t length);
bool zk_result_add_row(ZkResult *res, ZkCell *row);
bool zk_result_set_error_text(ZkResult *res, const char *text);
ZkResult *zk_make_error_result(ZkConn *conn, const char *text);
void zk_format_error_fields(ZkTextBuffer *buffer, const ZkResult *res,
                            ZkErrorVerbosity verbosity, ZkContextVisibility show_context);
extern ZkResult zk_out_of_memory_result;

/* zk_exec.cpp. */
ZkResult *zk_prepare_async_result(ZkConn *conn);

/* zk_connect.cpp. */
bool zk_connect_database(ZkConn *conn);
void zk_release_connection_state(ZkConn *conn);
void zk_record_parameter(ZkConn *conn, const char *name, const char *value);
int zk_parse_server_version(const char *text);
void zk_default_notice_processor(void *arg, const char *message);

/* zk_auth.cpp: the authentication exchange. */
bool zk_authenticate(ZkConn *conn, ZkMessageReader *body, bool *authenticated);
void zk_release_auth_state(ZkConn *conn);

/* zk_options.cpp. */
typedef struct ZkOptionDefinition
{
    const char *keyword;
    const char *envvar;
    const char *compiled;
    const char *label;
    const char *dispchar;
    int dispsize;
} ZkOptionDefinition;

extern const ZkOptionDefinition zk_option_definitions[ZK_OPTION_COUNT];
int zk_option_index(const char *keyword);
bool zk_parse_conninfo(const char *conninfo, char **values, ZkTextBuffer *error);
bool zk_looks_like_conninfo(const char *text);
bool zk_apply_defaults(char **values, ZkTextBuffer *error);
void zk_free_values(char **values);
bool zk_set_value(char **values, int index, const char *value, ZkTextBuffer *error);

/* zk_escape.cpp: settings of the last connection, for ZKescapeLiteralPlain. */
void zk_remember_escape_settings(int encoding, bool standard_conforming_strings);

#endif /* LIBZK_ZK_INT_H */
