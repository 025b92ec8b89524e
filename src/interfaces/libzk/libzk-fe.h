/*
 * libzk-fe.h
 *    The client protocol library libzk: the interface through which client programs and
 *    modules reach a server. Connecting, running statements and reading their results,
 *    COPY in both directions, notices and notifications, cancelling a running statement,
 *    encodings and escaping, and the growable text buffer ZkTextBuffer.
 *
 * Conventions:
 *  - Every routine is safe to call with a null connection or result (it answers with the
 *    value that means "none" or "failure").
 *  - Texts returned from a connection or a result belong to it and stay valid until it is
 *    closed or freed; texts and buffers that a routine allocates for the caller are freed
 *    with ZKfreeMemory.
 *  - Error texts of a connection (ZKconnErrorText) end with a newline. Running out of
 *    memory is reported as an error; the library never ends the process.
 *  - One connection must be used by one thread at a time; different connections may be
 *    used by different threads at once. ZKcancelSend is safe in a signal handler.
 */
#ifndef LIBZK_FE_H
#define LIBZK_FE_H

#include <stddef.h>
#include <stdarg.h>

#include "libzk/protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZK_API __attribute__((visibility("default")))

typedef unsigned int Oid;

typedef struct ZkConn ZkConn;
typedef struct ZkResult ZkResult;
typedef struct ZkCancelHandle ZkCancelHandle;
typedef struct ZkCancelConn ZkCancelConn;

/* ZKconnStatus. */
typedef enum ZkConnStatusType
{
    ZK_CONNECTION_OK = 0,
    ZK_CONNECTION_BAD = 1,
} ZkConnStatusType;

/* ZKtransactionState: where the session stands between statements. */
typedef enum ZkTransactionStatusType
{
    ZK_TRANS_IDLE = 0,    /* no transaction block */
    ZK_TRANS_ACTIVE = 1,  /* a command is running */
    ZK_TRANS_INTRANS = 2, /* idle inside a transaction block */
    ZK_TRANS_INERROR = 3, /* idle inside a failed transaction block */
    ZK_TRANS_UNKNOWN = 4, /* the connection is bad */
} ZkTransactionStatusType;

/* ZKresultStatus. */
typedef enum ZkResultStatus
{
    ZKRES_EMPTY_QUERY = 0,
    ZKRES_COMMAND_OK = 1,
    ZKRES_TUPLES_OK = 2,
    ZKRES_COPY_OUT = 3,
    ZKRES_COPY_IN = 4,
    ZKRES_BAD_RESPONSE = 5,
    ZKRES_NONFATAL_ERROR = 6,
    ZKRES_FATAL_ERROR = 7,
    ZKRES_COPY_BOTH = 8,
    ZKRES_SINGLE_TUPLE = 9,
    ZKRES_PIPELINE_SYNC = 10,
    ZKRES_PIPELINE_ABORTED = 11,
    ZKRES_TUPLES_CHUNK = 12,
} ZkResultStatus;

/* ZKsetErrorDetailLevel: how much of an error or notice its text shows. */
typedef enum ZkErrorVerbosity
{
    ZK_ERRORS_TERSE = 0,   /* severity and message */
    ZK_ERRORS_DEFAULT = 1, /* also detail, hint, query and context */
    ZK_ERRORS_VERBOSE = 2, /* every field, with the SQLSTATE and the source location */
    ZK_ERRORS_SQLSTATE = 3 /* severity and SQLSTATE */
} ZkErrorVerbosity;

/* ZKsetErrorContextVisibility: when the context lines are shown. */
typedef enum ZkContextVisibility
{
    ZK_SHOW_CONTEXT_NEVER = 0,
    ZK_SHOW_CONTEXT_ERRORS = 1, /* for errors only (the default) */
    ZK_SHOW_CONTEXT_ALWAYS = 2,
} ZkContextVisibility;

/*
 * One connection option: its keyword, the environment variable and compiled-in value that
 * give its default, its current value (null when none), a label for dialogs, a display
 * hint ("" shown, "*" a password, "D" for debugging) and a display width.
 */
