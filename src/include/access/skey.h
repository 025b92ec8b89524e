/*
 * access/skey.h
 *    Scan keys: one search condition of an index or catalog scan.
 *
 * PLACEHOLDER until the access-method interface exists: the key record and its filling.
 */
#ifndef ACCESS_SKEY_H
#define ACCESS_SKEY_H

#include "access/attnum.h"

typedef uint16 StrategyNumber;
#define BTEqualStrategyNumber 3

typedef struct ScanKeyData
{
    int sk_flags;
    AttrNumber sk_attno;       /* the column compared */
    StrategyNumber sk_strategy;
    Oid sk_subtype;
    Oid sk_collation;
    Oid sk_procedure;          /* the comparison function */
    Datum sk_argument;         /* the value compared with */
} ScanKeyData;

typedef ScanKeyData *ScanKey;

/* Fills one key: column, strategy, comparison function and argument. */
void ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy,
                 Oid procedure, Datum argument);

#endif /* ACCESS_SKEY_H */
