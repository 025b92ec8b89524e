/*
 * unicode_norm_test.cpp
 *    Normalisation: the four forms of a table of strings (Hangul syllables and jamo,
 *    singletons, excluded and non-starter compositions, blocked marks, canonical reordering,
 *    compatibility forms, characters outside the tables), long runs of combining marks
 *    against a stable sort, the published conformance cases (every listed line in every
 *    form, and every code point not listed left unchanged), and the quick check against the
 *    full algorithm over every assigned code point and over the conformance strings.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/unicode_category.h"
#include "common/unicode_norm.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_install.h"

namespace {

typedef std::vector<qz_wchar> Codes;

const UnicodeNormalizationForm all_forms[] = {UNICODE_NFC, UNICODE_NFD, UNICODE_NFKC,
                                              UNICODE_NFKD};
const char *const form_names[] = {"NFC", "NFD", "NFKC", "NFKD"};

Codes
normalize(UnicodeNormalizationForm form, const Codes &input)
{
    Codes terminated(input);
    terminated.push_back(0);
    qz_wchar *result = unicode_normalize(form, terminated.data());
    Codes out;

    for (const qz_wchar *p = result; *p != 0; p++)
        out.push_back(*p);
    pfree(result);
    return out;
}

UnicodeNormalizationQC
quickcheck(UnicodeNormalizationForm form, const Codes &input)
{
    Codes terminated(input);
    terminated.push_back(0);
    return unicode_is_normalized_quickcheck(form, terminated.data());
}

std::string
show(const Codes &codes)
{
    std::ostringstream out;
    for (size_t i = 0; i < codes.size(); i++)
        out << (i ? " " : "") << std::hex << std::uppercase << codes[i];
    return out.str();
}

TEST(UnicodeNormTest, FormsOfATableOfStrings)
{
    struct Case
    {
        const char *what;
        Codes input, nfc, nfd, nfkc, nfkd;
    } cases[] = {
        {"composed letter", {0x41, 0x301}, {0xC1}, {0x41, 0x301}, {0xC1}, {0x41, 0x301}},
        {"precomposed letter", {0xC1}, {0xC1}, {0x41, 0x301}, {0xC1}, {0x41, 0x301}},
        {"Hangul LVT syllable", {0xD4DB}, {0xD4DB}, {0x1111, 0x1171, 0x11B6}, {0xD4DB},
         {0x1111, 0x1171, 0x11B6}},
        {"Hangul jamo compose", {0x1111, 0x1171, 0x11B6}, {0xD4DB}, {0x1111, 0x1171, 0x11B6},
         {0xD4DB}, {0x1111, 0x1171, 0x11B6}},
        {"Hangul LV syllable", {0xAC00}, {0xAC00}, {0x1100, 0x1161}, {0xAC00}, {0x1100, 0x1161}},
        {"LV syllable and a trailing jamo", {0xAC00, 0x11A8}, {0xAC01},
         {0x1100, 0x1161, 0x11A8}, {0xAC01}, {0x1100, 0x1161, 0x11A8}},
        {"U+11A7 is no trailing jamo", {0xAC00, 0x11A7}, {0xAC00, 0x11A7},
         {0x1100, 0x1161, 0x11A7}, {0xAC00, 0x11A7}, {0x1100, 0x1161, 0x11A7}},
        {"LVT syllable takes no second trailing jamo", {0xAC01, 0x11A8}, {0xAC01, 0x11A8},
         {0x1100, 0x1161, 0x11A8, 0x11A8}, {0xAC01, 0x11A8}, {0x1100, 0x1161, 0x11A8, 0x11A8}},
        {"singleton: Angstrom sign", {0x212B}, {0xC5}, {0x41, 0x30A}, {0xC5}, {0x41, 0x30A}},
        {"singleton: Ohm sign", {0x2126}, {0x3A9}, {0x3A9}, {0x3A9}, {0x3A9}},
        {"excluded composition: Devanagari qa", {0x958}, {0x915, 0x93C}, {0x915, 0x93C},
         {0x915, 0x93C}, {0x915, 0x93C}},
        {"excluded composition: forking", {0x2ADC}, {0x2ADD, 0x338}, {0x2ADD, 0x338},
         {0x2ADD, 0x338}, {0x2ADD, 0x338}},
        {"non-starter decomposition", {0x344}, {0x308, 0x301}, {0x308, 0x301}, {0x308, 0x301},
         {0x308, 0x301}},
        {"reordering of combining marks", {0x61, 0x301, 0x316}, {0xE1, 0x316},
         {0x61, 0x316, 0x301}, {0xE1, 0x316}, {0x61, 0x316, 0x301}},
        {"a mark of the same class is blocked", {0x61, 0x301, 0x301}, {0xE1, 0x301},
         {0x61, 0x301, 0x301}, {0xE1, 0x301}, {0x61, 0x301, 0x301}},
        {"a mark composes past a lower class", {0x61, 0x323, 0x302}, {0x1EAD},
         {0x61, 0x323, 0x302}, {0x1EAD}, {0x61, 0x323, 0x302}},
        {"long s with dots", {0x1E9B, 0x323}, {0x1E9B, 0x323}, {0x17F, 0x323, 0x307},
         {0x1E69}, {0x73, 0x323, 0x307}},
        {"ligature", {0xFB01}, {0xFB01}, {0xFB01}, {0x66, 0x69}, {0x66, 0x69}},
        {"compatibility decomposition to a Hangul syllable's jamo", {0x320E},
         {0x320E}, {0x320E}, {0x28, 0xAC00, 0x29}, {0x28, 0x1100, 0x1161, 0x29}},
        {"two starters that compose", {0x0B47, 0x0B3E}, {0x0B4B}, {0x0B47, 0x0B3E}, {0x0B4B},
         {0x0B47, 0x0B3E}},
        {"leading combining mark", {0x301, 0x41}, {0x301, 0x41}, {0x301, 0x41}, {0x301, 0x41},
         {0x301, 0x41}},
        {"ASCII only", {0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}, {0x61, 0x62, 0x63},
         {0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}},
        {"empty", {}, {}, {}, {}, {}},
        {"unassigned and out of range", {0x378, 0x110000}, {0x378, 0x110000},
         {0x378, 0x110000}, {0x378, 0x110000}, {0x378, 0x110000}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(normalize(UNICODE_NFC, c.input)), show(c.nfc));
        EXPECT_EQ(show(normalize(UNICODE_NFD, c.input)), show(c.nfd));
        EXPECT_EQ(show(normalize(UNICODE_NFKC, c.input)), show(c.nfkc));
        EXPECT_EQ(show(normalize(UNICODE_NFKD, c.input)), show(c.nfkd));
    }
}

/* Runs of marks long enough to be sorted by counting keep equal classes in order. */
TEST(UnicodeNormTest, LongRunsOfCombiningMarksAreOrderedStably)
{
    struct Mark
    {
        qz_wchar code;
        int combining_class;
    } marks[] = {{0x301, 230}, {0x316, 220}, {0x334, 1},   {0x300, 230},
                 {0x327, 202}, {0x345, 240}, {0x302, 230}, {0x323, 220}};

    for (size_t length : {2, 31, 32, 33, 200, 5000}) {
        std::vector<Mark> run;
        for (size_t i = 0; i < length; i++)
            run.push_back(marks[(i * 7 + i / 3) % lengthof(marks)]);
        Codes input = {0x62};
        for (const Mark &mark : run)
            input.push_back(mark.code);
        input.push_back(0x63);
        input.push_back(0x301);

        std::stable_sort(run.begin(), run.end(), [](const Mark &a, const Mark &b) {
            return a.combining_class < b.combining_class;
        });
        Codes expected = {0x62};
        for (const Mark &mark : run)
            expected.push_back(mark.code);
        expected.push_back(0x63);
        expected.push_back(0x301);

        SCOPED_TRACE(length);
        Codes decomposed = normalize(UNICODE_NFD, input);
        EXPECT_EQ(show(decomposed), show(expected));
        Codes composed = normalize(UNICODE_NFC, input);
        EXPECT_EQ(normalize(UNICODE_NFC, decomposed), composed);
        EXPECT_EQ(normalize(UNICODE_NFD, composed), decomposed);
        EXPECT_LT(composed.size(), decomposed.size()) << "b with dot below, c with acute";
    }
}

