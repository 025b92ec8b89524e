/*
 * partcache.cpp
 *    The partition key of a partitioned table, read from its qz_partitioned_table row and
 *    kept in the table's relation-cache entry.
 *
 * The key is built in its own "partition key" context, made under the current
 * transaction's context and moved under CacheMemoryContext only once the key is complete:
 * an ERROR halfway leaves the entry without a key and the half-built one goes with the
 * transaction. Support functions are looked up once and held as ready FunctionLookup
 * records in that context, so every caller shares the key without copying it.
 *
 * The key expressions are read back from their node text, simplified as the planner would
 * simplify them, with their operator functions filled in.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/nbtree.h"
#include "catalog/qz_class.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_partitioned_table.h"
#include "fmgr.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "optimizer/optimizer.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/partcache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* The extended (seeded, 64-bit) hash support function of a hash operator family. */
#define PARTITION_HASH_SUPPORT 2

static void RelationBuildPartitionKey(Relation relation);

PartitionKey
RelationGetPartitionKey(Relation rel)
{
    if (RelationGetForm(rel)->relkind != RELKIND_PARTITIONED_TABLE)
        return nullptr;
    if (rel->partition_key == nullptr)
        RelationBuildPartitionKey(rel);
    return rel->partition_key;
}

/* A vector column of the key row, detoasted (a catalog copy may carry a short header). */
static void *
key_row_vector(HeapTuple tuple, int column)
{
    Datum datum = SysCacheGetAttrNotNull(CACHE_PARTITIONED_TABLE_BY_RELATION, tuple, column);
    return qz_detoast_datum((struct varlena *) DatumGetPointer(datum));
}

static void
RelationBuildPartitionKey(Relation relation)
{
    Oid relid = RelationGetRelid(relation);
    HeapTuple tuple = SearchSysCache1(CACHE_PARTITIONED_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for partition key of relation %u", relid);
    Form_qz_partitioned_table form = (Form_qz_partitioned_table) GETSTRUCT(tuple);

    MemoryContext key_context =
        AllocSetContextCreate(CurTransactionContext, "partition key", MEMCTX_SIZES_SMALL);
    MemoryContextSetIdentifier(key_context, MemoryContextStrdup(key_context,
                                                                RelationGetRelationName(relation)));
    PartitionKey key = (PartitionKey) MemoryContextAllocZero(key_context, sizeof(PartitionKeyData));
    key->partition_strategy = form->partstrat;
    key->key_count = form->partnatts;
    if (key->partition_strategy != 'h' && key->partition_strategy != 'l' &&
        key->partition_strategy != 'r')
        elog(ERROR, "invalid partition strategy \"%c\"", key->partition_strategy);

    int2vector *attrs = (int2vector *) key_row_vector(tuple, Anum_qz_partitioned_table_partattrs);
    oidvector *classes = (oidvector *) key_row_vector(tuple, Anum_qz_partitioned_table_partclass);
    oidvector *collations =
        (oidvector *) key_row_vector(tuple, Anum_qz_partitioned_table_partcollation);

    bool isnull = false;
    Datum datum = SysCacheGetAttr(CACHE_PARTITIONED_TABLE_BY_RELATION, tuple,
                                  Anum_qz_partitioned_table_partexprs, &isnull);
    if (!isnull) {
        char *node_text = TextDatumGetCString(datum);
        Node *exprs = (Node *) stringToNode(node_text);
        exprs = eval_const_expressions(nullptr, exprs);
        fix_opfuncids(exprs);
        pfree(node_text);
        MemoryContext saved = MemoryContextSwitchTo(key_context);
        key->key_expressions = (List *) copyObject(exprs);
        MemoryContextSwitchTo(saved);
    }

    int count = Max(key->key_count, 1);
    auto allocate = [&](Size element_size) {
        return MemoryContextAllocZero(key_context, element_size * count);
    };
    key->key_columns = (AttrNumber *) allocate(sizeof(AttrNumber));
    key->operator_families = (Oid *) allocate(sizeof(Oid));
    key->opclass_input_types = (Oid *) allocate(sizeof(Oid));
    key->support_functions = (FunctionLookup *) allocate(sizeof(FunctionLookup));
    key->collations = (Oid *) allocate(sizeof(Oid));
    key->type_ids = (Oid *) allocate(sizeof(Oid));
    key->type_mods = (int32 *) allocate(sizeof(int32));
    key->type_lens = (int16 *) allocate(sizeof(int16));
    key->type_byvals = (bool *) allocate(sizeof(bool));
    key->type_aligns = (char *) allocate(sizeof(char));
    key->type_collations = (Oid *) allocate(sizeof(Oid));

    int16 support_number =
        key->partition_strategy == 'h' ? PARTITION_HASH_SUPPORT : (int16) BTORDER_PROC;
    int next_expression = 0;
    for (int i = 0; i < key->key_count; i++) {
        key->key_columns[i] = attrs->values[i];

        HeapTuple class_tuple =
            SearchSysCache1(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(classes->values[i]));
        if (class_tuple == nullptr)
            elog(ERROR, "cache lookup failed for opclass %u", classes->values[i]);
        Form_qz_opclass class_form = (Form_qz_opclass) GETSTRUCT(class_tuple);
        key->operator_families[i] = class_form->opcfamily;
        key->opclass_input_types[i] = class_form->opcintype;

        Oid function_id = get_opfamily_proc(class_form->opcfamily, class_form->opcintype,
                                            class_form->opcintype, support_number);
        if (!OidIsValid(function_id))
            ereport(ERROR, errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("operator class \"%s\" of access method %s is missing support "
                           "function %d for type %s",
                           NameStr(class_form->opcname),
                           key->partition_strategy == 'h' ? "hash" : "btree",
                           support_number, format_type_be(class_form->opcintype)));
        fmgr_info_cxt(function_id, &key->support_functions[i], key_context);
        key->collations[i] = collations->values[i];

        if (key->key_columns[i] != 0) {
            Form_qz_attribute attribute =
                TupleDescAttr(RelationGetDescr(relation), key->key_columns[i] - 1);
            key->type_ids[i] = attribute->atttypid;
            key->type_mods[i] = attribute->atttypmod;
            key->type_collations[i] = attribute->attcollation;
        } else {
            if (next_expression >= list_length(key->key_expressions))
                elog(ERROR, "wrong number of partition key expressions");
            Node *expression = (Node *) list_nth(key->key_expressions, next_expression++);
            key->type_ids[i] = exprType(expression);
            key->type_mods[i] = exprTypmod(expression);
            key->type_collations[i] = exprCollation(expression);
        }
        get_typlenbyvalalign(key->type_ids[i], &key->type_lens[i], &key->type_byvals[i],
                             &key->type_aligns[i]);
        ReleaseSysCache(class_tuple);
    }
    ReleaseSysCache(tuple);

    /* Complete: only now does the key become part of the entry. */
    MemoryContextSetParent(key_context, CacheMemoryContext);
    relation->partition_key_context = key_context;
    relation->partition_key = key;
}
