/*
 * namespace_test.cpp
 *    The search path against memory catalogs: how a search_path text becomes a path for a
 *    role, where unqualified objects are created, the cache and its invalidation, captured
 *    paths, relation lookup under locks with its retry, and the temporary schemas a parallel
 *    worker is handed. Making temporary schemas writes real rows: namespace_temp_test.cpp.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "../support/routine_rows.h"
#include "../support/forked_child.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/parallel.h"
#include "access/transam.h"
#include "catalog/namespace.h"
#include "catalog/namespace_internal.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/varlena.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kNsDatabase = 16390;
constexpr Oid kNsSuperuser = 16391;
constexpr Oid kNsPlainRole = 16392;
constexpr Oid kNsPublic = 2200;

/* The SQLSTATE and message of what body raised ("" when nothing). */
template <typename Body>
std::pair<std::string, std::string>
ns_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", ""};
    return {unpack_sql_state(error->sqlstate), error->message};
}

/* A memory-catalog session with a database, two roles and the two built-in schemas. */
class NamespaceTest : public testing::Test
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
        saved_database_ = MyDatabaseId;
        MyDatabaseId = kNsDatabase;
        session_ = std::make_unique<CatalogSession>();
        /* New identifiers without a log: pretend the next ones were logged already. */
        TransamVariables->nextObjectId = 70000;
        TransamVariables->oidsLogged = 1000;
        add_role(kNsSuperuser, "alice", true);
        add_role(kNsPlainRole, "bob", false);
        FormData_qz_database db = {};
        db.oid = kNsDatabase;
        namestrcpy(&db.datname, "appdb");
        catalogs().add_row(DATABASE_LAYOUT, &db, sizeof(db));
        add_schema(QZ_CATALOG_NAMESPACE, "qz_catalog");
        add_schema(kNsPublic, "public");
        GetUserIdAndSecContext(&saved_user_, &saved_sec_context_);
        SetUserIdAndSecContext(kNsSuperuser, 0);
        InitializeSearchPath();
        set_path("\"$user\", public");
    }

    void TearDown() override
    {
        object_access_hook = nullptr;
        ParallelWorkerNumber = -1;
        session_.reset();
        SetUserIdAndSecContext(saved_user_, saved_sec_context_);
        MyDatabaseId = saved_database_;
        InitializeSearchPath();
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_role(Oid oid, const char *name, bool super)
    {
        FormData_qz_authid row = {};
        row.oid = oid;
        namestrcpy(&row.rolname, name);
        row.rolsuper = super;
        row.rolinherit = true;
        row.rolconnlimit = -1;
        catalogs().add_row(AUTHID_LAYOUT, &row, sizeof(row));
    }

    ItemPointerData add_schema(Oid oid, const char *name, Oid owner = BOOTSTRAP_SUPERUSERID)
    {
        FormData_qz_namespace row = {};
        row.oid = oid;
        namestrcpy(&row.nspname, name);
        row.nspowner = owner;
        return catalogs().add_row(NAMESPACE_LAYOUT, &row, sizeof(row));
    }

    ItemPointerData add_relation(Oid oid, const char *name, Oid nsp, char persistence = 'p')
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = nsp;
        row.relkind = RELKIND_RELATION;
        row.relpersistence = persistence;
        return catalogs().add_row(CLASS_LAYOUT, &row, sizeof(row));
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

    static List *names(const std::vector<const char *> &parts)
    {
        List *list = NIL;
        for (const char *part : parts)
            list = lappend(list, makeString(pstrdup(part)));
        return list;
    }

    Oid saved_database_ = InvalidOid;
    Oid saved_user_ = InvalidOid;
    int saved_sec_context_ = 0;
    std::unique_ptr<CatalogSession> session_;
};

