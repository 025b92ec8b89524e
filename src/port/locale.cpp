/*
 * locale.cpp
 *    setlocale with the repair of locale names that cannot be handed back to setlocale as
 *    they come (non-ASCII letters, names the library does not accept), and a thread-safe
 *    copy of the numeric and monetary conventions of given locales.
 *
 * Relies on: the C library's locale objects; nl_langinfo_l answers for a locale object
 * without touching the process's locale or the shared result of localeconv.
 *
 * Invariant: qz_localeconv_r either fills every string member of its output or leaves
 * none allocated.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <clocale>
#include <langinfo.h>

/* Rewritten names must fit here, terminator included. */
#define MAX_LOCALE_NAME_LEN 100

/*
 * One repair: a name containing start (and, when given, end somewhere after it) has the
 * stretch from start to the end of end replaced.
 */
typedef struct LocaleMapEntry
{
    const char *start;
    const char *end;
    const char *replacement;
} LocaleMapEntry;

/* Applied to names passed in: these country names are not accepted back by the library. */
static const LocaleMapEntry locale_map_argument[] = {
    {"Hong Kong S.A.R.", nullptr, "HKG"},
    {"U.A.E.", nullptr, "ARE"},
    {"Chinese (Traditional)_Macau S.A.R..950", nullptr, "ZHM"},
    {"Chinese_Macau S.A.R..950", nullptr, "ZHM"},
    {"Chinese (Traditional)_Macao S.A.R..950", nullptr, "ZHM"},
    {"Chinese_Macao S.A.R..950", nullptr, "ZHM"},
};

/* Applied to names returned: the letter between the two parts is not ASCII. */
static const LocaleMapEntry locale_map_result[] = {
    {"Norwegian (Bokm", "l)_Norway", "Norwegian_Norway"},
    {"Norwegian Bokm", "l_Norway", "Norwegian_Norway"},
};

static char rewritten_name[MAX_LOCALE_NAME_LEN];

/*
 * The name with the first matching repair applied (in the shared static buffer), the name
 * itself when nothing matches, or null when the repaired name would not fit.
 */
static const char *
map_locale(const LocaleMapEntry *map, size_t entries, const char *locale)
{
    for (size_t i = 0; i < entries; i++) {
        const char *match_start = strstr(locale, map[i].start);
        if (match_start == nullptr)
            continue;

        const char *match_end = match_start + strlen(map[i].start);
        if (map[i].end != nullptr) {
            const char *end = strstr(match_end, map[i].end);
            if (end == nullptr)
                continue;
            match_end = end + strlen(map[i].end);
        }

        size_t prefix_length = match_start - locale;
        size_t replacement_length = strlen(map[i].replacement);
        size_t suffix_length = strlen(match_end);
        if (prefix_length + replacement_length + suffix_length + 1 > MAX_LOCALE_NAME_LEN)
            return nullptr;

        /* The suffix may live in the same buffer when a result is rewritten. */
        memmove(rewritten_name + prefix_length + replacement_length, match_end,
                suffix_length + 1);
        memmove(rewritten_name, locale, prefix_length);
        memcpy(rewritten_name + prefix_length, map[i].replacement, replacement_length);
        return rewritten_name;
    }
    return locale;
}

char *
qzwin32_setlocale(int category, const char *locale)
{
    const char *argument = locale;

    if (locale != nullptr) {
        argument = map_locale(locale_map_argument, lengthof(locale_map_argument), locale);
        if (argument == nullptr)
            return nullptr;
    }

    const char *result = setlocale(category, argument);
    if (result == nullptr)
        return nullptr;

    return (char *) map_locale(locale_map_result, lengthof(locale_map_result), result);
}

void
qz_localeconv_free(struct lconv *lconv)
{
    char **strings[] = {
        &lconv->decimal_point,     &lconv->thousands_sep,     &lconv->grouping,
        &lconv->int_curr_symbol,   &lconv->currency_symbol,   &lconv->mon_decimal_point,
        &lconv->mon_thousands_sep, &lconv->mon_grouping,      &lconv->positive_sign,
        &lconv->negative_sign,
    };

    for (char **member : strings) {
        free(*member);
        *member = nullptr;
    }
}

/* Copies one text item of locale into *member; false when out of memory. */
static bool
copy_item(char **member, nl_item item, locale_t locale)
{
    *member = strdup(nl_langinfo_l(item, locale));
    return *member != nullptr;
}

/*
 * One single-byte item; the library marks an unspecified value with the byte 0xFF, which
 * the conventions record shows as CHAR_MAX.
 */
static char
byte_item(nl_item item, locale_t locale)
{
    char value = *nl_langinfo_l(item, locale);

    return value == (char) 0xFF ? CHAR_MAX : value;
}

static bool
copy_monetary(struct lconv *output, locale_t locale)
{
    output->int_frac_digits = byte_item(INT_FRAC_DIGITS, locale);
    output->frac_digits = byte_item(FRAC_DIGITS, locale);
    output->p_cs_precedes = byte_item(P_CS_PRECEDES, locale);
    output->p_sep_by_space = byte_item(P_SEP_BY_SPACE, locale);
    output->n_cs_precedes = byte_item(N_CS_PRECEDES, locale);
    output->n_sep_by_space = byte_item(N_SEP_BY_SPACE, locale);
    output->p_sign_posn = byte_item(P_SIGN_POSN, locale);
    output->n_sign_posn = byte_item(N_SIGN_POSN, locale);

    return copy_item(&output->int_curr_symbol, INT_CURR_SYMBOL, locale) &&
           copy_item(&output->currency_symbol, CURRENCY_SYMBOL, locale) &&
           copy_item(&output->mon_decimal_point, MON_DECIMAL_POINT, locale) &&
           copy_item(&output->mon_thousands_sep, MON_THOUSANDS_SEP, locale) &&
           copy_item(&output->mon_grouping, MON_GROUPING, locale) &&
           copy_item(&output->positive_sign, POSITIVE_SIGN, locale) &&
           copy_item(&output->negative_sign, NEGATIVE_SIGN, locale);
}

static bool
copy_numeric(struct lconv *output, locale_t locale)
{
    return copy_item(&output->decimal_point, RADIXCHAR, locale) &&
           copy_item(&output->thousands_sep, THOUSEP, locale) &&
           copy_item(&output->grouping, GROUPING, locale);
}

int
qz_localeconv_r(const char *lc_monetary, const char *lc_numeric, struct lconv *output)
{
    memset(output, 0, sizeof(*output));

    locale_t monetary = newlocale(LC_ALL_MASK, lc_monetary, (locale_t) 0);
    if (monetary == (locale_t) 0)
        return -1;
    bool copied = copy_monetary(output, monetary);
    freelocale(monetary);
    if (!copied) {
        qz_localeconv_free(output);
        errno = ENOMEM;
        return -1;
    }

    locale_t numeric = newlocale(LC_ALL_MASK, lc_numeric, (locale_t) 0);
    if (numeric == (locale_t) 0) {
        int saved_errno = errno;
        qz_localeconv_free(output);
        errno = saved_errno;
        return -1;
    }
    copied = copy_numeric(output, numeric);
    freelocale(numeric);
    if (!copied) {
        qz_localeconv_free(output);
        errno = ENOMEM;
        return -1;
    }
    return 0;
}
