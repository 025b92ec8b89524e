/*
 * float_test.cpp
 *    The floating-point types: text input with its special spellings and range errors,
 *    output in both modes of extra_float_digits, the checked arithmetic, the total order
 *    with NaN last (operators, B-tree comparison and sort support), the binary bit
 *    patterns, conversions and rounding, width_bucket and the window-frame range tests.
 */
#include "adt_test_support.h"

#include <algorithm>
#include <cmath>

#include "utils/float.h"
#include "utils/sortsupport.h"

namespace {

class FloatTest : public AdtTest
{
protected:
    int saved_extra_float_digits = 1;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_extra_float_digits = extra_float_digits;
    }
    void TearDown() override
    {
        extra_float_digits = saved_extra_float_digits;
        AdtTest::TearDown();
    }
};

/* Bit-for-bit equality, so that -0 and NaN are told apart. */
bool
same_double(double a, double b)
{
    return memcmp(&a, &b, sizeof(a)) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST_F(FloatTest, DoubleInput)
{
    struct
    {
        const char *text;
        const char *sqlstate; /* null: accepted */
        double value;
        const char *message;
    } cases[] = {
        {" 1.5 ", nullptr, 1.5, nullptr},
        {"NaN", nullptr, NAN, nullptr},
        {"nan", nullptr, NAN, nullptr},
        {"-Infinity", nullptr, -INFINITY, nullptr},
        {"+inf", nullptr, INFINITY, nullptr},
        {"INF", nullptr, INFINITY, nullptr},
        {"  -inf  ", nullptr, -INFINITY, nullptr},
        {"4e-320", nullptr, 4e-320, nullptr},
        {"-0", nullptr, -0.0, nullptr},
        {"infinit", "22P02", 0, "invalid input syntax for type double precision: \"infinit\""},
        {"Infinityx", "22P02", 0, "invalid input syntax for type double precision: \"Infinityx\""},
        {"", "22P02", 0, "invalid input syntax for type double precision: \"\""},
        {"   ", "22P02", 0, "invalid input syntax for type double precision: \"   \""},
        {"1.5x", "22P02", 0, "invalid input syntax for type double precision: \"1.5x\""},
        {"1e400", "22003", 0, "\"1e400\" is out of range for type double precision"},
        {"-1e400", "22003", 0, "\"-1e400\" is out of range for type double precision"},
        {" 1e-400 tail", "22003", 0, "\"1e-400\" is out of range for type double precision"},
    };
    for (const auto &c : cases) {
        InputResult r = read_input(float8in, c.text);
        if (c.sqlstate == nullptr) {
            ASSERT_TRUE(r.ok) << c.text << ": " << r.message;
            EXPECT_TRUE(same_double(DatumGetFloat8(r.value), c.value)) << c.text;
        } else {
            EXPECT_FALSE(r.ok) << c.text;
            EXPECT_EQ(r.sqlstate, c.sqlstate) << c.text;
            EXPECT_EQ(r.message, c.message) << c.text;
        }
    }
}

TEST_F(FloatTest, RealInputRoundsOnceToSinglePrecision)
{
    InputResult r = read_input(float4in, "0.1");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(DatumGetFloat4(r.value), 0.1f);
    /* Halfway between two floats when read as a double first; directly it rounds up. */
    r = read_input(float4in, "1.000000059604644775390625000001");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(DatumGetFloat4(r.value), 1.00000012f);

    r = read_input(float4in, "1e39");
    EXPECT_EQ(r.message, "\"1e39\" is out of range for type real");
    r = read_input(float4in, "1e-50");
    EXPECT_EQ(r.message, "\"1e-50\" is out of range for type real");
    r = read_input(float4in, "1e-45");
    EXPECT_TRUE(r.ok) << r.message;
    r = read_input(float4in, "-Infinity");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(DatumGetFloat4(r.value), -INFINITY);
    r = read_input(float4in, "abc");
    EXPECT_EQ(r.message, "invalid input syntax for type real: \"abc\"");
}

TEST_F(FloatTest, InternalInputWithEndPosition)
{
    char text[] = " 2.5 , 3";
    char *end;
    EXPECT_EQ(float8in_internal(text, &end, "point", "(2.5, 3)", nullptr), 2.5);
    EXPECT_STREQ(end, ", 3");
    auto [sqlstate, message] = error_of([] {
        char bad[] = "x";
        float8in_internal(bad, nullptr, "point", "(x,1)", nullptr);
    });
    EXPECT_EQ(message, "invalid input syntax for type point: \"(x,1)\"");
}

TEST_F(FloatTest, OutputInBothModes)
{
    double sum = DatumGetFloat8(
        DirectFunctionCall2(float8pl, Float8GetDatum(0.1), Float8GetDatum(0.2)));

    extra_float_digits = 1;
    EXPECT_EQ(output_text(float8out, Float8GetDatum(sum)), "0.30000000000000004");
    EXPECT_EQ(output_text(float4out, Float4GetDatum(0.1f)), "0.1");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(-0.0)), "-0");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(NAN)), "NaN");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(-INFINITY)), "-Infinity");
    EXPECT_EQ(output_text(float4out, Float4GetDatum(INFINITY)), "Infinity");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(1e300)), "1e+300");

    extra_float_digits = 0;
    EXPECT_EQ(output_text(float8out, Float8GetDatum(sum)), "0.3");
    EXPECT_EQ(output_text(float4out, Float4GetDatum(0.1f)), "0.1");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(M_PI)), "3.14159265358979");
    EXPECT_EQ(output_text(float4out, Float4GetDatum((float) M_PI)), "3.14159");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(-0.0)), "-0");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(NAN)), "NaN");
    EXPECT_EQ(output_text(float8out, Float8GetDatum(-INFINITY)), "-Infinity");

    extra_float_digits = -5;
    EXPECT_EQ(output_text(float8out, Float8GetDatum(M_PI)), "3.141592654");
    EXPECT_EQ(output_text(float4out, Float4GetDatum((float) M_PI)), "3");
    extra_float_digits = -15;
    EXPECT_EQ(output_text(float8out, Float8GetDatum(M_PI)), "3");

    extra_float_digits = 1;
    char *text = float8out_internal(2.5);
    EXPECT_STREQ(text, "2.5");
}

