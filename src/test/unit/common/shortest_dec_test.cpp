/*
 * shortest_dec_test.cpp
 *    Shortest decimal output of doubles and floats: exact texts for a table of values
 *    (special values, subnormals, powers of ten, integers, layout boundaries), then
 *    many random values, which must read back to the same bits and must not be longer than
 *    the shortest correctly rounded form that reads back.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>
#include <random>
#include <string>

#include "common/shortest_dec.h"

namespace {

double
double_from_bits(uint64 bits)
{
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

float
float_from_bits(uint32 bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string
double_text(double value)
{
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN];
    int length = double_to_shortest_decimal_buf(value, buffer);
    EXPECT_EQ(length, (int) strlen(buffer));
    return buffer;
}

std::string
float_text(float value)
{
    char buffer[FLOAT_SHORTEST_DECIMAL_LEN];
    int length = float_to_shortest_decimal_buf(value, buffer);
    EXPECT_EQ(length, (int) strlen(buffer));
    return buffer;
}

/* Significant digits of a text, leading and trailing zeros removed. */
std::string
significant_digits(const std::string &text)
{
    std::string digits;
    for (char ch : text) {
        if (ch == 'e' || ch == 'E')
            break;
        if (ch >= '0' && ch <= '9')
            digits += ch;
    }
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return "0";
    digits = digits.substr(first);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return digits;
}

}  // namespace

