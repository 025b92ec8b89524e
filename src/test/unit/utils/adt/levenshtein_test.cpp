/*
 * levenshtein_test.cpp
 *    Edit distances checked against the full matrix over random strings with multibyte
 *    characters, random costs and random bounds (the bounded form must agree whenever the
 *    distance is within the bound and exceed the bound otherwise); the shortcuts for empty
 *    strings, the length limit and trusted input; and the closest-match rules.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <random>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "mb/qz_wchar.h"
#include "utils/varlena.h"

namespace {

class LevenshteinTest : public AdtTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        AdtTest::TearDown();
    }
};

int
levenshtein_of(const std::string &source, const std::string &target, int ins, int del, int sub,
               int max_d = -1, bool trusted = false)
{
    return varstr_levenshtein_less_equal(source.data(), (int) source.size(), target.data(),
                                         (int) target.size(), ins, del, sub, max_d, trusted);
}

/* The whole matrix over characters given as separate strings. */
int
levenshtein_model(const std::vector<std::string> &source, const std::vector<std::string> &target,
                  int ins, int del, int sub)
{
    size_t m = source.size();
    size_t n = target.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= m; i++)
        d[0][i] = (int) i * del;
    for (size_t j = 1; j <= n; j++) {
        d[j][0] = (int) j * ins;
        for (size_t i = 1; i <= m; i++)
            d[j][i] = std::min({d[j - 1][i] + ins, d[j][i - 1] + del,
                                d[j - 1][i - 1] + (source[i - 1] == target[j - 1] ? 0 : sub)});
    }
    return d[n][m];
}

TEST_F(LevenshteinTest, BoundedAndUnboundedAgreeWithTheFullMatrix)
{
    /* Characters of one to three bytes; two of them end in the same byte. */
    const std::vector<std::string> alphabets[] = {
        {"a", "b", "c"},
        {"a", "b", "\xc3\xa9", "\xe6\xbc\xa2", "\xc3\xa2"},
    };
    std::mt19937 random(1218);
    for (int round = 0; round < 3000; round++) {
        const std::vector<std::string> &alphabet = alphabets[round % 2];
        auto random_word = [&](int max_length) {
            std::vector<std::string> word(random() % (max_length + 1));
            for (std::string &ch : word)
                ch = alphabet[random() % alphabet.size()];
            return word;
        };
        std::vector<std::string> source = random_word(12);
        std::vector<std::string> target = random_word(12);
        /* A non-ASCII target with an ASCII source too. */
        if (round % 7 == 0)
            source = {"x", "y"};
        int ins = (int) (random() % 4);
        int del = (int) (random() % 4);
        int sub = (int) (random() % 6);
        int max_d = (int) (random() % 12) - 1;
        std::string s, t;
        for (const std::string &ch : source)
            s += ch;
        for (const std::string &ch : target)
            t += ch;
        SCOPED_TRACE(s + " / " + t + " costs " + std::to_string(ins) + "," +
                     std::to_string(del) + "," + std::to_string(sub) + " max " +
                     std::to_string(max_d));

        int expected = levenshtein_model(source, target, ins, del, sub);
        EXPECT_EQ(varstr_levenshtein(s.data(), (int) s.size(), t.data(), (int) t.size(), ins,
                                     del, sub, false),
                  expected);
        int bounded = levenshtein_of(s, t, ins, del, sub, max_d);
        if (max_d < 0 || expected <= max_d)
            EXPECT_EQ(bounded, expected);
        else
            EXPECT_GT(bounded, max_d);
    }
}

TEST_F(LevenshteinTest, ExamplesShortcutsAndTheLengthLimit)
{
    EXPECT_EQ(levenshtein_of("book", "back", 1, 1, 1), 2);
    EXPECT_EQ(levenshtein_of("book", "back", 1, 1, 5), 4);
    EXPECT_EQ(levenshtein_of("", "abc", 2, 1, 1), 6);
    EXPECT_EQ(levenshtein_of("abc", "", 1, 3, 1), 9);
    EXPECT_GT(levenshtein_of("abc", "xyz", 1, 1, 1, 1), 1);
    EXPECT_EQ(levenshtein_of("abc", "xyz", 1, 1, 1, 10), 3);
    EXPECT_EQ(levenshtein_of("caf\xc3\xa9", "cafe", 1, 1, 1), 1);

    std::string long_word(256, 'a');
    auto [sqlstate, message] = error_of([&] { levenshtein_of(long_word, "a", 1, 1, 1); });
    EXPECT_EQ(sqlstate, "22023");
    EXPECT_EQ(message, "levenshtein argument exceeds maximum length of 255 characters");
    EXPECT_EQ(error_of([&] { levenshtein_of("a", long_word, 1, 1, 1, 3); }).first, "22023");
    EXPECT_EQ(levenshtein_of(long_word, "a", 1, 1, 1, -1, true), 255);
    /* The empty-string shortcuts come before the limit. */
    EXPECT_EQ(levenshtein_of(long_word, "", 1, 1, 1), 256);
    EXPECT_EQ(levenshtein_of("", long_word, 1, 1, 1), 256);
    /* 255 characters of two bytes each are within the limit. */
    std::string wide;
    for (int i = 0; i < 255; i++)
        wide += "\xc3\xa9";
    EXPECT_EQ(levenshtein_of(wide, "\xc3\xa9", 1, 1, 1), 254);
}

TEST_F(LevenshteinTest, ClosestMatchPrefersTheFirstNearest)
{
    ClosestMatch state;
    initClosestMatch(&state, "colour", 3);
    EXPECT_EQ(getClosestMatch(&state), nullptr);
    for (const char *candidate : {"dollar", "color", "colors", "colous"})
        updateClosestMatch(&state, candidate);
    EXPECT_STREQ(getClosestMatch(&state), "color"); /* "colous" is as near, but later */
    EXPECT_EQ(state.min_d, 1);

    /* Within the maximum, but more than half the word's bytes away. */
    initClosestMatch(&state, "ab", 5);
    updateClosestMatch(&state, "xy");
    EXPECT_EQ(getClosestMatch(&state), nullptr);
    updateClosestMatch(&state, "ax");
    EXPECT_STREQ(getClosestMatch(&state), "ax");

    /* Missing, empty and overlong strings are not considered, and raise nothing. */
    std::string long_word(256, 'a');
    initClosestMatch(&state, long_word.c_str(), 3);
    updateClosestMatch(&state, long_word.c_str());
    EXPECT_EQ(getClosestMatch(&state), nullptr);
    initClosestMatch(&state, "name", 3);
    updateClosestMatch(&state, nullptr);
    updateClosestMatch(&state, "");
    updateClosestMatch(&state, long_word.c_str());
    EXPECT_EQ(getClosestMatch(&state), nullptr);
    updateClosestMatch(&state, "nme");
    EXPECT_STREQ(getClosestMatch(&state), "nme");
    initClosestMatch(&state, nullptr, 3);
    updateClosestMatch(&state, "x");
    EXPECT_EQ(getClosestMatch(&state), nullptr);
}

} // namespace
