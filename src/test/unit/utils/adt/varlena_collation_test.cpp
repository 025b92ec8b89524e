/*
 * varlena_collation_test.cpp
 *    Text comparison under ICU collations stored in a real collation catalog: provider order
 *    with ties broken by bytes under a deterministic collation, equality across different
 *    bytes under a nondeterministic one, sort support with and without abbreviated keys
 *    giving the comparison's order, and an ERROR raised by the provider in the middle of a
 *    comparison or a key leaving the next call correct.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "../../catalog/heap_catalog_support.h"
#include "../../storage/storage_test_support.h"
#include "access/transam.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/qz_locale.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

namespace {

constexpr Oid kTextCollationSchema = 2200;

class TextCollationTest : public HeapCatalogTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
        /* Locale objects live for the process: each test takes identifiers of its own. */
        static Oid next_oid_range = 40000;
        TransamVariables->nextObjectId = next_oid_range;
        next_oid_range += 1000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation",
                {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4,
                 KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT});
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(kTextCollationSchema), PointerGetDatum(&name),
                ObjectIdGetDatum(10), (Datum) 0},
               {false, false, false, true});
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        HeapCatalogTest::TearDown();
    }

    Oid create_icu(const char *name, const char *locale, bool deterministic)
    {
        Oid oid = CollationCreate(name, kTextCollationSchema, 10, COLLPROVIDER_ICU, deterministic,
                                  -1, nullptr, nullptr, locale, nullptr, nullptr, false, false);
        CommandCounterIncrement();
        return oid;
    }
};

Datum
collation_text(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

std::string
collation_string(Datum value)
{
    text *t = (text *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

int
collation_sign(int value)
{
    return (value > 0) - (value < 0);
}

int
collation_cmp(Oid collation, const std::string &a, const std::string &b)
{
    return collation_sign(
        DatumGetInt32(DirectFunctionCall2Coll(bttextcmp, collation, collation_text(a),
                                              collation_text(b))));
}

/* Sorts as the sort does: by abbreviated key when there is one, ties by the full comparator. */
std::vector<std::string>
collation_sorted(SortSupportData &ssup, const std::vector<std::string> &words)
{
    std::vector<std::pair<Datum, Datum>> keyed;
    for (const std::string &w : words) {
        Datum value = collation_text(w);
        keyed.push_back(
            {ssup.abbreviationConverter ? ssup.abbreviationConverter(value, &ssup) : value, value});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](auto &a, auto &b) {
        int result = ssup.comparator(a.first, b.first, &ssup);
        if (result == 0 && ssup.abbreviationConverter)
            result = ssup.fullComparator(a.second, b.second, &ssup);
        return result < 0;
    });
    std::vector<std::string> result;
    for (auto &k : keyed)
        result.push_back(collation_string(k.second));
    return result;
}

SortSupportData
collation_sort_support(Oid collation, bool abbreviate)
{
    SortSupportData ssup = {};
    ssup.memoryContext = CurrentMemoryContext;
    ssup.collation = collation;
    ssup.abbreviate = abbreviate;
    varstr_sortsupport(&ssup, TEXTOID, collation);
    return ssup;
}

const std::string kComposedE = "\xc3\xa9";  /* é as one code point */
const std::string kDecomposedE = "e\xcc\x81"; /* e and a combining acute accent */

TEST_F(TextCollationTest, DeterministicCollationOrdersByProviderThenBytes)
{
    Oid english = create_icu("english", "en-US", true);
    struct Case
    {
        std::string left;
        std::string right;
        int icu;  /* sign under the ICU collation */
        int c;    /* sign under the C collation */
    };
    const Case cases[] = {
        {"a", "B", -1, 1},
        {"B", "a", 1, -1},
        {"b", "B", -1, 1},
        {"", "a", -1, -1},
        {"abc", "abc", 0, 0},
        {"cote", "c\xc3\xb4te", -1, -1},
        /* Canonically equivalent, so equal to the collator: the bytes decide. */
        {kComposedE, kDecomposedE, 1, 1},
        {kDecomposedE, kComposedE, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        EXPECT_EQ(collation_cmp(english, c.left, c.right), c.icu);
        EXPECT_EQ(collation_cmp(C_COLLATION_OID, c.left, c.right), c.c);
        EXPECT_EQ(collation_sign(varstr_cmp(c.left.data(), (int) c.left.size(), c.right.data(),
                                            (int) c.right.size(), english)),
                  c.icu);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(texteq, english, collation_text(c.left),
                                                       collation_text(c.right))),
                  c.icu == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(text_lt, english, collation_text(c.left),
                                                       collation_text(c.right))),
                  c.icu < 0);
        /* The pattern operators stay in byte order. */
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(text_pattern_lt, english,
                                                       collation_text(c.left),
                                                       collation_text(c.right))),
                  c.c < 0);
    }
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall1Coll(btvarstrequalimage, english, ObjectIdGetDatum(TEXTOID))));
}

