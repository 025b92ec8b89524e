/*
 * utils/sortsupport.h
 *    The per-key sort record through which sorting code compares values without a
 *    function-manager call per comparison: a direct comparator over two Datum words, the
 *    key's direction and null placement, and an optional abbreviated-key scheme.
 *
 * The caller zeroes the record and sets memoryContext, collation, nullsFirst,
 * attributeNumber and abbreviate; the type's sort-support function sets comparator and, when
 * it offers abbreviation, the three abbreviation fields.
 */
#ifndef UTILS_SORTSUPPORT_H
#define UTILS_SORTSUPPORT_H

typedef struct RelationData *Relation;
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

/*
 * The comparison rule of every sorter for two key values: nulls placed by nullsFirst whatever
 * the direction, then the comparator, inverted for a descending key (a negative result
 * becomes 1, so the most negative one cannot overflow).
 */
static inline int
ApplySortComparatorWith(int (*comparator)(Datum, Datum, SortSupport), Datum datum1,
                        bool isNull1, Datum datum2, bool isNull2, SortSupport ssup)
{
    if (isNull1)
        return isNull2 ? 0 : (ssup->nullsFirst ? -1 : 1);
    if (isNull2)
        return ssup->nullsFirst ? 1 : -1;
    int compare = comparator(datum1, datum2, ssup);
    if (ssup->reverse)
        compare = compare < 0 ? 1 : -compare;
    return compare;
}

static inline int
ApplySortComparator(Datum datum1, bool isNull1, Datum datum2, bool isNull2, SortSupport ssup)
{
    return ApplySortComparatorWith(ssup->comparator, datum1, isNull1, datum2, isNull2, ssup);
}

/* The same rule with the full comparator: ties between equal abbreviations. */
static inline int
ApplySortAbbrevFullComparator(Datum datum1, bool isNull1, Datum datum2, bool isNull2,
                              SortSupport ssup)
{
    return ApplySortComparatorWith(ssup->fullComparator, datum1, isNull1, datum2, isNull2, ssup);
}

/*
 * Preparation: the caller has zeroed the record and set memoryContext, collation,
 * nullsFirst, attributeNumber and abbreviate. These set reverse and the comparator (and
 * the abbreviation fields when the type offers them), from the type's sort-support function
 * where it has one, else through a shim over its three-way comparison function.
 */
void PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup);
void PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup);
void PrepareSortSupportFromIndexRel(Relation indexRel, bool reverse, SortSupport ssup);
void PrepareSortSupportFromGistIndexRel(Relation indexRel, SortSupport ssup);

/*
 * The system's quicksort with an interrupt check at every step of its passes, so that a
 * query cancel stops a long sort (the array is then left in some order).
 */
void qsort_interruptible(void *base, size_t nel, size_t elsize,
                         int (*cmp)(const void *a, const void *b, void *arg), void *arg);

#endif /* UTILS_SORTSUPPORT_H */
