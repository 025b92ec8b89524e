/*
 * int_test.cpp
 *    The integer types: input and output through the function manager, the operators of
 *    the nine operand pairs checked against exact 128-bit arithmetic, the division and
 *    remainder rules, shifts, conversions, gcd and lcm, the counting functions, the
 *    series with its row estimate and the counting monotonicity, the window-frame range
 *    tests and int2vector.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include <cmath>
#include <random>

#include "catalog/qz_type.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrtab.h"

namespace {

class IntTest : public AdtTest
{
};

/* ----------------------------------------------------------------
 * Input and output
 * ----------------------------------------------------------------
 */
TEST_F(IntTest, InputAndOutputThroughTheFunctionTable)
{
    /* The rows of the built-in table run the real functions now. */
    for (const char *name : {"int2in", "int4in", "int8in", "int2out", "int4out", "int8out"}) {
        Oid id = fmgr_internal_function(name);
        ASSERT_NE(id, InvalidOid) << name;
        FunctionLookup lookup;
        fmgr_info(id, &lookup);
        EXPECT_NE(lookup.entry, nullptr) << name;
    }
    FunctionLookup in4;
    fmgr_info(fmgr_internal_function("int4in"), &in4);
    EXPECT_EQ(DatumGetInt32(InputFunctionCall(&in4, (char *) " +12 ", 0, -1)), 12);

    InputResult r = read_input(int2in, "32768");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.sqlstate, "22003");
    EXPECT_EQ(r.message, "value \"32768\" is out of range for type smallint");
    r = read_input(int4in, "1 2");
    EXPECT_EQ(r.sqlstate, "22P02");
    EXPECT_EQ(r.message, "invalid input syntax for type integer: \"1 2\"");
    r = read_input(int8in, "-9223372036854775808");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(DatumGetInt64(r.value), QZ_INT64_MIN);

    EXPECT_EQ(output_text(int2out, Int16GetDatum(-32768)), "-32768");
    EXPECT_EQ(output_text(int4out, Int32GetDatum(QZ_INT32_MIN)), "-2147483648");
    EXPECT_EQ(output_text(int8out, Int64GetDatum(QZ_INT64_MIN)), "-9223372036854775808");
}

TEST_F(IntTest, BinaryFormIsBigEndian)
{
    EXPECT_EQ(send_bytes(int2send, Int16GetDatum(-2)), (std::vector<uint8>{0xFF, 0xFE}));
    EXPECT_EQ(send_bytes(int4send, Int32GetDatum(0x01020304)),
              (std::vector<uint8>{1, 2, 3, 4}));
    EXPECT_EQ(send_bytes(int8send, Int64GetDatum(-1)), std::vector<uint8>(8, 0xFF));

    /* Receiving reads back every value, signs included. */
    for (int64 value : {INT64CONST(0), INT64CONST(-1), INT64CONST(-32768), INT64CONST(32767)}) {
        StringInfo m = message_of(send_bytes(int2send, Int16GetDatum((int16) value)));
        EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(int2recv, PointerGetDatum(m))), value);
    }
    StringInfo m = message_of(send_bytes(int4send, Int32GetDatum(QZ_INT32_MIN)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4recv, PointerGetDatum(m))), QZ_INT32_MIN);
    m = message_of(send_bytes(int8send, Int64GetDatum(QZ_INT64_MIN)));
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8recv, PointerGetDatum(m))), QZ_INT64_MIN);

    /* A short message is refused. */
    auto [sqlstate, message] = error_of([] {
        DirectFunctionCall1(int4recv, PointerGetDatum(message_of({1, 2, 3})));
    });
    EXPECT_EQ(sqlstate, "08P01");
    EXPECT_EQ(message, "insufficient data left in message");
}

/* ----------------------------------------------------------------
 * The operators of the nine operand pairs, against exact arithmetic
 * ----------------------------------------------------------------
 */

/* One operand pair: its functions and the widths. */
struct PairFunctions
{
    const char *name;
    int left_bits;
    int right_bits;
    QzFunction pl, mi, mul, div, eq, ne, lt, le, gt, ge;
};

