/*
 * numeric_math_test.cpp
 *    Sorting numeric values through sort support (with and without abbreviated keys, the
 *    abbreviation abort rule, values arriving with a 1-byte header), hashing of equal values
 *    of different scale, and the inexact functions: square root (checked exactly against the
 *    rounding bounds over every path of the integer recursion), exponential, logarithms and
 *    power, with their result scales, special values and errors.
 */
#include "adt_test_support.h"

#include <algorithm>
#include <random>

#include "utils/fmgroids.h"
#include "utils/numeric.h"
#include "utils/sortsupport.h"
#include "varatt.h"

namespace {

class NumericMathTest : public AdtTest
{
};

Numeric
numeric_math_value(const char *text)
{
    return DatumGetNumeric(DirectFunctionCall3(numeric_in, CStringGetDatum(text),
                                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

std::string
numeric_math_text(Datum value)
{
    return output_text(numeric_out, value);
}

NumericVar
numeric_math_var(const std::string &text)
{
    NumericVar var;
    init_var(&var);
    set_var_from_stored(numeric_math_value(text.c_str()), &var);
    return var;
}

/* A stored value re-headered in the 1-byte form that short values take inside rows. */
Datum
numeric_math_short_form(Numeric num)
{
    Size payload = VARSIZE(num) - VARHDRSZ;
    if (payload + VARHDRSZ_SHORT > VARATT_SHORT_MAX)
        return NumericGetDatum(num);
    /* Deliberately misaligned by one byte, as such values are inside rows. */
    char *buf = (char *) palloc(payload + VARHDRSZ_SHORT + 1) + 1;
    SET_VARSIZE_SHORT(buf, payload + VARHDRSZ_SHORT);
    memcpy(buf + VARHDRSZ_SHORT, VARDATA(num), payload);
    return PointerGetDatum(buf);
}

int
numeric_math_sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

/* Compares through a prepared sort-support record as a sort does. */
struct NumericMathSorter
{
    SortSupportData ssup = {};

    explicit NumericMathSorter(bool abbreviate)
    {
        ssup.memoryContext = CurrentMemoryContext;
        ssup.abbreviate = abbreviate;
        DirectFunctionCall1(numeric_sortsupport, PointerGetDatum(&ssup));
    }
    bool abbreviating() const { return ssup.abbreviationConverter != nullptr; }
    Datum key(Datum value) { return ssup.abbreviationConverter(value, &ssup); }
    int compare(Datum value1, Datum key1, Datum value2, Datum key2)
    {
        if (!abbreviating())
            return ssup.comparator(value1, value2, &ssup);
        int result = ssup.comparator(key1, key2, &ssup);
        if (result != 0)
            return result;
        return ssup.fullComparator(value1, value2, &ssup);
    }
};

std::string
numeric_math_random_text(std::mt19937_64 &random)
{
    switch (random() % 12) {
    case 0:
        return "NaN";
    case 1:
        return "Infinity";
    case 2:
        return "-Infinity";
    case 3:
        return random() % 2 ? "0" : "0.000";
    default:
        break;
    }
    /* Digits, a sign and an exponent over the whole range, clustered so that keys tie. */
    std::string digits;
    int length = 1 + (int) (random() % 24);
    for (int i = 0; i < length; i++)
        digits += (char) ('0' + (random() % 3 == 0 ? 9 : random() % 10));
    static const int exponents[] = {-300, -180, -176, -20, -4, 0, 0, 3, 16, 300, 332, 340};
    int exponent = exponents[random() % (sizeof(exponents) / sizeof(exponents[0]))] +
                   (int) (random() % 5) - 2;
    std::string text = (random() % 3 == 0 ? "-" : "") + digits + "e" + std::to_string(exponent);
    return text;
}

TEST_F(NumericMathTest, SortSupportAgreesWithCmp)
{
    std::mt19937_64 random(20261218);
    std::vector<std::string> texts = {
        "1", "1.0", "1.00", "-1", "0", "NaN", "Infinity", "-Infinity",
        /* Equal in the weight and first four base digits: the full comparator decides. */
        "12345678901234567890", "12345678901234567891", "-12345678901234567890",
        "-12345678901234567891",
        /* Weights beyond the key's range at both ends. */
        "1e336", "2e336", "-1e336", "-2e336", "1e-177", "2e-177", "-1e-177", "-2e-177"};
    for (int i = 0; i < 400; i++)
        texts.push_back(numeric_math_random_text(random));

    std::vector<Datum> values;
    for (size_t i = 0; i < texts.size(); i++) {
        Numeric num = numeric_math_value(texts[i].c_str());
        values.push_back(i % 2 ? numeric_math_short_form(num) : NumericGetDatum(num));
    }

    for (bool abbreviate : {false, true}) {
        NumericMathSorter sorter(abbreviate);
        EXPECT_EQ(sorter.abbreviating(), abbreviate);
        std::vector<Datum> keys;
        for (Datum value : values)
            keys.push_back(abbreviate ? sorter.key(value) : (Datum) 0);
        for (size_t i = 0; i < values.size(); i++) {
            for (size_t j = 0; j < values.size(); j++) {
                int expected =
                    DatumGetInt32(DirectFunctionCall2(numeric_cmp, values[i], values[j]));
                int actual = sorter.compare(values[i], keys[i], values[j], keys[j]);
                ASSERT_EQ(numeric_math_sign(actual), numeric_math_sign(expected))
                    << texts[i] << " vs " << texts[j] << (abbreviate ? " abbreviated" : "");
                /* Keys never contradict the full order. */
                if (abbreviate) {
                    int key_order = sorter.ssup.comparator(keys[i], keys[j], &sorter.ssup);
                    ASSERT_TRUE(key_order == 0 || key_order == numeric_math_sign(expected))
                        << texts[i] << " vs " << texts[j];
                }
            }
        }
    }
}

TEST_F(NumericMathTest, AbbreviatedKeyValues)
{
    NumericMathSorter sorter(true);
    auto key = [&](const char *text) {
        return DatumGetInt64(sorter.key(NumericGetDatum(numeric_math_value(text))));
    };

    EXPECT_EQ(key("NaN"), QZ_INT64_MIN);
    EXPECT_EQ(key("Infinity"), QZ_INT64_MIN + 1);
    EXPECT_EQ(key("-Infinity"), QZ_INT64_MAX);
    EXPECT_EQ(key("1"), key("1.00"));
    EXPECT_EQ(key("1e336"), key("Infinity"));
    EXPECT_EQ(key("-1e336"), key("-Infinity"));
    EXPECT_EQ(key("1e-177"), 0);
    EXPECT_EQ(key("-1e-177"), 0);
    EXPECT_EQ(key("0"), 0);
    EXPECT_EQ(key("12345678901234567890"), key("12345678901234567891"));
    EXPECT_NE(key("1234567890123456"), key("1234567890123457"));
    /* Weight 0 + 44 in the top bits, digit 1 in the first 14-bit field; positive: negated. */
    EXPECT_EQ(key("1"), -((int64) 44 << 56 | (int64) 1 << 42));
    EXPECT_EQ(key("-1"), (int64) 44 << 56 | (int64) 1 << 42);
}

TEST_F(NumericMathTest, AbbreviationAbortRule)
{
    Datum same = NumericGetDatum(numeric_math_value("42.5"));

    /* Equal values: never aborted below 10000 rows, aborted at 10000. */
    NumericMathSorter equal(true);
    for (int i = 0; i < 9999; i++)
        equal.key(same);
    EXPECT_FALSE(equal.ssup.abbreviationAbort(9999, &equal.ssup));
    equal.key(same);
    EXPECT_FALSE(equal.ssup.abbreviationAbort(5000, &equal.ssup));
    EXPECT_TRUE(equal.ssup.abbreviationAbort(10000, &equal.ssup));

    /* Distinct values keep abbreviation. */
    NumericMathSorter distinct(true);
    for (int i = 0; i < 20000; i++)
        distinct.key(NumericGetDatum(int64_to_numeric(i * 7919)));
    EXPECT_FALSE(distinct.ssup.abbreviationAbort(20000, &distinct.ssup));

    /* Plenty of distinct keys end the estimate with abbreviation kept. */
    NumericMathSorter many(true);
    for (int i = 0; i < 150000; i++)
        many.key(NumericGetDatum(int64_to_numeric(i)));
    EXPECT_FALSE(many.ssup.abbreviationAbort(150000, &many.ssup));
    EXPECT_FALSE(many.ssup.abbreviationAbort(150000, &many.ssup));
}

TEST_F(NumericMathTest, SortWithAbbreviatedKeys)
{
    std::mt19937_64 random(77);
    struct Item
    {
        Datum value;
        Datum key;
    };
    std::vector<Item> items;
    NumericMathSorter sorter(true);
    for (int i = 0; i < 3000; i++) {
        Datum value = NumericGetDatum(numeric_math_value(numeric_math_random_text(random).c_str()));
        items.push_back({value, sorter.key(value)});
    }
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        return sorter.compare(a.value, a.key, b.value, b.key) < 0;
    });
    for (size_t i = 1; i < items.size(); i++)
        ASSERT_LE(DatumGetInt32(DirectFunctionCall2(numeric_cmp, items[i - 1].value,
                                                    items[i].value)),
                  0);
}

TEST_F(NumericMathTest, HashingIgnoresScaleAndSign)
{
    auto hash = [](const char *text) {
        return DatumGetInt32(DirectFunctionCall1(hash_numeric,
                                                 NumericGetDatum(numeric_math_value(text))));
    };
    auto hash_extended = [](const char *text, int64 seed) {
        return DatumGetInt64(DirectFunctionCall2(hash_numeric_extended,
                                                 NumericGetDatum(numeric_math_value(text)),
                                                 Int64GetDatum(seed)));
    };

    /* Groups of equal values written with different scales (and stored forms). */
    const std::vector<std::vector<const char *>> groups = {
        {"1", "1.0", "1.00", "1.00000000000000000000000000000000000000000000000000000000000000000"},
        {"10000", "10000.000", "1e4"},
        {"123.45", "123.450000", "12345e-2"},
        {"0.0001", "0.000100", "1e-4"},
        {"1e300", "1e300"},
    };
    for (const auto &group : groups) {
        for (const char *text : group) {
            EXPECT_EQ(hash(text), hash(group[0])) << text;
            for (int64 seed : {0L, 1L, -7L})
                EXPECT_EQ(hash_extended(text, seed), hash_extended(group[0], seed)) << text;
        }
    }
    EXPECT_NE(hash("1"), hash("10000"));
    EXPECT_NE(hash("1"), hash("2"));
    EXPECT_EQ(hash("-5"), hash("5"));
    EXPECT_EQ(hash("0"), -1);
    EXPECT_EQ(hash("0.000"), -1);
    for (const char *special : {"NaN", "Infinity", "-Infinity"}) {
        EXPECT_EQ(hash(special), 0) << special;
        EXPECT_EQ(hash_extended(special, 12345), 12345) << special;
    }
    EXPECT_EQ(hash_extended("0.00", 12345), 12344);
    EXPECT_NE(hash_extended("5", 1), hash_extended("5", 2));
}

/* ---- Inexact functions ---- */

std::string
numeric_math_call1(QzFunction function, const char *arg)
{
    return numeric_math_text(
        DirectFunctionCall1(function, NumericGetDatum(numeric_math_value(arg))));
}

std::string
numeric_math_call2(QzFunction function, const char *arg1, const char *arg2)
{
    return numeric_math_text(DirectFunctionCall2(function,
                                                 NumericGetDatum(numeric_math_value(arg1)),
                                                 NumericGetDatum(numeric_math_value(arg2))));
}

std::string
numeric_math_zeros(int count)
{
    return "0." + std::string(count, '0');
}

TEST_F(NumericMathTest, FunctionResults)
{
    struct
    {
        QzFunction function;
        const char *arg1;
        const char *arg2; /* null for one-argument functions */
        std::string expected;
    } cases[] = {
        {numeric_sqrt, "2", nullptr, "1.414213562373095"},
        {numeric_sqrt, "0.0001", nullptr, "0.01000000000000000"},
        {numeric_sqrt, "123.456", nullptr, "11.111075555498666"},
        {numeric_sqrt, "12345678901234567890123456789", nullptr, "111111110611111.1"},
        {numeric_sqrt, "-0.0", nullptr, "0.000000000000000"},
        {numeric_sqrt, "1e-1000", nullptr,
         "0." + std::string(499, '0') + "1" + std::string(500, '0')},
        {numeric_sqrt, "NaN", nullptr, "NaN"},
        {numeric_sqrt, "Infinity", nullptr, "Infinity"},
        {numeric_exp, "0", nullptr, "1.0000000000000000"},
        {numeric_exp, "1", nullptr, "2.7182818284590452"},
        {numeric_exp, "-1", nullptr, "0.3678794411714423"},
        {numeric_exp, "100", nullptr, "26881171418161354484126255515800135873611119"},
        {numeric_exp, "-100", nullptr,
         "0.00000000000000000000000000000000000000000003720075976020836"},
        {numeric_exp, "-6000", nullptr, numeric_math_zeros(1000)},
        {numeric_exp, "-Infinity", nullptr, "0"},
        {numeric_exp, "Infinity", nullptr, "Infinity"},
        {numeric_exp, "NaN", nullptr, "NaN"},
        {numeric_ln, "1", nullptr, "0.0000000000000000"},
        {numeric_ln, "2", nullptr, "0.6931471805599453"},
        {numeric_ln, "0.5", nullptr, "-0.6931471805599453"},
        {numeric_ln, "10", nullptr, "2.3025850929940457"},
        {numeric_ln, "1e1000", nullptr, "2302.5850929940457"},
        {numeric_ln, "Infinity", nullptr, "Infinity"},
        {numeric_log, "2", "8", "3.0000000000000000"},
        {numeric_log, "10", "1000", "3.0000000000000000"},
        {numeric_log, "2", "10", "3.3219280948873623"},
        {numeric_log, "0.001", "3", "-0.1590404182398875"},
        {numeric_log, "NaN", "2", "NaN"},
        {numeric_log, "2", "NaN", "NaN"},
        {numeric_log, "Infinity", "Infinity", "NaN"},
        {numeric_log, "Infinity", "5", "0"},
        {numeric_log, "5", "Infinity", "Infinity"},
        {numeric_power, "2", "10", "1024.0000000000000"},
        {numeric_power, "2", "-1", "0.5000000000000000"},
        {numeric_power, "3", "-3", "0.03703703703703704"},
        {numeric_power, "7", "20", "79792266297612001"},
        {numeric_power, "1.1", "1000", "246993291800582633412408838508522147770973.3"},
        {numeric_power, "4", "0.5", "2.0000000000000000"},
        {numeric_power, "2", "0.5", "1.4142135623730950"},
        {numeric_power, "0.5", "-0.75", "1.6817928305074291"},
        {numeric_power, "1.5", "100.5", "497933717093180188.8"},
        {numeric_power, "123456789.123", "2.5", "169350874653381111133.324"},
        {numeric_power, "-8", "1.0", "-8.0000000000000000"},
        {numeric_power, "-2", "3", "-8.0000000000000000"},
        {numeric_power, "0", "0", "1.0000000000000000"},
        {numeric_power, "0", "0.5", "0.0000000000000000"},
        {numeric_power, "0", "3", "0.0000000000000000"},
        {numeric_power, "10", "-2000", numeric_math_zeros(1000)},
        {numeric_power, "-1", "-Infinity", "1"},
        {numeric_power, "-1", "Infinity", "1"},
        {numeric_power, "0.5", "-Infinity", "Infinity"},
        {numeric_power, "0.5", "Infinity", "0"},
        {numeric_power, "2", "Infinity", "Infinity"},
        {numeric_power, "2", "-Infinity", "0"},
        {numeric_power, "Infinity", "Infinity", "Infinity"},
        {numeric_power, "Infinity", "-2", "0"},
        {numeric_power, "Infinity", "0", "1"},
        {numeric_power, "-Infinity", "3", "-Infinity"},
        {numeric_power, "-Infinity", "2", "Infinity"},
        {numeric_power, "-Infinity", "-3", "0"},
        {numeric_power, "0", "Infinity", "0"},
        {numeric_power, "NaN", "0", "1"},
        {numeric_power, "NaN", "1", "NaN"},
        {numeric_power, "1", "NaN", "1"},
        {numeric_power, "2", "NaN", "NaN"},
        {numeric_power, "1", "Infinity", "1"},
    };
    for (const auto &c : cases) {
        std::string actual = c.arg2 == nullptr ? numeric_math_call1(c.function, c.arg1)
                                               : numeric_math_call2(c.function, c.arg1, c.arg2);
        EXPECT_EQ(actual, c.expected) << c.arg1 << (c.arg2 ? std::string(", ") + c.arg2 : "");
    }

    /* Results with more digits than a table entry holds. */
    std::string ln_tiny = numeric_math_call1(numeric_ln, "1e-1000");
    EXPECT_EQ(ln_tiny.substr(0, 60),
              "-2302.585092994045684017991454684364207601101488628772976033");
    EXPECT_EQ(ln_tiny.size(), 1u + 4 + 1 + 1000); /* the input's 1000 places */
    std::string exp_big = numeric_math_call1(numeric_exp, "5999.99");
    EXPECT_EQ(exp_big.substr(0, 30), "578826591690957824383653911589");
    EXPECT_EQ(exp_big.find('.'), 2606u);
}

TEST_F(NumericMathTest, FunctionErrors)
{
    struct
    {
        QzFunction function;
        const char *arg1;
        const char *arg2;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {numeric_sqrt, "-1", nullptr, "2201F", "cannot take square root of a negative number"},
        {numeric_sqrt, "-Infinity", nullptr, "2201F",
         "cannot take square root of a negative number"},
        {numeric_exp, "6000", nullptr, "22003", "value overflows numeric format"},
        {numeric_exp, "1e100000", nullptr, "22003", "value overflows numeric format"},
        {numeric_ln, "0", nullptr, "2201E", "cannot take logarithm of zero"},
        {numeric_ln, "-1", nullptr, "2201E", "cannot take logarithm of a negative number"},
        {numeric_ln, "-Infinity", nullptr, "2201E", "cannot take logarithm of a negative number"},
        {numeric_log, "1", "10", "22012", "division by zero"},
        {numeric_log, "10", "0", "2201E", "cannot take logarithm of zero"},
        {numeric_log, "-10", "5", "2201E", "cannot take logarithm of a negative number"},
        {numeric_log, "Infinity", "-1", "2201E", "cannot take logarithm of a negative number"},
        {numeric_log, "0", "Infinity", "2201E", "cannot take logarithm of zero"},
        {numeric_log, "-Infinity", "2", "2201E", "cannot take logarithm of a negative number"},
        {numeric_power, "0", "-1", "2201F", "zero raised to a negative power is undefined"},
        {numeric_power, "0", "-1.5", "2201F", "zero raised to a negative power is undefined"},
        {numeric_power, "0", "-Infinity", "2201F", "zero raised to a negative power is undefined"},
        {numeric_power, "-8", "0.3333", "2201F",
         "a negative number raised to a non-integer power yields a complex result"},
        {numeric_power, "-Infinity", "0.5", "2201F",
         "a negative number raised to a non-integer power yields a complex result"},
        {numeric_power, "10", "131072", "22003", "value overflows numeric format"},
        {numeric_power, "10", "200000", "22003", "value overflows numeric format"},
        {numeric_power, "2", "3000000000", "22003", "value overflows numeric format"},
        {numeric_power, "1.5", "1e20", "22003", "value overflows numeric format"},
    };
    for (const auto &c : cases) {
        auto [sqlstate, message] = error_of([&] {
            if (c.arg2 == nullptr)
                numeric_math_call1(c.function, c.arg1);
            else
                numeric_math_call2(c.function, c.arg1, c.arg2);
        });
        EXPECT_EQ(sqlstate, c.sqlstate) << c.arg1;
        EXPECT_EQ(message, c.message) << c.arg1;
    }
    /* After an error the next call works. */
    EXPECT_EQ(numeric_math_call1(numeric_sqrt, "4"), "2.000000000000000");

    /* Underflow is a zero, not an error. */
    EXPECT_EQ(numeric_math_call2(numeric_power, "2", "-3000000000"), numeric_math_zeros(1000));
    EXPECT_EQ(numeric_math_call2(numeric_power, "0.1", "5000"), numeric_math_zeros(1000));
}

/*
 * The square root rounded to rscale places is r exactly when (r − h)² ≤ x < (r + h)² with h
 * half a unit of the last place: checked by exact multiplication, over inputs whose digit
 * counts walk through the machine-integer steps and the working-variable steps.
 */
TEST_F(NumericMathTest, SquareRootIsCorrectlyRounded)
{
    std::mt19937_64 random(5);
    for (int round = 0; round < 300; round++) {
        std::string digits;
        int length = 1 + (int) (random() % 120);
        for (int i = 0; i < length; i++)
            digits += (char) ('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
        int exponent = (int) (random() % 80) - 40;
        std::string text = digits + "e" + std::to_string(exponent);
        NumericVar x = numeric_math_var(text);
        int rscale = (int) (random() % 60) - 5;

        NumericVar root, half, bound, square;
        init_var(&root);
        init_var(&half);
        init_var(&bound);
        init_var(&square);
        sqrt_var(&x, &root, rscale);
        var_power_of_ten(-rscale, &half);
        div_var_int(&half, 2, 0, &half, Max(rscale + 1, 0), false);

        sub_var(&root, &half, &bound);
        if (bound.sign == NUMERIC_POS) {
            mul_var(&bound, &bound, &square, 2 * (rscale + 1) + 2);
            ASSERT_LE(cmp_var(&square, &x), 0) << text << " at " << rscale;
        }
        add_var(&root, &half, &bound);
        mul_var(&bound, &bound, &square, 2 * (rscale + 1) + 2);
        ASSERT_GT(cmp_var(&square, &x), 0) << text << " at " << rscale;
    }

    /* Perfect squares come out exact, whatever their size. */
    for (int length : {1, 3, 8, 9, 16, 17, 33, 64, 130, 400}) {
        std::string digits;
        for (int i = 0; i < length; i++)
            digits += (char) ('1' + random() % 9);
        NumericVar n = numeric_math_var(digits);
        NumericVar square, root;
        init_var(&square);
        init_var(&root);
        mul_var(&n, &n, &square, 0);
        sqrt_var(&square, &root, 0);
        EXPECT_EQ(cmp_var(&root, &n), 0) << digits;
        EXPECT_EQ(std::string(var_to_text(&root)), digits);
    }
}

/* The integer-power path against exact repeated multiplication. */
TEST_F(NumericMathTest, IntegerPowerMatchesRepeatedProducts)
{
    for (const char *base : {"3", "-7", "1.5", "-0.25", "99999999.9999"}) {
        NumericVar base_var = numeric_math_var(base);
        NumericVar exact;
        init_var(&exact);
        copy_var(&base_var, &exact);
        for (int exponent = 2; exponent <= 25; exponent++) {
            mul_var(&exact, &base_var, &exact, exact.dscale + base_var.dscale);
            NumericVar exponent_var, result;
            init_var(&exponent_var);
            init_var(&result);
            int64_to_numericvar(exponent, &exponent_var);
            power_var(&base_var, &exponent_var, &result);
            /* The integer path rounds the exact product to its chosen scale. */
            NumericVar rounded;
            init_var(&rounded);
            copy_var(&exact, &rounded);
            round_var(&rounded, result.dscale);
            EXPECT_EQ(std::string(var_to_text(&result)), std::string(var_to_text(&rounded)))
                << base << "^" << exponent;
        }
    }
}

} // namespace
