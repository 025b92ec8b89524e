/*
 * catalog/catalog.h
 *    Which relations are system catalogs.
 */
#ifndef CATALOG_CATALOG_H
#define CATALOG_CATALOG_H

/* Objects below this identifier are created at bootstrap and cannot be dropped. */
#define FirstUnpinnedObjectId ((Oid) 12000)

/* Whether the relation is a system catalog, one of their indexes or out-of-line tables. */
bool IsCatalogRelationOid(Oid relation_id);

/* Whether the relation is a cluster-wide shared catalog (or one of their indexes). */
bool IsSharedRelation(Oid relation_id);

/*
 * A new object identifier that no row of the relation holds in column oid_column, searched
 * through the index (dead rows not removed yet count as holding it).
 */
Oid GetNewOidWithIndex(struct RelationData *relation, Oid index_id, int16 oid_column);

#endif /* CATALOG_CATALOG_H */
