/*
 * varbit_test.cpp
 *    bit(n) and bit varying(n): the length rules of input, receive and coercion, type
 *    modifiers, the padding bits that every operation must leave clear, comparison across
 *    the two types, and the bit operations (shifts, substring, concatenation, overlay,
 *    position) checked against a simple model of strings of '0' and '1' for every offset
 *    and length up to a few bytes.
 */
#include "adt_test_support.h"

#include <random>

#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "utils/fmgroids.h"
#include "utils/varbit.h"

namespace {

/* In UTF-8, so that a bad digit shows as its whole character. */
class BitStringTest : public AdtTest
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

/* The catalog identifier of bit varying; only carried along by the expression nodes here. */
constexpr Oid varbittest_type_oid = 1562;

/* A message buffer holding bytes, for the receive functions. */
StringInfo
varbittest_message(const std::vector<uint8> &bytes)
{
    StringInfo buffer = makeStringInfo();
    appendBinaryStringInfo(buffer, bytes.data(), (int) bytes.size());
    return buffer;
}

Datum
varbittest_value(const std::string &bits)
{
    return DirectFunctionCall3(varbit_in, CStringGetDatum(bits.c_str()),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

/* The value as its digits, after checking that its padding bits are clear. */
std::string
varbittest_text(Datum value)
{
    BitStringValue *bits = DatumGetBitStringP(value);
    EXPECT_EQ(VARSIZE(bits), (uint32) VARBITTOTALLEN(VARBITLEN(bits)));
    if (VARBITPAD(bits) > 0) {
        bits8 last = *(VARBITEND(bits) - 1);
        EXPECT_EQ(last & ~(BITMASK << VARBITPAD(bits)) & BITMASK, 0)
            << "padding bits set after " << VARBITLEN(bits) << " bits";
    }
    return output_text(varbit_out, value);
}

TEST_F(BitStringTest, TextInputAndLengthRules)
{
    struct Case
    {
        const char *text;
        int32 typmod;
        bool is_varying;
        const char *output;   /* nullptr: refused */
        const char *sqlstate;
        const char *message;
    };
    const Case cases[] = {
        {"101", 3, false, "101", nullptr, nullptr},
        {"101", 4, false, nullptr, "22026", "bit string length 3 does not match type bit(4)"},
        {"101", 2, true, nullptr, "22001", "bit string too long for type bit varying(2)"},
        {"101", 4, true, "101", nullptr, nullptr},
        {"101", -1, false, "101", nullptr, nullptr},
        {"X1F", -1, true, "00011111", nullptr, nullptr},
        {"x1f", 8, false, "00011111", nullptr, nullptr},
        {"XA", -1, true, "1010", nullptr, nullptr},
        {"b101", -1, true, "101", nullptr, nullptr},
        {"B", -1, true, "", nullptr, nullptr},
        {"", -1, true, "", nullptr, nullptr},
        {"X", -1, true, "", nullptr, nullptr},
        {"1111111110", -1, true, "1111111110", nullptr, nullptr},
        {"1 0", -1, true, nullptr, "22P02", "\" \" is not a valid binary digit"},
        {"102", -1, true, nullptr, "22P02", "\"2\" is not a valid binary digit"},
        {"x1g", -1, true, nullptr, "22P02", "\"g\" is not a valid hexadecimal digit"},
        /* The whole multibyte character is shown. */
        {"10\xc3\xa9", -1, true, nullptr, "22P02", "\"\xc3\xa9\" is not a valid binary digit"},
        /* The length rule comes first, before a bad digit is seen. */
        {"1x", 3, false, nullptr, "22026", "bit string length 2 does not match type bit(3)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        InputResult result = read_input(c.is_varying ? varbit_in : bit_in, c.text, InvalidOid,
                                        c.typmod);
        if (c.output == nullptr) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.sqlstate, c.sqlstate);
            EXPECT_EQ(result.message, c.message);
            continue;
        }
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(varbittest_text(result.value), c.output);
        EXPECT_EQ(output_text(bit_out, result.value), c.output);
    }
}

TEST_F(BitStringTest, TypeModifiers)
{
    struct Case
    {
        std::vector<const char *> list;
        const char *message; /* nullptr: accepted as the number */
    };
    const Case cases[] = {
        {{"1"}, nullptr},
        {{"83886080"}, nullptr},
        {{"0"}, "length for type bit must be at least 1"},
        {{"83886081"}, "length for type bit cannot exceed 83886080"},
        {{"1", "2"}, "invalid type modifier"},
        {{}, "invalid type modifier"},
    };
    for (const Case &c : cases) {
        ArrayType *list = typmod_cstring_array(c.list);
        auto [sqlstate, message] =
            error_of([&] { DirectFunctionCall1(bittypmodin, PointerGetDatum(list)); });
        if (c.message == nullptr) {
            EXPECT_EQ(sqlstate, "");
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bittypmodin, PointerGetDatum(list))),
                      atoi(c.list[0]));
        } else {
            EXPECT_EQ(sqlstate, "22023");
            EXPECT_EQ(message, c.message);
        }
    }
    ArrayType *zero = typmod_cstring_array({"0"});
    EXPECT_EQ(error_of([&] { DirectFunctionCall1(varbittypmodin, PointerGetDatum(zero)); })
                  .second,
              "length for type varbit must be at least 1");

    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(bittypmodout, Int32GetDatum(12))), "(12)");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(varbittypmodout, Int32GetDatum(0))), "(0)");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(varbittypmodout, Int32GetDatum(-1))), "");
}

