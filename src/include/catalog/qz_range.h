/*
 * catalog/qz_range.h
 *    Range types: the subtype and support functions of each range type.
 *
 * PLACEHOLDER until the system catalog exists: the row layout the caches read.
 */
#ifndef CATALOG_QZ_RANGE_H
#define CATALOG_QZ_RANGE_H

#define RangeRelationId ((Oid) 3541)

typedef struct FormData_qz_range
{
    Oid rngtypid;      /* the range type */
    Oid rngsubtype;
    Oid rngmultitypid; /* its multirange type */
    Oid rngcollation;  /* 0 when none */
    Oid rngsubopc;     /* B-tree operator class of the subtype */
    Oid rngcanonical;  /* function, or 0 */
    Oid rngsubdiff;    /* function, or 0 */
} FormData_qz_range;

typedef FormData_qz_range *Form_qz_range;

/*
 * Stores a range type's row, with the range type depending on its subtype, operator class
 * and (when given) collation and functions, and its multirange type depending on it.
 */
void RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass,
                 Oid rangeCanonical, Oid rangeSubDiff, Oid multirangeTypeOid);
/* Deletes the range type's row. */
void RangeDelete(Oid rangeTypeOid);

#endif /* CATALOG_QZ_RANGE_H */