typedef struct ZkConnOption
{
    char *keyword;
    char *envvar;
    char *compiled;
    char *val;
    char *label;
    char *dispchar;
    int dispsize;
} ZkConnOption;

/* A notification: channel, sending server process, payload. Freed with ZKfreeMemory. */
typedef struct ZkNotification
{
    char *channel;
    int sender_pid;
    char *payload;
    struct ZkNotification *next; /* for the library's own use */
} ZkNotification;

/* Receives the text of each notice (ending in a newline). */
typedef void (*ZkNoticeProcessor)(void *arg, const char *message);

/* ---------------------------------------------------------------------------
 * Connecting
 * ---------------------------------------------------------------------------
 */

/*
 * Opens a connection from null-terminated keyword and value arrays; a null or empty value
 * is skipped. With expand_dbname nonzero, a "dbname" value that is a connection string or
 * URI is expanded in place. Returns null only when out of memory; otherwise check
 * ZKconnStatus.
 */
ZK_API ZkConn *ZKconnectWithParams(const char *const *keywords, const char *const *values,
                                   int expand_dbname);
/* Opens a connection from a connection string ("keyword=value ...") or a URI. */
ZK_API ZkConn *ZKconnect(const char *conninfo);
ZK_API ZkConnStatusType ZKconnStatus(const ZkConn *conn);
/* Closes the connection and opens it again with the same options; 1 connected, 0 not. */
ZK_API int ZKresetConnection(ZkConn *conn);
/* Closes the connection (telling the server) and frees everything it owns. */
ZK_API void ZKcloseConnection(ZkConn *conn);
ZK_API const char *ZKconnErrorText(const ZkConn *conn);
ZK_API ZkTransactionStatusType ZKtransactionState(const ZkConn *conn);

/* Facts of a connection. */
ZK_API const char *ZKconnDatabase(const ZkConn *conn);
ZK_API const char *ZKconnUser(const ZkConn *conn);
ZK_API const char *ZKconnPassword(const ZkConn *conn);
ZK_API const char *ZKconnHost(const ZkConn *conn);
ZK_API const char *ZKconnHostAddress(const ZkConn *conn);
ZK_API const char *ZKconnPort(const ZkConn *conn);
ZK_API const char *ZKconnOptions(const ZkConn *conn);
ZK_API int ZKconnSocket(const ZkConn *conn);
ZK_API int ZKserverProcessId(const ZkConn *conn);
/* The server version as major * 10000 + minor (180003 for 18.3); 0 when unknown. */
ZK_API int ZKserverVersionNumber(const ZkConn *conn);
ZK_API int ZKprotocolVersion(const ZkConn *conn);
/* major * 10000 + minor: 30002 for protocol 3.2. */
ZK_API int ZKfullProtocolVersion(const ZkConn *conn);
/* A parameter the server reported (server_version, client_encoding ...), or null. */
ZK_API const char *ZKserverParameter(const ZkConn *conn, const char *name);
ZK_API int ZKconnClientEncoding(const ZkConn *conn);
/* Changes the client encoding; 0, or -1 on failure. */
ZK_API int ZKsetClientEncoding(ZkConn *conn, const char *encoding);
/* The server asked for a password and none was given. */
ZK_API int ZKconnNeedsPassword(const ZkConn *conn);
/* The server asked for a password and one was sent. */
ZK_API int ZKconnUsedPassword(const ZkConn *conn);
/* This build speaks neither TLS nor GSSAPI encryption: both are always off. */
ZK_API int ZKtlsInUse(const ZkConn *conn);
ZK_API const char *ZKtlsAttribute(const ZkConn *conn, const char *name);
ZK_API int ZKgssEncInUse(const ZkConn *conn);

/* ---------------------------------------------------------------------------
 * Option lists
 * ---------------------------------------------------------------------------
 */

