/*
 * utils/varlena.h
 *    Text functions and list splitting.
 *
 * PLACEHOLDER until the text subsystem exists: only the identifier-list splitter that the
 * settings hooks of the runtime core use, and the conversions between C strings and text.
 */
#ifndef UTILS_VARLENA_H
#define UTILS_VARLENA_H

#include "nodes/qz_list.h"

/*
 * Splits rawstring in place at separator into identifiers, appended to *namelist as
 * pointers into rawstring: blanks around names are skipped, double-quoted names keep their
 * case (a doubled quote stands for one), unquoted names are folded to lower case. False on a
 * syntax error (empty name, missing closing quote, stray text after a name).
 */
bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* Conversions between C strings and text values, in the current memory context. */
struct varlena *cstring_to_text(const char *s);
char *text_to_cstring(const struct varlena *t);

#endif /* UTILS_VARLENA_H */
