/*
 * arrayfuncs_test.cpp
 *    The stored form of arrays, byte by byte: where the data starts with and without a null
 *    bitmap, how elements are padded to their alignment, the bitmap's bit order, the empty
 *    array for every shape without elements, the limits construction enforces, splitting
 *    arrays back, and the bitmap and element-walking routines checked against a model.
 */
#include "adt_test_support.h"

#include <random>
#include <string>
#include <vector>

#include "catalog/qz_type.h"
#include "storage/itemptr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/varlena.h"

namespace {

class ArrayLayoutTest : public AdtTest
{
};

/* A one-dimensional int4 array; null flags may be empty (no nulls). */
ArrayType *
layout_int4_array(const std::vector<int32> &values, const std::vector<bool> &nulls = {})
{
    std::vector<Datum> datums;
    bool flags[64] = {};
    for (size_t i = 0; i < values.size(); i++) {
        datums.push_back(Int32GetDatum(values[i]));
        flags[i] = i < nulls.size() && nulls[i];
    }
    int dims[1] = {(int) values.size()};
    int lbs[1] = {1};
    return construct_md_array(datums.data(), nulls.empty() ? nullptr : flags, 1, dims, lbs,
                              INT4OID, 4, true, 'i');
}

TEST_F(ArrayLayoutTest, DataStartAndSizeWithAndWithoutBitmap)
{
    ArrayType *plain = layout_int4_array({1, 2, 3});
    EXPECT_EQ(VARSIZE(plain), 36u);
    EXPECT_EQ(plain->dataoffset, 0);
    EXPECT_EQ(ARR_DATA_PTR(plain) - (char *) plain, 24);
    EXPECT_EQ(((int32 *) ARR_DATA_PTR(plain))[2], 3);

    /* All flags false: no bitmap at all. */
    ArrayType *no_nulls = layout_int4_array({1, 2, 3}, {false, false, false});
    EXPECT_EQ(no_nulls->dataoffset, 0);
    EXPECT_EQ(VARSIZE(no_nulls), 36u);

    /* One null: 16 + 8 + 1 bitmap byte, rounded up to 32; two present elements. */
    ArrayType *with_null = layout_int4_array({1, 2, 3}, {false, true, false});
    EXPECT_EQ(with_null->dataoffset, 32);
    EXPECT_EQ(VARSIZE(with_null), 40u);
    EXPECT_EQ(*ARR_NULLBITMAP(with_null), 0x05);
    EXPECT_EQ(((int32 *) ARR_DATA_PTR(with_null))[1], 3);
    EXPECT_TRUE(array_contains_nulls(with_null));
    EXPECT_FALSE(array_contains_nulls(plain));

    /* Nine elements with the second and the ninth null. */
    std::vector<bool> nulls(9, false);
    nulls[1] = nulls[8] = true;
    ArrayType *nine = layout_int4_array({1, 2, 3, 4, 5, 6, 7, 8, 9}, nulls);
    const bits8 *bitmap = ARR_NULLBITMAP(nine);
    EXPECT_EQ(bitmap[0], 0xFD);
    EXPECT_EQ(bitmap[1], 0x00);
    EXPECT_TRUE(array_contains_nulls(nine));
}

TEST_F(ArrayLayoutTest, VariableLengthElementsArePaddedToTheirAlignment)
{
    /* Texts of 5 bytes (header included) take 8 each at alignment 'i'. */
    Datum words[2] = {CStringGetTextDatum("a"), CStringGetTextDatum("b")};
    ArrayType *texts = construct_array(words, 2, TEXTOID, -1, false, 'i');
    EXPECT_EQ(VARSIZE(texts), 24u + 16u);
    const char *second = ARR_DATA_PTR(texts) + 8;
    EXPECT_EQ(VARSIZE(second), 5u);
    EXPECT_EQ(second[4], 'b');

    /* Pointers into the array, nothing copied. */
    Datum *values;
    bool *nulls;
    int count;
    deconstruct_array(texts, TEXTOID, -1, false, 'i', &values, &nulls, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(DatumGetPointer(values[1]), second);

    /* Fixed-length by-reference elements at 's' alignment: tid takes 6 bytes, padded to 6. */
    ItemPointerData tids[2] = {};
    ItemPointerSet(&tids[0], 1, 2);
    ItemPointerSet(&tids[1], 3, 4);
    Datum tid_values[2] = {PointerGetDatum(&tids[0]), PointerGetDatum(&tids[1])};
    ArrayType *tid_array = construct_array_builtin(tid_values, 2, TIDOID);
    EXPECT_EQ(VARSIZE(tid_array), 24u + 12u);
    deconstruct_array_builtin(tid_array, TIDOID, &values, nullptr, &count);
    EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck((ItemPointer) DatumGetPointer(values[1])), 4);
}

TEST_F(ArrayLayoutTest, ShapesWithoutElementsGiveTheEmptyArray)
{
    Datum value = Int32GetDatum(1);
    int zero_dims[2] = {3, 0};
    int lbs[2] = {1, 1};
    for (int ndims : {0, 2}) {
        ArrayType *empty = construct_md_array(&value, nullptr, ndims, zero_dims, lbs, INT4OID, 4,
                                              true, 'i');
        EXPECT_EQ(VARSIZE(empty), 16u) << ndims;
        EXPECT_EQ(ARR_NDIM(empty), 0);
        EXPECT_EQ(empty->dataoffset, 0);
        EXPECT_EQ(ARR_ELEMTYPE(empty), (Oid) INT4OID);
    }
    EXPECT_EQ(VARSIZE(construct_empty_array(TEXTOID)), 16u);
}

TEST_F(ArrayLayoutTest, ConstructionLimits)
{
    Datum value = Int32GetDatum(1);
    struct
    {
        int ndims;
        std::vector<int> dims, lbs;
        const char *sqlstate;
        const char *message; /* null: it succeeds */
    } cases[] = {
        {1, {1}, {2147483646}, nullptr, nullptr},
        {1, {1}, {2147483647}, "54000", "array lower bound is too large: 2147483647"},
        {1, {134217728}, {1}, "54000", "array size exceeds the maximum allowed (134217727)"},
        {2, {65536, 65536}, {1, 1}, "54000", "array size exceeds the maximum allowed (134217727)"},
        {1, {-1}, {1}, "54000", "array size exceeds the maximum allowed (134217727)"},
        {-1, {}, {}, "22023", "invalid number of dimensions: -1"},
        {7, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, "54000",
         "number of array dimensions (7) exceeds the maximum allowed (6)"},
    };
    for (const auto &c : cases) {
        std::vector<int> dims = c.dims, lbs = c.lbs;
        auto [sqlstate, message] = error_of([&] {
            construct_md_array(&value, nullptr, c.ndims, dims.data(), lbs.data(), INT4OID, 4,
                               true, 'i');
        });
        EXPECT_EQ(message, c.message != nullptr ? c.message : "");
        if (c.sqlstate != nullptr) {
            EXPECT_EQ(sqlstate, c.sqlstate) << c.message;
        }
    }

    /* Element data past the largest allocation: counted before anything is allocated. */
    Datum big = PointerGetDatum(palloc0(VARHDRSZ));
    SET_VARSIZE(DatumGetPointer(big), 600 * 1024 * 1024);
    Datum twice[2] = {big, big};
    auto [sqlstate, message] =
        error_of([&] { construct_array(twice, 2, TEXTOID, -1, false, 'i'); });
    EXPECT_EQ(sqlstate, "54000");
    EXPECT_EQ(message, "array size exceeds the maximum allowed (1073741823)");
}

TEST_F(ArrayLayoutTest, SplittingAndTheBuiltinTables)
{
    ArrayType *with_null = layout_int4_array({7, 8, 9}, {false, true, false});
    Datum *values;
    bool *nulls;
    int count;
    deconstruct_array(with_null, INT4OID, 4, true, 'i', &values, &nulls, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(DatumGetInt32(values[0]), 7);
    EXPECT_TRUE(nulls[1]);
    EXPECT_EQ(values[1], (Datum) 0);
    EXPECT_EQ(DatumGetInt32(values[2]), 9);

    auto [sqlstate, message] = error_of(
        [&] { deconstruct_array(with_null, INT4OID, 4, true, 'i', &values, nullptr, &count); });
    EXPECT_EQ(sqlstate, "22004");
    EXPECT_EQ(message, "null array element not allowed in this context");

    /* Types outside the tables are internal errors; name is built but not split there. */
    Datum value = Int32GetDatum(1);
    EXPECT_EQ(error_of([&] { construct_array_builtin(&value, 1, BOOLOID); }).second,
              "type 16 not supported by construct_array_builtin()");
    NameData name;
    namestrcpy(&name, "abc");
    Datum name_value = PointerGetDatum(&name);
    ArrayType *names = construct_array_builtin(&name_value, 1, NAMEOID);
    EXPECT_EQ(error_of([&] {
                  deconstruct_array_builtin(names, NAMEOID, &values, &nulls, &count);
              }).second,
              "type 19 not supported by deconstruct_array_builtin()");

    /* A null for an array laid out without a bitmap is refused, not written past the end. */
    bool one_null[1] = {true};
    ArrayType *shell = layout_int4_array({1});
    EXPECT_EQ(error_of([&] { CopyArrayEls(shell, &value, one_null, 1, 4, true, 'i', false); })
                  .second,
              "null array element where not supported");
}

TEST_F(ArrayLayoutTest, BitmapCopyAgainstAModel)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; round++) {
        int source_bits = 1 + (int) (random() % 40);
        std::vector<bits8> source((source_bits + 7) / 8);
        for (bits8 &byte : source)
            byte = (bits8) random();
        std::vector<bits8> dest(8);
        for (bits8 &byte : dest)
            byte = (bits8) random();
        int srcoffset = (int) (random() % source_bits);
        int nitems = (int) (random() % (source_bits - srcoffset + 1));
        int destoffset = (int) (random() % (64 - nitems + 1));
        bool without_source = random() % 5 == 0;

        std::vector<bits8> expected = dest;
        for (int i = 0; i < nitems; i++) {
            int s = srcoffset + i, d = destoffset + i;
            bool present = without_source || (source[s / 8] & (1 << (s % 8))) != 0;
            array_bitmap_set(expected.data(), d, !present);
        }
        array_bitmap_copy(dest.data(), destoffset, without_source ? nullptr : source.data(),
                          srcoffset, nitems);
        ASSERT_EQ(dest, expected) << round;
    }
}

