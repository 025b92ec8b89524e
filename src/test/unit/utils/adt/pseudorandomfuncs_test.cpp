/*
 * pseudorandomfuncs_test.cpp
 *    The random-number functions: setseed makes every generator repeat its sequence, the
 *    integer forms stay within their inclusive bounds and refuse reversed ones, and seeds
 *    outside [-1, 1] are refused without disturbing the sequence in progress.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "error_capture.h"
#include "fmgr.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"

namespace {

void
prandom_seed(double seed)
{
    DirectFunctionCall1(setseed, Float8GetDatum(seed));
}

double
prandom_draw(void)
{
    return DatumGetFloat8(OidFunctionCall0(F_DRANDOM));
}

int32
prandom_int4(int32 low, int32 high)
{
    return DatumGetInt32(DirectFunctionCall2(int4random, Int32GetDatum(low), Int32GetDatum(high)));
}

int64
prandom_int8(int64 low, int64 high)
{
    return DatumGetInt64(DirectFunctionCall2(int8random, Int64GetDatum(low), Int64GetDatum(high)));
}

double
prandom_normal(double mean, double deviation)
{
    return DatumGetFloat8(
        DirectFunctionCall2(drandom_normal, Float8GetDatum(mean), Float8GetDatum(deviation)));
}

/* A mixed run over every generator, as one text per value. */
std::vector<std::string>
prandom_mixed_run(void)
{
    std::vector<std::string> values;
    for (int i = 0; i < 5; i++) {
        values.push_back(std::to_string(prandom_draw()));
        values.push_back(std::to_string(prandom_int4(-1000, 1000)));
        values.push_back(std::to_string(prandom_normal(10, 2)));
        values.push_back(std::to_string(prandom_int8(0, QZ_INT64_MAX)));
    }
    return values;
}

} // namespace

TEST(PseudoRandomFunctions, SetseedMakesEverySequenceRepeatable)
{
    prandom_seed(0.5);
    std::vector<std::string> first = prandom_mixed_run();
    prandom_seed(0.5);
    EXPECT_EQ(prandom_mixed_run(), first);
    prandom_seed(-0.5);
    EXPECT_NE(prandom_mixed_run(), first);

    /* The extremes are seeds like any other. */
    for (double seed : {1.0, -1.0, 0.0}) {
        prandom_seed(seed);
        std::vector<std::string> run = prandom_mixed_run();
        prandom_seed(seed);
        EXPECT_EQ(prandom_mixed_run(), run) << seed;
    }
}

TEST(PseudoRandomFunctions, RefusedSeedsLeaveTheSequenceAlone)
{
    struct Case
    {
        double seed;
        const char *message;
    };
    const Case cases[] = {
        {1.0000001, "setseed parameter 1 is out of allowed range [-1,1]"},
        {-1.5, "setseed parameter -1.5 is out of allowed range [-1,1]"},
        {std::nan(""), "setseed parameter NaN is out of allowed range [-1,1]"},
        {std::numeric_limits<double>::infinity(),
         "setseed parameter Infinity is out of allowed range [-1,1]"},
    };
    prandom_seed(0.25);
    double expected_first = prandom_draw();
    double expected_second = prandom_draw();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        prandom_seed(0.25);
        EXPECT_EQ(prandom_draw(), expected_first);
        ErrorData *error = capture_error([&] { prandom_seed(c.seed); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_EQ(prandom_draw(), expected_second);
    }
}

TEST(PseudoRandomFunctions, IntegersStayWithinInclusiveBounds)
{
    prandom_seed(0.125);
    EXPECT_EQ(prandom_int4(7, 7), 7);
    EXPECT_EQ(prandom_int8(-3, -3), -3);
    EXPECT_EQ(prandom_int4(QZ_INT32_MAX, QZ_INT32_MAX), QZ_INT32_MAX);

    /* A small range is covered entirely, and nothing falls outside it. */
    std::set<int32> seen;
    for (int i = 0; i < 400; i++) {
        int32 value = prandom_int4(-2, 2);
        ASSERT_GE(value, -2);
        ASSERT_LE(value, 2);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 5u);

    /* The full ranges work without overflow. */
    for (int i = 0; i < 100; i++) {
        (void) prandom_int4(QZ_INT32_MIN, QZ_INT32_MAX);
        (void) prandom_int8(QZ_INT64_MIN, QZ_INT64_MAX);
        double value = prandom_draw();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }

    for (auto call : {+[] { (void) prandom_int4(2, 1); }, +[] { (void) prandom_int8(0, -1); }}) {
        ErrorData *error = capture_error(call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "lower bound must be less than or equal to upper bound");
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    }
}

TEST(PseudoRandomFunctions, NormalDrawsFollowMeanAndDeviation)
{
    prandom_seed(0.75);
    double sum = 0;
    double squares = 0;
    const int count = 20000;
    for (int i = 0; i < count; i++) {
        double value = prandom_normal(100, 5);
        sum += value;
        squares += value * value;
    }
    double mean = sum / count;
    double deviation = std::sqrt(squares / count - mean * mean);
    EXPECT_NEAR(mean, 100, 0.2);
    EXPECT_NEAR(deviation, 5, 0.2);

    /* A zero deviation gives the mean itself. */
    EXPECT_EQ(prandom_normal(-3.5, 0), -3.5);
}

namespace {

std::string
prandom_numeric(const char *low, const char *high)
{
    auto read = [](const char *text) {
        return DirectFunctionCall3(numeric_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                                   Int32GetDatum(-1));
    };
    Datum value = DirectFunctionCall2(numeric_random, read(low), read(high));
    return DatumGetCString(DirectFunctionCall1(numeric_out, value));
}

TEST(PseudoRandomFunctions, NumericsStayWithinBoundsAtTheLargerScale)
{
    prandom_seed(0.25);
    std::set<std::string> seen;
    for (int i = 0; i < 200; i++) {
        std::string value = prandom_numeric("-1.5", "1.50");
        /* Two decimals, the larger scale of the bounds. */
        ASSERT_EQ(value.size() - value.find('.'), 3u) << value;
        double number = std::stod(value);
        ASSERT_GE(number, -1.5);
        ASSERT_LE(number, 1.5);
        seen.insert(value);
    }
    EXPECT_GT(seen.size(), 100u);
    EXPECT_EQ(prandom_numeric("7.25", "7.25"), "7.25");

    /* The same seed repeats the sequence, also across a refused call in between. */
    prandom_seed(-0.5);
    std::vector<std::string> first = {prandom_numeric("0", "1000000000000000000000"),
                                      prandom_numeric("0", "1000000000000000000000")};
    prandom_seed(-0.5);
    std::string again = prandom_numeric("0", "1000000000000000000000");
    const struct
    {
        const char *low;
        const char *high;
        const char *message;
    } refused[] = {
        {"NaN", "1", "lower bound cannot be NaN"},
        {"0", "Infinity", "upper bound cannot be infinity"},
        {"2", "1", "lower bound must be less than or equal to upper bound"},
    };
    for (const auto &r : refused) {
        ErrorData *error = capture_error([&] { prandom_numeric(r.low, r.high); });
        ASSERT_NE(error, nullptr) << r.low << " " << r.high;
        EXPECT_STREQ(error->message, r.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    }
    EXPECT_EQ(again, first[0]);
    EXPECT_EQ(prandom_numeric("0", "1000000000000000000000"), first[1]);
}

} // namespace
