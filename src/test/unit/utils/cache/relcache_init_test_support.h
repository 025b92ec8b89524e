/*
 * relcache_init_test_support.h
 *    The nailed index entries that start-up leaves in the relation cache, made by hand so
 *    that the init files can be written and loaded without the catalogs that build them.
 */
#ifndef TEST_RELCACHE_INIT_TEST_SUPPORT_H
#define TEST_RELCACHE_INIT_TEST_SUPPORT_H

#include "norvex.h"

#include "access/amapi.h"
#include "access/htup_details.h"
#include "catalog/qz_class.h"
#include "catalog/qz_index.h"
#include "common/relpath.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"

constexpr Oid kBtreeHandler = 330;
constexpr Oid kBtreeAm = 403;

struct InitTestIndex
{
    Oid index_id;
    Oid catalog_id;
    const char *name;
};

inline const InitTestIndex kSharedIndexes[] = {
    {2671, 1262, "qz_database_datname_index"}, {2672, 1262, "qz_database_oid_index"},
    {2676, 1260, "qz_authid_rolname_index"},   {2677, 1260, "qz_authid_oid_index"},
    {2695, 1261, "qz_auth_members_member_role_index"},
    {3593, 3592, "qz_shseclabel_object_index"},
};

inline const InitTestIndex kLocalIndexes[] = {
    {2662, 1259, "qz_class_oid_index"},    {2659, 1249, "qz_attribute_relid_attnum_index"},
    {2679, 2610, "qz_index_indexrelid_index"}, {2687, 2616, "qz_opclass_oid_index"},
    {2655, 2603, "qz_amproc_fam_proc_index"},  {2693, 2618, "qz_rewrite_rel_rulename_index"},
    {2701, 2620, "qz_trigger_tgrelid_tgname_index"},
};

/*
 * A nailed B-tree index entry over one oid column, as load_critical_index leaves it: its
 * qz_index row, access-method routines, per-column arrays and one column option.
 */
inline void
relcache_init_add_index_entry(const InitTestIndex &index, bool shared)
{
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->is_nailed = true;
    relation->ref_count = 1;
    relation->owner_proc = INVALID_PROC_NUMBER;
    relation->rd_id = index.index_id;
    relation->method_handler = kBtreeHandler;

    relation->class_row = (Form_qz_class) palloc0(sizeof(FormData_qz_class));
    Form_qz_class row = relation->class_row;
    row->oid = index.index_id;
    namestrcpy(&row->relname, index.name);
    row->relnamespace = 11;
    row->relowner = 10;
    row->relam = kBtreeAm;
    row->relfilenode = index.index_id + 10000;
    row->reltablespace = shared ? GLOBALTABLESPACE_OID : 0;
    row->relisshared = shared;
    row->relpersistence = RELPERSISTENCE_PERMANENT;
    row->relkind = RELKIND_INDEX;
    row->relnatts = 1;

    relation->rd_att = CreateTemplateTupleDesc(1);
    relation->rd_att->reference_count = 1;
    FormData_qz_attribute *att = TupleDescAttr(relation->rd_att, 0);
    att->attrelid = index.index_id;
    namestrcpy(&att->attname, "oid");
    att->atttypid = 26;
    att->attlen = 4;
    att->attnum = 1;
    att->atttypmod = -1;
    att->attbyval = true;
    att->attalign = 'i';
    att->attstorage = 'p';
    populate_compact_attribute(relation->rd_att, 0);

    /* The qz_index row, formed with the hard-wired row descriptor. */
    Datum values[21] = {};
    bool nulls[21] = {};
    values[0] = ObjectIdGetDatum(index.index_id);
    values[1] = ObjectIdGetDatum(index.catalog_id);
    values[2] = Int16GetDatum(1);
    values[3] = Int16GetDatum(1);
    values[4] = BoolGetDatum(true);
    for (int i = 5; i < 15; i++)
        values[i] = BoolGetDatum(i == 8 || i == 10 || i == 12 || i == 13);
    int16 key = 1;
    Oid collation = 0;
    Oid opclass = 1981;
    int16 option = 0;
    values[15] = PointerGetDatum(buildint2vector(&key, 1));
    values[16] = PointerGetDatum(buildoidvector(&collation, 1));
    values[17] = PointerGetDatum(buildoidvector(&opclass, 1));
    values[18] = PointerGetDatum(buildint2vector(&option, 1));
    nulls[19] = nulls[20] = true;
    relation->index_row_copy = heap_form_tuple(IndexRowDescriptor(), values, nulls);
    relation->index_row = (Form_qz_index) GETSTRUCT(relation->index_row_copy);

    relation->index_context = AllocSetContextCreate(CacheMemoryContext, "index info",
                                                    MEMCTX_SIZES_SMALL);
    MemoryContextSwitchTo(relation->index_context);
    IndexAmRoutine *methods = GetIndexAmRoutine(kBtreeHandler);
    relation->index_methods = (IndexAmRoutine *) palloc(sizeof(IndexAmRoutine));
    memcpy(relation->index_methods, methods, sizeof(IndexAmRoutine));
    int nsupport = methods->amsupport;
    relation->index_families = (Oid *) palloc(sizeof(Oid));
    relation->index_families[0] = 1989;
    relation->index_input_types = (Oid *) palloc(sizeof(Oid));
    relation->index_input_types[0] = 26;
    relation->index_support_procs = (Oid *) palloc0(nsupport * sizeof(Oid));
    relation->index_support_procs[0] = 356;
    relation->index_support_lookups =
        (FunctionLookup *) palloc0(nsupport * sizeof(FunctionLookup));
    relation->index_collations = (Oid *) palloc0(sizeof(Oid));
    relation->index_column_flags = (int16 *) palloc0(sizeof(int16));
    relation->index_column_flags[0] = 3;
    relation->operator_class_options = (struct varlena **) palloc0(sizeof(struct varlena *));
    relation->operator_class_options[0] = (struct varlena *) cstring_to_text("opts");
    MemoryContextSwitchTo(old);

    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    relation->is_valid = true;
    RelationHashInsert(relation, true);
}

#endif /* TEST_RELCACHE_INIT_TEST_SUPPORT_H */
