/*
 * namespace_temp_test.cpp
 *    The process's temporary schemas over real heap catalogs, where making them writes
 *    schema rows as the server does: the pair made on first use, forgotten when its
 *    (sub)transaction rolls back, a crashed process's leftover emptied and adopted, the TEMP
 *    privilege that guards them and the rights it gives on the own schema, captured paths
 *    that see the temporary schema arrive, and routines and operators in it found only when
 *    qualified.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "../support/routine_rows.h"
#include "catalog_writer_support.h"
#include "access/subtrans.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "storage/proc.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace {

constexpr Oid kTnsSuperuser = 16391;
constexpr Oid kTnsPlainRole = 16392; /* no TEMP on the database */
constexpr Oid kTnsTempRole = 16393;  /* TEMP on the database */
constexpr Oid kTnsPublic = 2200;
constexpr Oid kTnsInt4 = 23;

/* The SQLSTATE and message of what body raised ("" when nothing). */
template <typename Body>
std::pair<std::string, std::string>
tns_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", ""};
    return {unpack_sql_state(error->sqlstate), error->message};
}

Oid
tns_my_temp_schema_sql()
{
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    return DatumGetObjectId(qz_my_temp_schema(fcinfo));
}

std::string
tns_numbered(const char *prefix)
{
    return prefix + std::to_string(MyProcNumber);
}

/*
 * A database whose list gives PUBLIC only CONNECT and one role TEMP, three roles, the two
 * built-in schemas, and a superuser with search_path "$user", public.
 */
