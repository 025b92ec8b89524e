/*
 * access/genam.h
 *    Catalog scans, through an index or sequential.
 *
 * PLACEHOLDER until the access-method interface exists (see genam.cpp).
 */
#ifndef ACCESS_GENAM_H
#define ACCESS_GENAM_H

#include "access/htup.h"
#include "access/skey.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

typedef struct SysScanDescData *SysScanDesc;

/* A catalog scan; a null snapshot means a fresh catalog snapshot. */
SysScanDesc systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK,
                               Snapshot snapshot, int nkeys, ScanKey key);
/* The next matching row, or null at the end. */
HeapTuple systable_getnext(SysScanDesc sysscan);
void systable_endscan(SysScanDesc sysscan);

#endif /* ACCESS_GENAM_H */
