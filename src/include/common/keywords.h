/*
 * common/keywords.h
 *    The SQL keyword list with each keyword's category and bare-label flag.
 *
 * The list, its categories and its flags are generated at build time from
 * parser/kwlist.txt, the one list of SQL keywords; the scanner maps the same indexes to the
 * grammar's tokens. Client programs carry the same tables to decide when a name needs
 * quoting.
 */
#ifndef COMMON_KEYWORDS_H
#define COMMON_KEYWORDS_H

#include "common/kwlookup.h"

/* Keyword categories: where a keyword may stand as a name. */
#define UNRESERVED_KEYWORD 0     /* everywhere a name may stand */
#define COL_NAME_KEYWORD 1       /* a column or table name, not a function or type name */
#define TYPE_FUNC_NAME_KEYWORD 2 /* a function or type name, not a column name */
#define RESERVED_KEYWORD 3       /* only an output label after AS, or after a dot */

extern QZ_EXPORT const KeywordList ScanKeywords;
/* One entry per keyword of ScanKeywords, in its order. */
extern QZ_EXPORT const uint8 ScanKeywordCategories[];
/* True when the keyword may stand as an output-column label without AS. */
extern QZ_EXPORT const bool ScanKeywordBareLabel[];

#endif /* COMMON_KEYWORDS_H */