/* Every option with its default value; terminated by a null keyword. Null if out of memory. */
ZK_API ZkConnOption *ZKoptionDefaults(void);
/*
 * The options a connection string or URI sets (the other entries without a value), in the
 * order of ZKoptionDefaults. Null on failure, with an allocated error text in *errmsg when
 * errmsg is not null.
 */
ZK_API ZkConnOption *ZKparseConnString(const char *conninfo, char **errmsg);
/* The options of a connection as it uses them. */
ZK_API ZkConnOption *ZKconnOptionList(const ZkConn *conn);
ZK_API void ZKfreeOptionList(ZkConnOption *options);

/* ---------------------------------------------------------------------------
 * Commands
 * ---------------------------------------------------------------------------
 */

/*
 * Waiting forms: each returns the last result of the command (or its first error), null
 * only when out of memory or without a connection.
 */
ZK_API ZkResult *ZKrunQuery(ZkConn *conn, const char *query);
ZK_API ZkResult *ZKrunQueryWithParams(ZkConn *conn, const char *query, int param_count,
                                      const Oid *param_types, const char *const *param_values,
                                      const int *param_lengths, const int *param_formats,
                                      int result_format);
ZK_API ZkResult *ZKprepareStatement(ZkConn *conn, const char *statement_name, const char *query,
                                    int param_count, const Oid *param_types);
ZK_API ZkResult *ZKrunPrepared(ZkConn *conn, const char *statement_name, int param_count,
                               const char *const *param_values, const int *param_lengths,
                               const int *param_formats, int result_format);
/* The parameter types and result columns of a prepared statement. */
ZK_API ZkResult *ZKdescribePrepared(ZkConn *conn, const char *statement_name);

/* Sending forms: 1 sent, 0 not (see ZKconnErrorText); results come from ZKgetResult. */
ZK_API int ZKsendQueryText(ZkConn *conn, const char *query);
ZK_API int ZKsendQueryWithParams(ZkConn *conn, const char *query, int param_count,
                                 const Oid *param_types, const char *const *param_values,
                                 const int *param_lengths, const int *param_formats,
                                 int result_format);
ZK_API int ZKsendPrepare(ZkConn *conn, const char *statement_name, const char *query,
                         int param_count, const Oid *param_types);
ZK_API int ZKsendPreparedQuery(ZkConn *conn, const char *statement_name, int param_count,
                               const char *const *param_values, const int *param_lengths,
                               const int *param_formats, int result_format);
ZK_API int ZKsendClosePrepared(ZkConn *conn, const char *statement_name);

/* The next result of the command in progress; null when the command is complete. */
ZK_API ZkResult *ZKgetResult(ZkConn *conn);
/* Reads what the server has sent without waiting; 1, or 0 when the connection failed. */
ZK_API int ZKreadInput(ZkConn *conn);
/* 1 while ZKgetResult would have to wait for the server. */
ZK_API int ZKresultPending(ZkConn *conn);
/* Sends queued output; 0, or -1 on failure. */
ZK_API int ZKflush(ZkConn *conn);

/* ---------------------------------------------------------------------------
 * Results
 * ---------------------------------------------------------------------------
 */

ZK_API ZkResultStatus ZKresultStatus(const ZkResult *res);
/* The name of a status ("ZKRES_TUPLES_OK" ...), or "invalid ZkResultStatus code". */
ZK_API const char *ZKresultStatusName(ZkResultStatus status);
ZK_API int ZKrowCount(const ZkResult *res);
ZK_API int ZKcolumnCount(const ZkResult *res);
ZK_API const char *ZKcolumnName(const ZkResult *res, int column);
/* The number of the column of that name (a double-quoted name is taken as written,
 * any other is folded to lower case); -1 when there is none. */