TEST(ShortestDecimalTest, DoubleTable)
{
    struct Case
    {
        double value;
        const char *expected;
    } cases[] = {
        {1.5, "1.5"},
        {100, "100"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
        {1.5e15, "1.5e+15"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.000123, "0.000123"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {123456.789, "123456.789"},
        {99999999999999.98, "99999999999999.98"},
        {123456789012345.6, "123456789012345.6"},
        {1, "1"},
        {-1, "-1"},
        {7, "7"},
        {9007199254740991.0, "9.007199254740991e+15"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},
        {1e100, "1e+100"},
        {-1e100, "-1e+100"},
        {1e-100, "1e-100"},
        {1e-7, "1e-07"},
        {2.5e-5, "2.5e-05"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
        {5e-324, "5e-324"},
        {1e-323, "1e-323"},
        {2.2250738585072009e-308, "2.225073858507201e-308"}, /* largest subnormal */
        {0.0, "0"},
        {-0.0, "-0"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {NAN, "NaN"},
        {-NAN, "NaN"},
        {1.0e-4 + 1e-20, "0.00010000000000000002"},
        {9.5, "9.5"},
        {0.3, "0.3"},
        {5e-310, "5e-310"},
        {4.940656458412465e-324 * 3, "1.5e-323"},
    };

    for (const Case &test : cases)
        EXPECT_EQ(double_text(test.value), test.expected) << "value " << test.expected;

    /* Powers of ten read as written, in both notations. */
    for (int exponent = -20; exponent <= 22; exponent++) {
        double value = std::stod("1e" + std::to_string(exponent));
        std::string text = double_text(value);
        if (exponent >= 0 && exponent <= 14)
            EXPECT_EQ(text, "1" + std::string(exponent, '0'));
        else if (exponent < 0 && exponent >= -4)
            EXPECT_EQ(text, "0." + std::string(-exponent - 1, '0') + "1");
        else {
            char expected[16];
            qz_snprintf(expected, sizeof(expected), "1e%c%02d", exponent < 0 ? '-' : '+',
                        std::abs(exponent));
            EXPECT_EQ(text, expected);
        }
    }

    /* A NaN with any payload or sign is just NaN. */
    EXPECT_EQ(double_text(double_from_bits(UINT64CONST(0xFFF0000000000001))), "NaN");
    EXPECT_EQ(double_text(double_from_bits(UINT64CONST(0x7FF8000000000123))), "NaN");
}

TEST(ShortestDecimalTest, FloatTable)
{
    struct Case
    {
        float value;
        const char *expected;
    } cases[] = {
        {0.1f, "0.1"},
        {100000.0f, "100000"},
        {1000000.0f, "1e+06"},
        {123456.0f, "123456"},
        {1234567.0f, "1.234567e+06"},
        {16777216.0f, "1.6777216e+07"},
        {3.4028235e38f, "3.4028235e+38"},
        {1.17549435e-38f, "1.1754944e-38"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {1.5f, "1.5"},
        {-2.75f, "-2.75"},
        {1.0f / 3, "0.33333334"},
        {7.038531e-26f, "7.038531e-26"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {NAN, "NaN"},
    };

    for (const Case &test : cases)
        EXPECT_EQ(float_text(test.value), test.expected) << "value " << test.expected;

    EXPECT_EQ(float_text(float_from_bits(1)), "1e-45");           /* smallest subnormal */
    EXPECT_EQ(float_text(float_from_bits(0x007FFFFF)), "1.1754942e-38"); /* largest */
    EXPECT_EQ(float_text(float_from_bits(0xFF800001)), "NaN");
}

TEST(ShortestDecimalTest, BufferForms)
{
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN + 4];

    /* The _bufn form writes no terminator. */
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(double_to_shortest_decimal_bufn(NAN, buffer), 3);
    EXPECT_EQ(std::string(buffer, 4), "NaNx");
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(float_to_shortest_decimal_bufn(-1.25f, buffer), 5);
    EXPECT_EQ(std::string(buffer, 6), "-1.25x");

    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(double_to_shortest_decimal_buf(NAN, buffer), 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("NaN\0", 4));

    /* The longest double text and its terminator fill exactly 25 bytes. */
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(double_to_shortest_decimal_buf(-2.2250738585072014e-308, buffer), 24);
    EXPECT_EQ(buffer[24], '\0');
    EXPECT_EQ(buffer[25], 'x');

    char *text = double_to_shortest_decimal(0.1);
    EXPECT_STREQ(text, "0.1");
    pfree(text);
    text = float_to_shortest_decimal(-3.5e-20f);
    EXPECT_STREQ(text, "-3.5e-20");
    pfree(text);
}

TEST(ShortestDecimalTest, RandomDoublesReadBackAndAreShortest)
{
    std::mt19937_64 random(20240611);
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN];
    char reference[64];

    for (int i = 0; i < 400000; i++) {
        uint64 bits = random();
        double value = double_from_bits(bits);
        if (std::isnan(value))
            continue;
        if (i % 2 == 1)
            value = std::ldexp((double) (bits >> 11), (int) (random() % 120) - 60);

        int length = double_to_shortest_decimal_buf(value, buffer);
        ASSERT_LT(length, DOUBLE_SHORTEST_DECIMAL_LEN);
        double back = strtod(buffer, nullptr);
        ASSERT_EQ(memcmp(&back, &value, sizeof(value)), 0) << buffer;

        if (i % 16 != 0 || value == 0 || std::isinf(value))
            continue;
        /* No shorter correctly rounded form reads back; one of the same length has the
         * same digits. */
        std::string digits = significant_digits(buffer);
        for (int precision = 1; precision <= 17; precision++) {
            qz_snprintf(reference, sizeof(reference), "%.*e", precision - 1, value);
            if (strtod(reference, nullptr) != value)
                continue;
            ASSERT_LE(digits.size(), (size_t) precision) << buffer << " vs " << reference;
            if (digits.size() == (size_t) precision) {
                ASSERT_EQ(digits, significant_digits(reference)) << buffer;
            }
            break;
        }
    }
}

TEST(ShortestDecimalTest, RandomFloatsReadBackAndAreShortest)
{
    std::mt19937 random(777);
    char buffer[FLOAT_SHORTEST_DECIMAL_LEN];
    char reference[64];

    for (int i = 0; i < 400000; i++) {
        uint32 bits = random();
        /* Every fourth value is near a power of two, where the interval is lopsided. */
        if (i % 4 == 0)
            bits = (bits & 0xFF800000u) | (bits & 3);
        float value = float_from_bits(bits);
        if (std::isnan(value))
            continue;

        int length = float_to_shortest_decimal_buf(value, buffer);
        ASSERT_LT(length, FLOAT_SHORTEST_DECIMAL_LEN);
        float back = strtof(buffer, nullptr);
        ASSERT_EQ(memcmp(&back, &value, sizeof(value)), 0) << buffer;

        if (i % 8 != 0 || value == 0 || std::isinf(value))
            continue;
        std::string digits = significant_digits(buffer);
        for (int precision = 1; precision <= 9; precision++) {
            qz_snprintf(reference, sizeof(reference), "%.*e", precision - 1, (double) value);
            if (strtof(reference, nullptr) != value)
                continue;
            ASSERT_LE(digits.size(), (size_t) precision) << buffer << " vs " << reference;
            if (digits.size() == (size_t) precision) {
                ASSERT_EQ(digits, significant_digits(reference)) << buffer;
            }
            break;
        }
    }
}

TEST(ShortestDecimalTest, EveryBinaryExponentReadsBack)
{
    char buffer[DOUBLE_SHORTEST_DECIMAL_LEN];

    /* Each biased exponent with the extreme mantissas exercises every table entry. */
    const uint64 double_mantissas[] = {0, 1, 2, UINT64CONST(0xFFFFFFFFFFFFF),
                                       UINT64CONST(0x8000000000000)};
    for (uint64 exponent = 0; exponent < 2047; exponent++)
        for (uint64 mantissa : double_mantissas) {
            double value = double_from_bits((exponent << 52) | mantissa);
            double_to_shortest_decimal_buf(value, buffer);
            double back = strtod(buffer, nullptr);
            ASSERT_EQ(memcmp(&back, &value, sizeof(value)), 0) << buffer;
        }

    const uint32 float_mantissas[] = {0, 1, 2, 0x7FFFFF, 0x400000};
    for (uint32 exponent = 0; exponent < 255; exponent++)
        for (uint32 mantissa : float_mantissas) {
            float value = float_from_bits((exponent << 23) | mantissa);
            float_to_shortest_decimal_buf(value, buffer);
            float back = strtof(buffer, nullptr);
            ASSERT_EQ(memcmp(&back, &value, sizeof(value)), 0) << buffer;
        }
}
