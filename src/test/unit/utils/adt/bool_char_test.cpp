/*
 * bool_char_test.cpp
 *    The boolean type (word parser, input with blanks, output, binary form, order, hashes,
 *    the AND and OR aggregates and their moving form outside an aggregate) and the
 *    single-byte "char" type (octal escapes both ways, unsigned order, signed conversion,
 *    text conversions).
 */
#include "adt_test_support.h"

#include "common/hashfn.h"
#include "utils/builtins.h"
#include "utils/varlena.h"

namespace {

class BoolTest : public AdtTest
{
};

TEST_F(BoolTest, Words)
{
    struct
    {
        const char *text;
        bool accepted;
        bool value;
    } cases[] = {
        {" YES ", true, true},  {"Tr", true, true},   {"t", true, true},    {"TRUE", true, true},
        {"of", true, false},    {"OFF", true, false}, {"on", true, true},   {"1", true, true},
        {"0", true, false},     {"n", true, false},   {"F", true, false},   {"\tfalse\n", true, false},
        {"o", false, false},    {"", false, false},   {"2", false, false},  {"truex", false, false},
        {"10", false, false},   {"yess", false, false}, {"onn", false, false}, {"offf", false, false},
        {"   ", false, false},  {"t rue", false, false},
    };
    for (const auto &c : cases) {
        InputResult r = read_input(boolin, c.text);
        EXPECT_EQ(r.ok, c.accepted) << "\"" << c.text << "\"";
        if (r.ok) {
            EXPECT_EQ(DatumGetBool(r.value), c.value) << "\"" << c.text << "\"";
        } else {
            EXPECT_EQ(r.message, std::string("invalid input syntax for type boolean: \"") +
                                     c.text + "\"");
        }
    }

    /* The exported parser takes no blanks and says false on failure. */
    bool result = true;
    EXPECT_FALSE(parse_bool(" yes", &result));
    EXPECT_FALSE(result);
    EXPECT_TRUE(parse_bool_with_len("offxyz", 3, &result));
    EXPECT_FALSE(result);
    EXPECT_TRUE(parse_bool_with_len("on", 2, nullptr));
}

TEST_F(BoolTest, OutputBinaryOrderAndHashes)
{
    EXPECT_EQ(output_text(boolout, BoolGetDatum(true)), "t");
    EXPECT_EQ(output_text(boolout, BoolGetDatum(false)), "f");
    EXPECT_EQ(TextDatumGetCString(DirectFunctionCall1(booltext, BoolGetDatum(false))),
              std::string("false"));
    EXPECT_EQ(send_bytes(boolsend, BoolGetDatum(true)), (std::vector<uint8>{1}));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(boolrecv, PointerGetDatum(message_of({7})))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(boolrecv, PointerGetDatum(message_of({0})))));
    EXPECT_EQ(error_of([] { DirectFunctionCall1(boolrecv, PointerGetDatum(message_of({}))); }).first,
              "08P01");

    Datum f = BoolGetDatum(false);
    Datum t = BoolGetDatum(true);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boollt, f, t)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolge, t, f)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boolgt, f, t)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolle, t, t)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolne, t, f)));

    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashbool, t)), hash_bytes_uint32(1));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(hashboolextended, f, Int64GetDatum(9))),
              hash_bytes_uint32_extended(0, 9));

    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(booland_statefunc, t, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolor_statefunc, f, t)));
}

/* A call with nullable arguments, as the aggregate node makes it. */
Datum
call_nullable(QzFunction function, std::vector<std::pair<Datum, bool>> arguments, bool *is_null)
{
    FunctionLookup lookup = {};
    lookup.entry = function;
    lookup.function_id = 99000;
    lookup.memory_context = CurrentMemoryContext;
    LOCAL_FCINFO(fcinfo, 2);
    InitFunctionCallRecord(*fcinfo, &lookup, (int16) arguments.size(), InvalidOid, nullptr,
                           nullptr);
    for (size_t i = 0; i < arguments.size(); i++) {
        fcinfo->args[i].value = arguments[i].first;
        fcinfo->args[i].is_null = arguments[i].second;
    }
    Datum result = FunctionCallInvoke(fcinfo);
    *is_null = fcinfo->is_null;
    return result;
}

