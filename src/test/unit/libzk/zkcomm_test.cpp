/*
 * zkcomm_test.cpp
 *    The socket transport: message framing and its limits, ends of stream inside a frame,
 *    a read abandoned in mid-message, a body too large for memory, large bodies that go
 *    around the send buffer, send failures and a message raised while one is being sent,
 *    reads that must not wait, the closed-connection check, the TCP options of a
 *    connection, and the overhold's listen sockets and socket files.
 *
 * The server side runs in forked children (raw_client.h); what a child finds is written as
 * "NOTE ..." lines to its standard error, which the test reads with the server log.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <string>
#include <vector>

#include "error_capture.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "raw_client.h"
#include "storage/pmsignal.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "scratch_root.h"

namespace {

void
note(const std::string &text)
{
    fputs(("NOTE " + text + "\n").c_str(), stderr);
}

bool
logged(const ServerRun &run, const std::string &text)
{
    return run.log.find(text) != std::string::npos;
}

size_t
count_logged(const ServerRun &run, const std::string &text)
{
    size_t count = 0;
    for (size_t at = run.log.find(text); at != std::string::npos; at = run.log.find(text, at + 1))
        count++;
    return count;
}

/* A frame's length word and body, without the type byte (which the caller has read). */
std::string
length_and_body(const std::string &body)
{
    return be32((uint32) body.size() + 4) + body;
}

/* Reads type bytes and messages until end of stream, noting each result. */
int
read_messages(ClientSocket *client, int limit)
{
    MyProcPort = zk_init(client);
    StringInfoData message;
    initStringInfo(&message);
    for (;;) {
        zk_startmsgread();
        int type = zk_getbyte();
        if (type == EOF) {
            note("end of stream");
            return 0;
        }
        int result = zk_getmessage(&message, limit);
        if (result == EOF) {
            note("message EOF, still reading: " + std::to_string(zk_is_reading_msg()));
            return 0;
        }
        note("message " + std::string(1, (char) type) + " of " + std::to_string(message.length) +
             " bytes, terminated: " + std::to_string(message.data[message.length] == '\0'));
    }
}

struct FramingCase
{
    const char *what;
    std::string input;
    int limit;
    std::vector<std::string> notes;
    const char *complaint; /* in the server log, or null for none */
};

TEST(Transport, Framing)
{
    FramingCase cases[] = {
        {"a length word of 4 is an empty body",
         "S" + be32(4),
         ZK_SMALL_MESSAGE_LIMIT,
         {"message S of 0 bytes, terminated: 1", "end of stream"},
         nullptr},
        {"a length word of 3 is refused",
         "S" + be32(3),
         ZK_SMALL_MESSAGE_LIMIT,
         {"message EOF, still reading: 1"},
         "invalid message length"},
        {"a length word above the limit is refused",
         "S" + be32(10001) + std::string(9997, 'x'),
         ZK_SMALL_MESSAGE_LIMIT,
         {"message EOF, still reading: 1"},
         "invalid message length"},
        {"a length word at the limit is taken",
         "S" + length_and_body(std::string(9996, 'x')),
         ZK_SMALL_MESSAGE_LIMIT,
         {"message S of 9996 bytes, terminated: 1", "end of stream"},
         nullptr},
        {"end of stream inside the length word",
         "S" + std::string(2, '\0'),
         ZK_SMALL_MESSAGE_LIMIT,
         {"message EOF, still reading: 1"},
         "unexpected EOF within message length word"},
        {"end of stream inside the body",
         "Q" + be32(10) + "abc",
         ZK_LARGE_MESSAGE_LIMIT,
         {"message EOF, still reading: 1"},
         "incomplete message from client"},
        {"messages larger than the receive buffer, back to back",
         "Q" + length_and_body(std::string(20000, 'q')) + "P" +
             length_and_body(std::string(8188, 'p')) + "H" + be32(4),
         ZK_LARGE_MESSAGE_LIMIT,
         {"message Q of 20000 bytes, terminated: 1", "message P of 8188 bytes, terminated: 1",
          "message H of 0 bytes, terminated: 1", "end of stream"},
         nullptr},
    };
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.what);
        int limit = c.limit;
        ServerRun run = run_server([limit](ClientSocket *client) { return read_messages(client, limit); },
                                   {{c.input}});
        std::vector<std::string> notes;
        size_t at = 0;
        while ((at = run.log.find("NOTE ", at)) != std::string::npos) {
            size_t end = run.log.find('\n', at);
            notes.push_back(run.log.substr(at + 5, end - at - 5));
            at = end;
        }
        EXPECT_EQ(notes, c.notes) << run.log;
        if (c.complaint != nullptr)
            EXPECT_TRUE(logged(run, c.complaint)) << run.log;
        else
            EXPECT_FALSE(logged(run, "LOG")) << run.log;
        EXPECT_EQ(run.exit_status, 0);
    }
}

