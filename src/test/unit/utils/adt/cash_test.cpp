/*
 * cash_test.cpp
 *    The money type: text input and output under the default conventions and under real and
 *    adjusted locale conventions, the sign placements, the checked arithmetic and its
 *    rounding, the numeric and integer conversions, the English spelling, and the
 *    conventions cache following lc_monetary (also after a locale it cannot load).
 */
#include "adt_test_support.h"

#include <clocale>
#include <cstdlib>
#include <functional>

#include "utils/cash.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

namespace {

bool
money_locale_available(const char *name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, (locale_t) 0);
    if (locale == (locale_t) 0)
        return false;
    freelocale(locale);
    return true;
}

/* Sets lc_monetary as the settings machinery does: the new value, then the assign hook. */
void
money_set_locale(const char *name)
{
    static char value[64];
    snprintf(value, sizeof(value), "%s", name);
    locale_monetary = value;
    assign_locale_monetary(value, nullptr);
}

/* Replaces one string of the cached conventions; the cache frees it at its next rebuild. */
void
money_set_convention(char **member, const char *value)
{
    free(*member);
    *member = strdup(value);
}

class CashTest : public AdtTest
{
protected:
    void SetUp() override
    {
        AdtTest::SetUp();
        money_set_locale("C");
    }
    void TearDown() override
    {
        money_set_locale("C");
        AdtTest::TearDown();
    }
};

std::string
money_out(Cash value)
{
    return output_text(cash_out, CashGetDatum(value));
}

Cash
money_in(const char *text)
{
    InputResult result = read_input(cash_in, text);
    EXPECT_TRUE(result.ok) << text << ": " << result.message;
    return DatumGetCash(result.value);
}

std::string
money_words(Cash value)
{
    return TextDatumGetCString(DirectFunctionCall1(cash_words, CashGetDatum(value)));
}

} // namespace

TEST_F(CashTest, DefaultConventionsReadAndWriteAmounts)
{
    struct Case
    {
        const char *input;
        Cash stored;
        const char *output;
    } cases[] = {
        {"$1,234.567", 123457, "$1,234.57"},     /* third fraction digit rounds */
        {"(12.3)", -1230, "-$12.30"},            /* parentheses mean negative */
        {"12.3-", -1230, "-$12.30"},             /* trailing sign */
        {"-92233720368547758.08", INT64_MIN, "-$92,233,720,368,547,758.08"},
        {"92233720368547758.07", INT64_MAX, "$92,233,720,368,547,758.07"},
        {"0", 0, "$0.00"},
        {"  $ 7 ", 700, "$7.00"},
        {"1,2.3,4", 1234, "$12.34"},              /* separators ignored anywhere */
        {"-0.005", -1, "-$0.01"},                 /* half rounds away from zero */
        {"0.004999", 0, "$0.00"},                 /* only the first dropped digit counts */
        {"+5 $", 500, "$5.00"},
        {"123456789", 12345678900, "$123,456,789.00"},
    };
    for (const Case &c : cases) {
        Cash value = money_in(c.input);
        EXPECT_EQ(value, c.stored) << c.input;
        EXPECT_EQ(money_out(value), c.output) << c.input;
    }
}

TEST_F(CashTest, BadInputIsSyntaxOrRangeErrorAndSoft)
{
    struct Case
    {
        const char *input;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"1.2.3", "22P02", "invalid input syntax for type money: \"1.2.3\""},
        {"12x", "22P02", "invalid input syntax for type money: \"12x\""},
        {"5 $ x", "22P02", "invalid input syntax for type money: \"5 $ x\""},
        /* The most negative magnitude cannot be made positive. */
        {"92233720368547758.08", "22003",
         "value \"92233720368547758.08\" is out of range for type money"},
        {"100000000000000000", "22003",
         "value \"100000000000000000\" is out of range for type money"},
        /* Rounding up past the most negative value. */
        {"-92233720368547758.085", "22003",
         "value \"-92233720368547758.085\" is out of range for type money"},
        /* Padding the missing fraction digits overflows. */
        {"-922337203685477580", "22003",
         "value \"-922337203685477580\" is out of range for type money"},
    };
    for (const Case &c : cases) {
        InputResult result = read_input(cash_in, c.input);
        EXPECT_FALSE(result.ok) << c.input;
        EXPECT_EQ(result.sqlstate, c.sqlstate) << c.input;
        EXPECT_EQ(result.message, c.message) << c.input;
    }
}

