/*
 * utils/qz_locale.h
 *    Process-wide locale categories, and the locale objects through which every operation that
 *    depends on a collation compares, sorts and maps case: one object per collation, built
 *    from its catalog row on first use and kept for the life of the process.
 */
#ifndef UTILS_QZ_LOCALE_H
#define UTILS_QZ_LOCALE_H

#include <sys/types.h>

/* The ICU collator an ICU object holds; only the ICU provider looks inside. */
struct UCollator;

/* The messages category, handled without the C library. */
#define QZ_LC_MESSAGES_CATEGORY LC_MESSAGES

/* The setting icu_validation_level: a message level, or -1 for "disabled". */
extern QZ_EXPORT int icu_validation_level;

typedef struct qz_locale_struct *qz_locale_t;

/*
 * The collate methods of one kind of object. Lengths are byte counts in the database
 * encoding; -1 means NUL-terminated.
 */
typedef struct CollateOps
{
    /* Negative, zero or positive as the first string sorts before, equal to or after. */
    int (*strncoll)(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                    qz_locale_t locale);
    /*
     * The length of the whole sort key, terminator not counted; when it is at least destsize
     * the destination holds nothing usable and the caller retries with a larger one.
     */
    size_t (*strnxfrm)(char *dest, size_t destsize, const char *src, ssize_t srclen,
                       qz_locale_t locale);
    /* Writes at most destsize leading bytes of the sort key, unterminated; optional. */
    size_t (*strnxfrm_prefix)(char *dest, size_t destsize, const char *src, ssize_t srclen,
                              qz_locale_t locale);
    /* Keys from strnxfrm order exactly as strncoll does. */
    bool strxfrm_trusted;
} CollateOps;

/*
 * One locale object. Callers never change it; nothing in it is ever freed or closed.
 * Invariant: collate_ops is null exactly when collate_bytewise is set.
 */
struct qz_locale_struct
{
    char provider;         /* 'b' builtin, 'c' C library, 'i' ICU */
    bool deterministic;    /* equal under the collation implies byte-equal */
    bool collate_bytewise; /* comparison is plain byte order */
    bool ctype_ascii;      /* character classes and case follow ASCII only */
    bool is_db_default;
    const CollateOps *collate_ops;
    union
    {
        struct
        {
            const char *builtin_name;
            bool builtin_full_casemap;
        } builtin;
        struct
        {
            void *libc_handle; /* the C library's locale_t; null for "C" and "POSIX" */
        } libc;
        struct
        {
            const char *icu_name;
            struct UCollator *icu_collator;
        } icu;
    } info;
};

char *qz_perm_setlocale(int category, const char *locale);

/*
 * The monetary and numeric conventions of the current lc_monetary and lc_numeric settings,
 * with their texts in the database encoding; rebuilt when either setting has changed. The
 * record belongs to the cache: callers read it and do not keep it across a change of those
 * settings.
 */
struct lconv *QZLC_localeconv(void);

/*
 * The locale object of a valid collation (never 0), built on first use. 100 answers the
 * database default's object, null until init_database_collation has run.
 */
qz_locale_t qz_newlocale_from_collation(Oid collid);

/* Sets up the database's default collation from its catalog row. */
void init_database_collation(void);

/*
 * The version the provider reports for the locale now, or null when it keeps none or the
 * provider letter is unknown. The caller must not change or free the result.
 */
char *get_collation_actual_version(char collprovider, const char *collcollate);

/* The collate dispatchers; a caller tests collate_bytewise first and compares bytes itself. */
int qz_strcoll(const char *arg1, const char *arg2, qz_locale_t locale);
int qz_strncoll(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                qz_locale_t locale);
size_t qz_strxfrm(char *dest, const char *src, size_t destsize, qz_locale_t locale);
size_t qz_strnxfrm(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale);
size_t qz_strxfrm_prefix(char *dest, const char *src, size_t destsize, qz_locale_t locale);
size_t qz_strnxfrm_prefix(char *dest, size_t destsize, const char *src, ssize_t srclen,
                          qz_locale_t locale);
