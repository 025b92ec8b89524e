/*
 * numeric_test.cpp
 *    The numeric type: the stored form and its short/long boundaries, the type modifier,
 *    text input in every accepted form with its errors, output and scientific notation,
 *    the binary form, and the exact digit arithmetic (carries, rounding, the paths of
 *    multiplication and division), checked against 128-bit integers and by properties that
 *    hold for any correct quotient.
 */
#include "adt_test_support.h"

#include <random>

#include "catalog/qz_type.h"
#include "common/qz_prng.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/float.h"
#include "utils/fmgroids.h"
#include "utils/numeric.h"

namespace {

class NumericTest : public AdtTest
{
};

constexpr Oid NUMERIC_TEST_TYPE_OID = 1700;

/* typmod of numeric(precision, scale). */
int32
numeric_test_typmod(int precision, int scale)
{
    return ((precision << 16) | (scale & 0x7FF)) + VARHDRSZ;
}

Numeric
numeric_test_value(const char *text, int32 typmod = -1)
{
    return DatumGetNumeric(DirectFunctionCall3(numeric_in, CStringGetDatum(text),
                                               ObjectIdGetDatum(InvalidOid),
                                               Int32GetDatum(typmod)));
}

std::string
numeric_test_text(Numeric num)
{
    return output_text(numeric_out, NumericGetDatum(num));
}

/* A working variable that owns its digits. */
NumericVar
numeric_test_var(const char *text)
{
    NumericVar var;
    init_var(&var);
    set_var_from_stored(numeric_test_value(text), &var);
    return var;
}

std::string
numeric_test_var_text(const NumericVar &var)
{
    return std::string(var_to_text(&var));
}

/* Text of a 128-bit integer divided by 10^scale, as the output function writes it. */
std::string
numeric_test_int128_text(__int128 value, int scale)
{
    bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -(unsigned __int128) value : value;
    std::string digits;
    do {
        digits.insert(digits.begin(), (char) ('0' + (int) (magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    while ((int) digits.size() <= scale)
        digits.insert(digits.begin(), '0');
    std::string text = digits.substr(0, digits.size() - scale);
    if (scale > 0)
        text += "." + digits.substr(digits.size() - scale);
    if (negative && value != 0)
        text = "-" + text;
    return text;
}

/* The detail of what body raised ("" when nothing). */
template <typename Body>
std::string
numeric_test_detail(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr || error->detail == nullptr)
        return "";
    return error->detail;
}

/* ---------------------------------------------------------------- */

TEST_F(NumericTest, TextInputForms)
{
    std::string hex40 = "0x" + std::string(40, 'F');
    struct
    {
        std::string text;
        const char *output; /* null: rejected */
        const char *sqlstate;
    } cases[] = {
        {"  -12.50e1  ", "-125.0", nullptr},
        {"1e-3", "0.001", nullptr},
        {"1e3", "1000", nullptr},
        {"1E+2", "100", nullptr},
        {"1_000.000_1", "1000.0001", nullptr},
        {".5", "0.5", nullptr},
        {"5.", "5", nullptr},
        {"1e1_0", "10000000000", nullptr},
        {"-0", "0", nullptr},
        {"-0.00", "0.00", nullptr},
        {"0000123.4500", "123.4500", nullptr},
        {"12345678901234567890.12345678901234567890", "12345678901234567890.12345678901234567890",
         nullptr},
        {"NaN", "NaN", nullptr},
        {"nan", "NaN", nullptr},
        {" NaN ", "NaN", nullptr},
        {"-inf", "-Infinity", nullptr},
        {"+Infinity", "Infinity", nullptr},
        {"INFINITY", "Infinity", nullptr},
        {"0x1F", "31", nullptr},
        {"-0o17", "-15", nullptr},
        {"0b1_01", "5", nullptr},
        {"0X1f", "31", nullptr},
        {"0x_1", "1", nullptr},
        {" -0x0 ", "0", nullptr},
        {hex40, "1461501637330902918203684832716283019655932542975", nullptr},
        {"1__0", nullptr, "22P02"},
        {"1_", nullptr, "22P02"},
        {"_1", nullptr, "22P02"},
        {"1._5", nullptr, "22P02"},
        {"1.2.3", nullptr, "22P02"},
        {"1e", nullptr, "22P02"},
        {"1e+", nullptr, "22P02"},
        {"1e_1", nullptr, "22P02"},
        {".", nullptr, "22P02"},
        {"-", nullptr, "22P02"},
        {"++1", nullptr, "22P02"},
        {"-NaN", nullptr, "22P02"},
        {"+NaN", nullptr, "22P02"},
        {"infinit", nullptr, "22P02"},
        {"Infinityx", nullptr, "22P02"},
        {"0x", nullptr, "22P02"},
        {"0x1_", nullptr, "22P02"},
        {"0x1g", nullptr, "22P02"},
        {"0b2", nullptr, "22P02"},
        {"", nullptr, "22P02"},
        {"   ", nullptr, "22P02"},
        {"1 2", nullptr, "22P02"},
        {"1e1073741823", nullptr, "22003"},
        {"1e1073741824", nullptr, "22003"},
        {"1e-20000", nullptr, "22003"},
    };
    for (const auto &c : cases) {
        InputResult r = read_input(numeric_in, c.text.c_str(), InvalidOid, -1);
        if (c.output != nullptr) {
            ASSERT_TRUE(r.ok) << c.text << ": " << r.message;
            EXPECT_EQ(numeric_test_text(DatumGetNumeric(r.value)), c.output) << c.text;
        } else {
            EXPECT_FALSE(r.ok) << c.text;
            EXPECT_EQ(r.sqlstate, c.sqlstate) << c.text;
            if (strcmp(c.sqlstate, "22P02") == 0)
                EXPECT_EQ(r.message, "invalid input syntax for type numeric: \"" + c.text + "\"");
            else
                EXPECT_EQ(r.message, "value overflows numeric format") << c.text;
        }
    }
}

/* Hexadecimal digits fold into the value group by group; too many of them overflow. */
TEST_F(NumericTest, LongNonDecimalInput)
{
    std::string ones = "0b" + std::string(200, '1');
    InputResult r = read_input(numeric_in, ones.c_str());
    ASSERT_TRUE(r.ok);
    /* 2^200 - 1 */
    EXPECT_EQ(numeric_test_text(DatumGetNumeric(r.value)),
              "1606938044258990275541962092341162602522202993782792835301375");

    std::string huge = "0x" + std::string(109000, 'F');
    r = read_input(numeric_in, huge.c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.sqlstate, "22003");
}

TEST_F(NumericTest, TypeModifierOnInput)
{
    struct
    {
        const char *text;
        int precision;
        int scale;
        const char *output; /* null: rejected */
        const char *detail;
    } cases[] = {
        {"99.94", 3, 1, "99.9", nullptr},
        {"99.95", 3, 1, nullptr,
         "A field with precision 3, scale 1 must round to an absolute value less than 10^2."},
        {"1", 2, 2, nullptr,
         "A field with precision 2, scale 2 must round to an absolute value less than 1."},
        {"0", 2, 2, "0.00", nullptr},
        {"0.001", 2, 2, "0.00", nullptr},
        {"-0.004", 2, 2, "0.00", nullptr},
        {"12345", 5, -3, "12000", nullptr},
        {"0.00999", 3, 5, "0.00999", nullptr},
        {"0.01", 3, 5, nullptr,
         "A field with precision 3, scale 5 must round to an absolute value less than 10^-2."},
        {"NaN", 10, 2, "NaN", nullptr},
        {"Infinity", 10, 2, nullptr,
         "A field with precision 10, scale 2 cannot hold an infinite value."},
        {"-inf", 1, 0, nullptr,
         "A field with precision 1, scale 0 cannot hold an infinite value."},
        {"0x1F", 2, 0, "31", nullptr},
        {"0x64", 2, 0, nullptr,
         "A field with precision 2, scale 0 must round to an absolute value less than 10^2."},
    };
    for (const auto &c : cases) {
        int32 typmod = numeric_test_typmod(c.precision, c.scale);
        InputResult r = read_input(numeric_in, c.text, InvalidOid, typmod);
        if (c.output != nullptr) {
            ASSERT_TRUE(r.ok) << c.text << ": " << r.message;
            EXPECT_EQ(numeric_test_text(DatumGetNumeric(r.value)), c.output) << c.text;
            continue;
        }
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.sqlstate, "22003") << c.text;
        EXPECT_EQ(r.message, "numeric field overflow") << c.text;
        EXPECT_EQ(numeric_test_detail([&] { numeric_test_value(c.text, typmod); }), c.detail)
            << c.text;
    }

    /* Trailing text is reported before the modifier is applied. */
    InputResult r = read_input(numeric_in, "99.95x", InvalidOid, numeric_test_typmod(3, 1));
    EXPECT_EQ(r.sqlstate, "22P02");
}

TEST_F(NumericTest, TypeModifierFunctions)
{
    EXPECT_EQ(numeric_test_typmod(10, 2), 655366);
    EXPECT_EQ(numeric_test_typmod(5, -3), 329729);

    auto typmodin = [](std::vector<const char *> elements) {
        return DatumGetInt32(DirectFunctionCall1(
            numerictypmodin, PointerGetDatum(typmod_cstring_array(elements))));
    };
    EXPECT_EQ(typmodin({"10", "2"}), 655366);
    EXPECT_EQ(typmodin({"5", "-3"}), 329729);
    EXPECT_EQ(typmodin({"7"}), numeric_test_typmod(7, 0));

    struct
    {
        std::vector<const char *> elements;
        const char *message;
    } errors[] = {
        {{"0"}, "NUMERIC precision 0 must be between 1 and 1000"},
        {{"1001", "0"}, "NUMERIC precision 1001 must be between 1 and 1000"},
        {{"0", "2000"}, "NUMERIC precision 0 must be between 1 and 1000"},
        {{"10", "1001"}, "NUMERIC scale 1001 must be between -1000 and 1000"},
        {{"10", "-1001"}, "NUMERIC scale -1001 must be between -1000 and 1000"},
        {{"1", "2", "3"}, "invalid NUMERIC type modifier"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] { typmodin(e.elements); });
        EXPECT_EQ(sqlstate, "22023") << e.message;
        EXPECT_EQ(message, e.message);
    }

    auto typmodout = [](int32 typmod) {
        return std::string(
            DatumGetCString(DirectFunctionCall1(numerictypmodout, Int32GetDatum(typmod))));
    };
    EXPECT_EQ(typmodout(-1), "");
    EXPECT_EQ(typmodout(numeric_test_typmod(10, -2)), "(10,-2)");
    EXPECT_EQ(typmodout(numeric_test_typmod(1000, 1000)), "(1000,1000)");

    EXPECT_EQ(numeric_maximum_size(-1), -1);
    EXPECT_EQ(numeric_maximum_size(numeric_test_typmod(1, 0)), 8 + 2 * 1);
    EXPECT_EQ(numeric_maximum_size(numeric_test_typmod(10, 2)), 8 + 2 * 4);
    EXPECT_EQ(type_maximum_size(NUMERIC_TEST_TYPE_OID, numeric_test_typmod(10, 2)), 16);
    EXPECT_EQ(type_maximum_size(NUMERIC_TEST_TYPE_OID, -1), -1);
}

/* The length coercion: its fast path rewrites only the dscale, else it rounds. */
TEST_F(NumericTest, LengthCoercion)
{
    auto coerce = [](const char *text, int32 typmod) {
        return DatumGetNumeric(DirectFunctionCall2(
            numeric, NumericGetDatum(numeric_test_value(text)), Int32GetDatum(typmod)));
    };
    struct
    {
        const char *text;
        int precision;
        int scale;
        const char *output;
    } cases[] = {
        {"1.5", 10, 3, "1.500"},    {"-1.5", 10, 3, "-1.500"}, {"123.456", 5, 1, "123.5"},
        {"12345", 5, -3, "12000"}, {"NaN", 3, 1, "NaN"},      {"0", 2, 2, "0.00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(numeric_test_text(coerce(c.text, numeric_test_typmod(c.precision, c.scale))),
                  c.output)
            << c.text;
    }

    /* A short value whose new dscale exceeds 63 is stored long. */
    Numeric widened = coerce("1.5", numeric_test_typmod(100, 70));
    EXPECT_EQ(widened->n_header & NUMERIC_SIGN_MASK, NUMERIC_POS);
    EXPECT_EQ(numeric_test_text(widened), "1." + std::string("5") + std::string(69, '0'));
    /* A long value keeps the long form with its new dscale. */
    Numeric long_value = coerce(("1." + std::string(70, '0')).c_str(), numeric_test_typmod(100, 80));
    EXPECT_EQ(numeric_test_text(long_value), "1." + std::string(80, '0'));

    EXPECT_EQ(numeric_test_text(coerce("7.25", -1)), "7.25");
    auto [sqlstate, message] = error_of([&] { coerce("Infinity", numeric_test_typmod(10, 2)); });
    EXPECT_EQ(sqlstate, "22003");
    EXPECT_EQ(message, "numeric field overflow");
    EXPECT_EQ(numeric_test_text(coerce("-Infinity", -1)), "-Infinity");
    std::tie(sqlstate, message) = error_of([&] { coerce("99.95", numeric_test_typmod(3, 1)); });
    EXPECT_EQ(message, "numeric field overflow");
}

TEST_F(NumericTest, StoredForm)
{
    /* 12.5: digits {12, 5000}, weight 0, dscale 1 in the short form. */
    Numeric value = numeric_test_value("12.5");
    EXPECT_EQ(VARSIZE(value), 10u);
    EXPECT_EQ(value->n_header, 0x8080);
    value = numeric_test_value("-0.001");
    EXPECT_EQ(VARSIZE(value), 8u);
    EXPECT_EQ(value->n_header, 0xA1FF);
    EXPECT_EQ(VARSIZE(numeric_test_value("NaN")), 6u);
    EXPECT_EQ(numeric_test_value("-Infinity")->n_header, NUMERIC_NINF);
    EXPECT_TRUE(numeric_is_inf(numeric_test_value("-Infinity")));
    EXPECT_TRUE(numeric_is_inf(numeric_test_value("Infinity")));
    EXPECT_FALSE(numeric_is_inf(numeric_test_value("NaN")));
    EXPECT_TRUE(numeric_is_nan(numeric_test_value("NaN")));

    /* The short form holds weights -64 .. 63 and dscales up to 63. */
    struct
    {
        int weight;
        int dscale;
        bool is_short;
    } cases[] = {
        {63, 63, true}, {64, 0, false}, {0, 64, false}, {-64, 0, true}, {-65, 0, false},
        {32767, 16383, false}, {-32768, 0, false},
    };
    NumericDigit digit = 7;
    for (const auto &c : cases) {
        NumericVar var = {1, c.weight, NUMERIC_NEG, c.dscale, nullptr, &digit};
        Numeric packed = make_result(&var);
        EXPECT_EQ((packed->n_header & NUMERIC_SIGN_MASK) == NUMERIC_SHORT, c.is_short)
            << c.weight << " " << c.dscale;
        NumericVar unpacked;
        var_from_stored(packed, &unpacked);
        EXPECT_EQ(unpacked.weight, c.weight);
        EXPECT_EQ(unpacked.dscale, c.dscale);
        EXPECT_EQ(unpacked.sign, NUMERIC_NEG);
        ASSERT_EQ(unpacked.ndigits, 1);
        EXPECT_EQ(unpacked.digits[0], 7);
    }

    /* Leading and trailing zero digits are dropped; a zero loses its sign. */
    NumericDigit padded[] = {0, 0, 12, 0, 5, 0, 0};
    NumericVar var = {7, 2, NUMERIC_POS, 8, nullptr, padded};
    EXPECT_EQ(numeric_test_text(make_result(&var)), "12.00000005");
    NumericDigit zeros[] = {0, 0};
    var = {2, 3, NUMERIC_NEG, 2, nullptr, zeros};
    Numeric zero = make_result(&var);
    EXPECT_EQ(numeric_test_text(zero), "0.00");
    EXPECT_EQ(VARSIZE(zero), 6u);

    /* What does not fit the header is refused, as an error or through the flag. */
    for (auto [weight, dscale] : {std::pair{32768, 0}, std::pair{0, 16384}, std::pair{-32769, 0}}) {
        var = {1, weight, NUMERIC_POS, dscale, nullptr, &digit};
        auto [sqlstate, message] = error_of([&] { make_result(&var); });
        EXPECT_EQ(sqlstate, "22003");
        EXPECT_EQ(message, "value overflows numeric format");
        bool have_error = false;
        EXPECT_EQ(make_result_opt_error(&var, &have_error), nullptr);
        EXPECT_TRUE(have_error);
    }
    var = {0, 0, 0xE000, 0, nullptr, nullptr};
    auto [sqlstate, message] = error_of([&] { make_result(&var); });
    EXPECT_EQ(message, "invalid numeric sign value 0xe000");
    EXPECT_EQ(sqlstate, "XX000");
}

TEST_F(NumericTest, TextOutput)
{
    struct
    {
        const char *text;
        const char *output;
    } cases[] = {
        {"0.000", "0.000"}, {"-0.5", "-0.5"},     {"10000", "10000"},
        {"1", "1"},         {"99990000", "99990000"}, {"0.00012", "0.00012"},
        {"-1e-10", "-0.0000000001"}, {"1e20", "100000000000000000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numeric_test_text(numeric_test_value(c.text)), c.output);

    /* Digits beyond the display scale are neither printed nor rounded. */
    NumericDigit digits[] = {1, 2399};
    NumericVar var = {2, 0, NUMERIC_POS, 2, nullptr, digits};
    EXPECT_EQ(numeric_test_var_text(var), "1.23");

    struct
    {
        const char *text;
        int scale;
        const char *output;
    } sci[] = {
        {"1234.5", 2, "1.23e+03"}, {"0", 0, "0e+00"},          {"0.000123", 1, "1.2e-04"},
        {"-5", -3, "-5e+00"},      {"1e105", 1, "1.0e+105"},   {"NaN", 3, "NaN"},
        {"-Infinity", 3, "-Infinity"},
    };
    for (const auto &c : sci)
        EXPECT_EQ(std::string(numeric_out_sci(numeric_test_value(c.text), c.scale)), c.output)
            << c.text;

    struct
    {
        const char *text;
        const char *output;
    } normalized[] = {
        {"1.500", "1.5"}, {"100", "100"}, {"2.000", "2"}, {"0.000", "0"}, {"-0.010", "-0.01"},
        {"Infinity", "Infinity"},
    };
    for (const auto &c : normalized)
        EXPECT_EQ(std::string(numeric_normalize(numeric_test_value(c.text))), c.output);
}

TEST_F(NumericTest, BinaryForm)
{
    auto send = [](const char *text) {
        return send_bytes(numeric_send, NumericGetDatum(numeric_test_value(text)));
    };
    auto receive = [](const std::vector<uint8> &bytes, int32 typmod = -1) {
        return DatumGetNumeric(DirectFunctionCall3(numeric_recv,
                                                   PointerGetDatum(message_of(bytes)),
                                                   ObjectIdGetDatum(InvalidOid),
                                                   Int32GetDatum(typmod)));
    };

    std::vector<uint8> infinity = {0, 0, 0, 0, 0xD0, 0, 0, 32};
    EXPECT_EQ(send("Infinity"), infinity);
    EXPECT_EQ(numeric_test_text(receive(infinity)), "Infinity");
    EXPECT_EQ(send("NaN"), (std::vector<uint8>{0, 0, 0, 0, 0xC0, 0, 0, 0}));
    std::vector<uint8> value = {0, 2, 0, 0, 0x40, 0, 0, 1, 0, 12, 0x13, 0x88};
    EXPECT_EQ(send("-12.5"), value);
    EXPECT_EQ(numeric_test_text(receive(value)), "-12.5");
    EXPECT_EQ(send("0.00"), (std::vector<uint8>{0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(send("-0.001"), (std::vector<uint8>{0, 1, 0xFF, 0xFF, 0x40, 0, 0, 3, 0, 10}));

    /* Digits hidden by the display scale are cut, not rounded; zeros are stripped. */
    Numeric hidden = receive({0, 2, 0, 0, 0, 0, 0, 2, 0, 1, 0x09, 0x5F});
    EXPECT_EQ(numeric_test_text(hidden), "1.23");
    EXPECT_EQ(cmp_numeric_values(hidden, numeric_test_value("1.23")), 0);
    EXPECT_EQ(VARSIZE(hidden), VARSIZE(numeric_test_value("1.23")));
    EXPECT_EQ(numeric_test_text(receive({0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0})), "5");
    EXPECT_EQ(numeric_test_text(receive({0, 1, 0xFF, 0xFB, 0, 0, 0, 0, 0, 1})), "0");
    /* Any weight is read; what the display scale hides is dropped. */
    EXPECT_EQ(numeric_test_text(receive({0, 1, 0x80, 0x00, 0, 0, 0, 0, 0, 1})), "0");
    EXPECT_EQ(numeric_test_var_text(numeric_test_var(
                  numeric_test_text(receive({0, 1, 0x7F, 0xFF, 0, 0, 0, 0, 0, 1})).c_str()))
                  .size(),
              131069u);
    std::string sqlstate, message;

    struct
    {
        std::vector<uint8> bytes;
        const char *sqlstate;
        const char *message;
    } errors[] = {
        {{0, 0, 0, 0, 0x80, 0, 0, 0}, "22P03", "invalid sign in external \"numeric\" value"},
        {{0, 0, 0, 0, 0xE0, 0, 0, 0}, "22P03", "invalid sign in external \"numeric\" value"},
        {{0, 0, 0, 0, 0, 0, 0x40, 0}, "22P03", "invalid scale in external \"numeric\" value"},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0x27, 0x10}, "22P03",
         "invalid digit in external \"numeric\" value"},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, "22P03",
         "invalid digit in external \"numeric\" value"},
        {{0, 2, 0, 0, 0, 0, 0, 0, 0, 1}, "08P01", "insufficient data left in message"},
    };
    for (const auto &e : errors) {
        auto [state, text] = error_of([&] { receive(e.bytes); });
        EXPECT_EQ(state, e.sqlstate) << e.message;
        EXPECT_EQ(text, e.message);
    }

    /* The modifier applies to received values too. */
    std::tie(sqlstate, message) =
        error_of([&] { receive(send("99.95"), numeric_test_typmod(3, 1)); });
    EXPECT_EQ(message, "numeric field overflow");
    std::tie(sqlstate, message) = error_of([&] { receive(infinity, numeric_test_typmod(3, 1)); });
    EXPECT_EQ(message, "numeric field overflow");
    EXPECT_EQ(numeric_test_text(receive(send("99.94"), numeric_test_typmod(3, 1))), "99.9");
}

/* ---------------------------------------------------------------- */

TEST_F(NumericTest, AdditionAndSubtraction)
{
    struct
    {
        const char *a;
        const char *b;
        const char *sum;
        const char *difference;
    } cases[] = {
        {"1", "-1", "0", "2"},
        {"1.00", "-1", "0.00", "2.00"},
        {"5.00", "5", "10.00", "0.00"},
        {"9999.9999", "0.0001", "10000.0000", "9999.9998"},
        {"0.0001", "9999.9999", "10000.0000", "-9999.9998"},
        {"-9999.9999", "-0.0001", "-10000.0000", "-9999.9998"},
        {"100000000", "-0.00000001", "99999999.99999999", "100000000.00000001"},
        {"0", "0.000", "0.000", "0.000"},
        {"-3", "5", "2", "-8"},
    };
    for (const auto &c : cases) {
        NumericVar a = numeric_test_var(c.a);
        NumericVar b = numeric_test_var(c.b);
        NumericVar result;
        init_var(&result);
        add_var(&a, &b, &result);
        EXPECT_EQ(numeric_test_var_text(result), c.sum) << c.a << " + " << c.b;
        sub_var(&a, &b, &result);
        EXPECT_EQ(numeric_test_var_text(result), c.difference) << c.a << " - " << c.b;
        /* The result may be one of the inputs. */
        add_var(&a, &b, &a);
        EXPECT_EQ(numeric_test_var_text(a), c.sum);
    }
}

TEST_F(NumericTest, RoundingAndTruncation)
{
    struct
    {
        const char *value;
        int rscale;
        const char *rounded;
        const char *truncated;
    } cases[] = {
        {"9999.5", 0, "10000", "9999"},
        {"-2.5", 0, "-3", "-2"},
        {"2.5", 0, "3", "2"},
        {"0.4", 0, "0", "0"},
        {"0.6", 0, "1", "0"},
        {"-2.9", 0, "-3", "-2"},
        {"4999", -4, "0", "0"},
        {"5000", -4, "10000", "0"},
        {"1234.5678", -2, "1200", "1200"},
        {"1234.5678", 2, "1234.57", "1234.56"},
        {"1.2345", 2, "1.23", "1.23"},
        {"1.2355", 3, "1.236", "1.235"},
        {"0.99995", 4, "1.0000", "0.9999"},
        {"-0.5", 0, "-1", "0"},
        {"123", 2, "123.00", "123.00"},
        {"99999999.99", 1, "100000000.0", "99999999.9"},
    };
    for (const auto &c : cases) {
        NumericVar var = numeric_test_var(c.value);
        round_var(&var, c.rscale);
        strip_var(&var);
        EXPECT_EQ(numeric_test_var_text(var), c.rounded) << c.value << " " << c.rscale;
        var = numeric_test_var(c.value);
        trunc_var(&var, c.rscale);
        strip_var(&var);
        EXPECT_EQ(numeric_test_var_text(var), c.truncated) << c.value << " " << c.rscale;
    }

    /* Truncation clears the hidden places of the last kept digit even when no whole digit
     * is dropped, so the value equals what it shows. */
    NumericVar cut = numeric_test_var("1.2345");
    trunc_var(&cut, 2);
    ASSERT_EQ(cut.ndigits, 2);
    EXPECT_EQ(cut.digits[1], 2300);
    NumericVar shown = numeric_test_var("1.23");
    EXPECT_EQ(cmp_var(&cut, &shown), 0);

    struct
    {
        const char *value;
        const char *ceiling;
        const char *floor;
    } integral[] = {
        {"2.1", "3", "2"}, {"-2.1", "-2", "-3"}, {"2", "2", "2"}, {"-0.5", "0", "-1"},
        {"0", "0", "0"},   {"9999.0001", "10000", "9999"},
    };
    for (const auto &c : integral) {
        NumericVar var = numeric_test_var(c.value);
        NumericVar result;
        init_var(&result);
        ceil_var(&var, &result);
        EXPECT_EQ(numeric_test_var_text(result), c.ceiling) << c.value;
        floor_var(&var, &result);
        EXPECT_EQ(numeric_test_var_text(result), c.floor) << c.value;
    }
}

TEST_F(NumericTest, MultiplicationPaths)
{
    NumericVar a = numeric_test_var("0.1");
    NumericVar b = numeric_test_var("0.2");
    NumericVar exact;
    NumericVar wide;
    init_var(&exact);
    init_var(&wide);
    mul_var(&a, &b, &exact, 2);
    EXPECT_EQ(numeric_test_var_text(exact), "0.02");

    /* Three-digit operands: the short path at their full scale, the pair path otherwise. */
    a = numeric_test_var("1234.56789012");
    b = numeric_test_var("-9876.54321098");
    mul_var(&a, &b, &exact, 16);
    EXPECT_EQ(numeric_test_var_text(exact), "-12193263.1136585886175176");
    mul_var(&a, &b, &wide, 20);
    EXPECT_EQ(cmp_var(&exact, &wide), 0);
    mul_var(&a, &b, &wide, 3);
    EXPECT_EQ(numeric_test_var_text(wide), "-12193263.114");

    /* (10^16000 - 1)^2: many pairs of 9999 9999 force the deferred carries to run. */
    std::string nines(16000, '9');
    a = numeric_test_var(nines.c_str());
    mul_var(&a, &a, &exact, 0);
    EXPECT_EQ(numeric_test_var_text(exact),
              std::string(15999, '9') + "8" + std::string(15999, '0') + "1");

    /* (1 - 10^-16000)^2 rounded to ten places: the low pairs are never computed. */
    std::string fraction = "0." + nines;
    a = numeric_test_var(fraction.c_str());
    mul_var(&a, &a, &wide, 10);
    EXPECT_EQ(numeric_test_var_text(wide), "1.0000000000");

    NumericVar zero = numeric_test_var("0.00");
    mul_var(&zero, &a, &wide, 5);
    EXPECT_EQ(numeric_test_var_text(wide), "0.00000");
}

TEST_F(NumericTest, DivisionBasics)
{
    struct
    {
        const char *a;
        const char *b;
        int rscale;
        const char *rounded;
        const char *truncated;
    } cases[] = {
        {"1", "3", 20, "0.33333333333333333333", "0.33333333333333333333"},
        {"2", "3", 20, "0.66666666666666666667", "0.66666666666666666666"},
        {"-7", "2", 0, "-4", "-3"},
        {"1", "123456789", 20, "0.00000000810000007371", "0.00000000810000007371"},
        {"100", "-0.0001", 0, "-1000000", "-1000000"},
        {"1", "7", -1, "0", "0"},
        {"0", "12345678901234", 3, "0.000", "0.000"},
        {"12345678901234567890", "98765432109876543210", 30,
         "0.124999998860937500014238281250", "0.124999998860937500014238281249"},
    };
    for (const auto &c : cases) {
        NumericVar a = numeric_test_var(c.a);
        NumericVar b = numeric_test_var(c.b);
        NumericVar result;
        init_var(&result);
        div_var(&a, &b, &result, c.rscale, true, true);
        EXPECT_EQ(numeric_test_var_text(result), c.rounded) << c.a << " / " << c.b;
        div_var(&a, &b, &result, c.rscale, false, true);
        EXPECT_EQ(numeric_test_var_text(result), c.truncated) << c.a << " / " << c.b;
    }

    NumericVar a = numeric_test_var("1");
    NumericVar zero = numeric_test_var("0.000");
    NumericVar result;
    init_var(&result);
    auto [sqlstate, message] = error_of([&] { div_var(&a, &zero, &result, 2, true, true); });
    EXPECT_EQ(sqlstate, "22012");
    EXPECT_EQ(message, "division by zero");
    /* A divisor whose first digit is a zero counts as zero. */
    NumericDigit leading_zero[] = {0, 1, 2};
    NumericVar odd = {3, 0, NUMERIC_POS, 0, nullptr, leading_zero};
    std::tie(sqlstate, message) = error_of([&] { div_var(&a, &odd, &result, 2, true, true); });
    EXPECT_EQ(sqlstate, "22012");
    std::tie(sqlstate, message) = error_of([&] { div_var_int(&a, 0, 0, &result, 2, true); });
    EXPECT_EQ(message, "division by zero");

    /* Short division in 32 and 64 bits agrees with long division by the same value. */
    for (int32 divisor : {429496, 429497, 99999999, 12345}) {
        NumericVar dividend = numeric_test_var("98765432109876543210.123456789");
        NumericDigit long_digits[] = {(NumericDigit) (divisor / NBASE),
                                      (NumericDigit) (divisor % NBASE), 0};
        NumericVar long_divisor = {3, 1, NUMERIC_POS, 0, nullptr, long_digits};
        NumericVar short_result;
        NumericVar long_result;
        init_var(&short_result);
        init_var(&long_result);
        div_var_int(&dividend, divisor, 0, &short_result, 25, true);
        div_var(&dividend, &long_divisor, &long_result, 25, true, true);
        EXPECT_EQ(numeric_test_var_text(short_result), numeric_test_var_text(long_result))
            << divisor;
        div_var_int(&dividend, -divisor, 0, &short_result, 25, false);
        div_var(&dividend, &long_divisor, &long_result, 25, false, true);
        long_result.sign = NUMERIC_NEG;
        EXPECT_EQ(numeric_test_var_text(short_result), numeric_test_var_text(long_result))
            << divisor;
    }

    /* Without exact, a divisor of at most twelve digits still gets the exact quotient. */
    NumericVar dividend = numeric_test_var("123456789012345678901234567890.5");
    NumericVar divisor = numeric_test_var("111111111111111111111111111111111111111111111.7");
    ASSERT_EQ(divisor.ndigits, 13);
    divisor = numeric_test_var("11111111111111111111111111111111111111111.7");
    ASSERT_LE(divisor.ndigits, 12);
    NumericVar approximate;
    init_var(&approximate);
    div_var(&dividend, &divisor, &result, 60, false, true);
    div_var(&dividend, &divisor, &approximate, 60, false, false);
    EXPECT_EQ(cmp_var(&result, &approximate), 0);
}

/* Long quotients are checked by what defines them: q * b <= a < (q + 1) * b. */
TEST_F(NumericTest, LongDivisionProperties)
{
    std::mt19937_64 random(20261217);
    auto random_digits = [&](int count) {
        std::string text;
        text += (char) ('1' + random() % 9);
        for (int i = 1; i < count; i++)
            text += (char) ('0' + random() % 10);
        /* Runs of nines and zeros stress the quotient estimates. */
        if (random() % 3 == 0)
            std::fill(text.begin() + count / 3, text.begin() + count / 2, random() % 2 ? '9' : '0');
        return text;
    };
    struct
    {
        int dividend_digits;
        int divisor_digits;
    } shapes[] = {{30, 9},   {60, 13},   {200, 50},  {200, 199}, {400, 16},
                  {16000, 12}, {16000, 40}, {120, 100}, {50, 49}};
    for (const auto &shape : shapes) {
        for (int round = 0; round < 6; round++) {
            std::string a_text = random_digits(shape.dividend_digits);
            std::string b_text = random_digits(shape.divisor_digits);
            if (round == 5)
                a_text = std::string(shape.dividend_digits, '9');
            NumericVar a = numeric_test_var(a_text.c_str());
            NumericVar b = numeric_test_var(b_text.c_str());
            NumericVar q, low, high, q_plus_one, approximate;
            init_var(&q);
            init_var(&low);
            init_var(&high);
            init_var(&q_plus_one);
            init_var(&approximate);
            div_var(&a, &b, &q, 0, false, true);
            mul_var(&q, &b, &low, 0);
            NumericVar one = numeric_test_var("1");
            add_var(&q, &one, &q_plus_one);
            mul_var(&q_plus_one, &b, &high, 0);
            EXPECT_LE(cmp_var(&low, &a), 0) << a_text << " / " << b_text;
            EXPECT_GT(cmp_var(&high, &a), 0) << a_text << " / " << b_text;

            /* The approximate quotient is off by at most one in its last place. */
            div_var(&a, &b, &approximate, 0, false, false);
            NumericVar difference;
            init_var(&difference);
            sub_var(&approximate, &q, &difference);
            EXPECT_LE(difference.ndigits, 1) << a_text << " / " << b_text;
            if (difference.ndigits == 1) {
                EXPECT_EQ(difference.weight, 0);
                EXPECT_EQ(difference.digits[0], 1);
            }

            /* Rounding at 10 places agrees with truncating at 11 and rounding that. */
            NumericVar rounded, truncated;
            init_var(&rounded);
            init_var(&truncated);
            div_var(&a, &b, &rounded, 10, true, true);
            div_var(&a, &b, &truncated, 30, false, true);
            round_var(&truncated, 10);
            strip_var(&truncated);
            EXPECT_EQ(cmp_var(&rounded, &truncated), 0) << a_text << " / " << b_text;

            NumericVar quotient, remainder, check;
            init_var(&quotient);
            init_var(&remainder);
            init_var(&check);
            b.sign = NUMERIC_NEG;
            divmod_var(&a, &b, &quotient, &remainder);
            mod_var(&a, &b, &check);
            EXPECT_EQ(cmp_var(&remainder, &check), 0);
            EXPECT_EQ(quotient.sign, NUMERIC_NEG);
            q.sign = NUMERIC_NEG;
            EXPECT_EQ(cmp_var(&quotient, &q), 0);
        }
    }
}

/*
 * Divisors whose low pairs are all nines make the estimate from the top pairs too large, and
 * dividends one short of a multiple sit right at a quotient boundary: the remainder must be
 * corrected, and the quotient is known exactly.
 */
TEST_F(NumericTest, DivisionAtQuotientBoundaries)
{
    std::mt19937_64 random(7);
    const char *divisors[] = {
        "100000000999999999999999999999999",
        "199999999999999999999999999999999999999999",
        "100000000000000000000000000000000000000001",
        "999999999999999999999999999999",
        "123456789000000000000000000000000000000000000000000099999999",
    };
    for (const char *divisor_text : divisors) {
        NumericVar divisor = numeric_test_var(divisor_text);
        for (int round = 0; round < 40; round++) {
            std::string quotient_text(1 + random() % 60, '9');
            for (char &c : quotient_text)
                if (random() % 4 == 0)
                    c = (char) ('0' + random() % 10);
            quotient_text[0] = '9';
            NumericVar quotient = numeric_test_var(quotient_text.c_str());
            NumericVar dividend, result, one;
            init_var(&dividend);
            init_var(&result);
            one = numeric_test_var("1");
            mul_var(&divisor, &quotient, &dividend, 0);
            /* Exactly a multiple, then one short of the next one. */
            div_var(&dividend, &divisor, &result, 0, false, true);
            ASSERT_EQ(cmp_var(&result, &quotient), 0) << quotient_text << " " << divisor_text;
            add_var(&dividend, &divisor, &dividend);
            sub_var(&dividend, &one, &dividend);
            div_var(&dividend, &divisor, &result, 0, false, true);
            ASSERT_EQ(cmp_var(&result, &quotient), 0) << quotient_text << " " << divisor_text;
            mod_var(&dividend, &divisor, &result);
            NumericVar expected;
            init_var(&expected);
            sub_var(&divisor, &one, &expected);
            ASSERT_EQ(cmp_var(&result, &expected), 0) << quotient_text << " " << divisor_text;
        }
    }
}

/* Random operands against 128-bit integer arithmetic, at random scales. */
TEST_F(NumericTest, ArithmeticMatchesInt128)
{
    std::mt19937_64 random(42);
    auto random_value = [&](int max_bits) {
        int bits = 1 + (int) (random() % max_bits);
        unsigned __int128 raw = ((unsigned __int128) random() << 64) | random();
        __int128 value = (__int128) (raw & ((((unsigned __int128) 1) << bits) - 1));
        return random() % 2 ? -value : value;
    };
    auto power_of_ten = [](int exponent) {
        __int128 value = 1;
        for (int i = 0; i < exponent; i++)
            value *= 10;
        return value;
    };
    for (int iteration = 0; iteration < 4000; iteration++) {
        __int128 a = random_value(62);
        __int128 b = random_value(62);
        if (iteration % 7 == 0)
            b = -a + (__int128) (random() % 3) - 1;
        int scale_a = (int) (random() % 9);
        int scale_b = (int) (random() % 9);
        NumericVar var_a = numeric_test_var(numeric_test_int128_text(a, scale_a).c_str());
        NumericVar var_b = numeric_test_var(numeric_test_int128_text(b, scale_b).c_str());
        NumericVar result;
        init_var(&result);

        int scale = std::max(scale_a, scale_b);
        __int128 aligned_a = a * power_of_ten(scale - scale_a);
        __int128 aligned_b = b * power_of_ten(scale - scale_b);
        add_var(&var_a, &var_b, &result);
        ASSERT_EQ(numeric_test_var_text(result), numeric_test_int128_text(aligned_a + aligned_b, scale))
            << numeric_test_var_text(var_a) << " + " << numeric_test_var_text(var_b);
        sub_var(&var_a, &var_b, &result);
        ASSERT_EQ(numeric_test_var_text(result), numeric_test_int128_text(aligned_a - aligned_b, scale))
            << numeric_test_var_text(var_a) << " - " << numeric_test_var_text(var_b);
        mul_var(&var_a, &var_b, &result, scale_a + scale_b);
        ASSERT_EQ(numeric_test_var_text(result), numeric_test_int128_text(a * b, scale_a + scale_b))
            << numeric_test_var_text(var_a) << " * " << numeric_test_var_text(var_b);

        /* Integer quotient and remainder of a wide dividend. */
        __int128 dividend = random_value(120);
        __int128 divisor = random_value(1 + (int) (random() % 62));
        if (divisor == 0)
            divisor = 3;
        NumericVar var_dividend = numeric_test_var(numeric_test_int128_text(dividend, 0).c_str());
        NumericVar var_divisor = numeric_test_var(numeric_test_int128_text(divisor, 0).c_str());
        div_var(&var_dividend, &var_divisor, &result, 0, false, true);
        ASSERT_EQ(numeric_test_var_text(result), numeric_test_int128_text(dividend / divisor, 0))
            << numeric_test_var_text(var_dividend) << " / " << numeric_test_var_text(var_divisor);
        mod_var(&var_dividend, &var_divisor, &result);
        ASSERT_EQ(numeric_test_var_text(result), numeric_test_int128_text(dividend % divisor, 0))
            << numeric_test_var_text(var_dividend) << " % " << numeric_test_var_text(var_divisor);
        NumericVar quotient, remainder;
        init_var(&quotient);
        init_var(&remainder);
        divmod_var(&var_dividend, &var_divisor, &quotient, &remainder);
        ASSERT_EQ(numeric_test_var_text(quotient), numeric_test_int128_text(dividend / divisor, 0));
        ASSERT_EQ(numeric_test_var_text(remainder), numeric_test_int128_text(dividend % divisor, 0));
    }
}

TEST_F(NumericTest, IntegerConversions)
{
    struct
    {
        const char *text;
        bool fits;
        int64 value;
    } signed_cases[] = {
        {"9223372036854775807.4", true, INT64_MAX},
        {"9223372036854775807.5", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"-9223372036854775808.4", true, INT64_MIN},
        {"-9223372036854775808.5", false, 0},
        {"-2.5", true, -3},
        {"0.4", true, 0},
        {"100000000000000000000", false, 0},
        {"12345678", true, 12345678},
    };
    for (const auto &c : signed_cases) {
        NumericVar var = numeric_test_var(c.text);
        int64 value = -1;
        EXPECT_EQ(numericvar_to_int64(&var, &value), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int32 narrow;
    NumericVar var = numeric_test_var("2147483647.49");
    EXPECT_TRUE(numericvar_to_int32(&var, &narrow));
    EXPECT_EQ(narrow, INT32_MAX);
    var = numeric_test_var("-2147483648.5");
    EXPECT_FALSE(numericvar_to_int32(&var, &narrow));

    struct
    {
        const char *text;
        bool fits;
        uint64 value;
    } unsigned_cases[] = {
        {"-0.4", true, 0},
        {"-0.5", false, 0},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551615.5", false, 0},
        {"18446744073709551616", false, 0},
        {"4294967296.2", true, 4294967296ULL},
    };
    for (const auto &c : unsigned_cases) {
        var = numeric_test_var(c.text);
        uint64 value = 1;
        EXPECT_EQ(numericvar_to_uint64(&var, &value), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    for (int64 value : {INT64_MIN, INT64_MIN + 1, (int64) -1, (int64) 0, (int64) 10000,
                        (int64) 9999, INT64_MAX}) {
        NumericVar converted;
        init_var(&converted);
        int64_to_numericvar(value, &converted);
        EXPECT_EQ(numeric_test_var_text(converted), std::to_string(value));
        int64 back;
        ASSERT_TRUE(numericvar_to_int64(&converted, &back));
        EXPECT_EQ(back, value);
        EXPECT_EQ(numeric_test_text(int64_to_numeric(value)), std::to_string(value));
    }

    struct
    {
        int64 value;
        int log10;
        const char *text;
    } fast[] = {
        {12345, 2, "123.45"},
        {12345, -3, "12345000"},
        {12345, 0, "12345"},
        {-5, 4, "-0.0005"},
        {INT64_MAX, 1, "922337203685477580.7"},
        {INT64_MAX, 3, "9223372036854775.807"},
        {INT64_MIN, -5, "-922337203685477580800000"},
    };
    for (const auto &c : fast)
        EXPECT_EQ(numeric_test_text(int64_div_fast_to_numeric(c.value, c.log10)), c.text)
            << c.value << " " << c.log10;

    var = numeric_test_var("-1234.5e-3");
    EXPECT_DOUBLE_EQ(numericvar_to_double_no_overflow(&var), -1.2345);
    var = numeric_test_var("1e400");
    EXPECT_TRUE(std::isinf(numericvar_to_double_no_overflow(&var)));
    var = numeric_test_var("1e-400");
    EXPECT_EQ(numericvar_to_double_no_overflow(&var), 0.0);

    struct
    {
        int exponent;
        const char *text;
    } powers[] = {{-5, "0.00001"}, {-4, "0.0001"}, {-1, "0.1"}, {0, "1"},
                  {3, "1000"},     {4, "10000"},   {7, "10000000"}};
    for (const auto &c : powers) {
        NumericVar power;
        init_var(&power);
        var_power_of_ten(c.exponent, &power);
        EXPECT_EQ(numeric_test_var_text(power), c.text);
    }
}

TEST_F(NumericTest, GcdAndDivisionScale)
{
    struct
    {
        const char *a;
        const char *b;
        const char *gcd;
    } cases[] = {
        {"0", "0", "0"},    {"-12", "18", "6"},     {"18", "-12", "6"},
        {"0", "-7", "7"},   {"1.50", "0.5", "0.50"}, {"-5", "-5", "5"},
        {"1071", "462", "21"}, {"123456789012345678901234567890", "9876543210", "90"},
    };
    for (const auto &c : cases) {
        NumericVar a = numeric_test_var(c.a);
        NumericVar b = numeric_test_var(c.b);
        NumericVar result;
        init_var(&result);
        gcd_var(&a, &b, &result);
        EXPECT_EQ(numeric_test_var_text(result), c.gcd) << c.a << ", " << c.b;
    }

    struct
    {
        const char *a;
        const char *b;
        int scale;
    } scales[] = {
        {"7", "3", 16},   {"3", "7", 20},   {"1", "0.000000000000000000001", 21},
        {"0", "5", 20},   {"1e10", "1", 8}, {"1e100", "3", 0},
        {"1", "1e2000", 1000},
    };
    for (const auto &c : scales) {
        NumericVar a = numeric_test_var(c.a);
        NumericVar b = numeric_test_var(c.b);
        EXPECT_EQ(choose_div_scale(&a, &b), c.scale) << c.a << " / " << c.b;
    }
}

/* ---------------------------------------------------------------- */

/* Calls a two-argument numeric function on texts and gives the result's text. */
std::string
numeric_test_call2(QzFunction function, const char *a, const char *b)
{
    Datum result = DirectFunctionCall2(function, NumericGetDatum(numeric_test_value(a)),
                                       NumericGetDatum(numeric_test_value(b)));
    return numeric_test_text(DatumGetNumeric(result));
}

std::string
numeric_test_call1(QzFunction function, const char *a)
{
    return numeric_test_text(
        DatumGetNumeric(DirectFunctionCall1(function, NumericGetDatum(numeric_test_value(a)))));
}

TEST_F(NumericTest, OrderingWithSpecialValues)
{
    /* In ascending order; equal neighbours share a group number. */
    struct
    {
        const char *text;
        int group;
    } ordered[] = {
        {"-Infinity", 0}, {"-1e100", 1},   {"-1.5", 2},  {"-0.000001", 3}, {"0", 4},
        {"0.000", 4},     {"0.0001", 5},   {"1.0", 6},   {"1.00", 6},      {"1", 6},
        {"10000", 7},     {"1e131071", 8}, {"Infinity", 9}, {"NaN", 10},   {"nan", 10},
    };
    for (const auto &left : ordered) {
        for (const auto &right : ordered) {
            Datum a = NumericGetDatum(numeric_test_value(left.text));
            Datum b = NumericGetDatum(numeric_test_value(right.text));
            int expected = left.group < right.group ? -1 : left.group > right.group ? 1 : 0;
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(numeric_cmp, a, b)), expected)
                << left.text << " vs " << right.text;
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_eq, a, b)), expected == 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_ne, a, b)), expected != 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_lt, a, b)), expected < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_le, a, b)), expected <= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_gt, a, b)), expected > 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(numeric_ge, a, b)), expected >= 0);
            Datum larger = DirectFunctionCall2(numeric_larger, a, b);
            Datum smaller = DirectFunctionCall2(numeric_smaller, a, b);
            EXPECT_EQ(DatumGetPointer(larger), DatumGetPointer(expected > 0 ? a : b));
            EXPECT_EQ(DatumGetPointer(smaller), DatumGetPointer(expected < 0 ? a : b));
        }
    }
}