TEST_F(FloatTest, CheckedArithmetic)
{
    struct
    {
        QzFunction function;
        double a, b;
        const char *error; /* null: the result below */
        double result;
    } cases[] = {
        {float8mul, 1e308, 10, "value out of range: overflow", 0},
        {float8mul, 1e-308, 1e-20, "value out of range: underflow", 0},
        {float8div, 1, 0, "division by zero", 0},
        {float8div, NAN, 0, nullptr, NAN},
        {float8div, 0, INFINITY, nullptr, 0},
        {float8div, 1e308, 1e-10, "value out of range: overflow", 0},
        {float8div, 1e-308, 1e100, "value out of range: underflow", 0},
        {float8div, INFINITY, 2, nullptr, INFINITY},
        {float8mul, INFINITY, 0, nullptr, NAN},
        {float8pl, INFINITY, 1, nullptr, INFINITY},
        {float8mi, INFINITY, INFINITY, nullptr, NAN},
        {float8pl, 1e308, 1e308, "value out of range: overflow", 0},
        {float8mi, -1e308, 1e308, "value out of range: overflow", 0},
        {float8pl, 0.1, 0.2, nullptr, 0.30000000000000004},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall2(c.function, Float8GetDatum(c.a), Float8GetDatum(c.b));
        });
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error) << c.a << " " << c.b;
            EXPECT_EQ(sqlstate, c.error[0] == 'd' ? "22012" : "22003");
        } else {
            EXPECT_EQ(message, "") << c.a << " " << c.b;
            EXPECT_TRUE(same_double(DatumGetFloat8(result), c.result)) << c.a << " " << c.b;
        }
    }

    /* Real arithmetic is checked in single precision. */
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall2(float4mul, Float4GetDatum(1e38f), Float4GetDatum(10.0f));
              }).second,
              "value out of range: overflow");
    /* A mixed operation is done in double precision: no overflow. */
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float48mul, Float4GetDatum(1e38f),
                                                 Float8GetDatum(10.0))),
              (double) 1e38f * 10.0);
}

TEST_F(FloatTest, TotalOrderWithNaNLast)
{
    const double values[] = {-INFINITY, -1e308, -1.0, -0.0, 0.0, 4e-320, 1.0, 1e308, INFINITY, NAN};
    const int rank[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8}; /* -0 and 0 are equal */
    int count = (int) lengthof(values);

    for (int i = 0; i < count; i++) {
        for (int j = 0; j < count; j++) {
            Datum a = Float8GetDatum(values[i]);
            Datum b = Float8GetDatum(values[j]);
            int expected = rank[i] < rank[j] ? -1 : rank[i] > rank[j] ? 1 : 0;
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat8cmp, a, b)), expected);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8eq, a, b)), expected == 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8ne, a, b)), expected != 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8lt, a, b)), expected < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8le, a, b)), expected <= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8gt, a, b)), expected > 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float8ge, a, b)), expected >= 0);

            /* The real and the mixed forms agree where the values are representable. */
            float fa = (float) values[i];
            float fb = (float) values[j];
            int expected_real = float8_cmp_internal((double) fa, (double) fb);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat4cmp, Float4GetDatum(fa),
                                                        Float4GetDatum(fb))),
                      expected_real);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat48cmp, Float4GetDatum(fa), b)),
                      float8_cmp_internal((double) fa, values[j]));
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btfloat84cmp, a, Float4GetDatum(fb))),
                      float8_cmp_internal(values[i], (double) fb));
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(float4lt, Float4GetDatum(fa),
                                                       Float4GetDatum(fb))),
                      expected_real < 0);
        }
    }

    /* NaN is always the larger and never the smaller. */
    EXPECT_TRUE(std::isnan(DatumGetFloat8(
        DirectFunctionCall2(float8larger, Float8GetDatum(INFINITY), Float8GetDatum(NAN)))));
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(float8smaller, Float8GetDatum(NAN),
                                                 Float8GetDatum(INFINITY))),
              INFINITY);
    EXPECT_TRUE(std::isnan(DatumGetFloat4(
        DirectFunctionCall2(float4larger, Float4GetDatum(NAN), Float4GetDatum(1.0f)))));
}

