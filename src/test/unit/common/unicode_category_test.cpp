/*
 * unicode_category_test.cpp
 *    Categories and properties of code points from both sides of the ASCII table (letters,
 *    marks with letter properties, titlecase letters that are cased only by category, spaces,
 *    format and join controls, surrogates, private use, unassigned and out-of-range code
 *    points, ideograph ranges); the names of categories and of values that are none; and the
 *    character classes with their POSIX variants.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/unicode_category.h"

namespace {

TEST(UnicodeCategoryTest, CategoriesAndPropertiesOfCodePoints)
{
    enum
    {
        ALPHA = 0x01,
        LOWER = 0x02,
        UPPER = 0x04,
        CASED = 0x08,
        IGNORABLE = 0x10,
        SPACE = 0x20,
        JOIN = 0x40,
        HEX = 0x80
    };
    struct Case
    {
        qz_wchar code;
        const char *category;
        int properties;
    } cases[] = {
        {'A', "Lu", ALPHA | UPPER | CASED | HEX},
        {'g', "Ll", ALPHA | LOWER | CASED},
        {'0', "Nd", HEX},
        {' ', "Zs", SPACE},
        {'\t', "Cc", SPACE},
        {'\'', "Po", IGNORABLE},
        {'_', "Pc", 0},
        {0x7F, "Cc", 0},
        {0x80, "Cc", 0},
        {0x85, "Cc", SPACE},
        {0xA0, "Zs", SPACE},
        {0xAA, "Lo", ALPHA | LOWER | CASED},
        {0xAD, "Cf", IGNORABLE},
        {0xB5, "Ll", ALPHA | LOWER | CASED},
        {0x01C5, "Lt", ALPHA | CASED},
        {0x0300, "Mn", IGNORABLE},
        {0x0345, "Mn", ALPHA | LOWER | CASED | IGNORABLE},
        {0x0378, "Cn", 0},
        {0x0663, "Nd", 0},
        {0x2028, "Zl", SPACE},
        {0x200D, "Cf", JOIN | IGNORABLE},
        {0x2160, "Nl", ALPHA | UPPER | CASED},
        {0x3000, "Zs", SPACE},
        {0xD800, "Cs", 0},
        {0xE000, "Co", 0},
        {0xFF21, "Lu", ALPHA | UPPER | CASED | HEX},
        {0x1F600, "So", 0},
        {0x20000, "Lo", ALPHA},
        {0x2A6DF, "Lo", ALPHA},
        {0x10FFFD, "Co", 0},
        {0x10FFFF, "Cn", 0},
        {0x110000, "Cn", 0},
        {0xFFFFFFFF, "Cn", 0},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.code);
        EXPECT_STREQ(unicode_category_abbrev(unicode_category(c.code)), c.category);
        EXPECT_EQ(qz_u_prop_alphabetic(c.code), (c.properties & ALPHA) != 0);
        EXPECT_EQ(qz_u_prop_lowercase(c.code), (c.properties & LOWER) != 0);
        EXPECT_EQ(qz_u_prop_uppercase(c.code), (c.properties & UPPER) != 0);
        EXPECT_EQ(qz_u_prop_cased(c.code), (c.properties & CASED) != 0);
        EXPECT_EQ(qz_u_prop_case_ignorable(c.code), (c.properties & IGNORABLE) != 0);
        EXPECT_EQ(qz_u_prop_white_space(c.code), (c.properties & SPACE) != 0);
        EXPECT_EQ(qz_u_prop_join_control(c.code), (c.properties & JOIN) != 0);
        EXPECT_EQ(qz_u_prop_hex_digit(c.code), (c.properties & HEX) != 0);
    }
}

TEST(UnicodeCategoryTest, NamesOfCategoriesAndOfValuesThatAreNone)
{
    EXPECT_STREQ(unicode_category_abbrev(QZ_U_UNASSIGNED), "Cn");
    EXPECT_STREQ(unicode_category_string(QZ_U_UNASSIGNED), "Unassigned");
    EXPECT_STREQ(unicode_category_abbrev(QZ_U_SURROGATE), "Cs");
    EXPECT_STREQ(unicode_category_string(QZ_U_CONNECTOR_PUNCTUATION), "Connector_Punctuation");
    EXPECT_STREQ(unicode_category_abbrev(QZ_U_FINAL_PUNCTUATION), "Pf");
    EXPECT_STREQ(unicode_category_string(QZ_U_FINAL_PUNCTUATION), "Final_Punctuation");
    EXPECT_STREQ(unicode_category_abbrev((qz_unicode_category) 30), "??");
    EXPECT_STREQ(unicode_category_string((qz_unicode_category) 30), "Unrecognized");
    EXPECT_STREQ(unicode_category_abbrev((qz_unicode_category) -1), "??");
    EXPECT_STREQ(unicode_category_string((qz_unicode_category) -1), "Unrecognized");
}

TEST(UnicodeCategoryTest, CharacterClassesAndTheirPosixVariants)
{
    struct Case
    {
        const char *what;
        bool (*test)(qz_wchar code);
        qz_wchar code;
        bool expected;
    } cases[] = {
        {"alpha: letter", qz_u_isalpha, 0x00E9, true},
        {"alpha: digit", qz_u_isalpha, '7', false},
        {"word: underscore", qz_u_isword, '_', true},
        {"word: combining mark", qz_u_isword, 0x0300, true},
        {"word: zero-width joiner", qz_u_isword, 0x200D, true},
        {"word: hyphen", qz_u_isword, '-', false},
        {"upper: Roman numeral", qz_u_isupper, 0x2160, true},
        {"lower: feminine ordinal", qz_u_islower, 0x00AA, true},
        {"blank: tab", qz_u_isblank, '\t', true},
        {"blank: ideographic space", qz_u_isblank, 0x3000, true},
        {"blank: line feed", qz_u_isblank, '\n', false},
        {"cntrl: next line", qz_u_iscntrl, 0x85, true},
        {"cntrl: soft hyphen", qz_u_iscntrl, 0xAD, false},
        {"graph: letter", qz_u_isgraph, 'x', true},
        {"graph: space", qz_u_isgraph, ' ', false},
        {"graph: no-break space", qz_u_isgraph, 0xA0, false},
        {"graph: unassigned", qz_u_isgraph, 0x0378, false},
        {"graph: surrogate", qz_u_isgraph, 0xD800, false},
        {"graph: private use", qz_u_isgraph, 0xE000, true},
        {"print: space", qz_u_isprint, ' ', true},
        {"print: no-break space", qz_u_isprint, 0xA0, true},
        {"print: line feed", qz_u_isprint, '\n', false},
        {"print: line separator", qz_u_isprint, 0x2028, false},
        {"space: line separator", qz_u_isspace, 0x2028, true},
        {"space: zero-width space", qz_u_isspace, 0x200B, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.test(c.code), c.expected) << c.what;

    struct PosixCase
    {
        const char *what;
        bool (*test)(qz_wchar code, bool posix);
        qz_wchar code;
        bool posix_expected;
        bool unicode_expected;
    } posix_cases[] = {
        {"digit: ASCII", qz_u_isdigit, '5', true, true},
        {"digit: Arabic-Indic", qz_u_isdigit, 0x0663, false, true},
        {"digit: superscript two (No)", qz_u_isdigit, 0x00B2, false, false},
        {"alnum: Arabic-Indic digit", qz_u_isalnum, 0x0663, false, true},
        {"alnum: letter", qz_u_isalnum, 0x00E9, true, true},
        {"punct: exclamation", qz_u_ispunct, '!', true, true},
        {"punct: dollar (Sc)", qz_u_ispunct, '$', true, false},
        {"punct: plus (Sm)", qz_u_ispunct, '+', true, false},
        {"punct: circled letter (So, alphabetic)", qz_u_ispunct, 0x24B6, false, false},
        {"punct: guillemet (Pi)", qz_u_ispunct, 0x00AB, true, true},
        {"xdigit: F", qz_u_isxdigit, 'F', true, true},
        {"xdigit: g", qz_u_isxdigit, 'g', false, false},
        {"xdigit: fullwidth F", qz_u_isxdigit, 0xFF26, false, true},
        {"xdigit: Arabic-Indic digit", qz_u_isxdigit, 0x0663, false, true},
    };
    for (const PosixCase &c : posix_cases) {
        EXPECT_EQ(c.test(c.code, true), c.posix_expected) << c.what << " (posix)";
        EXPECT_EQ(c.test(c.code, false), c.unicode_expected) << c.what;
    }
}

} // namespace
