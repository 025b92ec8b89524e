/*
 * common/unicode_category.h
 *    General categories, binary properties and character classes of Unicode code points,
 *    independent of the operating system's locale. Shared by the server and the client
 *    programs; nothing here allocates or raises.
 */
#ifndef COMMON_UNICODE_CATEGORY_H
#define COMMON_UNICODE_CATEGORY_H

#include "mb/qz_wchar.h"

/* General categories; code points that are not assigned are QZ_U_UNASSIGNED (Cn). */
typedef enum qz_unicode_category
{
    QZ_U_UNASSIGNED = 0,           /* Cn */
    QZ_U_UPPERCASE_LETTER = 1,     /* Lu */
    QZ_U_LOWERCASE_LETTER = 2,     /* Ll */
    QZ_U_TITLECASE_LETTER = 3,     /* Lt */
    QZ_U_MODIFIER_LETTER = 4,      /* Lm */
    QZ_U_OTHER_LETTER = 5,         /* Lo */
    QZ_U_NONSPACING_MARK = 6,      /* Mn */
    QZ_U_ENCLOSING_MARK = 7,       /* Me */
    QZ_U_SPACING_MARK = 8,         /* Mc */
    QZ_U_DECIMAL_NUMBER = 9,       /* Nd */
    QZ_U_LETTER_NUMBER = 10,       /* Nl */
    QZ_U_OTHER_NUMBER = 11,        /* No */
    QZ_U_SPACE_SEPARATOR = 12,     /* Zs */
    QZ_U_LINE_SEPARATOR = 13,      /* Zl */
    QZ_U_PARAGRAPH_SEPARATOR = 14, /* Zp */
    QZ_U_CONTROL = 15,             /* Cc */
    QZ_U_FORMAT = 16,              /* Cf */
    QZ_U_PRIVATE_USE = 17,         /* Co */
    QZ_U_SURROGATE = 18,           /* Cs */
    QZ_U_DASH_PUNCTUATION = 19,    /* Pd */
    QZ_U_OPEN_PUNCTUATION = 20,    /* Ps */
    QZ_U_CLOSE_PUNCTUATION = 21,   /* Pe */
    QZ_U_CONNECTOR_PUNCTUATION = 22, /* Pc */
    QZ_U_OTHER_PUNCTUATION = 23,   /* Po */
    QZ_U_MATH_SYMBOL = 24,         /* Sm */
    QZ_U_CURRENCY_SYMBOL = 25,     /* Sc */
    QZ_U_MODIFIER_SYMBOL = 26,     /* Sk */
    QZ_U_OTHER_SYMBOL = 27,        /* So */
    QZ_U_INITIAL_PUNCTUATION = 28, /* Pi */
    QZ_U_FINAL_PUNCTUATION = 29    /* Pf */
} qz_unicode_category;

/* The Unicode version of the character tables, major.minor ("15.0"). */
extern QZ_EXPORT const char unicode_tables_version[];

qz_unicode_category unicode_category(qz_wchar code);
/* The two-letter abbreviation ("??" for a value that is no category). */
const char *unicode_category_abbrev(qz_unicode_category category);
/* The long name ("Unrecognized" for a value that is no category). */
const char *unicode_category_string(qz_unicode_category category);

/* Binary properties. Cased is Lt, Lowercase or Uppercase. */
bool qz_u_prop_alphabetic(qz_wchar code);
bool qz_u_prop_lowercase(qz_wchar code);
bool qz_u_prop_uppercase(qz_wchar code);
bool qz_u_prop_cased(qz_wchar code);
bool qz_u_prop_case_ignorable(qz_wchar code);
bool qz_u_prop_white_space(qz_wchar code);
bool qz_u_prop_hex_digit(qz_wchar code);
bool qz_u_prop_join_control(qz_wchar code);

/* Character classes; posix selects the ASCII-only meaning where the two differ. */
bool qz_u_isdigit(qz_wchar code, bool posix);
bool qz_u_isalpha(qz_wchar code);
bool qz_u_isalnum(qz_wchar code, bool posix);
bool qz_u_isword(qz_wchar code);
bool qz_u_isupper(qz_wchar code);
bool qz_u_islower(qz_wchar code);
bool qz_u_isblank(qz_wchar code);
bool qz_u_iscntrl(qz_wchar code);
bool qz_u_isgraph(qz_wchar code);
bool qz_u_isprint(qz_wchar code);
bool qz_u_ispunct(qz_wchar code, bool posix);
bool qz_u_isspace(qz_wchar code);
bool qz_u_isxdigit(qz_wchar code, bool posix);

#endif /* COMMON_UNICODE_CATEGORY_H */
