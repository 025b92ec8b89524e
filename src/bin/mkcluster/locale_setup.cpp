/*
 * locale_setup.cpp
 *    The new cluster's locales and encoding: the six category locales in the form the C
 *    library reports them, the provider locale of the builtin or ICU provider, the database
 *    encoding and its compatibility with those locales, and the default text-search
 *    configuration that suits the character-type locale.
 *
 * Every locale is tried by setting it in this process and restoring the previous setting at
 * once, so the program's own locale is the same after each check as before it.
 */
#include "qz_frontend.h"

#include <clocale>
#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include "common/logging.h"
#include "common/string.h"
#include "mb/qz_wchar.h"
#include "mkcluster.h"

char *
canonicalize_locale_name(int category, const char *name)
{
    if (name != nullptr && !qz_is_ascii(name))
        exit_with_error("locale name \"%s\" contains non-ASCII characters", name);

    const char *current = setlocale(category, nullptr);
    if (current == nullptr)
        exit_with_error("_wsetlocale() failed");
    char *saved = fe_strdup(current);

    const char *reported = qzwin32_setlocale(category, name != nullptr ? name : "");
    char *result = reported != nullptr ? fe_strdup(reported) : nullptr;

    if (setlocale(category, saved) == nullptr)
        exit_with_error("failed to restore old locale");
    fe_free(saved);

    if (result == nullptr) {
        if (name != nullptr && name[0] != '\0') {
            log_error("invalid locale name \"%s\"", name);
            log_hint("If the locale name is specific to ICU, use --icu-locale.");
            exit(1);
        }
        exit_with_error("invalid locale settings; check LANG and LC_* environment variables");
    }
    if (!qz_is_ascii(result))
        exit_with_error("locale name \"%s\" contains non-ASCII characters", result);
    return result;
}

static void
canonicalize_setting(char **setting, int category)
{
    char *canonical = canonicalize_locale_name(category, *setting);

    fe_free(*setting);
    *setting = canonical;
}

char *
icu_locale_to_language_tag(const char *locale)
{
    int32_t size = 32;

    for (;;) {
        char *tag = (char *) fe_malloc(size);
        UErrorCode status = U_ZERO_ERROR;
        uloc_toLanguageTag(locale, tag, size, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            fe_free(tag);
            size *= 2;
            continue;
        }
        if (U_FAILURE(status))
            exit_with_error("could not convert locale name \"%s\" to language tag: %s", locale,
                            u_errorName(status));
        return tag;
    }
}

void
icu_check_language(const char *locale)
{
    char language[ULOC_LANG_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;

    uloc_getLanguage(locale, language, ULOC_LANG_CAPACITY, &status);
    if (U_FAILURE(status))
        exit_with_error("could not get language from locale \"%s\": %s", locale,
                        u_errorName(status));

    /* The root locale has no language of its own, and needs no search. */
    if (language[0] == '\0' || strcmp(language, "root") == 0 || strcmp(language, "und") == 0)
        return;

    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; i++) {
        char available[ULOC_LANG_CAPACITY];
        status = U_ZERO_ERROR;
        uloc_getLanguage(uloc_getAvailable(i), available, ULOC_LANG_CAPACITY, &status);
        if (U_FAILURE(status))
            continue;
        if (strcmp(language, available) == 0)
            return;
    }
    exit_with_error("locale \"%s\" has unknown language \"%s\"", locale, language);
}

static const char *
provider_name(char provider)
{
    switch (provider) {
        case 'b': return "builtin";
        case 'c': return "libc";
        case 'i': return "icu";
        default: return "???";
    }
}