class TempNamespaceTest : public CatalogWriterTest
{
protected:
    static void SetUpTestSuite()
    {
        static bool settings_ready = false;
        if (!settings_ready) {
            InitializeGUCOptions();
            settings_ready = true;
        }
    }

    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        BootStrapSUBTRANS(); /* subtransaction ids record their parents */
        for (const CatalogLayout *layout :
             {&NAMESPACE_LAYOUT, &CLASS_LAYOUT, &DATABASE_LAYOUT, &PROC_LAYOUT, &OPERATOR_LAYOUT})
            writer_catalog(*layout);
        add_role(kTnsSuperuser, "alice", true);
        add_role(kTnsPlainRole, "bob", false);
        add_role(kTnsTempRole, "carol", false);
        FormData_qz_database db = {};
        db.oid = MyDatabaseId;
        namestrcpy(&db.datname, "appdb");
        db.datdba = BOOTSTRAP_SUPERUSERID;
        db.datconnlimit = -1;
        Acl *acl = allocacl(2);
        ACL_DAT(acl)[0] = {ACL_ID_PUBLIC, BOOTSTRAP_SUPERUSERID, ACL_CONNECT};
        ACL_DAT(acl)[1] = {kTnsTempRole, BOOTSTRAP_SUPERUSERID, ACL_CREATE_TEMP};
        insert_struct(DATABASE_LAYOUT, &db, sizeof(db), {{18, PointerGetDatum(acl)}});
        add_schema(QZ_CATALOG_NAMESPACE, "qz_catalog");
        add_schema(kTnsPublic, "public");
        CommandCounterIncrement();
        GetUserIdAndSecContext(&saved_user_, &saved_sec_context_);
        SetUserIdAndSecContext(kTnsSuperuser, 0);
        InitializeSearchPath();
        set_path("\"$user\", public");
    }

    void TearDown() override
    {
        /* The abort in the heap fixture's tear-down forgets a pair this test made. */
        SetUserIdAndSecContext(saved_user_, saved_sec_context_);
        CatalogWriterTest::TearDown();
        InitializeSearchPath();
    }

    /* A row of the layout from its struct; extra gives later columns by column number. */
    void insert_struct(const CatalogLayout &layout, const void *row, Size size,
                       const std::map<int, Datum> &extra = {})
    {
        Relation relation = writer_catalog(layout);
        HeapTuple tuple = CatalogFixture::struct_tuple(relation, row, size);
        if (!extra.empty()) {
            TupleDesc desc = RelationGetDescr(relation);
            std::vector<Datum> values(desc->attribute_count);
            std::unique_ptr<bool[]> nulls(new bool[desc->attribute_count]);
            heap_deform_tuple(tuple, desc, values.data(), nulls.get());
            for (const auto &[column, datum] : extra) {
                values[column - 1] = datum;
                nulls[column - 1] = false;
            }
            tuple = heap_form_tuple(desc, values.data(), nulls.get());
        }
        CatalogTupleInsert(relation, tuple);
    }

    void add_role(Oid oid, const char *name, bool super)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        row.rolsuper = super;
        row.rolinherit = true;
        row.rolconnlimit = -1;
        insert_struct(AUTHID_LAYOUT, &row, sizeof(row));
    }

    void add_schema(Oid oid, const char *name)
    {
        FormData_qz_namespace row = {};
        row.oid = oid;
        namestrcpy(&row.nspname, name);
        row.nspowner = BOOTSTRAP_SUPERUSERID;
        insert_struct(NAMESPACE_LAYOUT, &row, sizeof(row));
        CommandCounterIncrement();
    }

    void add_relation(Oid oid, const char *name, Oid nsp, char persistence = 'p')
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = nsp;
        row.relkind = RELKIND_RELATION;
        row.relpersistence = persistence;
        insert_class_row(&row);
        CommandCounterIncrement();
    }

    void add_function(Oid oid, const char *name, Oid nsp, std::vector<Oid> args)
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, name, nsp, args, &size);
        insert_struct(PROC_LAYOUT, row, size);
        CommandCounterIncrement();
    }

    void add_operator(Oid oid, const char *name, Oid nsp, Oid left, Oid right)
    {
        FormData_qz_operator row = operator_row(oid, name, nsp, left, right);
        insert_struct(OPERATOR_LAYOUT, &row, sizeof(row));
        CommandCounterIncrement();
    }

    /* The names of the schemas as the current command sees them. */
    std::vector<std::string> schema_names()
    {
        std::vector<std::string> result;
        for (HeapTuple tuple : rows_of(NAMESPACE_LAYOUT))
            result.push_back(NameStr(((Form_qz_namespace) GETSTRUCT(tuple))->nspname));
        std::sort(result.begin(), result.end());
        return result;
    }

    static void set_path(const char *text)
    {
        set_config_option("search_path", text, QZC_USERSET, QZC_S_SESSION, ACTION_SET, true,
                          ERROR, false);
    }

    static std::vector<Oid> path(bool include_implicit)
    {
        List *list = fetch_search_path(include_implicit);
        std::vector<Oid> result;
        for (int i = 0; i < list_length(list); i++)
            result.push_back(list_nth_oid(list, i));
        list_free(list);
        return result;
    }

    static List *names(std::initializer_list<const char *> parts)
    {
        List *list = NIL;
        for (const char *part : parts)
            list = lappend(list, makeString(pstrdup(part)));
        return list;
    }

    static RangeVar *temp_range_var(const char *name)
    {
        RangeVar *rv = makeRangeVar(nullptr, pstrdup(name), -1);
        rv->relpersistence = RELPERSISTENCE_TEMP;
        return rv;
    }

    /* One candidate as text: its oid and argument types, sorted. */
    static std::vector<std::string> describe(FuncCandidateList list)
    {
        std::vector<std::string> result;
        for (; list != nullptr; list = list->next) {
            std::string text = std::to_string(list->oid) + "(";
            for (int i = 0; i < list->nargs; i++)
                text += (i ? "," : "") + std::to_string(list->args[i]);
            result.push_back(text + ")");
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    Oid saved_user_ = InvalidOid;
    int saved_sec_context_ = 0;
};

TEST_F(TempNamespaceTest, FirstTemporaryObjectCreatesTheSchemaPair)
{
    std::string temp_name = tns_numbered("qz_temp_");
    std::string toast_name = tns_numbered("qz_toast_temp_");
    EXPECT_EQ(tns_my_temp_schema_sql(), InvalidOid);

    Oid nsp = RangeVarGetAndCheckCreationNamespace(temp_range_var("scratch"), NoLock, nullptr);
    ASSERT_TRUE(OidIsValid(nsp));
    EXPECT_TRUE(isTempNamespace(nsp));
    EXPECT_TRUE((MyXactFlags & XACT_FLAGS_ACCESSEDTEMPNAMESPACE) != 0);
    EXPECT_EQ(get_namespace_name(nsp), temp_name);
    Oid toast = GetTempToastNamespace();
    EXPECT_EQ(get_namespace_name(toast), toast_name);
    EXPECT_TRUE(isTempToastNamespace(toast));
    /* Both rows are stored, owned by the bootstrap superuser whoever asked. */
    EXPECT_EQ(schema_names(), (std::vector<std::string>{"public", "qz_catalog", temp_name,
                                                        toast_name}));
    for (Oid schema : {nsp, toast}) {
        HeapTuple tuple = SearchSysCache1(CACHE_NAMESPACE_BY_OID, ObjectIdGetDatum(schema));
        ASSERT_NE(tuple, nullptr);
        EXPECT_EQ(((Form_qz_namespace) GETSTRUCT(tuple))->nspowner, BOOTSTRAP_SUPERUSERID);
        ReleaseSysCache(tuple);
        EXPECT_EQ(GetTempNamespaceProcNumber(schema), MyProcNumber);
        EXPECT_FALSE(isOtherTempNamespace(schema));
        EXPECT_TRUE(isAnyTempNamespace(schema));
    }
    /* What lives in the temporary TOAST schema is TOAST, and so a system relation. */
    EXPECT_TRUE(IsToastNamespace(toast));
    EXPECT_FALSE(IsToastNamespace(nsp));
    FormData_qz_class toast_row = {};
    toast_row.oid = 40042;
    toast_row.relnamespace = toast;
    EXPECT_TRUE(IsSystemClass(40042, &toast_row));
    toast_row.relnamespace = nsp;
    EXPECT_FALSE(IsSystemClass(40042, &toast_row));
    EXPECT_EQ(tns_my_temp_schema_sql(), nsp);
    EXPECT_EQ(MyProc->tempNamespaceId, nsp);
    EXPECT_EQ(checkTempNamespaceStatus(nsp), TEMP_NAMESPACE_IN_USE);
    EXPECT_EQ(checkTempNamespaceStatus(kTnsPublic), TEMP_NAMESPACE_NOT_TEMP);
    EXPECT_EQ(GetTempNamespaceProcNumber(kTnsPublic), -1);
    /* The temporary schema comes first in the path now. */
    EXPECT_EQ(path(true), (std::vector<Oid>{nsp, 11, kTnsPublic}));
    /* A second temporary object uses the same pair. */
    EXPECT_EQ(RangeVarGetCreationNamespace(temp_range_var("other")), nsp);
    EXPECT_EQ(schema_names().size(), 4u);

    /* A table of the same name in the temporary schema hides public's. */
    add_relation(40040, "scratch", kTnsPublic);
    EXPECT_TRUE(RelationIsVisible(40040));
    add_relation(40041, "scratch", nsp, 't');
    EXPECT_FALSE(RelationIsVisible(40040));
    EXPECT_TRUE(RelationIsVisible(40041));

    /* A temporary name may only carry the own temporary schema. */
    RangeVar *lookup = makeRangeVar(pstrdup("public"), pstrdup("scratch"), -1);
    lookup->relpersistence = RELPERSISTENCE_TEMP;
    auto [sqlstate, message] =
        tns_error_of([&] { RangeVarGetRelidExtended(lookup, NoLock, 0, nullptr, nullptr); });
    EXPECT_EQ(sqlstate, "42P16");
    EXPECT_EQ(message, "temporary tables cannot specify a schema name");
    lookup->schemaname = pstrdup("qz_temp");
    EXPECT_EQ(RangeVarGetRelidExtended(lookup, NoLock, 0, nullptr, nullptr), 40041u);

    /* A permanent name in the temporary schema becomes temporary. */
    RangeVar *explicit_temp = makeRangeVar(pstrdup("qz_temp"), pstrdup("other"), -1);
    EXPECT_EQ(RangeVarGetCreationNamespace(explicit_temp), nsp);
    RangeVarAdjustRelationPersistence(explicit_temp, nsp);
    EXPECT_EQ(explicit_temp->relpersistence, RELPERSISTENCE_TEMP);
}

TEST_F(TempNamespaceTest, RolledBackCreationForgetsTheSchemas)
{
    std::string temp_name = tns_numbered("qz_temp_");
    /* Made in a subtransaction that rolls back: the rows and the process's memory of them go. */
    BeginInternalSubTransaction(nullptr);
    MemoryContextSwitchTo(context_);
    SubTransactionId sub = GetCurrentSubTransactionId();
    Oid first = RangeVarGetCreationNamespace(temp_range_var("scratch"));
    ASSERT_TRUE(OidIsValid(first));
    AtEOSubXact_Namespace(false, sub + 1, sub); /* another subtransaction's end: no effect */
    EXPECT_TRUE(isTempNamespace(first));
    RollbackAndReleaseCurrentSubTransaction();
    MemoryContextSwitchTo(context_);
    EXPECT_FALSE(isTempNamespace(first));
    EXPECT_EQ(MyProc->tempNamespaceId, InvalidOid);
    EXPECT_EQ(tns_my_temp_schema_sql(), InvalidOid);
    EXPECT_EQ(get_namespace_oid(temp_name.c_str(), true), InvalidOid);
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kTnsPublic}));

    /* qz_temp first in the path: the next unqualified creation makes a new pair there. */
    set_path("qz_temp, public");
    char *objname;
    Oid second = QualifiedNameGetCreationNamespace(names({"t"}), &objname);
    ASSERT_TRUE(OidIsValid(second));
    EXPECT_TRUE(isTempNamespace(second));
    EXPECT_EQ(get_namespace_oid(temp_name.c_str(), true), second);
    EXPECT_EQ(path(false), (std::vector<Oid>{second, kTnsPublic}));

    /* The transaction's abort forgets a pair made in it too. */
    end_own_transaction(false);
    MemoryContextSwitchTo(context_);
    EXPECT_EQ(tns_my_temp_schema_sql(), InvalidOid);
    EXPECT_FALSE(isTempOrTempToastNamespace(second));
    EXPECT_EQ(get_namespace_oid(temp_name.c_str(), true), InvalidOid);
}

