/*
 * detoast_test.cpp
 *    Variable-length value forms made plain: sizes of every form, whole expansion of short,
 *    compressed, indirect and expanded values (never handing out a caller's value where a
 *    copy is due), slices with their edge cases over every in-memory form, and the errors.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "access/detoast.h"
#include "access/toast_compression.h"
#include "error_capture.h"
#include "tuple_test_support.h"

namespace {

class DetoastTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "detoast test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }
    MemoryContext context_;
    MemoryContext saved_;
};

std::string
digits(Size count)
{
    std::string text;
    for (Size i = 0; i < count; i++)
        text.push_back((char) ('0' + i % 10));
    return text;
}

TEST_F(DetoastTest, ShortValueBecomesAFourByteHeaderValue)
{
    struct varlena *value = short_varlena_of("abcd");
    ASSERT_EQ(VARSIZE_ANY(value), 5u);
    struct varlena *plain = detoast_attr(value);
    EXPECT_NE(plain, value);
    EXPECT_EQ(bytes_of(plain, 8), std::string("\x20\0\0\0" "abcd", 8));
}

TEST_F(DetoastTest, SizesOfEveryForm)
{
    struct varlena *squeezed = compressed(std::string(1000, 'a'), 'p');
    struct Case
    {
        const char *form;
        struct varlena *value;
        Size raw_size;
        Size stored_size;
        Size total;
    } cases[] = {
        {"1-byte header", short_varlena_of(std::string(19, 's')), 23, 20, 20},
        {"plain", varlena_of(std::string(46, 'p')), 50, 50, 50},
        {"compressed", squeezed, 1004, VARSIZE(squeezed), VARSIZE(squeezed)},
        {"indirect", make_indirect(squeezed), 1004, VARSIZE(squeezed), 10},
        {"indirect to indirect", make_indirect(make_indirect(squeezed)), 1004, VARSIZE(squeezed),
         10},
        {"expanded", (struct varlena *) DatumGetPointer(make_expanded(std::string(15, 'e'))), 19,
         19, 10},
        {"on-disk", make_ondisk(2004, 700), 2004, 700, 18},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(c.value)), c.raw_size) << c.form;
        EXPECT_EQ(toast_datum_size(PointerGetDatum(c.value)), c.stored_size) << c.form;
        EXPECT_EQ(varsize_any(c.value), c.total) << c.form;
    }
}

TEST_F(DetoastTest, WholeValues)
{
    std::string text = digits(300);
    struct varlena *plain = varlena_of(text);
    struct varlena *short_value = short_varlena_of("tiny");

    /* Nothing to do: the value itself. */
    EXPECT_EQ(detoast_attr(plain), plain);
    EXPECT_EQ(detoast_external_attr(plain), plain);
    EXPECT_EQ(detoast_external_attr(short_value), short_value);
    struct varlena *squeezed = compressed(text, 'l');
    EXPECT_EQ(detoast_external_attr(squeezed), squeezed);

    struct Case
    {
        const char *form;
        struct varlena *value;
        std::string contents;
        bool external_result_compressed;
    } cases[] = {
        {"compressed qzlz", compressed(text, 'p'), text, false},
        {"compressed lz4", squeezed, text, false},
        {"indirect to plain", make_indirect(plain), text, false},
        {"indirect to short", make_indirect(short_value), "tiny", false},
        {"indirect to compressed", make_indirect(squeezed), text, true},
        {"indirect chain", make_indirect(make_indirect(make_indirect(plain))), text, false},
        {"expanded read-only", (struct varlena *) DatumGetPointer(make_expanded(text)), text, false},
        {"expanded read-write", (struct varlena *) DatumGetPointer(make_expanded(text, true)), text,
         false},
        {"indirect to expanded",
         make_indirect((struct varlena *) DatumGetPointer(make_expanded(text))), text, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        struct varlena *result = detoast_attr(c.value);
        ASSERT_TRUE(VARATT_IS_4B_U(result));
        EXPECT_EQ(varlena_bytes(result), c.contents);
        /* Never the caller's own value or the target of a pointer: the caller may free it. */
        EXPECT_NE(result, c.value);
        EXPECT_NE(result, plain);

        if (VARATT_IS_EXTERNAL(c.value)) {
            struct varlena *external = detoast_external_attr(c.value);
            EXPECT_FALSE(VARATT_IS_EXTERNAL(external));
            EXPECT_EQ((bool) VARATT_IS_COMPRESSED(external), c.external_result_compressed);
            EXPECT_NE(external, plain);
            EXPECT_NE(external, squeezed);
            EXPECT_EQ(varlena_bytes(detoast_attr(external)), c.contents);
        }
    }
}

/* The same slices of every in-memory form of one value. */
TEST_F(DetoastTest, Slices)
{
    std::string text = digits(1000);
    struct varlena *plain = varlena_of(text);
    std::vector<std::pair<const char *, struct varlena *>> forms = {
        {"plain", plain},
        {"qzlz", compressed(text, 'p')},
        {"lz4", compressed(text, 'l')},
        {"indirect", make_indirect(plain)},
        {"indirect to compressed", make_indirect(compressed(text, 'p'))},
        {"expanded", (struct varlena *) DatumGetPointer(make_expanded(text))},
    };
    struct Case
    {
        int32 offset;
        int32 length;
        std::string expected;
    } cases[] = {
        {2, 3, "234"},
        {0, -1, text},
        {995, -1, "56789"},
        {995, 10, "56789"},
        {1000, 3, ""},
        {5000, -1, ""},
        {7, 0, ""},
        {3, QZ_INT32_MAX, text.substr(3)},
        {QZ_INT32_MAX, 1, ""},
    };
    for (const auto &[form, value] : forms) {
        for (const Case &c : cases) {
            struct varlena *slice = detoast_attr_slice(value, c.offset, c.length);
            ASSERT_TRUE(VARATT_IS_4B_U(slice));
            EXPECT_EQ(varlena_bytes(slice), c.expected)
                << form << " offset " << c.offset << " length " << c.length;
        }
    }
    struct varlena *short_value = short_varlena_of("hello");
    EXPECT_EQ(varlena_bytes(detoast_attr_slice(short_value, 1, 3)), "ell");
}

TEST_F(DetoastTest, Errors)
{
    struct Case
    {
        const char *what;
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {"negative offset", [] { detoast_attr_slice(varlena_of("x"), -1, 1); },
         "invalid sliceoffset: -1"},
        {"fetch of a plain value", [] { toast_fetch_datum(varlena_of("x")); },
         "toast_fetch_datum shouldn't be called for non-ondisk datums"},
        {"slice fetch of an indirect pointer",
         [] { toast_fetch_datum_slice(make_indirect(varlena_of("x")), 0, 1); },
         "toast_fetch_datum_slice shouldn't be called for non-ondisk datums"},
        {"expanded object failing to flatten",
         [] { detoast_attr((struct varlena *) DatumGetPointer(make_expanded("e", false, true))); },
         "cannot flatten this object"},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
    }
}

} // namespace
