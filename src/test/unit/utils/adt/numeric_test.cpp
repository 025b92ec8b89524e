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
#include "utils/array.h"
#include "utils/numeric.h"

namespace {

class NumericTest : public AdtTest
{
};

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

ArrayType *
numeric_cstring_array(const std::vector<const char *> &elements)
{
    Size data = 0;
    for (const char *element : elements)
        data += strlen(element) + 1;
    Size size = ARR_OVERHEAD_NONULLS(1) + data;
    ArrayType *array = (ArrayType *) palloc0(size);
    SET_VARSIZE(array, size);
    array->ndim = 1;
    array->dataoffset = 0;
    array->elemtype = CSTRINGOID;
    ARR_DIMS(array)[0] = (int) elements.size();
    ARR_LBOUND(array)[0] = 1;
    char *cp = ARR_DATA_PTR(array);
    for (const char *element : elements) {
        strcpy(cp, element);
        cp += strlen(element) + 1;
    }
    return array;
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
            numerictypmodin, PointerGetDatum(numeric_cstring_array(elements))));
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
    EXPECT_EQ(numeric_test_text(receive({0, 2, 0, 0, 0, 0, 0, 2, 0, 1, 0x09, 0x5F})), "1.23");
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
        if (c.fits)
            EXPECT_EQ(value, c.value) << c.text;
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
        if (c.fits)
            EXPECT_EQ(value, c.value) << c.text;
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

} // namespace