TEST_F(NumericTest, ArithmeticWithSpecialValues)
{
    struct
    {
        QzFunction function;
        const char *a;
        const char *b;
        const char *result;
    } cases[] = {
        {numeric_add, "Infinity", "-Infinity", "NaN"},
        {numeric_add, "-Infinity", "Infinity", "NaN"},
        {numeric_add, "Infinity", "Infinity", "Infinity"},
        {numeric_add, "5", "-Infinity", "-Infinity"},
        {numeric_add, "NaN", "Infinity", "NaN"},
        {numeric_add, "1.5", "2.25", "3.75"},
        {numeric_sub, "Infinity", "5", "Infinity"},
        {numeric_sub, "5", "Infinity", "-Infinity"},
        {numeric_sub, "5", "-Infinity", "Infinity"},
        {numeric_sub, "Infinity", "Infinity", "NaN"},
        {numeric_sub, "-Infinity", "-Infinity", "NaN"},
        {numeric_sub, "-Infinity", "Infinity", "-Infinity"},
        {numeric_sub, "5.00", "5", "0.00"},
        {numeric_mul, "Infinity", "0", "NaN"},
        {numeric_mul, "0.00", "-Infinity", "NaN"},
        {numeric_mul, "-2", "Infinity", "-Infinity"},
        {numeric_mul, "-Infinity", "-0.1", "Infinity"},
        {numeric_mul, "0.1", "0.2", "0.02"},
        {numeric_mul, "NaN", "0", "NaN"},
        {numeric_div, "0", "Infinity", "0"},
        {numeric_div, "-7", "-Infinity", "0"},
        {numeric_div, "Infinity", "-Infinity", "NaN"},
        {numeric_div, "Infinity", "-3", "-Infinity"},
        {numeric_div, "-Infinity", "-3", "Infinity"},
        {numeric_div, "7", "3", "2.3333333333333333"},
        {numeric_div, "1", "0.000000000000000000001", "1000000000000000000000.000000000000000000000"},
        {numeric_div, "10", "4", "2.5000000000000000"},
        {numeric_div_trunc, "-7", "2", "-3"},
        {numeric_div_trunc, "7.9", "-0.5", "-15"},
        {numeric_div_trunc, "Infinity", "2", "Infinity"},
        {numeric_mod, "-7", "2", "-1"},
        {numeric_mod, "7", "-2", "1"},
        {numeric_mod, "7.5", "2", "1.5"},
        {numeric_mod, "Infinity", "2", "NaN"},
        {numeric_mod, "Infinity", "Infinity", "NaN"},
        {numeric_mod, "7", "Infinity", "7"},
        {numeric_mod, "-7.25", "-Infinity", "-7.25"},
        {numeric_mod, "NaN", "0", "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numeric_test_call2(c.function, c.a, c.b), c.result) << c.a << ", " << c.b;

    /* The quotient of a divisor with scale 21 keeps 21 places. */
    Datum quotient = DirectFunctionCall2(
        numeric_div, NumericGetDatum(numeric_test_value("1")),
        NumericGetDatum(numeric_test_value("3.000000000000000000000")));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(numeric_scale, quotient)), 21);

    /* The exact product of two scales of 10,000 is rounded to the largest stored scale. */
    std::string small = "0." + std::string(9999, '0') + "5";
    Numeric product = numeric_mul_opt_error(numeric_test_value(small.c_str()),
                                            numeric_test_value(small.c_str()), nullptr);
    EXPECT_EQ(numeric_test_text(product), "0." + std::string(16383, '0'));

    struct
    {
        QzFunction function;
        const char *a;
        const char *b;
    } zero_divisions[] = {
        {numeric_div, "1", "0"},         {numeric_div, "Infinity", "0"},
        {numeric_div, "0", "0.00"},      {numeric_div_trunc, "1", "0"},
        {numeric_mod, "1", "0"},         {numeric_mod, "Infinity", "0"},
        {numeric_div_trunc, "-Infinity", "0"},
    };
    for (const auto &c : zero_divisions) {
        auto [sqlstate, message] = error_of([&] { numeric_test_call2(c.function, c.a, c.b); });
        EXPECT_EQ(sqlstate, "22012") << c.a;
        EXPECT_EQ(message, "division by zero") << c.a;
    }
}

