/*
 * script_server.h
 *    A scripted protocol peer for tests of the client library and the programs built on it:
 *    it listens on a local socket in a private directory (or on a TCP port of the loopback
 *    address) and runs a test's script in a thread of its own. The script accepts
 *    connections, checks byte for byte what the client sends and answers with the bytes it
 *    chooses.
 *
 * A check that fails inside the script is recorded and ends the script (the connections it
 * holds are closed, so a waiting client sees the end of the stream instead of hanging);
 * finish() waits for the script and returns everything recorded, "" when all went well.
 * Every read waits at most ten seconds.
 */
#ifndef TEST_SCRIPT_SERVER_H
#define TEST_SCRIPT_SERVER_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/* Builders of protocol bytes. */
std::string be16(int value);
std::string be32(int32_t value);
std::string cstr(const std::string &text);                 /* text and a zero byte */
std::string message(char type, const std::string &body);   /* type, length word, body */
std::string startup_packet(const std::string &body);       /* length word, body */
std::string auth_request(int32_t code, const std::string &data = "");
std::string ready_for_query(char status = 'I');
std::string command_complete(const std::string &tag);
std::string parameter_status(const std::string &name, const std::string &value);
std::string backend_key(int32_t pid, const std::string &key);
/* An error or notice: fields as (code, value) pairs. */
std::string error_fields(const std::vector<std::pair<char, std::string>> &fields);
std::string row_description(const std::vector<std::string> &names, uint32_t type = 25);
std::string data_row(const std::vector<const char *> &values); /* null pointer: SQL null */

/* One accepted connection. */
class ScriptPeer
{
  public:
    explicit ScriptPeer(int fd, class ScriptServer *server) : fd_(fd), server_(server) {}
    ScriptPeer(ScriptPeer &&other) noexcept;
    ~ScriptPeer();

    /* The start-up packet, its length word included. */
    std::string read_startup();
    /* The next regular message: its type and body. */
    std::pair<char, std::string> read_message();
    /* The next message, which must be of this type; its body. */
    std::string expect_message(char type);
    /* Exactly these bytes next. */
    void expect_bytes(const std::string &bytes, const std::string &what);
    /* The client closes the connection without sending anything more. */
    void expect_end();
    void send(const std::string &bytes);
    /* The usual login without a password, up to ReadyForQuery (after the start-up packet). */
    void accept_login(int32_t pid = 4711, const std::string &key = "KEY4");
    void close();
    /* The server that accepted this connection (to accept another one). */
    class ScriptServer &server() { return *server_; }
    /* Records a failed check and ends the script. */
    [[noreturn]] void fail(const std::string &what);

  private:
    std::string read_exactly(size_t count);
    int fd_;
    class ScriptServer *server_;
};

class ScriptServer
{
  public:
    enum class Transport { local_socket, tcp };

    explicit ScriptServer(Transport transport = Transport::local_socket);
    ~ScriptServer();

    /* Where a client connects: the socket directory or "127.0.0.1", and the port. */
    const std::string &host() const { return host_; }
    int port() const { return port_; }
    /* A connection string for this server, followed by extra options. */
    std::string conninfo(const std::string &extra = "") const;

    /* Starts the script in its own thread. */
    void run(std::function<void(ScriptServer &)> script);
    /* Waits for the script; what went wrong, or "". */
    std::string finish();

    /* Waits (up to ten seconds) for the next connection. */
    ScriptPeer accept();
    void record(const std::string &failure);

  private:
    Transport transport_;
    int listen_fd_ = -1;
    std::string directory_;
    std::string host_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string failures_;
};

#endif
