/*
 * arrayfuncs_text_test.cpp
 *    The text form of arrays through array_in and array_out with element types found in
 *    memory catalogs: every input form (dimension decoration, quoting, escapes, NULL against
 *    "NULL", nesting, white space, another delimiter), each malformed input with its
 *    SQLSTATE, message and detail (softly and as an ERROR), the limits, the output quoting
 *    rules, and the lookup record's cache surviving an ERROR in the middle of a call.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include <memory>
#include <string>

#include "utils/array.h"
#include "utils/guc_vars.h"
#include "utils/varlena.h"

namespace {

struct ArrayTextResult
{
    bool ok;
    std::string output;
    std::string sqlstate, message, detail;
};

class ArrayTextTest : public AdtTest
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

    /*
     * Reads text as an array of the element type and prints it back; a failure is read
     * softly, and must then be raised as the same ERROR without a soft-error area.
     */
    ArrayTextResult read(const char *text, Oid element_type = INT4OID)
    {
        ErrorSaveArea area = {};
        area.type = T_ErrorSaveArea;
        area.want_details = true;
        Datum value;
        ArrayTextResult result = {};
        result.ok = InputFunctionCallSafe(&in_, (char *) text, element_type, -1, (Node *) &area,
                                          &value);
        if (result.ok) {
            result.output = OutputFunctionCall(&out_, value);
            return result;
        }
        EXPECT_NE(area.report, nullptr) << text;
        if (area.report == nullptr)
            return result;
        result.sqlstate = unpack_sql_state(area.report->sqlstate);
        result.message = area.report->message;
        result.detail = area.report->detail != nullptr ? area.report->detail : "";

        ErrorData *error = capture_error([&] {
            InputFunctionCallSafe(&in_, (char *) text, element_type, -1, nullptr, &value);
        });
        EXPECT_NE(error, nullptr) << text;
        if (error != nullptr) {
            EXPECT_EQ(error->message, result.message) << text;
            EXPECT_EQ(error->detail != nullptr ? error->detail : "", result.detail) << text;
        }
        return result;
    }

    std::string print(ArrayType *array) { return OutputFunctionCall(&out_, PointerGetDatum(array)); }
};

TEST_F(ArrayTextTest, InputFormsReadAndPrintBack)
{
    const struct
    {
        const char *input;
        const char *output;
    } cases[] = {
        {"{}", "{}"},
        {"{{},{}}", "{}"},
        {" \t\n{1,2,3} \r\f\v", "{1,2,3}"},
        {"{ 1 , 2 }", "{1,2}"},
        {"[0:2]={1,2,3}", "[0:2]={1,2,3}"},
        {"[2]={1,2}", "{1,2}"},
        {" [1:1] = { 7 } ", "{7}"},
        {"[+1:+2]={1,2}", "{1,2}"},
        {"[-2:-1]={5,6}", "[-2:-1]={5,6}"},
        {"[1:2][0:1]={{1,2},{3,4}}", "[1:2][0:1]={{1,2},{3,4}}"},
        {"[1:2] [0:1]={{1,2},{3,4}}", "[1:2][0:1]={{1,2},{3,4}}"},
        {"{{1,2},{3,4},{5,6}}", "{{1,2},{3,4},{5,6}}"},
        {"{{{1}},{{2}}}", "{{{1}},{{2}}}"},
        {"{NULL,null,2}", "{NULL,NULL,2}"},
        {"{\"1\",  \"2\" }", "{1,2}"},
        {"{\\1,2\\3}", "{1,23}"},
        {"{{{{{{1}}}}}}", "{{{{{{1}}}}}}"},
    };
    for (const auto &c : cases) {
        ArrayTextResult result = read(c.input);
        EXPECT_TRUE(result.ok) << c.input << ": " << result.message << " " << result.detail;
        EXPECT_EQ(result.output, c.output) << c.input;
    }

    /* The lower bounds of a decorated input are kept. */
    Datum value;
    ASSERT_TRUE(InputFunctionCallSafe(&in_, (char *) "[0:2]={1,2,3}", INT4OID, -1, nullptr,
                                      &value));
    ArrayType *array = DatumGetArrayTypeP(value);
    EXPECT_EQ(ARR_LBOUND(array)[0], 0);
    EXPECT_EQ(ARR_DIMS(array)[0], 3);
    /* Nulls are stored in the bitmap. */
    ASSERT_TRUE(InputFunctionCallSafe(&in_, (char *) "{1,NULL,3}", INT4OID, -1, nullptr, &value));
    array = DatumGetArrayTypeP(value);
    EXPECT_EQ(*ARR_NULLBITMAP(array), 0x05);
}