TEST_F(BitStringTest, BinaryForm)
{
    Datum value = varbittest_value("10110");
    std::vector<uint8> bytes = send_bytes(varbit_send, value);
    EXPECT_EQ(bytes, (std::vector<uint8>{0, 0, 0, 5, 0xB0}));
    EXPECT_EQ(send_bytes(bit_send, varbittest_value("")), (std::vector<uint8>{0, 0, 0, 0}));

    struct Case
    {
        std::vector<uint8> message;
        int32 typmod;
        bool is_varying;
        const char *output; /* nullptr: refused */
        const char *sqlstate;
        const char *error;
    };
    const Case cases[] = {
        {{0, 0, 0, 5, 0xB0}, -1, false, "10110", nullptr, nullptr},
        /* A peer's stray padding bits are cleared. */
        {{0, 0, 0, 5, 0xB7}, -1, true, "10110", nullptr, nullptr},
        {{0, 0, 0, 9, 0xFF, 0xFF}, 9, false, "111111111", nullptr, nullptr},
        {{0, 0, 0, 5, 0xB0}, 6, false, nullptr, "22026",
         "bit string length 5 does not match type bit(6)"},
        {{0, 0, 0, 5, 0xB0}, 6, true, "10110", nullptr, nullptr},
        {{0, 0, 0, 5, 0xB0}, 4, true, nullptr, "22001",
         "bit string too long for type bit varying(4)"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xB0}, -1, true, nullptr, "22P03",
         "invalid length in external bit string"},
        {{0x7F, 0xFF, 0xFF, 0xF9}, -1, true, nullptr, "22P03",
         "invalid length in external bit string"},
        /* A length the message cannot back is refused, not read past its end. */
        {{0, 0, 0, 17, 0xFF, 0xFF}, -1, true, nullptr, "08P01", nullptr},
    };
    for (const Case &c : cases) {
        QzFunction receive = c.is_varying ? varbit_recv : bit_recv;
        StringInfo message = varbittest_message(c.message);
        Datum result = 0;
        auto [sqlstate, error] = error_of([&] {
            result = DirectFunctionCall3(receive, PointerGetDatum(message),
                                         ObjectIdGetDatum(InvalidOid), Int32GetDatum(c.typmod));
        });
        if (c.output == nullptr) {
            EXPECT_EQ(sqlstate, c.sqlstate);
            if (c.error != nullptr) {
                EXPECT_EQ(error, c.error);
            }
            continue;
        }
        EXPECT_EQ(sqlstate, "") << error;
        EXPECT_EQ(varbittest_text(result), c.output);
    }
}

TEST_F(BitStringTest, LengthCoercion)
{
    struct Case
    {
        QzFunction function;
        const char *value;
        int32 length;
        bool is_explicit;
        const char *output; /* nullptr: refused with message */
        const char *message;
    };
    const Case cases[] = {
        {bit, "101", 5, true, "10100", nullptr},
        {bit, "101", 2, true, "10", nullptr},
        {bit, "101111111", 8, true, "10111111", nullptr},
        {bit, "101", 3, false, "101", nullptr},
        {bit, "101", -1, false, "101", nullptr},
        {bit, "101", 5, false, nullptr, "bit string length 3 does not match type bit(5)"},
        {bit, "101", 2, false, nullptr, "bit string length 3 does not match type bit(2)"},
        {varbit, "101", 5, false, "101", nullptr},
        {varbit, "101", 3, false, "101", nullptr},
        {varbit, "1011", 2, true, "10", nullptr},
        {varbit, "1011111111", 9, true, "101111111", nullptr},
        {varbit, "1011", 2, false, nullptr, "bit string too long for type bit varying(2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.length));
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall3(c.function, varbittest_value(c.value),
                                         Int32GetDatum(c.length), BoolGetDatum(c.is_explicit));
        });
        if (c.output == nullptr) {
            EXPECT_EQ(sqlstate, c.function == bit ? "22026" : "22001");
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(varbittest_text(result), c.output);
        }
    }
}

