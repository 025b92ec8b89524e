/*
 * constraint_rows_test.cpp
 *    Constraint rows of new relations: name choice, CHECK constraints stored from analysed
 *    expressions with merging into inherited ones, not-null constraints merged per column
 *    and counted per parent, and the bookkeeping of relchecks, against heap catalogs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "catalog_writer_support.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/qz_constraint.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/syscache.h"

namespace {

constexpr Oid kConTable = 40000;
constexpr Oid kInt4GtOperator = 521;

class ConstraintRowsTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        begin_own_transaction();
        writer_catalog(CONSTRAINT_LAYOUT);
        table_ = add_table(kConTable, "t", {"a", "b"});
        CommandCounterIncrement();
    }

    /* column > value, as analysis makes it. */
    static Node *greater_than(AttrNumber column, int32 value)
    {
        return (Node *) make_opclause(kInt4GtOperator, BOOLOID, false,
                                      (Node *) makeVar(1, column, INT4OID, -1, InvalidOid, 0),
                                      (Node *) makeConst(INT4OID, -1, InvalidOid, 4,
                                                         Int32GetDatum(value), false, true),
                                      InvalidOid, InvalidOid);
    }

    static Constraint *check_node(const char *name, Node *expr)
    {
        Constraint *constraint = makeNode(Constraint);
        constraint->contype = CONSTR_CHECK;
        constraint->conname = name != nullptr ? pstrdup(name) : nullptr;
        constraint->cooked_expr = nodeToString(expr);
        constraint->is_enforced = true;
        constraint->initially_valid = true;
        constraint->location = -1;
        return constraint;
    }

    static Constraint *not_null_node(const char *name, const char *column, bool no_inherit = false)
    {
        Constraint *constraint = makeNode(Constraint);
        constraint->contype = CONSTR_NOTNULL;
        constraint->conname = name != nullptr ? pstrdup(name) : nullptr;
        constraint->keys = list_make1(makeString(pstrdup(column)));
        constraint->is_enforced = true;
        constraint->initially_valid = true;
        constraint->is_no_inherit = no_inherit;
        constraint->location = -1;
        return constraint;
    }

    /* The table's constraint rows of the type, by name. */
    std::map<std::string, FormData_qz_constraint> constraints_of(char contype)
    {
        std::map<std::string, FormData_qz_constraint> found;
        for (HeapTuple tuple : rows_of(CONSTRAINT_LAYOUT)) {
            Form_qz_constraint con = (Form_qz_constraint) GETSTRUCT(tuple);
            if (con->conrelid == kConTable && con->contype == contype)
                found[NameStr(con->conname)] = *con;
        }
        return found;
    }

    int16 relchecks()
    {
        HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(kConTable));
        EXPECT_NE(tuple, nullptr);
        int16 count = ((Form_qz_class) GETSTRUCT(tuple))->relchecks;
        ReleaseSysCache(tuple);
        return count;
    }

    Relation table_ = nullptr;
};

TEST_F(ConstraintRowsTest, ChosenNamesSkipTakenOnesInTheSchema)
{
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema, NIL), "t_a_check");
    StoreRelCheck(table_, "t_a_check", greater_than(1, 0), true, true, true, 0, false, false);
    CommandCounterIncrement();
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema, NIL), "t_a_check1");
    StoreRelCheck(table_, "t_a_check1", greater_than(1, 1), true, true, true, 0, false, false);
    CommandCounterIncrement();
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema, NIL), "t_a_check2");

    /* Names the caller is about to use count as taken; another schema's do not. */
    List *others = list_make1(pstrdup("t_a_check2"));
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema, others), "t_a_check3");
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema + 1, NIL), "t_a_check");
    /* An empty label is numbered from the first choice on. */
    EXPECT_STREQ(ChooseConstraintName("t", "a", "", kWriterSchema, NIL), "t_a_1");
    /* Long parts are shortened so that the name and its label fit. */
    std::string long_part(70, 'x');
    char *name = ChooseConstraintName(long_part.c_str(), "a", "check", kWriterSchema, NIL);
    EXPECT_EQ(strlen(name), 63u);
    EXPECT_STREQ(name + 55, "_a_check");
}