TEST(Transport, AbandonedReadEndsTheSession)
{
    ServerRun run = run_server(
        [](ClientSocket *client) {
            MyProcPort = zk_init(client);
            whereToSendOutput = dest_remote;
            zk_startmsgread();
            (void) zk_getbyte(); /* the type byte; the rest is never read */
            zk_startmsgread();
            note("carried on");
            return 0;
        },
        {{"Q" + be32(8) + "abcd"}});
    EXPECT_FALSE(logged(run, "NOTE carried on"));
    EXPECT_TRUE(logged(run, "terminating connection because protocol synchronization was lost"));
    EXPECT_EQ(describe_messages(run.final_reply),
              (std::vector<std::string>{"E FATAL 08P01 terminating connection because protocol "
                                        "synchronization was lost"}));
    EXPECT_EQ(run.exit_status, 1);
}

TEST(Transport, ReadWaitingForTheClientEndsWhenTheOverholdDies)
{
    /*
     * The client sends nothing and waits for the server to hang up, so the read must wait;
     * the death pipe has no writer left, so the wait sees the overhold gone.
     */
    ServerRun run = run_server(
        [](ClientSocket *client) {
            InitOverholdDeathWatch();
            ReleaseOverholdDeathWatchWriteEnd();
            IsUnderOverhold = true;
            MyProcPort = zk_init(client);
            zk_startmsgread();
            int byte = zk_getbyte();
            note("read returned " + std::to_string(byte));
            return 0;
        },
        {{"", 1}});
    EXPECT_FALSE(logged(run, "NOTE read returned")) << run.log;
    EXPECT_TRUE(logged(run, "FATAL:  terminating connection due to unexpected overhold exit"))
        << run.log;
    EXPECT_EQ(run.exit_status, 1);
}

/* The address space the process uses now, in bytes (from /proc). */
size_t
address_space_in_use(void)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return (size_t) std::stoul(line.substr(7)) * 1024;
    return 0;
}