TEST_F(CashTest, SignPlacementFollowsTheConventions)
{
    struct lconv *conventions = QZLC_localeconv();
    money_set_convention(&conventions->positive_sign, "+");
    money_set_convention(&conventions->negative_sign, "~");

    struct Case
    {
        int sign_position;
        int precedes;
        int separated;
        const char *negative;
        const char *positive;
    } cases[] = {
        {0, 1, 0, "($12.30)", "($12.30)"},
        {0, 0, 1, "(12.30 $)", "(12.30 $)"},
        {1, 1, 0, "~$12.30", "+$12.30"},
        {1, 0, 2, "~ 12.30$", "+ 12.30$"},
        {1, 1, 1, "~$ 12.30", "+$ 12.30"},
        {2, 1, 2, "$12.30 ~", "$12.30 +"},
        {2, 0, 1, "12.30 $~", "12.30 $+"},
        {3, 1, 0, "~$12.30", "+$12.30"},
        {3, 0, 2, "12.30~ $", "12.30+ $"},
        {4, 1, 1, "$~ 12.30", "$+ 12.30"},
        {4, 0, 0, "12.30$~", "12.30$+"},
        {7, 1, 0, "~$12.30", "+$12.30"}, /* unknown positions behave as 1 */
    };
    for (const Case &c : cases) {
        conventions->n_sign_posn = conventions->p_sign_posn = (char) c.sign_position;
        conventions->n_cs_precedes = conventions->p_cs_precedes = (char) c.precedes;
        conventions->n_sep_by_space = conventions->p_sep_by_space = (char) c.separated;
        EXPECT_EQ(money_out(-1230), c.negative) << c.sign_position << c.precedes << c.separated;
        EXPECT_EQ(money_out(1230), c.positive) << c.sign_position << c.precedes << c.separated;
    }
    /* The configured signs are read back by input too. */
    EXPECT_EQ(money_in("~1"), -100);
    EXPECT_EQ(money_in("1~"), -100);
}

TEST_F(CashTest, FractionDigitsAndGroupingComeFromTheConventions)
{
    struct lconv *conventions = QZLC_localeconv();

    conventions->frac_digits = 0;
    EXPECT_EQ(money_in("1234.5"), 1235);
    EXPECT_EQ(money_out(1234567), "$1,234,567");
    EXPECT_EQ(money_out(0), "$0");

    conventions->frac_digits = 3;
    money_set_convention(&conventions->mon_grouping, "\x02");
    EXPECT_EQ(money_in("1.5"), 1500);
    EXPECT_EQ(money_out(-1234567), "-$12,34.567");

    /* Out-of-range counts fall back to two fraction digits and groups of three. */
    conventions->frac_digits = 11;
    money_set_convention(&conventions->mon_grouping, "\x07");
    EXPECT_EQ(money_out(1234567), "$12,345.67");

    /* A long multi-byte separator with groups of one does not overrun the digit buffer. */
    conventions->frac_digits = 0;
    money_set_convention(&conventions->mon_grouping, "\x01");
    money_set_convention(&conventions->mon_thousands_sep,
                         "\xe2\x80\xaf\xe2\x80\xaf\xe2\x80\xaf");
    std::string text = money_out(INT64_MIN);
    EXPECT_EQ(text.size(), 1 + 1 + 19 + 18 * 9u);
    EXPECT_EQ(money_in(text.c_str()), INT64_MIN);
}

TEST_F(CashTest, RealLocaleConventionsAndTheirChange)
{
    if (!money_locale_available("tr_TR.UTF-8"))
        GTEST_SKIP() << "locale tr_TR.UTF-8 not installed";

    /* Decimal comma, full-stop groups, a three-byte symbol after the number. */
    money_set_locale("tr_TR.UTF-8");
    EXPECT_EQ(money_out(-123457), "-1.234,57 \xe2\x82\xba");
    EXPECT_EQ(money_in("1.234,567 \xe2\x82\xba"), 123457);
    EXPECT_EQ(money_in("\xe2\x82\xba 2,5"), 250);

    /* Changing the setting rebuilds the conventions on the next call. */
    money_set_locale("C");
    EXPECT_EQ(money_out(-123457), "-$1,234.57");
}