TEST_F(NamespaceTest, SearchPathTextsGiveTheirPaths)
{
    add_schema(3000, "app");
    add_schema(3001, "alice");
    struct PathCase
    {
        const char *text;
        Oid role;
        std::vector<Oid> full;  /* fetch_search_path(true) */
        Oid creation;           /* invalid: "no schema has been selected to create in" */
    };
    const PathCase cases[] = {
        /* "$user" names a schema of the role's name when there is one. */
        {"\"$user\", public", kNsSuperuser, {11, 3001, kNsPublic}, 3001},
        /* Without one (and without USAGE on public for a plain role: only qz_catalog). */
        {"\"$user\", public", kNsPlainRole, {11}, InvalidOid},
        {"public", kNsSuperuser, {11, kNsPublic}, kNsPublic},
        /* Absent schemas are left out silently; lookups still search qz_catalog. */
        {"nosuch, gone", kNsSuperuser, {11}, InvalidOid},
        /* An explicit qz_catalog is searched where it is listed. */
        {"public, qz_catalog", kNsSuperuser, {kNsPublic, 11}, kNsPublic},
        /* A schema listed twice keeps its first place. */
        {"app, public, app", kNsSuperuser, {11, 3000, kNsPublic}, 3000},
        {"", kNsSuperuser, {11}, InvalidOid},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.text);
        SetUserIdAndSecContext(c.role, 0);
        set_path(c.text);
        EXPECT_EQ(path(true), c.full);
        auto [sqlstate, message] = ns_error_of([&] {
            char *objname;
            EXPECT_EQ(QualifiedNameGetCreationNamespace(names({"t"}), &objname), c.creation);
        });
        if (OidIsValid(c.creation)) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(sqlstate, "3F000");
            EXPECT_EQ(message, "no schema has been selected to create in");
        }
    }

    /* The explicit part starts at the creation schema. */
    SetUserIdAndSecContext(kNsSuperuser, 0);
    set_path("public, app");
    EXPECT_EQ(path(false), (std::vector<Oid>{kNsPublic, 3000}));
    Oid array[1];
    EXPECT_EQ(fetch_search_path_array(array, 1), 3);
    EXPECT_EQ(array[0], 11u);
}

TEST_F(NamespaceTest, UnbalancedQuotesAreRefusedAndAbsentSchemasAccepted)
{
    ErrorData *error = capture_error([] { set_path("\"public, app"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail, "List syntax is invalid.");
    /* The path in force is unchanged. */
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic}));

    EXPECT_EQ(capture_error([] { set_path("not_yet_created"); }), nullptr);
    EXPECT_EQ(path(true), (std::vector<Oid>{11}));
}

TEST_F(NamespaceTest, UnchangedPathNeedsNoCatalogReadsAndKeepsItsGeneration)
{
    add_schema(3000, "app");
    set_path("app, public");
    EXPECT_EQ(path(true), (std::vector<Oid>{11, 3000, kNsPublic}));
    uint64 generation = SearchPathGeneration();
    int namespace_scans = catalogs().scans(NAMESPACE_LAYOUT);
    int role_scans = catalogs().scans(AUTHID_LAYOUT);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(path(true), (std::vector<Oid>{11, 3000, kNsPublic}));
    EXPECT_EQ(SearchPathGeneration(), generation);

    /* Back and forth between two texts: the cache answers, the generation moves. */
    set_path("public");
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic}));
    set_path("app, public");
    EXPECT_EQ(path(true), (std::vector<Oid>{11, 3000, kNsPublic}));
    EXPECT_EQ(SearchPathGeneration(), generation + 2);
    EXPECT_EQ(catalogs().scans(NAMESPACE_LAYOUT), namespace_scans);
    EXPECT_EQ(catalogs().scans(AUTHID_LAYOUT), role_scans);
}