const PairFunctions PAIRS[] = {
    {"int2", 16, 16, int2pl, int2mi, int2mul, int2div, int2eq, int2ne, int2lt, int2le, int2gt, int2ge},
    {"int4", 32, 32, int4pl, int4mi, int4mul, int4div, int4eq, int4ne, int4lt, int4le, int4gt, int4ge},
    {"int8", 64, 64, int8pl, int8mi, int8mul, int8div, int8eq, int8ne, int8lt, int8le, int8gt, int8ge},
    {"int24", 16, 32, int24pl, int24mi, int24mul, int24div, int24eq, int24ne, int24lt, int24le, int24gt, int24ge},
    {"int42", 32, 16, int42pl, int42mi, int42mul, int42div, int42eq, int42ne, int42lt, int42le, int42gt, int42ge},
    {"int28", 16, 64, int28pl, int28mi, int28mul, int28div, int28eq, int28ne, int28lt, int28le, int28gt, int28ge},
    {"int82", 64, 16, int82pl, int82mi, int82mul, int82div, int82eq, int82ne, int82lt, int82le, int82gt, int82ge},
    {"int48", 32, 64, int48pl, int48mi, int48mul, int48div, int48eq, int48ne, int48lt, int48le, int48gt, int48ge},
    {"int84", 64, 32, int84pl, int84mi, int84mul, int84div, int84eq, int84ne, int84lt, int84le, int84gt, int84ge},
};

Datum
datum_of(int bits, int64 value)
{
    switch (bits) {
        case 16:
            return Int16GetDatum((int16) value);
        case 32:
            return Int32GetDatum((int32) value);
    }
    return Int64GetDatum(value);
}

int64
value_of(int bits, Datum datum)
{
    switch (bits) {
        case 16:
            return DatumGetInt16(datum);
        case 32:
            return DatumGetInt32(datum);
    }
    return DatumGetInt64(datum);
}

const char *
overflow_message(int bits)
{
    return bits == 16 ? "smallint out of range" : bits == 32 ? "integer out of range"
                                                             : "bigint out of range";
}

/* A value of the width, often at or near its limits. */
int64
interesting_value(std::mt19937_64 &random, int bits)
{
    int128 minimum = -((int128) 1 << (bits - 1));
    int128 maximum = ((int128) 1 << (bits - 1)) - 1;
    switch (random() % 6) {
        case 0:
            return (int64) (minimum + (int128) (random() % 3));
        case 1:
            return (int64) (maximum - (int128) (random() % 3));
        case 2:
            return (int64) (random() % 5) - 2;
        case 3:
            return (int64) ((int128) (random() % 400) - 200);
    }
    /* Anything of the width, magnitudes spread over the bit lengths. */
    int64 value = (int64) (random() >> (65 - bits + random() % (bits - 1)));
    return (random() & 1) ? -value : value;
}

/* Checks one arithmetic call against the exact result and the result type's range. */
void
check_arithmetic(const PairFunctions &pair, QzFunction function, const char *operation,
                 int64 left, int64 right, int128 exact)
{
    int result_bits = Max(pair.left_bits, pair.right_bits);
    int128 minimum = -((int128) 1 << (result_bits - 1));
    int128 maximum = ((int128) 1 << (result_bits - 1)) - 1;
    Datum result = 0;
    auto [sqlstate, message] = error_of([&] {
        result = DirectFunctionCall2(function, datum_of(pair.left_bits, left),
                                     datum_of(pair.right_bits, right));
    });
    std::string where = std::string(pair.name) + operation + "(" + std::to_string(left) + ", " +
                        std::to_string(right) + ")";
    if (exact < minimum || exact > maximum) {
        EXPECT_EQ(sqlstate, "22003") << where;
        EXPECT_EQ(message, overflow_message(result_bits)) << where;
    } else {
        EXPECT_EQ(sqlstate, "") << where << ": " << message;
        EXPECT_EQ((int128) value_of(result_bits, result), exact) << where;
    }
}