/* Calls varbit_support for a coercion of a column of old_typmod to the given length. */
Node *
varbittest_simplify(int32 old_typmod, Node *length)
{
    Node *column = (Node *) makeVar(1, 1, varbittest_type_oid, old_typmod, InvalidOid, 0);
    FuncExpr *call = makeFuncExpr(F_VARBIT, varbittest_type_oid, list_make2(column, length), InvalidOid,
                                  InvalidOid, COERCE_IMPLICIT_CAST);
    SimplifySupportRequest request = {};
    request.type = T_SimplifySupportRequest;
    request.fcall = call;
    return (Node *) DatumGetPointer(
        DirectFunctionCall1(varbit_support, PointerGetDatum(&request)));
}

TEST_F(BitStringTest, SupportDropsCoercionsThatCannotChangeTheValue)
{
    auto length = [](int32 n, bool is_null = false) {
        return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(n), is_null, true);
    };
    struct
    {
        int32 old_typmod;
        int32 new_length;
        bool relabeled;
    } cases[] = {
        {5, 10, true}, {5, 5, true}, {10, 5, false}, {-1, 5, false}, {10, -1, true},
        {10, 0, true}, {-1, -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.old_typmod) + " -> " + std::to_string(c.new_length));
        Node *result = varbittest_simplify(c.old_typmod, length(c.new_length));
        if (!c.relabeled) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(exprTypmod(result), c.new_length);
    }
    EXPECT_EQ(varbittest_simplify(5, length(10, true)), nullptr);
    EXPECT_EQ(varbittest_simplify(5, (Node *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0)),
              nullptr);
    RowsSupportRequest rows = {};
    rows.type = T_RowsSupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(varbit_support, PointerGetDatum(&rows))),
              nullptr);
}

TEST_F(BitStringTest, ComparisonAcrossTypesAndLengths)
{
    const char *ascending[] = {"", "0", "00", "000000000", "01", "1", "10", "100000000",
                               "11", "111111111"};
    for (size_t i = 0; i < lengthof(ascending); i++) {
        for (size_t j = 0; j < lengthof(ascending); j++) {
            Datum a = varbittest_value(ascending[i]);
            /* The other side as bit(n): the same functions serve both types. */
            Datum b = DirectFunctionCall3(bit_in, CStringGetDatum(ascending[j]),
                                          ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            int cmp = DatumGetInt32(DirectFunctionCall2(bitcmp, a, b));
            EXPECT_EQ((cmp > 0) - (cmp < 0), i < j ? -1 : (i > j ? 1 : 0));
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(biteq, a, b)), i == j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(bitne, a, b)), i != j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(bitlt, a, b)), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(bitle, a, b)), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(bitgt, a, b)), i > j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(bitge, a, b)), i >= j);
        }
    }
}

TEST_F(BitStringTest, BitwiseOperators)
{
    Datum a = varbittest_value("1100110011");
    Datum b = varbittest_value("1010101010");
    EXPECT_EQ(varbittest_text(DirectFunctionCall2(bit_and, a, b)), "1000100010");
    EXPECT_EQ(varbittest_text(DirectFunctionCall2(bit_or, a, b)), "1110111011");
    EXPECT_EQ(varbittest_text(DirectFunctionCall2(bitxor, a, b)), "0110011001");
    EXPECT_EQ(varbittest_text(DirectFunctionCall1(bitnot, a)), "0011001100");
    EXPECT_EQ(varbittest_text(DirectFunctionCall1(bitnot, varbittest_value(""))), "");

    Datum shorter = varbittest_value("110011001");
    struct
    {
        QzFunction function;
        const char *message;
    } mismatches[] = {
        {bit_and, "cannot AND bit strings of different sizes"},
        {bit_or, "cannot OR bit strings of different sizes"},
        {bitxor, "cannot XOR bit strings of different sizes"},
    };
    for (const auto &m : mismatches) {
        auto [sqlstate, message] = error_of([&] { DirectFunctionCall2(m.function, a, shorter); });
        EXPECT_EQ(sqlstate, "22026");
        EXPECT_EQ(message, m.message);
    }
}

