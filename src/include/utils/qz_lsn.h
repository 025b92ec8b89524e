/*
 * utils/qz_lsn.h
 *    The log-position type qz_lsn, passed by value, and its text parser.
 */
#ifndef UTILS_QZ_LSN_H
#define UTILS_QZ_LSN_H

#include "access/xlogdefs.h"
#include "fmgr.h"

#define DatumGetLSN(X) ((XLogRecPtr) DatumGetInt64(X))
#define LSNGetDatum(X) (Int64GetDatum((int64) (X)))
#define QZ_GETARG_LSN(n) DatumGetLSN(QZ_GETARG_DATUM(n))
#define QZ_RETURN_LSN(x) return LSNGetDatum(x)

/* Parses "%X/%X"; sets *have_error (and returns 0) when the text is not one. */
XLogRecPtr qz_lsn_in_internal(const char *str, bool *have_error);

#endif /* UTILS_QZ_LSN_H */
