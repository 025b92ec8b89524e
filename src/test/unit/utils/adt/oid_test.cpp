/*
 * oid_test.cpp
 *    Object identifiers and oidvector: text input with its wrapping and errors, unsigned
 *    order, oidparse of constant nodes, vector input with its soft errors, output and
 *    validation, the binary form and the ordering of vectors.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include <algorithm>

#include "catalog/qz_type.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"

namespace {

class OidTest : public AdtTest
{
};

TEST_F(OidTest, Input)
{
    struct
    {
        const char *text;
        const char *sqlstate;
        Oid value;
    } cases[] = {
        {"4294967295", nullptr, 4294967295u},
        {"4294967296", "22003", 0},
        {"-1", nullptr, 4294967295u},
        {"  42  ", nullptr, 42},
        {"0x10", nullptr, 16},
        {"", "22P02", 0},
        {"42x", "22P02", 0},
    };
    for (const auto &c : cases) {
        InputResult r = read_input(oidin, c.text);
        if (c.sqlstate == nullptr) {
            ASSERT_TRUE(r.ok) << c.text;
            EXPECT_EQ(DatumGetObjectId(r.value), c.value) << c.text;
        } else {
            EXPECT_EQ(r.sqlstate, c.sqlstate) << c.text;
        }
    }
    EXPECT_EQ(read_input(oidin, "").message, "invalid input syntax for type oid: \"\"");
    EXPECT_EQ(output_text(oidout, ObjectIdGetDatum(4294967295u)), "4294967295");
    EXPECT_EQ(send_bytes(oidsend, ObjectIdGetDatum(0x01020304)), (std::vector<uint8>{1, 2, 3, 4}));
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(
                  oidrecv, PointerGetDatum(message_of({0xFF, 0xFF, 0xFF, 0xFE})))),
              4294967294u);
}

TEST_F(OidTest, UnsignedOrder)
{
    Datum big = ObjectIdGetDatum(4294967295u);
    Datum one = ObjectIdGetDatum(1);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidgt, big, one)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(oidlt, big, one)));
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall2(oidlarger, one, big)), 4294967295u);
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall2(oidsmaller, one, big)), 1u);

    std::vector<Oid> oids = {4294967295u, 1, 2147483648u, 0, 7};
    qsort(oids.data(), oids.size(), sizeof(Oid), oid_cmp);
    EXPECT_EQ(oids, (std::vector<Oid>{0, 1, 7, 2147483648u, 4294967295u}));
}

TEST_F(OidTest, ParseOfConstantNodes)
{
    EXPECT_EQ(oidparse((Node *) makeInteger(-1)), 4294967295u);
    EXPECT_EQ(oidparse((Node *) makeInteger(42)), 42u);
    /* Too large for an integer literal: kept as text by the parser. */
    EXPECT_EQ(oidparse((Node *) makeFloat((char *) "3000000000")), 3000000000u);

    auto [sqlstate, message] = error_of([] { oidparse((Node *) makeFloat((char *) "1.5")); });
    EXPECT_EQ(message, "invalid input syntax for type oid: \"1.5\"");
    std::tie(sqlstate, message) = error_of([] { oidparse((Node *) makeString((char *) "x")); });
    EXPECT_EQ(message, "unrecognized node type: " + std::to_string((int) T_String));
    EXPECT_EQ(sqlstate, "XX000");
}

oidvector *
vector_of(std::initializer_list<Oid> oids)
{
    std::vector<Oid> values(oids);
    return buildoidvector(values.data(), (int) values.size());
}

TEST_F(OidTest, VectorText)
{
    InputResult r = read_input(oidvectorin, "1 2 3");
    ASSERT_TRUE(r.ok);
    oidvector *vector = (oidvector *) DatumGetPointer(r.value);
    EXPECT_EQ(vector->dim1, 3);
    EXPECT_EQ(VARSIZE(vector), 24u + 12);
    EXPECT_EQ(output_text(oidvectorout, r.value), "1 2 3");

    r = read_input(oidvectorin, "");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(((oidvector *) DatumGetPointer(r.value))->dim1, 0);
    EXPECT_EQ(output_text(oidvectorout, r.value), "");

    /* The character after a number is reported by the next element's parse. */
    r = read_input(oidvectorin, "1,2");
    EXPECT_EQ(r.sqlstate, "22P02");
    EXPECT_EQ(r.message, "invalid input syntax for type oid: \",2\"");
    r = read_input(oidvectorin, "1 4294967296 3");
    EXPECT_EQ(r.message, "value \"4294967296 3\" is out of range for type oid");

    /* More than the first room of 32 elements. */
    std::string many;
    for (int i = 0; i < 70; i++)
        many += std::to_string(4294967295u - i) + (i < 69 ? " " : "");
    r = read_input(oidvectorin, many.c_str());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(output_text(oidvectorout, r.value), many);
}

