/*
 * bytea_test.cpp
 *    The binary string type: hex and escape text forms both ways with their errors, binary
 *    forms, unsigned bytewise comparison, substring and overlay at the edges of the value,
 *    position, single bytes and bits with their index checks, bit counting, aggregation and
 *    conversion from and to integers.
 */
#include "adt_test_support.h"

#include <climits>

#include "access/toast_compression.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "utils/bytea.h"
#include "utils/guc_vars.h"
#include "utils/sortsupport.h"
#include "varatt.h"

namespace {

class ByteaTest : public AdtTest
{
protected:
    int saved_output = 0;
    int saved_encoding = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_output = bytea_output;
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        bytea_output = saved_output;
        SetDatabaseEncoding(saved_encoding);
        AdtTest::TearDown();
    }
};

Datum
bytea_of(const std::string &bytes)
{
    bytea *value = (bytea *) palloc(VARHDRSZ + bytes.size());
    SET_VARSIZE(value, VARHDRSZ + bytes.size());
    memcpy(VARDATA(value), bytes.data(), bytes.size());
    return PointerGetDatum(value);
}

/* The same bytes behind the 1-byte header that values read from storage may have. */
Datum
bytea_short_of(const std::string &bytes)
{
    char *value = (char *) palloc(1 + bytes.size());
    SET_VARSIZE_SHORT(value, 1 + bytes.size());
    memcpy(value + 1, bytes.data(), bytes.size());
    return PointerGetDatum(value);
}

std::string
bytea_data(Datum value)
{
    const struct varlena *v = (const struct varlena *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

int
bytea_sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST_F(ByteaTest, HexInputSkipsBlanksBetweenPairsOnly)
{
    struct Case
    {
        const char *text;
        const char *bytes; /* null: an error */
        size_t length;
        const char *message;
    };
    const Case cases[] = {
        {"\\x", "", 0, nullptr},
        {"\\x4142", "AB", 2, nullptr},
        {"\\x 41 42", "AB", 2, nullptr},
        {"\\x41\n42\t\r 43 ", "ABC", 3, nullptr},
        {"\\xAbcD00", "\xab\xcd\x00", 3, nullptr},
        {"\\x0", nullptr, 0, "invalid hexadecimal data: odd number of digits"},
        {"\\x414", nullptr, 0, "invalid hexadecimal data: odd number of digits"},
        {"\\x4 1", nullptr, 0, "invalid hexadecimal digit: \" \""},
        {"\\xg0", nullptr, 0, "invalid hexadecimal digit: \"g\""},
        {"\\x4g", nullptr, 0, "invalid hexadecimal digit: \"g\""},
        /* The whole character is quoted, not one byte of it. */
        {"\\x41\xc3\xa9", nullptr, 0, "invalid hexadecimal digit: \"\xc3\xa9\""},
        {"\\x\x7f" "0", nullptr, 0, "invalid hexadecimal digit: \"\x7f\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        InputResult in = read_input(byteain, c.text);
        if (c.bytes == nullptr) {
            ASSERT_FALSE(in.ok);
            EXPECT_EQ(in.sqlstate, "22023");
            EXPECT_EQ(in.message, c.message);
            continue;
        }
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(bytea_data(in.value), std::string(c.bytes, c.length));
    }
}

TEST_F(ByteaTest, EscapeInputReadsOctalAndDoubledBackslashes)
{
    struct Case
    {
        const char *text;
        const char *bytes; /* null: the invalid-syntax error */
        size_t length;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abc", "abc", 3},
        {"\\\\", "\\", 1},
        {"\\101", "A", 1},
        {"a\\0012", "a\x01" "2", 3},
        {"\\000\\377", "\x00\xff", 2},
        {"\\\\101", "\\101", 4},
        /* An upper-case X is no hex prefix. */
        {"\\X41", nullptr, 0},
        {"\\400", nullptr, 0},
        {"\\18", nullptr, 0},
        {"\\12", nullptr, 0},
        {"abc\\", nullptr, 0},
        {"\\x", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        InputResult in = read_input(byteain, c.text);
        if (c.bytes == nullptr) {
            ASSERT_FALSE(in.ok);
            EXPECT_EQ(in.sqlstate, "22P02");
            EXPECT_EQ(in.message, "invalid input syntax for type bytea");
            continue;
        }
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(bytea_data(in.value), std::string(c.bytes, c.length));
    }
}

TEST_F(ByteaTest, OutputFollowsTheSetting)
{
    Datum mixed = bytea_of(std::string("\x00\x5c\x41\x7f\xff\x0a", 6));

    bytea_output = BYTEA_OUTPUT_ESCAPE;
    EXPECT_EQ(output_text(byteaout, mixed), "\\000\\\\A\\177\\377\\012");
    EXPECT_EQ(output_text(byteaout, bytea_of("")), "");
    EXPECT_EQ(output_text(byteaout, bytea_of(" ~")), " ~");

    bytea_output = BYTEA_OUTPUT_HEX;
    EXPECT_EQ(output_text(byteaout, mixed), "\\x005c417fff0a");
    EXPECT_EQ(output_text(byteaout, bytea_of("")), "\\x");
    EXPECT_EQ(output_text(byteaout, bytea_short_of("AB")), "\\x4142");

    /* Every byte value comes back through both forms. */
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back((char) i);
    for (int form : {BYTEA_OUTPUT_ESCAPE, BYTEA_OUTPUT_HEX}) {
        bytea_output = form;
        std::string text = output_text(byteaout, bytea_of(all));
        InputResult in = read_input(byteain, text.c_str());
        ASSERT_TRUE(in.ok) << form;
        EXPECT_EQ(bytea_data(in.value), all) << form;
    }

    bytea_output = 7;
    auto [sqlstate, message] = error_of([&] { output_text(byteaout, mixed); });
    EXPECT_EQ(sqlstate, "XX000");
    EXPECT_EQ(message, "unrecognized \"bytea_output\" setting: 7");
}

TEST_F(ByteaTest, BinaryFormsAreTheBytes)
{
    StringInfo buf = makeStringInfo();
    appendBinaryStringInfo(buf, "xx\0a\0", 5);
    buf->cursor = 2;
    Datum received = DirectFunctionCall1(bytearecv, PointerGetDatum(buf));
    EXPECT_EQ(bytea_data(received), std::string("\0a\0", 3));
    EXPECT_EQ(buf->cursor, buf->length);

    /* A short-header value is sent as a plain copy with the 4-byte header. */
    Datum short_value = bytea_short_of("abc");
    bytea *sent = (bytea *) DatumGetPointer(DirectFunctionCall1(byteasend, short_value));
    EXPECT_FALSE(VARATT_IS_SHORT(sent));
    EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ), "abc");
    EXPECT_NE(PointerGetDatum(sent), short_value);

    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(byteaoctetlen, short_value)), 3);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(byteaoctetlen, bytea_of(""))), 0);
}

