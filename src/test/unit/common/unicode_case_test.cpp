/*
 * unicode_case_test.cpp
 *    Case mapping: simple mappings of single code points (ASCII, titlecase digraphs, sharp s,
 *    Kelvin sign, supplementary planes, unassigned and out-of-range code points); string
 *    conversion with and without full mappings (sharp s, final sigma with case-ignorable
 *    neighbours, the dotted capital I without language rules, ligature folding); title case
 *    driven by the caller's boundaries, including a boundary callback that raises; and the
 *    buffer contract (whole characters only, terminator when there is room, the same length
 *    for every buffer size, source length and zero byte ending the text).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/unicode_case.h"

#include "error_capture.h"

#include <string>
#include <vector>

namespace {

typedef size_t (*CaseFunction)(char *dst, size_t dstsize, const char *src, ssize_t srclen,
                               bool full);

/* Converts the whole of src, sizing the buffer from a first call with no room at all. */
std::string
convert(CaseFunction function, const std::string &src, bool full)
{
    size_t needed = function(nullptr, 0, src.c_str(), (ssize_t) src.size(), full);
    std::string out(needed + 1, 'x');
    size_t again = function(out.data(), out.size(), src.c_str(), (ssize_t) src.size(), full);

    EXPECT_EQ(again, needed);
    EXPECT_EQ(out[needed], '\0');
    out.resize(needed);
    return out;
}

struct Boundaries
{
    std::vector<size_t> offsets;
    size_t next = 0;
    int calls = 0;
};

size_t
next_boundary(void *state)
{
    Boundaries *boundaries = (Boundaries *) state;

    boundaries->calls++;
    if (boundaries->next < boundaries->offsets.size())
        return boundaries->offsets[boundaries->next++];
    return SIZE_MAX;
}

std::string
title(const std::string &src, std::vector<size_t> offsets, bool full)
{
    Boundaries boundaries{offsets};
    char out[256];
    size_t length = unicode_strtitle(out, sizeof(out), src.c_str(), -1, full, next_boundary,
                                     &boundaries);

    EXPECT_LT(length, sizeof(out));
    return std::string(out, length);
}

TEST(UnicodeCaseTest, SimpleMappingsOfSingleCodePoints)
{
    struct Case
    {
        qz_wchar code, lower, title, upper, fold;
        const char *what;
    } cases[] = {
        {'a', 'a', 'A', 'A', 'a', "ASCII small letter"},
        {'Z', 'z', 'Z', 'Z', 'z', "ASCII capital letter"},
        {'5', '5', '5', '5', '5', "ASCII digit maps to itself"},
        {0x00DF, 0x00DF, 0x00DF, 0x00DF, 0x00DF, "sharp s has no simple upper case"},
        {0x1E9E, 0x00DF, 0x1E9E, 0x1E9E, 0x00DF, "capital sharp s"},
        {0x01C4, 0x01C6, 0x01C5, 0x01C4, 0x01C6, "DZ with caron, capital"},
        {0x01C5, 0x01C6, 0x01C5, 0x01C4, 0x01C6, "DZ with caron, titlecase"},
        {0x01C6, 0x01C6, 0x01C5, 0x01C4, 0x01C6, "DZ with caron, small"},
        {0x0130, 'i', 0x0130, 0x0130, 0x0130, "dotted capital I folds only fully"},
        {0x0131, 0x0131, 'I', 'I', 0x0131, "dotless small i"},
        {0x03C2, 0x03C2, 0x03A3, 0x03A3, 0x03C3, "final sigma folds to sigma"},
        {0x212A, 'k', 0x212A, 0x212A, 'k', "Kelvin sign"},
        {0x10400, 0x10428, 0x10400, 0x10400, 0x10428, "Deseret, a supplementary plane"},
        {0x0378, 0x0378, 0x0378, 0x0378, 0x0378, "unassigned"},
        {0x110000, 0x110000, 0x110000, 0x110000, 0x110000, "above U+10FFFF"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unicode_lowercase_simple(c.code), c.lower);
        EXPECT_EQ(unicode_titlecase_simple(c.code), c.title);
        EXPECT_EQ(unicode_uppercase_simple(c.code), c.upper);
        EXPECT_EQ(unicode_casefold_simple(c.code), c.fold);
    }
}

