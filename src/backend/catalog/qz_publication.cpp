/*
 * qz_publication.cpp
 *    Publications: which publications name a relation, its schema or all tables, and which
 *    relations can be published.
 *
 * PLACEHOLDER until publications are built: only the lookups the relation cache needs, as
 * plain catalog scans (no catalog cache, no index); the publication commands, the
 * membership expansions and the SQL functions are not here yet.
 */
#include "norvex.h"

#include "catalog/qz_publication.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/qz_class.h"
#include "nodes/qz_list.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

#define FirstNormalObjectId ((Oid) 16384)

bool
is_publishable_relation(Relation relation)
{
    char relkind = relation->class_row->relkind;
    return (relkind == RELKIND_RELATION || relkind == RELKIND_PARTITIONED_TABLE) &&
           !IsCatalogRelationOid(RelationGetRelid(relation)) &&
           relation->class_row->relpersistence == RELPERSISTENCE_PERMANENT &&
           RelationGetRelid(relation) >= FirstNormalObjectId;
}

/*
 * The OID column publication_column of the rows of the catalog whose key_column equals key
 * (every row when key_column is 0).
 */
static List *
collect_publications(Oid catalog, AttrNumber key_column, Oid key, int publication_column)
{
    ScanKeyData skey;
    if (key_column != 0)
        ScanKeyInit(&skey, key_column, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(key));
    Relation rel = table_open(catalog, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(rel, InvalidOid, false, nullptr,
                                               key_column != 0 ? 1 : 0, &skey);
    List *result = NIL;
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        const Oid *columns = (const Oid *) GETSTRUCT(tuple);
        if (catalog == PublicationRelationId &&
            !((Form_qz_publication) GETSTRUCT(tuple))->puballtables)
            continue;
        result = lappend_oid(result, columns[publication_column]);
    }
    systable_endscan(scan);
    table_close(rel, AccessShareLock);
    return result;
}

List *
GetRelationPublications(Oid relid)
{
    /* qz_publication_rel: oid, prpubid, prrelid, ... */
    return collect_publications(PublicationRelRelationId, 3, relid, 1);
}

List *
GetSchemaPublications(Oid schemaid)
{
    /* qz_publication_namespace: oid, pnpubid, pnnspid */
    return collect_publications(PublicationNamespaceRelationId, 3, schemaid, 1);
}

List *
GetAllTablesPublications(void)
{
    return collect_publications(PublicationRelationId, 0, InvalidOid, 0);
}
