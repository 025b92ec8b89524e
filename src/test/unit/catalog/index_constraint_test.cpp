/*
 * index_constraint_test.cpp
 *    The constraints that indexes enforce: the constraint row of a primary-key, unique or
 *    exclusion index with the dependency that makes the index part of it, adopting an
 *    existing index, the refusals, the deferrable path that needs a trigger; index creation
 *    with its constraint, its early refusals and a late failure, the exclusion check after a
 *    build, a partition's index linked to its parent; the state steps of an index's qz_index
 *    row with the concurrent build; and dropping an index, at once or concurrently, against
 *    heap catalogs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <tuple>

#include "../support/error_capture.h"
#include "catalog_writer_support.h"
#include "access/heapam.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/index.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_index.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace {

constexpr Oid kIcTable = 41000;
constexpr Oid kIcBtree = 403;
constexpr Oid kIcInt4Ops = 1978;
constexpr Oid kIcInt4EqOperator = 96;

/* (class, object, column, referenced class, referenced object, its column, kind) */
using IcDependency = std::tuple<Oid, Oid, int, Oid, Oid, int, char>;

class IndexConstraintTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        /* New constraints get normal identifiers, which dependency rows may reference. */
        TransamVariables->nextObjectId = FirstNormalObjectId;
        TransamVariables->oidsLogged = 0;
        begin_own_transaction();
        writer_catalog(CONSTRAINT_LAYOUT);
        table_ = add_table(kIcTable, "t", {"a", "b"});
        CommandCounterIncrement();
    }

    /* A B-tree description over the table's columns a and b, b included unless keys is 2. */
    static IndexInfo *ic_info(int keys, bool unique, bool exclusion = false)
    {
        IndexInfo *ii = makeIndexInfo(2, keys, kIcBtree, NIL, NIL, unique, false, true, false,
                                      false, false);
        ii->index_attr_numbers[0] = 1;
        ii->index_attr_numbers[1] = 2;
        if (exclusion) {
            ii->exclusion_ops = (Oid *) palloc(sizeof(Oid) * keys);
            for (int i = 0; i < keys; i++)
                ii->exclusion_ops[i] = kIcInt4EqOperator;
        }
        return ii;
    }

    /* The table's constraint rows as the current command sees them, by name. */
    std::map<std::string, HeapTuple> ic_constraints()
    {
        std::map<std::string, HeapTuple> found;
        for (HeapTuple tuple : rows_of(CONSTRAINT_LAYOUT)) {
            Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
            if (con->conrelid == kIcTable)
                found[NameStr(con->conname)] = tuple;
        }
        return found;
    }

    /* An int2 or oid array column of a constraint row, as numbers; empty when null. */
    std::vector<int64> ic_array(HeapTuple tuple, int column)
    {
        bool isnull;
        Datum datum = heap_getattr(tuple, column, RelationGetDescr(constraints_), &isnull);
        std::vector<int64> result;
        if (isnull)
            return result;
        ArrayType *array = DatumGetArrayTypeP(datum);
        int count = ARR_DIMS(array)[0];
        for (int i = 0; i < count; i++) {
            if (ARR_ELEMTYPE(array) == INT2OID)
                result.push_back(((int16 *) ARR_DATA_PTR(array))[i]);
            else
                result.push_back(((Oid *) ARR_DATA_PTR(array))[i]);
        }
        return result;
    }

    std::vector<IcDependency> ic_dependencies()
    {
        std::vector<IcDependency> found;
        for (HeapTuple tuple : rows(DependRelationId)) {
            Form_qz_depend dep = (Form_qz_depend) GETSTRUCT(tuple);
            found.emplace_back(dep->classid, dep->objid, dep->objsubid, dep->refclassid,
                               dep->refobjid, dep->refobjsubid, dep->deptype);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    /* The dependencies that the object has, in order. */
    std::vector<IcDependency> ic_dependencies_of(Oid classid, Oid objid)
    {
        std::vector<IcDependency> found;
        for (const IcDependency &dep : ic_dependencies())
            if (std::get<0>(dep) == classid && std::get<1>(dep) == objid)
                found.push_back(dep);
        return found;
    }

    FormData_qz_index ic_index_row(Oid indexId)
    {
        HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(indexId));
        EXPECT_NE(tuple, nullptr);
        FormData_qz_index row = *(Form_qz_index) GETSTRUCT(tuple);
        ReleaseSysCache(tuple);
        return row;
    }

    Relation table_ = nullptr;
};

/*
 * Each kind of constraint gets its row, keyed by the index's key columns; the index
 * becomes an internal part of it, and the constraint goes with the table's columns.
 */
