/*
 * qz_locale_libc_test.cpp
 *    The C-library provider's methods on objects made by hand around C-library handles:
 *    comparison and sort keys under a language locale (byte and wide paths, short and long
 *    strings), case mapping in single-byte and UTF-8 databases, the conversions between
 *    database text and wide characters with their errors, the version report and the report
 *    of a locale that cannot be created. Language locales come from scripts/install-deps;
 *    cases that need one that is missing are skipped, naming it.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cerrno>
#include <clocale>
#include <regex>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "catalog/qz_collation.h"
#include "mb/qz_wchar.h"
#include "utils/qz_locale.h"

namespace {

class LibcLocaleTest : public AdtTest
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

/* A C-library handle for all categories, or null when the system lacks the locale. */
locale_t
libc_test_handle(const char *name)
{
    static std::vector<std::pair<std::string, locale_t>> handles;
    for (const auto &entry : handles)
        if (entry.first == name)
            return entry.second;
    locale_t handle = newlocale(LC_ALL_MASK, name, (locale_t) 0);
    handles.emplace_back(name, handle);
    return handle;
}

#define LIBC_TEST_REQUIRE_LOCALE(handle, name)                                                   \
    do {                                                                                         \
        if ((handle) == (locale_t) 0)                                                            \
            GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/install-deps)";   \
    } while (0)

/* An object as the provider builds it for a handle (null: "C"). */
struct qz_locale_struct
libc_test_locale(locale_t handle, bool is_db_default = false)
{
    struct qz_locale_struct locale = {};
    locale.provider = COLLPROVIDER_LIBC;
    locale.deterministic = true;
    locale.collate_bytewise = handle == (locale_t) 0;
    locale.ctype_ascii = handle == (locale_t) 0;
    locale.is_db_default = is_db_default;
    locale.info.libc.libc_handle = (void *) handle;
    return locale;
}

int
libc_sign(int value)
{
    return (value > 0) - (value < 0);
}

/* The whole sort key, grown until it fits. */
std::string
libc_sort_key(const std::string &s, ssize_t srclen, qz_locale_t locale)
{
    std::string key(2, '\0');
    for (;;) {
        size_t length = strnxfrm_libc(key.data(), key.size(), s.c_str(), srclen, locale);
        if (length < key.size()) {
            EXPECT_EQ(key[length], '\0');
            key.resize(length);
            return key;
        }
        key.resize(length + 1);
    }
}

TEST_F(LibcLocaleTest, ComparisonsFollowTheLanguageNotTheBytes)
{
    locale_t english = libc_test_handle("en_US.UTF-8");
    LIBC_TEST_REQUIRE_LOCALE(english, "en_US.UTF-8");
    struct qz_locale_struct locale = libc_test_locale(english);

    const std::string long_prefix(3000, 'x');
    struct Case
    {
        std::string left;
        std::string right;
        int expected; /* sign under en_US; byte order differs where noted */
    };
    const std::vector<Case> cases = {
        {"a", "B", -1}, /* bytes: B first */
        {"b", "A", 1},
        {"abc", "abc", 0},
        {"cote", "côte", -1},
        {"é", "f", -1}, /* bytes: f first */
        {"", "a", -1},
        {"a", "", 1},
        {"", "", 0},
        {"Zebra", "apple", 1},
        /* Past the stack buffers: the heap copies compare the same. */
        {long_prefix + "a", long_prefix + "B", -1},
        {long_prefix + "é", long_prefix + "f", -1},
        {long_prefix + "b", "y", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left.substr(0, 10) + " / " + c.right.substr(0, 10));
        /* With lengths, trailing bytes past them must not count. */
        std::string left = c.left + "zz";
        std::string right = c.right + "aa";
        EXPECT_EQ(libc_sign(strncoll_libc(left.data(), (ssize_t) c.left.size(), right.data(),
                                          (ssize_t) c.right.size(), &locale)),
                  c.expected);
        EXPECT_EQ(libc_sign(strncoll_libc(c.left.c_str(), -1, c.right.c_str(), -1, &locale)),
                  c.expected);
        EXPECT_EQ(libc_sign(strncoll_libc_win32_utf8(left.data(), (ssize_t) c.left.size(),
                                                     right.data(), (ssize_t) c.right.size(),
                                                     &locale)),
                  c.expected);
        EXPECT_EQ(libc_sign(strncoll_libc_win32_utf8(c.left.c_str(), -1, c.right.c_str(), -1,
                                                     &locale)),
                  c.expected);
        /* Keys are only estimates for this provider, but they follow the same order here. */
        std::string key_left = libc_sort_key(left, (ssize_t) c.left.size(), &locale);
        EXPECT_EQ(key_left, libc_sort_key(c.left, -1, &locale));
        EXPECT_EQ(libc_sign(key_left.compare(libc_sort_key(c.right, -1, &locale))), c.expected);
    }
}