TEST_F(ArrayTextTest, MalformedInputs)
{
    const char *too_many = "number of array dimensions exceeds the maximum allowed (6)";
    const struct
    {
        const char *input;
        const char *sqlstate;
        const char *message; /* null: "malformed array literal" with the input */
        const char *detail;
    } cases[] = {
        {"[1:2]={1,2,3}", "22P02", nullptr, "Specified array dimensions do not match array contents."},
        {"[1:2][1:2]={1,2}", "22P02", nullptr, "Specified array dimensions do not match array contents."},
        {"[1]={{1}}", "22P02", nullptr, "Specified array dimensions do not match array contents."},
        {"{{1,2},{3}}", "22P02", nullptr,
         "Multidimensional arrays must have sub-arrays with matching dimensions."},
        {"{1,{2}}", "22P02", nullptr,
         "Multidimensional arrays must have sub-arrays with matching dimensions."},
        {"{{1},2}", "22P02", nullptr,
         "Multidimensional arrays must have sub-arrays with matching dimensions."},
        {"{{},{1}}", "22P02", nullptr,
         "Multidimensional arrays must have sub-arrays with matching dimensions."},
        {"{1,}", "22P02", nullptr, "Unexpected \"}\" character."},
        {"{,1}", "22P02", nullptr, "Unexpected \",\" character."},
        {"{1,,2}", "22P02", nullptr, "Unexpected \",\" character."},
        {"{{1}{2}}", "22P02", nullptr, "Unexpected \"{\" character."},
        {"{1{2}}", "22P02", nullptr, "Unexpected \"{\" character."},
        {"{{1} 2}", "22P02", nullptr, "Unexpected array element."},
        {"{1", "22P02", nullptr, "Unexpected end of input."},
        {"{\"1", "22P02", nullptr, "Unexpected end of input."},
        {"{1\\", "22P02", nullptr, "Unexpected end of input."},
        {"{\"1\"  ", "22P02", nullptr, "Unexpected end of input."},
        {"{", "22P02", nullptr, "Unexpected end of input."},
        {"{\"1\"2}", "22P02", nullptr, "Incorrectly quoted array element."},
        {"{1\"2\"}", "22P02", nullptr, "Incorrectly quoted array element."},
        {"{1} x", "22P02", nullptr, "Junk after closing right brace."},
        {"{1}}", "22P02", nullptr, "Junk after closing right brace."},
        {"1,2", "22P02", nullptr, "Array value must start with \"{\" or dimension information."},
        {"", "22P02", nullptr, "Array value must start with \"{\" or dimension information."},
        {"[1:2]{1,2}", "22P02", nullptr, "Missing \"=\" after array dimensions."},
        {"[1:2]=1", "22P02", nullptr, "Array contents must start with \"{\"."},
        {"[ 1]={1}", "22P02", nullptr, "\"[\" must introduce explicitly-specified array dimensions."},
        {"[]={1}", "22P02", nullptr, "\"[\" must introduce explicitly-specified array dimensions."},
        {"[1:]={1}", "22P02", nullptr, "Missing array dimension value."},
        {"[1:2={1}", "22P02", nullptr, "Missing \"]\" after array dimensions."},
        {"[1 ]={1}", "22P02", nullptr, "Missing \"]\" after array dimensions."},
        {"[2147483647]={1}", "54000", "array upper bound is too large: 2147483647", nullptr},
        {"[2:1]={}", "2202E", "upper bound cannot be less than lower bound", nullptr},
        {"[-2147483648:2147483646]={}", "54000",
         "array size exceeds the maximum allowed (134217727)", nullptr},
        {"[99999999999]={1}", "54000", "array bound is out of integer range", nullptr},
        {"[1][1][1][1][1][1][1]={1}", "54000", too_many, nullptr},
        {"{{{{{{{1}}}}}}}", "54000", too_many, nullptr},
        /* The element's own errors, softly too. */
        {"{1 2}", "22P02", "invalid input syntax for type integer: \"1 2\"", nullptr},
        {"{\"\"}", "22P02", "invalid input syntax for type integer: \"\"", nullptr},
        {"{\"NULL\"}", "22P02", "invalid input syntax for type integer: \"NULL\"", nullptr},
        {"{99999999999}", "22003", "value \"99999999999\" is out of range for type integer",
         nullptr},
    };
    for (const auto &c : cases) {
        ArrayTextResult result = read(c.input);
        EXPECT_FALSE(result.ok) << c.input;
        EXPECT_EQ(result.sqlstate, c.sqlstate) << c.input;
        std::string message = c.message != nullptr
                                  ? c.message
                                  : std::string("malformed array literal: \"") + c.input + "\"";
        EXPECT_EQ(result.message, message) << c.input;
        EXPECT_EQ(result.detail, c.detail != nullptr ? c.detail : "") << c.input;
    }
}