TEST_F(TempNamespaceTest, LeftoverSchemaOfTheSameNumberIsAdopted)
{
    std::string temp_name = tns_numbered("qz_temp_");
    add_schema(45000, temp_name.c_str());
    /* Another process's temporary schema is no place for this one's relations. */
    add_schema(45002, "qz_temp_999");
    EXPECT_TRUE(isOtherTempNamespace(45002));
    EXPECT_EQ(checkTempNamespaceStatus(45002), TEMP_NAMESPACE_IDLE);
    set_path("qz_temp, public");

    /*
     * The leftover still holds a table: it cannot be emptied yet, so it is not adopted, and
     * the refusal leaves the process without a temporary schema and the next try working.
     */
    ObjectAddress table;
    ObjectAddress leftover;
    ObjectAddressSet(table, RelationRelationId, 40060);
    ObjectAddressSet(leftover, NamespaceRelationId, 45000);
    recordDependencyOn(&table, &leftover, DEPENDENCY_NORMAL);
    CommandCounterIncrement();
    char *objname;
    auto [sqlstate, message] =
        tns_error_of([&] { QualifiedNameGetCreationNamespace(names({"t"}), &objname); });
    EXPECT_EQ(sqlstate, "0A000");
    EXPECT_EQ(message, "object deletion is not available yet");
    EXPECT_EQ(tns_my_temp_schema_sql(), InvalidOid);
    deleteDependencyRecordsFor(RelationRelationId, 40060, false);
    CommandCounterIncrement();

    /* Empty, it is adopted under its own OID; the TOAST schema is made beside it. */
    EXPECT_EQ(QualifiedNameGetCreationNamespace(names({"t"}), &objname), 45000u);
    EXPECT_EQ(path(false), (std::vector<Oid>{45000, kTnsPublic}));
    EXPECT_EQ(get_namespace_name(GetTempToastNamespace()), tns_numbered("qz_toast_temp_"));

    struct PersistenceCase
    {
        char persistence;
        Oid schema;
        const char *message;
    };
    const PersistenceCase cases[] = {
        {'p', 45002, "cannot create relations in temporary schemas of other sessions"},
        {'t', 45002, "cannot create relations in temporary schemas of other sessions"},
        {'t', kTnsPublic, "cannot create temporary relation in non-temporary schema"},
        {'u', 45000, "only temporary relations may be created in temporary schemas"},
    };
    for (const PersistenceCase &c : cases) {
        RangeVar *rv = makeRangeVar(nullptr, pstrdup("t"), -1);
        rv->relpersistence = c.persistence;
        auto [case_state, case_message] =
            tns_error_of([&] { RangeVarAdjustRelationPersistence(rv, c.schema); });
        EXPECT_EQ(case_state, "42P16");
        EXPECT_EQ(case_message, c.message);
    }

    auto [state1, message1] = tns_error_of([] { CheckSetNamespace(kTnsPublic, 45002); });
    EXPECT_EQ(message1, "cannot move objects into or out of temporary schemas");
    auto [state2, message2] =
        tns_error_of([] { CheckSetNamespace(QZ_TOAST_NAMESPACE, kTnsPublic); });
    EXPECT_EQ(message2, "cannot move objects into or out of TOAST schema");
}

