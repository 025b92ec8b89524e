/*
 * libzk_bench.cpp
 *    Throughput of the client library against an in-process server on a local socket that
 *    answers from prepared bytes: receiving a result of 1,000,000 small rows (three short
 *    columns each) and sending 100 MB of COPY data in 64 kB pieces. The server side costs
 *    little (one prepared reply sent in large writes; COPY data read and dropped), so the
 *    figures are the library's.
 */
#include <benchmark/benchmark.h>

#include "qz_frontend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <thread>

#include "libzk-fe.h"

namespace {

const int row_count = 1000000;
const size_t copy_bytes = 100u * 1024 * 1024;
const size_t copy_piece = 64 * 1024;

std::string
be32(uint32_t value)
{
    return {(char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value};
}

std::string
be16(int value)
{
    return {(char) (value >> 8), (char) value};
}

std::string
message(char type, const std::string &body)
{
    return std::string(1, type) + be32((uint32_t) body.size() + 4) + body;
}

std::string
rows_reply()
{
    std::string columns = be16(3);
    for (const char *name : {"id", "name", "flag"})
        columns += std::string(name) + '\0' + be32(0) + be16(0) + be32(25) + be16(-1) +
                   be32((uint32_t) -1) + be16(0);
    std::string reply = message('T', columns);
    reply.reserve((size_t) row_count * 40);
    for (int i = 0; i < row_count; i++) {
        std::string id = std::to_string(i);
        reply += message('D', be16(3) + be32((uint32_t) id.size()) + id + be32(3) + "abc" +
                                  be32(1) + "t");
    }
    return reply + message('C', std::string("SELECT ") + std::to_string(row_count) + '\0') +
           message('Z', "I");
}

bool
read_exactly(int fd, char *buffer, size_t count)
{
    while (count > 0) {
        ssize_t got = recv(fd, buffer, count, 0);
        if (got <= 0)
            return false;
        buffer += got;
        count -= (size_t) got;
    }
    return true;
}

void
send_all(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += (size_t) count;
    }
}

/* Serves one client: a login without a password, then "rows" and "copy" queries. */
void
serve(int listen_fd, const std::string *rows)
{
    int fd = accept(listen_fd, nullptr, nullptr);
    char header[5];
    std::string body(copy_piece + 16, '\0');

    if (!read_exactly(fd, header, 4))
        return;
    uint32_t length = ((uint32_t) (unsigned char) header[0] << 24) |
                      ((unsigned char) header[1] << 16) | ((unsigned char) header[2] << 8) |
                      (unsigned char) header[3];
    if (!read_exactly(fd, body.data(), length - 4))
        return;
    send_all(fd, message('R', be32(0)) + message('S', std::string("client_encoding\0UTF8\0", 21)) +
                     message('K', be32(1) + "KEY4") + message('Z', "I"));

    size_t copied = 0;
    for (;;) {
        if (!read_exactly(fd, header, 5))
            break;
        length = ((uint32_t) (unsigned char) header[1] << 24) |
                 ((unsigned char) header[2] << 16) | ((unsigned char) header[3] << 8) |
                 (unsigned char) header[4];
        if (length - 4 > body.size())
            body.resize(length - 4);
        if (!read_exactly(fd, body.data(), length - 4))
            break;
        if (header[0] == 'Q' && body.compare(0, 4, "rows") == 0)
            send_all(fd, *rows);
        else if (header[0] == 'Q') {
            copied = 0;
            send_all(fd, message('G', std::string(1, '\0') + be16(0)));
        } else if (header[0] == 'd')
            copied += length - 4;
        else if (header[0] == 'c')
            send_all(fd, message('C', "COPY " + std::to_string(copied) + '\0') +
                             message('Z', "I"));
        else if (header[0] == 'X')
            break;
    }
    close(fd);
}

/* The server, started once for all benchmarks of the program. */
class BenchServer
{
  public:
    BenchServer()
    {
        char pattern[] = "/tmp/zkbench.XXXXXX";
        directory_ = mkdtemp(pattern);
        path_ = directory_ + "/.s.QZSQL.5432";
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        bind(listen_fd_, (struct sockaddr *) &address, sizeof(address));
        listen(listen_fd_, 4);
        rows_ = rows_reply();
    }
    ~BenchServer()
    {
        close(listen_fd_);
        unlink(path_.c_str());
        rmdir(directory_.c_str());
    }
    ZkConn *connect()
    {
        std::thread server(serve, listen_fd_, &rows_);
        server.detach();
        return ZKconnect(("host=" + directory_ + " user=bench").c_str());
    }

  private:
    std::string directory_;
    std::string path_;
    int listen_fd_ = -1;
    std::string rows_;
};

BenchServer &
server()
{
    static BenchServer instance;
    return instance;
}

void
BM_ReceiveMillionRows(benchmark::State &state)
{
    ZkConn *conn = server().connect();
    if (ZKconnStatus(conn) != ZK_CONNECTION_OK) {
        state.SkipWithError(ZKconnErrorText(conn));
        ZKcloseConnection(conn);
        return;
    }
    for (auto _ : state) {
        ZkResult *res = ZKrunQuery(conn, "rows");
        if (ZKrowCount(res) != row_count)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(ZKcellText(res, row_count - 1, 2));
        ZKfreeResult(res);
    }
    state.SetItemsProcessed(state.iterations() * row_count);
    ZKcloseConnection(conn);
}
BENCHMARK(BM_ReceiveMillionRows)->Unit(benchmark::kMillisecond);

void
BM_SendHundredMegabytesOfCopyData(benchmark::State &state)
{
    ZkConn *conn = server().connect();
    std::string piece(copy_piece, 'x');
    for (size_t i = 63; i < piece.size(); i += 64)
        piece[i] = '\n';
    for (auto _ : state) {
        ZkResult *res = ZKrunQuery(conn, "copy");
        if (ZKresultStatus(res) != ZKRES_COPY_IN)
            state.SkipWithError("no COPY");
        ZKfreeResult(res);
        for (size_t sent = 0; sent < copy_bytes; sent += copy_piece)
            ZKputCopyData(conn, piece.data(), (int) piece.size());
        ZKputCopyEnd(conn, nullptr);
        res = ZKgetResult(conn);
        if (ZKresultStatus(res) != ZKRES_COMMAND_OK)
            state.SkipWithError("COPY failed");
        ZKfreeResult(res);
        while ((res = ZKgetResult(conn)) != nullptr)
            ZKfreeResult(res);
    }
    state.SetBytesProcessed((int64_t) (state.iterations() * copy_bytes));
    ZKcloseConnection(conn);
}
BENCHMARK(BM_SendHundredMegabytesOfCopyData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
