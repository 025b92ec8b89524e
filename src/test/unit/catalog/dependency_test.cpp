/*
 * dependency_test.cpp
 *    Dependency rows: recording in batches, pinned objects, sets of object addresses and
 *    their duplicate merging, the references found in expressions and queries, changing and
 *    removing rows, and shared dependencies on roles, tablespaces and databases.
 *
 * The two dependency catalogs are real heap tables (rows go in by multi-row inserts); the
 * catalogs the code only looks objects up in are memory catalogs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "../access/heap/heap_test_support.h"
#include "../support/error_capture.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/genam.h"
#include "access/htup_details.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_database.h"
#include "catalog/qz_depend.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_shdepend.h"
#include "catalog/qz_type.h"
#include "commands/extension.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"

namespace {

/* A qz_depend row as the tests compare them. */
struct DepRow
{
    Oid classid;
    Oid objid;
    int32 objsubid;
    Oid refclassid;
    Oid refobjid;
    int32 refobjsubid;
    char deptype;
    bool operator==(const DepRow &other) const
    {
        return std::tie(classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype) ==
               std::tie(other.classid, other.objid, other.objsubid, other.refclassid,
                        other.refobjid, other.refobjsubid, other.deptype);
    }
    bool operator<(const DepRow &other) const
    {
        return std::tie(classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype) <
               std::tie(other.classid, other.objid, other.objsubid, other.refclassid,
                        other.refobjid, other.refobjsubid, other.deptype);
    }
};

std::ostream &
operator<<(std::ostream &out, const DepRow &row)
{
    return out << row.classid << "/" << row.objid << "/" << row.objsubid << " -> "
               << row.refclassid << "/" << row.refobjid << "/" << row.refobjsubid << " "
               << row.deptype;
}

/* A qz_shdepend row. */
struct ShdepRow
{
    Oid dbid;
    Oid classid;
    Oid objid;
    int32 objsubid;
    Oid refclassid;
    Oid refobjid;
    char deptype;
    bool operator<(const ShdepRow &other) const
    {
        return std::tie(dbid, classid, objid, objsubid, refclassid, refobjid, deptype) <
               std::tie(other.dbid, other.classid, other.objid, other.objsubid,
                        other.refclassid, other.refobjid, other.deptype);
    }
    bool operator==(const ShdepRow &other) const
    {
        return !(*this < other) && !(other < *this);
    }
};

std::ostream &
operator<<(std::ostream &out, const ShdepRow &row)
{
    return out << row.dbid << ":" << row.classid << "/" << row.objid << "/" << row.objsubid
               << " -> " << row.refclassid << "/" << row.refobjid << " " << row.deptype;
}

const Oid DEP_TABLE = 20000;      /* a user table with columns a (1) and b (2) */
const Oid DEP_OTHER_TABLE = 20001;
const Oid DEP_CONSTRAINT = 20100;
const Oid DEP_USER_FUNCTION = 20200;
const Oid DEP_ROLE_OWNER = 20300;
const Oid DEP_ROLE_READER = 20301;
const Oid DEP_ROLE_WRITER = 20302;
const Oid DEP_TABLESPACE = 20400;
const Oid DEP_OTHER_TABLESPACE = 20401;
const Oid DEP_INT4GT = 521;       /* built-in, pinned */
const Oid DEP_TABLESPACE_CATALOG = 1213;

struct DepTablespaceRow
{
    Oid oid;
    NameData spcname;
    Oid spcowner;
};
struct DepExtensionRow
{
    Oid oid;
    NameData extname;
};
const CatalogLayout DEP_EXTENSION_LAYOUT = {3079, "qz_extension", {KIND_OID, KIND_NAME}};
const CatalogLayout DEP_TABLESPACE_LAYOUT = {1213, "qz_tablespace", {KIND_OID, KIND_NAME, KIND_OID}};

ObjectAddress
dep_address(Oid class_id, Oid object_id, int32 sub_id = 0)
{
    ObjectAddress address;
    ObjectAddressSubSet(address, class_id, object_id, sub_id);
    return address;
}

class DependencyTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        depend_ = make_catalog(DependRelationId,
                               {KIND_OID, KIND_OID, KIND_INT4, KIND_OID, KIND_OID, KIND_INT4,
                                KIND_CHAR});
        shdepend_ = make_catalog(SharedDependRelationId,
                                 {KIND_OID, KIND_OID, KIND_OID, KIND_INT4, KIND_OID, KIND_OID,
                                  KIND_CHAR});
        catalogs_ = std::make_unique<CatalogFixture>();
        add_class_row(DEP_TABLE, "t", RELKIND_RELATION);
        add_class_row(DEP_OTHER_TABLE, "u", RELKIND_RELATION);
        for (Oid role : {DEP_ROLE_OWNER, DEP_ROLE_READER, DEP_ROLE_WRITER})
            add_role(role);
        add_tablespace(DEP_TABLESPACE);
        add_tablespace(DEP_OTHER_TABLESPACE);
    }

    void TearDown() override
    {
        creating_extension = false;
        CurrentExtensionObject = InvalidOid;
        catalogs_.reset();
        placeholder_relcache_remove(DependRelationId);
        placeholder_relcache_remove(SharedDependRelationId);
        HeapTest::TearDown();
    }

    /* A heap catalog of the given columns, found by table_open, without indexes. */
    Relation make_catalog(Oid oid, const std::vector<ColumnKind> &columns)
    {
        Relation relation = make_table(oid);
        MemoryContext saved = MemoryContextSwitchTo(TopMemoryContext);
        relation->rd_att = make_desc(columns);
        MemoryContextSwitchTo(saved);
        relation->class_row->relnatts = (int16) columns.size();
        relation->index_oids_valid = true;
        relation->class_row->relisshared = IsSharedRelation(oid);
        /* Locked under the database that table_open locks it in. */
        relation->lock_identity = {oid, IsSharedRelation(oid) ? InvalidOid : MyDatabaseId};
        placeholder_relcache_add(relation);
        return relation;
    }

    void add_class_row(Oid oid, const char *name, char relkind)
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = 2200;
        row.relkind = relkind;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relreplident = 'd';
        catalogs_->add_row(CLASS_LAYOUT, &row, sizeof(row), false);
    }

    void add_role(Oid oid)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, ("role" + std::to_string(oid)).c_str());
        row.rolconnlimit = -1;
        catalogs_->add_row(AUTHID_LAYOUT, &row, sizeof(row), false);
    }

    void add_tablespace(Oid oid)
    {
        DepTablespaceRow row = {};
        row.oid = oid;
        namestrcpy(&row.spcname, ("space" + std::to_string(oid)).c_str());
        row.spcowner = DEP_ROLE_OWNER;
        catalogs_->add_row(DEP_TABLESPACE_LAYOUT, &row, sizeof(row), false);
    }

    /* Every visible row of qz_depend, sorted; the command's own changes included. */
    std::vector<DepRow> depend_rows()
    {
        CommandCounterIncrement();
        std::vector<DepRow> rows;
        SystableScanDesc scan = systable_beginscan(depend_, InvalidOid, false, nullptr, 0,
                                                   nullptr);
        while (HeapTuple tup = systable_getnext(scan)) {
            Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
            rows.push_back({row->classid, row->objid, row->objsubid, row->refclassid,
                            row->refobjid, row->refobjsubid, row->deptype});
        }
        systable_endscan(scan);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<ShdepRow> shdepend_rows()
    {
        CommandCounterIncrement();
        std::vector<ShdepRow> rows;
        SystableScanDesc scan = systable_beginscan(shdepend_, InvalidOid, false, nullptr, 0,
                                                   nullptr);
        while (HeapTuple tup = systable_getnext(scan)) {
            Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
            rows.push_back({row->dbid, row->classid, row->objid, row->objsubid,
                            row->refclassid, row->refobjid, row->deptype});
        }
        systable_endscan(scan);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /* A row written directly, as another database's objects would have left it. */
    void insert_shdepend_row(const ShdepRow &row)
    {
        Datum values[Natts_qz_shdepend] = {
            ObjectIdGetDatum(row.dbid),       ObjectIdGetDatum(row.classid),
            ObjectIdGetDatum(row.objid),      Int32GetDatum(row.objsubid),
            ObjectIdGetDatum(row.refclassid), ObjectIdGetDatum(row.refobjid),
            CharGetDatum(row.deptype)};
        bool nulls[Natts_qz_shdepend] = {};
        CatalogTupleInsert(shdepend_, heap_form_tuple(RelationGetDescr(shdepend_), values,
                                                      nulls));
    }

    Relation depend_ = nullptr;
    Relation shdepend_ = nullptr;
    std::unique_ptr<CatalogFixture> catalogs_;
};

TEST_F(DependencyTest, RecordingSkipsPinnedObjectsAndSpansBatches)
{
    /* Two full batches of 2,340 rows and one more, with pinned objects mixed in. */
    ObjectAddress depender = dep_address(ProcedureRelationId, DEP_USER_FUNCTION);
    std::vector<ObjectAddress> referenced;
    std::vector<DepRow> expected;
    for (Oid i = 0; i < 4681; i++) {
        referenced.push_back(dep_address(TypeRelationId, 30000 + i));
        expected.push_back({ProcedureRelationId, DEP_USER_FUNCTION, 0, TypeRelationId,
                            30000 + i, 0, 'n'});
        if (i % 1000 == 0)
            referenced.push_back(dep_address(TypeRelationId, 23)); /* int4: pinned */
    }
    recordMultipleDependencies(&depender, referenced.data(), (int) referenced.size(),
                               DEPENDENCY_NORMAL);
    EXPECT_EQ(depend_rows(), expected);

    /* Nothing at all: a pinned object alone, no references, and bootstrap mode. */
    ObjectAddress pinned = dep_address(NamespaceRelationId, 11);
    ObjectAddress user_schema = dep_address(NamespaceRelationId, 20500);
    recordDependencyOn(&depender, &pinned, DEPENDENCY_NORMAL);
    recordMultipleDependencies(&depender, &user_schema, 0, DEPENDENCY_NORMAL);
    SetProcessingMode(BootstrapProcessing);
    recordDependencyOn(&depender, &user_schema, DEPENDENCY_NORMAL);
    SetProcessingMode(NormalProcessing);
    EXPECT_EQ(depend_rows().size(), expected.size());
}

TEST_F(DependencyTest, AddressSetsMergeWholeObjectsIntoColumns)
{
    struct PresentCase
    {
        ObjectAddress in_list;
        ObjectAddress asked;
        bool present;
    };
    const PresentCase cases[] = {
        {dep_address(RelationRelationId, DEP_TABLE), dep_address(RelationRelationId, DEP_TABLE, 2),
         true},
        {dep_address(RelationRelationId, DEP_TABLE, 2), dep_address(RelationRelationId, DEP_TABLE),
         false},
        {dep_address(RelationRelationId, DEP_TABLE, 2),
         dep_address(RelationRelationId, DEP_TABLE, 2), true},
        {dep_address(RelationRelationId, DEP_TABLE), dep_address(TypeRelationId, DEP_TABLE), false},
    };
    for (const PresentCase &c : cases) {
        ObjectAddressList *addrs = new_object_addresses();
        add_exact_object_address(&c.in_list, addrs);
        EXPECT_EQ(object_address_present(&c.asked, addrs), c.present)
            << c.in_list.object_sub_id << " " << c.asked.class_id << "/" << c.asked.object_sub_id;
        free_object_addresses(addrs);
    }

    /* Past the first capacity of 32, in an order the merge must sort out. */
    ObjectAddressList *addrs = new_object_addresses();
    for (int i = 0; i < 40; i++) {
        ObjectAddress type = dep_address(TypeRelationId, 30000 + i % 20);
        add_exact_object_address(&type, addrs);
    }
    ObjectAddress column_a = dep_address(RelationRelationId, DEP_TABLE, 1);
    ObjectAddress whole = dep_address(RelationRelationId, DEP_TABLE);
    ObjectAddress column_b = dep_address(RelationRelationId, DEP_OTHER_TABLE, 2);
    ObjectAddress other_whole = dep_address(RelationRelationId, DEP_OTHER_TABLE);
    ObjectAddress other_column_a = dep_address(RelationRelationId, DEP_OTHER_TABLE, 1);
    for (const ObjectAddress *address :
         {&column_a, &whole, &column_a, &column_b, &other_whole, &other_column_a})
        add_exact_object_address(address, addrs);

    ObjectAddress depender = dep_address(ConstraintRelationId, DEP_CONSTRAINT);
    record_object_address_dependencies(&depender, addrs, DEPENDENCY_NORMAL);
    std::vector<DepRow> expected;
    for (Oid i = 0; i < 20; i++)
        expected.push_back({ConstraintRelationId, DEP_CONSTRAINT, 0, TypeRelationId, 30000 + i,
                            0, 'n'});
    /* The table and its column give one row on the column; two columns give two rows. */
    expected.push_back({ConstraintRelationId, DEP_CONSTRAINT, 0, RelationRelationId, DEP_TABLE,
                        1, 'n'});
    expected.push_back({ConstraintRelationId, DEP_CONSTRAINT, 0, RelationRelationId,
                        DEP_OTHER_TABLE, 1, 'n'});
    expected.push_back({ConstraintRelationId, DEP_CONSTRAINT, 0, RelationRelationId,
                        DEP_OTHER_TABLE, 2, 'n'});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(depend_rows(), expected);

    /* Deletion order: newest identifier first, the whole object before its columns. */
    ObjectAddressList *sorted = new_object_addresses();
    ObjectAddress system_column = dep_address(RelationRelationId, DEP_TABLE, -1);
    for (const ObjectAddress *address : {&system_column, &column_a, &other_whole, &whole})
        add_exact_object_address(address, sorted);
    sort_object_addresses(sorted);
    ASSERT_EQ(sorted->numrefs, 4);
    EXPECT_EQ(sorted->refs[0].object_id, DEP_OTHER_TABLE);
    EXPECT_EQ(sorted->refs[1].object_sub_id, 0);
    EXPECT_EQ(sorted->refs[2].object_sub_id, 1);
    EXPECT_EQ(sorted->refs[3].object_sub_id, -1);
    free_object_addresses(sorted);
}

/* "a > 0" on the table: the operator and the constant's type are built-in. */
Node *
dep_check_a_positive(void)
{
    return (Node *) make_opclause(DEP_INT4GT, BOOLOID, false,
                                  (Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                                  (Node *) makeConst(INT4OID, -1, InvalidOid, 4,
                                                     Int32GetDatum(0), false, true),
                                  InvalidOid, InvalidOid);
}

TEST_F(DependencyTest, SingleRelationExpressionsSplitSelfReferences)
{
    ObjectAddress check = dep_address(ConstraintRelationId, DEP_CONSTRAINT);
    recordDependencyOnSingleRelExpr(&check, dep_check_a_positive(), DEP_TABLE, DEPENDENCY_NORMAL,
                                    DEPENDENCY_NORMAL, false);
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{ConstraintRelationId, DEP_CONSTRAINT, 0,
                                                    RelationRelationId, DEP_TABLE, 1, 'n'}}));

    /* An index on f(b) and a: automatic on the columns, normal on the user function. */
    deleteDependencyRecordsFor(ConstraintRelationId, DEP_CONSTRAINT, false);
    ObjectAddress index = dep_address(RelationRelationId, 20600);
    Node *call = (Node *) makeFuncExpr(DEP_USER_FUNCTION, INT4OID,
                                       list_make1(makeVar(1, 2, INT4OID, -1, InvalidOid, 0)),
                                       InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
    List *expressions = list_make2(call, makeVar(1, 1, INT4OID, -1, InvalidOid, 0));
    recordDependencyOnSingleRelExpr(&index, (Node *) expressions, DEP_TABLE, DEPENDENCY_NORMAL,
                                    DEPENDENCY_AUTO, false);
    std::vector<DepRow> expected = {
        {RelationRelationId, 20600, 0, ProcedureRelationId, DEP_USER_FUNCTION, 0, 'n'},
        {RelationRelationId, 20600, 0, RelationRelationId, DEP_TABLE, 1, 'a'},
        {RelationRelationId, 20600, 0, RelationRelationId, DEP_TABLE, 2, 'a'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(depend_rows(), expected);

    /* Reversed: the columns depend on the object. */
    deleteDependencyRecordsFor(RelationRelationId, 20600, false);
    recordDependencyOnSingleRelExpr(&check, dep_check_a_positive(), DEP_TABLE, DEPENDENCY_NORMAL,
                                    DEPENDENCY_AUTO, true);
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{RelationRelationId, DEP_TABLE, 1,
                                                    ConstraintRelationId, DEP_CONSTRAINT, 0,
                                                    'a'}}));
}

