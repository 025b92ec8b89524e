/*
 * unicode_category.cpp
 *    General categories, binary properties and character classes of code points.
 *
 * Relies on the generated tables of common/unicode_tables.h: the 128-entry ASCII table and,
 * from U+0080 up, sorted range tables searched by binary search. Code points below U+0080
 * never touch a range table; code points in no range (including those above U+10FFFF) are
 * unassigned and have no property.
 *
 * Built for the server and for the client programs; nothing here allocates or raises.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/unicode_category.h"
#include "common/unicode_tables.h"

#define CATEGORY_MASK(category) (1u << (category))

/* Categories of the punctuation classes. */
#define PUNCTUATION_MASK                                                                     \
    (CATEGORY_MASK(QZ_U_DASH_PUNCTUATION) | CATEGORY_MASK(QZ_U_OPEN_PUNCTUATION) |           \
     CATEGORY_MASK(QZ_U_CLOSE_PUNCTUATION) | CATEGORY_MASK(QZ_U_CONNECTOR_PUNCTUATION) |     \
     CATEGORY_MASK(QZ_U_OTHER_PUNCTUATION) | CATEGORY_MASK(QZ_U_INITIAL_PUNCTUATION) |       \
     CATEGORY_MASK(QZ_U_FINAL_PUNCTUATION))
#define SYMBOL_MASK                                                                          \
    (CATEGORY_MASK(QZ_U_MATH_SYMBOL) | CATEGORY_MASK(QZ_U_CURRENCY_SYMBOL) |                 \
     CATEGORY_MASK(QZ_U_MODIFIER_SYMBOL) | CATEGORY_MASK(QZ_U_OTHER_SYMBOL))
#define WORD_CATEGORY_MASK                                                                   \
    (CATEGORY_MASK(QZ_U_NONSPACING_MARK) | CATEGORY_MASK(QZ_U_ENCLOSING_MARK) |              \
     CATEGORY_MASK(QZ_U_SPACING_MARK) | CATEGORY_MASK(QZ_U_DECIMAL_NUMBER) |                 \
     CATEGORY_MASK(QZ_U_CONNECTOR_PUNCTUATION))

static const char *const category_abbreviations[] = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
    "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf",
};

static const char *const category_names[] = {
    "Unassigned",
    "Uppercase_Letter",
    "Lowercase_Letter",
    "Titlecase_Letter",
    "Modifier_Letter",
    "Other_Letter",
    "Nonspacing_Mark",
    "Enclosing_Mark",
    "Spacing_Mark",
    "Decimal_Number",
    "Letter_Number",
    "Other_Number",
    "Space_Separator",
    "Line_Separator",
    "Paragraph_Separator",
    "Control",
    "Format",
    "Private_Use",
    "Surrogate",
    "Dash_Punctuation",
    "Open_Punctuation",
    "Close_Punctuation",
    "Connector_Punctuation",
    "Other_Punctuation",
    "Math_Symbol",
    "Currency_Symbol",
    "Modifier_Symbol",
    "Other_Symbol",
    "Initial_Punctuation",
    "Final_Punctuation",
};

#define CATEGORY_COUNT ((int) lengthof(category_names))
static_assert(lengthof(category_abbreviations) == lengthof(category_names));

bool
unicode_range_contains(const UnicodeRangeTable *table, qz_wchar code)
{
    if (table->count == 0 || code < table->ranges[0].first ||
        code > table->ranges[table->count - 1].last)
        return false;

    int low = 0;
    int high = table->count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const UnicodeRange *range = &table->ranges[middle];

        if (range->last < code)
            low = middle + 1;
        else if (range->first > code)
            high = middle - 1;
        else
            return true;
    }
    return false;
}

qz_unicode_category
unicode_category(qz_wchar code)
{
    if (code < 0x80)
        return (qz_unicode_category) unicode_ascii_table[code].category;

    int low = 0;
    int high = unicode_category_range_count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const UnicodeCategoryRange *range = &unicode_category_ranges[middle];

        if (range->last < code)
            low = middle + 1;
        else if (range->first > code)
            high = middle - 1;
        else
            return (qz_unicode_category) range->category;
    }
    return QZ_U_UNASSIGNED;
}

const char *
unicode_category_abbrev(qz_unicode_category category)
{
    if ((int) category < 0 || (int) category >= CATEGORY_COUNT)
        return "??";
    return category_abbreviations[category];
}