TEST_F(IntTest, PairOperatorsAgreeWithExactArithmetic)
{
    std::mt19937_64 random(451);

    for (const PairFunctions &pair : PAIRS) {
        for (int i = 0; i < 3000; i++) {
            int64 left = interesting_value(random, pair.left_bits);
            int64 right = interesting_value(random, pair.right_bits);

            check_arithmetic(pair, pair.pl, "pl", left, right, (int128) left + right);
            check_arithmetic(pair, pair.mi, "mi", left, right, (int128) left - right);
            check_arithmetic(pair, pair.mul, "mul", left, right, (int128) left * right);
            if (right != 0)
                check_arithmetic(pair, pair.div, "div", left, right, (int128) left / right);

            Datum l = datum_of(pair.left_bits, left);
            Datum r = datum_of(pair.right_bits, right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.eq, l, r)), left == right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.ne, l, r)), left != right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.lt, l, r)), left < right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.le, l, r)), left <= right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.gt, l, r)), left > right);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(pair.ge, l, r)), left >= right);
        }
        /* Division by zero comes before anything else, also for the minimum value. */
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall2(pair.div, datum_of(pair.left_bits, INT64CONST(-32768)),
                                datum_of(pair.right_bits, 0));
        });
        EXPECT_EQ(sqlstate, "22012") << pair.name;
        EXPECT_EQ(message, "division by zero") << pair.name;
    }
}

TEST_F(IntTest, DivisionAndRemainderRules)
{
    struct
    {
        QzFunction function;
        int left_bits, right_bits, result_bits;
        int64 left, right;
        const char *error; /* null: expect result */
        int64 result;
    } cases[] = {
        {int2div, 16, 16, 16, -32768, -1, "smallint out of range", 0},
        {int2mod, 16, 16, 16, -32768, -1, nullptr, 0},
        {int4mod, 32, 32, 32, QZ_INT32_MIN, -1, nullptr, 0},
        {int8mod, 64, 64, 64, QZ_INT64_MIN, -1, nullptr, 0},
        {int42div, 32, 16, 32, QZ_INT32_MIN, -1, "integer out of range", 0},
        {int24div, 16, 32, 32, -32768, -1, nullptr, 32768},
        {int84div, 64, 32, 64, QZ_INT64_MIN, -1, "bigint out of range", 0},
        {int48div, 32, 64, 64, QZ_INT32_MIN, -1, nullptr, INT64CONST(2147483648)},
        {int4div, 32, 32, 32, 7, -2, nullptr, -3},
        {int4mod, 32, 32, 32, 7, -2, nullptr, 1},
        {int4mod, 32, 32, 32, -7, 2, nullptr, -1},
        {int2mod, 16, 16, 16, 5, 0, "division by zero", 0},
        {int8mod, 64, 64, 64, 5, 0, "division by zero", 0},
        {int8pl, 64, 64, 64, QZ_INT64_MAX, 1, "bigint out of range", 0},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall2(c.function, datum_of(c.left_bits, c.left),
                                         datum_of(c.right_bits, c.right));
        });
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error) << c.left << " " << c.right;
        } else {
            EXPECT_EQ(message, "") << c.left << " " << c.right;
            EXPECT_EQ(value_of(c.result_bits, result), c.result) << c.left << " " << c.right;
        }
    }
}

TEST_F(IntTest, UnaryFunctionsAtTheMinimum)
{
    struct
    {
        QzFunction function;
        int bits;
    } cases[] = {{int2um, 16}, {int4um, 32}, {int8um, 64},
                 {int2abs, 16}, {int4abs, 32}, {int8abs, 64}};
    for (const auto &c : cases) {
        int64 minimum = c.bits == 64 ? QZ_INT64_MIN : -(INT64CONST(1) << (c.bits - 1));
        auto [sqlstate, message] =
            error_of([&] { DirectFunctionCall1(c.function, datum_of(c.bits, minimum)); });
        EXPECT_EQ(message, overflow_message(c.bits));
        EXPECT_EQ(value_of(c.bits, DirectFunctionCall1(c.function, datum_of(c.bits, -5))), 5);
    }
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4up, Int32GetDatum(-3))), -3);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8larger, Int64GetDatum(-1), Int64GetDatum(2))), 2);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2smaller, Int16GetDatum(-1), Int16GetDatum(2))), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(int4not, Int32GetDatum(0))), -1);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2xor, Int16GetDatum(6), Int16GetDatum(3))), 5);
}