bool qz_strxfrm_enabled(qz_locale_t locale);
bool qz_strxfrm_prefix_enabled(qz_locale_t locale);

/*
 * The case-mapping dispatchers, by provider. Each returns the byte length of the mapped
 * string, terminator not counted; when length + 1 exceeds destsize nothing usable was
 * written and the caller calls again with at least length + 1 bytes.
 */
size_t qz_strlower(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale);
size_t qz_strupper(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale);
size_t qz_strtitle(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale);
size_t qz_strfold(char *dest, size_t destsize, const char *src, ssize_t srclen,
                  qz_locale_t locale);

/* The builtin provider. */
int builtin_locale_encoding(const char *locale);
const char *builtin_validate_locale(int encoding, const char *locale);
qz_locale_t create_qz_locale_builtin(Oid collid, MemoryContext context);
const char *get_collation_actual_version_builtin(const char *collcollate);
size_t strlower_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen,
                        qz_locale_t locale);
size_t strupper_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen,
                        qz_locale_t locale);
size_t strtitle_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen,
                        qz_locale_t locale);
size_t strfold_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen,
                       qz_locale_t locale);

/* The C-library provider. */
qz_locale_t create_qz_locale_libc(Oid collid, MemoryContext context);
/* The C library's release for a locale it knows; null for "C", "POSIX", "C.*" and others. */
char *get_collation_actual_version_libc(const char *collcollate);
/* Reports, from errno, that the C library could not create a handle for the locale. */
qz_noreturn void report_newlocale_failure(const char *localename);
int strncoll_libc(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                  qz_locale_t locale);
int strncoll_libc_win32_utf8(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                             qz_locale_t locale);
size_t strnxfrm_libc(char *dest, size_t destsize, const char *src, ssize_t srclen,
                     qz_locale_t locale);
/* Case mapping; the C library has no folding, so strlower_libc serves it too. */
size_t strlower_libc(char *dest, size_t destsize, const char *src, ssize_t srclen,
                     qz_locale_t locale);
size_t strupper_libc(char *dest, size_t destsize, const char *src, ssize_t srclen,
                     qz_locale_t locale);
size_t strtitle_libc(char *dest, size_t destsize, const char *src, ssize_t srclen,
                     qz_locale_t locale);
/*
 * Database text to wide characters: at most tolen units, terminated when they fit; returns
 * the units before the terminator. Without a locale object the process's LC_CTYPE applies.
 * Text that cannot be converted is an ERROR.
 */
size_t char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen,
                  qz_locale_t locale);
/*
 * A terminated wide string to database text in at most tolen bytes (terminator included for
 * a UTF-8 database); returns the bytes before the terminator, or -1 (as a size) on failure.
 */
size_t wchar2char(char *to, const wchar_t *from, size_t tolen, qz_locale_t locale);

/* The ICU provider. */
struct UCollator *qz_ucol_open(const char *loc_str);
struct UCollator *make_icu_collator(const char *iculocstr, const char *icurules);
qz_locale_t create_qz_locale_icu(Oid collid, MemoryContext context);
char *get_collation_actual_version_icu(const char *collcollate);
/* The name as a BCP 47 tag, or null (reported at elevel when it is positive). */
char *icu_language_tag(const char *loc_str, int elevel);
/* Reports an unknown language at icu_validation_level, then checks a collator opens. */
void icu_validate_locale(const char *loc_str);
size_t strlower_icu(char *dest, size_t destsize, const char *src, ssize_t srclen,
                    qz_locale_t locale);
size_t strupper_icu(char *dest, size_t destsize, const char *src, ssize_t srclen,
                    qz_locale_t locale);
size_t strtitle_icu(char *dest, size_t destsize, const char *src, ssize_t srclen,
                    qz_locale_t locale);
size_t strfold_icu(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale);

#endif /* UTILS_QZ_LOCALE_H */