/* With a flag, division by zero and overflow give no value instead of an error. */
TEST_F(NumericTest, OptErrorForms)
{
    using OptFunction = Numeric (*)(Numeric, Numeric, bool *);
    struct
    {
        OptFunction function;
        const char *a;
        const char *b;
        const char *result; /* null: the flag is set */
    } cases[] = {
        {numeric_div_opt_error, "1", "0", nullptr},
        {numeric_div_opt_error, "Infinity", "0", nullptr},
        {numeric_div_opt_error, "1", "4", "0.25000000000000000000"},
        {numeric_mod_opt_error, "1", "0", nullptr},
        {numeric_mod_opt_error, "Infinity", "0", nullptr},
        {numeric_mod_opt_error, "10", "4", "2"},
        {numeric_add_opt_error, "9e131071", "9e131071", nullptr},
        {numeric_sub_opt_error, "-9e131071", "9e131071", nullptr},
        {numeric_mul_opt_error, "1e70000", "1e70000", nullptr},
        {numeric_mul_opt_error, "2", "3", "6"},
        {numeric_div_opt_error, "1e131071", "1e-5000", nullptr},
    };
    for (const auto &c : cases) {
        bool have_error = false;
        Numeric result =
            c.function(numeric_test_value(c.a), numeric_test_value(c.b), &have_error);
        if (c.result == nullptr) {
            EXPECT_TRUE(have_error) << c.a << ", " << c.b;
            EXPECT_EQ(result, nullptr);
            /* Without the flag the same call raises. */
            auto [sqlstate, message] = error_of(
                [&] { c.function(numeric_test_value(c.a), numeric_test_value(c.b), nullptr); });
            EXPECT_TRUE(sqlstate == "22012" || sqlstate == "22003") << sqlstate;
        } else {
            EXPECT_FALSE(have_error) << c.a << ", " << c.b;
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(numeric_test_text(result), c.result);
        }
    }

    bool have_error = false;
    EXPECT_EQ(numeric_int4_opt_error(numeric_test_value("Infinity"), &have_error), 0);
    EXPECT_TRUE(have_error);
    have_error = false;
    EXPECT_EQ(numeric_int4_opt_error(numeric_test_value("2147483648"), &have_error), 0);
    EXPECT_TRUE(have_error);
    have_error = false;
    EXPECT_EQ(numeric_int4_opt_error(numeric_test_value("-2147483648.4"), &have_error),
              INT32_MIN);
    EXPECT_FALSE(have_error);
    EXPECT_EQ(numeric_int8_opt_error(numeric_test_value("NaN"), &have_error), 0);
    EXPECT_TRUE(have_error);
    have_error = false;
    EXPECT_EQ(numeric_int8_opt_error(numeric_test_value("-42.5"), &have_error), -43);
    EXPECT_FALSE(have_error);
}