TEST_F(LibcLocaleTest, SingleByteComparisonAndKeys)
{
    locale_t latin = libc_test_handle("en_US.ISO-8859-1");
    LIBC_TEST_REQUIRE_LOCALE(latin, "en_US.ISO-8859-1");
    SetDatabaseEncoding(QZ_LATIN1);
    struct qz_locale_struct locale = libc_test_locale(latin);

    /* 0xE9 is e with an acute accent: after e, before f, unlike its byte value. */
    EXPECT_LT(strncoll_libc("\xe9", -1, "f", -1, &locale), 0);
    EXPECT_GT(strncoll_libc("\xe9", -1, "e", -1, &locale), 0);
    EXPECT_LT(strncoll_libc("a", 1, "B", 1, &locale), 0);

    /* A destination too small gets nothing usable but the length needed. */
    std::string key = libc_sort_key("\xe9t\xe9", -1, &locale);
    char small[2];
    EXPECT_EQ(strnxfrm_libc(small, sizeof(small), "\xe9t\xe9", -1, &locale), key.size());
    EXPECT_EQ(strnxfrm_libc(small, sizeof(small), "\xe9t\xe9xyz", 3, &locale), key.size());
}

TEST_F(LibcLocaleTest, WideComparisonRefusesTextThatIsNotUtf8)
{
    locale_t english = libc_test_handle("en_US.UTF-8");
    LIBC_TEST_REQUIRE_LOCALE(english, "en_US.UTF-8");
    struct qz_locale_struct locale = libc_test_locale(english);

    for (const std::string &bad : {std::string("\xff"), std::string(2000, 'a') + "\xc3"}) {
        ErrorData *error = capture_error([&] {
            (void) strncoll_libc_win32_utf8(bad.data(), (ssize_t) bad.size(), "a", 1, &locale);
        });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, ("could not convert string to UTF-16: error code " +
                                      std::to_string(EILSEQ))
                                         .c_str());
    }
    /* The next comparison works. */
    EXPECT_LT(strncoll_libc_win32_utf8("a", 1, "B", 1, &locale), 0);
}