TEST_F(ArrayTextTest, TextElementsQuotingAndNulls)
{
    /* Quoted NULL and escaped N\ULL are strings; unquoted NULL is a null. */
    EXPECT_EQ(read("{\"NULL\",N\\ULL,NULL,nUlL, a b ,\"a,b\",a\\ }", TEXTOID).output,
              "{\"NULL\",\"NULL\",NULL,NULL,\"a b\",\"a,b\",\"a \"}");

    /* Without array_nulls every spelling is a string. */
    bool saved = Array_nulls;
    Array_nulls = false;
    ArrayTextResult strings = read("{NULL,null}", TEXTOID);
    Array_nulls = saved;
    EXPECT_EQ(strings.output, "{\"NULL\",\"null\"}");

    /* Output quoting: what could be read otherwise is quoted, quotes and backslashes escaped. */
    const char *words[] = {"", "NULL", "a b", "a,b", "a{b", "a}b", "a\"b", "a\\b", "abc", "\t"};
    Datum values[10];
    for (int i = 0; i < 10; i++)
        values[i] = CStringGetTextDatum(words[i]);
    ArrayType *array = construct_array(values, 10, TEXTOID, -1, false, 'i');
    std::string printed = print(array);
    EXPECT_EQ(printed,
              "{\"\",\"NULL\",\"a b\",\"a,b\",\"a{b\",\"a}b\",\"a\\\"b\",\"a\\\\b\",abc,\"\t\"}");

    /* And it reads back to the same elements. */
    ArrayTextResult back = read(printed.c_str(), TEXTOID);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.output, printed);
}

