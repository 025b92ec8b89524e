/*
 * utils/varlena.h
 *    Text values: conversions between C strings and text, string comparison under a
 *    collation and the sort support of string types, the string aggregate's state, and the
 *    splitting of identifier, setting and directory lists.
 */
#ifndef UTILS_VARLENA_H
#define UTILS_VARLENA_H

#include "lib/stringinfo.h"
#include "nodes/qz_list.h"
#include "varatt.h"

struct FunctionCallRecord;
struct SortSupportData;

/* A new text value holding the string; a new zero-terminated copy of a text value's bytes. */
text *cstring_to_text(const char *string);
text *cstring_to_text_with_len(const char *string, int length);
char *text_to_cstring(const text *value);

/*
 * Copies a text value into dst as a zero-terminated string of at most dst_len - 1 bytes, cut
 * back to a whole character; writes nothing when dst_len is 0.
 */
void text_to_cstring_buffer(const text *src, char *dst, size_t dst_len);

/* Appends the data bytes of a detoasted text value. */
void append_text_bytes(StringInfo buffer, const text *value);

#define CStringGetTextDatum(s) PointerGetDatum(cstring_to_text(s))
#define TextDatumGetCString(d) text_to_cstring((text *) DatumGetPointer(d))

/* Raises the missing-collation error (42P22) for collation 0. */
void check_collation_set(Oid collid);
/*
 * The locale object of a collation that check_collation_set accepted; the database default
 * collation before the process has connected to its database answers as the C collation.
 */
struct qz_locale_struct *string_collation_locale(Oid collid);
/*
 * Whether a call's first two arguments hold the same bytes. Unequal sizes are seen in the
 * headers, so nothing is fetched or decompressed for them.
 */
bool varlena_arguments_bytes_equal(struct FunctionCallRecord *fcinfo);

/*
 * Compares two strings of the given lengths under a collation: negative, zero or positive.
 * Under a deterministic collation only equal bytes compare equal.
 */
int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid);

/* varstr_cmp of the data of two detoasted text values. */
int text_collated_cmp(const text *arg1, const text *arg2, Oid collid);

/*
 * Fills a sort-support record for keys of the string type typid (text, name, blank-padded
 * and other varlena strings) under a collation, with abbreviated keys when the record asks
 * for them and the collation's sort keys can be trusted. Private state is allocated in the
 * current memory context, which must live as long as the sort.
 */
void varstr_sortsupport(struct SortSupportData *ssup, Oid typid, Oid collid);

/* A new, empty state of a string aggregate in the aggregate's memory context. */
StringInfo makeStringAggState(struct FunctionCallRecord *fcinfo);

/*
 * The edit distance between two strings of the server encoding, counted in characters, with
 * the costs of inserting, deleting and substituting one character. Unless trusted, either
 * string longer than 255 characters is an ERROR (an empty one never is).
 */
int varstr_levenshtein(const char *source, int slen, const char *target, int tlen, int ins_c,
                       int del_c, int sub_c, bool trusted);
/*
 * The same, stopping early once the distance must exceed max_d: the result is the distance
 * when that is at most max_d, otherwise some value above max_d. A negative max_d means no
 * bound.
 */
int varstr_levenshtein_less_equal(const char *source, int slen, const char *target, int tlen,
                                  int ins_c, int del_c, int sub_c, int max_d, bool trusted);

/*
 * A search for the candidate nearest to a word, for hints that suggest an existing name.
 * Neither the word nor the candidates are copied: they must outlive the search.
 */
typedef struct ClosestMatch
{
    const char *source; /* the word to match */
    int min_d;          /* distance of the accepted candidate; -1 before one is */
    int max_d;          /* candidates further than this are not accepted */
    const char *match;  /* the accepted candidate, or null */
} ClosestMatch;

void initClosestMatch(ClosestMatch *state, const char *source, int max_d);
/*
 * Offers a candidate: accepted when it is within the maximum distance and within half the
 * word's byte length, and strictly nearer than the candidate accepted so far. Empty strings
 * and strings over 255 bytes are not considered. Raises nothing.
 */
void updateClosestMatch(ClosestMatch *state, const char *candidate);
/* The accepted candidate, or null. */
const char *getClosestMatch(const ClosestMatch *state);

/*
 * Splits rawstring in place at separator into identifiers, appended to *namelist as
 * pointers into rawstring: white space around names is skipped, double-quoted names keep
 * their case (a doubled quote stands for one), unquoted names are folded to lower case, and
 * every name is cut to an identifier's length. False on a syntax error (empty unquoted
 * name, missing closing quote, stray text after a name); the names found so far stay listed.
 */
bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* The same for the items of a list-valued setting: names are kept as written. */
bool SplitGUCList(char *rawstring, char separator, List **namelist);

/*
 * Splits rawstring at separator into directory or file names, appended to *namelist as new
 * canonicalised copies (free them with list_free_deep): white space around names is trimmed,
 * double quotes allowed (a doubled quote stands for one). False on a syntax error; the
 * names found so far are still in the list.
 */
bool SplitDirectoriesString(char *rawstring, char separator, List **namelist);

/*
 * A possibly quoted, dot-separated name as a list of String nodes; ERROR "invalid name
 * syntax" when it cannot be parsed or is empty.
 */
List *textToQualifiedNameList(const text *textval);

#endif /* UTILS_VARLENA_H */