TEST_F(TextCollationTest, NondeterministicCollationEqualsAcrossBytes)
{
    Oid ignoring_case = create_icu("ignoring_case", "und-u-ks-level2", false);
    struct Case
    {
        std::string left;
        std::string right;
        bool equal;
    };
    const Case cases[] = {
        {"ABC", "abc", true},
        {kComposedE, kDecomposedE, true}, /* different lengths, still equal */
        {"abc", "abd", false},
        {"abc", "ab", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        Datum left = collation_text(c.left);
        Datum right = collation_text(c.right);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(texteq, ignoring_case, left, right)),
                  c.equal);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(textne, ignoring_case, left, right)),
                  !c.equal);
        EXPECT_EQ(collation_cmp(ignoring_case, c.left, c.right) == 0, c.equal);
        Datum name = DirectFunctionCall1(namein, CStringGetDatum(c.left.c_str()));
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2Coll(nameeqtext, ignoring_case, name, right)),
                  c.equal);
    }
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1Coll(btvarstrequalimage, ignoring_case,
                                                      ObjectIdGetDatum(TEXTOID))));

    auto [sqlstate, message] = error_of([&] {
        DirectFunctionCall2Coll(text_starts_with, ignoring_case, collation_text("abc"),
                                collation_text("A"));
    });
    EXPECT_EQ(sqlstate, "0A000");
    EXPECT_EQ(message, "nondeterministic collations are not supported for substring searches");
}

TEST_F(TextCollationTest, SortSupportOrdersAsTheComparisonDoes)
{
    Oid english = create_icu("english", "en-US", true);
    Oid ignoring_case = create_icu("ignoring_case", "und-u-ks-level2", false);

    std::vector<std::string> words = {"", "a", "A", "b", "B", "cote", "c\xc3\xb4te", "cot\xc3\xa9",
                                      kComposedE, kDecomposedE, "abcdefghij", "abcdefghiJ",
                                      "ABCDEFGHIJ", "10", "9", "stra\xc3\x9f" "e", "strasse"};
    words.push_back(std::string(1500, 'x') + "a"); /* longer than the sort's first buffers */
    words.push_back(std::string(1500, 'x') + "B");
    std::mt19937 random(11);
    for (int i = 0; i < 150; i++) {
        std::string w;
        for (int n = (int) (random() % 10); n > 0; n--)
            w += std::vector<std::string>{"a", "A", "b", kComposedE, "e", " "}[random() % 6];
        words.push_back(w);
    }

    for (Oid collation : {english, ignoring_case}) {
        std::vector<std::string> expected = words;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const std::string &a, const std::string &b) {
                             return collation_cmp(collation, a, b) < 0;
                         });
        for (bool abbreviate : {false, true}) {
            SCOPED_TRACE(std::to_string(collation) + (abbreviate ? " abbreviated" : " full"));
            SortSupportData ssup = collation_sort_support(collation, abbreviate);
            EXPECT_EQ(ssup.abbreviationConverter != nullptr, abbreviate);
            std::vector<std::string> sorted = collation_sorted(ssup, words);
            if (collation == english) {
                EXPECT_EQ(sorted, expected);
            } else {
                /* Equal strings may come in either order; the sequence never goes down. */
                for (size_t i = 1; i < sorted.size(); i++)
                    EXPECT_LE(collation_cmp(collation, sorted[i - 1], sorted[i]), 0)
                        << sorted[i - 1] << " / " << sorted[i];
            }
            /* The same pair twice answers the same, from the cache or not. */
            Datum x = collation_text("x");
            Datum y = collation_text("Y");
            SortSupportData again = collation_sort_support(collation, false);
            EXPECT_LT(again.comparator(x, y, &again), 0);
            EXPECT_LT(again.comparator(x, y, &again), 0);
            EXPECT_GT(again.comparator(y, x, &again), 0);
        }
    }
}

/*
 * A collate table that raises for strings starting with "boom" and otherwise hands over to
 * the ICU table it replaced.
 */
const CollateOps *collation_real_ops = nullptr;

void
collation_maybe_raise(const char *s, ssize_t length)
{
    if ((length < 0 || length >= 4) && strncmp(s, "boom", 4) == 0)
        elog(ERROR, "collator failed");
}

int
collation_raising_strncoll(const char *a, ssize_t la, const char *b, ssize_t lb,
                           qz_locale_t locale)
{
    collation_maybe_raise(a, la);
    collation_maybe_raise(b, lb);
    return collation_real_ops->strncoll(a, la, b, lb, locale);
}

size_t
collation_raising_strnxfrm(char *dest, size_t size, const char *src, ssize_t length,
                           qz_locale_t locale)
{
    collation_maybe_raise(src, length);
    return collation_real_ops->strnxfrm(dest, size, src, length, locale);
}

