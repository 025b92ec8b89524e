/*
 * snprintf_test.cpp
 *    The printf family: conversions, padding, positional arguments, bad formats, special
 *    floating-point values, truncation and C99 results, stream output and qz_strfromd.
 *    Standard conversions are also cross-checked against the C library.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>
#include <string>

/* Several formats below are deliberately malformed or mix positional forms. */
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace {

/* Formats into a large buffer; the result code goes to *result. */
std::string
format_with_result(int *result, const char *fmt, ...)
{
    char buffer[4096];
    va_list args;

    memset(buffer, 'Z', sizeof(buffer));
    va_start(args, fmt);
    *result = qz_vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return std::string(buffer);
}

std::string
format(const char *fmt, ...)
{
    char buffer[4096];
    va_list args;

    va_start(args, fmt);
    int result = qz_vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    EXPECT_EQ(result, (int) strlen(buffer)) << "format: " << fmt;
    return std::string(buffer);
}

std::string
libc_format(const char *fmt, ...)
{
    char buffer[4096];
    va_list args;

    va_start(args, fmt);
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return std::string(buffer);
}

}  // namespace

TEST(SnprintfTest, ResultIsFullLengthWhateverFits)
{
    char buffer[4];

    EXPECT_EQ(qz_snprintf(nullptr, 0, "%d", 12345), 5);

    EXPECT_EQ(qz_snprintf(buffer, sizeof(buffer), "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");

    EXPECT_EQ(qz_snprintf(buffer, sizeof(buffer), "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");

    /* Padding that does not fit is still counted. */
    EXPECT_EQ(qz_snprintf(buffer, sizeof(buffer), "%100d", 7), 100);
    EXPECT_STREQ(buffer, "   ");

    /* A one-byte buffer receives only the terminator. */
    buffer[0] = 'x';
    EXPECT_EQ(qz_snprintf(buffer, 1, "hello"), 5);
    EXPECT_EQ(buffer[0], '\0');

    /* count 0 with a real buffer stores nothing, not even a terminator. */
    buffer[0] = 'x';
    EXPECT_EQ(qz_snprintf(buffer, 0, "hello"), 5);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(SnprintfTest, IntegerConversions)
{
    EXPECT_EQ(format("%d|%i|%u|%o|%x|%X", -42, 42, 42u, 8, 255, 255), "-42|42|42|10|ff|FF");
    EXPECT_EQ(format("%x", -1), "ffffffff");
    EXPECT_EQ(format("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(format("%ld|%lu", LONG_MIN, ULONG_MAX), "-9223372036854775808|18446744073709551615");
    EXPECT_EQ(format("%lld|%llx", (long long) INT64_MIN, (unsigned long long) UINT64_MAX),
              "-9223372036854775808|ffffffffffffffff");
    EXPECT_EQ(format("%zu|%zd", (size_t) SIZE_MAX, (ssize_t) -3), "18446744073709551615|-3");
    EXPECT_EQ(format("%I64d|%Id|%I32d", (int64) INT64_MIN, (int64) 7, -5),
              "-9223372036854775808|7|-5");

    /* "h" is ignored: the full int is printed. */
    EXPECT_EQ(format("%hd|%hhd|%hu", 70000, 300, 70000), "70000|300|70000");
    /* "'" is accepted and ignored. */
    EXPECT_EQ(format("%'d", 1234567), "1234567");
}

TEST(SnprintfTest, PaddingAndPrecision)
{
    struct Case
    {
        const char *fmt;
        int value;
        const char *expected;
    } cases[] = {
        {"%.0d", 0, ""},
        {"%+.0d", 0, "+"},
        {"%5.0d", 0, "     "},
        {"%.3d", 7, "007"},
        {"%05d", -42, "-0042"},
        {"%-05d|", 42, "42   |"},
        {"%-5d|", -42, "-42  |"},
        {"%+5d", 42, "  +42"},
        {"%+05d", 42, "+0042"},
        {"%5d", -42, "  -42"},
        {"%2d", -420, "-420"},
        {"%.5d", -42, "-00042"},
        {"%8.5d", -42, "  -00042"},
        {"%-8.5d|", -42, "-00042  |"},
        {"%08.5d", 42, "00000042"}, /* the "0" flag applies even with a precision */
        {"%10d", 0, "         0"},
        {"%010x", 255, "00000000ff"},
        {"%+x", 255, "ff"}, /* no sign on unsigned conversions */
        {"%.d", 0, ""},
        {"%1$.0d", 0, ""},
    };

    for (const Case &test : cases)
        EXPECT_EQ(format(test.fmt, test.value), test.expected) << "format: " << test.fmt;
}

TEST(SnprintfTest, StarWidthAndPrecision)
{
    EXPECT_EQ(format("%*d|", 5, 42), "   42|");
    EXPECT_EQ(format("%*d|", -5, 42), "42   |");
    EXPECT_EQ(format("%-*d|", 5, 42), "42   |");
    EXPECT_EQ(format("%.*d", 4, 7), "0007");
    EXPECT_EQ(format("%.*s|", -1, "abc"), "abc|"); /* negative precision: none */
    EXPECT_EQ(format("%*.*s|", 6, 2, "abc"), "    ab|");
    /* Width digits before "." stay in force. */
    EXPECT_EQ(format("%6.2s|", "abc"), "    ab|");
}

TEST(SnprintfTest, CharactersStringsAndPointers)
{
    EXPECT_EQ(format("%c%c", 'a', 0x100 + 'b'), "ab"); /* only the low byte */
    EXPECT_EQ(format("%05c|%-3c|", 'x', 'y'), "    x|y  |");
    EXPECT_EQ(format("%.0c", 'q'), "q"); /* the precision is ignored */

    EXPECT_EQ(format("%s", (char *) nullptr), "(null)");
    EXPECT_EQ(format("%8s|", (char *) nullptr), "  (null)|");
    EXPECT_EQ(format("%05s|", "ab"), "   ab|");
    EXPECT_EQ(format("%-5s|", "ab"), "ab   |");

    /* With a precision no more than that many bytes are read: the text is unterminated. */
    char unterminated[2] = {'a', 'b'};
    EXPECT_EQ(format("%.2s", unterminated), "ab");
    EXPECT_EQ(format("%.2s", "abcdef"), "ab");

    int object = 0;
    EXPECT_EQ(format("%p", &object), libc_format("%p", &object));
    EXPECT_EQ(format("%p", (void *) nullptr), libc_format("%p", (void *) nullptr));
    /* Width and flags are ignored for pointers. */
    EXPECT_EQ(format("%30p", &object), libc_format("%p", &object));
}

TEST(SnprintfTest, PercentAndErrorText)
{
    EXPECT_EQ(format("100%%"), "100%");
    EXPECT_EQ(format("%5%"), "%");
    EXPECT_EQ(format("%-08.3%"), "%");

    errno = ENOENT;
    std::string expected = strerror(ENOENT);
    EXPECT_EQ(format("%m"), expected);
    /* Width and flags are ignored; no argument is consumed. */
    errno = ENOENT;
    EXPECT_EQ(format("%40m|%d", 5), expected + "|5");

    /* Each "%m" reports the errno of entry, even if formatting changed errno meanwhile. */
    errno = 99999;
    std::string unknown = format("%m");
    errno = 99999;
    EXPECT_EQ(format("%m|%m|%e|%m", 1.0), unknown + "|" + unknown + "|1.000000e+00|" + unknown);
}

TEST(SnprintfTest, BadFormatsFailKeepingEarlierOutput)
{
    const char *bad_formats[] = {
        "ab% d", "ab%#x", "ab%", "ab%a", "ab%A", "ab%F", "ab%n", "ab%Lf", "ab%jd", "ab%td",
        "ab%qd", "ab%5", "ab%l", "ab%y",
    };

    for (const char *fmt : bad_formats) {
        int result;

        errno = 0;
        std::string text = format_with_result(&result, fmt, 1, 1.0);
        EXPECT_EQ(result, -1) << "format: " << fmt;
        EXPECT_EQ(errno, EINVAL) << "format: " << fmt;
        EXPECT_EQ(text, "ab") << "format: " << fmt;
    }
}

TEST(SnprintfTest, PositionalArguments)
{
    EXPECT_EQ(format("%2$s %1$s", "a", "b"), "b a");
    EXPECT_EQ(format("%1$d %1$d %2$x", 10, 255), "10 10 ff");
    errno = EACCES;
    EXPECT_EQ(format("%2$s%%%m%1$5.1f", 2.25, "x"), "x%" + std::string(strerror(EACCES)) + "  2.2");
    EXPECT_EQ(format("%1$*2$d|", 42, 5), "   42|");
    EXPECT_EQ(format("%1$*2$d|", 42, -5), "42   |");
    EXPECT_EQ(format("%1$.*2$f", 3.14159, 2), "3.14");
    EXPECT_EQ(format("%2$ld %1$lld %3$c", (long long) -1, 5L, 'z'), "5 -1 z");

    /* All 31 positions, in reverse. */
    std::string all_positions;
    std::string expected;
    for (int position = 31; position >= 1; position--) {
        all_positions += "%" + std::to_string(position) + "$d,";
        expected += std::to_string(position) + ",";
    }
    EXPECT_EQ(format(all_positions.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
              expected);
}

TEST(SnprintfTest, PositionalMistakesAreBadFormats)
{
    struct Case
    {
        const char *fmt;
        const char *kept; /* output produced before the first "$" */
    } cases[] = {
        {"%1$s %3$s", ""},           /* position 2 never used */
        {"%1$d %s", ""},             /* positional then sequential */
        {"x%s %1$d", "xa "},         /* sequential then positional */
        {"%1$d %1$s", ""},           /* one position, two kinds */
        {"%1$ld %1$lld", ""},        /* long and 64-bit are different kinds */
        {"%32$d", ""},               /* beyond 31 */
        {"%3$s", ""},                /* positions 1 and 2 never used */
        {"%0$d", ""},                /* below 1 */
        {"%1$*d", ""},               /* star without a position */
        {"%1$**2$d", ""},            /* star directly after star */
        {"%1$d % d", ""},            /* a character outside any specification */
        {"%1$d %", ""},              /* a lone "%" at the end */
        {"%1$d%*2$d", ""},           /* star position 2 but conversion without position */
        {"%*.1$%", ""},              /* a star without a position, then "1$" */
        {"x%*.2$d", "x"},            /* the same before a conversion */
    };

    for (const Case &test : cases) {
        int result;

        errno = 0;
        std::string text = format_with_result(&result, test.fmt, "a", "b", "c");
        EXPECT_EQ(result, -1) << "format: " << test.fmt;
        EXPECT_EQ(errno, EINVAL) << "format: " << test.fmt;
        EXPECT_EQ(text, test.kept) << "format: " << test.fmt;
    }
}

TEST(SnprintfTest, FloatingPoint)
{
    EXPECT_EQ(format("%e", 100000.0), "1.000000e+05");
    EXPECT_EQ(format("%e", 1e+300), "1.000000e+300");
    EXPECT_EQ(format("%E|%G|%g", 1e-10, 1e-10, 0.0001), "1.000000E-10|1E-10|0.0001");
    EXPECT_EQ(format("%.0e|%.3f|%.10g", 12345.678, 2.0 / 3, 1.0 / 3),
              "1e+04|0.667|0.3333333333");

    EXPECT_EQ(format("%f", NAN), "NaN");
    EXPECT_EQ(format("%+f|%+e", -NAN, NAN), "NaN|NaN");
    EXPECT_EQ(format("%f|%e|%g", -INFINITY, INFINITY, -INFINITY), "-Infinity|Infinity|-Infinity");
    EXPECT_EQ(format("%+f", INFINITY), "+Infinity");
    EXPECT_EQ(format("%+f", -0.0), "-0.000000");
    EXPECT_EQ(format("%f", -0.0), "-0.000000");
    EXPECT_EQ(format("%+.1f", 0.0), "+0.0");

    /* The "0" flag pads NaN and Infinity with zeros too. */
    EXPECT_EQ(format("%08f", NAN), "00000NaN");
    EXPECT_EQ(format("%010f", -INFINITY), "-0Infinity");
    EXPECT_EQ(format("%12f|%-12f|", -INFINITY, INFINITY), "   -Infinity|Infinity    |");
    EXPECT_EQ(format("%3f", NAN), "NaN");

    EXPECT_EQ(format("%010.2f", -3.14159), "-000003.14");
    EXPECT_EQ(format("%-10.2f|", 3.14159), "3.14      |");
    EXPECT_EQ(format("%+10.2e", 31.4159), " +3.14e+01");
}

TEST(SnprintfTest, PrecisionBeyondLibraryLimitAddsZeros)
{
    std::string fixed350 = libc_format("%.350f", 1.5);
    EXPECT_EQ(format("%.352f", 1.5), fixed350 + "00");

    std::string exp350 = libc_format("%.350e", 1.5);
    size_t epos = exp350.rfind('e');
    EXPECT_EQ(format("%.352e", 1.5), exp350.substr(0, epos) + "00" + exp350.substr(epos));

    std::string upper350 = libc_format("%.350E", 1.5);
    epos = upper350.rfind('E');
    EXPECT_EQ(format("%.351E", 1.5), upper350.substr(0, epos) + "0" + upper350.substr(epos));

    /* The width counts the extra zeros. */
    EXPECT_EQ(format("%360.351f", 0.0).size(), 360u);

    /* Extra zeros that do not fit a short buffer are still counted. */
    char small[8];
    EXPECT_EQ(qz_snprintf(small, sizeof(small), "%.1000f", 1.0), 1002);
    EXPECT_STREQ(small, "1.00000");
}

/* Standard conversions agree with the C library where both define the same result. */
TEST(SnprintfTest, AgreesWithCLibraryOnStandardConversions)
{
    const char *flag_sets[] = {"", "-", "+", "0", "-+", "+0"};
    const char *widths[] = {"", "1", "7", "25"};
    const char *precisions[] = {"", ".0", ".3", ".12"};
    const char *int_conversions[] = {"d", "u", "x", "X", "o", "ld", "lx", "lld", "llo"};
    const char *float_conversions[] = {"e", "E", "f", "g", "G"};
    const long long int_values[] = {0, 1, -1, 42, -42, 123456789, INT_MIN, INT_MAX,
                                    LLONG_MIN, LLONG_MAX};
    const double float_values[] = {0.0, -0.0, 1.0, -1.5, 0.1, 123456.789, 1e-300, -2.5e+300,
                                   9.999999e-5, 5e-324};

    for (const char *flags : flag_sets)
        for (const char *width : widths)
            for (const char *precision : precisions) {
                /* The C library drops the "0" flag of an integer that has a precision. */
                bool int_differs = strchr(flags, '0') != nullptr && precision[0] != '\0';

                for (const char *conversion : int_conversions) {
                    if (int_differs)
                        continue;
                    std::string fmt = std::string("%") + flags + width + precision + conversion;
                    for (long long value : int_values) {
                        std::string ours, theirs;
                        if (conversion[0] == 'l' && conversion[1] == 'l') {
                            ours = format(fmt.c_str(), value);
                            theirs = libc_format(fmt.c_str(), value);
                        } else if (conversion[0] == 'l') {
                            ours = format(fmt.c_str(), (long) value);
                            theirs = libc_format(fmt.c_str(), (long) value);
                        } else {
                            ours = format(fmt.c_str(), (int) value);
                            theirs = libc_format(fmt.c_str(), (int) value);
                        }
                        EXPECT_EQ(ours, theirs) << "format: " << fmt << " value " << value;
                    }
                }
                for (const char *conversion : float_conversions) {
                    std::string fmt = std::string("%") + flags + width + precision + conversion;
                    for (double value : float_values)
                        EXPECT_EQ(format(fmt.c_str(), value), libc_format(fmt.c_str(), value))
                            << "format: " << fmt << " value " << value;
                }
                std::string fmt = std::string("%") + flags + width + precision + "s";
                if (strchr(flags, '0') == nullptr) {
                    EXPECT_EQ(format(fmt.c_str(), "hello, world"),
                              libc_format(fmt.c_str(), "hello, world"))
                        << "format: " << fmt;
                }
            }
}

TEST(SnprintfTest, OverlongWidthsAndResultsOverflow)
{
    char buffer[16];

    errno = 0;
    EXPECT_EQ(qz_snprintf(buffer, sizeof(buffer), "ab%99999999999d", 1), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_STREQ(buffer, "ab");

    /* Two widths of INT_MAX need more than an int can report; nothing is stored for them. */
    errno = 0;
    EXPECT_EQ(qz_snprintf(nullptr, 0, "%2147483647d%2147483647d", 1, 2), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(qz_snprintf(nullptr, 0, "%*d", INT_MIN + 1, 1), INT_MAX);
}

TEST(SnprintfTest, UnboundedStringForm)
{
    std::string long_text(3000, 'q');
    char buffer[4000];

    EXPECT_EQ(qz_sprintf(buffer, "<%s|%5d>", long_text.c_str(), 12), 3008);
    EXPECT_EQ(std::string(buffer), "<" + long_text + "|   12>");

    errno = 0;
    EXPECT_EQ(qz_sprintf(buffer, "ok%#x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(buffer, "ok");
}

TEST(SnprintfTest, StreamForms)
{
    char *contents = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&contents, &size);
    ASSERT_NE(stream, nullptr);

    /* More than the 1,024-byte staging buffer, in pieces of every kind. */
    std::string piece(700, 'p');
    int result = qz_fprintf(stream, "%s|%1500d|%s|%c", piece.c_str(), 7, piece.c_str(), '!');
    fclose(stream);
    std::string expected = piece + "|" + std::string(1499, ' ') + "7|" + piece + "|!";
    EXPECT_EQ(result, (int) expected.size());
    EXPECT_EQ(std::string(contents, size), expected);
    free(contents);

    errno = 0;
    EXPECT_EQ(qz_fprintf(nullptr, "x"), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(SnprintfTest, StreamShortWriteFailsWithLibraryErrno)
{
    FILE *stream = fopen("/dev/full", "w");
    if (stream == nullptr)
        GTEST_SKIP() << "no /dev/full";
    setvbuf(stream, nullptr, _IONBF, 0);

    errno = 0;
    std::string text(5000, 'w');
    EXPECT_EQ(qz_fprintf(stream, "%s", text.c_str()), -1);
    EXPECT_EQ(errno, ENOSPC);
    fclose(stream);
}

TEST(SnprintfTest, StrFromD)
{
    char buffer[64];

    EXPECT_EQ(qz_strfromd(buffer, sizeof(buffer), 0, 123.456), 5);
    EXPECT_STREQ(buffer, "1e+02"); /* precision 0 formats with 1 */
    EXPECT_EQ(qz_strfromd(buffer, sizeof(buffer), 40, 0.1), (int) libc_format("%.32g", 0.1).size());
    EXPECT_EQ(std::string(buffer), libc_format("%.32g", 0.1)); /* 40 formats with 32 */
    EXPECT_EQ(qz_strfromd(buffer, sizeof(buffer), 17, -2.5), 4);
    EXPECT_STREQ(buffer, "-2.5");

    qz_strfromd(buffer, sizeof(buffer), 6, NAN);
    EXPECT_STREQ(buffer, "NaN");
    qz_strfromd(buffer, sizeof(buffer), 6, -NAN);
    EXPECT_STREQ(buffer, "NaN");
    qz_strfromd(buffer, sizeof(buffer), 6, -0.0);
    EXPECT_STREQ(buffer, "-0");
    qz_strfromd(buffer, sizeof(buffer), 6, -INFINITY);
    EXPECT_STREQ(buffer, "-Infinity");
    qz_strfromd(buffer, sizeof(buffer), 6, INFINITY);
    EXPECT_STREQ(buffer, "Infinity");

    /* Truncated to the buffer, always terminated, full length returned. */
    EXPECT_EQ(qz_strfromd(buffer, 3, 5, -123.25), 7);
    EXPECT_STREQ(buffer, "-1");
    EXPECT_EQ(qz_strfromd(buffer, 1, 4, 1.0), 1);
    EXPECT_STREQ(buffer, "");
}