TEST_F(ArrayTextTest, MultidimensionalOutputAndOtherElementTypes)
{
    Datum values[6];
    bool nulls[6] = {false, false, false, true, false, false};
    for (int i = 0; i < 6; i++)
        values[i] = Int32GetDatum(i + 1);
    int dims[2] = {2, 3};
    int one[2] = {1, 1};
    int shifted[2] = {1, 0};
    EXPECT_EQ(print(construct_md_array(values, nulls, 2, dims, one, INT4OID, 4, true, 'i')),
              "{{1,2,3},{NULL,5,6}}");
    EXPECT_EQ(print(construct_md_array(values, nulls, 2, dims, shifted, INT4OID, 4, true, 'i')),
              "[1:2][0:2]={{1,2,3},{NULL,5,6}}");
    int three[3] = {2, 1, 3};
    int three_lbs[3] = {1, 1, 1};
    EXPECT_EQ(print(construct_md_array(values, nulls, 3, three, three_lbs, INT4OID, 4, true, 'i')),
              "{{{1,2,3}},{{NULL,5,6}}}");
    EXPECT_EQ(print(construct_empty_array(INT4OID)), "{}");

    /* The widest decoration: six dimensions at the lowest bound. */
    int six[6] = {1, 1, 1, 1, 1, 1};
    int lowest[6];
    std::string expected;
    for (int i = 0; i < 6; i++) {
        lowest[i] = -2147483647 - 1;
        expected += "[-2147483648:-2147483648]";
    }
    expected += "={{{{{{1}}}}}}";
    EXPECT_EQ(print(construct_md_array(values, nullptr, 6, six, lowest, INT4OID, 4, true, 'i')),
              expected);
    EXPECT_EQ(read(expected.c_str()).output, expected);

    /* A by-reference fixed-length element type. */
    EXPECT_EQ(read("{abc,\"x y\",NULL}", NAMEOID).output, "{abc,\"x y\",NULL}");
    EXPECT_EQ(read("{\"(1,2)\",\"(3,4)\"}", TIDOID).output, "{\"(1,2)\",\"(3,4)\"}");

    /* Another delimiter: the comma is then part of an element. */
    EXPECT_EQ(read("{1;2}", ARRAY_TEST_SEMICOLON_INT).output, "{1;2}");
    ArrayTextResult comma = read("{1,2}", ARRAY_TEST_SEMICOLON_INT);
    EXPECT_EQ(comma.message, "invalid input syntax for type integer: \"1,2\"");
    EXPECT_EQ(read("{1;}", ARRAY_TEST_SEMICOLON_INT).detail, "Unexpected \"}\" character.");
    EXPECT_EQ(read("{;1}", ARRAY_TEST_SEMICOLON_INT).detail, "Unexpected \";\" character.");
}

TEST_F(ArrayTextTest, LargeInputGrowsAndReadsBack)
{
    std::string text = "{";
    for (int i = 0; i < 5000; i++)
        text += (i > 0 ? "," : "") + std::to_string(i * 7 - 3);
    text += "}";
    ArrayTextResult result = read(text.c_str());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.output, text);
}

TEST_F(ArrayTextTest, TheCacheSurvivesErrorsInTheMiddleOfACall)
{
    /* An element's ERROR leaves the lookup's cache usable for the next call. */
    Datum value;
    auto [sqlstate, message] = error_of([&] {
        InputFunctionCallSafe(&in_, (char *) "{1,x}", INT4OID, -1, nullptr, &value);
    });
    EXPECT_EQ(sqlstate, "22P02");
    EXPECT_EQ(read("{3,4}").output, "{3,4}");

    /* A failed lookup of an unknown element type leaves nothing half filled. */
    EXPECT_EQ(error_of([&] {
                  InputFunctionCallSafe(&in_, (char *) "{1}", 99999, -1, nullptr, &value);
              }).second,
              "cache lookup failed for type 99999");
    EXPECT_EQ(read("{5}").output, "{5}");

    /* One lookup record serves changing element types. */
    EXPECT_EQ(read("{a,b}", TEXTOID).output, "{a,b}");
    EXPECT_EQ(read("{1;2}", ARRAY_TEST_SEMICOLON_INT).output, "{1;2}");
    EXPECT_EQ(read("{6}").output, "{6}");
    ArrayElemIOCache *cache = (ArrayElemIOCache *) in_.extra;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->element_type, (Oid) INT4OID);
    EXPECT_EQ(cache->delimiter, ',');

    /* An ERROR from an element's output function leaves the output cache working too. */
    Datum text = CStringGetTextDatum("t");
    ArrayType *texts = construct_array(&text, 1, TEXTOID, -1, false, 'i');
    ArrayType *bad = (ArrayType *) palloc(VARSIZE(texts));
    memcpy(bad, texts, VARSIZE(texts));
    bad->elemtype = 99999;
    EXPECT_EQ(error_of([&] { print(bad); }).second, "cache lookup failed for type 99999");
    EXPECT_EQ(print(texts), "{t}");
}

} // namespace