/* The published conformance file: one line per case, five columns c1 to c5. */
struct ConformanceCase
{
    int line;
    Codes column[5];
};

Codes
parse_codes(const std::string &text)
{
    Codes codes;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        codes.push_back((qz_wchar) std::stoul(word, nullptr, 16));
    return codes;
}

/* The cases, and the code points listed alone in the first part of the file. */
void
read_conformance(std::vector<ConformanceCase> &cases, std::set<qz_wchar> &listed)
{
    const std::string path = build_file("generated/test/NormalizationTest.txt");
    std::ifstream file(path);
    ASSERT_TRUE(file.is_open()) << path << " is missing";

    std::string text;
    std::string part;
    int line = 0;
    while (std::getline(file, text)) {
        line++;
        if (text.empty() || text[0] == '#')
            continue;
        if (text[0] == '@') {
            part = text.substr(0, text.find_first_of(" \t#"));
            continue;
        }
        ConformanceCase c{line, {}};
        size_t start = 0;
        for (int column = 0; column < 5; column++) {
            size_t end = text.find(';', start);
            ASSERT_NE(end, std::string::npos) << "line " << line;
            c.column[column] = parse_codes(text.substr(start, end - start));
            start = end + 1;
        }
        if (part == "@Part1")
            listed.insert(c.column[0][0]);
        cases.push_back(c);
    }
    ASSERT_GT(cases.size(), 10000u);
    ASSERT_GT(listed.size(), 1000u);
}

