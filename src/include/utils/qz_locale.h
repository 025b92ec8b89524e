/*
 * utils/qz_locale.h
 *    Process-wide locale categories.
 */
#ifndef UTILS_QZ_LOCALE_H
#define UTILS_QZ_LOCALE_H

/* The messages category, handled without the C library. */
#define QZ_LC_MESSAGES_CATEGORY LC_MESSAGES

char *qz_perm_setlocale(int category, const char *locale);

#endif /* UTILS_QZ_LOCALE_H */