TEST_F(IndexConstraintTest, EachKindGetsItsRowAndOwnsItsIndex)
{
    struct Case
    {
        char contype;
        const char *name;
        Oid index;
        IndexInfo *info;
    };
    const Case cases[] = {
        {CONSTRAINT_PRIMARY, "t_pkey", 41101, ic_info(1, true)},
        {CONSTRAINT_UNIQUE, "t_a_b_key", 41102, ic_info(2, true)},
        {CONSTRAINT_EXCLUSION, "t_a_excl", 41103, ic_info(1, false, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectAddress address = index_constraint_create(table_, c.index, InvalidOid, c.info,
                                                        c.name, c.contype, 0, false, false);
        CommandCounterIncrement();
        EXPECT_EQ(address.class_id, ConstraintRelationId);
        EXPECT_EQ(address.object_sub_id, 0);

        std::map<std::string, HeapTuple> constraints = ic_constraints();
        ASSERT_EQ(constraints.count(c.name), 1u);
        HeapTuple tuple = constraints[c.name];
        Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
        EXPECT_EQ(con->oid, address.object_id);
        EXPECT_EQ(con->contype, c.contype);
        EXPECT_EQ(con->connamespace, kWriterSchema);
        EXPECT_EQ(con->conindid, c.index);
        EXPECT_EQ(con->conparentid, InvalidOid);
        EXPECT_FALSE(con->condeferrable);
        EXPECT_FALSE(con->condeferred);
        EXPECT_TRUE(con->conenforced);
        EXPECT_TRUE(con->convalidated);
        EXPECT_TRUE(con->conislocal);
        EXPECT_EQ(con->coninhcount, 0);
        EXPECT_TRUE(con->connoinherit);
        EXPECT_FALSE(con->conperiod);

        std::vector<int64> keys = ic_array(tuple, 21);
        std::vector<int64> expected_keys = {1, 2};
        expected_keys.resize(c.info->num_key_attrs);
        EXPECT_EQ(keys, expected_keys);
        std::vector<int64> exclusion_ops = ic_array(tuple, 27);
        if (c.contype == CONSTRAINT_EXCLUSION)
            EXPECT_EQ(exclusion_ops, std::vector<int64>{kIcInt4EqOperator});
        else
            EXPECT_TRUE(exclusion_ops.empty());

        /* The index is part of the constraint and depends on nothing else through it. */
        EXPECT_EQ(ic_dependencies_of(RelationRelationId, c.index),
                  (std::vector<IcDependency>{{RelationRelationId, c.index, 0,
                                              ConstraintRelationId, con->oid, 0, 'i'}}));
        /* The constraint goes with every column of the index, included ones too. */
        EXPECT_EQ(ic_dependencies_of(ConstraintRelationId, con->oid),
                  (std::vector<IcDependency>{
                      {ConstraintRelationId, con->oid, 0, RelationRelationId, kIcTable, 1, 'a'},
                      {ConstraintRelationId, con->oid, 0, RelationRelationId, kIcTable, 2,
                       'a'}}));
    }
}

/* A partition's constraint is inherited from its parent's and goes with it. */
TEST_F(IndexConstraintTest, PartitionConstraintDependsOnItsParent)
{
    ObjectAddress parent = index_constraint_create(table_, 41201, InvalidOid, ic_info(1, true),
                                                   "parent_key", CONSTRAINT_UNIQUE, 0, false,
                                                   false);
    ObjectAddress child = index_constraint_create(table_, 41202, parent.object_id,
                                                  ic_info(1, true), "child_key",
                                                  CONSTRAINT_UNIQUE, 0, false, false);
    CommandCounterIncrement();

    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(ic_constraints()["child_key"]);
    EXPECT_EQ(con->conparentid, parent.object_id);
    EXPECT_FALSE(con->conislocal);
    EXPECT_EQ(con->coninhcount, 1);
    EXPECT_FALSE(con->connoinherit);

    std::vector<IcDependency> deps = ic_dependencies_of(ConstraintRelationId, child.object_id);
    std::vector<IcDependency> expected = {
        {ConstraintRelationId, child.object_id, 0, ConstraintRelationId, parent.object_id, 0,
         'P'},
        {ConstraintRelationId, child.object_id, 0, RelationRelationId, kIcTable, 0, 'S'},
        {ConstraintRelationId, child.object_id, 0, RelationRelationId, kIcTable, 1, 'a'},
        {ConstraintRelationId, child.object_id, 0, RelationRelationId, kIcTable, 2, 'a'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(deps, expected);
}

/*
 * ALTER TABLE ... ADD CONSTRAINT ... USING INDEX: the index stops going with the table's
 * columns by itself, becomes part of the constraint, and is marked primary in its row.
 */
TEST_F(IndexConstraintTest, AdoptedIndexIsMarkedAndLosesItsOwnDependencies)
{
    constexpr Oid index = 41301;
    add_index_row(index, kIcTable, false);
    ObjectAddress indexaddr;
    ObjectAddressSet(indexaddr, RelationRelationId, index);
    for (int16 column : {1, 2}) {
        ObjectAddress col;
        ObjectAddressSubSet(col, RelationRelationId, kIcTable, column);
        recordDependencyOn(&indexaddr, &col, DEPENDENCY_AUTO);
    }
    CommandCounterIncrement();
    ASSERT_FALSE(ic_index_row(index).indisprimary);

    ObjectAddress con = index_constraint_create(
        table_, index, InvalidOid, ic_info(1, true), "t_pkey", CONSTRAINT_PRIMARY,
        CONSTRIDX_MARK_PRIMARY | CONSTRIDX_UPDATE_INDEX | CONSTRIDX_REMOVE_OLD_DEPS, false,
        false);
    CommandCounterIncrement();

    FormData_qz_index row = ic_index_row(index);
    EXPECT_TRUE(row.indisprimary);
    EXPECT_TRUE(row.indimmediate);
    EXPECT_TRUE(row.indisvalid);
    EXPECT_EQ(ic_dependencies_of(RelationRelationId, index),
              (std::vector<IcDependency>{
                  {RelationRelationId, index, 0, ConstraintRelationId, con.object_id, 0, 'i'}}));

    /* Without CONSTRIDX_UPDATE_INDEX the row is left as it is. */
    constexpr Oid other = 41302;
    add_index_row(other, kIcTable, false);
    CommandCounterIncrement();
    index_constraint_create(table_, other, InvalidOid, ic_info(1, true), "t_other_key",
                            CONSTRAINT_PRIMARY, CONSTRIDX_MARK_PRIMARY, false, false);
    CommandCounterIncrement();
    EXPECT_FALSE(ic_index_row(other).indisprimary);
}

TEST_F(IndexConstraintTest, RefusedConstraints)
{
    IndexInfo *with_expression = ic_info(1, true);
    with_expression->index_attr_numbers[0] = 0;
    with_expression->expressions = list_make1(
        makeConst(INT4OID, -1, InvalidOid, 4, (Datum) 0, true, true));

    /* A catalog table: its constraints come only from the initial catalog contents. */
    Relation catalog_table = writer_catalog(CONSTRAINT_LAYOUT);
    SetProcessingMode(NormalProcessing);

    struct Case
    {
        const char *what;
        Relation table;
        IndexInfo *info;
        char contype;
        bool allow_system_table_mods;
        int sqlstate;
        const char *message; /* null: accepted */
    };
    const Case cases[] = {
        {"catalog table", catalog_table, ic_info(1, true), CONSTRAINT_UNIQUE, false,
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "user-defined indexes on system catalog tables are not supported"},
        {"catalog table with system table changes allowed", catalog_table, ic_info(1, true),
         CONSTRAINT_UNIQUE, true, 0, nullptr},
        {"unique over an expression", table_, with_expression, CONSTRAINT_UNIQUE, false,
         ERRCODE_INTERNAL_ERROR, "constraints cannot have index expressions"},
        {"primary key over an expression", table_, with_expression, CONSTRAINT_PRIMARY, false,
         ERRCODE_INTERNAL_ERROR, "constraints cannot have index expressions"},
        {"exclusion over an expression", table_, with_expression, CONSTRAINT_EXCLUSION, false,
         0, nullptr},
    };
    Oid index = 41400;
    std::vector<std::string> refused;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        index++;
        std::string name = "c" + std::to_string(index);
        ErrorData *error = capture_error([&] {
            index_constraint_create(c.table, index, InvalidOid, c.info, name.c_str(),
                                    c.contype, 0, c.allow_system_table_mods, false);
        });
        if (c.message == nullptr) {
            EXPECT_EQ(error, nullptr) << error->message;
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.sqlstate);
        EXPECT_STREQ(error->message, c.message);
        refused.push_back(name);
    }
    /* A refusal comes before any row is written. */
    CommandCounterIncrement();
    std::map<std::string, HeapTuple> constraints = ic_constraints();
    for (const std::string &name : refused)
        EXPECT_EQ(constraints.count(name), 0u) << name;
    EXPECT_EQ(constraints.size(), 1u); /* the exclusion constraint */
}

/*
 * A deferrable constraint needs its recheck trigger, which cannot be made yet: the
 * refusal, rolled back with its subtransaction, leaves no constraint row or dependency
 * behind, and the next constraint is made normally.
 */
TEST_F(IndexConstraintTest, DeferrableConstraintFailsCleanlyWithoutTriggers)
{
    BootStrapSUBTRANS(); /* subtransaction ids record their parents */
    std::vector<IcDependency> before = ic_dependencies();

    for (uint16 flags : {(uint16) CONSTRIDX_DEFERRABLE,
                         (uint16) (CONSTRIDX_DEFERRABLE | CONSTRIDX_INIT_DEFERRED)}) {
        MemoryContext test_context = CurrentMemoryContext;
        ResourceOwner owner = CurrentResourceOwner;
        BeginInternalSubTransaction(nullptr);
        MemoryContextSwitchTo(test_context);
        ErrorData *error = capture_error([&] {
            index_constraint_create(table_, 41501, InvalidOid, ic_info(1, true), "t_a_key",
                                    CONSTRAINT_UNIQUE, flags, false,
                                    false);
        });
        RollbackAndReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(test_context);
        CurrentResourceOwner = owner;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
        EXPECT_STREQ(error->message, "triggers are not supported yet");

        CommandCounterIncrement();
        EXPECT_EQ(ic_constraints().size(), 0u);
        EXPECT_EQ(ic_dependencies(), before);
    }

    index_constraint_create(table_, 41501, InvalidOid, ic_info(1, true), "t_a_key",
                            CONSTRAINT_UNIQUE, 0, false, false);
    CommandCounterIncrement();
    EXPECT_EQ(ic_constraints().count("t_a_key"), 1u);
}

/* The four state steps each change only their flags of the row. */
TEST_F(IndexConstraintTest, StateStepsChangeTheirFlags)
{
    struct Case
    {
        IndexStateFlagsAction step;
        bool ready, valid, live, clustered, replident;
    };
    const Case cases[] = {
        {INDEXSTEP_SET_READY, true, false, true, true, true},
        {INDEXSTEP_SET_VALID, false, true, true, true, true},
        {INDEXSTEP_CLEAR_VALID, false, false, true, false, false},
        {INDEXSTEP_SET_DEAD, false, false, false, true, true},
    };
    Oid index = 41600;
    for (const Case &c : cases) {
        SCOPED_TRACE((int) c.step);
        index++;
        /* Live only, as a concurrent creation leaves it, but clustered and the identity. */
        const bool flags[] = {true, false, false, false, true, true,
                              false, false, false, true, true};
        add_index_row_with_flags(index, kIcTable, flags);
        CommandCounterIncrement();

        index_set_state_flags(index, c.step);
        CommandCounterIncrement();
        FormData_qz_index row = ic_index_row(index);
        EXPECT_EQ(row.indisready, c.ready);
        EXPECT_EQ(row.indisvalid, c.valid);
        EXPECT_EQ(row.indislive, c.live);
        EXPECT_EQ(row.indisclustered, c.clustered);
        EXPECT_EQ(row.indisreplident, c.replident);
        EXPECT_TRUE(row.indisunique);
        EXPECT_TRUE(row.indimmediate);
    }

    ErrorData *error = capture_error([&] { index_set_state_flags(41699, INDEXSTEP_SET_READY); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for index 41699");
}

/*
 * Indexes made with their constraint: the catalog rows that index creation writes, against
 * heap catalogs of the B-tree method and its int4 class.
 */
class IndexCreateConstraintTest : public IndexConstraintTest
{
protected:
    void SetUp() override
    {
        IndexConstraintTest::SetUp();
        /* A user table's own file, so its indexes are not mapped ones. */
        table_->class_row->relfilenode = kIcTable;
        saved_tablespace_ = MyDatabaseTableSpace;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        NameData btree;
        namestrcpy(&btree, "btree");
        insert_row(AM_LAYOUT, {ObjectIdGetDatum(kIcBtree), PointerGetDatum(&btree),
                               ObjectIdGetDatum(330), CharGetDatum(AMTYPE_INDEX)});
        NameData int4_ops;
        namestrcpy(&int4_ops, "int4_ops");
        insert_row(OPCLASS_LAYOUT,
                   {ObjectIdGetDatum(kIcInt4Ops), ObjectIdGetDatum(kIcBtree),
                    PointerGetDatum(&int4_ops), ObjectIdGetDatum(QZ_CATALOG_NAMESPACE),
                    ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID), ObjectIdGetDatum(1976),
                    ObjectIdGetDatum(INT4OID), BoolGetDatum(true), ObjectIdGetDatum(InvalidOid)});
        /* The class's ordering function, which builds sort with. */
        insert_row(AMPROC_LAYOUT, {ObjectIdGetDatum(41801), ObjectIdGetDatum(1976),
                                   ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(INT4OID),
                                   Int16GetDatum(1), ObjectIdGetDatum(351)});
        writer_catalog(WRITER_INHERITS_LAYOUT);
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        /* The table's storage handle goes with the test, as the fixture's own tables' do. */
        if (table_->storage_handle != nullptr) {
            smgrunpin(table_->storage_handle);
            table_->storage_handle = nullptr;
        }
        MyDatabaseTableSpace = saved_tablespace_;
        IndexConstraintTest::TearDown();
    }

    /* index_create of a B-tree over a (and b included when keys is 1) with those flags. */
    Oid ic_create(const char *name, IndexInfo *info, uint16 flags, uint16 constr_flags,
                  Oid *constraintId, Oid parentIndex = InvalidOid,
                  Oid key_collation = InvalidOid, Oid key_class = kIcInt4Ops)
    {
        const Oid collations[] = {key_collation, InvalidOid};
        const Oid opclasses[] = {key_class, kIcInt4Ops};
        const int16 options[] = {0, 0};
        List *colnames = list_make2(pstrdup("a"), pstrdup("b"));
        return index_create(table_, name, InvalidOid, parentIndex, InvalidOid,
                            InvalidRelFileNumber, info, colnames, kIcBtree, InvalidOid,
                            collations, opclasses, nullptr, options, nullptr, (Datum) 0, flags,
                            constr_flags, false, false, constraintId);
    }

    /* Gives the table a file and the heap methods, so that indexes on it can be built. */
    void ic_make_buildable()
    {
        table_->table_methods = GetHeapamTableAmRoutine();
        smgrcreate(RelationGetSmgr(table_), MAIN_FORKNUM, false);
    }

    void ic_insert(int32 a, int32 b)
    {
        const Datum values[] = {Int32GetDatum(a), Int32GetDatum(b)};
        const bool nulls[] = {false, false};
        simple_heap_insert(table_, heap_form_tuple(RelationGetDescr(table_), values, nulls));
        CommandCounterIncrement();
    }

    /* Whether qz_class has a row of that name. */
    bool ic_class_named(const char *name)
    {
        for (HeapTuple tuple : rows_of(CLASS_LAYOUT))
            if (strcmp(NameStr(((Form_qz_class) GETSTRUCT(tuple))->relname), name) == 0)
                return true;
        return false;
    }

    Oid saved_tablespace_ = InvalidOid;
};

/*
 * A primary-key index made with its constraint: the index row is marked primary, the
 * constraint row names the index, and the index goes only with the constraint.
 */
TEST_F(IndexCreateConstraintTest, ConstraintIndexGoesWithItsConstraintOnly)
{
    Oid constraintId = InvalidOid;
    Oid index = ic_create("t_pkey", ic_info(1, true), CREATEIDX_PRIMARY |
                          CREATEIDX_ADD_CONSTRAINT | CREATEIDX_SKIP_BUILD, 0, &constraintId);
    CommandCounterIncrement();
    ASSERT_TRUE(OidIsValid(index));
    ASSERT_TRUE(OidIsValid(constraintId));

    FormData_qz_index row = ic_index_row(index);
    EXPECT_TRUE(row.indisprimary);
    EXPECT_TRUE(row.indisunique);
    EXPECT_TRUE(row.indimmediate);
    EXPECT_FALSE(row.indisexclusion);

    std::map<std::string, HeapTuple> constraints = ic_constraints();
    ASSERT_EQ(constraints.count("t_pkey"), 1u);
    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(constraints["t_pkey"]);
    EXPECT_EQ(con->oid, constraintId);
    EXPECT_EQ(con->contype, CONSTRAINT_PRIMARY);
    EXPECT_EQ(con->conindid, index);

    /* No automatic dependency on the table's columns: the constraint carries those. */
    EXPECT_EQ(ic_dependencies_of(RelationRelationId, index),
              (std::vector<IcDependency>{
                  {RelationRelationId, index, 0, ConstraintRelationId, constraintId, 0, 'i'}}));

    /* A plain index goes with its columns by itself and has no constraint. */
    Oid plain = ic_create("t_a_idx", ic_info(1, false), CREATEIDX_SKIP_BUILD, 0, &constraintId);
    CommandCounterIncrement();
    EXPECT_EQ(constraintId, InvalidOid);
    EXPECT_EQ(ic_dependencies_of(RelationRelationId, plain),
              (std::vector<IcDependency>{
                  {RelationRelationId, plain, 0, RelationRelationId, kIcTable, 1, 'a'},
                  {RelationRelationId, plain, 0, RelationRelationId, kIcTable, 2, 'a'}}));
    EXPECT_EQ(ic_constraints().size(), 1u);
}

/* Refusals that come before index creation writes anything. */
TEST_F(IndexCreateConstraintTest, RefusedBeforeAnyRow)
{
    /* A constraint of the table already has the name; no relation does. */
    index_constraint_create(table_, 41701, InvalidOid, ic_info(1, true), "t_b_key",
                            CONSTRAINT_UNIQUE, 0, false, false);
    CommandCounterIncrement();

    struct Case
    {
        const char *name;
        IndexInfo *info;
        uint16 flags;
        int sqlstate;
        const char *message;
    };
    const Case cases[] = {
        {"t_b_key", ic_info(1, true), CREATEIDX_ADD_CONSTRAINT | CREATEIDX_SKIP_BUILD,
         ERRCODE_DUPLICATE_OBJECT, "constraint \"t_b_key\" for relation \"t\" already exists"},
        {"t_excl", ic_info(1, false, true),
         CREATEIDX_ADD_CONSTRAINT | CREATEIDX_CONCURRENT | CREATEIDX_SKIP_BUILD,
         ERRCODE_FEATURE_NOT_SUPPORTED,
         "concurrent index creation for exclusion constraints is not supported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorData *error =
            capture_error([&] { ic_create(c.name, c.info, c.flags, 0, nullptr); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, c.sqlstate);
        EXPECT_STREQ(error->message, c.message);
        CommandCounterIncrement();
        EXPECT_FALSE(ic_class_named(c.name));
    }
    EXPECT_EQ(ic_constraints().size(), 1u);

    /* Without the constraint the name is free for the index. */
    EXPECT_TRUE(OidIsValid(ic_create("t_b_key", ic_info(1, true), CREATEIDX_SKIP_BUILD, 0,
                                     nullptr)));
}

/*
 * A deferrable constraint fails late, once its index's rows and file exist: the rolled-back
 * subtransaction takes them all away, and the next index with its constraint is made.
 */
TEST_F(IndexCreateConstraintTest, LateFailureLeavesNothingBehind)
{
    BootStrapSUBTRANS();
    std::vector<IcDependency> before = ic_dependencies();
    MemoryContext test_context = CurrentMemoryContext;
    ResourceOwner owner = CurrentResourceOwner;
    BeginInternalSubTransaction(nullptr);
    MemoryContextSwitchTo(test_context);
    Oid index = InvalidOid;
    ErrorData *error = capture_error([&] {
        index = ic_create("t_a_key", ic_info(1, true),
                          CREATEIDX_ADD_CONSTRAINT | CREATEIDX_SKIP_BUILD, CONSTRIDX_DEFERRABLE,
                          nullptr);
    });
    RollbackAndReleaseCurrentSubTransaction();
    MemoryContextSwitchTo(test_context);
    CurrentResourceOwner = owner;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "triggers are not supported yet");

    CommandCounterIncrement();
    EXPECT_FALSE(ic_class_named("t_a_key"));
    EXPECT_TRUE(ic_constraints().empty());
    EXPECT_EQ(ic_dependencies(), before);
    for (HeapTuple tuple : rows(IndexRelationId))
        EXPECT_NE(((Form_qz_index) GETSTRUCT(tuple))->indrelid, kIcTable);

    Oid constraintId = InvalidOid;
    index = ic_create("t_a_key", ic_info(1, true),
                      CREATEIDX_ADD_CONSTRAINT | CREATEIDX_SKIP_BUILD, 0, &constraintId);
    CommandCounterIncrement();
    EXPECT_TRUE(OidIsValid(index));
    EXPECT_TRUE(ic_class_named("t_a_key"));
    EXPECT_EQ(ic_constraints().count("t_a_key"), 1u);
}

/*
 * An exclusion index is checked against the table once built: an empty table passes; a
 * table with rows cannot be checked yet, and the refusal is an error, never a pass.
 */
TEST_F(IndexCreateConstraintTest, ExclusionIndexIsCheckedAfterItsBuild)
{
    ic_make_buildable();

    Oid constraintId = InvalidOid;
    Oid index = ic_create("t_a_excl", ic_info(1, false, true), CREATEIDX_ADD_CONSTRAINT, 0,
                          &constraintId);
    CommandCounterIncrement();
    EXPECT_TRUE(ic_index_row(index).indisexclusion);
    Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(ic_constraints()["t_a_excl"]);
    EXPECT_EQ(con->oid, constraintId);
    EXPECT_EQ(con->contype, CONSTRAINT_EXCLUSION);

    ic_insert(1, 2);
    ErrorData *error = capture_error([&] {
        ic_create("t_a_excl2", ic_info(1, false, true), CREATEIDX_ADD_CONSTRAINT, 0, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_STREQ(error->message, "exclusion constraints cannot be checked yet");
}

/* A partition's index is linked to its parent index, which learns it has a child. */
TEST_F(IndexCreateConstraintTest, PartitionIndexIsLinkedToItsParent)
{
    Oid parent = ic_create("parent_idx", ic_info(1, false),
                           CREATEIDX_PARTITIONED | CREATEIDX_SKIP_BUILD, 0, nullptr);
    CommandCounterIncrement();
    Oid child = ic_create("child_idx", ic_info(1, false), CREATEIDX_SKIP_BUILD, 0, nullptr,
                          parent);
    CommandCounterIncrement();

    std::vector<std::tuple<Oid, Oid, int32>> links;
    for (HeapTuple tuple : rows_of(WRITER_INHERITS_LAYOUT)) {
        bool isnull;
        TupleDesc desc = RelationGetDescr(writer_catalog(WRITER_INHERITS_LAYOUT));
        links.emplace_back(DatumGetObjectId(heap_getattr(tuple, 1, desc, &isnull)),
                           DatumGetObjectId(heap_getattr(tuple, 2, desc, &isnull)),
                           DatumGetInt32(heap_getattr(tuple, 3, desc, &isnull)));
    }
    EXPECT_EQ(links, (std::vector<std::tuple<Oid, Oid, int32>>{{child, parent, 1}}));

    int class_rows = 0;
    for (HeapTuple tuple : rows_of(CLASS_LAYOUT)) {
        Form_qz_class row = (Form_qz_class) GETSTRUCT(tuple);
        if (row->oid == parent) {
            EXPECT_EQ(row->relkind, RELKIND_PARTITIONED_INDEX);
            EXPECT_TRUE(row->relhassubclass);
            class_rows++;
        } else if (row->oid == child) {
            EXPECT_TRUE(row->relispartition);
            EXPECT_FALSE(row->relhassubclass);
            class_rows++;
        }
    }
    EXPECT_EQ(class_rows, 2);

    std::vector<IcDependency> expected = {
        {RelationRelationId, child, 0, RelationRelationId, kIcTable, 0, 'S'},
        {RelationRelationId, child, 0, RelationRelationId, kIcTable, 1, 'a'},
        {RelationRelationId, child, 0, RelationRelationId, kIcTable, 2, 'a'},
        {RelationRelationId, child, 0, RelationRelationId, parent, 0, 'P'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ic_dependencies_of(RelationRelationId, child), expected);
}

/*
 * The steps of a concurrent creation and removal: created live only, built and made ready,
 * then valid, and finally dead.
 */
TEST_F(IndexCreateConstraintTest, ConcurrentIndexGoesThroughItsStates)
{
    ic_make_buildable();
    ic_insert(1, 2);
    ic_insert(3, 4);
    Oid index = ic_create("t_a_cc", ic_info(1, false),
                          CREATEIDX_CONCURRENT | CREATEIDX_SKIP_BUILD, 0, nullptr);
    CommandCounterIncrement();
    auto states = [&] {
        FormData_qz_index row = ic_index_row(index);
        return std::vector<bool>{row.indislive, row.indisready, row.indisvalid};
    };
    EXPECT_EQ(states(), (std::vector<bool>{true, false, false}));

    /* The build runs under a restricted search path, and the session's comes back after. */
    SetConfigOption("search_path", "ic_schema", QZC_USERSET, QZC_S_SESSION);
    index_concurrently_build(kIcTable, index);
    CommandCounterIncrement();
    EXPECT_EQ(states(), (std::vector<bool>{true, true, false}));
    EXPECT_STREQ(GetConfigOption("search_path", false, false), "ic_schema");
    /* The build filled it: both rows were counted into its class row. */
    float4 reltuples = -1;
    for (HeapTuple tuple : rows_of(CLASS_LAYOUT))
        if (((Form_qz_class) GETSTRUCT(tuple))->oid == index)
            reltuples = ((Form_qz_class) GETSTRUCT(tuple))->reltuples;
    EXPECT_EQ(reltuples, 2);

    index_set_state_flags(index, INDEXSTEP_SET_VALID);
    CommandCounterIncrement();
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));

    index_concurrently_set_dead(kIcTable, index);
    CommandCounterIncrement();
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
}

/*
 * Dropping an index removes its rows and schedules its file for removal at commit; an
 * index this process still uses is refused first, and so is a concurrent drop after other
 * changes in the transaction.
 */
TEST_F(IndexCreateConstraintTest, DropRemovesTheRowsAndSchedulesTheFile)
{
    BootStrapSUBTRANS();
    Oid index = ic_create("t_a_idx", ic_info(1, false), CREATEIDX_SKIP_BUILD, 0, nullptr);
    CommandCounterIncrement();
    Relation entry = RelationIdGetRelation(index);
    RelFileNumber file = entry->locator.relNumber;
    RelationClose(entry);

    /* Each refusal rolls back with a subtransaction, which gives back what it opened. */
    auto refusal = [&](bool concurrent) {
        MemoryContext test_context = CurrentMemoryContext;
        ResourceOwner owner = CurrentResourceOwner;
        BeginInternalSubTransaction(nullptr);
        MemoryContextSwitchTo(test_context);
        ErrorData *error = capture_error([&] { index_drop(index, concurrent, false); });
        RollbackAndReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(test_context);
        CurrentResourceOwner = owner;
        return error;
    };
    Relation held = index_open(index, AccessShareLock);
    ErrorData *error = refusal(false);
    index_close(held, AccessShareLock);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_IN_USE);
    EXPECT_STREQ(error->message, "cannot DROP INDEX \"t_a_idx\" because it is being used by "
                                 "active queries in this session");

    error = refusal(true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_STREQ(error->message, "DROP INDEX CONCURRENTLY must be first action in transaction");
    CommandCounterIncrement();
    EXPECT_TRUE(ic_index_row(index).indisvalid);
    EXPECT_TRUE(ic_class_named("t_a_idx"));

    index_drop(index, false, false);
    CommandCounterIncrement();
    EXPECT_FALSE(ic_class_named("t_a_idx"));
    for (HeapTuple tuple : rows(IndexRelationId))
        EXPECT_NE(((Form_qz_index) GETSTRUCT(tuple))->indexrelid, index);
    for (HeapTuple tuple : rows(1249))
        EXPECT_NE(((Form_qz_attribute) GETSTRUCT(tuple))->attrelid, index);

    RelFileLocator *locators;
    int count = smgrGetPendingDeletes(true, &locators);
    bool scheduled = false;
    for (int i = 0; i < count; i++)
        scheduled |= locators[i].relNumber == file;
    EXPECT_TRUE(scheduled);
}

/*
 * The concurrent drop commits its two state steps on its own, so it is run as the first
 * action of a transaction after the index was committed; it ends with the rows gone.
 */
TEST_F(IndexCreateConstraintTest, ConcurrentDropCommitsItsStepsAndRemovesTheIndex)
{
    /* A reader of the invalidation queue, as every server process is between transactions. */
    SharedInvalBackendInit(false);
    AcceptInvalidationMessages();
    Oid index = ic_create("t_a_idx", ic_info(1, false), CREATEIDX_SKIP_BUILD, 0, nullptr);
    TransactionId creator = GetTopTransactionId();
    end_own_transaction(true);
    MemoryContextSwitchTo(context_);

    PushActiveSnapshot(GetTransactionSnapshot());
    index_drop(index, true, false);
    MemoryContextSwitchTo(context_);
    /* Two transactions of its own committed after the creator's. */
    TransactionId last = GetTopTransactionId();
    EXPECT_TRUE(TransactionIdDidCommit(creator));
    EXPECT_TRUE(TransactionIdDidCommit(last - 1));
    EXPECT_TRUE(TransactionIdDidCommit(last - 2));
    EXPECT_EQ(last - 3, creator);

    CommandCounterIncrement();
    EXPECT_FALSE(ic_class_named("t_a_idx"));
    for (HeapTuple tuple : rows(IndexRelationId))
        EXPECT_NE(((Form_qz_index) GETSTRUCT(tuple))->indexrelid, index);
}

const CatalogLayout IC_COLLATION_LAYOUT = {
    3456,
    "qz_collation",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4, KIND_TEXT,
     KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT}};

/* The pattern classes compare bytes, which a nondeterministic collation does not allow. */
TEST_F(IndexCreateConstraintTest, PatternClassesRefuseNondeterministicCollations)
{
    constexpr Oid nondeterministic = 41901;
    constexpr Oid deterministic = 41902;
    constexpr Oid pattern_class = 4217;
    for (Oid collation : {nondeterministic, deterministic}) {
        NameData collname;
        namestrcpy(&collname, ("coll" + std::to_string(collation)).c_str());
        insert_row(IC_COLLATION_LAYOUT,
                   {ObjectIdGetDatum(collation), PointerGetDatum(&collname),
                    ObjectIdGetDatum(kWriterSchema), ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID),
                    CharGetDatum('i'), BoolGetDatum(collation == deterministic),
                    Int32GetDatum(-1)});
    }
    NameData opcname;
    namestrcpy(&opcname, "some_pattern_ops");
    insert_row(OPCLASS_LAYOUT,
               {ObjectIdGetDatum(pattern_class), ObjectIdGetDatum(kIcBtree),
                PointerGetDatum(&opcname), ObjectIdGetDatum(QZ_CATALOG_NAMESPACE),
                ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID), ObjectIdGetDatum(1976),
                ObjectIdGetDatum(INT4OID), BoolGetDatum(false), ObjectIdGetDatum(InvalidOid)});
    CommandCounterIncrement();

    struct Case
    {
        const char *name;
        Oid collation;
        Oid opclass;
        bool refused;
    };
    const Case cases[] = {
        {"pattern_nondeterministic", nondeterministic, pattern_class, true},
        {"pattern_deterministic", deterministic, pattern_class, false},
        {"other_nondeterministic", nondeterministic, kIcInt4Ops, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorData *error = capture_error([&] {
            ic_create(c.name, ic_info(1, false), CREATEIDX_SKIP_BUILD, 0, nullptr, InvalidOid,
                      c.collation, c.opclass);
        });
        CommandCounterIncrement();
        if (!c.refused) {
            EXPECT_EQ(error, nullptr) << error->message;
            EXPECT_TRUE(ic_class_named(c.name));
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
        EXPECT_STREQ(error->message, "nondeterministic collations are not supported for "
                                     "operator class \"some_pattern_ops\"");
        EXPECT_FALSE(ic_class_named(c.name));
    }
}

} /* namespace */