TEST_F(NumericTest, SignRoundingAndScaleFunctions)
{
    struct
    {
        QzFunction function;
        const char *value;
        const char *result;
    } unary[] = {
        {numeric_abs, "-1.50", "1.50"},       {numeric_abs, "-Infinity", "Infinity"},
        {numeric_abs, "NaN", "NaN"},          {numeric_abs, "-1e10", "10000000000"},
        {numeric_uminus, "1.50", "-1.50"},    {numeric_uminus, "-Infinity", "Infinity"},
        {numeric_uminus, "Infinity", "-Infinity"}, {numeric_uminus, "0.00", "0.00"},
        {numeric_uminus, "NaN", "NaN"},       {numeric_uplus, "-2", "-2"},
        {numeric_sign, "-0.5", "-1"},         {numeric_sign, "0.000", "0"},
        {numeric_sign, "7e50", "1"},          {numeric_sign, "Infinity", "1"},
        {numeric_sign, "-Infinity", "-1"},    {numeric_sign, "NaN", "NaN"},
        {numeric_ceil, "2.1", "3"},           {numeric_ceil, "-2.1", "-2"},
        {numeric_floor, "-2.1", "-3"},        {numeric_floor, "Infinity", "Infinity"},
        {numeric_trim_scale, "1.500", "1.5"}, {numeric_trim_scale, "100.00", "100"},
        {numeric_trim_scale, "0.0", "0"},     {numeric_trim_scale, "-Infinity", "-Infinity"},
        {numeric_inc, "9999.5", "10000.5"},   {numeric_inc, "NaN", "NaN"},
    };
    for (const auto &c : unary) {
        EXPECT_EQ(numeric_test_call1(c.function, c.value), c.result) << c.value;
    }

    /* The long form negates and takes the absolute value through its sign bits too. */
    std::string long_text = "-1" + std::string(300, '0') + ".5";
    EXPECT_EQ(numeric_test_call1(numeric_abs, long_text.c_str()), long_text.substr(1));
    EXPECT_EQ(numeric_test_call1(numeric_uminus, long_text.c_str()), long_text.substr(1));
    EXPECT_EQ(numeric_test_call1(numeric_uminus, long_text.substr(1).c_str()), long_text);

    auto round = [](QzFunction function, const char *value, int32 scale) {
        return numeric_test_text(DatumGetNumeric(DirectFunctionCall2(
            function, NumericGetDatum(numeric_test_value(value)), Int32GetDatum(scale))));
    };
    struct
    {
        const char *value;
        int32 scale;
        const char *rounded;
        const char *truncated;
    } scaled[] = {
        {"2.5", 0, "3", "2"},
        {"-2.5", 0, "-3", "-2"},
        {"1234.5678", -2, "1200", "1200"},
        {"1234.5678", 2, "1234.57", "1234.56"},
        {"-0.5", 0, "-1", "0"},
        {"5", -1, "10", "0"},
        {"9.9", INT32_MIN, "0", "0"},
        {"NaN", 2, "NaN", "NaN"},
        {"Infinity", -3, "Infinity", "Infinity"},
    };
    for (const auto &c : scaled) {
        EXPECT_EQ(round(numeric_round, c.value, c.scale), c.rounded) << c.value << " " << c.scale;
        EXPECT_EQ(round(numeric_trunc, c.value, c.scale), c.truncated) << c.value << " " << c.scale;
    }
    /* Scales beyond the stored maximum are clamped to it. */
    EXPECT_EQ(round(numeric_round, "1.5", 20000), "1.5" + std::string(16382, '0'));

    auto scale_of = [](QzFunction function, const char *value, bool *is_null) {
        LOCAL_FCINFO(fcinfo, 1);
        InitFunctionCallRecord(*fcinfo, nullptr, 1, InvalidOid, nullptr, nullptr);
        fcinfo->args[0].value = NumericGetDatum(numeric_test_value(value));
        fcinfo->args[0].is_null = false;
        Datum result = function(fcinfo);
        *is_null = fcinfo->is_null;
        return DatumGetInt32(result);
    };
    bool is_null;
    EXPECT_EQ(scale_of(numeric_scale, "1.500", &is_null), 3);
    EXPECT_FALSE(is_null);
    EXPECT_EQ(scale_of(numeric_min_scale, "1.500", &is_null), 1);
    EXPECT_EQ(scale_of(numeric_min_scale, "1200.000", &is_null), 0);
    EXPECT_EQ(scale_of(numeric_min_scale, "0.00012300", &is_null), 6);
    scale_of(numeric_scale, "NaN", &is_null);
    EXPECT_TRUE(is_null);
    scale_of(numeric_min_scale, "Infinity", &is_null);
    EXPECT_TRUE(is_null);
}

