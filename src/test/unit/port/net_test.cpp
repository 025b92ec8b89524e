/*
 * net_test.cpp
 *    Resolution of network addresses and local socket paths, address text with prefix
 *    lengths, dotted IPv4 parsing, socket modes and peer credentials.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "common/ip.h"
#include "port/net.h"

TEST(LocalSockets, ResolveAndDescribe)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    struct addrinfo *result = (struct addrinfo *) 1;

    ASSERT_EQ(qz_getaddrinfo_all(nullptr, "/tmp/.s.QZSQL.5432", &hints, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ai_family, AF_UNIX);
    EXPECT_EQ(result->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(result->ai_next, nullptr);
    EXPECT_EQ(result->ai_addrlen, sizeof(struct sockaddr_un));

    char node[64], service[128];
    ASSERT_EQ(qz_getnameinfo_all((struct sockaddr_storage *) result->ai_addr,
                                 (int) result->ai_addrlen, node, sizeof(node), service,
                                 sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(node, "[local]");
    EXPECT_STREQ(service, "/tmp/.s.QZSQL.5432");

    /* A buffer too small for the text fails, and every buffer reads "???". */
    char tiny[4];
    EXPECT_EQ(qz_getnameinfo_all((struct sockaddr_storage *) result->ai_addr,
                                 (int) result->ai_addrlen, node, sizeof(node), tiny,
                                 sizeof(tiny), 0),
              EAI_MEMORY);
    EXPECT_STREQ(node, "???");
    EXPECT_STREQ(tiny, "???");
    qz_freeaddrinfo_all(AF_UNIX, result);
    qz_freeaddrinfo_all(AF_UNIX, nullptr);
}

TEST(LocalSockets, AbstractNamesAndLimits)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *result;

    ASSERT_EQ(qz_getaddrinfo_all(nullptr, "@sock", &hints, &result), 0);
    struct sockaddr_un *address = (struct sockaddr_un *) result->ai_addr;
    EXPECT_EQ(address->sun_path[0], '\0');
    EXPECT_EQ(memcmp(address->sun_path + 1, "sock", 4), 0);
    EXPECT_EQ(result->ai_addrlen, 7u);
    EXPECT_EQ(result->ai_socktype, SOCK_DGRAM);

    char service[64];
    ASSERT_EQ(qz_getnameinfo_all((struct sockaddr_storage *) result->ai_addr,
                                 (int) result->ai_addrlen, nullptr, 0, service,
                                 sizeof(service), 0),
              0);
    EXPECT_STREQ(service, "@sock");
    qz_freeaddrinfo_all(AF_UNIX, result);

    /* Neither buffer asked for. */
    struct sockaddr_un plain;
    memset(&plain, 0, sizeof(plain));
    plain.sun_family = AF_UNIX;
    EXPECT_EQ(qz_getnameinfo_all((struct sockaddr_storage *) &plain, sizeof(plain), nullptr, 0,
                                 nullptr, 0, 0),
              EAI_FAIL);

    /* A path that does not fit is refused, never cut short. */
    std::string exact(108, 'p');
    EXPECT_EQ(qz_getaddrinfo_all(nullptr, exact.c_str(), &hints, &result), EAI_FAIL);
    EXPECT_EQ(result, nullptr);
    std::string longest(107, 'p');
    ASSERT_EQ(qz_getaddrinfo_all(nullptr, longest.c_str(), &hints, &result), 0);
    qz_freeaddrinfo_all(AF_UNIX, result);
}

