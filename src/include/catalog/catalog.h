/*
 * catalog/catalog.h
 *    Which relations and objects are system ones, and new object identifiers and relation
 *    file numbers.
 */
#ifndef CATALOG_CATALOG_H
#define CATALOG_CATALOG_H

#include "storage/relfilelocator.h"

struct RelationData;

#include "access/attnum.h"
#include "access/transam.h"


/* The schemas of the catalogs and of TOAST tables. */
#define QZ_CATALOG_NAMESPACE ((Oid) 11)
#define QZ_TOAST_NAMESPACE ((Oid) 99)
#define QZ_PUBLIC_NAMESPACE ((Oid) 2200)

/* The identifier index of qz_class and its column. */
#define ClassOidIndexId ((Oid) 2662)

/* Whether the relation is a system catalog, one of their indexes or out-of-line tables. */
bool IsSystemRelation(struct RelationData *relation);
bool IsToastRelation(struct RelationData *relation);
bool IsCatalogRelation(struct RelationData *relation);
bool IsSystemClass(Oid relid, const struct FormData_qz_class *reltuple);
bool IsToastClass(const struct FormData_qz_class *reltuple);
bool IsCatalogRelationOid(Oid relation_id);
/* Whether the schema is the catalog schema, the TOAST schema or a temporary TOAST schema. */
bool IsCatalogNamespace(Oid namespaceId);
bool IsToastNamespace(Oid namespaceId);
/* Names beginning "qz_" are reserved for system objects. */
bool IsReservedName(const char *name);

/* Whether the relation is a cluster-wide shared catalog (or one of their indexes). */
bool IsSharedRelation(Oid relation_id);
/* Whether the object is pinned: created at cluster initialisation and never dropped. */
bool IsPinnedObject(Oid classId, Oid objectId);

/*
 * A new identifier for a row of the catalog, not in use in the column that the unique index
 * covers (any row version counts, visible or not).
 */
Oid GetNewOidWithIndex(struct RelationData *relation, Oid indexId, AttrNumber oidcolumn);
/*
 * A new relation file number in the tablespace whose main fork file does not exist; with
 * qz_class given, also unused as a relation identifier.
 */
RelFileNumber GetNewRelFileNumber(Oid reltablespace, struct RelationData *qz_class,
                                  char relpersistence);

/*
 * A new object identifier that no row of the relation holds in column oid_column, searched
 * through the index (dead rows not removed yet count as holding it).
 */
Oid GetNewOidWithIndex(struct RelationData *relation, Oid index_id, int16 oid_column);

#endif /* CATALOG_CATALOG_H */
