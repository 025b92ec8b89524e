/*
 * overhold/syslogger.h
 *    The log collector: the process that reads every server process's log output from a
 *    pipe and writes the log files.
 *
 * Server processes write their log output to standard error, which the collector has
 * connected to its pipe, in chunks of at most QZ_PIPE_CHUNK_SIZE bytes: a 9-byte header
 * (two zero bytes, the little-endian 16-bit payload length, the little-endian 32-bit
 * process id of the writer, a flag byte) followed by the payload. Each chunk is written with
 * one write call, so chunks of different processes never mix; the collector joins the
 * chunks of one process until it sees the last-chunk flag.
 *
 * PLACEHOLDER until the log collector exists: the chunk format and the two services that
 * server log output uses.
 */
#ifndef OVERHOLD_SYSLOGGER_H
#define OVERHOLD_SYSLOGGER_H

#define QZ_PIPE_CHUNK_SIZE 512
#define QZ_PIPE_HEADER_SIZE 9
#define QZ_PIPE_MAX_PAYLOAD (QZ_PIPE_CHUNK_SIZE - QZ_PIPE_HEADER_SIZE)

/* Flag byte of a chunk: the kind of output, and whether the chunk ends its message. */
#define QZ_PIPE_PROTO_IS_LAST 0x01
#define QZ_PIPE_PROTO_DEST_STDERR 0x10
#define QZ_PIPE_PROTO_DEST_CSVLOG 0x20
#define QZ_PIPE_PROTO_DEST_JSONLOG 0x40

/* True once this process's standard error is connected to the collector's pipe. */
extern QZ_EXPORT bool redirection_done;

/*
 * In the log collector: writes text straight to the current log file of a destination
 * (LOG_DESTINATION_STDERR, _CSVLOG or _JSONLOG).
 */
void write_syslogger_file(const char *buffer, int count, int destination);

#endif /* OVERHOLD_SYSLOGGER_H */