TEST_F(ByteaTest, ComparisonIsUnsignedBytewise)
{
    struct Case
    {
        std::string left;
        std::string right;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"a", "", 1},
        {"ab", "abc", -1},
        {"\x80", "\x7f", 1},
        {std::string("a\0", 2), "a", 1},
        {"abd", "abc", 1},
        {"same", "same", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        Datum left = bytea_of(c.left);
        /* Header forms do not matter. */
        Datum right = bytea_short_of(c.right);
        auto call = [&](QzFunction function) { return DirectFunctionCall2(function, left, right); };
        EXPECT_EQ(bytea_sign(DatumGetInt32(call(byteacmp))), c.sign);
        EXPECT_EQ(DatumGetBool(call(byteaeq)), c.sign == 0);
        EXPECT_EQ(DatumGetBool(call(byteane)), c.sign != 0);
        EXPECT_EQ(DatumGetBool(call(bytealt)), c.sign < 0);
        EXPECT_EQ(DatumGetBool(call(byteale)), c.sign <= 0);
        EXPECT_EQ(DatumGetBool(call(byteagt)), c.sign > 0);
        EXPECT_EQ(DatumGetBool(call(byteage)), c.sign >= 0);

        /* On equal values both return the second argument. */
        EXPECT_EQ(bytea_data(call(bytea_larger)), c.sign > 0 ? c.left : c.right);
        EXPECT_EQ(bytea_data(call(bytea_smaller)), c.sign < 0 ? c.left : c.right);
        Datum plain_right = bytea_of(c.right);
        if (c.sign == 0) {
            EXPECT_EQ(DirectFunctionCall2(bytea_larger, left, plain_right), plain_right);
            EXPECT_EQ(DirectFunctionCall2(bytea_smaller, left, plain_right), plain_right);
        }

        SortSupportData ssup = {};
        ssup.memoryContext = CurrentMemoryContext;
        ssup.collation = InvalidOid;
        DirectFunctionCall1(bytea_sortsupport, PointerGetDatum(&ssup));
        ASSERT_NE(ssup.comparator, nullptr);
        EXPECT_EQ(bytea_sign(ssup.comparator(left, right, &ssup)), c.sign);
    }
}