TEST_F(NamespaceTest, SchemaChangesInvalidateThePath)
{
    ItemPointerData app = add_schema(3000, "app");
    set_path("app, public");
    EXPECT_EQ(path(true), (std::vector<Oid>{11, 3000, kNsPublic}));

    /* Renaming the schema away removes it at the next lookup; a new one is found. */
    FormData_qz_namespace renamed = {};
    renamed.oid = 3000;
    namestrcpy(&renamed.nspname, "app_old");
    catalogs().update_row(NAMESPACE_LAYOUT, app, &renamed, sizeof(renamed));
    /* What applying the change's message does besides dropping the cached rows. */
    uint32 hash = GetSysCacheHashValue(CACHE_NAMESPACE_BY_OID, ObjectIdGetDatum(3000), 0, 0, 0);
    CallSyscacheCallbacks(CACHE_NAMESPACE_BY_OID, hash);
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic}));
    add_schema(3002, "app");
    CallSyscacheCallbacks(CACHE_NAMESPACE_BY_OID, 0);
    EXPECT_EQ(path(true), (std::vector<Oid>{11, 3002, kNsPublic}));
}

TEST_F(NamespaceTest, ManyPathTextsEmptyTheCacheAsAWhole)
{
    add_schema(3000, "app");
    /* Far past the reset threshold, through the check hook and through lookups. */
    for (int i = 0; i < 600; i++) {
        std::string text = "app, s" + std::to_string(i);
        set_path(text.c_str());
        ASSERT_EQ(path(true), (std::vector<Oid>{11, 3000})) << text;
    }
    set_path("public");
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic}));
}

TEST_F(NamespaceTest, DottedNames)
{
    struct NameCase
    {
        std::vector<const char *> parts;
        const char *schema;
        const char *object;
        const char *sqlstate;
        const char *message;
    };
    const NameCase cases[] = {
        {{"t"}, nullptr, "t", "", ""},
        {{"s", "t"}, "s", "t", "", ""},
        {{"appdb", "s", "t"}, "s", "t", "", ""},
        {{"otherdb", "s", "t"}, nullptr, nullptr, "0A000",
         "cross-database references are not implemented: otherdb.s.t"},
        {{"a", "b", "c", "d"}, nullptr, nullptr, "42601",
         "improper qualified name (too many dotted names): a.b.c.d"},
    };
    for (const NameCase &c : cases) {
        List *list = names(c.parts);
        char *schema = nullptr;
        char *object = nullptr;
        auto [sqlstate, message] =
            ns_error_of([&] { DeconstructQualifiedName(list, &schema, &object); });
        SCOPED_TRACE(NameListToString(list));
        EXPECT_EQ(sqlstate, c.sqlstate);
        EXPECT_EQ(message, c.message);
        if (c.sqlstate[0] == '\0') {
            EXPECT_STREQ(schema, c.schema);
            EXPECT_STREQ(object, c.object);
        }
    }

    auto [sqlstate, message] = ns_error_of([&] { makeRangeVarFromNameList(names({"a", "b", "c", "d"})); });
    EXPECT_EQ(sqlstate, "42601");
    EXPECT_EQ(message, "improper relation name (too many dotted names): a.b.c.d");
    EXPECT_STREQ(NameListToQuotedString(names({"Mixed", "plain"})), "\"Mixed\".plain");
}