TEST_F(IntTest, ShiftCountsWrapAtTheWordSize)
{
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(int4shl, Int32GetDatum(1), Int32GetDatum(33))), 2);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2shl, Int16GetDatum(1), Int32GetDatum(16))), 0);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2shl, Int16GetDatum(1), Int32GetDatum(15))),
              -32768);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2shr, Int16GetDatum(-1), Int32GetDatum(20))), -1);
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall2(int2shr, Int16GetDatum(16384), Int32GetDatum(20))), 0);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8shl, Int64GetDatum(1), Int32GetDatum(65))), 2);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8shr, Int64GetDatum(-8), Int32GetDatum(1))), -4);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(int4shr, Int32GetDatum(-8), Int32GetDatum(-1))), -1);
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */
TEST_F(IntTest, NarrowingAndFloatConversions)
{
    struct
    {
        QzFunction function;
        Datum argument;
        const char *error;
        int result_bits;
        int64 result;
    } cases[] = {
        {i4toi2, Int32GetDatum(32768), "smallint out of range", 16, 0},
        {i4toi2, Int32GetDatum(-32768), nullptr, 16, -32768},
        {int82, Int64GetDatum(-32769), "smallint out of range", 16, 0},
        {int84, Int64GetDatum(INT64CONST(2147483648)), "integer out of range", 32, 0},
        {int84, Int64GetDatum(QZ_INT32_MIN), nullptr, 32, QZ_INT32_MIN},
        {dtoi4, Float8GetDatum(2.5), nullptr, 32, 2},
        {dtoi4, Float8GetDatum(3.5), nullptr, 32, 4},
        {dtoi4, Float8GetDatum(-0.5), nullptr, 32, 0},
        {dtoi4, Float8GetDatum(NAN), "integer out of range", 32, 0},
        {dtoi4, Float8GetDatum(2147483647.5), "integer out of range", 32, 0},
        {dtoi4, Float8GetDatum(-2147483648.4), nullptr, 32, QZ_INT32_MIN},
        {dtoi2, Float8GetDatum(32767.5), "smallint out of range", 16, 0},
        {dtoi2, Float8GetDatum(-32768.5), nullptr, 16, -32768},
        {dtoi8, Float8GetDatum(9223372036854775808.0), "bigint out of range", 64, 0},
        {dtoi8, Float8GetDatum(-9223372036854775808.0), nullptr, 64, QZ_INT64_MIN},
        {dtoi8, Float8GetDatum(INFINITY), "bigint out of range", 64, 0},
        {ftoi4, Float4GetDatum(2147483648.0f), "integer out of range", 32, 0},
        {ftoi2, Float4GetDatum(2.5f), nullptr, 16, 2},
        {ftoi8, Float4GetDatum(-9223372036854775808.0f), nullptr, 64, QZ_INT64_MIN},
        {ftoi8, Float4GetDatum(NAN), "bigint out of range", 64, 0},
        {i8tooid, Int64GetDatum(-1), "OID out of range", 32, 0},
        {i8tooid, Int64GetDatum(INT64CONST(4294967296)), "OID out of range", 32, 0},
        {i8tooid, Int64GetDatum(INT64CONST(4294967295)), nullptr, 32, -1},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] { result = DirectFunctionCall1(c.function, c.argument); });
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error);
            EXPECT_EQ(sqlstate, "22003");
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(value_of(c.result_bits, result), c.result);
        }
    }
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(oidtoi8, ObjectIdGetDatum(4294967295u))),
              INT64CONST(4294967295));
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(i4tod, Int32GetDatum(QZ_INT32_MIN))),
              -2147483648.0);
    EXPECT_EQ(DatumGetFloat4(DirectFunctionCall1(i8tof, Int64GetDatum(16777217))), 16777216.0f);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(int4_bool, Int32GetDatum(-7))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(int4_bool, Int32GetDatum(0))));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bool_int4, BoolGetDatum(true))), 1);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int28, Int16GetDatum(-5))), -5);
}

/* ----------------------------------------------------------------
 * gcd, lcm and the counting functions
 * ----------------------------------------------------------------
 */