TEST_F(ByteaTest, SubstringClipsToTheValue)
{
    Datum value = bytea_of("abcdef");
    struct Case
    {
        int32 start;
        int32 count; /* -1: not given */
        const char *result;
    };
    const Case cases[] = {
        {0, 3, "ab"},     {-5, 3, ""},        {3, INT_MAX, "cdef"}, {1, 0, ""},
        {2, 2, "bc"},     {7, 2, ""},         {6, 10, "f"},         {3, -1, "cdef"},
        {-5, -1, "abcdef"}, {100, -1, ""},    {INT_MIN, INT_MAX, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ", " + std::to_string(c.count));
        Datum result =
            c.count < 0 ? DirectFunctionCall2(bytea_substr_no_len, value, Int32GetDatum(c.start))
                        : DirectFunctionCall3(bytea_substr, value, Int32GetDatum(c.start),
                                              Int32GetDatum(c.count));
        EXPECT_EQ(bytea_data(result), c.result);
    }
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall3(bytea_substr, value, Int32GetDatum(1), Int32GetDatum(-1));
              }),
              std::make_pair(std::string("22011"),
                             std::string("negative substring length not allowed")));
}

TEST_F(ByteaTest, OverlayReplacesOrAppends)
{
    Datum value = bytea_of("abcdef");
    Datum replacement = bytea_of("XY");
    auto overlay = [&](int32 start, int32 count) {
        return bytea_data(DirectFunctionCall4(byteaoverlay, value, replacement,
                                              Int32GetDatum(start), Int32GetDatum(count)));
    };
    EXPECT_EQ(overlay(3, 2), "abXYef");
    EXPECT_EQ(overlay(1, 0), "XYabcdef");
    EXPECT_EQ(overlay(10, 2), "abcdefXY");
    EXPECT_EQ(overlay(2, 100), "aXY");
    EXPECT_EQ(bytea_data(DirectFunctionCall3(byteaoverlay_no_len, value, replacement,
                                             Int32GetDatum(2))),
              "aXYdef");

    EXPECT_EQ(error_of([&] { overlay(0, 1); }),
              std::make_pair(std::string("22011"),
                             std::string("negative substring length not allowed")));
    EXPECT_EQ(error_of([&] { overlay(INT_MAX, 1); }),
              std::make_pair(std::string("22003"), std::string("integer out of range")));
}

TEST_F(ByteaTest, PositionFindsTheFirstOccurrence)
{
    struct Case
    {
        std::string haystack;
        std::string needle;
        int32 position;
    };
    const Case cases[] = {
        {"", "", 1},
        {"abc", "", 1},
        {"ab", "abc", 0},
        {"abcabc", "ca", 3},
        {"abcabc", "abc", 1},
        {std::string("a\0b", 3), std::string("\0b", 2), 2},
        {"abcabc", "cb", 0},
        {"aaab", "aab", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.haystack + " / " + c.needle);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(byteapos, bytea_of(c.haystack),
                                                    bytea_of(c.needle))),
                  c.position);
    }
}