TEST_F(FloatTest, SortSupportSortsNaNLast)
{
    for (QzFunction support : {btfloat8sortsupport, btfloat4sortsupport}) {
        bool is_double = support == btfloat8sortsupport;
        SortSupportData ssup = {};
        ssup.memoryContext = CurrentMemoryContext;
        DirectFunctionCall1(support, PointerGetDatum(&ssup));
        ASSERT_NE(ssup.comparator, nullptr);
        EXPECT_EQ(ssup.abbreviationConverter, nullptr);

        std::vector<double> input = {3.0, NAN, -INFINITY, 0.0, INFINITY, -2.5, NAN, 1.0};
        std::vector<Datum> data;
        for (double v : input)
            data.push_back(is_double ? Float8GetDatum(v) : Float4GetDatum((float) v));
        std::sort(data.begin(), data.end(), [&](Datum x, Datum y) {
            return ssup.comparator(x, y, &ssup) < 0;
        });
        std::vector<double> sorted;
        for (Datum d : data)
            sorted.push_back(is_double ? DatumGetFloat8(d) : (double) DatumGetFloat4(d));
        EXPECT_EQ(sorted[0], -INFINITY);
        EXPECT_EQ(sorted[5], INFINITY);
        EXPECT_TRUE(std::isnan(sorted[6]) && std::isnan(sorted[7]));
    }
}

TEST_F(FloatTest, BinaryFormIsTheBitPattern)
{
    EXPECT_EQ(send_bytes(float8send, Float8GetDatum(0.1)),
              (std::vector<uint8>{0x3f, 0xb9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a}));
    EXPECT_EQ(send_bytes(float4send, Float4GetDatum(-0.0f)), (std::vector<uint8>{0x80, 0, 0, 0}));

    /* A NaN payload and a negative zero come back bit for bit. */
    uint64 payload_bits = UINT64CONST(0x7FF8000000000123);
    double payload;
    memcpy(&payload, &payload_bits, sizeof(payload));
    Datum back = DirectFunctionCall1(
        float8recv, PointerGetDatum(message_of(send_bytes(float8send, Float8GetDatum(payload)))));
    uint64 back_bits;
    double back_value = DatumGetFloat8(back);
    memcpy(&back_bits, &back_value, sizeof(back_bits));
    EXPECT_EQ(back_bits, payload_bits);

    back = DirectFunctionCall1(
        float4recv, PointerGetDatum(message_of(send_bytes(float4send, Float4GetDatum(-0.0f)))));
    EXPECT_TRUE(std::signbit(DatumGetFloat4(back)));
}

TEST_F(FloatTest, ConversionsAndRounding)
{
    EXPECT_EQ(error_of([] { DirectFunctionCall1(dtof, Float8GetDatum(1e300)); }).second,
              "value out of range: overflow");
    EXPECT_EQ(error_of([] { DirectFunctionCall1(dtof, Float8GetDatum(1e-300)); }).second,
              "value out of range: underflow");
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(dtof, Float8GetDatum(INFINITY))), INFINITY);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(ftod, Float4GetDatum(0.1f))), (double) 0.1f);

    struct
    {
        QzFunction function;
        double argument, result;
    } cases[] = {
        {dround, 2.5, 2.0},    {dround, 3.5, 4.0},  {dround, -0.5, -0.0}, {dtrunc, -1.7, -1.0},
        {dtrunc, 1.7, 1.0},    {dceil, -1.5, -1.0}, {dfloor, -1.5, -2.0}, {dsign, NAN, 0.0},
        {dsign, -3.0, -1.0},   {dsign, 0.5, 1.0},   {dsign, -0.0, 0.0},   {float8abs, -0.0, 0.0},
        {float8um, 0.0, -0.0}, {float8up, -2.0, -2.0},
    };
    for (const auto &c : cases) {
        double result = DatumGetFloat8(DirectFunctionCall1(c.function, Float8GetDatum(c.argument)));
        EXPECT_TRUE(same_double(result, c.result)) << c.argument << " gave " << result;
    }
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(dpi, 0)), 3.141592653589793);
    EXPECT_EQ(is_infinite(-INFINITY), -1);
    EXPECT_EQ(is_infinite(NAN), 0);
}