TEST_F(IntTest, GreatestCommonDivisorAndLeastCommonMultiple)
{
    struct
    {
        QzFunction function;
        int bits;
        int64 a, b;
        const char *error;
        int64 result;
    } cases[] = {
        {int4gcd, 32, QZ_INT32_MIN, 0, "integer out of range", 0},
        {int4gcd, 32, 0, QZ_INT32_MIN, "integer out of range", 0},
        {int4gcd, 32, QZ_INT32_MIN, QZ_INT32_MIN, "integer out of range", 0},
        {int4gcd, 32, QZ_INT32_MIN, -1, nullptr, 1},
        {int4gcd, 32, -1, QZ_INT32_MIN, nullptr, 1},
        {int4gcd, 32, QZ_INT32_MIN, 6, nullptr, 2},
        {int4gcd, 32, 0, 0, nullptr, 0},
        {int4gcd, 32, -6, 4, nullptr, 2},
        {int4gcd, 32, -7, 0, nullptr, 7},
        {int4lcm, 32, 0, 5, nullptr, 0},
        {int4lcm, 32, -4, 6, nullptr, 12},
        {int4lcm, 32, QZ_INT32_MIN, 1, "integer out of range", 0},
        {int4lcm, 32, 65536, 65537, "integer out of range", 0},
        {int8gcd, 64, QZ_INT64_MIN, 0, "bigint out of range", 0},
        {int8gcd, 64, QZ_INT64_MIN, -1, nullptr, 1},
        {int8gcd, 64, QZ_INT64_MIN, INT64CONST(4611686018427387904), nullptr,
         INT64CONST(4611686018427387904)},
        {int8lcm, 64, QZ_INT64_MIN, 1, "bigint out of range", 0},
        {int8lcm, 64, 6, -10, nullptr, 30},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall2(c.function, datum_of(c.bits, c.a), datum_of(c.bits, c.b));
        });
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error) << c.a << " " << c.b;
        } else {
            EXPECT_EQ(message, "") << c.a << " " << c.b;
            EXPECT_EQ(value_of(c.bits, result), c.result) << c.a << " " << c.b;
        }
    }
}

TEST_F(IntTest, CountingFunctions)
{
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(int8inc, Int64GetDatum(41))), 42);
    /* The forms with more arguments count the first and ignore the others. */
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8inc_any, Int64GetDatum(1), Int32GetDatum(9))),
              2);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall3(int8inc_float8_float8, Int64GetDatum(1),
                                                Float8GetDatum(1.0), Float8GetDatum(2.0))),
              2);
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall2(int8dec_any, Int64GetDatum(1), Int32GetDatum(9))),
              0);
    EXPECT_EQ(error_of([] { DirectFunctionCall1(int8inc, Int64GetDatum(QZ_INT64_MAX)); }).second,
              "bigint out of range");
    EXPECT_EQ(error_of([] { DirectFunctionCall1(int8dec, Int64GetDatum(QZ_INT64_MIN)); }).second,
              "bigint out of range");
    EXPECT_EQ(error_of([] { DirectFunctionCall1(int4inc, Int32GetDatum(QZ_INT32_MAX)); }).second,
              "integer out of range");
}

TEST_F(IntTest, CountIsMonotonicInItsFrame)
{
    List *order = list_make1(makeNode(SortGroupClause));
    struct
    {
        List *order_clause;
        int32 frame_options;
        MonotonicFunction expected;
    } cases[] = {
        {NIL, FRAMEOPTION_DEFAULTS, MONOTONICFUNC_BOTH},
        {order, FRAMEOPTION_DEFAULTS, MONOTONICFUNC_INCREASING},
        {order,
         FRAMEOPTION_ROWS | FRAMEOPTION_START_CURRENT_ROW | FRAMEOPTION_END_UNBOUNDED_FOLLOWING,
         MONOTONICFUNC_DECREASING},
        {order, FRAMEOPTION_ROWS | FRAMEOPTION_START_UNBOUNDED_PRECEDING |
                    FRAMEOPTION_END_UNBOUNDED_FOLLOWING,
         MONOTONICFUNC_BOTH},
        {order, FRAMEOPTION_ROWS | FRAMEOPTION_START_OFFSET_PRECEDING | FRAMEOPTION_END_CURRENT_ROW,
         MONOTONICFUNC_NONE},
    };
    for (const auto &c : cases) {
        WindowClause *clause = makeNode(WindowClause);
        clause->orderClause = c.order_clause;
        clause->frameOptions = c.frame_options;
        MonotonicSupportRequest request = {};
        request.type = T_MonotonicSupportRequest;
        request.window_clause = clause;
        request.monotonic = (MonotonicFunction) 99;
        Datum answer = DirectFunctionCall1(int8inc_support, PointerGetDatum(&request));
        EXPECT_EQ(DatumGetPointer(answer), &request);
        EXPECT_EQ(request.monotonic, c.expected) << c.frame_options;
    }

    /* Any other request gets no answer. */
    RowsSupportRequest other = {};
    other.type = T_RowsSupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(int8inc_support, PointerGetDatum(&other))),
              nullptr);
}

