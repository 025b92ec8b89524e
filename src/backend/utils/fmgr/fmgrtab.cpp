/*
 * fmgrtab.cpp
 *    The built-in function table: the rows, the identifier index and the counts, generated
 *    at build time from the function catalog's bootstrap rows (see utils/fmgrtab.h).
 *
 * Every implementing function the server defines is referenced from here, so the linker
 * keeps each of them in every program built from the server library, unit tests included.
 */
#include "norvex.h"

#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

#include "utils/fmgrtab_data.inc"
