/*
 * utils/qz_locale.h
 *    Process-wide locale categories.
 */
#ifndef UTILS_QZ_LOCALE_H
#define UTILS_QZ_LOCALE_H

/* The messages category, handled without the C library. */
#define QZ_LC_MESSAGES_CATEGORY LC_MESSAGES

char *qz_perm_setlocale(int category, const char *locale);

/* Sets up the database's default collation from its catalog row. */
void init_database_collation(void);

/* The version the provider reports for the locale now, or null when it reports none. */
char *get_collation_actual_version(char collprovider, const char *collcollate);

#endif /* UTILS_QZ_LOCALE_H */