TEST(UnicodeCaseTest, StringConversionWithAndWithoutFullMappings)
{
    struct Case
    {
        CaseFunction function;
        const char *src;
        const char *full_result;
        const char *simple_result;
        const char *what;
    } cases[] = {
        {unicode_strupper, "stra\u00DFe", "STRASSE", "STRA\u00DFE", "sharp s upper-cased"},
        {unicode_strfold, "Stra\u00DFe", "strasse", "stra\u00DFe", "sharp s folded"},
        {unicode_strfold, "\uFB01n", "fin", "\uFB01n", "ligature fi folded"},
        {unicode_strupper, "\uFB03", "FFI", "\uFB03", "ligature ffi: three code points"},
        {unicode_strlower, "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", "\u03C3\u03B1\u03C3",
         "sigma at the end is final"},
        {unicode_strlower, "\u03A3", "\u03C3", "\u03C3", "a lone sigma is not final"},
        {unicode_strlower, "'\u03A3", "'\u03C3", "'\u03C3",
         "sigma after only a case-ignorable apostrophe"},
        {unicode_strlower, "\u0391\u03A3'", "\u03B1\u03C2'", "\u03B1\u03C3'",
         "case-ignorable characters after a final sigma"},
        {unicode_strlower, "\u0391'\u03A3", "\u03B1'\u03C2", "\u03B1'\u03C3",
         "case-ignorable characters between a letter and a final sigma"},
        {unicode_strlower, "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1", "\u03B1\u03C3'\u03B1",
         "a letter after the ignorable ones: not final"},
        {unicode_strlower, "1\u03A3", "1\u03C3", "1\u03C3", "a digit is not cased"},
        {unicode_strlower, "\u0391\u03A3 \u0392", "\u03B1\u03C2 \u03B2", "\u03B1\u03C3 \u03B2",
         "final at a word end inside the text"},
        {unicode_strlower, "\u0130", "i\u0307", "i", "dotted capital I keeps its dot in full"},
        {unicode_strupper, "i", "I", "I", "no Turkish dotted capital I"},
        {unicode_strlower, "I", "i", "i", "no Turkish dotless small i"},
        {unicode_strupper, "\u0149", "\u02BCN", "\u0149", "n preceded by apostrophe"},
        {unicode_strupper, "\U0001E922", "\U0001E900", "\U0001E900",
         "four-byte characters are mapped"},
        {unicode_strlower, "\u4E2D\u6587", "\u4E2D\u6587", "\u4E2D\u6587",
         "characters without case keep their bytes"},
        {unicode_strupper, "", "", "", "empty text"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(c.function, c.src, true), c.full_result);
        EXPECT_EQ(convert(c.function, c.src, false), c.simple_result);
    }
}

TEST(UnicodeCaseTest, TitleCaseFollowsTheCallersBoundaries)
{
    EXPECT_EQ(title("hello world", {0, 6}, true), "Hello World");
    EXPECT_EQ(title("HELLO WORLD", {0, 6}, false), "Hello World");
    EXPECT_EQ(title("\u01C6emal", {0}, true), "\u01C5emal");
    EXPECT_EQ(title("\u01C6emal", {0}, false), "\u01C4emal");
    EXPECT_EQ(title("\u00DFa \u00DFb", {0, 4}, true), "Ssa Ssb");
    /* A boundary that is not at a character start capitalises nothing after it. */
    EXPECT_EQ(title("\u00E9t\u00E9", {0, 1}, true), "\u00C9t\u00E9");

    Boundaries boundaries{{0, 6}};
    char out[32];
    unicode_strtitle(out, sizeof(out), "hello world", -1, true, next_boundary, &boundaries);
    EXPECT_EQ(boundaries.calls, 3) << "one call for the start, one per boundary reached";
}

/* An ERROR from the boundary callback unwinds the conversion; the next one works. */
TEST(UnicodeCaseTest, BoundaryCallbackThatRaisesLeavesNothingBehind)
{
    auto raising = [](void *state) -> size_t {
        if (++*(int *) state == 2)
            elog(ERROR, "boundary iterator failed");
        return 0;
    };
    int calls = 0;
    char out[32];

    ErrorData *error = capture_error([&] {
        unicode_strtitle(out, sizeof(out), "abc def", -1, true, raising, &calls);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "boundary iterator failed");
    EXPECT_EQ(title("abc def", {0, 4}, true), "Abc Def");
}

TEST(UnicodeCaseTest, BufferHoldsWholeCharactersAndReportsTheFullLength)
{
    char out[8];

    memset(out, '#', sizeof(out));
    EXPECT_EQ(unicode_strupper(out, 3, "abcd", -1, false), 4u);
    EXPECT_EQ(std::string(out, 4), "ABC#") << "no terminator when the text fills the buffer";

    /* For every buffer size: the same length, a prefix of whole characters, a terminator
     * exactly when there is room after the text. */
    const std::string texts[] = {"stra\u00DFe", "\u03A3\u0391\u03A3 ok", "\uFB03x\U0001E922y"};
    for (const std::string &text : texts) {
        std::string whole = convert(unicode_strupper, text, true);
        for (size_t size = 0; size <= whole.size() + 1; size++) {
            std::string buffer(size + 1, '#');
            size_t length = unicode_strupper(buffer.data(), size, text.c_str(), -1, true);

            SCOPED_TRACE(text + " in " + std::to_string(size) + " bytes");
            ASSERT_EQ(length, whole.size());
            size_t written = 0;
            while (written < size && buffer[written] != '#' && buffer[written] != '\0')
                written++;
            EXPECT_EQ(buffer.compare(0, written, whole, 0, written), 0);
            EXPECT_TRUE(written == whole.size() || (unsigned char) whole[written] < 0x80 ||
                        (whole[written] & 0xC0) != 0x80)
                << "stops at a character start";
            EXPECT_EQ(buffer[written] == '\0', length < size);
            EXPECT_EQ(buffer[size], '#') << "nothing written past the buffer";
        }
    }
}

TEST(UnicodeCaseTest, SourceLengthAndZeroByteEndTheText)
{
    char out[16];
    const char text[] = "ab\0cd";

    EXPECT_EQ(unicode_strupper(out, sizeof(out), text, 5, false), 2u);
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(unicode_strupper(out, sizeof(out), "abcd", 3, false), 3u);
    EXPECT_STREQ(out, "ABC");

    /* The end of the text at its length makes a sigma final. */
    const char *greek = "\u0391\u03A3\u0391";
    EXPECT_EQ(unicode_strlower(out, sizeof(out), greek, 4, true), 4u);
    EXPECT_STREQ(out, "\u03B1\u03C2");
    EXPECT_EQ(unicode_strlower(out, sizeof(out), greek, -1, true), 6u);
    EXPECT_STREQ(out, "\u03B1\u03C3\u03B1");
}

} // namespace