TEST_F(LibcLocaleTest, WideCharacterRoundTrips)
{
    struct qz_locale_struct c_locale = libc_test_locale((locale_t) 0);
    /* One to four bytes per character in UTF-8; each character is one wide unit. */
    const std::vector<std::pair<std::string, std::vector<wchar_t>>> cases = {
        {"", {}},
        {"abc", {L'a', L'b', L'c'}},
        {"é€😀", {0xE9, 0x20AC, 0x1F600}},
        {"x\xc3\xa9y", {L'x', 0xE9, L'y'}},
    };
    for (const auto &[text, units] : cases) {
        SCOPED_TRACE(text);
        for (qz_locale_t locale : {(qz_locale_t) nullptr, (qz_locale_t) &c_locale}) {
            wchar_t wide[16];
            std::fill(std::begin(wide), std::end(wide), (wchar_t) 0x7777);
            size_t count = char2wchar(wide, 16, text.data(), text.size(), locale);
            ASSERT_EQ(count, units.size());
            EXPECT_EQ(std::vector<wchar_t>(wide, wide + count), units);
            EXPECT_EQ(wide[count], 0);

            char back[32];
            EXPECT_EQ(wchar2char(back, wide, sizeof(back), locale), text.size());
            EXPECT_EQ(std::string(back), text);
            /* Exactly enough room, terminator included; one byte less fails. */
            EXPECT_EQ(wchar2char(back, wide, text.size() + 1, locale), text.size());
            if (!text.empty()) {
                EXPECT_EQ(wchar2char(back, wide, text.size(), locale), (size_t) -1);
            }
        }
    }

    /* Capacity 0 and size 0 do nothing. */
    wchar_t none[1] = {0x7777};
    EXPECT_EQ(char2wchar(none, 0, "abc", 3, nullptr), 0u);
    EXPECT_EQ(none[0], 0x7777);
    EXPECT_EQ(wchar2char(nullptr, L"abc", 0, nullptr), 0u);

    /* Units that are no character do not convert back. */
    char back[16];
    const wchar_t surrogate[] = {L'a', 0xD800, 0};
    EXPECT_EQ(wchar2char(back, surrogate, sizeof(back), nullptr), (size_t) -1);
    const wchar_t beyond[] = {0x110000, 0};
    EXPECT_EQ(wchar2char(back, beyond, sizeof(back), nullptr), (size_t) -1);
}

