/*
 * win32_socket_test.cpp
 *    The socket calls of server processes: blocking behaviour over non-blocking sockets,
 *    the emulated non-blocking switch, interruption by signals, and the connection and
 *    zero-length cases that must not report success for a failure or wait forever.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "port/net.h"

namespace {

std::vector<int> handled;

void
note_handled(int signo)
{
    handled.push_back(signo);
}

void
start_alarm(long microseconds)
{
    struct itimerval value = {};
    value.it_value.tv_sec = microseconds / 1000000;
    value.it_value.tv_usec = microseconds % 1000000;
    setitimer(ITIMER_REAL, &value, nullptr);
}

class ServerSockets : public testing::Test
{
protected:
    void SetUp() override
    {
        qzwin32_signal_initialize();
        ZkSigaction action = {note_handled, 0, 0};
        zksigaction(SIGALRM, &action, nullptr);
        zksigaction(SIGUSR1, &action, nullptr);
        handled.clear();
        qzwin32_noblock = 0;

        listener_ = qzwin32_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        EXPECT_EQ(errno, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(qzwin32_bind(listener_, (struct sockaddr *) &address, sizeof(address)), 0);
        ASSERT_EQ(qzwin32_listen(listener_, 4), 0);
        socklen_t length = sizeof(address_);
        getsockname(listener_, (struct sockaddr *) &address_, &length);

        client_ = qzwin32_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(qzwin32_connect(client_, (struct sockaddr *) &address_, sizeof(address_)), 0);
        ASSERT_EQ(qzwin32_waitforsinglesocket(listener_, QZ_FD_ACCEPT, 5000), 1);
        server_ = qzwin32_accept(listener_, nullptr, nullptr);
        ASSERT_GE(server_, 0);
    }
    void TearDown() override
    {
        start_alarm(0);
        qzwin32_noblock = 0;
        close(client_);
        close(server_);
        close(listener_);
        qzwin32_signal_initialize();
    }

    /* Fills the client's send path until the system takes no more. */
    void fill_client()
    {
        std::vector<char> block(65536, 'x');
        qzwin32_noblock = 1;
        while (qzwin32_send(client_, block.data(), block.size(), 0) > 0)
            ;
        EXPECT_EQ(errno, EWOULDBLOCK);
        qzwin32_noblock = 0;
    }

    int listener_ = -1;
    int client_ = -1;
    int server_ = -1;
    struct sockaddr_in address_ = {};
};

TEST_F(ServerSockets, SocketsAreNonBlockingInTheSystem)
{
    for (int s : {listener_, client_, server_})
        EXPECT_TRUE(fcntl(s, F_GETFL) & O_NONBLOCK);
}

TEST_F(ServerSockets, ReceiveWaitsLikeABlockingCall)
{
    char buffer[16];

    /* The emulated switch: one attempt, then would-block. */
    qzwin32_noblock = 1;
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    qzwin32_noblock = 0;

    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(client_, "hello", 5, 0);
    });
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), 5);
    sender.join();
    EXPECT_EQ(memcmp(buffer, "hello", 5), 0);

    /* The peer's close ends a wait with end of input. */
    shutdown(client_, SHUT_WR);
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), 0);
}

TEST_F(ServerSockets, SignalsInterruptSocketCalls)
{
    char buffer[16];

    /* Queued before the call: the handler runs and the call is interrupted. */
    send(client_, "data", 4, 0);
    kill(getpid(), SIGUSR1);
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(handled, (std::vector<int>{SIGUSR1}));
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), 4) << "nothing was taken";

    /* Arriving during the wait. */
    start_alarm(50000);
    EXPECT_EQ(qzwin32_recv(server_, buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(handled, (std::vector<int>{SIGUSR1, SIGALRM}));

    fill_client();
    start_alarm(50000);
    EXPECT_EQ(qzwin32_send(client_, "more", 4, 0), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(handled, (std::vector<int>{SIGUSR1, SIGALRM, SIGALRM}));

    /* accept still accepts after serving the signals. */
    int other = qzwin32_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(qzwin32_connect(other, (struct sockaddr *) &address_, sizeof(address_)), 0);
    ASSERT_EQ(qzwin32_waitforsinglesocket(listener_, QZ_FD_ACCEPT, 5000), 1);
    kill(getpid(), SIGUSR1);
    int accepted = qzwin32_accept(listener_, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    EXPECT_EQ(handled.size(), 4u);
    close(accepted);
    close(other);
}

TEST_F(ServerSockets, NothingToSendReturnsAtOnceEvenWhenFull)
{
    fill_client();
    /* Were it to wait for room, the alarm would end the wait with EINTR. */
    start_alarm(2000000);
    EXPECT_EQ(qzwin32_send(client_, "", 0, 0), 0);
    EXPECT_TRUE(handled.empty());

    qzwin32_noblock = 1;
    EXPECT_EQ(qzwin32_send(client_, "x", 1, 0), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST_F(ServerSockets, FailuresAreReportedAsFailures)
{
    /* A refused connection is an error, not a connection. */
    int closed_port = qzwin32_socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = address_;
    close(listener_);
    listener_ = -1;
    EXPECT_EQ(qzwin32_connect(closed_port, (struct sockaddr *) &address, sizeof(address)), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(closed_port);

    /* Sending to a closed connection fails with EPIPE and raises no signal. */
    close(server_);
    server_ = -1;
    ssize_t sent;
    for (int i = 0; i < 100 && (sent = qzwin32_send(client_, "x", 1, 0)) > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sent, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    EXPECT_EQ(qz_signal_queue, 0u);
}

TEST_F(ServerSockets, SelectAndSingleSocketWaits)
{
    fd_set readable, writable;
    struct timeval short_wait = {0, 50000};

    /* A socket that can send wins at once, and the read set is emptied. */
    send(client_, "x", 1, 0);
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(server_, &readable);
    FD_SET(server_, &writable);
    EXPECT_EQ(qzwin32_select(server_ + 1, &readable, &writable, nullptr, nullptr), 1);
    EXPECT_TRUE(FD_ISSET(server_, &writable));
    EXPECT_FALSE(FD_ISSET(server_, &readable));

    /* Readable socket; then nothing to read until the time-out. */
    FD_ZERO(&readable);
    FD_SET(server_, &readable);
    EXPECT_EQ(qzwin32_select(server_ + 1, &readable, nullptr, nullptr, &short_wait), 1);
    EXPECT_TRUE(FD_ISSET(server_, &readable));
    char byte;
    recv(server_, &byte, 1, 0);
    FD_SET(server_, &readable);
    EXPECT_EQ(qzwin32_select(server_ + 1, &readable, nullptr, nullptr, &short_wait), 0);
    EXPECT_FALSE(FD_ISSET(server_, &readable));

    /* A signal ends the wait and empties the sets. */
    start_alarm(50000);
    FD_SET(server_, &readable);
    EXPECT_EQ(qzwin32_select(server_ + 1, &readable, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_FALSE(FD_ISSET(server_, &readable));
    EXPECT_EQ(handled, (std::vector<int>{SIGALRM}));

    fd_set exceptional;
    FD_ZERO(&exceptional);
    EXPECT_EQ(qzwin32_select(server_ + 1, &readable, nullptr, &exceptional, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);

    EXPECT_EQ(qzwin32_waitforsinglesocket(server_, QZ_FD_READ, 20), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(qzwin32_waitforsinglesocket(server_, QZ_FD_WRITE, 20), 1);
}

} // namespace