TEST_F(ConstraintRowsTest, UnnamedChecksOnOneColumnGetDistinctNames)
{
    List *constraints = list_make3(check_node(nullptr, greater_than(1, 0)),
                                   check_node(nullptr, greater_than(1, 5)),
                                   check_node("b_positive", greater_than(2, 0)));
    List *stored = AddRelationNewConstraints(table_, NIL, constraints, false, true, false,
                                             nullptr);
    CommandCounterIncrement();

    ASSERT_EQ(list_length(stored), 3);
    std::vector<std::string> names;
    ListCell *lc;
    foreach (lc, stored)
        names.push_back(((PreparedConstraint *) lfirst(lc))->name);
    EXPECT_EQ(names, (std::vector<std::string>{"t_a_check", "t_a_check1", "b_positive"}));

    auto rows = constraints_of(CONSTRAINT_CHECK);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows["t_a_check"].conislocal);
    EXPECT_EQ(rows["t_a_check"].coninhcount, 0);
    EXPECT_EQ(relchecks(), 3);

    /* The expression is kept as node text and its one column as the key. */
    Oid conoid = get_relation_constraint_oid(kConTable, "b_positive", false);
    HeapTuple tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(conoid));
    ASSERT_NE(tuple, nullptr);
    bool isnull;
    Datum conbin = SysCacheGetAttr(CACHE_CONSTRAINT_BY_OID, tuple, 28, &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_TRUE(equal(stringToNode(TextDatumGetCString(conbin)), greater_than(2, 0)));
    ReleaseSysCache(tuple);
    Oid found_oid;
    Bitmapset *columns = get_relation_constraint_attnos(kConTable, "b_positive", false, &found_oid);
    EXPECT_EQ(found_oid, conoid);
    EXPECT_TRUE(bms_is_member(2 - FirstLowInvalidHeapAttributeNumber, columns));
    EXPECT_EQ(bms_num_members(columns), 1);

    /* A second new CHECK of a name already given in the statement. */
    ErrorData *error = capture_error([&] {
        AddRelationNewConstraints(table_, NIL,
                                  list_make2(check_node("dup", greater_than(1, 0)),
                                             check_node("dup", greater_than(1, 1))),
                                  false, true, false, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "check constraint \"dup\" already exists");
}

TEST_F(ConstraintRowsTest, ACheckMergesWithTheSameInheritedOneOnly)
{
    /* As a parent's CHECK arrives: inherited only. */
    StoreRelCheck(table_, "pos", greater_than(1, 0), true, true, false, 1, false, false);
    SetRelationNumChecks(table_, 1);
    CommandCounterIncrement();

    ErrorData *error = capture_error([&] {
        AddRelationNewConstraints(table_, NIL, list_make1(check_node("pos", greater_than(1, 9))),
                                  true, true, false, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "constraint \"pos\" for relation \"t\" already exists");

    List *stored = AddRelationNewConstraints(
        table_, NIL, list_make1(check_node("pos", greater_than(1, 0))), false, true, false,
        nullptr);
    CommandCounterIncrement();
    EXPECT_EQ(stored, NIL);
    auto rows = constraints_of(CONSTRAINT_CHECK);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows["pos"].conislocal);
    EXPECT_EQ(rows["pos"].coninhcount, 1);

    /* A NO INHERIT definition cannot join a constraint that came from a parent. */
    Constraint *no_inherit = check_node("pos", greater_than(1, 0));
    no_inherit->is_no_inherit = true;
    error = capture_error([&] {
        AddRelationNewConstraints(table_, NIL, list_make1(no_inherit), true, false, false,
                                  nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "constraint \"pos\" conflicts with inherited constraint on relation \"t\"");
}

TEST_F(ConstraintRowsTest, NotNullConstraintsMergePerColumn)
{
    /* Three for one column in one statement make one, with the one name given. */
    List *nncols = AddRelationNotNullConstraints(
        table_,
        list_make3(not_null_node(nullptr, "a"), not_null_node("a_required", "a"),
                   not_null_node(nullptr, "a")),
        NIL, NIL);
    CommandCounterIncrement();
    EXPECT_EQ(list_length(nncols), 1);
    EXPECT_EQ(list_nth_int(nncols, 0), 1);
    auto rows = constraints_of(CONSTRAINT_NOTNULL);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.count("a_required"), 1u);

    HeapTuple found = findNotNullConstraint(kConTable, "a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(extractNotNullColumn(found), 1);
    EXPECT_EQ(findNotNullConstraint(kConTable, "b"), nullptr);
    EXPECT_EQ(findNotNullConstraint(kConTable, "ctid"), nullptr);

    struct ConflictCase
    {
        List *constraints;
        const char *message;
    };
    const ConflictCase conflicts[] = {
        {list_make2(not_null_node("x1", "b"), not_null_node("x2", "b")),
         "conflicting not-null constraint names \"x1\" and \"x2\""},
        {list_make2(not_null_node(nullptr, "b"), not_null_node(nullptr, "b", true)),
         "conflicting NO INHERIT declaration for not-null constraint on column \"b\""},
    };
    for (const ConflictCase &c : conflicts) {
        ErrorData *error =
            capture_error([&] { AddRelationNotNullConstraints(table_, c.constraints, NIL, NIL); });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, ERRCODE_SYNTAX_ERROR);
        EXPECT_STREQ(error->message, c.message);
    }

    ErrorData *error = capture_error(
        [&] { AddRelationNotNullConstraints(table_, list_make1(not_null_node(nullptr, "zz")), NIL, NIL); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_COLUMN);
    EXPECT_STREQ(error->message, "column \"zz\" of relation \"t\" does not exist");
}

TEST_F(ConstraintRowsTest, NotNullFromTwoParentsIsStoredOnceCountedTwice)
{
    auto inherited = [](const char *name, AttrNumber column) {
        PreparedConstraint *con = (PreparedConstraint *) palloc0(sizeof(PreparedConstraint));
        con->contype = CONSTR_NOTNULL;
        con->name = pstrdup(name);
        con->attnum = column;
        con->is_enforced = true;
        return con;
    };
    List *nncols = AddRelationNotNullConstraints(
        table_, NIL, list_make2(inherited("p1_b_not_null", 2), inherited("p2_b_not_null", 2)),
        NIL);
    CommandCounterIncrement();
    EXPECT_EQ(list_length(nncols), 1);
    auto rows = constraints_of(CONSTRAINT_NOTNULL);
    ASSERT_EQ(rows.size(), 1u);
    const FormData_qz_constraint &row = rows["p1_b_not_null"];
    EXPECT_EQ(row.coninhcount, 2);
    EXPECT_FALSE(row.conislocal);
    EXPECT_TRUE(row.convalidated);

    /* A third parent adds to the count; a local definition under another name fails. */
    EXPECT_TRUE(AdjustNotNullInheritance(kConTable, 2, nullptr, false, false, false));
    CommandCounterIncrement();
    EXPECT_EQ(constraints_of(CONSTRAINT_NOTNULL)["p1_b_not_null"].coninhcount, 3);
    ErrorData *error = capture_error(
        [&] { AdjustNotNullInheritance(kConTable, 2, "mine", true, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    EXPECT_STREQ(error->detail,
                 "A not-null constraint named \"p1_b_not_null\" already exists for this column.");
    error = capture_error(
        [&] { AdjustNotNullInheritance(kConTable, 2, nullptr, true, true, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    /* No constraint on the column yet: the caller makes one. */
    EXPECT_FALSE(AdjustNotNullInheritance(kConTable, 1, nullptr, true, false, false));

    /* An inherited constraint on a column that the statement marks NO INHERIT. */
    error = capture_error([&] {
        AddRelationNotNullConstraints(table_, list_make1(not_null_node(nullptr, "a", true)),
                                      list_make1(inherited("p_a_not_null", 1)), NIL);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATATYPE_MISMATCH);
    EXPECT_STREQ(error->detail, "The column has an inherited not-null constraint.");
}

TEST_F(ConstraintRowsTest, RemovingACheckDecrementsTheCheckCount)
{
    Oid check = StoreRelCheck(table_, "c1", greater_than(1, 0), true, true, true, 0, false, false);
    Oid notnull = StoreNotNullConstraint(table_, "n1", 1, true, true, 0, false);
    SetRelationNumChecks(table_, 1);
    CommandCounterIncrement();
    ASSERT_EQ(relchecks(), 1);

    RemoveConstraintById(notnull);
    CommandCounterIncrement();
    EXPECT_EQ(relchecks(), 1);
    RemoveConstraintById(check);
    CommandCounterIncrement();
    EXPECT_EQ(relchecks(), 0);
    EXPECT_TRUE(constraints_of(CONSTRAINT_CHECK).empty());

    /* A count already at zero marks damage, not a second decrement. */
    Oid again = StoreRelCheck(table_, "c2", greater_than(1, 0), true, true, true, 0, false, false);
    CommandCounterIncrement();
    ErrorData *error = capture_error([&] { RemoveConstraintById(again); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "relation \"t\" has relchecks = 0");
}

TEST_F(ConstraintRowsTest, ForeignKeyRowsAreReadBackWithinBounds)
{
    auto make_fk = [&](const char *name, int keys) {
        std::vector<int16> columns(keys, 1);
        std::vector<Oid> operators(keys, 96);
        return CreateConstraintEntry(name, kWriterSchema, CONSTRAINT_FOREIGN, false, false, true,
                                     true, InvalidOid, kConTable, columns.data(), keys, keys,
                                     InvalidOid, InvalidOid, kConTable, columns.data(),
                                     operators.data(), operators.data(), operators.data(), keys,
                                     'a', 'a', nullptr, 0, 's', nullptr, nullptr, nullptr, true, 0,
                                     false, false, false);
    };
    Oid fits = make_fk("fk2", 2);
    Oid too_wide = make_fk("fk33", 33);
    /* More SET NULL columns than the caller's array holds: refused, not copied past its end. */
    std::vector<int16> columns(2, 1);
    std::vector<int16> set_columns(40, 1);
    std::vector<Oid> operators(2, 96);
    Oid too_many_set = CreateConstraintEntry(
        "fk_set", kWriterSchema, CONSTRAINT_FOREIGN, false, false, true, true, InvalidOid,
        kConTable, columns.data(), 2, 2, InvalidOid, InvalidOid, kConTable, columns.data(),
        operators.data(), operators.data(), operators.data(), 2, 'a', 'n', set_columns.data(), 40,
        's', nullptr, nullptr, nullptr, true, 0, false, false, false);
    CommandCounterIncrement();

    int16 conkey[INDEX_MAX_KEYS_FK];
    int16 confkey[INDEX_MAX_KEYS_FK];
    Oid pf[INDEX_MAX_KEYS_FK];
    int16 delset[INDEX_MAX_KEYS_FK];
    int ndelset = -1;
    int nkeys = 0;
    HeapTuple tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(fits));
    ASSERT_NE(tuple, nullptr);
    DeconstructFkConstraintRow(tuple, &nkeys, conkey, confkey, pf, nullptr, nullptr, &ndelset,
                               delset);
    ReleaseSysCache(tuple);
    EXPECT_EQ(nkeys, 2);
    EXPECT_EQ(pf[1], 96u);
    EXPECT_EQ(ndelset, 0);

    tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(too_wide));
    ASSERT_NE(tuple, nullptr);
    ErrorData *error = capture_error([&] {
        DeconstructFkConstraintRow(tuple, &nkeys, conkey, confkey, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    });
    ReleaseSysCache(tuple);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "foreign key constraint cannot have 33 columns");

    tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(too_many_set));
    ASSERT_NE(tuple, nullptr);
    error = capture_error([&] {
        DeconstructFkConstraintRow(tuple, &nkeys, conkey, confkey, nullptr, nullptr, nullptr,
                                   &ndelset, delset);
    });
    ReleaseSysCache(tuple);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "confdelsetcols is not a 1-D smallint array");
}

TEST_F(ConstraintRowsTest, PrimaryKeysAndFunctionalGrouping)
{
    auto make_key = [&](Oid table, const char *name, bool deferrable) {
        int16 key = 1;
        return CreateConstraintEntry(name, kWriterSchema, CONSTRAINT_PRIMARY, deferrable, false,
                                     true, true, InvalidOid, table, &key, 1, 1, InvalidOid,
                                     InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr,
                                     0, ' ', ' ', nullptr, 0, ' ', nullptr, nullptr, nullptr,
                                     true, 0, false, false, false);
    };
    Oid pkey = make_key(kConTable, "t_pkey", false);
    add_table(kConTable + 1, "u", {"a", "b"});
    make_key(kConTable + 1, "u_pkey", true);
    CommandCounterIncrement();

    Oid found;
    Bitmapset *columns = get_primary_key_attnos(kConTable, false, &found);
    EXPECT_EQ(found, pkey);
    EXPECT_TRUE(bms_is_member(1 - FirstLowInvalidHeapAttributeNumber, columns));
    /* A deferrable key counts only when the caller accepts it. */
    EXPECT_EQ(get_primary_key_attnos(kConTable + 1, false, &found), nullptr);
    EXPECT_EQ(found, InvalidOid);
    EXPECT_NE(get_primary_key_attnos(kConTable + 1, true, &found), nullptr);

    struct GroupingCase
    {
        Oid table;
        List *grouping;
        bool functional;
    };
    const GroupingCase cases[] = {
        {kConTable, list_make1(makeVar(1, 1, INT4OID, -1, InvalidOid, 0)), true},
        {kConTable, list_make1(makeVar(1, 2, INT4OID, -1, InvalidOid, 0)), false},
        /* A reference to another range entry or query level is not this table's column. */
        {kConTable, list_make1(makeVar(2, 1, INT4OID, -1, InvalidOid, 0)), false},
        {kConTable, list_make1(makeVar(1, 1, INT4OID, -1, InvalidOid, 1)), false},
        {kConTable + 1, list_make1(makeVar(1, 1, INT4OID, -1, InvalidOid, 0)), false},
    };
    for (const GroupingCase &c : cases) {
        List *deps = NIL;
        EXPECT_EQ(check_functional_grouping(c.table, 1, 0, c.grouping, &deps), c.functional);
        EXPECT_EQ(list_length(deps), c.functional ? 1 : 0);
    }
}

TEST_F(ConstraintRowsTest, ConstraintsMoveWithTheirTableOnce)
{
    StoreRelCheck(table_, "c1", greater_than(1, 0), true, true, true, 0, false, false);
    StoreNotNullConstraint(table_, "n1", 1, true, true, 0, false);
    CommandCounterIncrement();

    ObjectAddressList *moved = new_object_addresses();
    AlterConstraintNamespaces(kConTable, kWriterSchema, kWriterSchema + 1, false, moved);
    CommandCounterIncrement();
    for (const auto &[name, row] : constraints_of(CONSTRAINT_CHECK))
        EXPECT_EQ(row.connamespace, kWriterSchema + 1) << name;
    EXPECT_EQ(constraints_of(CONSTRAINT_NOTNULL)["n1"].connamespace, kWriterSchema + 1);

    /* Already moved: a second pass over the same set leaves the rows where they are. */
    AlterConstraintNamespaces(kConTable, kWriterSchema + 1, kWriterSchema + 2, false, moved);
    CommandCounterIncrement();
    EXPECT_EQ(constraints_of(CONSTRAINT_CHECK)["c1"].connamespace, kWriterSchema + 1);
    free_object_addresses(moved);

    /* Names are free again in the old schema. */
    EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kWriterSchema, NIL), "t_a_check");
    EXPECT_FALSE(ConstraintNameExists("c1", kWriterSchema));
    EXPECT_TRUE(ConstraintNameExists("c1", kWriterSchema + 1));
}

TEST_F(ConstraintRowsTest, ClearingMissingValuesTouchesOnlyColumnsThatHaveOne)
{
    Relation table = add_table(kConTable + 2, "m", {"x"});
    /* A second column added later with a value for the rows stored before it. */
    NameData attname;
    namestrcpy(&attname, "y");
    insert_row(HEAP_ATTRIBUTE_LAYOUT,
               {ObjectIdGetDatum(kConTable + 2), PointerGetDatum(&attname), ObjectIdGetDatum(23),
                Int16GetDatum(4), Int16GetDatum(2), Int32GetDatum(-1), Int16GetDatum(0),
                BoolGetDatum(true), CharGetDatum('i'), CharGetDatum('p'), CharGetDatum('\0'),
                BoolGetDatum(false), BoolGetDatum(true), BoolGetDatum(true), CharGetDatum('\0'),
                CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true), Int16GetDatum(0),
                ObjectIdGetDatum(InvalidOid), Int16GetDatum(-1), (Datum) 0, (Datum) 0, (Datum) 0,
                PointerGetDatum(cstring_to_text("{7}"))},
               {false, false, false, false, false, false, false, false, false, false, false,
                false, false, false, false, false, false, false, false, false, false, true, true,
                true, false});
    table->rd_att = make_desc({KIND_INT4, KIND_INT4});
    CommandCounterIncrement();

    RelationClearMissing(table);
    CommandCounterIncrement();
    int seen = 0;
    for (HeapTuple tuple : rows_of(HEAP_ATTRIBUTE_LAYOUT)) {
        Form_qz_attribute att = (Form_qz_attribute) GETSTRUCT(tuple);
        if (att->attrelid != kConTable + 2)
            continue;
        seen++;
        EXPECT_FALSE(att->atthasmissing) << NameStr(att->attname);
        bool isnull;
        (void) heap_getattr(tuple, 25, RelationGetDescr(writer_catalog(HEAP_ATTRIBUTE_LAYOUT)),
                            &isnull);
        EXPECT_TRUE(isnull) << NameStr(att->attname);
    }
    EXPECT_EQ(seen, 2);

    /* A column row that is gone is catalog damage. */
    table->rd_att = make_desc({KIND_INT4, KIND_INT4, KIND_INT4});
    ErrorData *error = capture_error([&] { RelationClearMissing(table); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for attribute 3 of relation 40002");
}

} // namespace
