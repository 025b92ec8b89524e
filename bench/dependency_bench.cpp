/*
 * dependency_bench.cpp
 *    Dependency rows as table creation writes them, into a real heap dependency catalog over
 *    a real segment, log and relation files.
 *
 *  - CreateTable100Columns: the dependency rows of a new table of 100 columns, each of a
 *    user type, with a default calling a user function and a check "c > f(0)": per column
 *    its type row, per default its automatic row on the column and its expression's rows,
 *    per check its expression's rows, and the table's own rows (schema, access method),
 *    about 600 rows in 300 multi-row inserts; rows per second is the items rate.
 *  - RecordOneSet5000: one call recording 5,000 references (two full batches of 2,340 rows
 *    and one of 320), with pinned built-in references mixed in that must cost no row.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "bench_storage.h"
#include "../src/test/unit/support/test_shmem.h"
#include "access/clog.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/qz_class.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_depend.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/relcache.h"

namespace {

constexpr int kPoolBuffers = 16384;
constexpr Oid kAttrDefCatalog = 2604;
constexpr Oid kUserFunction = 30000;
constexpr Oid kFirstUserType = 31000;
constexpr Oid kIntGreater = 521; /* built-in: pinned */

/* The dependency catalog's descriptor: oid, oid, int4, oid, oid, int4, char. */
TupleDesc
depend_desc()
{
    TupleDesc desc = CreateTemplateTupleDesc(Natts_qz_depend);
    const Oid types[Natts_qz_depend] = {OIDOID, OIDOID, INT4OID, OIDOID, OIDOID, INT4OID,
                                        CHAROID};
    for (int i = 0; i < Natts_qz_depend; i++) {
        FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        memset(attribute, 0, sizeof(*attribute));
        qz_snprintf(NameStr(attribute->attname), NAMEDATALEN, "c%d", i + 1);
        attribute->atttypid = types[i];
        attribute->attlen = types[i] == CHAROID ? 1 : 4;
        attribute->attnum = (int16) (i + 1);
        attribute->atttypmod = -1;
        attribute->attbyval = true;
        attribute->attalign = types[i] == CHAROID ? 'c' : 'i';
        attribute->attstorage = 'p';
        attribute->attislocal = true;
        populate_compact_attribute(desc, i);
    }
    return desc;
}

/* One segment, log, pool, transaction and dependency catalog for the whole program. */
struct DependBench
{
    DependBench()
    {
        directory = start_transaction_bench("dependency_bench", kPoolBuffers, &shmem);
        StartTransactionCommand();

        MemoryContext saved = MemoryContextSwitchTo(TopMemoryContext);
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->rd_id = DependRelationId;
        relation->rd_att = depend_desc();
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        qz_snprintf(NameStr(relation->class_row->relname), NAMEDATALEN, "qz_depend");
        relation->class_row->relkind = RELKIND_RELATION;
        relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        relation->class_row->relnatts = Natts_qz_depend;
        relation->owner_proc = INVALID_PROC_NUMBER;
        relation->locator = {DEFAULTTABLESPACE_OID, 5, DependRelationId};
        relation->lock_identity = {DependRelationId, MyDatabaseId};
        relation->table_methods = GetHeapamTableAmRoutine();
        relation->index_oids_valid = true;
        smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);
        placeholder_relcache_add(relation);
        MemoryContextSwitchTo(saved);
    }

    std::string directory;
    TestSharedMemory *shmem;
};

void
depend_bench()
{
    static DependBench *instance = new DependBench();
    (void) instance;
}

/* f(0) */
Node *
user_call()
{
    return (Node *) makeFuncExpr(kUserFunction, INT4OID,
                                 list_make1(makeConst(INT4OID, -1, InvalidOid, 4,
                                                      Int32GetDatum(0), false, true)),
                                 InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
}

void
CreateTable100Columns(benchmark::State &state)
{
    depend_bench();
    constexpr int kColumns = 100;
    /* The trees are made once: analysis makes them, not the dependency code. */
    std::vector<Node *> defaults;
    std::vector<Node *> checks;
    for (int i = 1; i <= kColumns; i++) {
        defaults.push_back(user_call());
        checks.push_back((Node *) make_opclause(
            kIntGreater, BOOLOID, false, (Node *) makeVar(1, (int16) i, INT4OID, -1, 0, 0),
            user_call(), InvalidOid, InvalidOid));
    }
    MemoryContext context = AllocSetContextCreate(TopMemoryContext, "dependency bench",
                                                  MEMCTX_SIZES_DEFAULT);
    Oid relid = 100000;
    int64 rows_per_table = 0;
    for (auto _ : state) {
        MemoryContext saved = MemoryContextSwitchTo(context);
        relid += 1000;
        ObjectAddress table;
        ObjectAddressSet(table, RelationRelationId, relid);

        ObjectAddressList *own = new_object_addresses();
        ObjectAddress referenced;
        ObjectAddressSet(referenced, NamespaceRelationId, 20000);
        add_exact_object_address(&referenced, own);
        ObjectAddressSet(referenced, 2601, 2); /* heap access method: pinned */
        add_exact_object_address(&referenced, own);
        record_object_address_dependencies(&table, own, DEPENDENCY_NORMAL);

        for (int i = 1; i <= kColumns; i++) {
            ObjectAddress column;
            ObjectAddressSubSet(column, RelationRelationId, relid, i);
            ObjectAddressSet(referenced, TypeRelationId, kFirstUserType + i);
            recordDependencyOn(&column, &referenced, DEPENDENCY_NORMAL);

            ObjectAddress attrdef;
            ObjectAddressSet(attrdef, kAttrDefCatalog, relid + i);
            recordDependencyOn(&attrdef, &column, DEPENDENCY_AUTO);
            recordDependencyOnSingleRelExpr(&attrdef, defaults[i - 1], relid, DEPENDENCY_NORMAL,
                                            DEPENDENCY_NORMAL, false);

            ObjectAddress check;
            ObjectAddressSet(check, ConstraintRelationId, relid + 500 + i);
            recordDependencyOnSingleRelExpr(&check, checks[i - 1], relid, DEPENDENCY_NORMAL,
                                            DEPENDENCY_NORMAL, false);
        }
        MemoryContextSwitchTo(saved);
        MemoryContextReset(context);
        /* schema; per column: type, default's column and function, check's column and
         * function */
        rows_per_table = 1 + 5 * kColumns;
    }
    state.SetItemsProcessed(state.iterations() * rows_per_table);
    MemoryContextDelete(context);
}
BENCHMARK(CreateTable100Columns);

void
RecordOneSet5000(benchmark::State &state)
{
    depend_bench();
    std::vector<ObjectAddress> referenced;
    for (int i = 0; i < 5000; i++) {
        ObjectAddress address;
        ObjectAddressSet(address, TypeRelationId, 40000 + i);
        referenced.push_back(address);
        if (i % 50 == 0) {
            ObjectAddressSet(address, TypeRelationId, INT4OID); /* pinned */
            referenced.push_back(address);
        }
    }
    Oid depender_oid = 200000;
    for (auto _ : state) {
        ObjectAddress depender;
        ObjectAddressSet(depender, ProcedureRelationId, depender_oid++);
        recordMultipleDependencies(&depender, referenced.data(), (int) referenced.size(),
                                   DEPENDENCY_NORMAL);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(RecordOneSet5000);

} // namespace
