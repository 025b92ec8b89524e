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

/* Bytes the value occupies: the type length, or what its header or terminator says. */
Size datumGetSize(Datum value, bool typByVal, int typLen);

/* The value itself when by value; otherwise a copy in the current memory context. */
Datum datumCopy(Datum value, bool typByVal, int typLen);

/* Whether two values have the same byte image (no type-specific equality). */
bool datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen);

/*
 * Whether two values have the same byte image once any compression or out-of-line storage
 * of a variable-length value is undone.
 */
bool datum_image_eq(Datum value1, Datum value2, bool typByVal, int typLen);

/*
 * The serialised form: a 4-byte header, -2 for null, -1 for a by-value word (8 bytes
 * follow), else the byte length n of the value that follows. Written and read unaligned at
 * *start_address, which is advanced past it.
 */
Size datumEstimateSpace(Datum value, bool isnull, bool typByVal, int typLen);
void datumSerialize(Datum value, bool isnull, bool typByVal, int typLen, char **start_address);
Datum datumRestore(char **start_address, bool *isnull);

#endif /* UTILS_DATUM_H */
