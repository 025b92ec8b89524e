/*
 * raw_client.h
 *    A byte-level client for tests of a connection's server side: the server code runs in a
 *    forked child on one end of a local socket pair; the test sends raw bytes on the other
 *    end (malformed input included), step by step, and collects what came back, what the
 *    child wrote to its server log (standard error) and how it ended.
 *
 * The child's end is non-blocking in the system, as an accepted socket is; the child has its
 * own signal emulation and latch, forgets the parent's exit callbacks, and ends with _exit
 * when the body returns (or however the server code ends it). Every wait of the client is
 * bounded, so a server that hangs fails the test instead of stopping it. Include after
 * <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_RAW_CLIENT_H
#define TEST_RAW_CLIENT_H

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "libzk/zk_be.h"
#include "miscadmin.h"
#include "port/net.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "tcop/dest.h"

/*
 * One step of the client: bytes to send, then how many bytes to wait for before going on;
 * or, with hang_up, closing the connection at once (the steps end there).
 */
struct ClientStep
{
    std::string send;
    size_t expect_bytes = 0;
    bool hang_up = false;
};

struct ServerRun
{
    std::vector<std::string> step_replies; /* what arrived during each step */
    std::string final_reply;               /* what arrived after the client stopped sending */
    std::string log;                       /* the child's standard error */
    int exit_status = -1;                  /* 100 + signal number when a signal ended it */
};

/* A 4-byte big-endian word. */
static inline std::string
be32(uint32 value)
{
    std::string bytes(4, '\0');
    bytes[0] = (char) (value >> 24);
    bytes[1] = (char) (value >> 16);
    bytes[2] = (char) (value >> 8);
    bytes[3] = (char) value;
    return bytes;
}

/* Reads from fd until want bytes arrived (SIZE_MAX: until end of stream) or 10 s passed. */
/* Waits for a forked child: its exit status, or 100 + the signal number that ended it. */
static inline int
wait_for_child(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

/* Everything written to a temporary file, which is closed. */
static inline std::string
drain_file(FILE *file)
{
    std::string text;
    fflush(file);
    rewind(file);
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof(block), file)) > 0)
        text.append(block, count);
    fclose(file);
    return text;
}

static inline std::string
read_from_server(int fd, size_t want)
{
    std::string received;
    char block[4096];
    while (received.size() < want) {
        struct pollfd waiting = {fd, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) {
            ADD_FAILURE() << "the server sent nothing for 10 s";
            break;
        }
        /* Never more than asked: the rest belongs to the next step. */
        size_t room = Min(sizeof(block), want - received.size());
        ssize_t count = recv(fd, block, room, 0);
        if (count <= 0)
            break;
        received.append(block, (size_t) count);
    }
    return received;
}

/*
 * Runs server_body in a forked child with the server end of a fresh socket pair, then plays
 * the client's steps, closes the client's sending side and collects the rest. The body's
 * result is the child's exit status.
 */
static inline ServerRun
run_server(const std::function<int(ClientSocket *)> &server_body,
           const std::vector<ClientStep> &steps)
{
    ServerRun run;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return run;
    }
    FILE *log_file = tmpfile();

    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        dup2(fileno(log_file), STDERR_FILENO);
        MyProcPid = getpid();
        on_exit_reset();
        qzwin32_signal_initialize();
        InitProcessLocalLatch();
        whereToSendOutput = dest_none;
        (void) qz_set_noblock(ends[0]);

        ClientSocket client;
        memset(&client, 0, sizeof(client));
        client.socket = ends[0];
        client.remote_address.address.ss_family = AF_UNIX;
        client.remote_address.length = sizeof(sa_family_t);
        int status = server_body(&client);
        fflush(stderr);
        _exit(status);
    }
    close(ends[0]);

    bool hung_up = false;
    for (const ClientStep &step : steps) {
        if (step.hang_up) {
            close(ends[1]);
            hung_up = true;
            break;
        }
        size_t sent = 0;
        while (sent < step.send.size()) {
            ssize_t count = send(ends[1], step.send.data() + sent, step.send.size() - sent,
                                 MSG_NOSIGNAL);
            if (count <= 0)
                break; /* the server hung up; what it said is collected below */
            sent += (size_t) count;
        }
        run.step_replies.push_back(read_from_server(ends[1], step.expect_bytes));
    }
    if (!hung_up) {
        shutdown(ends[1], SHUT_WR);
        run.final_reply = read_from_server(ends[1], SIZE_MAX);
        close(ends[1]);
    }

    run.exit_status = wait_for_child(pid);
    run.log = drain_file(log_file);
    return run;
}

/*
 * The messages of a protocol-3 byte stream, one line each: "v <version> <count> <names>",
 * "E <severity> <sqlstate> <message>" with " | D <detail>" and " | H <hint>" when present
 * (likewise 'N'), or "<type> <body>" for any other type. Bytes that are no valid frame
 * (an old-style message) end the list with a line "raw <bytes>".
 */
static inline std::vector<std::string>
describe_messages(const std::string &stream)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 5) {
            lines.push_back("raw " + stream.substr(at));
            break;
        }
        const unsigned char *header = (const unsigned char *) stream.data() + at;
        uint32 length = ((uint32) header[1] << 24) | ((uint32) header[2] << 16) |
                        ((uint32) header[3] << 8) | header[4];
        if (length < 4 || at + 1 + length > stream.size()) {
            lines.push_back("raw " + stream.substr(at));
            break;
        }
        char type = (char) header[0];
        std::string body = stream.substr(at + 5, length - 4);
        at += 1 + length;

        std::string line(1, type);
        if (type == 'v' && body.size() >= 8) {
            const unsigned char *b = (const unsigned char *) body.data();
            uint32 version = ((uint32) b[0] << 24) | ((uint32) b[1] << 16) | ((uint32) b[2] << 8) | b[3];
            uint32 count = ((uint32) b[4] << 24) | ((uint32) b[5] << 16) | ((uint32) b[6] << 8) | b[7];
            line += " " + std::to_string(version) + " " + std::to_string(count);
            size_t position = 8;
            while (position < body.size()) {
                size_t end = body.find('\0', position);
                if (end == std::string::npos)
                    end = body.size();
                line += " " + body.substr(position, end - position);
                position = end + 1;
            }
        } else if (type == 'E' || type == 'N') {
            std::string severity, sqlstate, message, detail, hint;
            size_t position = 0;
            while (position < body.size() && body[position] != '\0') {
                char code = body[position++];
                size_t end = body.find('\0', position);
                if (end == std::string::npos)
                    end = body.size();
                std::string value = body.substr(position, end - position);
                position = end + 1;
                if (code == 'V')
                    severity = value;
                else if (code == 'C')
                    sqlstate = value;
                else if (code == 'M')
                    message = value;
                else if (code == 'D')
                    detail = value;
                else if (code == 'H')
                    hint = value;
            }
            line += " " + severity + " " + sqlstate + " " + message;
            if (!detail.empty())
                line += " | D " + detail;
            if (!hint.empty())
                line += " | H " + hint;
        } else {
            line += " " + body;
        }
        lines.push_back(line);
    }
    return lines;
}

#endif /* TEST_RAW_CLIENT_H */
