/*
 * radixmap_test.cpp
 *    Radix-tree character maps and the table-driven conversions: lookups of known
 *    characters in both directions through maps generated at build time (one-byte KOI8-R
 *    and ISO 8859-6 with 16- and 32-bit arrays, two- and three-byte EUC_JIS_2004 with
 *    four-byte UTF-8 keys, four-byte GB18030 codes), the combined-character pairs, fallback
 *    functions, the stopping rules with and without no-error, and the MULE and
 *    single-byte table routines.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "error_capture.h"
#include "mb/qz_wchar.h"
#include "mb/radixmap.h"
#include "test/radix_maps_fixture.h"

#include <string>
#include <vector>

namespace {

uint32
lookup(const EncodingRadixMap &map, uint32 code)
{
    int length = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
    return qz_radix_map_lookup(&map, length, (uint8) (code >> 24), (uint8) (code >> 16),
                               (uint8) (code >> 8), (uint8) code);
}

std::string
bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text.push_back((char) value);
    return text;
}

struct Conversion
{
    std::string output;
    int consumed;
};

Conversion
local_to_utf(const std::string &input, const EncodingRadixMap *map, const LocalToUtf8Pair *cmap,
             int cmap_count, EncodingFallbackFunction fallback, int encoding, bool no_error)
{
    std::vector<unsigned char> buffer(input.size() * 4 + 1, 0xEE);
    int consumed = LocalToUtf((const unsigned char *) input.data(), (int) input.size(),
                              buffer.data(), map, cmap, cmap_count, fallback, encoding, no_error);
    return {std::string((const char *) buffer.data()), consumed};
}

Conversion
utf_to_local(const std::string &input, const EncodingRadixMap *map, const Utf8PairToLocal *cmap,
             int cmap_count, EncodingFallbackFunction fallback, int encoding, bool no_error)
{
    std::vector<unsigned char> buffer(input.size() * 4 + 1, 0xEE);
    int consumed = UtfToLocal((const unsigned char *) input.data(), (int) input.size(),
                              buffer.data(), map, cmap, cmap_count, fallback, encoding, no_error);
    return {std::string((const char *) buffer.data()), consumed};
}

/* The message of the ERROR body raises, or "" when none. */
template <typename Body>
std::string
error_message(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return "";
    std::string message = error->message;
    FreeErrorData(error);
    return message;
}

