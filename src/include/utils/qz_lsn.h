/*
 * utils/qz_lsn.h
 *    Log positions as text ("%X/%X").
 */
#ifndef UTILS_QZ_LSN_H
#define UTILS_QZ_LSN_H

#include "access/xlogdefs.h"

/* Parses "%X/%X"; sets *have_error (and returns 0) when the text is not one. */
XLogRecPtr qz_lsn_in_internal(const char *str, bool *have_error);

#endif /* UTILS_QZ_LSN_H */
