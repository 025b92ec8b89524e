/*
 * qzstrcasecmp.cpp
 *    Case-insensitive comparison and case folding that do not depend on the locale for
 *    ASCII: SQL keywords and identifiers must compare the same under every locale.
 *
 * Relies on: the C library's case tables only for bytes with the high bit set, which
 * belong to the current character-type locale.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cctype>

#define IS_HIGHBIT_SET(ch) ((unsigned char) (ch) & 0x80)

static inline unsigned char
fold_to_lower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch + ('a' - 'A');
    if (IS_HIGHBIT_SET(ch) && isupper(ch))
        return (unsigned char) tolower(ch);
    return ch;
}

int
qz_strcasecmp(const char *s1, const char *s2)
{
    for (;;) {
        unsigned char ch1 = (unsigned char) *s1++;
        unsigned char ch2 = (unsigned char) *s2++;

        if (ch1 != ch2) {
            ch1 = fold_to_lower(ch1);
            ch2 = fold_to_lower(ch2);
            if (ch1 != ch2)
                return (int) ch1 - (int) ch2;
        }
        if (ch1 == 0)
            return 0;
    }
}

int
qz_strncasecmp(const char *s1, const char *s2, size_t n)
{
    for (; n > 0; n--) {
        unsigned char ch1 = (unsigned char) *s1++;
        unsigned char ch2 = (unsigned char) *s2++;

        if (ch1 != ch2) {
            ch1 = fold_to_lower(ch1);
            ch2 = fold_to_lower(ch2);
            if (ch1 != ch2)
                return (int) ch1 - (int) ch2;
        }
        if (ch1 == 0)
            return 0;
    }
    return 0;
}

unsigned char
qz_toupper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        return ch - ('a' - 'A');
    if (IS_HIGHBIT_SET(ch) && islower(ch))
        return (unsigned char) toupper(ch);
    return ch;
}

unsigned char
qz_tolower(unsigned char ch)
{
    return fold_to_lower(ch);
}

unsigned char
qz_ascii_toupper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        return ch - ('a' - 'A');
    return ch;
}

unsigned char
qz_ascii_tolower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch + ('a' - 'A');
    return ch;
}