TEST_F(ArrayLayoutTest, NullTestsAndElementWalking)
{
    /* A bitmap with every bit set counts as no nulls, at whole and partial bytes. */
    for (int count : {8, 9, 16}) {
        std::vector<int32> values(count, 1);
        std::vector<bool> nulls(count, false);
        nulls[count - 1] = true;
        ArrayType *array = layout_int4_array(values, nulls);
        EXPECT_TRUE(array_contains_nulls(array)) << count;
        array_bitmap_set(ARR_NULLBITMAP(array), count - 1, false);
        EXPECT_FALSE(array_contains_nulls(array)) << count;
    }

    /* Texts of different lengths with nulls between them. */
    std::vector<std::string> words = {"a", "", "abcdefgh", "xyz", "", "q"};
    std::vector<Datum> datums;
    bool nulls[6] = {false, true, false, false, true, false};
    for (const std::string &word : words)
        datums.push_back(CStringGetTextDatum(word.c_str()));
    int dims[1] = {6}, lbs[1] = {1};
    ArrayType *texts = construct_md_array(datums.data(), nulls, 1, dims, lbs, TEXTOID, -1, false,
                                          'i');
    char *data = ARR_DATA_PTR(texts);
    const bits8 *bitmap = ARR_NULLBITMAP(texts);
    for (int from = 0; from <= 6; from++) {
        char *start = array_skip_elements(data, 0, bitmap, from, -1, false, 'i');
        for (int n = 0; from + n <= 6; n++) {
            int expected = 0;
            for (int i = from; i < from + n; i++)
                if (!nulls[i])
                    expected += (int) INTALIGN(VARHDRSZ + words[i].size());
            EXPECT_EQ(array_elements_size(start, from, bitmap, n, -1, false, 'i'), expected)
                << from << " " << n;
            char copy[64];
            EXPECT_EQ(array_copy_elements(copy, n, start, from, bitmap, -1, false, 'i'), expected);
            EXPECT_EQ(memcmp(copy, start, expected), 0);
        }
    }

    /* Fixed length without nulls skips in one step; store reports the padded length. */
    ArrayType *integers = layout_int4_array({1, 2, 3, 4});
    EXPECT_EQ(array_skip_elements(ARR_DATA_PTR(integers), 0, nullptr, 3, 4, true, 'i'),
              ARR_DATA_PTR(integers) + 12);
    char buffer[16] = {};
    EXPECT_EQ(array_store_element(Int16GetDatum(7), 2, true, 'i', buffer), 4);
    EXPECT_EQ(*(int16 *) buffer, 7);
    EXPECT_EQ(array_store_element(CStringGetDatum("abc"), -2, false, 'c', buffer), 4);
    EXPECT_STREQ(buffer, "abc");
}

} // namespace
