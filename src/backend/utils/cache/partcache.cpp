/*
 * partcache.cpp
 *    The partition key of a partitioned table, read from its qz_partitioned_table row.
 *
 * PLACEHOLDER until the partition key cache exists: the key is built in the caller's memory
 * context at each call and not kept in the relation's cache entry; it holds the strategy,
 * the key columns and the key expressions (read back from their node text, not simplified),
 * without operator classes, support functions, collations or type facts.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_class.h"
#include "fmgr.h"
#include "catalog/qz_partitioned_table.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/partcache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

PartitionKey
RelationGetPartitionKey(Relation rel)
{
    if (RelationGetForm(rel)->relkind != RELKIND_PARTITIONED_TABLE)
        return nullptr;

    Oid relid = RelationGetRelid(rel);
    HeapTuple tuple = SearchSysCache1(CACHE_PARTITIONED_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for partition key of relation %u", relid);
    Form_qz_partitioned_table form = (Form_qz_partitioned_table) GETSTRUCT(tuple);

    PartitionKey key = (PartitionKey) palloc0(sizeof(PartitionKeyData));
    key->partition_strategy = form->partstrat;
    key->key_count = form->partnatts;
    if (key->partition_strategy != 'h' && key->partition_strategy != 'l' &&
        key->partition_strategy != 'r')
        elog(ERROR, "invalid partition strategy \"%c\"", key->partition_strategy);

    Datum datum = SysCacheGetAttrNotNull(CACHE_PARTITIONED_TABLE_BY_RELATION, tuple,
                                         Anum_qz_partitioned_table_partattrs);
    /* Detoasted: a catalog copy may carry a short header. */
    int2vector *attrs =
        (int2vector *) qz_detoast_datum((struct varlena *) DatumGetPointer(datum));
    key->key_columns = (AttrNumber *) palloc0(sizeof(AttrNumber) * Max(key->key_count, 1));
    for (int i = 0; i < key->key_count; i++)
        key->key_columns[i] = attrs->values[i];

    bool isnull = false;
    datum = SysCacheGetAttr(CACHE_PARTITIONED_TABLE_BY_RELATION, tuple,
                            Anum_qz_partitioned_table_partexprs, &isnull);
    if (!isnull) {
        char *node_text = TextDatumGetCString(datum);
        Node *exprs = (Node *) stringToNode(node_text);
        fix_opfuncids(exprs);
        key->key_expressions = (List *) exprs;
        pfree(node_text);
    }
    ReleaseSysCache(tuple);
    return key;
}