TEST_F(LibcLocaleTest, WideConversionErrors)
{
    const std::string hint =
        "The server's LC_CTYPE locale is probably incompatible with the database encoding.";
    struct Case
    {
        int encoding;
        std::string text;
        size_t capacity;
        std::string sqlstate;
        std::string message;
        std::string hint;
    };
    const std::vector<Case> cases = {
        /* Invalid text gets the encoding's own report. */
        {QZ_UTF8, "a\xff", 8, "22021", "invalid byte sequence for encoding \"UTF8\": 0xff", ""},
        {QZ_UTF8, "\xc3", 8, "22021", "invalid byte sequence for encoding \"UTF8\": 0xc3", ""},
        /* Valid text that does not fit, or that the locale cannot read, gets the locale's. */
        {QZ_UTF8, "abcd", 4, "22021", "invalid multibyte character for locale", hint},
        {QZ_LATIN1, "caf\xe9", 8, "22021", "invalid multibyte character for locale", hint},
    };
    struct qz_locale_struct c_locale = libc_test_locale((locale_t) 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SetDatabaseEncoding(c.encoding);
        wchar_t wide[8];
        ErrorData *error = capture_error(
            [&] { (void) char2wchar(wide, c.capacity, c.text.data(), c.text.size(), &c_locale); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(unpack_sql_state(error->sqlstate), c.sqlstate);
        EXPECT_EQ(std::string(error->message), c.message);
        EXPECT_EQ(error->hint == nullptr ? "" : std::string(error->hint), c.hint);
    }

    /* Under a locale of the encoding the same Latin-1 text converts, and back. */
    locale_t latin = libc_test_handle("en_US.ISO-8859-1");
    LIBC_TEST_REQUIRE_LOCALE(latin, "en_US.ISO-8859-1");
    SetDatabaseEncoding(QZ_LATIN1);
    struct qz_locale_struct latin_locale = libc_test_locale(latin);
    wchar_t wide[8];
    ASSERT_EQ(char2wchar(wide, 8, "caf\xe9xyz", 4, &latin_locale), 4u);
    EXPECT_EQ(wide[3], (wchar_t) 0xE9);
    char back[8];
    EXPECT_EQ(wchar2char(back, wide, sizeof(back), &latin_locale), 4u);
    EXPECT_STREQ(back, "caf\xe9");
    /* A character outside Latin-1 has no byte in it. */
    const wchar_t euro[] = {0x20AC, 0};
    EXPECT_EQ(wchar2char(back, euro, sizeof(back), &latin_locale), (size_t) -1);
}

typedef size_t (*LibcCaseFunction)(char *, size_t, const char *, ssize_t, qz_locale_t);

/* Maps through a destination exactly as large as the result needs, asked for first. */
std::string
libc_map_case(LibcCaseFunction function, const std::string &source, qz_locale_t locale)
{
    char empty[1];
    size_t needed = function(empty, 0, source.c_str(), -1, locale);
    std::string dest(needed + 1, '\x7f');
    EXPECT_EQ(function(dest.data(), dest.size(), source.data(), (ssize_t) source.size(), locale),
              needed);
    EXPECT_EQ(dest[needed], '\0');
    dest.resize(needed);
    return dest;
}

TEST_F(LibcLocaleTest, CaseMappingInUtf8GoesThroughWideCharacters)
{
    locale_t english = libc_test_handle("en_US.UTF-8");
    locale_t turkish = libc_test_handle("tr_TR.UTF-8");
    LIBC_TEST_REQUIRE_LOCALE(english, "en_US.UTF-8");
    LIBC_TEST_REQUIRE_LOCALE(turkish, "tr_TR.UTF-8");
    struct qz_locale_struct en = libc_test_locale(english);
    struct qz_locale_struct tr = libc_test_locale(turkish);
    struct qz_locale_struct c = libc_test_locale((locale_t) 0);

    struct Case
    {
        qz_locale_t locale;
        LibcCaseFunction function;
        const char *source;
        const char *expected;
    };
    const Case cases[] = {
        {&en, strlower_libc, "ÀÉÎ ABC", "àéî abc"},
        {&en, strupper_libc, "àéî abc", "ÀÉÎ ABC"},
        {&en, strtitle_libc, "hello wORLD, élan-vital 2x", "Hello World, Élan-Vital 2x"},
        {&en, strupper_libc, "", ""},
        /* The partner of i is two bytes in Turkish: the result still fits. */
        {&tr, strupper_libc, "iii", "İİİ"},
        {&tr, strlower_libc, "I", "ı"},
        {&en, strupper_libc, "i", "I"},
        /* A "C" object maps ASCII only. */
        {&c, strupper_libc, "abc é", "ABC é"},
    };
    for (const Case &c_case : cases) {
        SCOPED_TRACE(c_case.source);
        EXPECT_EQ(libc_map_case(c_case.function, c_case.source, c_case.locale), c_case.expected);
    }

    /* One byte short: nothing written, the length returned. */
    char dest[6];
    memset(dest, 'q', sizeof(dest));
    EXPECT_EQ(strupper_libc(dest, 6, "iii", -1, &tr), 6u);
    EXPECT_EQ(std::string(dest, 6), "qqqqqq");

    /* Invalid text is an error, and the next call works. */
    ErrorData *error = capture_error([&] { (void) strlower_libc(dest, 6, "A\xff", 2, &en); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid byte sequence for encoding \"UTF8\": 0xff");
    EXPECT_EQ(libc_map_case(strlower_libc, "AB", &en), "ab");
}

TEST_F(LibcLocaleTest, CaseMappingInASingleByteEncoding)
{
    locale_t latin = libc_test_handle("en_US.ISO-8859-1");
    LIBC_TEST_REQUIRE_LOCALE(latin, "en_US.ISO-8859-1");
    SetDatabaseEncoding(QZ_LATIN1);
    struct qz_locale_struct locale = libc_test_locale(latin);
    struct qz_locale_struct c_locale = libc_test_locale((locale_t) 0);
    /* The default collation maps ASCII by ASCII rules and the rest by the process locale. */
    struct qz_locale_struct default_locale = libc_test_locale(latin, true);
    const char *process_ctype = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(process_ctype, nullptr);
    const std::string saved_ctype = process_ctype;
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);

    struct Case
    {
        qz_locale_t locale;
        LibcCaseFunction function;
        const char *source;
        const char *expected;
    };
    const Case cases[] = {
        {&locale, strupper_libc, "caf\xe9", "CAF\xc9"},
        {&locale, strlower_libc, "\xc9TAT", "\xe9tat"},
        {&locale, strtitle_libc, "\xe9t\xe9 SUR mer", "\xc9t\xe9 Sur Mer"},
        {&locale, strlower_libc, "", ""},
        {&c_locale, strupper_libc, "caf\xe9", "CAF\xe9"},
        /* I to i whatever the locale; the high byte follows the process's "C" here. */
        {&default_locale, strlower_libc, "I\xc9", "i\xc9"},
        {&default_locale, strupper_libc, "i\xe9", "I\xe9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(libc_map_case(c.function, c.source, c.locale), c.expected);
    }

    /* One byte short: nothing written, the length returned. */
    char dest[3];
    memset(dest, 'q', sizeof(dest));
    EXPECT_EQ(strupper_libc(dest, 3, "abc", -1, &locale), 3u);
    EXPECT_EQ(std::string(dest, 3), "qqq");

    /*
     * Under Turkish rules I lower-cases to dotless i (0xFD in ISO-8859-9), but the default
     * collation keeps ASCII letters to ASCII rules whatever its locale.
     */
    locale_t turkish = libc_test_handle("tr_TR.ISO-8859-9");
    if (turkish != (locale_t) 0) {
        struct qz_locale_struct tr = libc_test_locale(turkish);
        struct qz_locale_struct tr_default = libc_test_locale(turkish, true);
        EXPECT_EQ(libc_map_case(strlower_libc, "I", &tr), "\xfd");
        EXPECT_EQ(libc_map_case(strupper_libc, "i", &tr), "\xdd");
        EXPECT_EQ(libc_map_case(strlower_libc, "I", &tr_default), "i");
        EXPECT_EQ(libc_map_case(strupper_libc, "i", &tr_default), "I");
    }
    setlocale(LC_CTYPE, saved_ctype.c_str());
    if (turkish == (locale_t) 0)
        GTEST_SKIP() << "locale tr_TR.ISO-8859-9 is not installed (scripts/install-deps)";
}

TEST_F(LibcLocaleTest, VersionReport)
{
    /* No version for the C locales under any spelling, nor for names the system lacks. */
    for (const char *name : {"C", "c", "POSIX", "posix", "C.UTF-8", "c.utf8", "C.anything",
                             "xx_YY.UTF-8", "no such locale"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get_collation_actual_version_libc(name), nullptr);
        EXPECT_EQ(get_collation_actual_version(COLLPROVIDER_LIBC, name), nullptr);
    }

    locale_t english = libc_test_handle("en_US.UTF-8");
    LIBC_TEST_REQUIRE_LOCALE(english, "en_US.UTF-8");
    char *version = get_collation_actual_version(COLLPROVIDER_LIBC, "en_US.UTF-8");
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+,[0-9]+\\.[0-9]+")))
        << version;
    /* The same system answers the same for each call. */
    EXPECT_STREQ(get_collation_actual_version_libc("en_US.UTF-8"), version);
}

TEST_F(LibcLocaleTest, NewlocaleFailureReports)
{
    struct Case
    {
        int error_number;
        std::string message;
        std::string detail; /* empty: none */
    };
    const Case cases[] = {
        /* A failure that sets no error number is taken as missing locale data. */
        {0, "could not create locale \"xx\": No such file or directory",
         "The operating system could not find any locale data for the locale name \"xx\"."},
        {ENOENT, "could not create locale \"xx\": No such file or directory",
         "The operating system could not find any locale data for the locale name \"xx\"."},
        {EINVAL, "could not create locale \"xx\": Invalid argument", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ErrorData *error = capture_error([&] {
            errno = c.error_number;
            report_newlocale_failure("xx");
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(unpack_sql_state(error->sqlstate)), "22023");
        EXPECT_EQ(std::string(error->message), c.message);
        EXPECT_EQ(error->detail == nullptr ? "" : std::string(error->detail), c.detail);
    }
}

} // namespace