/* ----------------------------------------------------------------
 * The series
 * ----------------------------------------------------------------
 */

/* A set-returning call site, driven as the executor drives it. */
struct SeriesSite
{
    MemoryContext query_context;
    ExprContext econtext;
    SetResultInfo result_info;
    FunctionLookup lookup;

    explicit SeriesSite(QzFunction entry)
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
        lookup.function_id = 1067;
        lookup.memory_context = query_context;
    }
    ~SeriesSite() { MemoryContextDelete(query_context); }

    /* Every value of the call, as int64, until it ends (at most limit). */
    std::vector<int64> run(std::vector<Datum> arguments, bool is_bigint, size_t limit = 100)
    {
        std::vector<int64> values;
        for (;;) {
            LOCAL_FCINFO(fcinfo, 3);
            InitFunctionCallRecord(*fcinfo, &lookup, (int16) arguments.size(), InvalidOid,
                                   nullptr, (Node *) &result_info);
            for (size_t i = 0; i < arguments.size(); i++) {
                fcinfo->args[i].value = arguments[i];
                fcinfo->args[i].is_null = false;
            }
            Datum value = FunctionCallInvoke(fcinfo);
            if (result_info.is_done == SET_END_RESULT) {
                EXPECT_TRUE(fcinfo->is_null);
                break;
            }
            EXPECT_EQ(result_info.is_done, SET_MULTIPLE_RESULT);
            values.push_back(is_bigint ? DatumGetInt64(value) : DatumGetInt32(value));
            if (values.size() >= limit)
                break;
        }
        return values;
    }
};

TEST_F(IntTest, IntegerSeries)
{
    struct
    {
        std::vector<int64> arguments;
        std::vector<int64> expected;
    } cases[] = {
        {{1, 3}, {1, 2, 3}},
        {{3, 1}, {}},
        {{1, 10, 4}, {1, 5, 9}},
        {{10, 1, -4}, {10, 6, 2}},
        {{2147483646, 2147483647}, {2147483646, 2147483647}},
        {{-2147483647, QZ_INT32_MIN, -1}, {-2147483647, QZ_INT32_MIN}},
        {{QZ_INT32_MIN, 2147483647, 2147483647}, {QZ_INT32_MIN, -1, 2147483646}},
    };
    for (const auto &c : cases) {
        SeriesSite site(c.arguments.size() == 3 ? generate_series_step_int4 : generate_series_int4);
        std::vector<Datum> arguments;
        for (int64 value : c.arguments)
            arguments.push_back(Int32GetDatum((int32) value));
        EXPECT_EQ(site.run(arguments, false), c.expected);
        /* The last call freed the state: the lookup is ready for a new scan. */
        EXPECT_EQ(site.lookup.extra, nullptr);
    }

    SeriesSite big(generate_series_step_int8);
    EXPECT_EQ(big.run({Int64GetDatum(QZ_INT64_MAX - 1), Int64GetDatum(QZ_INT64_MAX),
                       Int64GetDatum(1)},
                      true),
              (std::vector<int64>{QZ_INT64_MAX - 1, QZ_INT64_MAX}));
}

TEST_F(IntTest, ZeroStepIsRefusedBeforeAnyState)
{
    for (QzFunction entry : {generate_series_step_int4, generate_series_step_int8}) {
        SeriesSite site(entry);
        bool bigint = entry == generate_series_step_int8;
        Datum zero = bigint ? Int64GetDatum(0) : Int32GetDatum(0);
        auto [sqlstate, message] = error_of([&] { site.run({zero, zero, zero}, bigint); });
        EXPECT_EQ(sqlstate, "22023");
        EXPECT_EQ(message, "step size cannot equal zero");
        /* Nothing was set up, so the same site runs a good call next. */
        EXPECT_EQ(site.lookup.extra, nullptr);
        Datum one = bigint ? Int64GetDatum(1) : Int32GetDatum(1);
        EXPECT_EQ(site.run({one, one, one}, bigint), (std::vector<int64>{1}));
    }
}

