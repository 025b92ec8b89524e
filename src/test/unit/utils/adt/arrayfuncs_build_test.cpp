/*
 * arrayfuncs_build_test.cpp
 *    Build states over memory catalogs: capacities and their doubling, copies held in the
 *    state's own context and that context's release, arrays of one more dimension from
 *    sub-arrays (shape checks, the bitmap that appears with the first null, buffer sizes),
 *    the choice of the wrapper, and refused inputs that leave the state usable.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include <memory>
#include <string>
#include <vector>

#include "nodes/memnodes.h"
#include "utils/array.h"
#include "utils/varlena.h"

namespace {

class ArrayBuildTest : public AdtTest
{
protected:
    std::unique_ptr<ArrayTestCatalogs> catalogs_;
    FunctionLookup in_ = {};
    FunctionLookup out_ = {};

    void SetUp() override
    {
        AdtTest::SetUp();
        catalogs_ = std::make_unique<ArrayTestCatalogs>();
        fmgr_info(F_ARRAY_IN, &in_);
        fmgr_info(F_ARRAY_OUT, &out_);
    }
    void TearDown() override
    {
        catalogs_.reset();
        AdtTest::TearDown();
    }

    Datum int4_array(const char *text)
    {
        return InputFunctionCall(&in_, (char *) text, INT4OID, -1);
    }
    std::string print(Datum array) { return OutputFunctionCall(&out_, array); }
};

TEST_F(ArrayBuildTest, ElementStatesGrowAndCopyIntoTheirContext)
{
    ArrayAccumState *state = accumArrayResult(nullptr, (Datum) 0, true, INT4OID, test_context);
    EXPECT_EQ(state->allocated, 64);
    EXPECT_TRUE(state->private_context);
    EXPECT_EQ(state->context->parent, test_context);
    EXPECT_STREQ(state->context->name, "accumArrayResult");
    for (int i = 1; i < 65; i++)
        state = accumArrayResult(state, Int32GetDatum(i), i % 10 == 0, INT4OID, test_context);
    EXPECT_EQ(state->allocated, 128);
    EXPECT_EQ(state->count, 65);

    Datum result = makeArrayResult(state, test_context);
    /* The private context went with the state; the result lives in the result context. */
    EXPECT_EQ(test_context->first_child, nullptr);
    EXPECT_EQ(GetMemoryChunkContext(DatumGetPointer(result)), test_context);
    Datum *values;
    bool *nulls;
    int count;
    deconstruct_array(DatumGetArrayTypeP(result), INT4OID, 4, true, 'i', &values, &nulls, &count);
    ASSERT_EQ(count, 65);
    for (int i = 0; i < 65; i++) {
        EXPECT_EQ(nulls[i], i % 10 == 0) << i;
        if (!nulls[i]) {
            EXPECT_EQ(DatumGetInt32(values[i]), i);
        }
    }

    /* Without a private context: capacity 8, everything in the result context. */
    ArrayAccumState *shared = initArrayResult(TEXTOID, test_context, false);
    EXPECT_EQ(shared->allocated, 8);
    EXPECT_EQ(shared->context, test_context);
    EXPECT_EQ(VARSIZE(DatumGetPointer(makeArrayResult(shared, test_context))), 16u);

    /* By-reference values are copied, detoasted, into the state's context. */
    ArrayAccumState *texts = initArrayResult(TEXTOID, test_context, true);
    char *short_text = (char *) palloc(VARHDRSZ_SHORT + 3);
    SET_VARSIZE_SHORT(short_text, VARHDRSZ_SHORT + 3);
    memcpy(short_text + VARHDRSZ_SHORT, "abc", 3);
    accumArrayResult(texts, PointerGetDatum(short_text), false, TEXTOID, test_context);
    memcpy(short_text + VARHDRSZ_SHORT, "xyz", 3);
    EXPECT_TRUE(VARATT_IS_4B(DatumGetPointer(texts->values[0])));
    EXPECT_EQ(GetMemoryChunkContext(DatumGetPointer(texts->values[0])), texts->context);
    EXPECT_EQ(print(makeArrayResult(texts, test_context)), "{abc}");
}

