/*
 * catalog/qz_index.h
 *    Indexes: the part of an index row that the relation cache keeps for every index, and
 *    the bits of its per-column options.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns up to indkey, in stored
 * order (indkey is the first variable-width column and the last one readable as a field).
 */
#ifndef CATALOG_QZ_INDEX_H
#define CATALOG_QZ_INDEX_H

#include "utils/array.h"

#define IndexRelationId 2610

typedef struct FormData_qz_index
{
    Oid indexrelid;           /* the index */
    Oid indrelid;             /* the table it indexes */
    int16 indnatts;           /* columns, INCLUDE columns counted */
    int16 indnkeyatts;        /* key columns */
    bool indisunique;
    bool indnullsnotdistinct; /* nulls are equal to each other for uniqueness */
    bool indisprimary;
    bool indisexclusion;
    bool indimmediate;        /* uniqueness checked at once, not deferred */
    bool indisclustered;
    bool indisvalid;          /* usable for queries */
    bool indcheckxmin;
    bool indisready;          /* ready for inserts */
    bool indislive;
    bool indisreplident;
    int2vector indkey;        /* table column of each index column; 0 for an expression */
} FormData_qz_index;

typedef FormData_qz_index *Form_qz_index;

/* Bits of an index column's options (indoption). */
#define INDOPTION_DESC 0x0001        /* values sort in descending order */
#define INDOPTION_NULLS_FIRST 0x0002 /* nulls sort before other values */

#endif /* CATALOG_QZ_INDEX_H */
