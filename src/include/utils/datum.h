/*
 * utils/datum.h
 *    Generic routines over Datum values whose type is described only by its length and
 *    by-value flag: size, copy, byte-wise comparison and serialisation.
 *
 * A type length is positive for fixed-size types, -1 for variable-length values with their
 * own header, -2 for NUL-terminated strings.
 */
#ifndef UTILS_DATUM_H
#define UTILS_DATUM_H

Size datumGetSize(Datum value, bool typByVal, int typLen);

#endif /* UTILS_DATUM_H */
