/*
 * port/qz_strings.h
 *    Locale-independent case folding and comparison, bounded string copy and append, and
 *    the quoting of text for single-quoted string literals.
 *
 * The case routines fold ASCII letters by arithmetic, so that keywords and identifiers
 * compare the same under every locale; only bytes with the high bit set go through the C
 * library's current locale.
 */
#ifndef PORT_QZ_STRINGS_H
#define PORT_QZ_STRINGS_H

int qz_strcasecmp(const char *s1, const char *s2);
int qz_strncasecmp(const char *s1, const char *s2, size_t n);
unsigned char qz_toupper(unsigned char ch);
unsigned char qz_tolower(unsigned char ch);
unsigned char qz_ascii_toupper(unsigned char ch);
unsigned char qz_ascii_tolower(unsigned char ch);

/*
 * strlcpy/strlcat: copy or append without overrunning size bytes, always terminating when
 * there is room; the result is the length the untruncated result would have. The C library
 * supplies them from version 2.38 on.
 */
#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 38)
size_t strlcpy(char *dst, const char *src, size_t size);
size_t strlcat(char *dst, const char *src, size_t size);
#define QZ_OWN_STRLCPY 1
#endif

/* A new malloc'ed copy of src with every "'" and "\" doubled; null when out of memory. */
char *escape_single_quotes_ascii(const char *src);

#endif /* PORT_QZ_STRINGS_H */
