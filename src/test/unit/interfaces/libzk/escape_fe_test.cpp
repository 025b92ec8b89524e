/*
 * escape_fe_test.cpp
 *    Escaping and quoting against the settings a connection reports (client encoding and
 *    standard_conforming_strings), with invalid multibyte input refused rather than copied;
 *    the encoding helpers; and ZkTextBuffer, including its broken state.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "libzk_test_support.h"

namespace
{

/* A connection whose server reports this client encoding and string setting. */
ZkConn *
connection_with(ScriptServer &server, const std::string &encoding, const std::string &standard)
{
    server.run([encoding, standard](ScriptServer &s) {
        ScriptPeer peer = s.accept();
        peer.read_startup();
        peer.send(auth_request(0) + parameter_status("client_encoding", encoding) +
                  parameter_status("standard_conforming_strings", standard) +
                  backend_key(1, "KEY4") + ready_for_query());
    });
    ZkConn *conn = ZKconnect(server.conninfo("user=u").c_str());
    EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_OK) << ZKconnErrorText(conn);
    EXPECT_EQ(server.finish(), "");
    return conn;
}

TEST(LibzkEscape, LiteralsAndIdentifiers)
{
    const char *null = nullptr;
    struct Case
    {
        const char *what;
        const char *encoding;
        const char *standard; /* standard_conforming_strings */
        std::string input;
        std::string escaped; /* ZKescapeLiteralInto */
        int error;
        const char *literal;    /* ZKquoteLiteral, null when refused */
        const char *identifier; /* ZKquoteIdentifier, null when refused */
    };
    const Case cases[] = {
        {"plain text", "UTF8", "on", "abc", "abc", 0, "'abc'", "\"abc\""},
        {"a quote", "UTF8", "on", "it's", "it''s", 0, "'it''s'", "\"it's\""},
        {"a backslash taken literally", "UTF8", "on", "a\\b", "a\\b", 0, " E'a\\\\b'",
         "\"a\\b\""},
        {"a backslash as an escape", "UTF8", "off", "a\\b", "a\\\\b", 0, " E'a\\\\b'",
         "\"a\\b\""},
        {"a backslash before a quote", "UTF8", "off", "\\'", "\\\\''", 0, " E'\\\\'''",
         "\"\\'\""},
        {"an identifier with embedded quotes", "UTF8", "on", "my \"tab\"", "my \"tab\"", 0,
         "'my \"tab\"'", "\"my \"\"tab\"\"\""},
        {"a valid two-byte character", "UTF8", "on", "\xc3\xa9", "\xc3\xa9", 0, "'\xc3\xa9'",
         "\"\xc3\xa9\""},
        {"a lead byte hiding a quote", "UTF8", "on", "a\xc3'b", "a\xc0 ''b", 1, null, null},
        {"a character cut off at the end", "UTF8", "on", "ab\xe2\x82", "ab\xc0 \xc0 ", 1, null,
         null},
        {"a trail byte that looks like a backslash", "SJIS", "off", "\x83\x5c", "\x83\x5c", 0,
         "'\x83\x5c'", "\"\x83\x5c\""},
        {"single-byte encodings take every byte", "LATIN1", "on", "\xe9'", "\xe9''", 0,
         "'\xe9'''", "\"\xe9'\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        ZkConn *conn = connection_with(server, c.encoding, c.standard);

        std::string buffer(2 * c.input.size() + 1, '\x7f');
        int error = -1;
        size_t written =
            ZKescapeLiteralInto(conn, buffer.data(), c.input.data(), c.input.size(), &error);
        EXPECT_EQ(std::string(buffer.data(), written), c.escaped);
        EXPECT_EQ(buffer[written], '\0');
        EXPECT_EQ(error, c.error);

        /* The plain form uses the settings of the last connection: this one. */
        std::string plain(2 * c.input.size() + 1, '\x7f');
        written = ZKescapeLiteralPlain(plain.data(), c.input.data(), c.input.size());
        EXPECT_EQ(std::string(plain.data(), written), c.escaped);

        char *literal = ZKquoteLiteral(conn, c.input.data(), c.input.size());
        char *identifier = ZKquoteIdentifier(conn, c.input.data(), c.input.size());
        if (c.literal == nullptr) {
            EXPECT_EQ(literal, nullptr);
            EXPECT_EQ(identifier, nullptr);
            EXPECT_NE(strstr(ZKconnErrorText(conn), "multibyte character"), nullptr);
        } else {
            EXPECT_STREQ(literal, c.literal);
            EXPECT_STREQ(identifier, c.identifier);
        }
        ZKfreeMemory(literal);
        ZKfreeMemory(identifier);
        ZKcloseConnection(conn);
    }
}

TEST(LibzkEscape, LengthBoundsTheInput)
{
    ScriptServer server;
    ZkConn *conn = connection_with(server, "UTF8", "on");
    char buffer[16];
    EXPECT_EQ(ZKescapeLiteralInto(conn, buffer, "ab'cdef", 3, nullptr), 4u);
    EXPECT_STREQ(buffer, "ab''");
    char *quoted = ZKquoteIdentifier(conn, "abcdef", 2);
    EXPECT_STREQ(quoted, "\"ab\"");
    ZKfreeMemory(quoted);
    ZKcloseConnection(conn);
}

TEST(LibzkEscape, EncodingHelpers)
{
    int utf8 = ZKencodingFromName("utf8");
    EXPECT_STREQ(ZKencodingName(utf8), "UTF8");
    EXPECT_EQ(ZKencodingFromName("unicode"), utf8);
    EXPECT_EQ(ZKencodingFromName("no such encoding"), -1);
    EXPECT_EQ(ZKencodingFromName(""), -1);
    EXPECT_STREQ(ZKencodingName(-3), "");
    EXPECT_EQ(ZKcharLength("\xc3\xa9x", utf8), 2);
    EXPECT_EQ(ZKcharLength("\xe2\x82\xac", utf8), 3);
    EXPECT_EQ(ZKcharLengthBounded("\xe2", utf8), 1); /* never past the terminator */
    EXPECT_EQ(ZKcharDisplayWidth("\xe4\xb8\x80", utf8), 2);
    EXPECT_EQ(ZKcharDisplayWidth("a", utf8), 1);
    EXPECT_EQ(ZKisServerEncoding(utf8), 1);
    EXPECT_EQ(ZKisServerEncoding(ZKencodingFromName("SJIS")), 0);
    /* The test program runs in the C locale. */
    EXPECT_EQ(ZKencodingFromEnvironment(), ZKencodingFromName("SQL_ASCII"));
}

TEST(LibzkTextBuffer, GrowsAndRecoversFromBreaking)
{
    ZkTextBuffer *buffer = ZKbufferCreate();
    ASSERT_NE(buffer, nullptr);
    std::string expected;
    for (int i = 0; i < 1000; i++) {
        ZKbufferAppendPrintf(buffer, "%d:%s;", i, "x");
        expected += std::to_string(i) + ":x;";
    }
    ZKbufferAppendChar(buffer, '!');
    ZKbufferAppendBytes(buffer, "a\0b", 3);
    expected += "!" + std::string("a\0b", 3);
    EXPECT_EQ(std::string(buffer->data, buffer->len), expected);
    EXPECT_EQ(buffer->data[buffer->len], '\0');
    EXPECT_GT(buffer->maxlen, buffer->len);

    /* One formatted text longer than the whole buffer. */
    std::string long_text(100000, 'y');
    ZKbufferPrintf(buffer, "<%s>", long_text.c_str());
    EXPECT_EQ(std::string(buffer->data, buffer->len), "<" + long_text + ">");

    /* A request that cannot be met breaks the buffer; appends then do nothing. */
    EXPECT_EQ(ZKbufferEnsure(buffer, SIZE_MAX / 2), 0);
    EXPECT_TRUE(ZKbufferBroken(buffer));
    ZKbufferAppendText(buffer, "ignored");
    EXPECT_STREQ(buffer->data, "");
    EXPECT_EQ(ZKbufferEnsure(buffer, 1), 0);
    /* A reset allocates again. */
    ZKbufferReset(buffer);
    EXPECT_FALSE(ZKbufferBroken(buffer));
    ZKbufferAppendText(buffer, "back");
    EXPECT_STREQ(buffer->data, "back");
    ZKbufferDestroy(buffer);

    ZkTextBuffer in_place;
    ZKbufferInit(&in_place);
    ZKbufferAppendText(&in_place, "abc");
    EXPECT_EQ(ZKbufferEnsure(&in_place, 5000), 1);
    EXPECT_GE(in_place.maxlen, in_place.len + 5001);
    ZKbufferTerm(&in_place);
    EXPECT_TRUE(ZKbufferBroken(&in_place));
    ZKbufferTerm(&in_place); /* twice is harmless */
    ZKbufferDestroy(nullptr);
    ZKbufferTerm(nullptr);
    ZKbufferInit(nullptr);
    ZKbufferAppendText(nullptr, "x");
}

} // namespace