TEST_F(NumericTest, GcdLcmAndFactorial)
{
    struct
    {
        const char *a;
        const char *b;
        const char *gcd;
        const char *lcm;
    } cases[] = {
        {"0", "0", "0", "0"},       {"0", "5", "5", "0"},        {"4.0", "6", "2.0", "12.0"},
        {"-12", "18", "6", "36"},   {"NaN", "1", "NaN", "NaN"},   {"Infinity", "2", "NaN", "NaN"},
        {"0.25", "-0.5", "0.25", "0.50"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(numeric_test_call2(numeric_gcd, c.a, c.b), c.gcd) << c.a << ", " << c.b;
        EXPECT_EQ(numeric_test_call2(numeric_lcm, c.a, c.b), c.lcm) << c.a << ", " << c.b;
    }

    auto factorial = [](int64 n) {
        return numeric_test_text(DatumGetNumeric(DirectFunctionCall1(numeric_fac, Int64GetDatum(n))));
    };
    EXPECT_EQ(factorial(0), "1");
    EXPECT_EQ(factorial(1), "1");
    EXPECT_EQ(factorial(20), "2432902008176640000");
    EXPECT_EQ(factorial(25), "15511210043330985984000000");
    std::string largest = factorial(32177);
    EXPECT_EQ(largest.size(), 131068u);
    auto [sqlstate, message] = error_of([&] { factorial(32178); });
    EXPECT_EQ(sqlstate, "22003");
    EXPECT_EQ(message, "value overflows numeric format");
    std::tie(sqlstate, message) = error_of([&] { factorial(-1); });
    EXPECT_EQ(sqlstate, "22003");
    EXPECT_EQ(message, "factorial of a negative number is undefined");
}

TEST_F(NumericTest, IntegerCasts)
{
    EXPECT_EQ(numeric_test_text(DatumGetNumeric(DirectFunctionCall1(int2_numeric, Int16GetDatum(-32768)))),
              "-32768");
    EXPECT_EQ(numeric_test_text(DatumGetNumeric(DirectFunctionCall1(int4_numeric, Int32GetDatum(INT32_MIN)))),
              "-2147483648");
    EXPECT_EQ(numeric_test_text(DatumGetNumeric(DirectFunctionCall1(int8_numeric, Int64GetDatum(INT64_MIN)))),
              "-9223372036854775808");

    auto to_int = [](QzFunction function, const char *text) {
        return DirectFunctionCall1(function, NumericGetDatum(numeric_test_value(text)));
    };
    EXPECT_EQ(DatumGetInt16(to_int(numeric_int2, "32767.4")), 32767);
    EXPECT_EQ(DatumGetInt16(to_int(numeric_int2, "-32768.4")), -32768);
    EXPECT_EQ(DatumGetInt32(to_int(numeric_int4, "-2.5")), -3);
    EXPECT_EQ(DatumGetInt64(to_int(numeric_int8, "9223372036854775807")), INT64_MAX);
    EXPECT_EQ(DatumGetInt64(to_int(numeric_qz_lsn, "-0.4")), 0);
    EXPECT_EQ((uint64) DatumGetInt64(to_int(numeric_qz_lsn, "18446744073709551615")), UINT64_MAX);

    struct
    {
        QzFunction function;
        const char *text;
        const char *sqlstate;
        const char *message;
    } errors[] = {
        {numeric_int2, "32767.5", "22003", "smallint out of range"},
        {numeric_int2, "NaN", "0A000", "cannot convert NaN to smallint"},
        {numeric_int2, "-Infinity", "0A000", "cannot convert infinity to smallint"},
        {numeric_int4, "2147483647.5", "22003", "integer out of range"},
        {numeric_int4, "Infinity", "0A000", "cannot convert infinity to integer"},
        {numeric_int8, "NaN", "0A000", "cannot convert NaN to bigint"},
        {numeric_int8, "9223372036854775808", "22003", "bigint out of range"},
        {numeric_qz_lsn, "NaN", "0A000", "cannot convert NaN to qz_lsn"},
        {numeric_qz_lsn, "Infinity", "0A000", "cannot convert infinity to qz_lsn"},
        {numeric_qz_lsn, "-0.5", "22023", "qz_lsn out of range"},
        {numeric_qz_lsn, "18446744073709551616", "22023", "qz_lsn out of range"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] { to_int(e.function, e.text); });
        EXPECT_EQ(sqlstate, e.sqlstate) << e.text;
        EXPECT_EQ(message, e.message) << e.text;
    }
}