TEST(NetworkAddresses, NumericResolution)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    struct addrinfo *result;

    ASSERT_EQ(qz_getaddrinfo_all("127.0.0.1", "5432", &hints, &result), 0);
    char node[64], service[16];
    ASSERT_EQ(qz_getnameinfo_all((struct sockaddr_storage *) result->ai_addr,
                                 (int) result->ai_addrlen, node, sizeof(node), service,
                                 sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(node, "127.0.0.1");
    EXPECT_STREQ(service, "5432");
    qz_freeaddrinfo_all(AF_INET, result);

    /* An empty host means every local address. */
    ASSERT_EQ(qz_getaddrinfo_all("", "5432", &hints, &result), 0);
    EXPECT_EQ(((struct sockaddr_in *) result->ai_addr)->sin_addr.s_addr, htonl(INADDR_ANY));
    qz_freeaddrinfo_all(AF_INET, result);

    EXPECT_STREQ(gai_strerror(EAI_FAIL), "Non-recoverable failure in name resolution");
}

static std::string
ntop6(const char *text, int bits, int family = AF_INET6)
{
    unsigned char address[16];
    char output[64];

    EXPECT_EQ(inet_pton(AF_INET6, text, address), 1) << text;
    const char *result = qz_inet_net_ntop(family, address, bits, output, sizeof(output));
    return result != nullptr ? result : "(null)";
}

TEST(AddressText, IPv6)
{
    static const struct
    {
        const char *address;
        int bits;
        const char *expected;
    } cases[] = {
        {"::", 128, "::"},
        {"::1", 128, "::1"},
        {"::2", -1, "::2"},
        {"::ffff:192.0.2.1", 128, "::ffff:192.0.2.1"},
        {"::192.0.2.1", 128, "::192.0.2.1"},
        {"2001:db8:0:0:1:0:0:1", 128, "2001:db8::1:0:0:1"},
        {"2001:db8:0:1:0:0:0:1", 128, "2001:db8:0:1::1"},
        {"1::", 16, "1::/16"},
        {"2001:db8::", 32, "2001:db8::/32"},
        {"1:2:3:4:5:6:7:8", 0, "1:2:3:4:5:6:7:8/0"},
        {"fe80:0:1::", 64, "fe80:0:1::/64"},
    };

    for (const auto &c : cases)
        EXPECT_EQ(ntop6(c.address, c.bits), c.expected) << c.address;
    /* The stored family number 3 means IPv6 too. */
    EXPECT_EQ(ntop6("::1", 128, 3), "::1");
}

TEST(AddressText, IPv4)
{
    unsigned char address[4] = {10, 1, 0, 0};
    char output[32];

    EXPECT_STREQ(qz_inet_net_ntop(AF_INET, address, 16, output, sizeof(output)), "10.1.0.0/16");
    EXPECT_STREQ(qz_inet_net_ntop(AF_INET, address, 32, output, sizeof(output)), "10.1.0.0");
    EXPECT_STREQ(qz_inet_net_ntop(AF_INET, address, 0, output, sizeof(output)), "10.1.0.0/0");
}

TEST(AddressText, Errors)
{
    unsigned char address[16] = {0};
    char output[64];

    EXPECT_EQ(qz_inet_net_ntop(AF_INET, address, 33, output, sizeof(output)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qz_inet_net_ntop(AF_INET, address, -1, output, sizeof(output)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qz_inet_net_ntop(AF_INET6, address, 129, output, sizeof(output)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qz_inet_net_ntop(AF_UNIX, address, 8, output, sizeof(output)), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
    EXPECT_EQ(qz_inet_net_ntop(AF_INET, address, 8, output, 5), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);

    /* The text and its terminator must fit exactly: "::1" needs 4 bytes. */
    address[15] = 1;
    char exact[4];
    memset(exact, 'X', sizeof(exact));
    EXPECT_EQ(qz_inet_net_ntop(AF_INET6, address, 128, exact, 3), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(exact[3], 'X');
    EXPECT_STREQ(qz_inet_net_ntop(AF_INET6, address, 128, exact, 4), "::1");
}

TEST(DottedText, Table)
{
    static const struct
    {
        const char *text;
        int valid;
        uint32 address; /* host order */
    } cases[] = {
        {"127.0.0.1", 1, 0x7f000001},
        {"127.1", 1, 0x7f000001},
        {"0x7f.1", 1, 0x7f000001},
        {"0177.0.0.1", 1, 0x7f000001},
        {"10.1.2", 1, 0x0a010002},
        {"10.65535", 1, 0x0a00ffff},
        {"3232235777", 1, 0xc0a80101},
        {"1.2.3.4 ", 1, 0x01020304},
        {"1.2.3.4\t\n", 1, 0x01020304},
        {"1.2.3.4 x", 0, 0},
        {"256.1.1.1", 0, 0},
        {"1.2.3.256", 0, 0},
        {"1.2.65536", 0, 0},
        {"1.16777216", 0, 0},
        {"1.2.3.4.5", 0, 0},
        {"1.2.3.4x", 0, 0},
        {"0xff.0xFF.0Xa.0", 1, 0xffff0a00},
        /* Every part starts with a digit: no part is empty. */
        {"", 0, 0},
        {" ", 0, 0},
        {".", 0, 0},
        {"...", 0, 0},
        {"1.", 0, 0},
        {"1..2", 0, 0},
        {".1", 0, 0},
        {"1.2.3.", 0, 0},
        {"1.2.3. ", 0, 0},
        {" 1.2.3.4", 0, 0},
        {"+1", 0, 0},
        {"x1", 0, 0},
    };

    for (const auto &c : cases) {
        struct in_addr address;
        address.s_addr = 0;
        EXPECT_EQ(qz_inet_aton(c.text, &address), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(ntohl(address.s_addr), c.address) << c.text;
        }
    }
    EXPECT_EQ(qz_inet_aton("1.2.3.4", nullptr), 1);
}

TEST(Sockets, BlockingModeAndPeerCredentials)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);

    ASSERT_TRUE(qz_set_noblock(pair[0]));
    EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    char byte;
    EXPECT_EQ(recv(pair[0], &byte, 1, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_TRUE(qz_set_block(pair[0]));
    EXPECT_FALSE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);

    uid_t uid;
    gid_t gid;
    ASSERT_EQ(getpeereid(pair[0], &uid, &gid), 0);
    EXPECT_EQ(uid, geteuid());
    EXPECT_EQ(gid, getegid());

    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(qz_set_noblock(pair[0]));
    EXPECT_EQ(getpeereid(pair[0], &uid, &gid), -1);
}