TEST_F(DependencyTest, IdentifierConstantsNameTheirObjects)
{
    ObjectAddress view = dep_address(RelationRelationId, 20700);
    auto regclass = [](Oid relation) {
        return (Node *) makeConst(2205, -1, InvalidOid, 4, ObjectIdGetDatum(relation), false,
                                  true);
    };
    /* An existing table is depended on; a missing one adds nothing. */
    recordDependencyOnExpr(&view, (Node *) list_make2(regclass(DEP_OTHER_TABLE), regclass(29999)),
                           NIL, DEPENDENCY_NORMAL);
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{RelationRelationId, 20700, 0,
                                                    RelationRelationId, DEP_OTHER_TABLE, 0,
                                                    'n'}}));

    /* A role cannot be depended on from a stored expression; nothing more is written. */
    Node *role = (Node *) makeConst(4096, -1, InvalidOid, 4, ObjectIdGetDatum(DEP_ROLE_OWNER),
                                    false, true);
    ErrorData *error = capture_error([&] {
        recordDependencyOnExpr(&view, (Node *) list_make2(regclass(DEP_TABLE), role), NIL,
                               DEPENDENCY_NORMAL);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_STREQ(error->message, "constant of the type regrole cannot be used here");
    EXPECT_EQ(depend_rows().size(), 1u);
    /* The next recording works. */
    recordDependencyOnExpr(&view, regclass(DEP_TABLE), NIL, DEPENDENCY_NORMAL);
    EXPECT_EQ(depend_rows().size(), 2u);
}

TEST_F(DependencyTest, MalformedTreesAreRefused)
{
    ObjectAddress depender = dep_address(ConstraintRelationId, DEP_CONSTRAINT);
    RangeTblEntry *function_entry = makeNode(RangeTblEntry);
    function_entry->rtekind = RTE_FUNCTION;
    function_entry->eref = makeAlias("f", NIL);
    RangeTblFunction *rtfunc = makeNode(RangeTblFunction);
    rtfunc->funccolcount = 1;
    function_entry->functions = list_make1(rtfunc);
    struct Case
    {
        Node *expr;
        List *rtable;
        const char *message;
    };
    const Case cases[] = {
        {(Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 1), NIL, "invalid varlevelsup 1"},
        {(Node *) makeVar(2, 1, INT4OID, -1, InvalidOid, 0), NIL, "invalid varno 2"},
        {(Node *) makeNode(SubPlan), NIL, "already-planned subqueries not supported"},
        /* Past the function's only column, without ordinality. */
        {(Node *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0), list_make1(function_entry),
         "column 2 of relation \"f\" does not exist"},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error(
            [&] { recordDependencyOnExpr(&depender, c.expr, c.rtable, DEPENDENCY_NORMAL); });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }
    /* With ordinality, the column after the functions' is the ordinality column. */
    function_entry->funcordinality = true;
    recordDependencyOnExpr(&depender, (Node *) makeVar(1, 2, INT8OID, -1, InvalidOid, 0),
                           list_make1(function_entry), DEPENDENCY_NORMAL);
    EXPECT_TRUE(depend_rows().empty());
}

TEST_F(DependencyTest, QueriesDependOnTablesJoinsAndTargetColumns)
{
    /* INSERT INTO t (b) SELECT ... FROM u JOIN t USING (a), the merged column coerced. */
    RangeTblEntry *target = makeNode(RangeTblEntry);
    target->rtekind = RTE_RELATION;
    target->relid = DEP_TABLE;
    RangeTblEntry *source = makeNode(RangeTblEntry);
    source->rtekind = RTE_RELATION;
    source->relid = DEP_OTHER_TABLE;
    RangeTblEntry *join = makeNode(RangeTblEntry);
    join->rtekind = RTE_JOIN;
    join->joinmergedcols = 2;
    Node *coerced = (Node *) makeFuncExpr(DEP_USER_FUNCTION, INT4OID,
                                          list_make1(makeVar(2, 1, INT4OID, -1, InvalidOid, 0)),
                                          InvalidOid, InvalidOid, COERCE_IMPLICIT_CAST);
    /* The second merged column was dropped since: its alias is null. */
    join->joinaliasvars =
        list_make3(coerced, nullptr, makeVar(1, 2, INT4OID, -1, InvalidOid, 0));

    Query *query = makeNode(Query);
    query->commandType = CMD_INSERT;
    query->rtable = list_make3(target, source, join);
    query->resultRelation = 1;
    query->targetList =
        list_make2(makeTargetEntry((Node *) makeVar(2, 2, INT4OID, -1, InvalidOid, 0), 2,
                                   nullptr, false),
                   makeTargetEntry((Node *) makeVar(2, 1, INT4OID, -1, InvalidOid, 0), 3,
                                   nullptr, true));
    query->constraintDeps = list_make1_oid(DEP_CONSTRAINT);

    ObjectAddress rule = dep_address(2618, 20800);
    recordDependencyOnExpr(&rule, (Node *) query, NIL, DEPENDENCY_NORMAL);
    std::vector<DepRow> expected = {
        {2618, 20800, 0, ProcedureRelationId, DEP_USER_FUNCTION, 0, 'n'},
        /* The target column, not the junk one; the whole table merges into it. */
        {2618, 20800, 0, RelationRelationId, DEP_TABLE, 2, 'n'},
        /* The source table's selected columns. */
        {2618, 20800, 0, RelationRelationId, DEP_OTHER_TABLE, 1, 'n'},
        {2618, 20800, 0, RelationRelationId, DEP_OTHER_TABLE, 2, 'n'},
        {2618, 20800, 0, ConstraintRelationId, DEP_CONSTRAINT, 0, 'n'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(depend_rows(), expected);

    RangeTblEntry *transition = makeNode(RangeTblEntry);
    transition->rtekind = RTE_NAMEDTUPLESTORE;
    transition->eref = makeAlias("old_rows", NIL);
    Query *select = makeNode(Query);
    select->commandType = CMD_SELECT;
    select->rtable = list_make1(transition);
    ErrorData *error = capture_error(
        [&] { recordDependencyOnExpr(&rule, (Node *) select, NIL, DEPENDENCY_NORMAL); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "transition table \"old_rows\" cannot be referenced in a persistent object");
}

TEST_F(DependencyTest, ChangingAndRemovingRows)
{
    ObjectAddress function = dep_address(ProcedureRelationId, DEP_USER_FUNCTION);

    /* From a pinned schema to a user schema: one row added. */
    EXPECT_EQ(changeDependencyFor(ProcedureRelationId, DEP_USER_FUNCTION, NamespaceRelationId,
                                  11, 20500),
              1);
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{ProcedureRelationId, DEP_USER_FUNCTION, 0,
                                                    NamespaceRelationId, 20500, 0, 'n'}}));
    /* To another user schema: re-pointed in place; back to a pinned one: removed. */
    EXPECT_EQ(changeDependencyFor(ProcedureRelationId, DEP_USER_FUNCTION, NamespaceRelationId,
                                  20500, 20501),
              1);
    EXPECT_EQ(depend_rows()[0].refobjid, 20501u);
    EXPECT_EQ(changeDependencyFor(ProcedureRelationId, DEP_USER_FUNCTION, NamespaceRelationId,
                                  20501, 11),
              1);
    EXPECT_TRUE(depend_rows().empty());

    /* Membership in an extension survives when asked to skip it. */
    ObjectAddress extension = dep_address(3079, 20900);
    ObjectAddress type = dep_address(TypeRelationId, 30000);
    recordDependencyOn(&function, &extension, DEPENDENCY_EXTENSION);
    recordDependencyOn(&function, &type, DEPENDENCY_NORMAL);
    CommandCounterIncrement();
    EXPECT_EQ(getExtensionOfObject(ProcedureRelationId, DEP_USER_FUNCTION), 20900u);
    EXPECT_EQ(deleteDependencyRecordsFor(ProcedureRelationId, DEP_USER_FUNCTION, true), 1);
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{ProcedureRelationId, DEP_USER_FUNCTION, 0,
                                                    3079, 20900, 0, 'e'}}));
    EXPECT_EQ(getExtensionOfObject(ProcedureRelationId, 20201), InvalidOid);

    /* Moving what depends on one object over to another, and refusing a pinned one. */
    EXPECT_EQ(changeDependenciesOn(3079, 20900, 20901), 1);
    EXPECT_EQ(depend_rows()[0].refobjid, 20901u);
    EXPECT_EQ(changeDependenciesOf(ProcedureRelationId, DEP_USER_FUNCTION, 20202), 1);
    EXPECT_EQ(depend_rows()[0].objid, 20202u);
    ErrorData *error = capture_error([] { changeDependenciesOn(TypeRelationId, 23, 30001); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_NE(strstr(error->message, "because it is a system object"), nullptr);
}

TEST_F(DependencyTest, IndexConstraintsAndOwnedSequences)
{
    const Oid index = 21000;
    const Oid sequence = 21001;
    add_class_row(sequence, "t_a_seq", RELKIND_SEQUENCE);
    ObjectAddress index_address = dep_address(RelationRelationId, index);
    ObjectAddress constraint = dep_address(ConstraintRelationId, DEP_CONSTRAINT);
    ObjectAddress foreign_key = dep_address(ConstraintRelationId, 20101);
    recordDependencyOn(&index_address, &constraint, DEPENDENCY_INTERNAL);
    recordDependencyOn(&foreign_key, &index_address, DEPENDENCY_NORMAL);
    ObjectAddress sequence_address = dep_address(RelationRelationId, sequence);
    ObjectAddress column = dep_address(RelationRelationId, DEP_TABLE, 1);
    recordDependencyOn(&sequence_address, &column, DEPENDENCY_AUTO);
    /* An index on the column is not a sequence the table owns. */
    recordDependencyOn(&index_address, &column, DEPENDENCY_AUTO);
    CommandCounterIncrement();

    EXPECT_EQ(get_index_constraint(index), DEP_CONSTRAINT);
    EXPECT_EQ(get_index_constraint(sequence), InvalidOid);
    List *references = get_index_ref_constraints(index);
    ASSERT_EQ(list_length(references), 1);
    EXPECT_EQ(list_nth_oid(references, 0), 20101u);

    Oid table = InvalidOid;
    int32 column_number = 0;
    EXPECT_TRUE(sequenceIsOwned(sequence, DEPENDENCY_AUTO, &table, &column_number));
    EXPECT_EQ(table, DEP_TABLE);
    EXPECT_EQ(column_number, 1);
    EXPECT_FALSE(sequenceIsOwned(sequence, DEPENDENCY_INTERNAL, &table, &column_number));
    List *owned = getOwnedSequences(DEP_TABLE);
    ASSERT_EQ(list_length(owned), 1);
    EXPECT_EQ(list_nth_oid(owned, 0), sequence);
}

TEST_F(DependencyTest, PrivilegeRowsLeaveOutTheOwnerAndCommonRoles)
{
    const Oid table = DEP_TABLE;
    auto roles = [](std::initializer_list<Oid> list) {
        Oid *array = (Oid *) palloc(sizeof(Oid) * std::max<size_t>(list.size(), 1));
        std::copy(list.begin(), list.end(), array);
        return array;
    };
    recordDependencyOnOwner(RelationRelationId, table, DEP_ROLE_OWNER);
    /* Granting to the owner and to a reader: only the reader gets a row. */
    updateAclDependencies(RelationRelationId, table, 0, DEP_ROLE_OWNER, 0, nullptr, 2,
                          roles({DEP_ROLE_OWNER, DEP_ROLE_READER}));
    /* Privileges on column 2 for the writer, and the bootstrap superuser (pinned). */
    updateAclDependencies(RelationRelationId, table, 2, DEP_ROLE_OWNER, 0, nullptr, 2,
                          roles({BOOTSTRAP_SUPERUSERID, DEP_ROLE_WRITER}));
    std::vector<ShdepRow> expected = {
        {kHeapDatabase, RelationRelationId, table, 0, AuthIdRelationId, DEP_ROLE_OWNER, 'o'},
        {kHeapDatabase, RelationRelationId, table, 0, AuthIdRelationId, DEP_ROLE_READER, 'a'},
        {kHeapDatabase, RelationRelationId, table, 2, AuthIdRelationId, DEP_ROLE_WRITER, 'a'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shdepend_rows(), expected);

    /* The reader stays, the writer is added on the table: one row more, none rewritten. */
    updateAclDependencies(RelationRelationId, table, 0, DEP_ROLE_OWNER, 2,
                          roles({DEP_ROLE_OWNER, DEP_ROLE_READER}), 2,
                          roles({DEP_ROLE_READER, DEP_ROLE_WRITER}));
    EXPECT_EQ(shdepend_rows().size(), 4u);

    /* The writer becomes owner: its privileges rows go, on the table and on the column. */
    changeDependencyOnOwner(RelationRelationId, table, DEP_ROLE_WRITER);
    expected = {
        {kHeapDatabase, RelationRelationId, table, 0, AuthIdRelationId, DEP_ROLE_WRITER, 'o'},
        {kHeapDatabase, RelationRelationId, table, 0, AuthIdRelationId, DEP_ROLE_READER, 'a'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shdepend_rows(), expected);

    /* Revoking from the reader removes its row. */
    updateAclDependencies(RelationRelationId, table, 0, DEP_ROLE_WRITER, 1,
                          roles({DEP_ROLE_READER}), 0, nullptr);
    EXPECT_EQ(shdepend_rows().size(), 1u);

    /* A role that vanished is refused before any row names it. */
    ErrorData *error = capture_error([&] {
        updateAclDependencies(RelationRelationId, table, 0, DEP_ROLE_WRITER, 0, nullptr, 1,
                              roles({29998}));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_STREQ(error->message, "role 29998 was concurrently dropped");
    EXPECT_EQ(shdepend_rows().size(), 1u);
}

TEST_F(DependencyTest, TablespaceRowFollowsTheTable)
{
    const Oid table = DEP_TABLE;
    recordDependencyOnOwner(RelationRelationId, table, DEP_ROLE_OWNER);
    Oid *readers = (Oid *) palloc(sizeof(Oid));
    readers[0] = DEP_ROLE_READER;
    updateAclDependencies(RelationRelationId, table, 0, DEP_ROLE_OWNER, 0, nullptr, 1, readers);
    recordDependencyOnTablespace(RelationRelationId, table, DEP_TABLESPACE);
    ShdepRow tablespace_row = {kHeapDatabase, RelationRelationId, table, 0,
                               DEP_TABLESPACE_CATALOG, DEP_TABLESPACE, 't'};
    EXPECT_EQ(shdepend_rows().size(), 3u);

    /* To another tablespace: the row is updated in place. */
    changeDependencyOnTablespace(RelationRelationId, table, DEP_OTHER_TABLESPACE);
    tablespace_row.refobjid = DEP_OTHER_TABLESPACE;
    std::vector<ShdepRow> rows = shdepend_rows();
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), tablespace_row), rows.end());

    /* To the default tablespace: the row goes, owner and privileges rows stay. */
    changeDependencyOnTablespace(RelationRelationId, table, DEFAULTTABLESPACE_OID);
    rows = shdepend_rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const ShdepRow &row : rows)
        EXPECT_EQ(row.refclassid, AuthIdRelationId) << row;

    /* From the default tablespace to another: a row is added. */
    changeDependencyOnTablespace(RelationRelationId, table, DEP_TABLESPACE);
    EXPECT_EQ(shdepend_rows().size(), 3u);
    deleteSharedDependencyRecordsFor(RelationRelationId, table, 0);
    EXPECT_TRUE(shdepend_rows().empty());
}

TEST_F(DependencyTest, DatabasesCopyAndDropTheirRows)
{
    /* More rows than one batch of the copy holds. */
    const Oid template_db = 1;
    const Oid new_db = 40000;
    for (Oid i = 0; i < 2400; i++)
        insert_shdepend_row({template_db, RelationRelationId, 30000 + i, 0, AuthIdRelationId,
                             DEP_ROLE_OWNER, 'o'});
    insert_shdepend_row({InvalidOid, DatabaseRelationId, template_db, 0, AuthIdRelationId,
                         DEP_ROLE_OWNER, 'o'});
    CommandCounterIncrement();
    copyTemplateDependencies(template_db, new_db);
    std::vector<ShdepRow> rows = shdepend_rows();
    ASSERT_EQ(rows.size(), 4801u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const ShdepRow &row) {
                                return row.dbid == new_db && row.objid >= 30000 &&
                                       row.objid < 32400;
                            }),
              2400);

    /* The new database's own owner row goes with its objects' rows. */
    insert_shdepend_row({InvalidOid, DatabaseRelationId, new_db, 0, AuthIdRelationId,
                         DEP_ROLE_OWNER, 'o'});
    CommandCounterIncrement();
    dropDatabaseDependencies(new_db);
    rows = shdepend_rows();
    EXPECT_EQ(rows.size(), 2401u);
    for (const ShdepRow &row : rows)
        EXPECT_TRUE(row.dbid != new_db && !(row.classid == DatabaseRelationId &&
                                            row.objid == new_db))
            << row;
}