TEST(UnicodeNormTest, ConformanceCasesOfEveryForm)
{
    std::vector<ConformanceCase> cases;
    std::set<qz_wchar> listed;
    ASSERT_NO_FATAL_FAILURE(read_conformance(cases, listed));

    /* For each form: the expected column for each source column. */
    const int expected[4][5] = {
        {1, 1, 1, 3, 3}, /* NFC: c2 for c1 to c3, c4 for c4 and c5 */
        {2, 2, 2, 4, 4}, /* NFD: c3 for c1 to c3, c5 for c4 and c5 */
        {3, 3, 3, 3, 3}, /* NFKC: c4 */
        {4, 4, 4, 4, 4}, /* NFKD: c5 */
    };
    int failures = 0;
    for (const ConformanceCase &c : cases) {
        for (int form = 0; form < 4; form++) {
            for (int column = 0; column < 5; column++) {
                Codes result = normalize(all_forms[form], c.column[column]);
                if (result != c.column[expected[form][column]] && ++failures <= 20)
                    ADD_FAILURE() << "line " << c.line << ": " << form_names[form] << " of c"
                                  << column + 1 << " (" << show(c.column[column]) << ") is "
                                  << show(result);
            }
        }
    }
    EXPECT_EQ(failures, 0);

    /* Every code point the file does not list is its own normal form in every form. */
    failures = 0;
    for (qz_wchar code = 1; code <= 0x10FFFF; code++) {
        if (listed.count(code) != 0 || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        for (int form = 0; form < 4; form++) {
            if (normalize(all_forms[form], {code}) != Codes{code} && ++failures <= 20)
                ADD_FAILURE() << form_names[form] << " changes U+" << std::hex << code;
        }
    }
    EXPECT_EQ(failures, 0);
}

/* Yes must mean the text is normalised, No that it is not. */
bool
quickcheck_agrees(UnicodeNormalizationForm form, const Codes &input)
{
    UnicodeNormalizationQC answer = quickcheck(form, input);
    if (answer == UNICODE_NORM_QC_MAYBE)
        return true;
    return (normalize(form, input) == input) == (answer == UNICODE_NORM_QC_YES);
}

TEST(UnicodeNormTest, QuickCheckAgreesWithTheFullAlgorithm)
{
    int failures = 0;
    int checked = 0;
    for (qz_wchar code = 1; code <= 0x10FFFF; code++) {
        if (unicode_category(code) == QZ_U_UNASSIGNED)
            continue;
        checked++;
        for (UnicodeNormalizationForm form : {UNICODE_NFC, UNICODE_NFKC}) {
            if (!quickcheck_agrees(form, {code}) && ++failures <= 20)
                ADD_FAILURE() << "U+" << std::hex << code << " in form " << form;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 200000);

    std::vector<ConformanceCase> cases;
    std::set<qz_wchar> listed;
    ASSERT_NO_FATAL_FAILURE(read_conformance(cases, listed));
    for (const ConformanceCase &c : cases) {
        for (const Codes &column : c.column) {
            for (UnicodeNormalizationForm form : {UNICODE_NFC, UNICODE_NFKC}) {
                if (!quickcheck_agrees(form, column) && ++failures <= 20)
                    ADD_FAILURE() << "line " << c.line << ": " << show(column) << " in form "
                                  << form;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(UnicodeNormTest, QuickCheckAnswers)
{
    EXPECT_EQ(quickcheck(UNICODE_NFD, {0x61}), UNICODE_NORM_QC_MAYBE) << "NFD never looks";
    EXPECT_EQ(quickcheck(UNICODE_NFKD, {0x61}), UNICODE_NORM_QC_MAYBE);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x61, 0x62}), UNICODE_NORM_QC_YES);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {}), UNICODE_NORM_QC_YES);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x41, 0x301, 0x316}), UNICODE_NORM_QC_NO)
        << "classes 230 then 220";
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x41, 0x301}), UNICODE_NORM_QC_MAYBE);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0xC1}), UNICODE_NORM_QC_YES);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x212B}), UNICODE_NORM_QC_NO) << "singleton";
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0xFB01}), UNICODE_NORM_QC_YES);
    EXPECT_EQ(quickcheck(UNICODE_NFKC, {0xFB01}), UNICODE_NORM_QC_NO);
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x1161}), UNICODE_NORM_QC_MAYBE) << "Hangul vowel";
    EXPECT_EQ(quickcheck(UNICODE_NFC, {0x61, 0x316, 0x62, 0x301}), UNICODE_NORM_QC_MAYBE)
        << "a starter between the marks resets the order";
}

} // namespace