TEST(RadixMapTest, LookupsOfKnownCharactersInBothDirections)
{
    struct Case
    {
        const char *what;
        const EncodingRadixMap *map;
        uint32 key;
        uint32 expected;
    };
    const Case cases[] = {
        {"KOI8-R C1 is U+0430", &koi8r_to_utf8_map, 0xC1, 0xD0B0},
        {"KOI8-R E1 is U+0410", &koi8r_to_utf8_map, 0xE1, 0xD090},
        {"KOI8-R 80 is U+2500", &koi8r_to_utf8_map, 0x80, 0xE29480},
        {"U+0430 is KOI8-R C1", &utf8_to_koi8r_map, 0xD0B0, 0xC1},
        {"U+2500 is KOI8-R 80", &utf8_to_koi8r_map, 0xE29480, 0x80},
        {"U+00E9 is not KOI8-R", &utf8_to_koi8r_map, 0xC3A9, 0},
        {"ISO 8859-6 C7 is U+0627", &iso8859_6_to_utf8_map, 0xC7, 0xD8A7},
        {"ISO 8859-6 AC is U+060C", &iso8859_6_to_utf8_map, 0xAC, 0xD88C},
        {"ISO 8859-6 A1 is unassigned", &iso8859_6_to_utf8_map, 0xA1, 0},
        {"ISO 8859-6 F3 is beyond the map", &iso8859_6_to_utf8_map, 0xF3, 0},
        {"U+0627 is ISO 8859-6 C7", &utf8_to_iso8859_6_map, 0xD8A7, 0xC7},
        {"EUC_JIS_2004 A4A2 is U+3042", &euc_jis_2004_to_utf8_map, 0xA4A2, 0xE38182},
        {"EUC_JIS_2004 8EA1 is U+FF61", &euc_jis_2004_to_utf8_map, 0x8EA1, 0xEFBDA1},
        {"EUC_JIS_2004 8FA1A2 is U+4E02", &euc_jis_2004_to_utf8_map, 0x8FA1A2, 0xE4B882},
        {"EUC_JIS_2004 AEA2 is U+2000B", &euc_jis_2004_to_utf8_map, 0xAEA2, 0xF0A0808B},
        {"U+3042 is EUC_JIS_2004 A4A2", &utf8_to_euc_jis_2004_map, 0xE38182, 0xA4A2},
        {"U+4E02 is EUC_JIS_2004 8FA1A2", &utf8_to_euc_jis_2004_map, 0xE4B882, 0x8FA1A2},
        {"U+2000B is EUC_JIS_2004 AEA2", &utf8_to_euc_jis_2004_map, 0xF0A0808B, 0xAEA2},
        {"a pair's local code is not a single", &euc_jis_2004_to_utf8_map, 0xA4F7, 0},
        {"GB18030 81308130 is U+0080", &gb18030_four_byte_to_utf8_map, 0x81308130, 0xC280},
        {"GB18030 8135F437 is U+1E3F", &gb18030_four_byte_to_utf8_map, 0x8135F437, 0xE1B8BF},
        {"GB18030 81308132 is not listed", &gb18030_four_byte_to_utf8_map, 0x81308132, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lookup(*c.map, c.key), c.expected) << c.what;
}

TEST(RadixMapTest, MapsUseTheNarrowestEntriesThatHoldThem)
{
    EXPECT_NE(iso8859_6_to_utf8_map.values16, nullptr);
    EXPECT_EQ(iso8859_6_to_utf8_map.values32, nullptr);
    EXPECT_NE(koi8r_to_utf8_map.values32, nullptr); /* U+2500 needs three bytes */
    EXPECT_NE(utf8_to_koi8r_map.values16, nullptr);
}

TEST(RadixMapTest, CombinedPairsAreSortedAndFound)
{
    ASSERT_EQ(euc_jis_2004_to_utf8_map_combined_count, 25);
    ASSERT_EQ(utf8_to_euc_jis_2004_map_combined_count, 25);
    for (int i = 1; i < euc_jis_2004_to_utf8_map_combined_count; i++)
        EXPECT_LT(euc_jis_2004_to_utf8_map_combined[i - 1].local_code,
                  euc_jis_2004_to_utf8_map_combined[i].local_code);

    const LocalToUtf8Pair *local = qz_find_local_pair(euc_jis_2004_to_utf8_map_combined, 25,
                                                      0xA4F7);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->utf8_first, 0xE3818Bu);
    EXPECT_EQ(local->utf8_second, 0xE3829Au);
    EXPECT_EQ(qz_find_local_pair(euc_jis_2004_to_utf8_map_combined, 25, 0xA4A2), nullptr);

    const Utf8PairToLocal *pair = qz_find_utf8_pair(utf8_to_euc_jis_2004_map_combined, 25,
                                                    0xC3A6, 0xCC80);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->local_code, 0xABC4u);
    EXPECT_EQ(qz_find_utf8_pair(utf8_to_euc_jis_2004_map_combined, 25, 0xC3A6, 0xCC81),
              nullptr);
}

TEST(RadixMapTest, LocalToUtfConvertsThroughMapPairsAndFallback)
{
    /* ASCII passes, a single and a pair code. */
    Conversion text = local_to_utf(bytes({'a', 0xA4, 0xA2, 0xA4, 0xF7, 'z'}),
                                   &euc_jis_2004_to_utf8_map, euc_jis_2004_to_utf8_map_combined,
                                   25, nullptr, QZ_EUC_JIS_2004, false);
    EXPECT_EQ(text.output, bytes({'a', 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x8B, 0xE3, 0x82, 0x9A, 'z'}));
    EXPECT_EQ(text.consumed, 6);

    /* Without a map the pairs are not consulted. */
    EXPECT_EQ(local_to_utf(bytes({0xA4, 0xF7}), nullptr, euc_jis_2004_to_utf8_map_combined, 25,
                           nullptr, QZ_EUC_JIS_2004, true)
                  .consumed,
              0);

    /* A code outside the map's ranges for its length goes to the fallback. */
    EncodingFallbackFunction fallback = [](uint32 code) -> uint32 {
        return code == 0x90308130 ? 0xF0908080 : 0;
    };
    Conversion four = local_to_utf(bytes({0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30}),
                                   &gb18030_four_byte_to_utf8_map, nullptr, 0, fallback,
                                   QZ_GB18030, false);
    EXPECT_EQ(four.output, bytes({0xC2, 0x80, 0xF0, 0x90, 0x80, 0x80}));
    EXPECT_EQ(four.consumed, 8);
}

