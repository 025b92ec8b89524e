/*
 * encode_test.cpp
 *    encode() and decode() in the hex, base64 and escape formats: exact texts at the line
 *    and padding boundaries of base64, the errors of each decoder, format names in any
 *    case, round trips of every length over all byte values (which also shows that no
 *    conversion outgrows its size estimate), and the soft errors of hex_decode_safe.
 */
#include "adt_test_support.h"

#include <random>

#include "mb/qz_wchar.h"
#include "utils/builtins.h"
#include "utils/varlena.h"
#include "varatt.h"

namespace {

class EncodeTest : public AdtTest
{
protected:
    int saved_encoding = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding);
        AdtTest::TearDown();
    }
};

Datum
encode_varlena_of(const std::string &bytes)
{
    struct varlena *value = (struct varlena *) palloc(VARHDRSZ + bytes.size());
    SET_VARSIZE(value, VARHDRSZ + bytes.size());
    memcpy(VARDATA(value), bytes.data(), bytes.size());
    return PointerGetDatum(value);
}

std::string
encode_data(Datum value)
{
    const struct varlena *v = (const struct varlena *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

std::string
encode_as(const std::string &bytes, const char *format)
{
    return encode_data(DirectFunctionCall2(binary_encode, encode_varlena_of(bytes),
                                           CStringGetTextDatum(format)));
}

std::string
decode_as(const std::string &text, const char *format)
{
    return encode_data(DirectFunctionCall2(binary_decode, encode_varlena_of(text),
                                           CStringGetTextDatum(format)));
}

TEST_F(EncodeTest, FormatNamesIgnoreCase)
{
    for (const char *format : {"hex", "HEX", "Base64", "base64", "Escape", "ESCAPE"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(encode_as("", format), "");
        EXPECT_EQ(decode_as("", format), "");
    }
    EXPECT_EQ(encode_as("\x01\xab", "Hex"), "01ab");

    for (const char *format : {"base64url", "base32", "", "hex "}) {
        SCOPED_TRACE(format);
        std::pair<std::string, std::string> expected = {
            "22023", std::string("unrecognized encoding: \"") + format + "\""};
        EXPECT_EQ(error_of([&] { encode_as("a", format); }), expected);
        EXPECT_EQ(error_of([&] { decode_as("a", format); }), expected);
    }
}

TEST_F(EncodeTest, Base64BreaksLinesAfterSeventySixCharacters)
{
    EXPECT_EQ(encode_as("f", "base64"), "Zg==");
    EXPECT_EQ(encode_as("fo", "base64"), "Zm8=");
    EXPECT_EQ(encode_as("foo", "base64"), "Zm9v");
    EXPECT_EQ(encode_as("\xff\xfe", "base64"), "//4=");

    /* 57 bytes fill one line exactly, and the break follows it. */
    std::string line = encode_as(std::string(57, 'a'), "base64");
    ASSERT_EQ(line.size(), 77u);
    EXPECT_EQ(line[76], '\n');
    EXPECT_EQ(line.find('='), std::string::npos);

    std::string longer = encode_as(std::string(58, 'a'), "base64");
    EXPECT_EQ(longer, line + "YQ==");

    std::string two_lines = encode_as(std::string(114, 'a'), "base64");
    ASSERT_EQ(two_lines.size(), 154u);
    EXPECT_EQ(two_lines[76], '\n');
    EXPECT_EQ(two_lines[153], '\n');
}

TEST_F(EncodeTest, Base64DecodingAndItsErrors)
{
    struct Case
    {
        const char *text;
        const char *bytes; /* null: an error */
        const char *message;
    };
    const char *end_message = "invalid base64 end sequence";
    const Case cases[] = {
        {"Zg==", "f", nullptr},
        {"Zm8=", "fo", nullptr},
        {"Zm9v", "foo", nullptr},
        {"Zm\n9v", "foo", nullptr},
        {" Zm9v\r\n\t", "foo", nullptr},
        /* After padding every later group yields as many bytes as the padded one. */
        {"Zg==Zm9v", "ff", nullptr},
        {"Zg", nullptr, end_message},
        {"Zm9vZ", nullptr, end_message},
        {"Z===", nullptr, "unexpected \"=\" while decoding base64 sequence"},
        {"=Zg=", nullptr, "unexpected \"=\" while decoding base64 sequence"},
        {"Zm9-", nullptr, "invalid symbol \"-\" found while decoding base64 sequence"},
        {"Zm9\xc3\xa9", nullptr,
         "invalid symbol \"\xc3\xa9\" found while decoding base64 sequence"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        if (c.bytes != nullptr) {
            EXPECT_EQ(decode_as(c.text, "base64"), c.bytes);
            continue;
        }
        ErrorData *error = capture_error([&] { decode_as(c.text, "base64"); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_STREQ(error->message, c.message);
        if (c.message == end_message)
            EXPECT_STREQ(error->hint,
                         "Input data is missing padding, is truncated, or is otherwise "
                         "corrupted.");
    }
    /* A zero byte inside the text is an invalid symbol, not an end (it prints as nothing). */
    EXPECT_EQ(error_of([&] { decode_as(std::string("Zg\0=", 4), "base64"); }).second,
              "invalid symbol \"\" found while decoding base64 sequence");
}

TEST_F(EncodeTest, HexSkipsBlanksBetweenPairs)
{
    EXPECT_EQ(encode_as(std::string("\x00\x7f\x80\xff", 4), "hex"), "007f80ff");
    EXPECT_EQ(decode_as(" 41 42 ", "hex"), "AB");
    EXPECT_EQ(decode_as("aBcD", "hex"), "\xab\xcd");

    struct Case
    {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"414", "invalid hexadecimal data: odd number of digits"},
        {"4 1", "invalid hexadecimal digit: \" \""},
        {"g0", "invalid hexadecimal digit: \"g\""},
        {"0\xc3\xa9", "invalid hexadecimal digit: \"\xc3\xa9\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of([&] { decode_as(c.text, "hex"); }),
                  std::make_pair(std::string("22023"), std::string(c.message)));
    }
}

/* With an error-save area the hex errors are soft; the decoder stays usable afterwards. */
TEST_F(EncodeTest, HexDecodeSafeReportsSoftly)
{
    char buffer[8];
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    area.want_details = true;
    EXPECT_EQ(hex_decode_safe("4x", 2, buffer, (Node *) &area), 0u);
    ASSERT_TRUE(area.failed);
    ASSERT_NE(area.report, nullptr);
    EXPECT_STREQ(area.report->message, "invalid hexadecimal digit: \"x\"");

    ErrorSaveArea quiet = {};
    quiet.type = T_ErrorSaveArea;
    EXPECT_EQ(hex_decode_safe("123", 3, buffer, (Node *) &quiet), 0u);
    EXPECT_TRUE(quiet.failed);

    /* The length bounds the input: the zero byte and what follows are never read. */
    EXPECT_EQ(hex_decode("4142\0zz", 4, buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "AB");
    EXPECT_EQ(hex_encode("\x12\xef", 2, buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "12ef");
}

TEST_F(EncodeTest, EscapeOctalsOnlyZeroAndHighBytes)
{
    EXPECT_EQ(encode_as(std::string("\x00\x01\x5c\x80\x7f" "a", 6), "escape"),
              std::string("\\000\x01\\\\\\200\x7f" "a"));
    EXPECT_EQ(decode_as("\\101\\\\b\\377", "escape"), "A\\b\xff");
    EXPECT_EQ(decode_as("\\000", "escape"), std::string(1, '\0'));

    for (const char *text : {"\\400", "abc\\", "\\12", "\\x41", "\\1\\\\"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_of([&] { decode_as(text, "escape"); }),
                  std::make_pair(std::string("22P02"),
                                 std::string("invalid input syntax for type bytea")));
    }
}

/* Every length up to a few lines, over random bytes: decode(encode(x)) is x in each format. */
TEST_F(EncodeTest, RoundTripsEveryLength)
{
    std::mt19937 random(20261217);
    for (const char *format : {"hex", "base64", "escape"}) {
        for (size_t length = 0; length <= 200; length++) {
            std::string bytes(length, '\0');
            for (char &b : bytes)
                b = (char) (random() & 0xFF);
            std::string text = encode_as(bytes, format);
            ASSERT_EQ(decode_as(text, format), bytes) << format << " " << length;
        }
    }
}

} // namespace