TEST_F(NumericTest, FloatCasts)
{
    auto from_double = [](double value) {
        return numeric_test_text(
            DatumGetNumeric(DirectFunctionCall1(float8_numeric, Float8GetDatum(value))));
    };
    auto from_float = [](float value) {
        return numeric_test_text(
            DatumGetNumeric(DirectFunctionCall1(float4_numeric, Float4GetDatum(value))));
    };
    EXPECT_EQ(from_double(0.1), "0.1");
    EXPECT_EQ(from_double(1e300), "1" + std::string(300, '0'));
    EXPECT_EQ(from_double(-1.5e-5), "-0.000015");
    EXPECT_EQ(from_double(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(from_double(NAN), "NaN");
    EXPECT_EQ(from_double(-INFINITY), "-Infinity");
    EXPECT_EQ(from_float(1.0f / 3), "0.333333");
    EXPECT_EQ(from_float(INFINITY), "Infinity");
    EXPECT_EQ(from_float(1e30f), "1" + std::string(30, '0'));

    auto to_double = [](const char *text) {
        return DatumGetFloat8(
            DirectFunctionCall1(numeric_float8, NumericGetDatum(numeric_test_value(text))));
    };
    auto to_float = [](const char *text) {
        return DatumGetFloat4(
            DirectFunctionCall1(numeric_float4, NumericGetDatum(numeric_test_value(text))));
    };
    auto bits64 = [](double value) {
        uint64 bits;
        memcpy(&bits, &value, sizeof(bits));
        return bits;
    };
    auto bits32 = [](float value) {
        uint32 bits;
        memcpy(&bits, &value, sizeof(bits));
        return bits;
    };
    EXPECT_EQ(to_double("1.25"), 1.25);
    EXPECT_EQ(to_float("-0.5"), -0.5f);
    EXPECT_EQ(bits64(to_double("Infinity")), UINT64CONST(0x7FF0000000000000));
    EXPECT_EQ(bits64(to_double("-Infinity")), UINT64CONST(0xFFF0000000000000));
    EXPECT_EQ(bits64(to_double("NaN")), UINT64CONST(0x7FF8000000000000));
    EXPECT_EQ(bits32(to_float("Infinity")), 0x7F800000u);
    EXPECT_EQ(bits32(to_float("-Infinity")), 0xFF800000u);
    EXPECT_EQ(bits32(to_float("NaN")), 0x7FC00000u);
    auto [sqlstate, message] = error_of([&] { to_double("1e400"); });
    EXPECT_EQ(sqlstate, "22003");
    std::tie(sqlstate, message) = error_of([&] { to_float("1e40"); });
    EXPECT_EQ(sqlstate, "22003");

    EXPECT_TRUE(std::isinf(numeric_float8_no_overflow(numeric_test_value("1e400"))));
    EXPECT_EQ(numeric_float8_no_overflow(numeric_test_value("-2.5")), -2.5);
    EXPECT_TRUE(std::isnan(numeric_float8_no_overflow(numeric_test_value("NaN"))));
}

/* A set-returning call site, driven as the executor drives it. */
struct NumericSeriesSite
{
    MemoryContext query_context;
    ExprContext econtext;
    SetResultInfo result_info;
    FunctionLookup lookup;

    explicit NumericSeriesSite(QzFunction entry)
    {
        query_context = AllocSetContextCreate(CurrentMemoryContext, "series", MEMCTX_SIZES_SMALL);
        econtext = {};
        econtext.type = T_ExprContext;
        econtext.per_query_memory = query_context;
        result_info = {};
        result_info.type = T_FunctionResultInfo;
        result_info.econtext = &econtext;
        result_info.allowed_modes = SET_VALUE_PER_CALL;
        lookup = {};
        lookup.entry = entry;
        lookup.function_id = F_GENERATE_SERIES_STEP_NUMERIC;
        lookup.memory_context = query_context;
    }
    ~NumericSeriesSite() { MemoryContextDelete(query_context); }

    std::vector<std::string> run(std::vector<const char *> arguments, size_t limit = 100)
    {
        std::vector<std::string> values;
        std::vector<Datum> datums;
        for (const char *argument : arguments)
            datums.push_back(NumericGetDatum(numeric_test_value(argument)));
        for (;;) {
            LOCAL_FCINFO(fcinfo, 3);
            InitFunctionCallRecord(*fcinfo, &lookup, (int16) datums.size(), InvalidOid, nullptr,
                                   (Node *) &result_info);
            for (size_t i = 0; i < datums.size(); i++) {
                fcinfo->args[i].value = datums[i];
                fcinfo->args[i].is_null = false;
            }
            Datum value = FunctionCallInvoke(fcinfo);
            if (result_info.is_done == SET_END_RESULT)
                break;
            values.push_back(numeric_test_text(DatumGetNumeric(value)));
            if (values.size() >= limit)
                break;
        }
        return values;
    }
};

TEST_F(NumericTest, Series)
{
    struct
    {
        std::vector<const char *> arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {{"1", "2", "0.5"}, {"1", "1.5", "2.0"}},
        {{"2", "1"}, {}},
        {{"1", "1", "-1"}, {"1"}},
        {{"-1.5", "1"}, {"-1.5", "-0.5", "0.5"}},
        {{"10", "1", "-4"}, {"10", "6", "2"}},
        {{"1", "2", "-1"}, {}},
    };
    for (const auto &c : cases) {
        NumericSeriesSite site(c.arguments.size() == 3 ? generate_series_step_numeric
                                                       : generate_series_numeric);
        EXPECT_EQ(site.run(c.arguments), c.expected);
        EXPECT_EQ(site.lookup.extra, nullptr);
    }

    struct
    {
        std::vector<const char *> arguments;
        const char *message;
    } errors[] = {
        {{"NaN", "1"}, "start value cannot be NaN"},
        {{"-Infinity", "1"}, "start value cannot be infinity"},
        {{"1", "NaN"}, "stop value cannot be NaN"},
        {{"1", "Infinity"}, "stop value cannot be infinity"},
        {{"1", "2", "NaN"}, "step size cannot be NaN"},
        {{"1", "2", "Infinity"}, "step size cannot be infinity"},
        {{"1", "2", "0.00"}, "step size cannot equal zero"},
        {{"NaN", "1", "0"}, "start value cannot be NaN"},
    };
    for (const auto &e : errors) {
        NumericSeriesSite site(e.arguments.size() == 3 ? generate_series_step_numeric
                                                       : generate_series_numeric);
        auto [sqlstate, message] = error_of([&] { site.run(e.arguments); });
        EXPECT_EQ(sqlstate, "22023") << e.message;
        EXPECT_EQ(message, e.message);
        /* Nothing was set up, so the same site runs a good call next. */
        EXPECT_EQ(site.lookup.extra, nullptr);
        std::vector<const char *> good = {"1", "2"};
        if (e.arguments.size() == 3)
            good.push_back("1");
        EXPECT_EQ(site.run(good), (std::vector<std::string>{"1", "2"}));
    }
}

Node *
numeric_test_const(const char *text, bool is_null = false)
{
    return (Node *) makeConst(NUMERIC_TEST_TYPE_OID, -1, InvalidOid, -1,
                              is_null ? (Datum) 0 : NumericGetDatum(numeric_test_value(text)),
                              is_null, false);
}

TEST_F(NumericTest, SeriesRowEstimate)
{
    auto estimate = [](std::vector<Node *> arguments, double *rows) {
        FuncExpr *call = makeNode(FuncExpr);
        for (Node *argument : arguments)
            call->args = lappend(call->args, argument);
        RowsSupportRequest request = {};
        request.type = T_RowsSupportRequest;
        request.node = (Node *) call;
        request.rows = -1;
        Datum answer =
            DirectFunctionCall1(generate_series_numeric_support, PointerGetDatum(&request));
        *rows = request.rows;
        return DatumGetPointer(answer) != nullptr;
    };
    struct
    {
        std::vector<const char *> arguments; /* "null" for a null constant */
        bool answered;
        double rows;
    } cases[] = {
        {{"1", "10", "3"}, true, 4},
        {{"1", "2", "0.5"}, true, 3},
        {{"1", "10.9"}, true, 10},
        {{"10", "1"}, true, 0},
        {{"5", "5", "-1"}, true, 0},
        {{"5", "5"}, true, 1},
        {{"10", "1", "-4"}, true, 3},
        {{"1", "null"}, true, 0},
        {{"1", "10", "0"}, false, -1},
        {{"1", "Infinity"}, false, -1},
        {{"NaN", "10", "1"}, false, -1},
    };
    for (const auto &c : cases) {
        std::vector<Node *> arguments;
        for (const char *text : c.arguments)
            arguments.push_back(strcmp(text, "null") == 0 ? numeric_test_const("0", true)
                                                          : numeric_test_const(text));
        double rows;
        EXPECT_EQ(estimate(arguments, &rows), c.answered) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_EQ(rows, c.rows) << c.arguments[0] << " " << c.arguments[1];
    }
    /* A non-constant argument gives no estimate. */
    double rows;
    Param *param = makeNode(Param);
    EXPECT_FALSE(estimate({numeric_test_const("1"), (Node *) param}, &rows));
}

TEST_F(NumericTest, LengthCoercionSupport)
{
    auto simplify = [](int32 source_typmod, int32 target_typmod, bool null_typmod = false) {
        Const *source = makeConst(NUMERIC_TEST_TYPE_OID, source_typmod, InvalidOid, -1,
                                  NumericGetDatum(numeric_test_value("1.5")), false, false);
        FuncExpr *call = makeNode(FuncExpr);
        call->args = lappend(call->args, source);
        call->args = lappend(call->args, makeConst(INT4OID, -1, InvalidOid, 4,
                                                   Int32GetDatum(target_typmod), null_typmod,
                                                   true));
        SimplifySupportRequest request = {};
        request.type = T_SimplifySupportRequest;
        request.fcall = call;
        return (Node *) DatumGetPointer(
            DirectFunctionCall1(numeric_support, PointerGetDatum(&request)));
    };
    int32 typmod_10_2 = numeric_test_typmod(10, 2);
    int32 typmod_12_2 = numeric_test_typmod(12, 2);
    Node *kept = simplify(typmod_10_2, typmod_12_2);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(exprTypmod(kept), typmod_12_2);
    ASSERT_NE(simplify(typmod_10_2, -1), nullptr);
    EXPECT_EQ(simplify(typmod_12_2, typmod_10_2), nullptr);
    EXPECT_EQ(simplify(typmod_10_2, numeric_test_typmod(12, 3)), nullptr);
    EXPECT_EQ(simplify(-1, typmod_10_2), nullptr);
    EXPECT_EQ(simplify(typmod_10_2, typmod_12_2, true), nullptr);

    RowsSupportRequest other = {};
    other.type = T_RowsSupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(numeric_support, PointerGetDatum(&other))),
              nullptr);
}