TEST_F(TempNamespaceTest, RoleWithoutTempPrivilegeCannotCreateTemporarySchemas)
{
    SetUserIdAndSecContext(kTnsPlainRole, 0);
    auto [sqlstate, message] =
        tns_error_of([&] { RangeVarGetCreationNamespace(temp_range_var("scratch")); });
    EXPECT_EQ(sqlstate, "42501");
    EXPECT_EQ(message, "permission denied to create temporary tables in database \"appdb\"");
    EXPECT_EQ(tns_my_temp_schema_sql(), InvalidOid);
    EXPECT_EQ(schema_names(), (std::vector<std::string>{"public", "qz_catalog"}));

    /* The role granted TEMP gets the pair. */
    SetUserIdAndSecContext(kTnsTempRole, 0);
    EXPECT_TRUE(OidIsValid(RangeVarGetCreationNamespace(temp_range_var("scratch"))));
    EXPECT_EQ(schema_names().size(), 4u);
}

TEST_F(TempNamespaceTest, OwnTemporarySchemaRightsFollowTheTempPrivilege)
{
    Oid temp = RangeVarGetCreationNamespace(temp_range_var("scratch"));
    add_schema(45002, "qz_temp_999");
    const AclMode both = ACL_USAGE | ACL_CREATE;
    struct RightsCase
    {
        Oid schema;
        Oid role;
        AclMode expected;
    };
    const RightsCase cases[] = {
        {temp, kTnsTempRole, both},       /* TEMP on the database: use and create */
        {temp, kTnsPlainRole, ACL_USAGE}, /* without: use only */
        {temp, kTnsSuperuser, both},
        /* Another process's temporary schema follows its own (default) list: nothing. */
        {45002, kTnsTempRole, 0},
    };
    for (const RightsCase &c : cases)
        EXPECT_EQ(qz_namespace_aclmask_ext(c.schema, c.role, both, ACLMASK_ALL, nullptr),
                  c.expected)
            << c.schema << " " << c.role;
}