/* The row estimate of a series call with the given argument nodes. */
RowsSupportRequest
estimate_rows(QzFunction support, std::vector<Node *> arguments, Datum *answer)
{
    FuncExpr *call = makeNode(FuncExpr);
    for (Node *argument : arguments)
        call->args = lappend(call->args, argument);
    RowsSupportRequest request = {};
    request.type = T_RowsSupportRequest;
    request.node = (Node *) call;
    request.rows = -12345;
    *answer = DirectFunctionCall1(support, PointerGetDatum(&request));
    return request;
}

Node *
int4_const(int32 value, bool is_null = false)
{
    return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), is_null, true);
}

TEST_F(IntTest, SeriesRowEstimate)
{
    Datum answer;
    RowsSupportRequest request =
        estimate_rows(generate_series_int4_support,
                      {int4_const(1), int4_const(10), int4_const(3)}, &answer);
    EXPECT_NE(DatumGetPointer(answer), nullptr);
    EXPECT_EQ(request.rows, 4);

    /* Not clamped. */
    request = estimate_rows(generate_series_int4_support, {int4_const(10), int4_const(1)}, &answer);
    EXPECT_EQ(request.rows, -8);

    request = estimate_rows(generate_series_int4_support,
                            {int4_const(1), int4_const(0, true)}, &answer);
    EXPECT_NE(DatumGetPointer(answer), nullptr);
    EXPECT_EQ(request.rows, 0);

    /* A zero step or an argument that is not a constant: no answer. */
    estimate_rows(generate_series_int4_support, {int4_const(1), int4_const(5), int4_const(0)},
                  &answer);
    EXPECT_EQ(DatumGetPointer(answer), nullptr);
    Node *parameter = (Node *) makeNode(Param);
    estimate_rows(generate_series_int4_support, {int4_const(1), parameter}, &answer);
    EXPECT_EQ(DatumGetPointer(answer), nullptr);

    Node *big_start = (Node *) makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(-5), false, true);
    Node *big_finish = (Node *) makeConst(INT8OID, -1, InvalidOid, 8,
                                          Int64GetDatum(INT64CONST(1) << 40), false, true);
    request = estimate_rows(generate_series_int8_support, {big_start, big_finish}, &answer);
    EXPECT_EQ(request.rows, (double) ((INT64CONST(1) << 40) + 6));
}

/* ----------------------------------------------------------------
 * Window-frame range tests
 * ----------------------------------------------------------------
 */
TEST_F(IntTest, FrameRangeTests)
{
    struct
    {
        QzFunction function;
        Datum value, base, offset;
        bool sub, less, expected;
    } cases[] = {
        /* base 2147483647 + 10 overflows: the answer is the less flag */
        {in_range_int4_int4, Int32GetDatum(5), Int32GetDatum(QZ_INT32_MAX), Int32GetDatum(10),
         false, true, true},
        {in_range_int4_int4, Int32GetDatum(5), Int32GetDatum(QZ_INT32_MAX), Int32GetDatum(10),
         false, false, false},
        /* ... and its negation when subtracting */
        {in_range_int4_int4, Int32GetDatum(5), Int32GetDatum(QZ_INT32_MIN), Int32GetDatum(10),
         true, true, false},
        {in_range_int4_int4, Int32GetDatum(7), Int32GetDatum(5), Int32GetDatum(2), false, true,
         true},
        {in_range_int4_int4, Int32GetDatum(8), Int32GetDatum(5), Int32GetDatum(2), false, true,
         false},
        {in_range_int4_int4, Int32GetDatum(3), Int32GetDatum(5), Int32GetDatum(2), true, false,
         true},
        {in_range_int2_int2, Int16GetDatum(-32768), Int16GetDatum(-32767), Int16GetDatum(1), true,
         false, true},
        {in_range_int2_int8, Int16GetDatum(1), Int16GetDatum(1),
         Int64GetDatum(QZ_INT64_MAX), false, true, true},
        {in_range_int4_int2, Int32GetDatum(10), Int32GetDatum(5), Int16GetDatum(5), false, true,
         true},
        {in_range_int8_int8, Int64GetDatum(0), Int64GetDatum(QZ_INT64_MIN),
         Int64GetDatum(1), true, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall5(c.function, c.value, c.base, c.offset,
                                                   BoolGetDatum(c.sub), BoolGetDatum(c.less))),
                  c.expected);
    }
    auto [sqlstate, message] = error_of([] {
        DirectFunctionCall5(in_range_int2_int4, Int16GetDatum(1), Int16GetDatum(1),
                            Int32GetDatum(-1), BoolGetDatum(false), BoolGetDatum(true));
    });
    EXPECT_EQ(sqlstate, "22013");
    EXPECT_EQ(message, "invalid preceding or following size in window function");
}