TEST_F(CashTest, UnloadableLocaleFailsAndLeavesTheCacheUsable)
{
    money_set_locale("no_such_locale");
    auto [sqlstate, message] = error_of([] { money_out(100); });
    EXPECT_EQ(sqlstate, "XX000");
    EXPECT_EQ(message.rfind("could not get lconv for LC_MONETARY = \"no_such_locale\", "
                            "LC_NUMERIC = \"C\": ",
                            0),
              0u)
        << message;
    /* Still failing while the setting stays, then working once it is repaired. */
    EXPECT_NE(error_of([] { money_out(100); }).first, "");
    money_set_locale("C");
    EXPECT_EQ(money_out(100), "$1.00");
}

TEST_F(CashTest, BinaryFormIsBigEndianAndRoundTrips)
{
    EXPECT_EQ(send_bytes(cash_send, CashGetDatum(INT64_MIN)),
              (std::vector<uint8>{0x80, 0, 0, 0, 0, 0, 0, 0}));
    for (Cash value : {INT64_MIN, (Cash) -1, (Cash) 0, (Cash) 123457, INT64_MAX}) {
        StringInfo buf = message_of(send_bytes(cash_send, CashGetDatum(value)));
        EXPECT_EQ(DatumGetCash(DirectFunctionCall1(cash_recv, PointerGetDatum(buf))), value);
    }
}

TEST_F(CashTest, ComparisonIsSignedSixtyFourBit)
{
    Datum low = CashGetDatum(INT64_MIN);
    Datum high = CashGetDatum(1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(cash_cmp, low, high)), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(cash_cmp, high, low)), 1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(cash_cmp, high, high)), 0);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(cash_lt, low, high)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(cash_ge, low, high)));
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cashlarger, low, high)), 1);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cashsmaller, low, high)), INT64_MIN);
}

TEST_F(CashTest, FloatProductsRoundHalfToEven)
{
    struct Case
    {
        float8 factor;
        Cash expected;
    } cases[] = {
        {0.005, 0}, {0.015, 2}, {0.025, 2}, {-0.015, -2}, {2.5, 250},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cash_mul_flt8, CashGetDatum(100),
                                                   Float8GetDatum(c.factor))),
                  c.expected)
            << c.factor;
        EXPECT_EQ(DatumGetCash(DirectFunctionCall2(flt8_mul_cash, Float8GetDatum(c.factor),
                                                   CashGetDatum(100))),
                  c.expected)
            << c.factor;
    }
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cash_div_flt4, CashGetDatum(100),
                                               Float4GetDatum(3.0f))),
              33);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(flt4_mul_cash, Float4GetDatum(0.5f),
                                               CashGetDatum(5))),
              2);
}