TEST_F(ArrayBuildTest, ShapedResultsWithAndWithoutRelease)
{
    ArrayAccumState *state = initArrayResult(INT4OID, test_context, true);
    for (int i = 1; i <= 6; i++)
        accumArrayResult(state, Int32GetDatum(i), false, INT4OID, test_context);
    int dims[2] = {2, 3};
    int lbs[2] = {1, 0};
    EXPECT_EQ(print(makeMdArrayResult(state, 2, dims, lbs, test_context, false)),
              "[1:2][0:2]={{1,2,3},{4,5,6}}");

    /* Kept: more elements, finished again. */
    accumArrayResult(state, Int32GetDatum(7), true, INT4OID, test_context);
    accumArrayResult(state, Int32GetDatum(8), false, INT4OID, test_context);
    EXPECT_EQ(print(makeArrayResult(state, test_context)), "{1,2,3,4,5,6,NULL,8}");
    EXPECT_EQ(test_context->first_child, nullptr);

    /* A refused shape is an error of construction. */
    ArrayAccumState *again = initArrayResult(INT4OID, test_context, true);
    accumArrayResult(again, Int32GetDatum(1), false, INT4OID, test_context);
    int seven[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(error_of([&] { makeMdArrayResult(again, 7, seven, seven, test_context, true); })
                  .second,
              "number of array dimensions (7) exceeds the maximum allowed (6)");
}

TEST_F(ArrayBuildTest, SubArraysMakeOneMoreDimension)
{
    ArrayAccumArrState *state = nullptr;
    for (const char *text : {"{1,2}", "{3,4}", "{5,6}"})
        state = accumArrayResultArr(state, int4_array(text), false, ARRAY_TEST_INT4_ARRAY,
                                    test_context);
    EXPECT_EQ(state->element_type, (Oid) INT4OID);
    EXPECT_EQ(state->data_capacity, 1024);
    EXPECT_EQ(state->nullbitmap, nullptr);
    Datum result = makeArrayResultArr(state, test_context, false);
    ArrayType *array = DatumGetArrayTypeP(result);
    EXPECT_EQ(ARR_DIMS(array)[0], 3);
    EXPECT_EQ(ARR_LBOUND(array)[0], 1);
    EXPECT_EQ(ARR_LBOUND(array)[1], 1);
    EXPECT_EQ(print(result), "{{1,2},{3,4},{5,6}}");

    /* Refused inputs leave the state as it was. */
    const struct
    {
        const char *text;
        bool is_null;
        const char *sqlstate;
        const char *message;
    } refused[] = {
        {"[0:1]={7,8}", false, "2202E", "cannot accumulate arrays of different dimensionality"},
        {"{7,8,9}", false, "2202E", "cannot accumulate arrays of different dimensionality"},
        {"{{7,8}}", false, "2202E", "cannot accumulate arrays of different dimensionality"},
        {"{}", false, "2202E", "cannot accumulate arrays of different dimensionality"},
        {"{7,8}", true, "22004", "cannot accumulate null arrays"},
    };
    for (const auto &r : refused) {
        Datum input = int4_array(r.text);
        auto [sqlstate, message] = error_of([&] {
            accumArrayResultArr(state, input, r.is_null, ARRAY_TEST_INT4_ARRAY, test_context);
        });
        EXPECT_EQ(sqlstate, r.sqlstate) << r.text;
        EXPECT_EQ(message, r.message) << r.text;
    }
    accumArrayResultArr(state, int4_array("{7,NULL}"), false, ARRAY_TEST_INT4_ARRAY,
                        test_context);
    result = makeArrayResultArr(state, test_context, true);
    EXPECT_EQ(print(result), "{{1,2},{3,4},{5,6},{7,NULL}}");
    EXPECT_EQ(test_context->first_child, nullptr);

    /* The bitmap appears with the first null: earlier elements present. */
    state = nullptr;
    for (const char *text : {"{1,2}", "{3,4}", "{7,NULL}"})
        state = accumArrayResultArr(state, int4_array(text), false, ARRAY_TEST_INT4_ARRAY,
                                    test_context);
    EXPECT_EQ(state->bitmap_capacity, 256);
    array = DatumGetArrayTypeP(makeArrayResultArr(state, test_context, true));
    ASSERT_TRUE(ARR_HASNULL(array));
    EXPECT_EQ(*ARR_NULLBITMAP(array), 0x1F);

    /* First inputs: empty, or with six dimensions already. */
    EXPECT_EQ(error_of([&] {
                  accumArrayResultArr(nullptr, int4_array("{}"), false, ARRAY_TEST_INT4_ARRAY,
                                      test_context);
              }),
              (std::pair<std::string, std::string>{"2202E", "cannot accumulate empty arrays"}));
    EXPECT_EQ(error_of([&] {
                  accumArrayResultArr(nullptr, int4_array("{{{{{{1}}}}}}"), false,
                                      ARRAY_TEST_INT4_ARRAY, test_context);
              }),
              (std::pair<std::string, std::string>{
                  "54000", "number of array dimensions (7) exceeds the maximum allowed (6)"}));
    EXPECT_EQ(error_of([&] { initArrayResultArr(INT4OID, InvalidOid, test_context, false); }),
              (std::pair<std::string, std::string>{
                  "42804", std::string("data type ") + format_type_be(INT4OID) +
                               " is not an array type"}));
}

TEST_F(ArrayBuildTest, SubArrayBuffersGrowAndKeepTheirBits)
{
    /* 1,024 data bytes in the first input: 2,048 bytes allocated. */
    std::string text = "{";
    for (int i = 0; i < 256; i++)
        text += (i > 0 ? "," : "") + std::to_string(i);
    text += "}";
    ArrayAccumArrState *state = accumArrayResultArr(nullptr, int4_array(text.c_str()), false,
                                                    ARRAY_TEST_INT4_ARRAY, test_context);
    EXPECT_EQ(state->data_capacity, 2048);
    makeArrayResultArr(state, test_context, true);

    /* Many sub-arrays with nulls: data and bitmap grow past their first sizes. */
    state = nullptr;
    std::string expected = "{";
    for (int i = 0; i < 400; i++) {
        std::string sub = i % 3 == 0 ? "{" + std::to_string(i) + ",NULL}"
                                     : "{" + std::to_string(i) + "," + std::to_string(-i) + "}";
        state = accumArrayResultArr(state, int4_array(sub.c_str()), false,
                                    ARRAY_TEST_INT4_ARRAY, test_context);
        expected += (i > 0 ? "," : "") + sub;
    }
    expected += "}";
    EXPECT_GT(state->bitmap_capacity, 256);
    EXPECT_EQ(print(makeArrayResultArr(state, test_context, true)), expected);
}

TEST_F(ArrayBuildTest, TheWrapperChoosesByInputType)
{
    ArrayAccumAnyState *scalars = initArrayResultAny(INT4OID, test_context, true);
    EXPECT_NE(scalars->scalar_state, nullptr);
    EXPECT_EQ(scalars->array_state, nullptr);
    ArrayAccumAnyState *arrays = initArrayResultAny(ARRAY_TEST_INT4_ARRAY, test_context, true);
    EXPECT_EQ(arrays->scalar_state, nullptr);
    EXPECT_NE(arrays->array_state, nullptr);
    EXPECT_EQ(print(makeArrayResultAny(scalars, test_context, true)), "{}");
    EXPECT_EQ(print(makeArrayResultAny(arrays, test_context, true)), "{}");

    ArrayAccumAnyState *state = nullptr;
    for (const char *word : {"x", "y"})
        state = accumArrayResultAny(state, CStringGetTextDatum(word), false, TEXTOID,
                                    test_context);
    state = accumArrayResultAny(state, (Datum) 0, true, TEXTOID, test_context);
    EXPECT_EQ(print(makeArrayResultAny(state, test_context, true)), "{x,y,NULL}");

    state = nullptr;
    for (const char *text : {"{1}", "{2}"})
        state = accumArrayResultAny(state, int4_array(text), false, ARRAY_TEST_INT4_ARRAY,
                                    test_context);
    EXPECT_EQ(print(makeArrayResultAny(state, test_context, true)), "{{1},{2}}");
    EXPECT_EQ(test_context->first_child, nullptr);
}

} // namespace