/* The model: strings of '0' and '1'. */
std::string
model_shift_left(const std::string &bits, int64 count)
{
    if (count < 0)
        count = 0;
    if (count >= (int64) bits.size())
        return std::string(bits.size(), '0');
    return bits.substr(count) + std::string(count, '0');
}

std::string
model_shift_right(const std::string &bits, int64 count)
{
    if (count >= (int64) bits.size())
        return std::string(bits.size(), '0');
    return std::string(count, '0') + bits.substr(0, bits.size() - count);
}

/* Bits start .. start + count - 1 (1-based), clipped; everything from start when count < 0. */
std::string
model_substring(const std::string &bits, int64 start, int64 count)
{
    int64 first = std::max<int64>(start, 1);
    int64 end = count < 0 ? (int64) bits.size() + 1
                          : std::min<int64>(start + count, (int64) bits.size() + 1);
    if (first > (int64) bits.size() || first >= end)
        return "";
    return bits.substr(first - 1, end - first);
}

std::string
varbittest_random_bits(std::mt19937 &random, int length)
{
    std::string bits;
    for (int i = 0; i < length; i++)
        bits += (random() & 1) ? '1' : '0';
    return bits;
}

TEST_F(BitStringTest, ShiftsAgreeWithTheModel)
{
    /* The cases the reader checks by eye. */
    Datum value = varbittest_value("1011");
    auto shifted = [&](QzFunction function, int32 count) {
        return varbittest_text(DirectFunctionCall2(function, value, Int32GetDatum(count)));
    };
    EXPECT_EQ(shifted(bitshiftleft, 1), "0110");
    EXPECT_EQ(shifted(bitshiftright, 1), "0101");
    EXPECT_EQ(shifted(bitshiftright, -1), "0110");
    EXPECT_EQ(shifted(bitshiftleft, -1), "0101");
    for (int32 count : {4, 5, 1000, QZ_INT32_MAX, -4, QZ_INT32_MIN}) {
        EXPECT_EQ(shifted(bitshiftleft, count), "0000") << count;
        EXPECT_EQ(shifted(bitshiftright, count), "0000") << count;
    }

    std::mt19937 random(11);
    for (int length = 0; length <= 40; length++) {
        std::string bits = varbittest_random_bits(random, length);
        Datum datum = varbittest_value(bits);
        for (int count = -length - 2; count <= length + 2; count++) {
            SCOPED_TRACE(bits + " by " + std::to_string(count));
            std::string left = count >= 0 ? model_shift_left(bits, count)
                                          : model_shift_right(bits, -count);
            std::string right = count >= 0 ? model_shift_right(bits, count)
                                           : model_shift_left(bits, -count);
            EXPECT_EQ(varbittest_text(DirectFunctionCall2(bitshiftleft, datum,
                                                           Int32GetDatum(count))),
                      left);
            EXPECT_EQ(varbittest_text(DirectFunctionCall2(bitshiftright, datum,
                                                           Int32GetDatum(count))),
                      right);
        }
    }
}

