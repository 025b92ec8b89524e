/*
 * access/skey.h
 *    Scan keys: one search condition handed to a table, index or catalog scan, "column
 *    attno compared by strategy with argument using function".
 *
 * The generic flag bits below are shared by every access method; bits from 0x00010000 up
 * belong to the access method that interprets the key (an index stores the index column's
 * option bits from bit 24). A key whose function was not looked up (row-comparison headers,
 * null tests) has a zeroed function lookup and must never be called.
 */
#ifndef ACCESS_SKEY_H
#define ACCESS_SKEY_H

#include "access/attnum.h"
#include "fmgr.h"

/* Operator strategy numbers: 0 is none; 1 to 5 are the B-tree's orderings. */
typedef uint16 StrategyNumber;

#define InvalidStrategy ((StrategyNumber) 0)
#define BTLessStrategyNumber 1
#define BTLessEqualStrategyNumber 2
#define BTEqualStrategyNumber 3
#define BTGreaterEqualStrategyNumber 4
#define BTGreaterStrategyNumber 5
#define BTMaxStrategyNumber 5

typedef struct ScanKeyData
{
    int32 flags;             /* SK_* bits, then the access method's own */
    AttrNumber attno;        /* column compared; a row-comparison header: its first column */
    StrategyNumber strategy; /* operator strategy, 0 when none */
    Oid subtype;             /* right-hand type of a cross-type comparison, 0 when none */
    Oid collation;           /* collation of the comparison */
    FunctionLookup function; /* the comparison function, looked up */
    Datum argument;          /* the comparison value */
} ScanKeyData;

typedef ScanKeyData *ScanKey;

/* Generic flag bits. */
#define SK_ISNULL 0x0001        /* the argument is null */
#define SK_ROW_HEADER 0x0004    /* heads a row comparison; argument points at its members */
#define SK_ROW_MEMBER 0x0008    /* a member of a row comparison */
#define SK_ROW_END 0x0010       /* the last member of a row comparison */
#define SK_SEARCHARRAY 0x0020   /* the argument is an array, any element may match */
#define SK_SEARCHNULL 0x0040    /* IS NULL (with SK_ISNULL) */
#define SK_SEARCHNOTNULL 0x0080 /* IS NOT NULL (with SK_ISNULL) */
#define SK_ORDER_BY 0x0100      /* an ordering operator, not a filter */

/*
 * A simple condition on a catalog column: no flags, no subtype, the "C" collation, the
 * function looked up by identifier in the current memory context.
 */
void ScanKeyInit(ScanKey entry, AttrNumber attno, StrategyNumber strategy, Oid function_id,
                 Datum argument);

/* Every field as given; function_id 0 leaves the function lookup zeroed. */
void ScanKeyEntryInitialize(ScanKey entry, int32 flags, AttrNumber attno,
                            StrategyNumber strategy, Oid subtype, Oid collation,
                            Oid function_id, Datum argument);

/*
 * Every field as given, with a copy of an existing lookup made in the current memory
 * context, so that the key stays valid when the caller's lookup is freed.
 */
void ScanKeyEntryInitializeWithInfo(ScanKey entry, int32 flags, AttrNumber attno,
                                    StrategyNumber strategy, Oid subtype, Oid collation,
                                    const FunctionLookup *function, Datum argument);

#endif /* ACCESS_SKEY_H */