TEST_F(DependencyTest, SharedDependentsReportListsAHundredLines)
{
    bool found = true;
    char *detail = nullptr;
    char *log_detail = nullptr;
    found = checkSharedDependencies(AuthIdRelationId, DEP_ROLE_READER, &detail, &log_detail);
    EXPECT_FALSE(found);
    EXPECT_EQ(detail, nullptr);
    EXPECT_EQ(log_detail, nullptr);

    /* 150 objects here, objects in two other databases. */
    for (Oid i = 0; i < 150; i++)
        insert_shdepend_row({kHeapDatabase, RelationRelationId, 30000 + i, 0, AuthIdRelationId,
                             DEP_ROLE_READER, 'o'});
    for (Oid db : {41000u, 41000u, 42000u})
        insert_shdepend_row({db, RelationRelationId, 30000, 0, AuthIdRelationId, DEP_ROLE_READER,
                             'o'});
    CommandCounterIncrement();
    ASSERT_TRUE(checkSharedDependencies(AuthIdRelationId, DEP_ROLE_READER, &detail,
                                        &log_detail));
    auto lines = [](const char *text) {
        std::vector<std::string> result;
        std::string all(text);
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(all.substr(start, end - start));
        result.push_back(all.substr(start));
        return result;
    };
    std::vector<std::string> client = lines(detail);
    ASSERT_EQ(client.size(), 102u);
    EXPECT_EQ(client[0].rfind("owner of ", 0), 0u) << client[0];
    EXPECT_EQ(client[100], "and 50 other objects (see server log for list)");
    EXPECT_EQ(client[101], "and objects in 2 other databases (see server log for list)");
    std::vector<std::string> log = lines(log_detail);
    ASSERT_EQ(log.size(), 152u);
    EXPECT_EQ(log[150].rfind("2 objects in ", 0), 0u) << log[150];
    EXPECT_EQ(log[151].rfind("1 object in ", 0), 0u) << log[151];

    ErrorData *error = capture_error([&] {
        checkSharedDependencies(AuthIdRelationId, BOOTSTRAP_SUPERUSERID, &detail, &log_detail);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
}

TEST_F(DependencyTest, ExtensionScriptsOwnWhatTheyCreate)
{
    for (Oid extension : {20900u, 20901u}) {
        DepExtensionRow row = {};
        row.oid = extension;
        namestrcpy(&row.extname, extension == 20900 ? "ext_a" : "ext_b");
        catalogs_->add_row(DEP_EXTENSION_LAYOUT, &row, sizeof(row), false);
    }
    ObjectAddress function = dep_address(ProcedureRelationId, DEP_USER_FUNCTION);
    ObjectAddress foreign_type = dep_address(TypeRelationId, 30000);
    ObjectAddress loose_type = dep_address(TypeRelationId, 30001);

    /* Outside a script nothing is recorded or checked. */
    recordDependencyOnCurrentExtension(&function, false);
    checkMembershipInCurrentExtension(&loose_type);
    EXPECT_TRUE(depend_rows().empty());

    creating_extension = true;
    CurrentExtensionObject = 20901;
    recordDependencyOnCurrentExtension(&foreign_type, false);
    CurrentExtensionObject = 20900;
    recordDependencyOnCurrentExtension(&function, false);
    CommandCounterIncrement();
    EXPECT_EQ(getExtensionOfObject(ProcedureRelationId, DEP_USER_FUNCTION), 20900u);

    /* Replacing or skipping its own member is fine and writes nothing more. */
    recordDependencyOnCurrentExtension(&function, true);
    checkMembershipInCurrentExtension(&function);
    EXPECT_EQ(depend_rows().size(), 2u);

    struct Case
    {
        const char *what;
        std::function<void()> call;
        const char *message_end;
        const char *detail;
    };
    const Case cases[] = {
        {"replace another extension's member", [&] {
             recordDependencyOnCurrentExtension(&foreign_type, true);
         },
         "is already a member of extension \"ext_b\"", nullptr},
        {"replace an object of no extension", [&] {
             recordDependencyOnCurrentExtension(&loose_type, true);
         },
         "is not a member of extension \"ext_a\"",
         "An extension is not allowed to replace an object that it does not own."},
        {"skip creating an object of no extension", [&] {
             checkMembershipInCurrentExtension(&loose_type);
         },
         "is not a member of extension \"ext_a\"",
         "An extension may only use CREATE ... IF NOT EXISTS to skip object creation if the "
         "conflicting object is one that it already owns."},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE) << c.what;
        std::string message(error->message);
        std::string end(c.message_end);
        EXPECT_TRUE(message.size() >= end.size() &&
                    message.compare(message.size() - end.size(), end.size(), end) == 0)
            << c.what << ": " << message;
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail) << c.what;
    }
    EXPECT_EQ(depend_rows().size(), 2u);
}

