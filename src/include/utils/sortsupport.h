/*
 * utils/sortsupport.h
 *    The per-key sort record through which sorting code compares values without a
 *    function-manager call per comparison: a direct comparator over two Datum words, the
 *    key's direction and null placement, and an optional abbreviated-key scheme.
 *
 * PLACEHOLDER until sorting exists: only the record, which the data types' sort-support
 * functions fill; the preparation routines that choose a type's function are not here yet.
 *
 * The caller zeroes the record and sets memoryContext, collation, nullsFirst,
 * attributeNumber and abbreviate; the type's sort-support function sets comparator and, when
 * it offers abbreviation, the three abbreviation fields.
 */
#ifndef UTILS_SORTSUPPORT_H
#define UTILS_SORTSUPPORT_H

typedef struct SortSupportData *SortSupport;

typedef struct SortSupportData
{
    MemoryContext memoryContext; /* where the comparator's private data lives */
    Oid collation;               /* collation of the key */
    bool reverse;                /* descending: comparator results are inverted */
    bool nullsFirst;             /* nulls sort before non-null values */
    int16 attributeNumber;       /* 1-based column number of the key */
    void *extra;                 /* the comparator's private data */

    /* Negative, zero or positive; compares abbreviations while abbreviation is in force. */
    int (*comparator)(Datum x, Datum y, SortSupport ssup);

    bool abbreviate; /* the caller can carry an abbreviated key */
    /* A Datum whose integer order agrees with the value's as far as it goes, or null. */
    Datum (*abbreviationConverter)(Datum original, SortSupport ssup);
    /* True when abbreviation does not pay after memtupcount values; or null. */
    bool (*abbreviationAbort)(int memtupcount, SortSupport ssup);
    /* The comparator of unabbreviated values, used to break ties; or null. */
    int (*fullComparator)(Datum x, Datum y, SortSupport ssup);
} SortSupportData;

/*
 * Shared comparators of signed 64-bit, unsigned 64-bit and signed 32-bit values held in
 * Datum words (the unsigned one orders abbreviated keys built as big-endian byte prefixes).
 */
int ssup_datum_signed_cmp(Datum x, Datum y, SortSupport ssup);
int ssup_datum_unsigned_cmp(Datum x, Datum y, SortSupport ssup);
int ssup_datum_int32_cmp(Datum x, Datum y, SortSupport ssup);

#endif /* UTILS_SORTSUPPORT_H */
