/*
 * scripted_connection.h
 *    A live connection to a scripted server that logs in and reports the given server
 *    parameters (server_version, client_encoding ...), for the support-library routines
 *    that adapt their output to the connection.
 */
#ifndef CLIENT_SUPPORT_SCRIPTED_CONNECTION_H
#define CLIENT_SUPPORT_SCRIPTED_CONNECTION_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "libzk-fe.h"
#include "script_server.h"

using ServerParameters = std::vector<std::pair<std::string, std::string>>;

/* Connects with the extra connection options; the script ends once the login is done. */
inline ZkConn *
scripted_connection(ScriptServer &server, const ServerParameters &parameters,
                    const std::string &extra_options = "user=u")
{
    server.run([parameters](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        peer.read_startup();
        std::string reply = auth_request(0);
        for (const auto &[name, value] : parameters)
            reply += parameter_status(name, value);
        peer.send(reply + backend_key(1, "KEY4") + ready_for_query());
        /* Hold the connection until the client closes it. */
        peer.expect_message('X');
    });
    ZkConn *conn = ZKconnect(server.conninfo(extra_options).c_str());
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    return conn;
}

/* Closes the connection and reports what the script found wrong. */
inline std::string
close_scripted_connection(ScriptServer &server, ZkConn *conn)
{
    ZKcloseConnection(conn);
    return server.finish();
}

#endif
