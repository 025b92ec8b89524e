/*
 * client_connection.h
 *    A client connection for server-side tests: a local socket pair whose server end carries
 *    this process's protocol transport and whose other end the test reads as the client.
 *
 * The transport is set up once per test process (zk_init registers an exit callback and owns
 * process-wide buffers); each use makes its Port the current connection (MyProcPort). The
 * server end is non-blocking in the system, as an accepted socket is. Output must stay below
 * what the socket pair buffers (some hundred kilobytes): nobody reads while the transport
 * flushes. Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_CLIENT_CONNECTION_H
#define TEST_CLIENT_CONNECTION_H

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "port/net.h"
#include "utils/memutils.h"

class TestClientConnection
{
public:
    /* The test connection's Port, set up on first use; it becomes MyProcPort. */
    static Port *attach()
    {
        State &state = get_state();
        if (state.port == nullptr) {
            int ends[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            EXPECT_TRUE(qz_set_noblock(ends[0]));
            EXPECT_TRUE(qz_set_noblock(ends[1]));

            ClientSocket client;
            memset(&client, 0, sizeof(client));
            client.socket = ends[0];
            client.remote_address.address.ss_family = AF_UNIX;
            client.remote_address.length = sizeof(sa_family_t);

            /* The connection's wait set needs a latch this process owns. */
            InitProcessLocalLatch();
            state.socket_methods = ZkCommMethods;
            state.port = zk_init(&client);
            state.client_end = ends[1];
        }
        MyProcPort = state.port;
        return state.port;
    }

    /* Flushes what the transport queued; every byte the client end has received. */
    static std::string take_output()
    {
        Port *saved_port = MyProcPort;
        attach();
        (void) get_state().socket_methods->flush();
        MyProcPort = saved_port;
        return read_client();
    }

    /* What has reached the client end, without flushing the transport first. */
    static std::string read_client()
    {
        attach();
        std::string output;
        char block[4096];
        for (;;) {
            ssize_t count = read(get_state().client_end, block, sizeof(block));
            if (count <= 0)
                break;
            output.append(block, (size_t) count);
        }
        return output;
    }

    /* The socket operation table, whatever table a test has installed meanwhile. */
    static const ZkCommMethodTable *socket_methods()
    {
        attach();
        return get_state().socket_methods;
    }

private:
    struct State
    {
        Port *port = nullptr;
        int client_end = -1;
        const ZkCommMethodTable *socket_methods = nullptr;
    };

    static State &get_state()
    {
        static State state;
        return state;
    }
};

#endif /* TEST_CLIENT_CONNECTION_H */