TEST(Transport, BodyTooLargeForMemoryKeepsTheStreamUsable)
{
    ServerRun run = run_server(
        [](ClientSocket *client) {
            MyProcPort = zk_init(client);
            /* Room for ordinary work, none for a body of most of a gigabyte. */
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = address_space_in_use() + 256 * 1024 * 1024;
            setrlimit(RLIMIT_AS, &limit);

            StringInfoData message;
            initStringInfo(&message);
            zk_startmsgread();
            (void) zk_getbyte();
            ErrorData *error =
                capture_error([&] { (void) zk_getmessage(&message, ZK_LARGE_MESSAGE_LIMIT); });
            note(std::string("error: ") + (error ? error->message : "none"));
            note("still reading: " + std::to_string(zk_is_reading_msg()));
            /* The next read starts cleanly: no loss of synchronisation is declared. */
            zk_startmsgread();
            note("next byte: " + std::to_string(zk_getbyte()));
            return 0;
        },
        {{"Q" + be32(900 * 1024 * 1024) + std::string(100, 'x')}});
    EXPECT_TRUE(logged(run, "NOTE error: out of memory")) << run.log;
    EXPECT_TRUE(logged(run, "incomplete message from client")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE still reading: 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE next byte: -1")) << run.log;
    EXPECT_EQ(run.exit_status, 0);
}

/* The frames of a client's received stream: (type, body length). */
std::vector<std::pair<char, size_t>>
frame_sizes(const std::string &stream)
{
    std::vector<std::pair<char, size_t>> frames;
    size_t at = 0;
    while (at + 5 <= stream.size()) {
        const unsigned char *h = (const unsigned char *) stream.data() + at;
        uint32 length = ((uint32) h[1] << 24) | ((uint32) h[2] << 16) | ((uint32) h[3] << 8) | h[4];
        frames.emplace_back((char) h[0], (size_t) length - 4);
        at += 1 + length;
    }
    EXPECT_EQ(at, stream.size());
    return frames;
}

TEST(Transport, LargeBodiesGoAroundTheBuffer)
{
    ServerRun run = run_server(
        [](ClientSocket *client) {
            MyProcPort = zk_init(client);
            const ZkCommMethodTable *transport = ZkCommMethods;
            std::string body(3 * ZK_BUFFER_SIZE, 'd');

            /* Only the first buffer-full is copied; the rest leaves from the caller's bytes. */
            (void) transport->put_message('d', body.data(), body.size());
            note("pending after a large body: " + std::to_string(transport->is_send_pending()));

            /* A body of one buffer fills it once; the last bytes stay queued. */
            (void) transport->put_message('d', body.data(), ZK_BUFFER_SIZE);
            note("pending after one buffer: " + std::to_string(transport->is_send_pending()));
            (void) transport->put_message('d', body.data(), ZK_BUFFER_SIZE - 1);
            (void) zk_putmessage_v2('E', "old", 4);
            (void) transport->flush();
            note("pending after flush: " + std::to_string(transport->is_send_pending()));
            return 0;
        },
        {});
    EXPECT_TRUE(logged(run, "NOTE pending after a large body: 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE pending after one buffer: 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE pending after flush: 0")) << run.log;

    std::string old_style = std::string("Eold") + std::string(1, '\0');
    ASSERT_GE(run.final_reply.size(), old_style.size());
    EXPECT_EQ(run.final_reply.substr(run.final_reply.size() - old_style.size()), old_style);
    EXPECT_EQ(frame_sizes(run.final_reply.substr(0, run.final_reply.size() - old_style.size())),
              (std::vector<std::pair<char, size_t>>{{'d', 3 * ZK_BUFFER_SIZE},
                                                    {'d', ZK_BUFFER_SIZE},
                                                    {'d', ZK_BUFFER_SIZE - 1}}));
}

/* A log hook that tries to send while the transport is sending. */
int reentrant_results = 0;
int reentrant_calls = 0;

void
send_from_log_hook(ErrorData *edata)
{
    reentrant_calls++;
    reentrant_results += ZkCommMethods->put_message('N', "inner", 6);
}

TEST(Transport, SendFailureDropsOutputOnceReportedAndRefusesReentry)
{
    ServerRun run = run_server(
        [](ClientSocket *client) {
            MyProcPort = zk_init(client);
            const ZkCommMethodTable *transport = ZkCommMethods;

            /* Wait until the client has gone. */
            zk_startmsgread();
            note("read at hang-up: " + std::to_string(zk_getbyte()));
            zk_endmsgread();

            emit_log_hook = send_from_log_hook;
            (void) transport->put_message('N', "outer", 6);
            int first = transport->flush();
            emit_log_hook = nullptr;
            note("first flush: " + std::to_string(first) + ", hook calls " +
                 std::to_string(reentrant_calls) + ", their results " +
                 std::to_string(reentrant_results));
            note("pending: " + std::to_string(transport->is_send_pending()));
            note("connection lost: " + std::to_string((int) ClientConnectionLost) +
                 ", interrupt pending: " + std::to_string((int) InterruptPending));

            /* The same failure again is not reported again. */
            (void) transport->put_message('N', "again", 6);
            note("second flush: " + std::to_string(transport->flush()));
            InterruptPending = false;
            return 0;
        },
        {{"", 0, true}});
    EXPECT_TRUE(logged(run, "NOTE read at hang-up: -1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE first flush: -1, hook calls 1, their results 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE pending: 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE connection lost: 1, interrupt pending: 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE second flush: -1")) << run.log;
    EXPECT_EQ(count_logged(run, "could not send data to client"), 1u) << run.log;
}

TEST(Transport, ReadsThatMustNotWaitAndTheConnectionCheck)
{
    ServerRun run = run_server(
        [](ClientSocket *client) {
            MyProcPort = zk_init(client);
            unsigned char byte = 0;

            zk_startmsgread();
            note("available before input: " + std::to_string(zk_getbyte_if_available(&byte)));
            note("open: " + std::to_string(zk_check_connection()));
            (void) write(client->socket, "R", 1);

            note("waited for: " + std::string(1, (char) zk_getbyte()));
            int available = zk_getbyte_if_available(&byte);
            note("available after: " + std::to_string(available) + " " +
                 std::string(1, (char) byte));
            zk_endmsgread();
            (void) write(client->socket, "R", 1);

            /* The client hangs up now; the check notices within a few seconds. */
            bool open = true;
            for (int i = 0; i < 500 && open; i++) {
                open = zk_check_connection();
                if (open)
                    qz_usleep(10000);
            }
            note("open after hang-up: " + std::to_string(open));
            return 0;
        },
        {{"", 1}, {"xy", 1}, {"", 0, true}});
    EXPECT_TRUE(logged(run, "NOTE available before input: 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE open: 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE waited for: x")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE available after: 1 y")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE open after hang-up: 0")) << run.log;
}