TEST_F(NamespaceTest, RelationLookupFollowsThePathAndReportsMissingRelations)
{
    add_schema(3000, "app");
    add_relation(40001, "orders", kNsPublic);
    add_relation(40002, "orders", 3000);
    set_path("app, public");

    RangeVar *bare = makeRangeVar(nullptr, pstrdup("orders"), -1);
    EXPECT_EQ(RangeVarGetRelidExtended(bare, NoLock, 0, nullptr, nullptr), 40002u);
    RangeVar *qualified = makeRangeVar(pstrdup("public"), pstrdup("orders"), -1);
    EXPECT_EQ(RangeVarGetRelidExtended(qualified, AccessShareLock, 0, nullptr, nullptr), 40001u);
    EXPECT_TRUE(CheckRelationOidLockedByMe(40001, AccessShareLock, false));
    EXPECT_EQ(RelnameGetRelid("orders"), 40002u);
    EXPECT_TRUE(RelationIsVisible(40002));
    EXPECT_FALSE(RelationIsVisible(40001));

    struct MissingCase
    {
        const char *schema;
        const char *sqlstate;
        const char *message;
    };
    const MissingCase missing[] = {
        {nullptr, "42P01", "relation \"nosuch\" does not exist"},
        {"public", "42P01", "relation \"public.nosuch\" does not exist"},
        {"noschema", "3F000", "schema \"noschema\" does not exist"},
    };
    for (const MissingCase &c : missing) {
        RangeVar *rv = makeRangeVar(c.schema ? pstrdup(c.schema) : nullptr, pstrdup("nosuch"), -1);
        auto [sqlstate, message] =
            ns_error_of([&] { RangeVarGetRelidExtended(rv, AccessShareLock, 0, nullptr, nullptr); });
        EXPECT_EQ(sqlstate, c.sqlstate);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(RangeVarGetRelidExtended(rv, AccessShareLock, RVR_MISSING_OK, nullptr, nullptr),
                  InvalidOid);
    }

    RangeVar *foreign = makeRangeVar(pstrdup("public"), pstrdup("orders"), -1);
    foreign->catalogname = pstrdup("otherdb");
    auto [sqlstate, message] =
        ns_error_of([&] { RangeVarGetRelidExtended(foreign, NoLock, 0, nullptr, nullptr); });
    EXPECT_EQ(sqlstate, "0A000");
    EXPECT_EQ(message, "cross-database references are not implemented: \"otherdb.public.orders\"");
}

/* Drops and re-creates the relation once, as another session could while the lookup waits. */
struct RecreateWhileWaiting
{
    CatalogFixture *catalogs;
    ItemPointerData old_row;
    int passes;
    std::vector<Oid> seen;
};

void
recreate_once_callback(const RangeVar *relation, Oid relid, Oid old_relid, void *arg)
{
    RecreateWhileWaiting *state = (RecreateWhileWaiting *) arg;
    state->seen.push_back(relid);
    if (state->passes++ > 0)
        return;
    state->catalogs->delete_row(CLASS_LAYOUT, state->old_row);
    FormData_qz_class row = {};
    row.oid = 40011;
    namestrcpy(&row.relname, "jobs");
    row.relnamespace = 2200;
    row.relkind = RELKIND_RELATION;
    row.relpersistence = 'p';
    state->catalogs->add_row(CLASS_LAYOUT, &row, sizeof(row));
    /* The messages of the change arrive while the lock is being taken. */
    SharedInvalidMessageCounter++;
}

TEST_F(NamespaceTest, RelationRecreatedWhileLockingGivesTheNewOid)
{
    RecreateWhileWaiting state = {&catalogs(), add_relation(40010, "jobs", kNsPublic), 0, {}};
    RangeVar *rv = makeRangeVar(nullptr, pstrdup("jobs"), -1);
    Oid relid = RangeVarGetRelidExtended(rv, AccessExclusiveLock, 0, recreate_once_callback, &state);
    EXPECT_EQ(relid, 40011u);
    EXPECT_EQ(state.seen, (std::vector<Oid>{40010, 40011}));
    EXPECT_FALSE(CheckRelationOidLockedByMe(40010, AccessExclusiveLock, true));
    EXPECT_TRUE(CheckRelationOidLockedByMe(40011, AccessExclusiveLock, false));
}

void
refusing_callback(const RangeVar *relation, Oid relid, Oid old_relid, void *arg)
{
    ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("refused by the caller"));
}

void
refusing_search_hook(ObjectAccessKind access, Oid class_id, Oid object_id, int sub_id, void *arg)
{
    if (access == ACCESS_NAMESPACE_SEARCH && object_id == 3000)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("search refused"));
}