void
resolve_locale_settings(void)
{
    if (locale_all != nullptr) {
        char **categories[] = {&lc_ctype, &lc_collate, &lc_numeric,
                               &lc_time,  &lc_monetary, &lc_messages};
        for (char **category : categories) {
            if (*category == nullptr)
                *category = fe_strdup(locale_all);
        }
        if (provider_locale == nullptr && locale_provider != 'c')
            provider_locale = fe_strdup(locale_all);
    }

    if (lc_ctype != nullptr && !qz_is_ascii(lc_ctype))
        exit_with_error("locale name \"%s\" contains non-ASCII characters", lc_ctype);

    canonicalize_setting(&lc_ctype, LC_CTYPE);
    canonicalize_setting(&lc_collate, LC_COLLATE);
    canonicalize_setting(&lc_numeric, LC_NUMERIC);
    canonicalize_setting(&lc_time, LC_TIME);
    canonicalize_setting(&lc_monetary, LC_MONETARY);
    canonicalize_setting(&lc_messages, LC_MESSAGES);

    if (locale_provider != 'c' && provider_locale == nullptr)
        exit_with_error("locale must be specified if provider is %s",
                        provider_name(locale_provider));

    if (locale_provider == 'b') {
        if (strcmp(provider_locale, "C.UTF-8") == 0 || strcmp(provider_locale, "C.UTF8") == 0) {
            fe_free(provider_locale);
            provider_locale = fe_strdup("C.UTF-8");
        } else if (strcmp(provider_locale, "C") != 0 &&
                   strcmp(provider_locale, "QZ_UNICODE_FAST") != 0) {
            exit_with_error("invalid locale name \"%s\" for builtin provider", provider_locale);
        }
    } else if (locale_provider == 'i') {
        char *tag = icu_locale_to_language_tag(provider_locale);
        qz_printf(_("Using language tag \"%s\" for ICU locale \"%s\".\n"), tag, provider_locale);
        fe_free(provider_locale);
        provider_locale = tag;
        icu_check_language(provider_locale);
    }
}

static void
print_locale_summary(void)
{
    bool all_equal = strcmp(lc_ctype, lc_collate) == 0 && strcmp(lc_ctype, lc_time) == 0 &&
                     strcmp(lc_ctype, lc_numeric) == 0 && strcmp(lc_ctype, lc_monetary) == 0 &&
                     strcmp(lc_ctype, lc_messages) == 0 &&
                     (provider_locale == nullptr || strcmp(lc_ctype, provider_locale) == 0);

    if (locale_provider == 'c' && all_equal) {
        qz_printf(_("The database cluster will be initialized with locale \"%s\".\n"), lc_ctype);
        return;
    }
    qz_printf(_("The database cluster will be initialized with this locale configuration:\n"));
    qz_printf(_("  locale provider:   %s\n"), provider_name(locale_provider));
    if (locale_provider != 'c')
        qz_printf(_("  default collation: %s\n"), provider_locale);
    qz_printf(_("  LC_COLLATE:  %s\n"
                "  LC_CTYPE:    %s\n"
                "  LC_MESSAGES: %s\n"
                "  LC_MONETARY: %s\n"
                "  LC_NUMERIC:  %s\n"
                "  LC_TIME:     %s\n"),
              lc_collate, lc_ctype, lc_messages, lc_monetary, lc_numeric, lc_time);
}

bool
encoding_matches_locale(const char *locale, int encoding)
{
    int locale_encoding = qz_get_encoding_from_locale(locale, true);

    if (locale_encoding == encoding || locale_encoding == QZ_SQL_ASCII || locale_encoding == -1 ||
        encoding == QZ_UTF8 || encoding == QZ_SQL_ASCII)
        return true;

    log_error("encoding mismatch");
    log_detail("The encoding you selected (%s) and the encoding that the selected locale uses "
               "(%s) do not match. This would lead to misbehavior in various character string "
               "processing functions.",
               qz_encoding_to_char_private(encoding),
               qz_encoding_to_char_private(locale_encoding));
    log_hint("Rerun %s and either do not specify an encoding explicitly, or choose a matching "
             "combination.",
             progname);
    return false;
}

bool
encoding_usable_with_icu(int encoding)
{
    if (is_encoding_supported_by_icu(encoding))
        return true;

    log_error("encoding mismatch");
    log_detail("The encoding you selected (%s) is not supported with the ICU provider.",
               qz_encoding_to_char_private(encoding));
    log_hint("Rerun %s and either do not specify an encoding explicitly, or choose a matching "
             "combination.",
             progname);
    return false;
}

static void
choose_encoding(void)
{
    if (encoding_name != nullptr) {
        encoding_id = encoding_name[0] != '\0' ? qz_valid_server_encoding_private(encoding_name)
                                               : -1;
        if (encoding_id < 0)
            exit_with_error("\"%s\" is not a valid server encoding name", encoding_name);
        return;
    }

    int ctype_encoding = qz_get_encoding_from_locale(lc_ctype, true);
    if (locale_provider == 'i' && ctype_encoding == QZ_SQL_ASCII)
        ctype_encoding = QZ_UTF8;

    if (ctype_encoding == -1) {
        log_error("could not find suitable encoding for locale \"%s\"", lc_ctype);
        log_hint("Rerun %s with the -E option.", progname);
        log_hint("Try \"%s --help\" for more information.", progname);
        exit(1);
    }
    if (qz_valid_server_encoding_id_private(ctype_encoding)) {
        encoding_id = ctype_encoding;
        qz_printf(_("The default database encoding has accordingly been set to \"%s\".\n"),
                  qz_encoding_to_char_private(encoding_id));
        return;
    }
    encoding_id = QZ_UTF8;
    qz_printf(_("Encoding \"%s\" implied by locale is not allowed as a server-side encoding.\n"
                "The default database encoding will be set to \"%s\" instead.\n"),
              qz_encoding_to_char_private(ctype_encoding),
              qz_encoding_to_char_private(encoding_id));
}