TEST(RadixMapTest, UtfToLocalJoinsPairsOnlyWhenBothHalvesMatch)
{
    struct Case
    {
        const char *what;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"U+304B U+309A is one code", bytes({0xE3, 0x81, 0x8B, 0xE3, 0x82, 0x9A}),
         bytes({0xA4, 0xF7})},
        {"U+304B before an unpaired character converts alone",
         bytes({0xE3, 0x81, 0x8B, 0xE3, 0x81, 0x82}), bytes({0xA4, 0xAB, 0xA4, 0xA2})},
        {"U+304B before ASCII converts alone", bytes({0xE3, 0x81, 0x8B, 'x'}),
         bytes({0xA4, 0xAB, 'x'})},
        {"U+304B at the end uses the map", bytes({0xE3, 0x81, 0x8B}), bytes({0xA4, 0xAB})},
        {"a four-byte character", bytes({0xF0, 0xA0, 0x80, 0x8B}), bytes({0xAE, 0xA2})},
    };
    for (const Case &c : cases) {
        Conversion result = utf_to_local(c.input, &utf8_to_euc_jis_2004_map,
                                         utf8_to_euc_jis_2004_map_combined, 25, nullptr,
                                         QZ_EUC_JIS_2004, false);
        EXPECT_EQ(result.output, c.output) << c.what;
        EXPECT_EQ(result.consumed, (int) c.input.size()) << c.what;
    }
}

TEST(RadixMapTest, ConversionsStopAtTheFirstBadCharacter)
{
    /* A character cut short after a combinable one is reported at the combinable one. */
    std::string cut = bytes({'a', 0xE3, 0x81, 0x8B, 0xE3, 0x82});
    Conversion stopped = utf_to_local(cut, &utf8_to_euc_jis_2004_map,
                                      utf8_to_euc_jis_2004_map_combined, 25, nullptr,
                                      QZ_EUC_JIS_2004, true);
    EXPECT_EQ(stopped.consumed, 1);
    EXPECT_EQ(stopped.output, "a");
    EXPECT_EQ(error_message([&] {
                  utf_to_local(cut, &utf8_to_euc_jis_2004_map, utf8_to_euc_jis_2004_map_combined,
                               25, nullptr, QZ_EUC_JIS_2004, false);
              }),
              "invalid byte sequence for encoding \"UTF8\": 0xe3 0x81 0x8b");

    /* Untranslatable: the bytes before it with no-error, the report without. */
    std::string euro = bytes({'x', 0xE2, 0x82, 0xAC, 'y'});
    Conversion partial = utf_to_local(euro, &utf8_to_koi8r_map, nullptr, 0, nullptr, QZ_KOI8R,
                                      true);
    EXPECT_EQ(partial.consumed, 1);
    EXPECT_EQ(partial.output, "x");
    EXPECT_EQ(error_message([&] {
                  utf_to_local(euro, &utf8_to_koi8r_map, nullptr, 0, nullptr, QZ_KOI8R, false);
              }),
              "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no "
              "equivalent in encoding \"KOI8R\"");
    EXPECT_EQ(error_message([&] {
                  local_to_utf(bytes({0xA1}), &iso8859_6_to_utf8_map, nullptr, 0, nullptr,
                               QZ_ISO_8859_6, false);
              }),
              "character with byte sequence 0xa1 in encoding \"ISO_8859_6\" has no equivalent "
              "in encoding \"UTF8\"");

    /* A zero byte is invalid input in either direction. */
    EXPECT_EQ(local_to_utf(bytes({0xC1, 0, 0xC1}), &koi8r_to_utf8_map, nullptr, 0, nullptr,
                           QZ_KOI8R, true)
                  .consumed,
              1);
    EXPECT_EQ(error_message([&] {
                  local_to_utf(bytes({0xC1, 0}), &koi8r_to_utf8_map, nullptr, 0, nullptr,
                               QZ_KOI8R, false);
              }),
              "invalid byte sequence for encoding \"KOI8R\": 0x00");

    /* An encoding number outside the table is refused whatever no_error says. */
    EXPECT_EQ(error_message([&] {
                  local_to_utf(bytes({'a'}), &koi8r_to_utf8_map, nullptr, 0, nullptr, 42, true);
              }),
              "invalid encoding number: 42");
    EXPECT_EQ(error_message([&] {
                  utf_to_local(bytes({'a'}), &utf8_to_koi8r_map, nullptr, 0, nullptr, -1, true);
              }),
              "invalid encoding number: -1");
}

/* KOI8-R's upper half as MULE charset 0x8B, and a table that maps only 0xC1 (to 0xD0). */
const int cyrillic_charset = 0x8B;