TEST_F(OidTest, VectorSoftErrorWithoutDetailsIsNull)
{
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    Datum value = 12345;

    EXPECT_FALSE(DirectInputFunctionCallSafe(oidvectorin, (char *) "1 x", InvalidOid, -1,
                                             (Node *) &area, &value));
    EXPECT_TRUE(area.failed);
    EXPECT_EQ(area.report, nullptr);

    /* The function itself answers null. */
    ErrorSaveArea fresh = {};
    fresh.type = T_ErrorSaveArea;
    LOCAL_FCINFO(fcinfo, 1);
    InitFunctionCallRecord(*fcinfo, nullptr, 1, InvalidOid, (Node *) &fresh, nullptr);
    fcinfo->args[0].value = CStringGetDatum("7,8");
    fcinfo->args[0].is_null = false;
    oidvectorin(fcinfo);
    EXPECT_TRUE(fcinfo->is_null);
    EXPECT_TRUE(fresh.failed);
}

TEST_F(OidTest, VectorValidation)
{
    oidvector *two_dimensional = vector_of({1, 2});
    two_dimensional->ndim = 2;
    oidvector *with_nulls = vector_of({1});
    with_nulls->dataoffset = 28;
    oidvector *of_integers = vector_of({1});
    of_integers->elemtype = INT4OID;

    for (oidvector *bad : {two_dimensional, with_nulls, of_integers}) {
        auto [sqlstate, message] =
            error_of([&] { DirectFunctionCall1(oidvectorout, PointerGetDatum(bad)); });
        EXPECT_EQ(sqlstate, "42804");
        EXPECT_EQ(message, "array is not a valid oidvector");
        EXPECT_EQ(error_of([&] {
                      DirectFunctionCall2(oidvectoreq, PointerGetDatum(bad),
                                          PointerGetDatum(vector_of({1})));
                  }).second,
                  "array is not a valid oidvector");
    }
}

TEST_F(OidTest, VectorBinaryForm)
{
    /* The vectors travel in the array binary form, which reads the element type's row. */
    ArrayTestCatalogs catalogs;
    Datum vector = PointerGetDatum(vector_of({26, 4294967295u}));
    std::vector<uint8> bytes = send_bytes(oidvectorsend, vector);
    std::vector<uint8> expected = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 2, 0, 0, 0, 0,
                                   0, 0, 0, 4, 0, 0, 0, 26, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes, expected);
    Datum back = DirectFunctionCall1(oidvectorrecv, PointerGetDatum(message_of(bytes)));
    EXPECT_EQ(output_text(oidvectorout, back), "26 4294967295");

    struct
    {
        int position;
        uint8 value;
        const char *sqlstate;
        const char *message;
    } corruptions[] = {
        {19, 1, "22P03", "invalid oidvector data"},              /* lower bound 1 */
        {23, 5, "22P03", "improper binary format in array element 1"}, /* length 5 */
        {7, 2, "22P03", "invalid array flags"},
        {3, 0, "22P03", "invalid oidvector data"},               /* zero dimensions */
        {11, 23, "42804", nullptr},                              /* element type integer */
    };
    for (const auto &c : corruptions) {
        std::vector<uint8> corrupt = expected;
        corrupt[c.position] = c.value;
        auto [sqlstate, message] = error_of(
            [&] { DirectFunctionCall1(oidvectorrecv, PointerGetDatum(message_of(corrupt))); });
        EXPECT_EQ(sqlstate, c.sqlstate) << c.position;
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message) << c.position;
        }
    }

    /* A null element has no place in a vector. */
    std::vector<uint8> with_null = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 1,
                                    0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall1(oidvectorrecv, PointerGetDatum(message_of(with_null)));
              }).second,
              "invalid oidvector data");

    /* A message cut short is a protocol error, not a crash. */
    for (size_t length = 0; length < expected.size(); length++) {
        std::vector<uint8> cut(expected.begin(), expected.begin() + length);
        auto [sqlstate, message] = error_of(
            [&] { DirectFunctionCall1(oidvectorrecv, PointerGetDatum(message_of(cut))); });
        EXPECT_FALSE(sqlstate.empty()) << length;
    }
}

TEST_F(OidTest, VectorOrder)
{
    struct
    {
        oidvector *a, *b;
        int sign;
    } cases[] = {
        {vector_of({1, 2}), vector_of({1, 2, 0}), -1}, /* shorter first */
        {vector_of({5}), vector_of({3}), 1},
        {vector_of({4294967295u}), vector_of({1}), 1}, /* unsigned */
        {vector_of({1, 2}), vector_of({1, 2}), 0},
        {vector_of({}), vector_of({0}), -1},
    };
    for (const auto &c : cases) {
        Datum a = PointerGetDatum(c.a);
        Datum b = PointerGetDatum(c.b);
        int cmp = DatumGetInt32(DirectFunctionCall2(btoidvectorcmp, a, b));
        EXPECT_EQ((cmp > 0) - (cmp < 0), c.sign);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectoreq, a, b)), c.sign == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorne, a, b)), c.sign != 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorlt, a, b)), c.sign < 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorle, a, b)), c.sign <= 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorgt, a, b)), c.sign > 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(oidvectorge, a, b)), c.sign >= 0);
    }
}

} // namespace