TEST_F(BoolTest, MovingAggregateOutsideAnAggregate)
{
    bool is_null;

    /* Without an aggregate call there is no memory for a state. */
    auto [sqlstate, message] = error_of([&] {
        call_nullable(bool_accum, {{0, true}, {BoolGetDatum(true), false}}, &is_null);
    });
    EXPECT_EQ(message, "aggregate function called in non-aggregate context");
    EXPECT_EQ(sqlstate, "XX000");

    std::tie(sqlstate, message) = error_of([&] {
        call_nullable(bool_accum_inv, {{0, true}, {BoolGetDatum(true), false}}, &is_null);
    });
    EXPECT_EQ(message, "bool_accum_inv called with NULL state");

    /* With no state, the final functions answer null. */
    call_nullable(bool_alltrue, {{0, true}}, &is_null);
    EXPECT_TRUE(is_null);
    call_nullable(bool_anytrue, {{0, true}}, &is_null);
    EXPECT_TRUE(is_null);
}

class CharTest : public AdtTest
{
};

TEST_F(CharTest, TextForm)
{
    struct
    {
        const char *text;
        uint8 byte;
    } input[] = {
        {"\\377", 255}, {"\\378", '\\'}, {"\\400", 0}, {"\\777", 255}, {"\\101", 'A'},
        {"", 0},        {"ab", 'a'},     {"\\12", '\\'}, {"\xc3\xa9", 0xc3},
    };
    for (const auto &c : input) {
        InputResult r = read_input(charin, c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ((uint8) DatumGetChar(r.value), c.byte) << c.text;
    }

    EXPECT_EQ(output_text(charout, CharGetDatum((char) 255)), "\\377");
    EXPECT_EQ(output_text(charout, CharGetDatum((char) 200)), "\\310");
    EXPECT_EQ(output_text(charout, CharGetDatum('\0')), "");
    EXPECT_EQ(output_text(charout, CharGetDatum('x')), "x");

    /* Every byte survives output and input. */
    for (int byte = 0; byte < 256; byte++) {
        Datum out = DirectFunctionCall1(charout, CharGetDatum((char) byte));
        EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(charin, out)), byte);
        Datum as_text = DirectFunctionCall1(char_text, CharGetDatum((char) byte));
        EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(text_char, as_text)), byte);
    }

    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(text_char, CStringGetTextDatum("\\101"))), 'A');
    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(text_char, CStringGetTextDatum("ab"))), 'a');
    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(text_char, CStringGetTextDatum(""))), '\0');
    EXPECT_EQ(TextDatumGetCString(DirectFunctionCall1(char_text, CharGetDatum((char) 200))),
              std::string("\\310"));
}

TEST_F(CharTest, OrderAndConversions)
{
    Datum hundred = CharGetDatum((char) 100);
    Datum two_hundred = CharGetDatum((char) 200);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charlt, hundred, two_hundred)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(chargt, two_hundred, hundred)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charle, hundred, hundred)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charge, two_hundred, hundred)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charne, two_hundred, hundred)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(chareq, two_hundred, two_hundred)));

    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(chartoi4, two_hundred)), -56);
    EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(i4tochar, Int32GetDatum(-1))), 255);
    for (int32 bad : {128, -129}) {
        auto [sqlstate, message] =
            error_of([&] { DirectFunctionCall1(i4tochar, Int32GetDatum(bad)); });
        EXPECT_EQ(sqlstate, "22003");
        EXPECT_EQ(message, "\"char\" out of range");
    }

    EXPECT_EQ(send_bytes(charsend, two_hundred), (std::vector<uint8>{200}));
    EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(charrecv, PointerGetDatum(message_of({201})))),
              201);
}

} // namespace