std::vector<unsigned char>
one_entry_table(unsigned char from, unsigned char to)
{
    std::vector<unsigned char> table(128, 0);
    table[from - 0x80] = to;
    return table;
}

TEST(MuleTableTest, SingleByteToMuleAndBack)
{
    unsigned char out[64];

    std::string latin = bytes({'a', 0xC1, 'b'});
    EXPECT_EQ(latin2mic((const unsigned char *) latin.data(), out, 3, cyrillic_charset, QZ_KOI8R,
                        false),
              3);
    EXPECT_EQ(std::string((char *) out), bytes({'a', 0x8B, 0xC1, 'b'}));

    std::string mule = bytes({'a', 0x8B, 0xC1, 'b'});
    EXPECT_EQ(mic2latin((const unsigned char *) mule.data(), out, 4, cyrillic_charset, QZ_KOI8R,
                        false),
              4);
    EXPECT_EQ(std::string((char *) out), latin);

    std::vector<unsigned char> table = one_entry_table(0xC1, 0xD0);
    EXPECT_EQ(latin2mic_with_table((const unsigned char *) latin.data(), out, 3, cyrillic_charset,
                                   QZ_WIN1251, table.data(), false),
              3);
    EXPECT_EQ(std::string((char *) out), bytes({'a', 0x8B, 0xD0, 'b'}));
    EXPECT_EQ(mic2latin_with_table((const unsigned char *) mule.data(), out, 4, cyrillic_charset,
                                   QZ_WIN1251, table.data(), false),
              4);
    EXPECT_EQ(std::string((char *) out), bytes({'a', 0xD0, 'b'}));

    /* A byte the table leaves unmapped stops the no-error form before it. */
    std::string unmapped = bytes({'a', 0xC2});
    EXPECT_EQ(latin2mic_with_table((const unsigned char *) unmapped.data(), out, 2,
                                   cyrillic_charset, QZ_WIN1251, table.data(), true),
              1);
    EXPECT_EQ(std::string((char *) out), "a");
}

TEST(MuleTableTest, MuleCharacterOfAnotherCharsetIsUntranslatable)
{
    unsigned char out[64];
    /* Charset 0x81 (a Latin-1 upper-half byte) is not the Cyrillic charset. */
    std::string other = bytes({0x81, 0xE9});
    EXPECT_EQ(error_message([&] {
                  mic2latin((const unsigned char *) other.data(), out, 2, cyrillic_charset,
                            QZ_KOI8R, false);
              }),
              "character with byte sequence 0x81 0xe9 in encoding \"MULE_INTERNAL\" has no "
              "equivalent in encoding \"KOI8R\"");
    EXPECT_EQ(mic2latin((const unsigned char *) other.data(), out, 2, cyrillic_charset, QZ_KOI8R,
                        true),
              0);

    /* A MULE character cut short is invalid input. */
    std::string cut = bytes({'a', 0x8B});
    EXPECT_EQ(error_message([&] {
                  mic2latin((const unsigned char *) cut.data(), out, 2, cyrillic_charset,
                            QZ_KOI8R, false);
              }),
              "invalid byte sequence for encoding \"MULE_INTERNAL\": 0x8b");
}

TEST(MuleTableTest, LocalToLocal)
{
    unsigned char out[16];
    std::vector<unsigned char> table = one_entry_table(0xC1, 0xE0);

    out[0] = 0xEE;
    EXPECT_EQ(local2local((const unsigned char *) "", out, 0, QZ_KOI8R, QZ_WIN1251, table.data(),
                          false),
              0);
    EXPECT_EQ(out[0], 0);

    std::string text = bytes({'a', 0xC1});
    EXPECT_EQ(local2local((const unsigned char *) text.data(), out, 2, QZ_KOI8R, QZ_WIN1251,
                          table.data(), false),
              2);
    EXPECT_EQ(std::string((char *) out), bytes({'a', 0xE0}));

    std::string unmapped = bytes({'a', 0xC2, 'b'});
    EXPECT_EQ(error_message([&] {
                  local2local((const unsigned char *) unmapped.data(), out, 3, QZ_KOI8R,
                              QZ_WIN1251, table.data(), false);
              }),
              "character with byte sequence 0xc2 in encoding \"KOI8R\" has no equivalent in "
              "encoding \"WIN1251\"");
    std::string zero = bytes({'a', 0, 'b'});
    EXPECT_EQ(local2local((const unsigned char *) zero.data(), out, 3, QZ_KOI8R, QZ_WIN1251,
                          table.data(), true),
              1);
}

} // namespace
