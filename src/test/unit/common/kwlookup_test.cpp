/*
 * kwlookup_test.cpp
 *    Keyword lookup over a list generated at build time from kwlookup_fixture.txt: the
 *    generated list matches its source file, every keyword is found in any ASCII case, and
 *    near misses, over-long texts, hash hits on other keywords and non-ASCII letters are
 *    rejected.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/kwlookup.h"
#include "test/kwlookup_fixture_d.h"
#include "test_install.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int hash_calls;

int
counting_hash(const void *key, size_t keylen)
{
    hash_calls++;
    return TestKeywords.hash(key, keylen);
}

/* The fixture's list with a hash that counts its calls. */
KeywordList
counting_list()
{
    KeywordList list = TestKeywords;
    list.hash = counting_hash;
    return list;
}

std::vector<std::string>
fixture_keywords()
{
    std::ifstream file(source_file("src/test/unit/common/kwlookup_fixture.txt"));
    std::vector<std::string> keywords;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword;
        if (words >> keyword && keyword[0] != '#')
            keywords.push_back(keyword);
    }
    return keywords;
}

int
index_of(const char *keyword)
{
    for (int i = 0; i < TestKeywords.num_keywords; i++) {
        if (strcmp(GetScanKeyword(i, &TestKeywords), keyword) == 0)
            return i;
    }
    return -1;
}

} // namespace

/* Texts in file order, zero-terminated and contiguous; count and longest length. */
TEST(KeywordLookup, GeneratedListMatchesItsSource)
{
    const std::vector<std::string> keywords = fixture_keywords();
    ASSERT_EQ(TestKeywords.num_keywords, (int32) keywords.size());
    size_t longest = 0;
    for (size_t i = 0; i < keywords.size(); i++) {
        EXPECT_STREQ(GetScanKeyword((int) i, &TestKeywords), keywords[i].c_str());
        if (i > 0) {
            EXPECT_EQ(TestKeywords.kw_offsets[i],
                      TestKeywords.kw_offsets[i - 1] + keywords[i - 1].size() + 1);
        }
        longest = std::max(longest, keywords[i].size());
    }
    EXPECT_EQ(TestKeywords.kw_offsets[0], 0);
    EXPECT_EQ(TestKeywords.max_kw_len, (int32) longest);
}

TEST(KeywordLookup, FindsEveryKeywordInAnyCase)
{
    for (int i = 0; i < TestKeywords.num_keywords; i++) {
        std::string lower = GetScanKeyword(i, &TestKeywords);
        std::string upper = lower, mixed = lower;
        for (size_t j = 0; j < lower.size(); j++) {
            upper[j] = (char) toupper((unsigned char) lower[j]);
            mixed[j] = j % 2 ? upper[j] : lower[j];
        }
        EXPECT_EQ(ScanKeywordLookup(lower.c_str(), &TestKeywords), i) << lower;
        EXPECT_EQ(ScanKeywordLookup(upper.c_str(), &TestKeywords), i) << upper;
        EXPECT_EQ(ScanKeywordLookup(mixed.c_str(), &TestKeywords), i) << mixed;
    }
}

TEST(KeywordLookup, RejectsNearMisses)
{
    const int select = index_of("select");
    ASSERT_GE(select, 0);
    EXPECT_EQ(ScanKeywordLookup("SELECT", &TestKeywords), select);
    EXPECT_EQ(ScanKeywordLookup("Select", &TestKeywords), select);

    const char *misses[] = {
        "selec", "selects", "", " select", "select ", "sel ect", "inn", "insertx",
        /* Characters that the hash folds together with a keyword's own but that differ. */
        "current\x7f" "catalog", /* DEL | 0x20 == '_' | 0x20 */
        "x\x11",                 /* 0x11 | 0x20 == '1' */
    };
    for (const char *text : misses)
        EXPECT_EQ(ScanKeywordLookup(text, &TestKeywords), -1) << text;
}

/* Longer than the longest keyword: rejected before hashing. */
TEST(KeywordLookup, OverLongTextsAreNotHashed)
{
    const KeywordList list = counting_list();
    ASSERT_EQ(list.max_kw_len, 17); /* current_timestamp */

    hash_calls = 0;
    EXPECT_EQ(ScanKeywordLookup("current_timestamps", &list), -1);
    EXPECT_EQ(ScanKeywordLookup(std::string(100000, 'a').c_str(), &list), -1);
    EXPECT_EQ(hash_calls, 0);

    EXPECT_EQ(ScanKeywordLookup("CURRENT_TIMESTAMP", &list), index_of("current_timestamp"));
    EXPECT_EQ(ScanKeywordLookup("current_timestamq", &list), -1);
    EXPECT_EQ(hash_calls, 2);
}

/* Some non-keyword texts hash to the index of a keyword; the comparison rejects them. */
TEST(KeywordLookup, HashHitOnAnotherKeywordIsRejected)
{
    int hits = 0;
    char text[4] = {0, 0, 0, 0};
    for (int a = 'a'; a <= 'z'; a++) {
        for (int b = 'a'; b <= 'z'; b++) {
            for (int c = 'a'; c <= 'z'; c++) {
                text[0] = (char) a, text[1] = (char) b, text[2] = (char) c;
                const int h = TestKeywords.hash(text, 3);
                if (h < 0 || h >= TestKeywords.num_keywords ||
                    strcmp(GetScanKeyword(h, &TestKeywords), text) == 0)
                    continue;
                hits++;
                EXPECT_EQ(ScanKeywordLookup(text, &TestKeywords), -1) << text;
            }
        }
    }
    EXPECT_GT(hits, 0) << "no text hashed onto another keyword; the test proves nothing";
}

/* Only ASCII letters fold: dotted and dotless i (U+0130, U+0131) never match "i" or "in". */
TEST(KeywordLookup, NonAsciiLettersNeverFold)
{
    const char *texts[] = {
        "\xC4\xB0",          /* U+0130 */
        "\xC4\xB1",          /* U+0131 */
        "\xC4\xB0N",         /* U+0130 N */
        "\xC4\xB1n",         /* U+0131 n */
        "L\xC4\xB0M\xC4\xB0T",
        "\xC4\xB1ns\xC4\xB1rt",
        "\xC9" "nd",         /* Latin-1 capital E acute */
    };
    for (const char *text : texts)
        EXPECT_EQ(ScanKeywordLookup(text, &TestKeywords), -1) << text;
    EXPECT_EQ(ScanKeywordLookup("I", &TestKeywords), index_of("i"));
}