TEST_F(BitStringTest, SubstringConcatenationAndOverlayAgreeWithTheModel)
{
    std::mt19937 random(23);
    for (int length = 0; length <= 27; length++) {
        std::string bits = varbittest_random_bits(random, length);
        Datum datum = varbittest_value(bits);
        for (int start = -2; start <= length + 2; start++) {
            for (int count = 0; count <= length + 2; count++) {
                SCOPED_TRACE(bits + " from " + std::to_string(start) + " for " +
                             std::to_string(count));
                EXPECT_EQ(varbittest_text(DirectFunctionCall3(bitsubstr, datum,
                                                              Int32GetDatum(start),
                                                              Int32GetDatum(count))),
                          model_substring(bits, start, count));
            }
            EXPECT_EQ(varbittest_text(
                          DirectFunctionCall2(bitsubstr_no_len, datum, Int32GetDatum(start))),
                      model_substring(bits, start, -1));
        }

        std::string other = varbittest_random_bits(random, (int) (random() % 20));
        Datum other_datum = varbittest_value(other);
        EXPECT_EQ(varbittest_text(DirectFunctionCall2(bitcat, datum, other_datum)), bits + other)
            << bits << " || " << other;

        for (int start = 1; start <= length + 1; start++) {
            for (int count = 0; count <= length + 1 - start + 1; count++) {
                std::string expected =
                    bits.substr(0, start - 1) + other + model_substring(bits, start + count, -1);
                EXPECT_EQ(varbittest_text(DirectFunctionCall4(bitoverlay, datum, other_datum,
                                                              Int32GetDatum(start),
                                                              Int32GetDatum(count))),
                          expected)
                    << bits << " placing " << other << " at " << start << " for " << count;
            }
            std::string expected = bits.substr(0, start - 1) + other +
                                   model_substring(bits, start + (int) other.size(), -1);
            EXPECT_EQ(varbittest_text(DirectFunctionCall3(bitoverlay_no_len, datum, other_datum,
                                                          Int32GetDatum(start))),
                      expected);
        }
    }

    /* The sum of start and count past the 32-bit range reads to the end. */
    Datum value = varbittest_value("10110");
    EXPECT_EQ(varbittest_text(DirectFunctionCall3(bitsubstr, value, Int32GetDatum(2),
                                                  Int32GetDatum(QZ_INT32_MAX))),
              "0110");

    auto error = [&](auto body) { return error_of(body); };
    EXPECT_EQ(error([&] {
                  DirectFunctionCall3(bitsubstr, value, Int32GetDatum(1), Int32GetDatum(-1));
              }),
              (std::pair<std::string, std::string>{"22011",
                                                   "negative substring length not allowed"}));
    EXPECT_EQ(error([&] {
                  DirectFunctionCall4(bitoverlay, value, value, Int32GetDatum(0),
                                      Int32GetDatum(1));
              }),
              (std::pair<std::string, std::string>{"22011",
                                                   "negative substring length not allowed"}));
    EXPECT_EQ(error([&] {
                  DirectFunctionCall4(bitoverlay, value, value, Int32GetDatum(2),
                                      Int32GetDatum(QZ_INT32_MAX));
              }),
              (std::pair<std::string, std::string>{"22003", "integer out of range"}));
}

TEST_F(BitStringTest, PositionAgreesWithTheModel)
{
    struct
    {
        const char *value;
        const char *pattern;
        int32 position;
    } cases[] = {
        {"0011", "11", 3}, {"0", "", 1},       {"", "", 0},       {"", "1", 0},
        {"01", "011", 0},  {"1010", "0", 2},  {"1111", "0", 0},  {"0000000001", "1", 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bitposition, varbittest_value(c.value),
                                                    varbittest_value(c.pattern))),
                  c.position)
            << c.pattern << " in " << c.value;

    /*
     * Few distinct bits so that patterns occur often, at every alignment; patterns that would
     * match only by reading the value's padding bits must not.
     */
    std::mt19937 random(5);
    for (int round = 0; round < 400; round++) {
        int length = (int) (random() % 40);
        std::string bits = varbittest_random_bits(random, length);
        if (round % 2 == 0)
            std::replace(bits.begin(), bits.end(), '1', random() % 3 ? '0' : '1');
        std::string pattern = varbittest_random_bits(random, (int) (random() % 12));
        if (round % 3 == 0 && length > 0) {
            int from = (int) (random() % length);
            pattern = bits.substr(from, random() % (length - from + 1));
        }
        if (round % 5 == 0)
            pattern = std::string(pattern.size(), '0'); /* zeros would match padding */
        size_t found = bits.find(pattern);
        int32 expected = length == 0 ? 0 : (found == std::string::npos ? 0 : (int32) found + 1);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bitposition, varbittest_value(bits),
                                                    varbittest_value(pattern))),
                  expected)
            << pattern << " in " << bits;
    }
}

