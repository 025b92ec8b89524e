/*
 * zkformat_test.cpp
 *    Building and reading message bodies and binary values: byte order of every width,
 *    float bit patterns, the length header of binary values, the refusal of every read
 *    past the end of a message, and whole messages handed to the transport.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "client_connection.h"
#include "error_capture.h"
#include "libzk/zkformat.h"
#include "utils/memutils.h"

namespace {

class ZkFormatTest : public testing::Test
{
protected:
    MemoryContext context = nullptr;
    MemoryContext old = nullptr;

    void SetUp() override
    {
        context = AllocSetContextCreate(TopMemoryContext, "zkformat test", MEMCTX_SIZES_SMALL);
        old = MemoryContextSwitchTo(context);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(old);
        MemoryContextDelete(context);
    }
};

StringInfo
message_of(const std::vector<uint8> &bytes)
{
    StringInfo buf = makeStringInfo();
    appendBinaryStringInfo(buf, bytes.data(), (int) bytes.size());
    return buf;
}

std::vector<uint8>
bytes_of(StringInfo buf)
{
    return std::vector<uint8>(buf->data, buf->data + buf->length);
}

/* The message and SQLSTATE of what body raised. */
template <typename Body>
std::pair<std::string, std::string>
error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", ""};
    return {unpack_sql_state(error->sqlstate), error->message};
}

TEST_F(ZkFormatTest, IntegersAndFloatsAreBigEndian)
{
    StringInfoData buf;
    initStringInfo(&buf);
    zk_sendint8(&buf, 0x01);
    zk_sendint16(&buf, 0x0203);
    zk_sendint32(&buf, 0x04050607);
    zk_sendint64(&buf, UINT64CONST(0x08090A0B0C0D0E0F));
    zk_sendint(&buf, -1, 2);
    zk_sendfloat8(&buf, 0.1);
    zk_sendfloat4(&buf, -0.0f);
    EXPECT_EQ(bytes_of(&buf),
              (std::vector<uint8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF, 0xFF,
                                  0x3f, 0xb9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a, 0x80, 0, 0, 0}));
    EXPECT_EQ(buf.data[buf.length], '\0');

    buf.cursor = 0;
    EXPECT_EQ(zk_getmsgbyte(&buf), 1);
    EXPECT_EQ(zk_getmsgint(&buf, 2), 0x0203u);
    EXPECT_EQ(zk_getmsgint(&buf, 4), 0x04050607u);
    EXPECT_EQ(zk_getmsgint64(&buf), INT64CONST(0x08090A0B0C0D0E0F));
    /* Two-byte values come back zero-extended. */
    EXPECT_EQ(zk_getmsgint(&buf, 2), 65535u);
    EXPECT_EQ(zk_getmsgfloat8(&buf), 0.1);
    float4 negative_zero = zk_getmsgfloat4(&buf);
    EXPECT_TRUE(negative_zero == 0.0f && std::signbit(negative_zero));
    zk_getmsgend(&buf);

    EXPECT_EQ(error_of([&] { zk_sendint(&buf, 1, 3); }).second, "unsupported integer size 3");
    EXPECT_EQ(error_of([&] { zk_getmsgint(&buf, 8); }).second, "unsupported integer size 8");
}

TEST_F(ZkFormatTest, BinaryValueHeader)
{
    StringInfoData buf;
    zk_begintypsend(&buf);
    zk_sendint32(&buf, 7);
    bytea *value = zk_endtypsend(&buf);
    EXPECT_EQ(VARSIZE(value), 8u);
    EXPECT_EQ(std::vector<uint8>(VARDATA(value), VARDATA(value) + 4),
              (std::vector<uint8>{0, 0, 0, 7}));

    zk_begintypsend(&buf);
    EXPECT_EQ(VARSIZE(zk_endtypsend(&buf)), 4u);
}

