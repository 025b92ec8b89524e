/*
 * elog_test_support.h
 *    Helpers of the error-reporting and log-output tests: a guard that restores every
 *    setting and process fact the tests change, a capture of standard error, the parsing of
 *    log-collector pipe chunks and of the protocol frames queued for the client.
 */
#ifndef ELOG_TEST_SUPPORT_H
#define ELOG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "client_connection.h"
#include "libzk/zk_be.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "overhold/syslogger.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"

/* Restores, when it goes out of scope, everything the tests of reporting change. */
struct ElogStateGuard
{
    int saved_log_min_messages = log_min_messages;
    int saved_client_min_messages = client_min_messages;
    int saved_log_min_error_statement = log_min_error_statement;
    int saved_verbosity = Log_error_verbosity;
    char *saved_prefix = Log_line_prefix;
    int saved_destination = Log_destination;
    bool saved_exit_on_error = ExitOnAnyError;
    CommandDestKind saved_dest = whereToSendOutput;
    bool saved_auth = ClientAuthInProgress;
    const char *saved_query = debug_query_string;
    uint32 saved_protocol = FrontendProtocol;
    Port *saved_port = MyProcPort;
    QZPROC *saved_proc = MyProc;
    bool saved_redirection = redirection_done;
    emit_log_hook_type saved_hook = emit_log_hook;
    BackendType saved_type = MyBackendType;
    int saved_pid = MyProcPid;
    time_t saved_start = MyStartTime;
    char *saved_application = application_name;
    const ZkCommMethodTable *saved_methods = ZkCommMethods;
    ErrorContextFrame *saved_context = error_context_stack;
    MemoryContext saved_memory_context = CurrentMemoryContext;

    /* Quiet defaults: only what a test asks for reaches the log or the client. */
    ElogStateGuard()
    {
        whereToSendOutput = dest_none;
        Log_destination = LOG_DESTINATION_STDERR;
        Log_line_prefix = (char *) "";
        Log_error_verbosity = QZERROR_DEFAULT;
    }

    ~ElogStateGuard()
    {
        log_min_messages = saved_log_min_messages;
        client_min_messages = saved_client_min_messages;
        log_min_error_statement = saved_log_min_error_statement;
        Log_error_verbosity = saved_verbosity;
        Log_line_prefix = saved_prefix;
        Log_destination = saved_destination;
        ExitOnAnyError = saved_exit_on_error;
        whereToSendOutput = saved_dest;
        ClientAuthInProgress = saved_auth;
        debug_query_string = saved_query;
        FrontendProtocol = saved_protocol;
        MyProcPort = saved_port;
        MyProc = saved_proc;
        redirection_done = saved_redirection;
        emit_log_hook = saved_hook;
        MyBackendType = saved_type;
        MyProcPid = saved_pid;
        MyStartTime = saved_start;
        application_name = saved_application;
        ZkCommMethods = saved_methods;
        error_context_stack = saved_context;
        MemoryContextSwitchTo(saved_memory_context);
    }
};

/* Sends standard error (the file descriptor) into a temporary file until finish(). */
class StderrCapture
{
public:
    StderrCapture()
    {
        fflush(stderr);
        file_ = tmpfile();
        saved_fd_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }

    ~StderrCapture()
    {
        restore();
        fclose(file_);
    }

    /* Stops the capture and returns every byte written meanwhile. */
    std::string finish()
    {
        restore();
        std::string text;
        char block[4096];
        lseek(fileno(file_), 0, SEEK_SET);
        for (;;) {
            ssize_t count = read(fileno(file_), block, sizeof(block));
            if (count <= 0)
                break;
            text.append(block, (size_t) count);
        }
        return text;
    }

private:
    void restore()
    {
        if (saved_fd_ < 0)
            return;
        fflush(stderr);
        dup2(saved_fd_, STDERR_FILENO);
        close(saved_fd_);
        saved_fd_ = -1;
    }

    FILE *file_;
    int saved_fd_;
};