TEST_F(FloatTest, WidthBucket)
{
    struct
    {
        double operand, low, high;
        int32 count;
        const char *error;
        int32 result;
    } cases[] = {
        {5, 0, 10, 5, nullptr, 3},
        {10, 0, 10, 5, nullptr, 6},
        {-1, 0, 10, 5, nullptr, 0},
        {0, 0, 10, 5, nullptr, 1},
        {9.999999999999998, 0, 10, 5, nullptr, 5},
        {5, 10, 0, 5, nullptr, 3},
        {10, 10, 0, 5, nullptr, 1},
        {0, 10, 0, 5, nullptr, 6},
        {11, 10, 0, 5, nullptr, 0},
        {INFINITY, 0, 10, 5, nullptr, 6},
        {-INFINITY, 0, 10, 5, nullptr, 0},
        {0, -1e308, 1e308, 10, nullptr, 6},
        {-1e308, -1e308, 1e308, 10, nullptr, 1},
        {0, 1e308, -1e308, 10, nullptr, 6},
        {11, 0, 10, 2147483647, "integer out of range", 0},
        {5, 0, 10, 0, "count must be greater than zero", 0},
        {NAN, 0, 10, 5, "operand, lower bound, and upper bound cannot be NaN", 0},
        {5, NAN, 10, 5, "operand, lower bound, and upper bound cannot be NaN", 0},
        {5, 0, INFINITY, 5, "lower and upper bounds must be finite", 0},
        {5, 3, 3, 5, "lower bound cannot equal upper bound", 0},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall4(width_bucket_float8, Float8GetDatum(c.operand),
                                         Float8GetDatum(c.low), Float8GetDatum(c.high),
                                         Int32GetDatum(c.count));
        });
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error) << c.operand << " " << c.low << " " << c.high;
            EXPECT_EQ(sqlstate, c.error[0] == 'i' ? "22003" : "2201G");
        } else {
            EXPECT_EQ(message, "") << c.operand;
            EXPECT_EQ(DatumGetInt32(result), c.result)
                << c.operand << " " << c.low << " " << c.high << " " << c.count;
        }
    }
}

TEST_F(FloatTest, FrameRangeTests)
{
    /* An infinitely preceding bound from +Infinity includes every value. */
    for (double value : {(double) -INFINITY, -1.0, 0.0, 1e308, (double) INFINITY}) {
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall5(
            in_range_float8_float8, Float8GetDatum(value), Float8GetDatum(INFINITY),
            Float8GetDatum(INFINITY), BoolGetDatum(true), BoolGetDatum(false))))
            << value;
    }
    struct
    {
        double value, base, offset;
        bool sub, less, expected;
    } cases[] = {
        {NAN, NAN, 1, false, true, true},
        {NAN, 5, 1, false, true, false},
        {NAN, 5, 1, false, false, true},
        {5, NAN, 1, false, true, true},
        {5, NAN, 1, false, false, false},
        {6, 5, 1, false, true, true},
        {6.5, 5, 1, false, true, false},
        {4, 5, 1, true, false, true},
        {-INFINITY, -INFINITY, INFINITY, false, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall5(in_range_float8_float8, Float8GetDatum(c.value),
                                                   Float8GetDatum(c.base), Float8GetDatum(c.offset),
                                                   BoolGetDatum(c.sub), BoolGetDatum(c.less))),
                  c.expected)
            << c.value << " " << c.base << " " << c.offset;
        EXPECT_EQ(DatumGetBool(DirectFunctionCall5(
                      in_range_float4_float8, Float4GetDatum((float) c.value),
                      Float4GetDatum((float) c.base), Float8GetDatum(c.offset),
                      BoolGetDatum(c.sub), BoolGetDatum(c.less))),
                  c.expected);
    }
    for (double offset : {-1.0, (double) NAN}) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall5(in_range_float8_float8, Float8GetDatum(1), Float8GetDatum(1),
                                Float8GetDatum(offset), BoolGetDatum(false), BoolGetDatum(true));
        });
        EXPECT_EQ(sqlstate, "22013");
        EXPECT_EQ(message, "invalid preceding or following size in window function");
    }
}

} // namespace
