/*
 * libzk/protocol.h
 *    The constants of the client/server protocol that both ends share: protocol version
 *    numbers, the codes of the start-up requests, the message type bytes, the
 *    authentication request codes, the field codes of error and notice messages and the
 *    length limits of messages.
 *
 * Included by the server's transport and by the client library libzk (and installed with
 * libzk's public header), so that both sides read the same numbers. Nothing here depends
 * on any other header.
 *
 * Framing: a regular message is one type byte, a 4-byte big-endian length that counts
 * itself and the body but not the type byte, then the body. The start-up packet and its
 * request forms have no type byte.
 */
#ifndef LIBZK_PROTOCOL_H
#define LIBZK_PROTOCOL_H

/* A protocol version: major version in the upper 16 bits, minor in the lower 16. */
#define QZ_PROTOCOL(major, minor) (((major) << 16) | (minor))
#define QZ_PROTOCOL_MAJOR(version) ((version) >> 16)
#define QZ_PROTOCOL_MINOR(version) ((version) & 0x0000FFFF)
#define QZ_PROTOCOL_FULL(version) \
    (QZ_PROTOCOL_MAJOR(version) * 10000 + QZ_PROTOCOL_MINOR(version))

/* The versions this system speaks. */
#define QZ_PROTOCOL_EARLIEST QZ_PROTOCOL(3, 0)
#define QZ_PROTOCOL_LATEST QZ_PROTOCOL(3, 2)

/* First word of a start-up packet that is a request rather than a protocol version. */
#define CANCEL_REQUEST_CODE QZ_PROTOCOL(1234, 5678)
#define NEGOTIATE_SSL_CODE QZ_PROTOCOL(1234, 5679)
#define NEGOTIATE_GSS_CODE QZ_PROTOCOL(1234, 5680)

/* Body of a start-up packet (after its length word): 4 to 10,000 bytes. */
#define MAX_STARTUP_PACKET_LENGTH 10000
/* A cancel key is 1 to 256 bytes; the server hands out 4 (3.0, 3.1) or 32 (3.2). */
#define ZK_MAX_CANCEL_KEY_LENGTH 256
#define CANCEL_KEY_LENGTH_V30 4
#define CANCEL_KEY_LENGTH_V32 32

/*
 * Largest length word of a message: the large limit for messages that carry data (one
 * less than the largest single allocation), the small one for control messages.
 */
#define ZK_LARGE_MESSAGE_LIMIT 1073741822
#define ZK_SMALL_MESSAGE_LIMIT 10000

/* Names of the local socket file in a socket directory, and the default port. */
#define ZK_SOCKET_FILE_FORMAT "%s/.s.QZSQL.%d"
#define ZK_DEFAULT_PORT 5432

/* Messages sent by the client. */
#define ZkMsg_Bind 'B'
#define ZkMsg_Close 'C'
#define ZkMsg_Describe 'D'
#define ZkMsg_Execute 'E'
#define ZkMsg_FunctionCall 'F'
#define ZkMsg_Flush 'H'
#define ZkMsg_Parse 'P'
#define ZkMsg_Query 'Q'
#define ZkMsg_Sync 'S'
#define ZkMsg_Terminate 'X'
#define ZkMsg_CopyFail 'f'
#define ZkMsg_PasswordMessage 'p'
#define ZkMsg_SASLInitialResponse 'p'
#define ZkMsg_SASLResponse 'p'

/* Messages sent in both directions. */
#define ZkMsg_CopyData 'd'
#define ZkMsg_CopyDone 'c'

/* Messages sent by the server. */
#define ZkMsg_ParseComplete '1'
#define ZkMsg_BindComplete '2'
#define ZkMsg_CloseComplete '3'
#define ZkMsg_NotificationResponse 'A'
#define ZkMsg_CommandComplete 'C'
#define ZkMsg_DataRow 'D'
#define ZkMsg_ErrorResponse 'E'
#define ZkMsg_CopyInResponse 'G'
#define ZkMsg_CopyOutResponse 'H'
#define ZkMsg_EmptyQueryResponse 'I'
#define ZkMsg_BackendKeyData 'K'
#define ZkMsg_NoticeResponse 'N'
#define ZkMsg_AuthenticationRequest 'R'
#define ZkMsg_ParameterStatus 'S'
#define ZkMsg_RowDescription 'T'
#define ZkMsg_FunctionCallResponse 'V'
#define ZkMsg_CopyBothResponse 'W'
#define ZkMsg_ReadyForQuery 'Z'
#define ZkMsg_NoData 'n'
#define ZkMsg_PortalSuspended 's'
#define ZkMsg_ParameterDescription 't'
#define ZkMsg_NegotiateProtocolVersion 'v'

/* Codes of the authentication request 'R'. */
#define AUTH_REQ_OK 0
#define AUTH_REQ_PASSWORD 3
#define AUTH_REQ_MD5 5
#define AUTH_REQ_GSS_CONT 8
#define AUTH_REQ_SSPI 9
#define AUTH_REQ_SASL 10
#define AUTH_REQ_SASL_CONT 11
#define AUTH_REQ_SASL_FIN 12

/* Field codes of error and notice messages; each field is the code and a string. */
#define ZK_DIAG_SEVERITY 'S'
#define ZK_DIAG_SEVERITY_NONLOCALIZED 'V'
#define ZK_DIAG_SQLSTATE 'C'
#define ZK_DIAG_MESSAGE_PRIMARY 'M'
#define ZK_DIAG_MESSAGE_DETAIL 'D'
#define ZK_DIAG_MESSAGE_HINT 'H'
#define ZK_DIAG_STATEMENT_POSITION 'P'
#define ZK_DIAG_INTERNAL_POSITION 'p'
#define ZK_DIAG_INTERNAL_QUERY 'q'
#define ZK_DIAG_CONTEXT 'W'
#define ZK_DIAG_SCHEMA_NAME 's'
#define ZK_DIAG_TABLE_NAME 't'
#define ZK_DIAG_COLUMN_NAME 'c'
#define ZK_DIAG_DATATYPE_NAME 'd'
#define ZK_DIAG_CONSTRAINT_NAME 'n'
#define ZK_DIAG_SOURCE_FILE 'F'
#define ZK_DIAG_SOURCE_LINE 'L'
#define ZK_DIAG_SOURCE_FUNCTION 'R'

#endif /* LIBZK_PROTOCOL_H */