TEST_F(BitStringTest, SingleBitsAndCounts)
{
    Datum value = varbittest_value("1000");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bitgetbit, value, Int32GetDatum(0))), 1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bitgetbit, value, Int32GetDatum(3))), 0);
    for (int32 index : {4, -1}) {
        auto [sqlstate, message] =
            error_of([&] { DirectFunctionCall2(bitgetbit, value, Int32GetDatum(index)); });
        EXPECT_EQ(sqlstate, "2202E");
        EXPECT_EQ(message, "bit index " + std::to_string(index) + " out of valid range (0..3)");
    }

    Datum set = DirectFunctionCall3(bitsetbit, value, Int32GetDatum(2), Int32GetDatum(1));
    EXPECT_EQ(varbittest_text(set), "1010");
    EXPECT_EQ(varbittest_text(value), "1000"); /* the argument is not changed */
    EXPECT_EQ(varbittest_text(DirectFunctionCall3(bitsetbit, set, Int32GetDatum(0),
                                                  Int32GetDatum(0))),
              "0010");
    /* The index is checked before the new bit. */
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall3(bitsetbit, value, Int32GetDatum(9), Int32GetDatum(2));
              }).first,
              "2202E");
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall3(bitsetbit, value, Int32GetDatum(1), Int32GetDatum(2));
              }),
              (std::pair<std::string, std::string>{"22023", "new bit must be 0 or 1"}));

    struct
    {
        const char *bits;
        int32 length;
        int32 octets;
        int64 ones;
    } counts[] = {
        {"", 0, 0, 0},
        {"1", 1, 1, 1},
        {"10110111", 8, 1, 6},
        {"101101111", 9, 2, 7},
        {"11111111111111111111111111111111111111111111111111111111111111111111111", 71, 9, 71},
    };
    for (const auto &c : counts) {
        Datum datum = varbittest_value(c.bits);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bitlength, datum)), c.length);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bitoctetlength, datum)), c.octets);
        EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(bit_bit_count, datum)), c.ones) << c.bits;
    }
}

TEST_F(BitStringTest, IntegerConversions)
{
    struct
    {
        int64 number;
        int32 typmod;
        bool is_int8;
        std::string bits;
    } from[] = {
        {-1, 40, false, std::string(40, '1')},
        {5, 3, false, "101"},
        {5, -1, false, "1"},
        {5, 0, false, "1"},
        {6, -1, false, "0"},
        {5, 12, false, "000000000101"},
        {-2, 3, false, "110"},
        {QZ_INT32_MIN, 33, false, "11" + std::string(31, '0')},
        {-2, 70, true, std::string(69, '1') + "0"},
        {QZ_INT64_MIN, 66, true, "111" + std::string(63, '0')},
        {0x0123456789ABCDEFLL, 64, true,
         "0000000100100011010001010110011110001001101010111100110111101111"},
        {0x0123456789ABCDEFLL, 7, true, "1101111"},
    };
    for (const auto &c : from) {
        Datum result = c.is_int8 ? DirectFunctionCall2(bitfromint8, Int64GetDatum(c.number),
                                                       Int32GetDatum(c.typmod))
                                 : DirectFunctionCall2(bitfromint4,
                                                       Int32GetDatum((int32) c.number),
                                                       Int32GetDatum(c.typmod));
        EXPECT_EQ(varbittest_text(result), c.bits) << c.number << " in " << c.typmod;
    }

    struct
    {
        std::string bits;
        int64 as_int4; /* only when at most 32 bits */
        int64 as_int8;
    } to[] = {
        {"", 0, 0},
        {"101", 5, 5},
        {std::string(32, '1'), -1, 0xFFFFFFFFLL},
        {"1" + std::string(31, '0'), QZ_INT32_MIN, 0x80000000LL},
        {std::string(33, '1'), 0, 0x1FFFFFFFFLL},
        {std::string(64, '1'), 0, -1},
        {"0000000100100011010001010110011110001001101010111100110111101111", 0,
         0x0123456789ABCDEFLL},
    };
    for (const auto &c : to) {
        Datum datum = varbittest_value(c.bits);
        EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(bittoint8, datum)), c.as_int8) << c.bits;
        if (c.bits.size() <= 32)
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bittoint4, datum)), c.as_int4)
                << c.bits;
        else
            EXPECT_EQ(error_of([&] { DirectFunctionCall1(bittoint4, datum); }),
                      (std::pair<std::string, std::string>{"22003", "integer out of range"}));
    }
    Datum wide = varbittest_value(std::string(65, '0'));
    EXPECT_EQ(error_of([&] { DirectFunctionCall1(bittoint8, wide); }),
              (std::pair<std::string, std::string>{"22003", "bigint out of range"}));
}

TEST_F(BitStringTest, ConcatenationLengthLimit)
{
    /* Concatenation past the longest bit string; only the headers are built. */
    BitStringValue *huge = (BitStringValue *) palloc(VARBITTOTALLEN(0));
    SET_VARSIZE(huge, VARBITTOTALLEN(0));
    VARBITLEN(huge) = VARBITMAXLEN; /* a lie about its length, enough for the check */
    Datum one = varbittest_value("1");
    EXPECT_EQ(error_of([&] { DirectFunctionCall2(bitcat, PointerGetDatum(huge), one); }),
              (std::pair<std::string, std::string>{
                  "54000", "bit string length exceeds the maximum allowed (2147483640)"}));

}

} // namespace