void
choose_locale_and_encoding(void)
{
    resolve_locale_settings();
    print_locale_summary();
    choose_encoding();

    if (!encoding_matches_locale(lc_ctype, encoding_id) ||
        !encoding_matches_locale(lc_collate, encoding_id))
        exit(1);

    if (locale_provider == 'b' &&
        (strcmp(provider_locale, "C.UTF-8") == 0 ||
         strcmp(provider_locale, "QZ_UNICODE_FAST") == 0) &&
        encoding_id != QZ_UTF8)
        exit_with_error("builtin provider locale \"%s\" requires encoding \"%s\"",
                        provider_locale, "UTF-8");

    if (locale_provider == 'i' && !encoding_usable_with_icu(encoding_id))
        exit(1);
}

/* Configurations by the language names of locales; the first match wins. */
static const struct
{
    const char *config;
    const char *language;
} text_search_configs[] = {
    {"arabic", "ar"},      {"arabic", "Arabic"},       {"armenian", "hy"},
    {"armenian", "Armenian"}, {"basque", "eu"},        {"basque", "Basque"},
    {"catalan", "ca"},     {"catalan", "Catalan"},     {"danish", "da"},
    {"danish", "Danish"},  {"dutch", "nl"},            {"dutch", "Dutch"},
    {"english", "C"},      {"english", "POSIX"},       {"english", "en"},
    {"english", "English"}, {"estonian", "et"},        {"estonian", "Estonian"},
    {"finnish", "fi"},     {"finnish", "Finnish"},     {"french", "fr"},
    {"french", "French"},  {"german", "de"},           {"german", "German"},
    {"greek", "el"},       {"greek", "Greek"},         {"hindi", "hi"},
    {"hindi", "Hindi"},    {"hungarian", "hu"},        {"hungarian", "Hungarian"},
    {"indonesian", "id"},  {"indonesian", "Indonesian"}, {"irish", "ga"},
    {"irish", "Irish"},    {"italian", "it"},          {"italian", "Italian"},
    {"lithuanian", "lt"},  {"lithuanian", "Lithuanian"}, {"nepali", "ne"},
    {"nepali", "Nepali"},  {"norwegian", "no"},        {"norwegian", "Norwegian"},
    {"portuguese", "pt"},  {"portuguese", "Portuguese"}, {"romanian", "ro"},
    {"russian", "ru"},     {"russian", "Russian"},     {"serbian", "sr"},
    {"serbian", "Serbian"}, {"spanish", "es"},         {"spanish", "Spanish"},
    {"swedish", "sv"},     {"swedish", "Swedish"},     {"tamil", "ta"},
    {"tamil", "Tamil"},    {"turkish", "tr"},          {"turkish", "Turkish"},
    {"yiddish", "yi"},     {"yiddish", "Yiddish"},
};

const char *
text_search_config_for_locale(const char *ctype)
{
    char *language = fe_strdup(ctype != nullptr ? ctype : "");

    language[strcspn(language, "_-.@")] = '\0';
    for (const auto &entry : text_search_configs) {
        if (qz_strcasecmp(language, entry.language) == 0) {
            fe_free(language);
            return entry.config;
        }
    }
    fe_free(language);
    return nullptr;
}

void
choose_text_search_config(void)
{
    const char *suitable = text_search_config_for_locale(lc_ctype);

    if (text_search_config != nullptr) {
        if (suitable == nullptr)
            log_warning("suitable text search configuration for locale \"%s\" is unknown",
                        lc_ctype);
        else if (strcmp(suitable, text_search_config) != 0)
            log_warning("specified text search configuration \"%s\" might not match locale "
                        "\"%s\"",
                        text_search_config, lc_ctype);
    } else if (suitable != nullptr) {
        text_search_config = fe_strdup(suitable);
    } else {
        text_search_config = fe_strdup("simple");
        log_info("could not find suitable text search configuration for locale \"%s\"",
                 lc_ctype);
    }
    qz_printf(_("The default text search configuration will be set to \"%s\".\n"),
              text_search_config);
}