ZK_API int ZKcolumnNumber(const ZkResult *res, const char *name);
ZK_API Oid ZKcolumnType(const ZkResult *res, int column);
ZK_API int ZKcolumnTypeModifier(const ZkResult *res, int column);
ZK_API int ZKcolumnFormat(const ZkResult *res, int column);
/* 1 when every column is in binary format. */
ZK_API int ZKresultIsBinary(const ZkResult *res);
/* The value's text (binary bytes for a binary column); "" for a null value. */
ZK_API const char *ZKcellText(const ZkResult *res, int row, int column);
ZK_API int ZKcellLength(const ZkResult *res, int row, int column);
ZK_API int ZKcellIsNull(const ZkResult *res, int row, int column);
/* The parameters of a described prepared statement. */
ZK_API int ZKparamCount(const ZkResult *res);
ZK_API Oid ZKparamType(const ZkResult *res, int param);
/* The command tag ("INSERT 0 3"), or "". */
ZK_API const char *ZKcommandTag(const ZkResult *res);
/* The row count of the command tag as text, or "" when the tag has none. */
ZK_API const char *ZKaffectedRows(const ZkResult *res);
/* The identifier of the row an INSERT added, or 0. */
ZK_API Oid ZKinsertedOid(const ZkResult *res);
/* The error text (ending in a newline), or "". */
ZK_API const char *ZKresultErrorText(const ZkResult *res);
/* The error text formatted anew; allocated (ZKfreeMemory), null if out of memory. */
ZK_API char *ZKresultVerboseErrorText(const ZkResult *res, ZkErrorVerbosity verbosity,
                                      ZkContextVisibility show_context);
/* One field of the error by its code (ZK_DIAG_SQLSTATE ...), or null. */
ZK_API const char *ZKresultErrorField(const ZkResult *res, int field_code);
ZK_API void ZKfreeResult(ZkResult *res);

/* ---------------------------------------------------------------------------
 * Notices and notifications
 * ---------------------------------------------------------------------------
 */

/* Installs a notice processor (null restores the default, which writes to standard error);
 * returns the previous one. */
ZK_API ZkNoticeProcessor ZKsetNoticeProcessor(ZkConn *conn, ZkNoticeProcessor processor,
                                              void *arg);
/* The next notification received, or null; freed with ZKfreeMemory. */
ZK_API ZkNotification *ZKnextNotification(ZkConn *conn);
/* Both return the previous setting. */
ZK_API ZkErrorVerbosity ZKsetErrorDetailLevel(ZkConn *conn, ZkErrorVerbosity verbosity);
ZK_API ZkContextVisibility ZKsetErrorContextVisibility(ZkConn *conn,
                                                       ZkContextVisibility show_context);

/* ---------------------------------------------------------------------------
 * COPY
 * ---------------------------------------------------------------------------
 */

/* Sends data of a COPY FROM STDIN; 1, or -1 on failure. */
ZK_API int ZKputCopyData(ZkConn *conn, const char *buffer, int length);
/* Ends the data (with a failure text: makes the COPY fail); 1, or -1 on failure. */
ZK_API int ZKputCopyEnd(ZkConn *conn, const char *error_text);
/*
 * Receives one row of a COPY TO STDOUT into an allocated buffer (ZKfreeMemory): its
 * length, -1 at the end of the data, -2 on failure, 0 when asynchronous and nothing has
 * arrived yet.
 */
ZK_API int ZKgetCopyData(ZkConn *conn, char **buffer, int async);
/* Sends a line of COPY data; 0, or -1 on failure. */
ZK_API int ZKputline(ZkConn *conn, const char *line);
/* Ends a COPY in either direction and reads the command's result; 0 success, 1 failure. */
ZK_API int ZKendcopy(ZkConn *conn);

/* ---------------------------------------------------------------------------
 * Cancelling
 * ---------------------------------------------------------------------------
 */

/* A handle that can cancel the connection's running command from a signal handler or
 * another thread; null without a usable connection. */
ZK_API ZkCancelHandle *ZKcancelHandleCreate(const ZkConn *conn);
ZK_API void ZKcancelHandleFree(ZkCancelHandle *handle);
/*
 * Sends the cancel request and waits until the server has taken it; 1 sent, 0 not, with
 * the reason in error_buffer. Async-signal-safe.
 */
ZK_API int ZKcancelSend(ZkCancelHandle *handle, char *error_buffer, int error_buffer_size);