/* ----------------------------------------------------------------
 * TCP options and listen sockets
 * ----------------------------------------------------------------
 */

int
tcp_option(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof(value);
    getsockopt(fd, IPPROTO_TCP, option, &value, &size);
    return value;
}

int
socket_option(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof(value);
    getsockopt(fd, SOL_SOCKET, option, &value, &size);
    return value;
}

/* The port a listen socket was given. */
int
bound_port(int fd)
{
    struct sockaddr_storage address;
    socklen_t length = sizeof(address);
    getsockname(fd, (struct sockaddr *) &address, &length);
    return ntohs(((struct sockaddr_in *) &address)->sin_port);
}

int
connect_tcp(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16) port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *) &address, sizeof(address)) != 0)
        return -1;
    return fd;
}

TEST(Transport, TcpOptionsOfAConnection)
{
    ServerRun run = run_server(
        [](ClientSocket *local_client) {
            int sockets[MAXLISTEN];
            int count = 0;
            if (ListenServerPort(AF_UNSPEC, "127.0.0.1", 0, nullptr, sockets, &count, MAXLISTEN) !=
                STATUS_OK)
                return 2;
            int client_fd = connect_tcp(bound_port(sockets[0]));
            ClientSocket accepted;
            if (client_fd < 0 || AcceptConnection(sockets[0], &accepted) != STATUS_OK)
                return 3;

            tcp_keepalives_idle = 30;
            tcp_user_timeout = 2500;
            MyProcPort = zk_init(&accepted);
            int fd = MyProcPort->socket;
            note("nodelay " + std::to_string(tcp_option(fd, TCP_NODELAY)) + " keepalive " +
                 std::to_string(socket_option(fd, SO_KEEPALIVE)) + " sndbuf at least 32768 " +
                 std::to_string(socket_option(fd, SO_SNDBUF) >= 32768));
            note("at start idle " + std::to_string(tcp_option(fd, TCP_KEEPIDLE)) + " shown " +
                 show_tcp_keepalives_idle() + ", user timeout " +
                 std::to_string(tcp_option(fd, TCP_USER_TIMEOUT)) + " shown " +
                 show_tcp_user_timeout());

            int system_idle = MyProcPort->default_keepalive_idle;
            assign_tcp_keepalives_idle(0, nullptr);
            note("idle restored to the default " +
                 std::to_string(tcp_option(fd, TCP_KEEPIDLE) == system_idle &&
                                atoi(show_tcp_keepalives_idle()) == system_idle));

            assign_tcp_keepalives_interval(7, nullptr);
            assign_tcp_keepalives_count(4, nullptr);
            assign_tcp_user_timeout(0, nullptr);
            note("interval " + std::to_string(tcp_option(fd, TCP_KEEPINTVL)) + " shown " +
                 show_tcp_keepalives_interval() + ", count " +
                 std::to_string(tcp_option(fd, TCP_KEEPCNT)) + " shown " +
                 show_tcp_keepalives_count() + ", user timeout " +
                 std::to_string(tcp_option(fd, TCP_USER_TIMEOUT)) + " shown " +
                 show_tcp_user_timeout());

            /* A local connection has none of these. */
            MyProcPort = zk_init(local_client);
            assign_tcp_keepalives_idle(30, nullptr);
            note(std::string("local shown ") + show_tcp_keepalives_idle() + " " +
                 show_tcp_user_timeout());
            return 0;
        },
        {});
    EXPECT_EQ(run.exit_status, 0) << run.log;
    EXPECT_TRUE(logged(run, "listening on IPv4 address \"127.0.0.1\", port 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE nodelay 1 keepalive 1 sndbuf at least 32768 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE at start idle 30 shown 30, user timeout 2500 shown 2500"))
        << run.log;
    EXPECT_TRUE(logged(run, "NOTE idle restored to the default 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE interval 7 shown 7, count 4 shown 4, user timeout 0 shown 0"))
        << run.log;
    EXPECT_TRUE(logged(run, "NOTE local shown 0 0")) << run.log;
}