/* ----------------------------------------------------------------
 * int2vector
 * ----------------------------------------------------------------
 */
TEST_F(IntTest, Int2VectorText)
{
    InputResult r = read_input(int2vectorin, "1 2  3");
    ASSERT_TRUE(r.ok);
    int2vector *vector = (int2vector *) DatumGetPointer(r.value);
    EXPECT_EQ(vector->dim1, 3);
    EXPECT_EQ(vector->lbound1, 0);
    EXPECT_EQ(vector->elemtype, (Oid) INT2OID);
    EXPECT_EQ(VARSIZE(vector), 24u + 6);
    EXPECT_EQ(output_text(int2vectorout, r.value), "1 2 3");

    r = read_input(int2vectorin, "  ");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(output_text(int2vectorout, r.value), "");

    /* Room grows past the first 32 elements. */
    std::string many;
    for (int i = 0; i < 100; i++)
        many += std::to_string(i - 50) + " ";
    r = read_input(int2vectorin, many.c_str());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(output_text(int2vectorout, r.value) + " ", many);

    struct
    {
        const char *text;
        const char *sqlstate;
        const char *message;
    } bad[] = {
        {"1,2", "22P02", "invalid input syntax for type smallint: \"1,2\""},
        {"1\t2", "22P02", "invalid input syntax for type smallint: \"1\t2\""},
        {"1 x", "22P02", "invalid input syntax for type smallint: \"x\""},
        {"5 70000", "22003", "value \"70000\" is out of range for type smallint"},
        {"99999999999999999999", "22003",
         "value \"99999999999999999999\" is out of range for type smallint"},
    };
    for (const auto &c : bad) {
        r = read_input(int2vectorin, c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.sqlstate, c.sqlstate) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
    }
}

TEST_F(IntTest, Int2VectorBinaryAndValidation)
{
    /* The vectors travel in the array binary form, which reads the element type's row. */
    ArrayTestCatalogs catalogs;
    int16 values[] = {3, -1, 32767};
    int2vector *vector = buildint2vector(values, 3);
    std::vector<uint8> bytes = send_bytes(int2vectorsend, PointerGetDatum(vector));
    /* One dimension, no nulls, element type 21, length 3 and lower bound 0, then elements. */
    std::vector<uint8> expected = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 3, 0, 0, 0, 0,
                                   0, 0, 0, 2, 0, 3, 0, 0, 0, 2, 0xFF, 0xFF, 0, 0, 0, 2, 0x7F, 0xFF};
    EXPECT_EQ(bytes, expected);
    Datum back = DirectFunctionCall1(int2vectorrecv, PointerGetDatum(message_of(bytes)));
    EXPECT_EQ(output_text(int2vectorout, back), "3 -1 32767");

    /* A lower bound of 1 is an array, not an int2vector. */
    std::vector<uint8> lower_bound_one = expected;
    lower_bound_one[19] = 1;
    auto [sqlstate, message] = error_of(
        [&] { DirectFunctionCall1(int2vectorrecv, PointerGetDatum(message_of(lower_bound_one))); });
    EXPECT_EQ(sqlstate, "22P03");
    EXPECT_EQ(message, "invalid int2vector data");

    /* A two-dimensional value is not one. */
    int2vector *flat = buildint2vector(nullptr, 2);
    EXPECT_EQ(output_text(int2vectorout, PointerGetDatum(flat)), "0 0");
    flat->ndim = 2;
    std::tie(sqlstate, message) =
        error_of([&] { DirectFunctionCall1(int2vectorout, PointerGetDatum(flat)); });
    EXPECT_EQ(sqlstate, "42804");
    EXPECT_EQ(message, "array is not a valid int2vector");
}

} // namespace
