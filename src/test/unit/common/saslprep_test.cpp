/*
 * saslprep_test.cpp
 *    SASLprep of passwords: ASCII passed through unchanged (controls included), spaces
 *    mapped, characters mapped to nothing dropped (and refused when nothing is left), NFKC,
 *    prohibited and unassigned characters refused, the bidirectional rule, invalid UTF-8,
 *    and prepared text that comes back unchanged when prepared again.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/saslprep.h"

#include <string>

namespace {

struct Prepared
{
    qz_saslprep_rc rc;
    std::string text;
};

Prepared
prepare(const std::string &input)
{
    char *output = (char *) 0x1; /* must be reset even on failure */
    qz_saslprep_rc rc = qz_saslprep(input.c_str(), &output);
    Prepared result{rc, ""};

    if (rc == SASLPREP_SUCCESS) {
        EXPECT_NE(output, nullptr);
        result.text = output;
        pfree(output);
    } else
        EXPECT_EQ(output, nullptr) << "no output on failure";
    return result;
}

TEST(SaslprepTest, TableOfPasswords)
{
    struct Case
    {
        const char *what;
        std::string input;
        qz_saslprep_rc rc;
        std::string output;
    } cases[] = {
        {"ASCII comes back as it is", "Secret pass 1!", SASLPREP_SUCCESS, "Secret pass 1!"},
        {"ASCII controls are not looked at", "a\tb\x7f", SASLPREP_SUCCESS, "a\tb\x7f"},
        {"empty password", "", SASLPREP_SUCCESS, ""},
        {"no-break space becomes a space", "a\u00A0b", SASLPREP_SUCCESS, "a b"},
        {"ideographic and em spaces", "\u3000x\u2003", SASLPREP_SUCCESS, " x "},
        {"soft hyphen maps to nothing", "pa\u00ADss", SASLPREP_SUCCESS, "pass"},
        {"zero-width joiner and variation selector dropped", "\u200Dk\uFE0F",
         SASLPREP_SUCCESS, "k"},
        {"nothing left after mapping", "\u00AD", SASLPREP_PROHIBITED, ""},
        {"Roman numeral one is I under NFKC", "\u2160", SASLPREP_SUCCESS, "I"},
        {"ligature and composition", "\uFB01e\u0301", SASLPREP_SUCCESS, "fi\u00E9"},
        {"superscript two", "x\u00B2", SASLPREP_SUCCESS, "x2"},
        {"private use is prohibited", "a\uE000", SASLPREP_PROHIBITED, ""},
        {"non-ASCII control is prohibited", "\u00E9\u0085", SASLPREP_PROHIBITED, ""},
        {"ASCII control beside non-ASCII text is prohibited", "\u00E9\x01", SASLPREP_PROHIBITED,
         ""},
        {"change of display property", "\u00E9\u200E", SASLPREP_PROHIBITED, ""},
        {"tagging character", "\u00E9\U000E0041", SASLPREP_PROHIBITED, ""},
        {"noncharacter", "\u00E9\U0010FFFF", SASLPREP_PROHIBITED, ""},
        {"unassigned code point", "a\u0221", SASLPREP_PROHIBITED, ""},
        {"assigned later than the tables: unassigned there", "\U0001F600", SASLPREP_PROHIBITED,
         ""},
        {"right-to-left text alone", "\u05D0\u05D1", SASLPREP_SUCCESS, "\u05D0\u05D1"},
        {"right-to-left with a digit inside", "\u05D01\u05D1", SASLPREP_SUCCESS,
         "\u05D01\u05D1"},
        {"Hebrew letter then a Latin letter", "\u05D0a", SASLPREP_PROHIBITED, ""},
        {"right-to-left text must not start with a digit", "1\u05D0", SASLPREP_PROHIBITED, ""},
        {"right-to-left text must end with R or AL", "\u0627\u0031", SASLPREP_PROHIBITED, ""},
        {"invalid UTF-8: bad continuation", "\xC3\x28", SASLPREP_INVALID_UTF8, ""},
        {"invalid UTF-8: truncated", "ab\xE2\x82", SASLPREP_INVALID_UTF8, ""},
        {"invalid UTF-8: overlong", "\xC0\xAF", SASLPREP_INVALID_UTF8, ""},
        {"invalid UTF-8: surrogate", "\xED\xA0\x80", SASLPREP_INVALID_UTF8, ""},
        {"invalid UTF-8: above U+10FFFF", "\xF4\x90\x80\x80", SASLPREP_INVALID_UTF8, ""},
        {"invalid UTF-8: lone continuation byte", "a\x80", SASLPREP_INVALID_UTF8, ""},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Prepared result = prepare(c.input);
        EXPECT_EQ(result.rc, c.rc);
        EXPECT_EQ(result.text, c.output);
    }
}

TEST(SaslprepTest, PreparedPasswordsComeBackUnchanged)
{
    const std::string passwords[] = {
        "ascii only",   "a\u00A0b",          "\u2160\u2161",      "\uFB01e\u0301",
        "\u05D0\u05D1", "\u1111\u1171\u11B6", "\u00C5ngstr\u00F6m", "\u0391\u03A3 x\u00B2",
    };

    for (const std::string &password : passwords) {
        SCOPED_TRACE(password);
        Prepared once = prepare(password);
        ASSERT_EQ(once.rc, SASLPREP_SUCCESS);
        Prepared twice = prepare(once.text);
        ASSERT_EQ(twice.rc, SASLPREP_SUCCESS);
        EXPECT_EQ(twice.text, once.text);
    }
}

} // namespace