const char *
unicode_category_string(qz_unicode_category category)
{
    if ((int) category < 0 || (int) category >= CATEGORY_COUNT)
        return "Unrecognized";
    return category_names[category];
}

/* A property from the ASCII table's bit below U+0080, from its range table above. */
static inline bool
has_property(qz_wchar code, uint8 ascii_bit, const UnicodeRangeTable *ranges)
{
    if (code < 0x80)
        return (unicode_ascii_table[code].properties & ascii_bit) != 0;
    return unicode_range_contains(ranges, code);
}

static inline bool
category_in(qz_wchar code, uint32 mask)
{
    return (CATEGORY_MASK(unicode_category(code)) & mask) != 0;
}

bool
qz_u_prop_alphabetic(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_ALPHABETIC, &unicode_alphabetic);
}

bool
qz_u_prop_lowercase(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_LOWERCASE, &unicode_lowercase);
}

bool
qz_u_prop_uppercase(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_UPPERCASE, &unicode_uppercase);
}

bool
qz_u_prop_cased(qz_wchar code)
{
    if (code < 0x80)
        return (unicode_ascii_table[code].properties & UNICODE_PROP_CASED) != 0;
    return unicode_category(code) == QZ_U_TITLECASE_LETTER || qz_u_prop_lowercase(code) ||
           qz_u_prop_uppercase(code);
}

bool
qz_u_prop_case_ignorable(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_CASE_IGNORABLE, &unicode_case_ignorable);
}

bool
qz_u_prop_white_space(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_WHITE_SPACE, &unicode_white_space);
}

bool
qz_u_prop_hex_digit(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_HEX_DIGIT, &unicode_hex_digit);
}

bool
qz_u_prop_join_control(qz_wchar code)
{
    return has_property(code, UNICODE_PROP_JOIN_CONTROL, &unicode_join_control);
}

bool
qz_u_isdigit(qz_wchar code, bool posix)
{
    if (posix)
        return code >= '0' && code <= '9';
    return unicode_category(code) == QZ_U_DECIMAL_NUMBER;
}

bool
qz_u_isalpha(qz_wchar code)
{
    return qz_u_prop_alphabetic(code);
}

bool
qz_u_isalnum(qz_wchar code, bool posix)
{
    return qz_u_isalpha(code) || qz_u_isdigit(code, posix);
}

bool
qz_u_isword(qz_wchar code)
{
    return category_in(code, WORD_CATEGORY_MASK) || qz_u_prop_alphabetic(code) ||
           qz_u_prop_join_control(code);
}

bool
qz_u_isupper(qz_wchar code)
{
    return qz_u_prop_uppercase(code);
}

bool
qz_u_islower(qz_wchar code)
{
    return qz_u_prop_lowercase(code);
}

bool
qz_u_isblank(qz_wchar code)
{
    return code == '\t' || unicode_category(code) == QZ_U_SPACE_SEPARATOR;
}

bool
qz_u_iscntrl(qz_wchar code)
{
    return unicode_category(code) == QZ_U_CONTROL;
}

bool
qz_u_isgraph(qz_wchar code)
{
    const uint32 not_graphic =
        CATEGORY_MASK(QZ_U_UNASSIGNED) | CATEGORY_MASK(QZ_U_CONTROL) | CATEGORY_MASK(QZ_U_SURROGATE);

    return !category_in(code, not_graphic) && !qz_u_prop_white_space(code);
}

bool
qz_u_isprint(qz_wchar code)
{
    if (unicode_category(code) == QZ_U_CONTROL)
        return false;
    return qz_u_isgraph(code) || qz_u_isblank(code);
}

bool
qz_u_ispunct(qz_wchar code, bool posix)
{
    if (posix)
        return category_in(code, PUNCTUATION_MASK | SYMBOL_MASK) && !qz_u_prop_alphabetic(code);
    return category_in(code, PUNCTUATION_MASK);
}

bool
qz_u_isspace(qz_wchar code)
{
    return qz_u_prop_white_space(code);
}

bool
qz_u_isxdigit(qz_wchar code, bool posix)
{
    if (posix)
        return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'F') ||
               (code >= 'a' && code <= 'f');
    return unicode_category(code) == QZ_U_DECIMAL_NUMBER || qz_u_prop_hex_digit(code);
}
