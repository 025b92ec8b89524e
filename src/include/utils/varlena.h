/*
 * utils/varlena.h
 *    Text functions and list splitting.
 *
 * PLACEHOLDER until the text subsystem exists: only the identifier-list splitter that the
 * settings hooks of the runtime core use.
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

#endif /* UTILS_VARLENA_H */
