/*
 * string_utils_fe_test.cpp
 *    Quoting of identifiers, literals, array elements, reloptions, connection-string values
 *    and terminal connect commands: what needs quotes and what does not, keywords by
 *    category, multibyte characters that are cut off or invalid (never copied, so that no
 *    quote hides behind them), literals adapted to a live connection, and version numbers.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "client_support/string_utils.h"
#include "mb/qz_wchar.h"
#include "scripted_connection.h"

namespace
{

/* A buffer for one test, released at the end of the scope. */
class StringUtilsBuffer
{
  public:
    StringUtilsBuffer() { ZKbufferInit(&buffer_); }
    ~StringUtilsBuffer() { ZKbufferTerm(&buffer_); }
    ZkTextBuffer *get() { return &buffer_; }
    std::string text() const { return std::string(buffer_.data, buffer_.len); }

  private:
    ZkTextBuffer buffer_;
};

} // namespace

TEST(ClientStringUtils, QuoteNameQuotesWhatCannotStandBare)
{
    struct Case
    {
        const char *what;
        std::string identifier;
        int encoding;
        std::string expected;
    };
    const Case cases[] = {
        {"a lower-case name", "abc", QZ_UTF8, "abc"},
        {"underscore and digits", "_x1", QZ_UTF8, "_x1"},
        {"an upper-case letter", "Abc", QZ_UTF8, "\"Abc\""},
        {"a leading digit", "1a", QZ_UTF8, "\"1a\""},
        {"a blank", "a b", QZ_UTF8, "\"a b\""},
        {"an embedded double quote", "a\"b", QZ_UTF8, "\"a\"\"b\""},
        {"the empty name", "", QZ_UTF8, "\"\""},
        {"a reserved keyword", "select", QZ_UTF8, "\"select\""},
        {"a column-name keyword", "between", QZ_UTF8, "\"between\""},
        {"a type-or-function keyword", "left", QZ_UTF8, "\"left\""},
        {"an unreserved keyword", "abort", QZ_UTF8, "abort"},
        {"a valid two-byte character", "\xc3\xa9t\xc3\xa9", QZ_UTF8, "\"\xc3\xa9t\xc3\xa9\""},
        {"a lead byte hiding a double quote", "a\xc3\"b", QZ_UTF8, "\"a\xc0 \"\"b\""},
        {"a character cut off at the end", "ab\xe2\x82", QZ_UTF8, "\"ab\xc0 \xc0 \""},
        {"a lead byte at the end in EUC_JP", "x\xa1", QZ_EUC_JP, "\"x\x8d \""},
        {"single-byte encodings copy every byte", "\xe9", QZ_LATIN1, "\"\xe9\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quote_name_enc(c.identifier.c_str(), c.encoding), c.expected);
    }

    quote_all_identifiers = true;
    EXPECT_STREQ(quote_name("abc"), "\"abc\"");
    quote_all_identifiers = false;
    EXPECT_STREQ(quote_name("abc"), "abc");
}

TEST(ClientStringUtils, QuoteEncodingDefaultsToUtf8)
{
    EXPECT_EQ(get_quote_encoding(), QZ_UTF8);
    /* In UTF8 a lone 0xe9 is invalid; in LATIN1 it is a letter. */
    EXPECT_STREQ(quote_name("\xe9"), "\"\xc0 \"");
    set_quote_encoding(QZ_LATIN1);
    EXPECT_EQ(get_quote_encoding(), QZ_LATIN1);
    EXPECT_STREQ(quote_name("\xe9"), "\"\xe9\"");
    set_quote_encoding(-1);
    EXPECT_EQ(get_quote_encoding(), QZ_UTF8);
}

static ZkTextBuffer string_utils_hook_buffer;

static ZkTextBuffer *
string_utils_hook(void)
{
    ZKbufferReset(&string_utils_hook_buffer);
    return &string_utils_hook_buffer;
}

TEST(ClientStringUtils, QualifiedNamesBuildInTheLocalBufferThroughTheHook)
{
    EXPECT_STREQ(quote_qualified_name(nullptr, "T"), "\"T\"");
    EXPECT_STREQ(quote_qualified_name("", "t"), "t");
    EXPECT_STREQ(quote_qualified_name("s", "t"), "s.t");
    EXPECT_STREQ(quote_qualified_name("My Schema", "select"), "\"My Schema\".\"select\"");

    /* A program with threads hands out its own buffer; every result lives there. */
    ZKbufferInit(&string_utils_hook_buffer);
    get_local_text_buffer = string_utils_hook;
    const char *name = quote_name("X");
    EXPECT_EQ(name, string_utils_hook_buffer.data);
    EXPECT_STREQ(name, "\"X\"");
    const char *qualified = quote_qualified_name("a", "B");
    EXPECT_EQ(qualified, string_utils_hook_buffer.data);
    EXPECT_STREQ(qualified, "a.\"B\"");
    get_local_text_buffer = default_local_text_buffer;
    ZKbufferTerm(&string_utils_hook_buffer);
    EXPECT_STREQ(quote_name("y"), "y");
}

TEST(ClientStringUtils, LiteralsDoubleQuotesAndBackslashesAsTheSettingAsks)
{
    struct Case
    {
        const char *what;
        std::string text;
        int encoding;
        bool standard_strings;
        std::string expected;
    };
    const Case cases[] = {
        {"a quote", "it's", QZ_UTF8, false, "'it''s'"},
        {"a backslash as an escape", "a\\b", QZ_UTF8, false, "'a\\\\b'"},
        {"a backslash taken literally", "a\\b", QZ_UTF8, true, "'a\\b'"},
        {"the empty text", "", QZ_UTF8, true, "''"},
        {"a valid character", "\xc3\xa9'", QZ_UTF8, true, "'\xc3\xa9'''"},
        {"a lead byte hiding a quote", "\xc3'; drop", QZ_UTF8, true, "'\xc0 ''; drop'"},
        {"a trail byte like a backslash stays whole", "\x83\x5c'", QZ_SJIS, false,
         "'\x83\x5c'''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StringUtilsBuffer buffer;
        ZKbufferAppendText(buffer.get(), "x = ");
        append_quoted_literal(buffer.get(), c.text.c_str(), c.encoding, c.standard_strings);
        EXPECT_EQ(buffer.text(), "x = " + c.expected);
    }
}

TEST(ClientStringUtils, ConnectionLiteralsFollowTheServer)
{
    struct Case
    {
        const char *what;
        const char *server_version;
        const char *standard; /* standard_conforming_strings */
        const char *before;   /* what the buffer holds already */
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"a backslash after text", "9.6.24", "on", "x =", "a\\b", "x = E'a\\\\b'"},
        {"a backslash after a blank", "18.3", "on", "x = ", "a\\b", "x = E'a\\\\b'"},
        {"a backslash at the start", "18.3", "on", "", "a\\'b", "E'a\\\\''b'"},
        {"no backslash: the library escapes", "18.3", "on", "", "it's", "'it''s'"},
        {"a server before escape strings", "8.0.0", "off", "", "a\\b", "'a\\\\b'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server;
        ZkConn *conn = scripted_connection(server, {{"server_version", c.server_version},
                                                    {"client_encoding", "UTF8"},
                                                    {"standard_conforming_strings", c.standard}});
        StringUtilsBuffer buffer;
        ZKbufferAppendText(buffer.get(), c.before);
        append_quoted_literal_conn(buffer.get(), c.text, conn);
        EXPECT_EQ(buffer.text(), c.expected);
        EXPECT_EQ(close_scripted_connection(server, conn), "");
    }
}

TEST(ClientStringUtils, DollarAndByteaLiterals)
{
    struct DollarCase
    {
        const char *text;
        const char *prefix;
        const char *expected;
    };
    const DollarCase dollar_cases[] = {
        {"plain", nullptr, "$$plain$$"},
        {"a$_b", nullptr, "$_X$a$_b$_X$"},
        {"$body$", "body", "$body_$$body$$body_$"},
        /* The cycle of suffixes goes round: "_XXXXXXX" and then "_" again. */
        {"$f_XXXXXXX", "f", "$f_XXXXXXX_$$f_XXXXXXX$f_XXXXXXX_$"},
    };
    for (const DollarCase &c : dollar_cases) {
        SCOPED_TRACE(c.text);
        StringUtilsBuffer buffer;
        append_dollar_quoted_literal(buffer.get(), c.text, c.prefix);
        EXPECT_EQ(buffer.text(), c.expected);
    }

    const unsigned char bytes[] = {0x00, 0x7f, 0xab, 0xff};
    StringUtilsBuffer escaped;
    append_bytea_literal(escaped.get(), bytes, sizeof(bytes), false);
    EXPECT_EQ(escaped.text(), "'\\\\x007fabff'");
    StringUtilsBuffer standard;
    append_bytea_literal(standard.get(), bytes, 0, true);
    EXPECT_EQ(standard.text(), "'\\x'");
}

TEST(ClientStringUtils, ArrayElementsAndTheirParsingRoundTrip)
{
    const std::vector<std::string> elements = {
        "abc", "null", "NULL", "", "a b", "a,b", "x\"y", "back\\slash", "{br}", "tab\there",
        "\xc3\xa9"};
    StringUtilsBuffer buffer;
    ZKbufferAppendChar(buffer.get(), '{');
    for (const std::string &element : elements)
        append_array_literal_element(buffer.get(), element.c_str());
    ZKbufferAppendChar(buffer.get(), '}');
    EXPECT_EQ(buffer.text(),
              "{abc,\"null\",\"NULL\",\"\",\"a b\",\"a,b\",\"x\\\"y\",\"back\\\\slash\","
              "\"{br}\",\"tab\there\",\xc3\xa9}");

    char **items = nullptr;
    int count = -1;
    ASSERT_TRUE(parse_text_array_literal(buffer.get()->data, &items, &count));
    ASSERT_EQ(count, (int) elements.size());
    for (int i = 0; i < count; i++)
        EXPECT_EQ(items[i], elements[(size_t) i]);
    fe_free(items);
}

TEST(ClientStringUtils, ArrayLiteralParsingRefusesMalformedText)
{
    struct Case
    {
        const char *text;
        bool parses;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"{}", true, {}},
        {"{a,\"b,c\",d}", true, {"a", "b,c", "d"}},
        {"{x\"y z\"w}", true, {"xy zw"}},
        {"{a,,b}", true, {"a", "", "b"}},
        {"{a,b", false, {}},
        {"a,b}", false, {}},
        {"{", false, {}},
        {"", false, {}},
        {"{a}b}", false, {}},
        {"{\"a}", false, {}},
        {"{\"a\\}", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char **items = nullptr;
        int count = -1;
        bool parsed = parse_text_array_literal(c.text, &items, &count);
        EXPECT_EQ(parsed, c.parses);
        if (parsed) {
            ASSERT_EQ(count, (int) c.elements.size());
            for (int i = 0; i < count; i++)
                EXPECT_EQ(items[i], c.elements[(size_t) i]);
        }
        /* Whatever the outcome, the caller owns what was handed out. */
        fe_free(items);
    }
}

TEST(ClientStringUtils, ReloptionsArrays)
{
    StringUtilsBuffer buffer;
    ASSERT_TRUE(append_reloptions_array(
        buffer.get(), "{compression=lz4,fillfactor=50,\"Odd Name=it's\",bare,a=b=c}", "toast.",
        QZ_UTF8, false));
    /* Only a value that would stand bare as a name stays bare: numbers are quoted too. */
    EXPECT_EQ(buffer.text(), "toast.compression=lz4, toast.fillfactor='50', "
                             "toast.\"Odd Name\"='it''s', toast.bare='', toast.a='b=c'");

    /* A value that is a reserved word is quoted as a literal, not left bare. */
    StringUtilsBuffer keyword;
    ASSERT_TRUE(append_reloptions_array(keyword.get(), "{opt=false,path=a\\b}", "", QZ_UTF8,
                                        false));
    EXPECT_EQ(keyword.text(), "opt='false', path='a\\\\b'");

    StringUtilsBuffer refused;
    EXPECT_FALSE(append_reloptions_array(refused.get(), "{fillfactor=50", "", QZ_UTF8, false));
    EXPECT_EQ(refused.text(), "");
}

TEST(ClientStringUtils, ConninfoValuesAndTerminalConnectCommands)
{
    struct Case
    {
        const char *value;
        const char *conninfo;
        const char *connect_command;
    };
    const Case cases[] = {
        {"db_1", "db_1", "\\connect db_1\n"},
        {"db_1.x", "db_1.x", "\\connect \"db_1.x\"\n"},
        {"Sales", "Sales", "\\connect \"Sales\"\n"},
        {"select", "select", "\\connect \"select\"\n"},
        {"", "''", "\\connect \"\"\n"},
        {"a b", "'a b'",
         "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='a b'\"\n"},
        {"it's\\", "'it\\'s\\\\'",
         "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='it\\'s\\\\'\"\n"},
        {"q\"x", "'q\"x'",
         "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='q\"\"x'\"\n"},
        /* SQL_ASCII keeps bytes that would be invalid in a multibyte encoding. */
        {"\xe9t\xe9", "'\xe9t\xe9'",
         "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='\xe9t\xe9'\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        StringUtilsBuffer conninfo;
        append_conninfo_value(conninfo.get(), c.value);
        EXPECT_EQ(conninfo.text(), c.conninfo);
        StringUtilsBuffer command;
        append_terminal_connect_command(command.get(), c.value);
        EXPECT_EQ(command.text(), c.connect_command);
    }
}

TEST(ClientStringUtils, ConnectCommandRefusesLineBreaksInTheName)
{
    for (const char *name : {"a\nb", "a\rb"}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                StringUtilsBuffer buffer;
                append_terminal_connect_command(buffer.get(), name);
            },
            testing::ExitedWithCode(1),
            "database name contains a newline or carriage return: \"a.b\"");
    }
}

TEST(ClientStringUtils, VersionNumbers)
{
    struct Case
    {
        int version;
        bool include_minor;
        const char *expected;
    };
    const Case cases[] = {
        {90624, true, "9.6.24"}, {90624, false, "9.6"},   {180003, true, "18.3"},
        {180003, false, "18"},   {100000, true, "10.0"},  {99999, true, "9.99.99"},
        {80100, false, "8.1"},   {1200012, true, "120.12"},
    };
    for (const Case &c : cases) {
        char buffer[32];
        EXPECT_STREQ(format_version_number(c.version, c.include_minor, buffer, sizeof(buffer)),
                     c.expected)
            << c.version;
    }
    /* A short buffer truncates and stays terminated. */
    char small[3];
    EXPECT_STREQ(format_version_number(90624, true, small, sizeof(small)), "9.");
}
