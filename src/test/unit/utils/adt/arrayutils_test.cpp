/*
 * arrayutils_test.cpp
 *    The arithmetic every array routine counts and checks with: element counts at and past
 *    the limit (overflowing products included), bound overflow, row-major offsets, the slice
 *    strides and the odometer walk, and the reading of type-modifier arrays.
 */
#include "adt_test_support.h"

#include <vector>

#include "catalog/qz_type.h"
#include "utils/array.h"

namespace {

class ArrayUtilsTest : public AdtTest
{
};

/* A soft-error area that keeps the report. */
ErrorSaveArea
arrayutils_error_area()
{
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    area.want_details = true;
    return area;
}

TEST_F(ArrayUtilsTest, ElementCountsAndTheirLimits)
{
    const char *too_big = "array size exceeds the maximum allowed (134217727)";
    struct
    {
        std::vector<int> dims;
        int expected; /* -1: the size error */
    } cases[] = {
        {{}, 0},
        {{3, 4}, 12},
        {{0, 5}, 0},
        {{134217727}, 134217727},
        {{134217728}, -1},
        {{65536, 65536}, -1},      /* the product overflows 32 bits to 0 */
        {{2, -1}, -1},             /* a negative length, even after a positive one */
        {{-1, 0}, -1},             /* refused before a later 0 could hide it */
        {{46341, 46341}, -1},      /* above the limit without overflowing */
    };
    for (const auto &c : cases) {
        int ndim = (int) c.dims.size();
        ErrorSaveArea area = arrayutils_error_area();
        int soft = ArrayGetNItemsSafe(ndim, c.dims.data(), (Node *) &area);
        auto [sqlstate, message] = error_of([&] { ArrayGetNItems(ndim, c.dims.data()); });
        if (c.expected >= 0) {
            EXPECT_EQ(soft, c.expected) << ndim;
            EXPECT_FALSE(area.failed);
            EXPECT_EQ(message, "");
            EXPECT_EQ(ArrayGetNItems(ndim, c.dims.data()), c.expected);
        } else {
            EXPECT_EQ(soft, -1);
            ASSERT_TRUE(area.failed);
            EXPECT_STREQ(area.report->message, too_big);
            EXPECT_EQ(sqlstate, "54000");
            EXPECT_EQ(message, too_big);
        }
    }
    /* No dimensions counts nothing, whatever the pointer holds. */
    EXPECT_EQ(ArrayGetNItems(-3, nullptr), 0);
}

TEST_F(ArrayUtilsTest, UpperBoundMustStayRepresentable)
{
    int dims[2] = {1, 1};
    int fits[2] = {1, 2147483646};
    int overflows[2] = {1, 2147483647};
    EXPECT_EQ(error_of([&] { ArrayCheckBounds(2, dims, fits); }).second, "");
    auto [sqlstate, message] = error_of([&] { ArrayCheckBounds(2, dims, overflows); });
    EXPECT_EQ(sqlstate, "54000");
    EXPECT_EQ(message, "array lower bound is too large: 2147483647");

    ErrorSaveArea area = arrayutils_error_area();
    EXPECT_FALSE(ArrayCheckBoundsSafe(2, dims, overflows, (Node *) &area));
    EXPECT_TRUE(area.failed);
    int negative[1] = {-2147483647 - 1};
    int length[1] = {134217727};
    EXPECT_TRUE(ArrayCheckBoundsSafe(1, length, negative, nullptr));
}

TEST_F(ArrayUtilsTest, OffsetsStridesAndTheOdometer)
{
    /* Row-major: the last subscript varies fastest. */
    int dims[2] = {2, 3};
    int lbounds[2] = {1, 0};
    int subscripts[2] = {2, 1};
    EXPECT_EQ(ArrayGetOffset(2, dims, lbounds, subscripts), 4);

    /* A 2 x 2 slice from (2, 2) to (3, 3) of a 3 x 4 array. */
    int start[2] = {2, 2}, end[2] = {3, 3}, span[2], prod[2], dist[2];
    int full[2] = {3, 4};
    mda_get_range(2, span, start, end);
    EXPECT_EQ(span[0], 2);
    EXPECT_EQ(span[1], 2);
    mda_get_prod(2, full, prod);
    EXPECT_EQ(prod[0], 4);
    EXPECT_EQ(prod[1], 1);
    mda_get_offset_values(2, dist, prod, span);
    EXPECT_EQ(dist[1], 0);
    EXPECT_EQ(dist[0], 2); /* past the row's end to the next row's start */

    /* The walk over span (2, 3) from (0, 0). */
    int walk_span[2] = {2, 3};
    int curr[2] = {0, 0};
    const struct
    {
        int first, second, changed;
    } steps[] = {{0, 1, 1}, {0, 2, 1}, {1, 0, 0}, {1, 1, 1}, {1, 2, 1}, {0, 0, -1}};
    for (const auto &step : steps) {
        EXPECT_EQ(mda_next_tuple(2, curr, walk_span), step.changed);
        EXPECT_EQ(curr[0], step.first);
        EXPECT_EQ(curr[1], step.second);
    }
    EXPECT_EQ(mda_next_tuple(0, curr, walk_span), -1);
}

/* A cstring array of the texts; null entries are null elements. */
ArrayType *
arrayutils_cstring_array(const std::vector<const char *> &texts, int ndims = 1)
{
    std::vector<Datum> values;
    bool nulls[8] = {};
    for (size_t i = 0; i < texts.size(); i++) {
        nulls[i] = texts[i] == nullptr;
        values.push_back(CStringGetDatum(texts[i]));
    }
    int dims[2] = {(int) texts.size(), 1};
    int lbs[2] = {1, 1};
    return construct_md_array(values.data(), nulls, ndims, dims, lbs, CSTRINGOID, -2, false,
                              'c');
}

TEST_F(ArrayUtilsTest, TypmodArrays)
{
    int count;
    int32 *typmods = ArrayGetIntegerTypmods(arrayutils_cstring_array({"10", "2"}), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(typmods[0], 10);
    EXPECT_EQ(typmods[1], 2);

    Datum five = Int32GetDatum(5);
    ArrayType *integers = construct_array(&five, 1, INT4OID, 4, true, 'i');
    struct
    {
        ArrayType *array;
        const char *sqlstate;
        const char *message;
    } failures[] = {
        {arrayutils_cstring_array({"1", "2"}, 2), "2202E", "typmod array must be one-dimensional"},
        {integers, "2202E", "typmod array must be type cstring[]"},
        {arrayutils_cstring_array({"1", nullptr}), "22004", "typmod array must not contain nulls"},
        {arrayutils_cstring_array({"x"}), "22P02", "invalid input syntax for type integer: \"x\""},
        {arrayutils_cstring_array({"9999999999"}), "22003",
         "value \"9999999999\" is out of range for type integer"},
    };
    for (const auto &f : failures) {
        auto [sqlstate, message] = error_of([&] { ArrayGetIntegerTypmods(f.array, &count); });
        EXPECT_EQ(sqlstate, f.sqlstate) << f.message;
        EXPECT_EQ(message, f.message);
    }
}

} // namespace
