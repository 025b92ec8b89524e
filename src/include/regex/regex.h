/*
 * regex/regex.h
 *    The regular-expression engine: compile a pattern of wide characters, run it over a
 *    subject of wide characters, describe an error code, free a compiled pattern.
 *
 * PLACEHOLDER until the regular-expression engine exists: patterns are compiled by the C++
 * library's ECMAScript engine, which reads the common advanced syntax (groups, classes,
 * anchors, quantifiers, escapes such as \d and \w) but not every form of it.
 *
 * Positions in matches count wide characters from the start of the subject.
 */
#ifndef REGEX_REGEX_H
#define REGEX_REGEX_H

#include "mb/qz_wchar.h"

/* A compiled pattern; re_nsub is its number of capture groups. */
typedef struct qz_regex_t
{
    size_t re_nsub;
    void *re_guts; /* the engine's own state */
} qz_regex_t;

/* A match's extent, -1 for a group that took no part. */
typedef long regoff_t;
typedef struct qz_regmatch_t
{
    regoff_t rm_so;
    regoff_t rm_eo;
} qz_regmatch_t;

/* Compile flags. */
#define REG_ADVANCED 000003
#define REG_ICASE 000010

/* Result codes. */
#define REG_OKAY 0
#define REG_NOMATCH 1
#define REG_BADPAT 2
#define REG_ESPACE 12

/* REG_OKAY, or an error code; on error nothing needs freeing. */
int qz_regcomp(qz_regex_t *re, const qz_wchar *string, size_t len, int flags, Oid collation);
/*
 * Runs the pattern over the subject from position search_start; fills nmatch entries of
 * pmatch (the whole match first, then the groups). REG_OKAY, REG_NOMATCH or an error code.
 */
int qz_regexec(qz_regex_t *re, const qz_wchar *string, size_t len, size_t search_start,
               void *details, size_t nmatch, qz_regmatch_t pmatch[], int flags);
/* Writes the code's message into errbuf (cut to errbuf_size); the length it needed. */
size_t qz_regerror(int errcode, const qz_regex_t *re, char *errbuf, size_t errbuf_size);
void qz_regfree(qz_regex_t *re);

#endif /* REGEX_REGEX_H */