/* A type row as TypeCreate stores it; the text columns after the struct are null. */
HeapTuple
dep_type_tuple(Relation catalog, const FormData_qz_type &row)
{
    HeapTuple tuple = CatalogFixture::struct_tuple(catalog, &row, sizeof(row));
    HeapTupleHeaderSetNatts(tuple->data, 29);
    return tuple;
}

TEST_F(DependencyTest, TypesDependOnTheirPartsAndDependentTypesHaveNoOwner)
{
    Relation catalog = catalogs_->catalog(TYPE_LAYOUT);
    FormData_qz_type base = {};
    base.oid = 30500;
    namestrcpy(&base.typname, "money2");
    base.typnamespace = 20500;
    base.typowner = DEP_ROLE_OWNER;
    base.typtype = TYPTYPE_BASE;
    base.typinput = 30501;
    base.typoutput = 30502;
    base.typsend = 2400; /* built-in: pinned */
    base.typcollation = 100;
    GenerateTypeDependencies(dep_type_tuple(catalog, base), catalog, nullptr, nullptr, 0, false,
                             false, true, false);

    FormData_qz_type array = base;
    array.oid = 30510;
    namestrcpy(&array.typname, "_money2");
    array.typelem = base.oid;
    array.typinput = 750; /* built-in array functions */
    array.typoutput = 751;
    array.typsend = 0;
    GenerateTypeDependencies(dep_type_tuple(catalog, array), catalog, nullptr, nullptr, 0, true,
                             true, true, false);

    FormData_qz_type row_type = base;
    row_type.oid = 30520;
    row_type.typrelid = DEP_TABLE;
    row_type.typtype = TYPTYPE_COMPOSITE;
    row_type.typinput = row_type.typoutput = row_type.typsend = 0;
    GenerateTypeDependencies(dep_type_tuple(catalog, row_type), catalog, nullptr, nullptr,
                             RELKIND_RELATION, false, true, true, false);
    FormData_qz_type composite = row_type;
    composite.oid = 30530;
    composite.typrelid = DEP_OTHER_TABLE;
    GenerateTypeDependencies(dep_type_tuple(catalog, composite), catalog, nullptr, nullptr,
                             RELKIND_COMPOSITE_TYPE, false, false, true, false);

    std::vector<DepRow> expected = {
        {TypeRelationId, 30500, 0, NamespaceRelationId, 20500, 0, 'n'},
        {TypeRelationId, 30500, 0, ProcedureRelationId, 30501, 0, 'n'},
        {TypeRelationId, 30500, 0, ProcedureRelationId, 30502, 0, 'n'},
        /* The implicit array: part of its element type, not of its schema. */
        {TypeRelationId, 30510, 0, TypeRelationId, 30500, 0, 'i'},
        /* A table's row type is part of the table; a composite type owns its relation. */
        {TypeRelationId, 30520, 0, RelationRelationId, DEP_TABLE, 0, 'i'},
        {TypeRelationId, 30530, 0, NamespaceRelationId, 20500, 0, 'n'},
        {RelationRelationId, DEP_OTHER_TABLE, 0, TypeRelationId, 30530, 0, 'i'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(depend_rows(), expected);
    std::vector<ShdepRow> owners = shdepend_rows();
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0].objid, 30500u);
    EXPECT_EQ(owners[1].objid, 30530u);

    /* Rebuilding a type starts from its current row: old rows go, membership stays. */
    ObjectAddress type_address = dep_address(TypeRelationId, 30500);
    ObjectAddress extension = dep_address(3079, 20900);
    recordDependencyOn(&type_address, &extension, DEPENDENCY_EXTENSION);
    base.typinput = 30503;
    base.typoutput = 0;
    GenerateTypeDependencies(dep_type_tuple(catalog, base), catalog, nullptr, nullptr, 0, false,
                             false, false, true);
    std::vector<DepRow> rows;
    for (const DepRow &row : depend_rows())
        if (row.objid == 30500)
            rows.push_back(row);
    expected = {
        {TypeRelationId, 30500, 0, NamespaceRelationId, 20500, 0, 'n'},
        {TypeRelationId, 30500, 0, ProcedureRelationId, 30503, 0, 'n'},
        {TypeRelationId, 30500, 0, 3079, 20900, 0, 'e'},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(shdepend_rows().size(), 2u);
}

/*
 * Deletion does not exist yet: it may only succeed when it has nothing to delete, that is
 * when the named objects are spared and nothing references them.
 */
TEST_F(DependencyTest, DeletionSucceedsOnlyWithNothingToDelete)
{
    ObjectAddress schema = dep_address(NamespaceRelationId, 20500);
    ObjectAddress function = dep_address(ProcedureRelationId, DEP_USER_FUNCTION);
    ObjectAddress table = dep_address(RelationRelationId, DEP_TABLE);
    ObjectAddress column_a = dep_address(RelationRelationId, DEP_TABLE, 1);
    ObjectAddress column_b = dep_address(RelationRelationId, DEP_TABLE, 2);
    /* The function uses column b of the table. */
    recordDependencyOn(&function, &column_b, DEPENDENCY_NORMAL);
    CommandCounterIncrement();
    const int spare = DELETION_INTERNAL | DELETION_SKIP_NAMED;

    struct DeletionCase
    {
        const ObjectAddress *object;
        int flags;
        bool refused;
    };
    const DeletionCase cases[] = {
        {&schema, spare, false},    /* nothing references the schema */
        {&schema, 0, true},         /* the schema itself would go */
        {&column_a, spare, false},  /* nothing uses column a */
        {&column_b, spare, true},   /* the function would go */
        {&table, spare, true},      /* a whole table counts its columns' dependents */
    };
    for (const DeletionCase &c : cases) {
        ErrorData *error =
            capture_error([&] { performDeletion(c.object, DROP_CASCADE, c.flags); });
        EXPECT_EQ(error != nullptr, c.refused) << c.object->object_id << "/"
                                               << c.object->object_sub_id << " " << c.flags;
        if (error != nullptr) {
            EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
            EXPECT_STREQ(error->message, "object deletion is not available yet");
        }
    }

    /* A set is refused as soon as one member has something to delete. */
    ObjectAddressList *set = new_object_addresses();
    EXPECT_EQ(capture_error([&] { performMultipleDeletions(set, DROP_RESTRICT, 0); }), nullptr);
    add_exact_object_address(&schema, set);
    add_exact_object_address(&column_a, set);
    EXPECT_EQ(capture_error([&] { performMultipleDeletions(set, DROP_CASCADE, spare); }),
              nullptr);
    EXPECT_NE(capture_error([&] { performMultipleDeletions(set, DROP_CASCADE, 0); }), nullptr);
    add_exact_object_address(&column_b, set);
    EXPECT_NE(capture_error([&] { performMultipleDeletions(set, DROP_CASCADE, spare); }),
              nullptr);
    free_object_addresses(set);
    /* Refusing removed nothing. */
    EXPECT_EQ(depend_rows(), (std::vector<DepRow>{{ProcedureRelationId, DEP_USER_FUNCTION, 0,
                                                    RelationRelationId, DEP_TABLE, 2, 'n'}}));
}

} // namespace
