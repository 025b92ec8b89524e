/*
 * options_fe_test.cpp
 *    Connection strings and URIs as the option-list calls see them, the defaults with their
 *    environment variables, the checks of numeric options, and the rule that no error text
 *    ever shows a password.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <map>
#include <string>

#include "libzk_test_support.h"

namespace
{

std::map<std::string, std::string>
values_of(const ZkConnOption *options)
{
    std::map<std::string, std::string> values;
    for (const ZkConnOption *option = options; option->keyword != nullptr; option++) {
        if (option->val != nullptr)
            values[option->keyword] = option->val;
    }
    return values;
}

TEST(LibzkOptions, ConnectionStringsAndUris)
{
    using Values = std::map<std::string, std::string>;
    struct Case
    {
        const char *text;
        Values expected;
    };
    const Case cases[] = {
        {"host=h port=1 dbname=d", {{"host", "h"}, {"port", "1"}, {"dbname", "d"}}},
        {"  user = 'a b\\'c'  password=x\\ y", {{"user", "a b'c"}, {"password", "x y"}}},
        {"dbname=a dbname=b", {{"dbname", "b"}}},
        {"", {}},
        {"norvexdb://", {}},
        {"norvexdb://u:p@h:5/d?application_name=x&connect_timeout=3",
         {{"user", "u"},
          {"password", "p"},
          {"host", "h"},
          {"port", "5"},
          {"dbname", "d"},
          {"application_name", "x"},
          {"connect_timeout", "3"}}},
        {"norvex://[::1]:5/d", {{"host", "::1"}, {"port", "5"}, {"dbname", "d"}}},
        {"norvexdb://%2Ftmp%2Fsock/d%20b", {{"host", "/tmp/sock"}, {"dbname", "d b"}}},
        {"norvexdb://a@b@h/", {{"user", "a@b"}, {"host", "h"}}},
        {"norvexdb:///d?host=%2Fs", {{"host", "/s"}, {"dbname", "d"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *error = nullptr;
        ZkConnOption *options = ZKparseConnString(c.text, &error);
        ASSERT_NE(options, nullptr) << (error != nullptr ? error : "");
        EXPECT_EQ(values_of(options), c.expected);
        ZKfreeOptionList(options);
        EXPECT_EQ(error, nullptr);
    }
}

/* Errors say what is wrong; a password given anywhere never shows in them. */
TEST(LibzkOptions, ErrorsNameTheFaultButNeverThePassword)
{
    struct Case
    {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"host", "missing \"=\" after \"host\" in connection info string\n"},
        {"password=Sekr1t host", "missing \"=\" after \"host\" in connection info string\n"},
        {"password='Sekr1t", "unterminated quoted string in connection info string\n"},
        {"password=Sekr1t bogus=1", "invalid connection option \"bogus\"\n"},
        {"norvexdb://u:Sekr1t@h/d?bogus=2", "invalid URI query parameter: \"bogus\"\n"},
        {"norvexdb://u:Sekr1t@h/d?x", "missing key/value separator \"=\" in URI query parameter: \"x\"\n"},
        {"norvexdb://u:Sekr%zz@h/d", "invalid percent-encoded token in the password of the URI\n"},
        {"norvexdb://u:Sekr%00@h/d",
         "forbidden value %00 in percent-encoded value in the password of the URI\n"},
        {"norvexdb://u:Sekr1t@h/d?password=Sekr%4", "invalid percent-encoded token in the query of the URI\n"},
        {"norvexdb://u:Sekr1t@h/%zz", "invalid percent-encoded token in the database name of the URI: \"%zz\"\n"},
        {"norvexdb://u:Sekr1t@[::1", "end of string reached when looking for matching \"]\""},
        {"norvexdb://u:Sekr1t@[]/d", "IPv6 host address may not be empty in URI\n"},
        {"norvexdb://u:Sekr1t@[::1]x", "unexpected character \"x\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *error = nullptr;
        EXPECT_EQ(ZKparseConnString(c.text, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(strstr(error, c.error), nullptr) << error;
        EXPECT_EQ(strstr(error, "Sekr"), nullptr) << error;
        ZKfreeMemory(error);

        /* Connecting with the same text reports the same, again without the password. */
        ZkConn *conn = ZKconnect(c.text);
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
        EXPECT_NE(strstr(ZKconnErrorText(conn), c.error), nullptr) << ZKconnErrorText(conn);
        EXPECT_EQ(strstr(ZKconnErrorText(conn), "Sekr"), nullptr) << ZKconnErrorText(conn);
        ZKcloseConnection(conn);
    }
}

TEST(LibzkOptions, NumericOptionsAreChecked)
{
    struct Case
    {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"port=abc", "invalid port number: \"abc\"\n"},
        {"port=0", "invalid port number: \"0\"\n"},
        {"port=65536", "invalid port number: \"65536\"\n"},
        {"connect_timeout=soon", "invalid integer value \"soon\" for connection option \"connect_timeout\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZkConn *conn = ZKconnect((std::string("host=/nonexistent-zk ") + c.text).c_str());
        EXPECT_EQ(ZKconnStatus(conn), ZK_CONNECTION_BAD);
        EXPECT_STREQ(ZKconnErrorText(conn), c.error);
        ZKcloseConnection(conn);
    }
    const char *keywords[] = {"nonsense", nullptr};
    const char *values[] = {"1", nullptr};
    ZkConn *conn = ZKconnectWithParams(keywords, values, 0);
    EXPECT_STREQ(ZKconnErrorText(conn), "invalid connection option \"nonsense\"\n");
    ZKcloseConnection(conn);
}

TEST(LibzkOptions, DefaultsComeFromTheEnvironment)
{
    ScopedEnvironment host("QZHOST", "/env/socket");
    ScopedEnvironment port("QZPORT", "6543");
    ScopedEnvironment user("QZUSER", "envuser");
    ScopedEnvironment database("QZDATABASE", nullptr);
    ScopedEnvironment password("QZPASSWORD", "envpass");
    ScopedEnvironment timeout("QZCONNECT_TIMEOUT", "7");

    ZkConnOption *defaults = ZKoptionDefaults();
    ASSERT_NE(defaults, nullptr);
    std::map<std::string, std::string> values = values_of(defaults);
    EXPECT_EQ(values["host"], "/env/socket");
    EXPECT_EQ(values["port"], "6543");
    EXPECT_EQ(values["user"], "envuser");
    EXPECT_EQ(values["dbname"], "envuser"); /* the database defaults to the user */
    EXPECT_EQ(values["password"], "envpass");
    EXPECT_EQ(values["connect_timeout"], "7");
    EXPECT_EQ(values.count("hostaddr"), 0u);

    /* A parsed string lines up with the defaults, entry for entry. */
    ZkConnOption *parsed = ZKparseConnString("user=x", nullptr);
    ASSERT_NE(parsed, nullptr);
    int count = 0;
    for (; defaults[count].keyword != nullptr; count++) {
        ASSERT_NE(parsed[count].keyword, nullptr);
        EXPECT_STREQ(parsed[count].keyword, defaults[count].keyword);
        EXPECT_STREQ(parsed[count].dispchar, defaults[count].dispchar);
        if (strcmp(defaults[count].keyword, "password") == 0)
            EXPECT_STREQ(defaults[count].dispchar, "*");
    }
    EXPECT_EQ(parsed[count].keyword, nullptr);
    EXPECT_GE(count, 11);
    ZKfreeOptionList(parsed);
    ZKfreeOptionList(defaults);
}

} // namespace