TEST_F(NumericTest, WidthBucket)
{
    auto bucket = [](const char *operand, const char *low, const char *high, int32 count) {
        return DatumGetInt32(DirectFunctionCall4(
            width_bucket_numeric, NumericGetDatum(numeric_test_value(operand)),
            NumericGetDatum(numeric_test_value(low)), NumericGetDatum(numeric_test_value(high)),
            Int32GetDatum(count)));
    };
    EXPECT_EQ(bucket("5", "0", "10", 5), 3);
    EXPECT_EQ(bucket("10", "0", "10", 5), 6);
    EXPECT_EQ(bucket("-1", "10", "0", 5), 6);
    EXPECT_EQ(bucket("11", "10", "0", 5), 0);
    EXPECT_EQ(bucket("9.99", "10", "0", 5), 1);
    EXPECT_EQ(bucket("-0.01", "0", "10", 5), 0);
    EXPECT_EQ(bucket("0", "0", "10", 5), 1);
    EXPECT_EQ(bucket("3.3333", "0", "10", 3), 1);
    EXPECT_EQ(bucket("3.3334", "0", "10", 3), 2);
    EXPECT_EQ(bucket("Infinity", "0", "10", 5), 6);
    EXPECT_EQ(bucket("-Infinity", "0", "10", 5), 0);
    EXPECT_EQ(bucket("5", "0", "10", INT32_MAX), 1073741824);

    struct
    {
        const char *operand;
        const char *low;
        const char *high;
        int32 count;
        const char *sqlstate;
        const char *message;
    } errors[] = {
        {"10", "0", "10", INT32_MAX, "22003", "integer out of range"},
        {"1", "0", "10", 0, "2201G", "count must be greater than zero"},
        {"NaN", "0", "10", 1, "2201G", "operand, lower bound, and upper bound cannot be NaN"},
        {"1", "0", "NaN", 1, "2201G", "operand, lower bound, and upper bound cannot be NaN"},
        {"1", "-Infinity", "10", 1, "2201G", "lower and upper bounds must be finite"},
        {"1", "2", "2.00", 1, "2201G", "lower bound cannot equal upper bound"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] { bucket(e.operand, e.low, e.high, e.count); });
        EXPECT_EQ(sqlstate, e.sqlstate) << e.message;
        EXPECT_EQ(message, e.message);
    }
}