size_t
collation_raising_prefix(char *dest, size_t size, const char *src, ssize_t length,
                         qz_locale_t locale)
{
    collation_maybe_raise(src, length);
    return collation_real_ops->strnxfrm_prefix(dest, size, src, length, locale);
}

TEST_F(TextCollationTest, ProviderErrorsLeaveTheNextCallCorrect)
{
    Oid english = create_icu("english", "en-US", true);
    qz_locale_t locale = qz_newlocale_from_collation(english);
    collation_real_ops = locale->collate_ops;
    CollateOps raising = *collation_real_ops;
    raising.strncoll = collation_raising_strncoll;
    raising.strnxfrm = collation_raising_strnxfrm;
    raising.strnxfrm_prefix = collation_raising_prefix;

    SortSupportData ssup = collation_sort_support(english, true);
    Datum x = collation_text("x");
    Datum y = collation_text("y");
    Datum boom = collation_text("boom");
    Datum reference_key = ssup.abbreviationConverter(boom, &ssup);

    SortSupportData fresh = collation_sort_support(english, true);
    EXPECT_LT(fresh.fullComparator(x, y, &fresh), 0);

    /* The failed pair is compared anew, not answered with the earlier pair's result. */
    locale->collate_ops = &raising;
    auto [sqlstate, message] = error_of([&] { fresh.fullComparator(x, boom, &fresh); });
    EXPECT_EQ(message, "collator failed");
    locale->collate_ops = collation_real_ops;
    EXPECT_GT(fresh.fullComparator(x, boom, &fresh), 0);

    /* A key whose transformation failed is built again, not taken from the buffers. */
    EXPECT_NE(fresh.abbreviationConverter(x, &fresh), reference_key);
    locale->collate_ops = &raising;
    std::tie(sqlstate, message) = error_of([&] { fresh.abbreviationConverter(boom, &fresh); });
    EXPECT_EQ(message, "collator failed");
    locale->collate_ops = collation_real_ops;
    EXPECT_EQ(fresh.abbreviationConverter(boom, &fresh), reference_key);

    locale->collate_ops = &raising;
    std::tie(sqlstate, message) = error_of([&] {
        DirectFunctionCall2Coll(bttextcmp, english, collation_text("a"), boom);
    });
    EXPECT_EQ(message, "collator failed");
    locale->collate_ops = collation_real_ops;
    EXPECT_LT(collation_cmp(english, "a", "boom"), 0);
}

TEST_F(TextCollationTest, SubstringSearchesUnderNondeterministicCollations)
{
    Oid ignoring_case = create_icu("search_ignoring_case", "und-u-ks-level2", false);
    /* Punctuation is ignorable: "ab", "a-b" and "ab-" are all equal. */
    Oid ignoring_punctuation = create_icu("search_ignoring_punct", "und-u-ka-shifted", false);
    auto replace = [](Oid collation, const char *string, const char *from, const char *to) {
        return collation_string(DirectFunctionCall3Coll(replace_text, collation,
                                                        collation_text(string),
                                                        collation_text(from),
                                                        collation_text(to)));
    };
    auto position = [](Oid collation, const std::string &haystack, const std::string &needle) {
        return DatumGetInt32(DirectFunctionCall2Coll(textpos, collation, collation_text(haystack),
                                                     collation_text(needle)));
    };
    auto field = [](Oid collation, const char *string, const char *delimiter, int32 number) {
        return collation_string(DirectFunctionCall3Coll(split_part, collation,
                                                        collation_text(string),
                                                        collation_text(delimiter),
                                                        Int32GetDatum(number)));
    };

    EXPECT_EQ(replace(ignoring_case, "ABcab", "ab", "-"), "-c-");
    EXPECT_EQ(position(ignoring_case, "xxABC", "abc"), 3);
    /* A match may be longer than the needle in bytes. */
    EXPECT_EQ(position(ignoring_case, "x" + kDecomposedE + "y", kComposedE), 2);
    EXPECT_EQ(replace(ignoring_case, ("x" + kDecomposedE + "y").c_str(), kComposedE.c_str(), "E"),
              "xEy");
    EXPECT_EQ(field(ignoring_case, "aXbxc", "x", 2), "b");
    EXPECT_EQ(field(ignoring_case, "aXbxc", "x", -1), "c");

    /* Replacement takes the longest equal stretch; the position only needs the first. */
    EXPECT_EQ(replace(ignoring_punctuation, "xab-y", "ab", "Z"), "xZy");
    EXPECT_EQ(position(ignoring_punctuation, "xab-y", "ab"), 2);
    EXPECT_EQ(position(ignoring_punctuation, "x-ab", "ab"), 2);
    /* A haystack shorter in bytes may still hold an equal stretch. */
    EXPECT_EQ(position(ignoring_case, kComposedE, kDecomposedE), 1);
}

} // namespace
