/*
 * script_server.cpp
 *    The scripted protocol peer of script_server.h.
 */
#include "script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "scratch_root.h"

namespace
{
/* Thrown by a failed check to end the script; caught where the script was started. */
struct ScriptAbort
{
};

const int wait_milliseconds = 10000;
}

std::string
be16(int value)
{
    std::string bytes(2, '\0');
    bytes[0] = (char) ((value >> 8) & 0xff);
    bytes[1] = (char) (value & 0xff);
    return bytes;
}

std::string
be32(int32_t value)
{
    uint32_t word = (uint32_t) value;
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[i] = (char) ((word >> (24 - 8 * i)) & 0xff);
    return bytes;
}

std::string
cstr(const std::string &text)
{
    return text + std::string(1, '\0');
}

std::string
message(char type, const std::string &body)
{
    return std::string(1, type) + be32((int32_t) body.size() + 4) + body;
}

std::string
startup_packet(const std::string &body)
{
    return be32((int32_t) body.size() + 4) + body;
}

std::string
auth_request(int32_t code, const std::string &data)
{
    return message('R', be32(code) + data);
}

std::string
ready_for_query(char status)
{
    return message('Z', std::string(1, status));
}

std::string
command_complete(const std::string &tag)
{
    return message('C', cstr(tag));
}

std::string
parameter_status(const std::string &name, const std::string &value)
{
    return message('S', cstr(name) + cstr(value));
}

std::string
backend_key(int32_t pid, const std::string &key)
{
    return message('K', be32(pid) + key);
}

std::string
error_fields(const std::vector<std::pair<char, std::string>> &fields)
{
    std::string body;
    for (const auto &[code, value] : fields)
        body += std::string(1, code) + cstr(value);
    return body + std::string(1, '\0');
}

std::string
row_description(const std::vector<std::string> &names, uint32_t type)
{
    std::string body = be16((int) names.size());
    for (const std::string &name : names)
        body += cstr(name) + be32(0) + be16(0) + be32((int32_t) type) + be16(-1) + be32(-1) +
                be16(0);
    return message('T', body);
}

std::string
data_row(const std::vector<const char *> &values)
{
    std::string body = be16((int) values.size());
    for (const char *value : values) {
        if (value == nullptr)
            body += be32(-1);
        else
            body += be32((int32_t) strlen(value)) + value;
    }
    return message('D', body);
}

ScriptPeer::ScriptPeer(ScriptPeer &&other) noexcept : fd_(other.fd_), server_(other.server_)
{
    other.fd_ = -1;
}

ScriptPeer::~ScriptPeer()
{
    close();
}

void
ScriptPeer::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void
ScriptPeer::fail(const std::string &what)
{
    server_->record(what);
    close();
    throw ScriptAbort();
}

std::string
ScriptPeer::read_exactly(size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        struct pollfd descriptor = {fd_, POLLIN, 0};
        int ready = poll(&descriptor, 1, wait_milliseconds);
        if (ready <= 0)
            fail("timed out waiting for " + std::to_string(count) + " bytes from the client");
        char buffer[65536];
        ssize_t got = recv(fd_, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
        if (got <= 0)
            fail("the client closed the connection after " + std::to_string(bytes.size()) +
                 " of " + std::to_string(count) + " bytes");
        bytes.append(buffer, (size_t) got);
    }
    return bytes;
}

static uint32_t
word_of(const std::string &bytes, size_t offset)
{
    const unsigned char *b = (const unsigned char *) bytes.data() + offset;
    return ((uint32_t) b[0] << 24) | ((uint32_t) b[1] << 16) | ((uint32_t) b[2] << 8) | b[3];
}

std::string
ScriptPeer::read_startup()
{
    std::string length = read_exactly(4);
    uint32_t total = word_of(length, 0);
    if (total < 8 || total > 10004)
        fail("start-up packet of impossible length " + std::to_string(total));
    return length + read_exactly(total - 4);
}

std::pair<char, std::string>
ScriptPeer::read_message()
{
    std::string header = read_exactly(5);
    uint32_t length = word_of(header, 1);
    if (length < 4 || length > (1u << 30))
        fail(std::string("message '") + header[0] + "' of impossible length " +
             std::to_string(length));
    return {header[0], read_exactly(length - 4)};
}

std::string
ScriptPeer::expect_message(char type)
{
    auto [got, body] = read_message();
    if (got != type)
        fail(std::string("expected message '") + type + "', got '" + got + "'");
    return body;
}

static std::string
printable(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            text += (char) c;
        else {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

void
ScriptPeer::expect_bytes(const std::string &bytes, const std::string &what)
{
    std::string got = read_exactly(bytes.size());
    if (got != bytes)
        fail(what + ": expected \"" + printable(bytes) + "\", got \"" + printable(got) + "\"");
}

void
ScriptPeer::expect_end()
{
    struct pollfd descriptor = {fd_, POLLIN, 0};
    if (poll(&descriptor, 1, wait_milliseconds) <= 0)
        fail("the client did not close the connection");
    char byte;
    ssize_t got = recv(fd_, &byte, 1, 0);
    if (got > 0)
        fail(std::string("expected the end of the connection, got a byte '") + byte + "'");
}

void
ScriptPeer::send(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            fail("could not send to the client");
        sent += (size_t) count;
    }
}

void
ScriptPeer::accept_login(int32_t pid, const std::string &key)
{
    send(auth_request(0) + parameter_status("server_version", "18.3") +
         parameter_status("client_encoding", "UTF8") +
         parameter_status("standard_conforming_strings", "on") + backend_key(pid, key) +
         ready_for_query('I'));
}

ScriptServer::ScriptServer(Transport transport) : transport_(transport)
{
    if (transport == Transport::local_socket) {
        char pattern[256];
        make_scratch_dir_into("zkscript.", pattern, sizeof(pattern));
        directory_ = pattern;
        host_ = directory_;
        port_ = 5432;
        std::string path = directory_ + "/.s.QZSQL.5432";
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0 || bind(listen_fd_, (struct sockaddr *) &address, sizeof(address)) != 0)
            abort();
    } else {
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0 || bind(listen_fd_, (struct sockaddr *) &address, sizeof(address)) != 0)
            abort();
        socklen_t length = sizeof(address);
        getsockname(listen_fd_, (struct sockaddr *) &address, &length);
        host_ = "127.0.0.1";
        port_ = ntohs(address.sin_port);
    }
    if (listen(listen_fd_, 16) != 0)
        abort();
}

ScriptServer::~ScriptServer()
{
    finish();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    /* Tests keep files of their own beside the socket (scripts for the driver). */
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string
ScriptServer::conninfo(const std::string &extra) const
{
    std::string text = "host=" + host_ + " port=" + std::to_string(port_);
    if (!extra.empty())
        text += " " + extra;
    return text;
}

void
ScriptServer::run(std::function<void(ScriptServer &)> script)
{
    thread_ = std::thread([this, script]() {
        try {
            script(*this);
        } catch (const ScriptAbort &) {
        }
    });
}

std::string
ScriptServer::finish()
{
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    return failures_;
}

ScriptPeer
ScriptServer::accept()
{
    struct pollfd descriptor = {listen_fd_, POLLIN, 0};
    if (poll(&descriptor, 1, wait_milliseconds) <= 0) {
        record("no client connected");
        throw ScriptAbort();
    }
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        record("accept failed");
        throw ScriptAbort();
    }
    return ScriptPeer(fd, this);
}

void
ScriptServer::record(const std::string &failure)
{
    std::lock_guard<std::mutex> guard(mutex_);
    failures_ += failure + "\n";
}
