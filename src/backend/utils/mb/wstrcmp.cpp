/*
 * wstrcmp.cpp
 *    Comparisons and length over zero-terminated strings of wide characters, used by the
 *    regular-expression engine to compare its wide-character input with ASCII names.
 *
 * Each comparison stops at the first difference or after the terminator and returns the
 * difference of the two elements there.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"

/*
 * Bytes are widened as signed characters, so a byte of 0x80 or above never equals a wide
 * character of the Unicode range.
 */
int
qz_char_and_wchar_strcmp(const char *s1, const qz_wchar *s2)
{
    while ((qz_wchar) *s1 == *s2) {
        if (*s1 == '\0')
            return 0;
        s1++;
        s2++;
    }
    return (int) ((qz_wchar) *s1 - *s2);
}

int
qz_char_and_wchar_strncmp(const char *s1, const qz_wchar *s2, size_t n)
{
    for (; n > 0; n--, s1++, s2++) {
        qz_wchar c1 = (unsigned char) *s1;

        if (c1 != *s2)
            return (int) (c1 - *s2);
        if (c1 == 0)
            return 0;
    }
    return 0;
}

int
qz_wchar_strncmp(const qz_wchar *s1, const qz_wchar *s2, size_t n)
{
    for (; n > 0; n--, s1++, s2++) {
        if (*s1 != *s2)
            return (int) (*s1 - *s2);
        if (*s1 == 0)
            return 0;
    }
    return 0;
}

size_t
qz_wchar_strlen(const qz_wchar *str)
{
    const qz_wchar *s = str;

    while (*s != 0)
        s++;
    return (size_t) (s - str);
}
