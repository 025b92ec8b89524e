/*
 * scankey.cpp
 *    Scan keys.
 *
 * PLACEHOLDER until the access-method interface exists: a key is filled with what it
 * compares; the comparison function is not looked up, since no scan can run yet.
 */
#include "norvex.h"

#include "access/skey.h"

void
ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy,
            Oid procedure, Datum argument)
{
    memset(entry, 0, sizeof(*entry));
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_procedure = procedure;
    entry->sk_argument = argument;
}