TEST_F(TempNamespaceTest, CapturedPathMatchesUntilThePathChanges)
{
    add_schema(3000, "app");
    set_path("app, public");
    SearchPathMatcher *matcher = GetSearchPathMatcher(CurrentMemoryContext);
    EXPECT_EQ(list_length(matcher->schemas), 2);
    EXPECT_TRUE(matcher->addCatalog);
    EXPECT_FALSE(matcher->addTemp);
    EXPECT_TRUE(SearchPathMatchesCurrentEnvironment(matcher));

    set_path("public");
    EXPECT_FALSE(SearchPathMatchesCurrentEnvironment(matcher));
    /* The same path again under another generation matches by comparison. */
    set_path("app, public");
    SearchPathMatcher *copy = CopySearchPathMatcher(matcher);
    EXPECT_TRUE(SearchPathMatchesCurrentEnvironment(copy));
    EXPECT_TRUE(SearchPathMatchesCurrentEnvironment(matcher));

    /* A temporary schema in front is a different path. */
    RangeVarGetCreationNamespace(temp_range_var("t"));
    EXPECT_FALSE(SearchPathMatchesCurrentEnvironment(matcher));
    SearchPathMatcher *with_temp = GetSearchPathMatcher(CurrentMemoryContext);
    EXPECT_TRUE(with_temp->addTemp);
    EXPECT_TRUE(SearchPathMatchesCurrentEnvironment(with_temp));
}

TEST_F(TempNamespaceTest, TemporarySchemaRoutinesAndOperatorsNeedQualification)
{
    Oid temp = RangeVarGetCreationNamespace(temp_range_var("scratch"));
    ASSERT_TRUE(OidIsValid(temp));
    add_function(50020, "t", kTnsPublic, {kTnsInt4});
    add_function(50021, "t", temp, {kTnsInt4});
    add_operator(51020, "<~>", kTnsPublic, kTnsInt4, kTnsInt4);
    add_operator(51021, "<~>", temp, kTnsInt4, kTnsInt4);
    set_path("qz_temp, public");

    EXPECT_EQ(describe(FuncnameGetCandidates(names({"t"}), 1, NIL, false, false, false, false)),
              (std::vector<std::string>{"50020(23)"}));
    EXPECT_EQ(describe(FuncnameGetCandidates(names({"qz_temp", "t"}), 1, NIL, false, false,
                                             false, false)),
              (std::vector<std::string>{"50021(23)"}));
    EXPECT_FALSE(FunctionIsVisible(50021));
    EXPECT_TRUE(FunctionIsVisible(50020));

    EXPECT_EQ(describe(OpernameGetCandidates(names({"<~>"}), 'b', false)),
              (std::vector<std::string>{"51020(23,23)"}));
    EXPECT_EQ(OpernameGetOprid(names({"<~>"}), kTnsInt4, kTnsInt4), 51020u);
    EXPECT_EQ(OpernameGetOprid(names({"qz_temp", "<~>"}), kTnsInt4, kTnsInt4), 51021u);
    EXPECT_FALSE(OperatorIsVisible(51021));
    EXPECT_TRUE(OperatorIsVisible(51020));
}

} // namespace