TEST_F(ZkFormatTest, ReadsNeverPassTheEnd)
{
    EXPECT_EQ(zk_getmsgint(message_of({0xFF, 0xFE}), 2), 65534u);

    struct
    {
        const char *what;
        std::vector<uint8> bytes;
        std::function<void(StringInfo)> read;
        const char *message;
    } cases[] = {
        {"byte of nothing", {}, [](StringInfo m) { zk_getmsgbyte(m); }, "no data left in message"},
        {"int of 3 bytes", {1, 2, 3}, [](StringInfo m) { zk_getmsgint(m, 4); },
         "insufficient data left in message"},
        {"int64 of 7", {1, 2, 3, 4, 5, 6, 7}, [](StringInfo m) { zk_getmsgint64(m); },
         "insufficient data left in message"},
        {"float8 of 4", {1, 2, 3, 4}, [](StringInfo m) { zk_getmsgfloat8(m); },
         "insufficient data left in message"},
        {"negative count", std::vector<uint8>(64, 1), [](StringInfo m) { zk_getmsgbytes(m, -1); },
         "insufficient data left in message"},
        {"bytes beyond", {1, 2}, [](StringInfo m) { zk_getmsgbytes(m, 3); },
         "insufficient data left in message"},
        {"copy beyond", {1, 2}, [](StringInfo m) {
             char target[4];
             zk_copymsgbytes(m, target, 3);
         },
         "insufficient data left in message"},
        {"text beyond", {1, 2}, [](StringInfo m) {
             int length;
             zk_getmsgtext(m, 5, &length);
         },
         "insufficient data left in message"},
        {"unterminated string", {'a', 'b'}, [](StringInfo m) { zk_getmsgstring(m); },
         "invalid string in message"},
        {"unterminated raw string", {'a'}, [](StringInfo m) { zk_getmsgrawstring(m); },
         "invalid string in message"},
        {"unread byte", {1}, [](StringInfo m) { zk_getmsgend(m); }, "invalid message format"},
    };
    for (const auto &c : cases) {
        StringInfo message = message_of(c.bytes);
        auto [sqlstate, text] = error_of([&] { c.read(message); });
        EXPECT_EQ(text, c.message) << c.what;
        EXPECT_EQ(sqlstate, "08P01") << c.what;
    }
}

TEST_F(ZkFormatTest, StringsAndText)
{
    StringInfo message = message_of({'a', 'b', 0, 'c', 0, 'x', 'y'});
    EXPECT_STREQ(zk_getmsgstring(message), "ab");
    EXPECT_STREQ(zk_getmsgrawstring(message), "c");
    int length;
    char *text = zk_getmsgtext(message, 2, &length);
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(text, "xy");
    /* A copy, not a pointer into the message. */
    EXPECT_NE(text, message->data + 5);
    zk_getmsgend(message);

    StringInfoData buf;
    initStringInfo(&buf);
    zk_sendcountedtext(&buf, "hello", 5);
    zk_sendtext(&buf, "!?", 2);
    zk_sendbytes(&buf, "\0\1", 2);
    EXPECT_EQ(bytes_of(&buf),
              (std::vector<uint8>{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', '!', '?', 0, 1}));
}

TEST_F(ZkFormatTest, WholeMessagesReachTheClientFramed)
{
    Port *saved_port = MyProcPort;
    TestClientConnection::attach();
    (void) TestClientConnection::take_output();

    StringInfoData buf;
    zk_beginmessage(&buf, 'K');
    zk_sendint32(&buf, 7);
    zk_endmessage(&buf);
    EXPECT_EQ(buf.data, nullptr);

    /* One buffer for several messages; the reserved room takes the unchecked writes. */
    StringInfoData reused;
    initStringInfo(&reused);
    for (uint32 round = 1; round <= 2; round++) {
        zk_beginmessage_reuse(&reused, 'W');
        enlargeStringInfo(&reused, 12);
        zk_writeint32(&reused, round);
        zk_writeint64(&reused, UINT64CONST(0x0102030405060708));
        zk_endmessage_reuse(&reused);
    }
    EXPECT_NE(reused.data, nullptr);
    zk_putemptymessage('I');
    zk_puttextmessage('C', "SET");

    std::string expected = std::string("K\0\0\0\10\0\0\0\7", 9) +
                           std::string("W\0\0\0\20\0\0\0\1\1\2\3\4\5\6\7\10", 17) +
                           std::string("W\0\0\0\20\0\0\0\2\1\2\3\4\5\6\7\10", 17) +
                           std::string("I\0\0\0\4", 5) + std::string("C\0\0\0\10SET\0", 9);
    EXPECT_EQ(TestClientConnection::take_output(), expected);
    MyProcPort = saved_port;
}

} // namespace