/* A cancel connection: blocking, honouring the connection's connect_timeout. */
ZK_API ZkCancelConn *ZKcancelConnCreate(const ZkConn *conn);
/* 1 when the server took the request, 0 otherwise (see ZKcancelConnErrorText). */
ZK_API int ZKcancelConnRun(ZkCancelConn *cancel_conn);
ZK_API const char *ZKcancelConnErrorText(const ZkCancelConn *cancel_conn);
ZK_API void ZKcancelConnFree(ZkCancelConn *cancel_conn);

/* ---------------------------------------------------------------------------
 * Encodings and escaping
 * ---------------------------------------------------------------------------
 */

/* Byte length of the character at s; the bounded form never steps over the text's end. */
ZK_API int ZKcharLength(const char *s, int encoding);
ZK_API int ZKcharLengthBounded(const char *s, int encoding);
ZK_API int ZKcharDisplayWidth(const char *s, int encoding);
ZK_API const char *ZKencodingName(int encoding);
/* The encoding of a name, or -1. */
ZK_API int ZKencodingFromName(const char *name);
/* The encoding of the environment's character-type locale (SQL_ASCII when unknown). */
ZK_API int ZKencodingFromEnvironment(void);
ZK_API int ZKisServerEncoding(int encoding);

/*
 * Escapes length bytes of from for use inside a string literal of the connection (its
 * client encoding and standard_conforming_strings) into to, which must hold 2 * length + 1
 * bytes. Returns the bytes written (without the terminator). An invalid or incomplete
 * multibyte character is not copied: the encoding's invalid sequence takes its place, so
 * that the server refuses the text, and *error (when given) becomes 1.
 */
ZK_API size_t ZKescapeLiteralInto(ZkConn *conn, char *to, const char *from, size_t length,
                                  int *error);
/* The same with the settings of the last connection made in this process. */
ZK_API size_t ZKescapeLiteralPlain(char *to, const char *from, size_t length);
/* A complete literal or double-quoted identifier in allocated memory (ZKfreeMemory); null on
 * failure, with the reason in ZKconnErrorText. */
ZK_API char *ZKquoteLiteral(ZkConn *conn, const char *text, size_t length);
ZK_API char *ZKquoteIdentifier(ZkConn *conn, const char *text, size_t length);

ZK_API void ZKfreeMemory(void *pointer);

/* ---------------------------------------------------------------------------
 * ZkTextBuffer: a growable text, always terminated. A failed allocation marks the buffer
 * broken (ZKbufferBroken): its text becomes empty and further appends do nothing, so a
 * caller may build a whole text and check once at the end.
 * ---------------------------------------------------------------------------
 */

typedef struct ZkTextBuffer
{
    char *data;
    size_t len;
    size_t maxlen; /* bytes allocated; 0 when broken */
} ZkTextBuffer;

#define ZKbufferBroken(buffer) ((buffer) == NULL || (buffer)->maxlen == 0)

ZK_API ZkTextBuffer *ZKbufferCreate(void);
ZK_API void ZKbufferDestroy(ZkTextBuffer *buffer);
ZK_API void ZKbufferInit(ZkTextBuffer *buffer);
/* Frees the text; the buffer is left broken until initialised again. */
ZK_API void ZKbufferTerm(ZkTextBuffer *buffer);
ZK_API void ZKbufferReset(ZkTextBuffer *buffer);
/* Room for needed more bytes and the terminator; 1, or 0 when out of memory. */
ZK_API int ZKbufferEnsure(ZkTextBuffer *buffer, size_t needed);
ZK_API void ZKbufferPrintf(ZkTextBuffer *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
ZK_API void ZKbufferAppendPrintf(ZkTextBuffer *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
ZK_API void ZKbufferAppendText(ZkTextBuffer *buffer, const char *text);
ZK_API void ZKbufferAppendChar(ZkTextBuffer *buffer, char ch);
ZK_API void ZKbufferAppendBytes(ZkTextBuffer *buffer, const void *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* LIBZK_FE_H */