TEST_F(NumericTest, WindowFrameRange)
{
    auto in_range = [](const char *val, const char *base, const char *offset, bool sub,
                       bool less) {
        return DatumGetBool(DirectFunctionCall5(
            in_range_numeric_numeric, NumericGetDatum(numeric_test_value(val)),
            NumericGetDatum(numeric_test_value(base)), NumericGetDatum(numeric_test_value(offset)),
            BoolGetDatum(sub), BoolGetDatum(less)));
    };
    struct
    {
        const char *val;
        const char *base;
        const char *offset;
        bool sub;
        bool less;
        bool expected;
    } cases[] = {
        {"5", "3", "2", false, true, true},           {"5.01", "3", "2", false, true, false},
        {"1", "3", "2", true, false, true},           {"0.99", "3", "2", true, false, false},
        {"NaN", "NaN", "1", true, true, true},        {"NaN", "5", "1", false, true, false},
        {"NaN", "5", "1", false, false, true},        {"5", "NaN", "1", false, true, true},
        {"5", "NaN", "1", false, false, false},       {"5", "Infinity", "Infinity", true, true, true},
        {"5", "-Infinity", "Infinity", false, false, true},
        {"-Infinity", "5", "Infinity", true, true, true},
        {"5", "5", "Infinity", true, true, false},    {"5", "5", "Infinity", true, false, true},
        {"5", "5", "Infinity", false, true, true},    {"5", "5", "Infinity", false, false, false},
        {"Infinity", "5", "Infinity", false, false, true},
        {"Infinity", "Infinity", "1", false, true, true},
        {"Infinity", "5", "1", false, true, false},   {"-Infinity", "5", "1", true, true, true},
        {"-Infinity", "-Infinity", "1", true, false, true},
        {"5", "-Infinity", "1", false, true, false},  {"5", "Infinity", "1", true, true, true},
        {"3", "3", "0", true, true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in_range(c.val, c.base, c.offset, c.sub, c.less), c.expected)
            << c.val << " " << c.base << " " << c.offset << " " << c.sub << c.less;

    for (const char *offset : {"NaN", "-Infinity", "-0.001"}) {
        auto [sqlstate, message] = error_of([&] { in_range("1", "1", offset, true, true); });
        EXPECT_EQ(sqlstate, "22013") << offset;
        EXPECT_EQ(message, "invalid preceding or following size in window function");
    }
}

TEST_F(NumericTest, RandomValues)
{
    PrngState state;
    qz_prng_seed(&state, 12345);
    auto draw = [&](const char *low, const char *high) {
        return random_numeric(&state, numeric_test_value(low), numeric_test_value(high));
    };
    EXPECT_EQ(numeric_test_text(draw("1.5", "1.5")), "1.5");
    EXPECT_EQ(numeric_test_text(draw("2", "2.000")), "2.000");

    struct
    {
        const char *low;
        const char *high;
        int dscale;
    } ranges[] = {
        {"0", "1.23", 2},          {"-1", "1", 0},           {"0.001", "0.002", 3},
        {"-5", "123456789012345678901234567890.1", 1},       {"0", "0.00001", 5},
        {"100", "100000000000", 0},
    };
    for (const auto &r : ranges) {
        Numeric low = numeric_test_value(r.low);
        Numeric high = numeric_test_value(r.high);
        bool saw_low_half = false;
        bool saw_high_half = false;
        Numeric middle = numeric_div_opt_error(numeric_add_opt_error(low, high, nullptr),
                                               int64_to_numeric(2), nullptr);
        for (int i = 0; i < 300; i++) {
            Numeric value = random_numeric(&state, low, high);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(numeric_scale, NumericGetDatum(value))),
                      r.dscale);
            EXPECT_GE(cmp_numeric_values(value, low), 0) << numeric_test_text(value);
            EXPECT_LE(cmp_numeric_values(value, high), 0) << numeric_test_text(value);
            if (cmp_numeric_values(value, middle) < 0)
                saw_low_half = true;
            else
                saw_high_half = true;
        }
        EXPECT_TRUE(saw_low_half && saw_high_half) << r.low << " " << r.high;
    }

    struct
    {
        const char *low;
        const char *high;
        const char *message;
    } errors[] = {
        {"2", "1", "lower bound must be less than or equal to upper bound"},
        {"NaN", "1", "lower bound cannot be NaN"},
        {"-Infinity", "1", "lower bound cannot be infinity"},
        {"1", "NaN", "upper bound cannot be NaN"},
        {"1", "Infinity", "upper bound cannot be infinity"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] { draw(e.low, e.high); });
        EXPECT_EQ(sqlstate, "22023") << e.message;
        EXPECT_EQ(message, e.message);
    }
}

} // namespace