TEST_F(NamespaceTest, ErrorsInCallbacksAndHooksLeaveLookupsWorking)
{
    add_schema(3000, "app");
    add_relation(40020, "items", kNsPublic);
    set_path("app, public");
    RangeVar *rv = makeRangeVar(nullptr, pstrdup("items"), -1);

    auto [sqlstate, message] = ns_error_of(
        [&] { RangeVarGetRelidExtended(rv, AccessShareLock, 0, refusing_callback, nullptr); });
    EXPECT_EQ(message, "refused by the caller");
    /* The callback runs before the lock: nothing is held. */
    EXPECT_FALSE(CheckRelationOidLockedByMe(40020, AccessShareLock, true));
    EXPECT_EQ(RangeVarGetRelidExtended(rv, AccessShareLock, 0, nullptr, nullptr), 40020u);

    /* A hook that fails during recomputation leaves the path stale, not half-made. */
    object_access_hook = refusing_search_hook;
    set_path("public, app");
    auto [sqlstate2, message2] = ns_error_of([&] { RelnameGetRelid("items"); });
    EXPECT_EQ(message2, "search refused");
    object_access_hook = nullptr;
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic, 3000}));
}

TEST_F(NamespaceTest, SkipLockedGivesInvalidWithoutError)
{
    add_relation(40030, "busy", kNsPublic);
    set_path("public");
    /* Another process holds the relation exclusively until told to let go. */
    ForkedChild holder([](ForkedChild &parent) {
        become_forked_server_process();
        InitProcessPhase2();
        InitLockManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "holder");
        LockRelationOid(40030, AccessExclusiveLock);
        parent.send(1);
        parent.receive();
        UnlockRelationOid(40030, AccessExclusiveLock);
        return 0;
    });
    ASSERT_EQ(holder.receive(), 1u);

    RangeVar *rv = makeRangeVar(nullptr, pstrdup("busy"), -1);
    EXPECT_EQ(RangeVarGetRelidExtended(rv, AccessShareLock, RVR_SKIP_LOCKED, nullptr, nullptr),
              InvalidOid);
    auto [sqlstate, message] = ns_error_of(
        [&] { RangeVarGetRelidExtended(rv, AccessShareLock, RVR_NOWAIT, nullptr, nullptr); });
    EXPECT_EQ(sqlstate, "55P03");
    EXPECT_EQ(message, "could not obtain lock on relation \"busy\"");
    RangeVar *qualified = makeRangeVar(pstrdup("public"), pstrdup("busy"), -1);
    auto [sqlstate2, message2] = ns_error_of(
        [&] { RangeVarGetRelidExtended(qualified, AccessShareLock, RVR_NOWAIT, nullptr, nullptr); });
    EXPECT_EQ(message2, "could not obtain lock on relation \"public.busy\"");

    holder.send(1);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(RangeVarGetRelidExtended(rv, AccessShareLock, RVR_SKIP_LOCKED, nullptr, nullptr),
              40030u);
}

TEST_F(NamespaceTest, ParallelWorkersUseTheLeadersPairWithoutMakingOne)
{
    RangeVar *rv = makeRangeVar(nullptr, pstrdup("scratch"), -1);
    rv->relpersistence = RELPERSISTENCE_TEMP;
    ParallelWorkerNumber = 0;
    auto [sqlstate, message] = ns_error_of([&] { RangeVarGetCreationNamespace(rv); });
    EXPECT_EQ(sqlstate, "25006");
    EXPECT_EQ(message, "cannot create temporary tables during a parallel operation");

    /* The leader's pair, handed over: found first in the path, not published as owned. */
    add_schema(45010, "qz_temp_3");
    add_schema(45011, "qz_toast_temp_3");
    add_relation(40050, "scratch", 45010, 't');
    SetTempNamespaceState(45010, 45011);
    EXPECT_EQ(path(true), (std::vector<Oid>{45010, 11, kNsPublic}));
    EXPECT_EQ(RangeVarGetRelidExtended(rv, NoLock, 0, nullptr, nullptr), 40050u);
    EXPECT_EQ(MyProc->tempNamespaceId, InvalidOid);
    Oid temp;
    Oid toast;
    GetTempNamespaceState(&temp, &toast);
    EXPECT_EQ(temp, 45010u);
    EXPECT_EQ(toast, 45011u);
    /* A worker's transaction end leaves the pair to the leader. */
    AtEOXact_Namespace(false, true);
    EXPECT_TRUE(isTempNamespace(45010));

    ParallelWorkerNumber = -1;
    SetTempNamespaceState(InvalidOid, InvalidOid);
    EXPECT_EQ(path(true), (std::vector<Oid>{11, kNsPublic}));
}