/* One log-collector pipe chunk as read back from standard error. */
struct PipeChunk
{
    int length;
    int32 pid;
    uint8 flags;
    std::string payload;
};

/* Splits raw pipe output into chunks; a malformed header fails the test. */
static inline std::vector<PipeChunk>
parse_pipe_chunks(const std::string &raw)
{
    std::vector<PipeChunk> chunks;
    size_t at = 0;

    while (at < raw.size()) {
        EXPECT_GE(raw.size() - at, (size_t) QZ_PIPE_HEADER_SIZE);
        if (raw.size() - at < QZ_PIPE_HEADER_SIZE)
            break;
        const unsigned char *header = (const unsigned char *) raw.data() + at;
        EXPECT_EQ(header[0], 0);
        EXPECT_EQ(header[1], 0);
        PipeChunk chunk;
        chunk.length = header[2] | (header[3] << 8);
        chunk.pid = (int32) ((uint32) header[4] | ((uint32) header[5] << 8) |
                             ((uint32) header[6] << 16) | ((uint32) header[7] << 24));
        chunk.flags = header[8];
        chunk.payload = raw.substr(at + QZ_PIPE_HEADER_SIZE, chunk.length);
        at += QZ_PIPE_HEADER_SIZE + chunk.length;
        chunks.push_back(chunk);
    }
    return chunks;
}

/* The payloads of all chunks, joined. */
static inline std::string
join_pipe_payloads(const std::vector<PipeChunk> &chunks)
{
    std::string text;
    for (const PipeChunk &chunk : chunks)
        text += chunk.payload;
    return text;
}

/*
 * Keeps what the transport queues for the client: makes the test connection current and
 * installs a copy of the socket transport whose flush only counts, so that the frames stay
 * queued until output() reads them at the client end. ElogStateGuard restores the rest.
 */
class ClientCapture
{
public:
    ClientCapture()
    {
        TestClientConnection::attach();
        (void) TestClientConnection::take_output();
        table_ = *TestClientConnection::socket_methods();
        table_.flush = count_flush;
        flushes = 0;
        ZkCommMethods = &table_;
    }

    /* Everything sent since the capture began or output() was last called. */
    std::string output() const { return TestClientConnection::take_output(); }

    static inline int flushes = 0;

private:
    static int count_flush(void)
    {
        flushes++;
        return 0;
    }

    ZkCommMethodTable table_;
};

/* One protocol-3 message: type byte and the fields of an error or notice body. */
struct ClientMessage
{
    char type;
    std::vector<std::pair<char, std::string>> fields;
};

/* Parses protocol-3 frames of error/notice messages; framing faults fail the test. */
static inline std::vector<ClientMessage>
parse_client_messages(const std::string &raw)
{
    std::vector<ClientMessage> messages;
    size_t at = 0;

    while (at + 5 <= raw.size()) {
        const unsigned char *frame = (const unsigned char *) raw.data() + at;
        uint32 length = ((uint32) frame[1] << 24) | ((uint32) frame[2] << 16) |
                        ((uint32) frame[3] << 8) | frame[4];
        EXPECT_LE(at + 1 + length, raw.size());
        std::string body = raw.substr(at + 5, length - 4);
        at += 1 + length;

        ClientMessage message;
        message.type = (char) frame[0];
        size_t position = 0;
        while (position < body.size() && body[position] != '\0') {
            char code = body[position++];
            size_t end = body.find('\0', position);
            EXPECT_NE(end, std::string::npos);
            message.fields.emplace_back(code, body.substr(position, end - position));
            position = end + 1;
        }
        /* The body ends with exactly one zero byte after the last field. */
        EXPECT_EQ(position + 1, body.size());
        messages.push_back(message);
    }
    EXPECT_EQ(at, raw.size());
    return messages;
}

/* In a forked death-test child: the child owns its exit callbacks from here on. */
static inline void
become_test_child(void)
{
    MyProcPid = getpid();
}

#endif /* ELOG_TEST_SUPPORT_H */
