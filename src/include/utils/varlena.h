/*
 * utils/varlena.h
 *    Text functions and list splitting.
 *
 * PLACEHOLDER until the text subsystem exists: only the identifier-list, setting-list and
 * directory-list splitters that the runtime core uses, the splitting of a qualified name, the
 * conversions between C strings and text, and string comparison and sort support in byte
 * order (there are no collations yet).
 */
#ifndef UTILS_VARLENA_H
#define UTILS_VARLENA_H

#include "nodes/qz_list.h"
#include "varatt.h"

/* A new text value holding the string; a new zero-terminated copy of a text value's bytes. */
text *cstring_to_text(const char *string);
text *cstring_to_text_with_len(const char *string, int length);
char *text_to_cstring(const text *value);

#define CStringGetTextDatum(s) PointerGetDatum(cstring_to_text(s))
#define TextDatumGetCString(d) text_to_cstring((text *) DatumGetPointer(d))

/*
 * Splits rawstring in place at separator into identifiers, appended to *namelist as
 * pointers into rawstring: blanks around names are skipped, double-quoted names keep their
 * case (a doubled quote stands for one), unquoted names are folded to lower case. False on a
 * syntax error (empty name, missing closing quote, stray text after a name).
 */
bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* The same for the items of a list-valued setting: names keep their case, quoted or not. */
bool SplitGUCList(char *rawstring, char separator, List **namelist);

/*
 * Splits rawstring at separator into directory or file names, appended to *namelist as new
 * canonicalised copies (free them with list_free_deep): blanks around names are trimmed,
 * double quotes allowed (a doubled quote stands for one). False on a syntax error; the
 * names found so far are still in the list.
 */
bool SplitDirectoriesString(char *rawstring, char separator, List **namelist);

/*
 * A possibly quoted, dot-separated name as a list of String nodes; ERROR "invalid name
 * syntax" when it cannot be parsed or is empty.
 */
List *textToQualifiedNameList(const text *textval);

/*
 * Compares two strings of the given lengths under a collation: negative, zero or positive.
 * PLACEHOLDER: every collation compares in byte order until collations exist.
 */
int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid);

/*
 * Fills a sort-support record for string keys of type typid (text, name and their kin)
 * under a collation. PLACEHOLDER: byte order, without abbreviated keys.
 */
struct SortSupportData;
void varstr_sortsupport(struct SortSupportData *ssup, Oid typid, Oid collid);

#endif /* UTILS_VARLENA_H */