TEST_F(ByteaTest, BytesAndBitsAreIndexedFromZero)
{
    Datum value = bytea_of("\x01\x80\xff");
    auto get_byte = [&](Datum v, int32 n) {
        return DatumGetInt32(DirectFunctionCall2(byteaGetByte, v, Int32GetDatum(n)));
    };
    auto get_bit = [&](Datum v, int64 n) {
        return DatumGetInt32(DirectFunctionCall2(byteaGetBit, v, Int64GetDatum(n)));
    };
    EXPECT_EQ(get_byte(value, 0), 1);
    EXPECT_EQ(get_byte(value, 2), 255);
    /* Bit 0 is the least significant bit of the first byte. */
    EXPECT_EQ(get_bit(value, 0), 1);
    EXPECT_EQ(get_bit(value, 7), 0);
    EXPECT_EQ(get_bit(value, 15), 1);
    EXPECT_EQ(get_bit(value, 14), 0);

    /* The setters work on a copy and keep the low 8 bits of a new byte. */
    Datum changed = DirectFunctionCall3(byteaSetByte, value, Int32GetDatum(1),
                                        Int32GetDatum(256 + 'A'));
    EXPECT_EQ(bytea_data(changed), "\x01" "A" "\xff");
    EXPECT_EQ(bytea_data(value), "\x01\x80\xff");
    changed = DirectFunctionCall3(byteaSetBit, bytea_of(std::string(2, '\0')), Int64GetDatum(9),
                                  Int32GetDatum(1));
    EXPECT_EQ(bytea_data(changed), std::string("\x00\x02", 2));
    changed = DirectFunctionCall3(byteaSetBit, value, Int64GetDatum(23), Int32GetDatum(0));
    EXPECT_EQ(bytea_data(changed), "\x01\x80\x7f");

    struct Case
    {
        std::function<void()> call;
        const char *sqlstate;
        const char *message;
    };
    const Case cases[] = {
        {[&] { get_byte(value, 3); }, "2202E", "index 3 out of valid range, 0..2"},
        {[&] { get_byte(value, -1); }, "2202E", "index -1 out of valid range, 0..2"},
        {[&] { get_bit(value, 24); }, "2202E", "index 24 out of valid range, 0..23"},
        {[&] { get_bit(bytea_of(""), 0); }, "2202E", "index 0 out of valid range, 0..-1"},
        {[&] { get_bit(value, INT64_MIN); }, "2202E",
         "index -9223372036854775808 out of valid range, 0..23"},
        {[&] {
             DirectFunctionCall3(byteaSetByte, value, Int32GetDatum(5), Int32GetDatum(0));
         },
         "2202E", "index 5 out of valid range, 0..2"},
        {[&] {
             DirectFunctionCall3(byteaSetBit, value, Int64GetDatum(0), Int32GetDatum(2));
         },
         "22023", "new bit must be 0 or 1"},
        /* The index is checked before the bit. */
        {[&] {
             DirectFunctionCall3(byteaSetBit, value, Int64GetDatum(99), Int32GetDatum(2));
         },
         "2202E", "index 99 out of valid range, 0..23"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of(c.call), std::make_pair(std::string(c.sqlstate), std::string(c.message)));
    }
}

TEST_F(ByteaTest, BitCountAndReversal)
{
    struct Case
    {
        std::string bytes;
        int64 ones;
    };
    const Case cases[] = {
        {"", 0},
        {"\xff", 8},
        {std::string("\x01\x00\x80", 3), 2},
        /* Long enough for the processor's population count. */
        {std::string(21, '\x0f'), 84},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(bytea_bit_count, bytea_of(c.bytes))), c.ones)
            << c.bytes.size();
    }
    EXPECT_EQ(bytea_data(DirectFunctionCall1(bytea_reverse, bytea_of(std::string("ab\0c", 4)))),
              std::string("c\0ba", 4));
    EXPECT_EQ(bytea_data(DirectFunctionCall1(bytea_reverse, bytea_of(""))), "");
}

TEST_F(ByteaTest, CatenationJoinsBothHeaderForms)
{
    EXPECT_EQ(bytea_data(DirectFunctionCall2(byteacat, bytea_short_of("ab"),
                                             bytea_of(std::string("\0c", 2)))),
              std::string("ab\0c", 4));
    EXPECT_EQ(bytea_data(DirectFunctionCall2(byteacat, bytea_of(""), bytea_of(""))), "");
}

/*
 * The aggregate step outside an aggregate refuses to create its state; with a state, each
 * value follows its delimiter, and the final value skips the first delimiter.
 */
TEST_F(ByteaTest, AggregationSkipsTheFirstDelimiter)
{
    auto step = [](Datum state, bool state_null, const char *value, const char *delimiter,
                   bool *result_null) {
        LOCAL_FCINFO(fcinfo, 3);
        InitFunctionCallRecord(*fcinfo, nullptr, 3, InvalidOid, nullptr, nullptr);
        fcinfo->args[0].value = state;
        fcinfo->args[0].is_null = state_null;
        fcinfo->args[1].value = value == nullptr ? (Datum) 0 : bytea_of(value);
        fcinfo->args[1].is_null = value == nullptr;
        fcinfo->args[2].value = delimiter == nullptr ? (Datum) 0 : bytea_of(delimiter);
        fcinfo->args[2].is_null = delimiter == nullptr;
        Datum result = bytea_string_agg_transfn(fcinfo);
        *result_null = fcinfo->is_null;
        return result;
    };
    auto final_value = [](Datum state, bool state_null, bool *result_null) {
        LOCAL_FCINFO(fcinfo, 1);
        InitFunctionCallRecord(*fcinfo, nullptr, 1, InvalidOid, nullptr, nullptr);
        fcinfo->args[0].value = state;
        fcinfo->args[0].is_null = state_null;
        Datum result = bytea_string_agg_finalfn(fcinfo);
        *result_null = fcinfo->is_null;
        return result;
    };

    bool is_null = false;
    /* Only null values: no state, and a null result. */
    step((Datum) 0, true, nullptr, ",", &is_null);
    EXPECT_TRUE(is_null);
    final_value((Datum) 0, true, &is_null);
    EXPECT_TRUE(is_null);

    auto [sqlstate, message] = error_of([&] { step((Datum) 0, true, "a", ",", &is_null); });
    EXPECT_EQ(message, "bytea_string_agg_transfn called in non-aggregate context");

    /* The state the first value 'a' with delimiter ',' leaves behind. */
    StringInfo state = makeStringInfo();
    appendBinaryStringInfo(state, ",a", 2);
    state->cursor = 1;
    Datum next = step(PointerGetDatum(state), false, "b", ",", &is_null);
    ASSERT_FALSE(is_null);
    next = step(next, false, nullptr, ",", &is_null);
    next = step(next, false, "c", nullptr, &is_null);
    Datum result = final_value(next, false, &is_null);
    ASSERT_FALSE(is_null);
    EXPECT_EQ(bytea_data(result), "a,bc");
}

