/*
 * catalog/qz_largeobject.h
 *    Large objects: the metadata row of each object (owner and privileges) and its data
 *    pages, keyed by (loid, pageno). Dependencies and privileges of a large object are
 *    recorded under the page catalog's identifier, not the metadata catalog's.
 */
#ifndef CATALOG_QZ_LARGEOBJECT_H
#define CATALOG_QZ_LARGEOBJECT_H

#include "utils/snapshot.h"

#define LargeObjectRelationId ((Oid) 2613)
#define LargeObjectLOidPNIndexId ((Oid) 2683)
#define LargeObjectMetadataRelationId ((Oid) 2995)
#define LargeObjectMetadataOidIndexId ((Oid) 2996)

#define Natts_qz_largeobject 3
#define Anum_qz_largeobject_loid 1
#define Anum_qz_largeobject_pageno 2
#define Anum_qz_largeobject_data 3

#define Natts_qz_largeobject_metadata 3
#define Anum_qz_largeobject_metadata_oid 1
#define Anum_qz_largeobject_metadata_lomowner 2
#define Anum_qz_largeobject_metadata_lomacl 3

/* Stores the metadata of a new large object: loid, or a new identifier when 0. */
Oid LargeObjectCreate(Oid loid);
/* Removes the large object's metadata and every data page. */
void LargeObjectDrop(Oid loid);
/* Whether the large object exists, under the catalog snapshot. */
bool LargeObjectExists(Oid loid);
/* Whether the large object exists under the snapshot (null: the catalog snapshot). */
bool LargeObjectExistsWithSnapshot(Oid loid, Snapshot snapshot);

#endif /* CATALOG_QZ_LARGEOBJECT_H */