TEST_F(NamespaceTest, ExplicitSchemasNeedTheirPrivileges)
{
    add_schema(3000, "app");
    SetUserIdAndSecContext(kNsPlainRole, 0);
    auto [sqlstate, message] = ns_error_of([] { LookupExplicitNamespace("app", false); });
    EXPECT_EQ(sqlstate, "42501");
    auto [sqlstate2, message2] = ns_error_of([] { LookupCreationNamespace("app"); });
    EXPECT_EQ(sqlstate2, "42501");
    /* No privilege check without an error to raise. */
    EXPECT_EQ(LookupNamespaceNoError("app"), 3000u);
    EXPECT_EQ(LookupNamespaceNoError("qz_temp"), InvalidOid);
    EXPECT_EQ(LookupExplicitNamespace("nosuch", true), InvalidOid);
    SetUserIdAndSecContext(kNsSuperuser, 0);
    EXPECT_EQ(LookupExplicitNamespace("app", false), 3000u);
    EXPECT_EQ(LookupCreationNamespace("app"), 3000u);
}

/* Routines and operators in public, another schema and the temporary schema. */
class NamespaceCandidatesTest : public NamespaceTest
{
protected:
    static constexpr Oid kOther = 3100;
    static constexpr Oid kInt4 = 23;
    static constexpr Oid kText = 25;
    static constexpr Oid kNumeric = 1700;
    static constexpr Oid kNumericArray = 1231;
    static constexpr Oid kInt4Array = 1007;

    void SetUp() override
    {
        NamespaceTest::SetUp();
        add_schema(kOther, "other");
    }