TEST_F(CashTest, ArithmeticErrors)
{
    Datum most = CashGetDatum(INT64_MAX);
    Datum least = CashGetDatum(INT64_MIN);
    Datum one = CashGetDatum(1);
    struct Case
    {
        const char *what;
        std::function<void()> body;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"sum", [&] { DirectFunctionCall2(cash_pl, most, one); }, "22003", "money out of range"},
        {"difference", [&] { DirectFunctionCall2(cash_mi, least, one); }, "22003",
         "money out of range"},
        {"int8 product", [&] { DirectFunctionCall2(cash_mul_int8, most, Int64GetDatum(2)); },
         "22003", "money out of range"},
        {"int2 product", [&] { DirectFunctionCall2(int2_mul_cash, Int16GetDatum(-1), least); },
         "22003", "money out of range"},
        {"int4 quotient by zero",
         [&] { DirectFunctionCall2(cash_div_int4, one, Int32GetDatum(0)); }, "22012",
         "division by zero"},
        {"most negative by -1",
         [&] { DirectFunctionCall2(cash_div_int8, least, Int64GetDatum(-1)); }, "22003",
         "money out of range"},
        {"money by zero money", [&] { DirectFunctionCall2(cash_div_cash, one, CashGetDatum(0)); },
         "22012", "division by zero"},
        {"float8 quotient by zero",
         [&] { DirectFunctionCall2(cash_div_flt8, one, Float8GetDatum(0.0)); }, "22012",
         "division by zero"},
        {"float product past 2^63",
         [&] { DirectFunctionCall2(cash_mul_flt8, most, Float8GetDatum(1.0)); }, "22003",
         "money out of range"},
        {"float product NaN",
         [&] { DirectFunctionCall2(cash_mul_flt8, one, Float8GetDatum(NAN)); }, "22003",
         "money out of range"},
        {"float product overflow",
         [&] { DirectFunctionCall2(cash_mul_flt8, most, Float8GetDatum(1e308)); }, "22003",
         "value out of range: overflow"},
        {"float quotient overflow",
         [&] { DirectFunctionCall2(cash_div_flt8, most, Float8GetDatum(1e-300)); }, "22003",
         "value out of range: overflow"},
    };
    for (const Case &c : cases) {
        auto [sqlstate, message] = error_of(c.body);
        EXPECT_EQ(sqlstate, c.sqlstate) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    /* The quotient truncates toward zero; the most negative value by 1 is itself. */
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cash_div_int2, CashGetDatum(-7),
                                               Int16GetDatum(2))),
              -3);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall2(cash_div_int8, least, Int64GetDatum(1))),
              INT64_MIN);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(cash_div_cash, CashGetDatum(1),
                                                 CashGetDatum(4))),
              0.25);
}

TEST_F(CashTest, ConversionsFollowTheFractionDigits)
{
    auto as_numeric_text = [](Cash value) {
        return output_text(numeric_out, DirectFunctionCall1(cash_numeric, CashGetDatum(value)));
    };
    auto from_numeric = [](const char *text) {
        Datum number = DirectFunctionCall3(numeric_in, CStringGetDatum(text),
                                           ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        return DatumGetCash(DirectFunctionCall1(numeric_cash, number));
    };

    EXPECT_EQ(as_numeric_text(123457), "1234.57");
    EXPECT_EQ(as_numeric_text(100), "1.00");
    EXPECT_EQ(as_numeric_text(INT64_MIN), "-92233720368547758.08");
    EXPECT_EQ(from_numeric("1234.565"), 123457);
    EXPECT_EQ(from_numeric("-0.015"), -2);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(int4_cash, Int32GetDatum(-5))), -500);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(int8_cash, Int64GetDatum(7))), 700);
    EXPECT_EQ(error_of([&] { from_numeric("92233720368547758.08"); }).second,
              "bigint out of range");
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall1(int8_cash, Int64GetDatum(INT64_MAX / 10));
              }).second,
              "bigint out of range");

    QZLC_localeconv()->frac_digits = 0;
    EXPECT_EQ(as_numeric_text(123457), "123457");
    EXPECT_EQ(from_numeric("2.5"), 3);
    EXPECT_EQ(DatumGetCash(DirectFunctionCall1(int8_cash, Int64GetDatum(INT64_MAX))),
              INT64_MAX);
}

TEST_F(CashTest, WordsSpellDollarsAndCents)
{
    struct Case
    {
        Cash value;
        const char *words;
    } cases[] = {
        {100000, "One thousand  dollars and zero cents"},
        {101, "One dollar and one cent"},
        {11005, "One hundred and ten dollars and five cents"},
        {0, "Zero dollars and zero cents"},
        {-2199, "Minus twenty one dollars and ninety nine cents"},
        {12000, "One hundred twenty dollars and zero cents"},
        {34500, "Three hundred forty five dollars and zero cents"},
        {2000000000, "Twenty million  dollars and zero cents"},
        {INT64_MIN,
         "Minus ninety two quadrillion two hundred thirty three trillion seven hundred twenty "
         "billion three hundred sixty eight million five hundred forty seven thousand seven "
         "hundred fifty eight dollars and eight cents"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(money_words(c.value), c.words) << c.value;
}
