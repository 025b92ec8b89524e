/*
 * utils/formatting.h
 *    Case mapping of strings: under a collation, for SQL functions and localized names, and
 *    by ASCII rules only, for keywords that must not depend on the locale. Every routine
 *    takes bytes that need not be terminated and returns a new terminated string in the
 *    current memory context, or null for a null string.
 */
#ifndef UTILS_FORMATTING_H
#define UTILS_FORMATTING_H

/* Under the collation collid; 0 (no collation settled) is an ERROR. */
char *str_tolower(const char *buff, size_t nbytes, Oid collid);
char *str_toupper(const char *buff, size_t nbytes, Oid collid);
char *str_initcap(const char *buff, size_t nbytes, Oid collid);
/* Unicode case folding; an ERROR unless the database encoding is UTF-8. */
char *str_casefold(const char *buff, size_t nbytes, Oid collid);

/* The same for a terminated string. */
char *str_tolower_z(const char *buff, Oid collid);
char *str_toupper_z(const char *buff, Oid collid);
char *str_initcap_z(const char *buff, Oid collid);

/* ASCII letters only; other bytes, multibyte characters included, pass unchanged. */
char *asc_tolower(const char *buff, size_t nbytes);
char *asc_toupper(const char *buff, size_t nbytes);
char *asc_initcap(const char *buff, size_t nbytes);

char *asc_tolower_z(const char *buff);
char *asc_toupper_z(const char *buff);

#endif /* UTILS_FORMATTING_H */