TEST(Transport, ListenSocketsAndSocketFiles)
{
    char directory_template[256];
    make_scratch_dir_into("zkcomm_test_", directory_template, sizeof(directory_template));
    std::string directory = directory_template;
    std::string socket_file = directory + "/.s.QZSQL.5432";

    ServerRun run = run_server(
        [&](ClientSocket *) {
            int sockets[MAXLISTEN];
            int count = 0;
            Unix_socket_permissions = 0770;
            int status = ListenServerPort(AF_UNIX, nullptr, 5432, directory.c_str(), sockets,
                                          &count, MAXLISTEN);
            struct stat info;
            bool exists = stat(socket_file.c_str(), &info) == 0;
            note("unix " + std::to_string(status) + " count " + std::to_string(count) +
                 " socket " + std::to_string(exists && S_ISSOCK(info.st_mode)) + " mode " +
                 std::to_string(exists ? (int) (info.st_mode & 0777) : -1) + " lock " +
                 std::to_string(access((socket_file + ".lock").c_str(), F_OK) == 0));

            /* A client connects through the file. */
            int client_fd = socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address;
            memset(&address, 0, sizeof(address));
            address.sun_family = AF_UNIX;
            strcpy(address.sun_path, socket_file.c_str());
            bool connected =
                connect(client_fd, (struct sockaddr *) &address, sizeof(address)) == 0;
            ClientSocket accepted;
            note("accepted " +
                 std::to_string(connected && AcceptConnection(sockets[0], &accepted) == STATUS_OK));

            /* The path limit is checked before anything is made. */
            std::string long_directory = directory + "/" + std::string(100, 'd');
            status = ListenServerPort(AF_UNIX, nullptr, 5432, long_directory.c_str(), sockets,
                                      &count, MAXLISTEN);
            note("too long " + std::to_string(status) + " count " + std::to_string(count));

            /* An abstract name has no file, no lock file and no mode. */
            std::string abstract_name = "@zkcomm_test_" + std::to_string(getpid());
            status = ListenServerPort(AF_UNIX, nullptr, 5432, abstract_name.c_str(), sockets,
                                      &count, MAXLISTEN);
            note("abstract " + std::to_string(status) + " count " + std::to_string(count) +
                 " file " +
                 std::to_string(access((abstract_name + "/.s.QZSQL.5432").c_str(), F_OK) == 0));

            /* A full array takes no more sockets. */
            int full = count;
            note("full " + std::to_string(ListenServerPort(AF_UNSPEC, "127.0.0.1", 0, nullptr,
                                                          sockets, &full, count)));

            /* A TCP port in use is refused with a hint. */
            if (ListenServerPort(AF_UNSPEC, "127.0.0.1", 0, nullptr, sockets, &count,
                                 MAXLISTEN) == STATUS_OK) {
                int port = bound_port(sockets[count - 1]);
                note("taken port " + std::to_string(ListenServerPort(AF_UNSPEC, "127.0.0.1",
                                                                    (unsigned short) port,
                                                                    nullptr, sockets, &count,
                                                                    MAXLISTEN)));
            }

            RemoveSocketFiles();
            note("after removal " + std::to_string(access(socket_file.c_str(), F_OK) == 0));
            fflush(stderr);
            proc_exit(0); /* which removes the lock files */
            return 0;
        },
        {});

    EXPECT_EQ(run.exit_status, 0) << run.log;
    EXPECT_TRUE(logged(run, "NOTE unix 0 count 1 socket 1 mode 504 lock 1")) << run.log;
    EXPECT_TRUE(logged(run, "listening on Unix socket \"" + socket_file + "\"")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE accepted 1")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE too long -1 count 1")) << run.log;
    EXPECT_TRUE(logged(run, "is too long (maximum 107 bytes)")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE abstract 0 count 2 file 0")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE full -1")) << run.log;
    EXPECT_TRUE(logged(run, "MAXLISTEN (2) exceeded")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE taken port -1")) << run.log;
    EXPECT_TRUE(logged(run, "Is another overhold already running on port")) << run.log;
    EXPECT_TRUE(logged(run, "NOTE after removal 0")) << run.log;

    /* The lock file went with the child's exit. */
    EXPECT_TRUE(logged(run, "NOTE after removal 0")) << run.log;
    EXPECT_NE(access((socket_file + ".lock").c_str(), F_OK), 0);
    rmdir(directory.c_str());
}

} // namespace