TEST_F(ByteaTest, IntegersAreBigEndian)
{
    EXPECT_EQ(bytea_data(DirectFunctionCall1(int2_bytea, Int16GetDatum(-2))), "\xff\xfe");
    EXPECT_EQ(bytea_data(DirectFunctionCall1(int4_bytea, Int32GetDatum(0x01020304))),
              "\x01\x02\x03\x04");
    EXPECT_EQ(bytea_data(DirectFunctionCall1(int8_bytea, Int64GetDatum(INT64_MIN))),
              std::string("\x80\0\0\0\0\0\0\0", 8));

    struct Case
    {
        QzFunction function;
        std::string bytes;
        int64 value;
        const char *error; /* null: none */
    };
    const Case cases[] = {
        {bytea_int2, "\xff", 255, nullptr},
        {bytea_int2, "\xff\xff", -1, nullptr},
        {bytea_int2, "", 0, nullptr},
        {bytea_int2, "\x01\x02\x03", 0, "smallint out of range"},
        {bytea_int4, std::string("\x80\0\0\0", 4), INT32_MIN, nullptr},
        {bytea_int4, "\x01\x02", 258, nullptr},
        {bytea_int4, std::string(5, '\0'), 0, "integer out of range"},
        {bytea_int8, std::string(8, '\xff'), -1, nullptr},
        {bytea_int8, "\xff\xff\xff\xff", 0xffffffffLL, nullptr},
        {bytea_int8, std::string(9, '\0'), 0, "bigint out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        if (c.error != nullptr) {
            EXPECT_EQ(error_of([&] { DirectFunctionCall1(c.function, bytea_of(c.bytes)); }),
                      std::make_pair(std::string("22003"), std::string(c.error)));
            continue;
        }
        Datum result = DirectFunctionCall1(c.function, bytea_of(c.bytes));
        int64 value = c.function == bytea_int2   ? DatumGetInt16(result)
                      : c.function == bytea_int4 ? DatumGetInt32(result)
                                                 : DatumGetInt64(result);
        EXPECT_EQ(value, c.value);
    }
}

/* Compressed values answer as their plain form; their length needs no decompression. */
TEST_F(ByteaTest, CompressedValuesReadAsTheirPlainForm)
{
    std::string bytes = std::string(1000, 'a') + "b";
    Datum plain = bytea_of(bytes);
    struct varlena *compressed_value =
        toast_compress_datum((struct varlena *) DatumGetPointer(plain), 'p');
    ASSERT_NE(compressed_value, nullptr);
    Datum compressed = PointerGetDatum(compressed_value);

    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(byteaoctetlen, compressed)), 1001);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharoctetlen, compressed)), 1001);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(byteaeq, compressed, plain)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(byteane, plain, compressed)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(byteaeq, compressed, bytea_of("a"))));
    EXPECT_LT(DatumGetInt32(DirectFunctionCall2(byteacmp, compressed,
                                                bytea_of(std::string(1000, 'a') + "c"))),
              0);
    EXPECT_EQ(bytea_data(DirectFunctionCall3(bytea_substr, compressed, Int32GetDatum(999),
                                             Int32GetDatum(5))),
              "aab");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(byteapos, compressed, bytea_of("ab"))), 1000);
    EXPECT_EQ(bytea_data(DirectFunctionCall1(byteasend, compressed)), bytes);
    /* The setters change a plain copy, never the stored value. */
    EXPECT_EQ(bytea_data(DirectFunctionCall3(byteaSetByte, compressed, Int32GetDatum(1000),
                                             Int32GetDatum('c'))),
              std::string(1001, 'a').replace(1000, 1, "c"));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(byteaGetByte, compressed, Int32GetDatum(1000))),
              'b');
}

} // namespace
