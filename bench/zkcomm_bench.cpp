/*
 * zkcomm_bench.cpp
 *    Round trips of small protocol messages through the socket transport.
 *
 * This process is the server end of a local socket pair: one item sends a message with the
 * transport (put, flush), and reads the echo back as a message (type byte, length word,
 * body). A forked partner echoes every byte it receives with plain reads and writes, so
 * the figure is the transport's own path plus two kernel crossings each way.
 *
 * Body sizes: 5 bytes (a short query text) and 100 bytes (a small data row).
 * RawSocketRoundTrip is the same exchange with plain write and read calls and no
 * transport, the floor the transport's figure compares with.
 */
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/wait.h>

#include <string>

#include "norvex.h"

#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "port/net.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "tcop/dest.h"

namespace {

/* Echoes until the other end closes. */
void
echo_partner(int socket)
{
    char buffer[65536];
    for (;;) {
        ssize_t count = read(socket, buffer, sizeof(buffer));
        if (count <= 0)
            _exit(0);
        for (ssize_t sent = 0; sent < count;) {
            ssize_t written = write(socket, buffer + sent, count - sent);
            if (written <= 0)
                _exit(0);
            sent += written;
        }
    }
}

/* A socket whose other end a forked partner echoes. */
int
echoed_socket()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        echo_partner(ends[1]);
    }
    close(ends[1]);
    return ends[0];
}

/* The transport is set up once per process: every benchmark shares one connection. */
int
transport_socket()
{
    static int server_end = -1;
    if (server_end >= 0)
        return server_end;

    int socket = echoed_socket();
    qzwin32_signal_initialize();
    InitProcessLocalLatch();
    whereToSendOutput = dest_none;
    (void) qz_set_noblock(socket);

    ClientSocket client;
    memset(&client, 0, sizeof(client));
    client.socket = socket;
    client.remote_address.address.ss_family = AF_UNIX;
    client.remote_address.length = sizeof(sa_family_t);
    MyProcPort = zk_init(&client);
    server_end = socket;
    return server_end;
}

void
SmallMessageRoundTrip(benchmark::State &state)
{
    (void) transport_socket();
    std::string body((size_t) state.range(0), 'x');
    StringInfoData received;
    initStringInfo(&received);

    for (auto _ : state) {
        if (ZkCommMethods->put_message('Q', body.data(), body.size()) != 0 ||
            ZkCommMethods->flush() != 0)
            abort();
        zk_startmsgread();
        if (zk_getbyte() != 'Q' || zk_getmessage(&received, ZK_SMALL_MESSAGE_LIMIT) != 0)
            abort();
        benchmark::DoNotOptimize(received.data);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t) (body.size() + 5) * 2);
    pfree(received.data);
}
BENCHMARK(SmallMessageRoundTrip)->Arg(5)->Arg(100);

void
RawSocketRoundTrip(benchmark::State &state)
{
    static int socket = echoed_socket();
    std::string frame((size_t) state.range(0) + 5, 'x');
    std::string echo(frame.size(), '\0');

    for (auto _ : state) {
        if (write(socket, frame.data(), frame.size()) != (ssize_t) frame.size())
            abort();
        for (size_t got = 0; got < echo.size();) {
            ssize_t count = read(socket, echo.data() + got, echo.size() - got);
            if (count <= 0)
                abort();
            got += (size_t) count;
        }
        benchmark::DoNotOptimize(echo.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawSocketRoundTrip)->Arg(5)->Arg(100);

} // namespace