    void add_function(Oid oid, const char *name, Oid nsp, std::vector<Oid> args,
                      int16 defaults = 0, Oid variadic = InvalidOid,
                      std::vector<const char *> argnames = {})
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, name, nsp, args, &size);
        row->provariadic = variadic;
        row->pronargdefaults = defaults;
        std::map<int, Datum> datums;
        if (!argnames.empty()) {
            std::vector<Datum> texts;
            for (const char *argname : argnames)
                texts.push_back(PointerGetDatum(cstring_to_text(argname)));
            datums[Anum_qz_proc_proargnames] = PointerGetDatum(
                construct_array_builtin(texts.data(), (int) texts.size(), TEXTOID));
        }
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20, {}, datums);
    }

    void add_operator(Oid oid, const char *name, Oid nsp, Oid left, Oid right)
    {
        FormData_qz_operator row = operator_row(oid, name, nsp, left, right);
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    /* One candidate as text: oid, then the argument types and the argument numbers. */
    static std::vector<std::string> describe(FuncCandidateList list)
    {
        std::vector<std::string> result;
        for (; list != nullptr; list = list->next) {
            std::string text = std::to_string(list->oid) + "(";
            for (int i = 0; i < list->nargs; i++)
                text += (i ? "," : "") + std::to_string(list->args[i]);
            text += ")";
            if (list->argnumbers != nullptr) {
                text += "#";
                for (int i = 0; i < list->nargs; i++)
                    text += (i ? "," : "") + std::to_string(list->argnumbers[i]);
            }
            if (list->nvargs > 0)
                text += " v" + std::to_string(list->nvargs);
            if (list->ndargs > 0)
                text += " d" + std::to_string(list->ndargs);
            result.push_back(text);
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

TEST_F(NamespaceCandidatesTest, RoutineCandidates)
{
    add_function(50001, "f", kNsPublic, {kInt4});
    add_function(50002, "f", kNsPublic, {kInt4, kInt4}, 1);
    add_function(50003, "v", kNsPublic, {kNumeric});
    add_function(50004, "v", kNsPublic, {kNumericArray}, 0, kNumeric);
    add_function(50005, "g", kNsPublic, {kInt4, kText}, 0, InvalidOid, {"a", "b"});
    add_function(50006, "h", kNsPublic, {kInt4});
    add_function(50007, "w", kNsPublic, {kInt4Array}, 0, kInt4, {"a"});
    add_function(50008, "k", kNsPublic, {kInt4});
    add_function(50009, "k", kOther, {kInt4});
    add_function(50010, "k", kNsPublic, {kText});
    set_path("other, public");

    struct CandidateCase
    {
        const char *name;
        int nargs;
        std::vector<const char *> argnames;
        bool variadic;
        bool defaults;
        std::vector<std::string> expected;
    };
    const CandidateCase cases[] = {
        /* f(int) against f(int, int DEFAULT 0) called f(1): ambiguous. */
        {"f", 1, {}, false, true, {"0(23)"}},
        {"f", 1, {}, false, false, {"50001(23)"}},
        {"f", 2, {}, false, true, {"50002(23,23)"}},
        /* The non-variadic routine wins over the variadic one in the same schema. */
        {"v", 1, {}, true, false, {"50003(1700)"}},
        {"v", 3, {}, true, false, {"50004(1700,1700,1700) v3"}},
        /* Named arguments: types in call order, with the parameter each binds to. */
        {"g", 2, {"b", "a"}, false, false, {"50005(25,23)#1,0"}},
        {"g", 2, {"b"}, false, false, {"50005(23,25)#0,1"}},
        /* A parameter given positionally and by name is no candidate. */
        {"g", 2, {"a"}, false, false, {}},
        {"g", 2, {"a", "nosuch"}, false, false, {}},
        /* A routine without parameter names never matches a named call. */
        {"h", 1, {"a"}, false, false, {}},
        /* A variadic routine takes no named call when variadic expansion is asked for. */
        {"w", 1, {"a"}, true, false, {}},
        {"w", 1, {"a"}, false, false, {"50007(1007)#0"}},
        /* The earlier schema of the path wins; a different signature stays. */
        {"k", 1, {}, false, false, {"50009(23)", "50010(25)"}},
        /* Every routine of the name (-1), duplicates resolved by path order. */
        {"k", -1, {}, false, false, {"50009(23)", "50010(25)"}},
        {"nosuch", 1, {}, false, false, {}},
    };
    for (const CandidateCase &c : cases) {
        List *argnames = NIL;
        for (const char *argname : c.argnames)
            argnames = lappend(argnames, (void *) argname);
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.nargs));
        FuncCandidateList list = FuncnameGetCandidates(names({c.name}), c.nargs, argnames,
                                                       c.variadic, c.defaults, false, false);
        EXPECT_EQ(describe(list), c.expected);
    }

    /* Qualified: only that schema, position 0. */
    FuncCandidateList qualified =
        FuncnameGetCandidates(names({"public", "k"}), 1, NIL, false, false, false, false);
    EXPECT_EQ(describe(qualified), (std::vector<std::string>{"50008(23)", "50010(25)"}));
    EXPECT_EQ(FuncnameGetCandidates(names({"nosuch", "k"}), 1, NIL, false, false, false, true),
              nullptr);
    auto [sqlstate, message] = ns_error_of(
        [&] { FuncnameGetCandidates(names({"nosuch", "k"}), 1, NIL, false, false, false, false); });
    EXPECT_EQ(sqlstate, "3F000");

    /* Visibility follows the same rule: hidden by the same signature earlier in the path. */
    EXPECT_FALSE(FunctionIsVisible(50008));
    EXPECT_TRUE(FunctionIsVisible(50009));
    EXPECT_TRUE(FunctionIsVisible(50010));
    bool missing = false;
    EXPECT_FALSE(FunctionIsVisibleExt(59999, &missing));
    EXPECT_TRUE(missing);
    auto [sqlstate2, message2] = ns_error_of([] { FunctionIsVisible(59999); });
    EXPECT_EQ(message2, "cache lookup failed for function 59999");
}

TEST_F(NamespaceCandidatesTest, OperatorCandidates)
{
    add_operator(51001, "===", kNsPublic, kInt4, kInt4);
    add_operator(51002, "===", kOther, kInt4, kInt4);
    add_operator(51003, "===", kNsPublic, kText, kText);
    add_operator(51004, "===", kNsPublic, InvalidOid, kInt4);
    set_path("other, public");

    /* Same name and operand types in two schemas: one candidate, from the earlier schema. */
    EXPECT_EQ(describe(OpernameGetCandidates(names({"==="}), 'b', false)),
              (std::vector<std::string>{"51002(23,23)", "51003(25,25)"}));
    EXPECT_EQ(describe(OpernameGetCandidates(names({"==="}), 'l', false)),
              (std::vector<std::string>{"51004(0,23)"}));
    EXPECT_EQ(describe(OpernameGetCandidates(names({"==="}), 0, false)).size(), 3u);
    EXPECT_EQ(describe(OpernameGetCandidates(names({"public", "==="}), 'b', false)),
              (std::vector<std::string>{"51001(23,23)", "51003(25,25)"}));
    EXPECT_EQ(OpernameGetCandidates(names({"nosuch", "==="}), 'b', true), nullptr);

    EXPECT_EQ(OpernameGetOprid(names({"==="}), kInt4, kInt4), 51002u);
    EXPECT_EQ(OpernameGetOprid(names({"public", "==="}), kInt4, kInt4), 51001u);
    EXPECT_EQ(OpernameGetOprid(names({"==="}), kText, kInt4), InvalidOid);
    EXPECT_EQ(OpernameGetOprid(names({"nosuch", "==="}), kInt4, kInt4), InvalidOid);
    EXPECT_FALSE(OperatorIsVisible(51001));
    EXPECT_TRUE(OperatorIsVisible(51002));
    EXPECT_TRUE(OperatorIsVisible(51003));
}

TEST_F(NamespaceCandidatesTest, TypeVisibilityAndLookup)
{
    auto add_type = [&](Oid oid, const char *name, Oid nsp) {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = nsp;
        row.typlen = 4;
        row.typisdefined = true;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    };
    add_type(52001, "money2", kNsPublic);
    add_type(52002, "money2", kOther);
    set_path("other, public");
    EXPECT_EQ(TypenameGetTypid("money2"), 52002u);
    EXPECT_FALSE(TypeIsVisible(52001));
    EXPECT_TRUE(TypeIsVisible(52002));

    /* The SQL form answers null for an OID that is no type. */
    LOCAL_FCINFO(fcinfo, 1);
    InitFunctionCallRecord(*fcinfo, nullptr, 1, InvalidOid, nullptr, nullptr);
    fcinfo->args[0].value = ObjectIdGetDatum(59998);
    fcinfo->args[0].is_null = false;
    qz_type_is_visible(fcinfo);
    EXPECT_TRUE(fcinfo->is_null);
    fcinfo->args[0].value = ObjectIdGetDatum(52002);
    fcinfo->is_null = false;
    EXPECT_TRUE(DatumGetBool(qz_type_is_visible(fcinfo)));
    EXPECT_FALSE(fcinfo->is_null);
}

} // namespace
