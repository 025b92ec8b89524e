/*
 * proc_rows_test.cpp
 *    Function rows: the argument limit, the variadic rules, which replacements of an
 *    existing routine are accepted, and the SQL validator's body check with the position of
 *    a syntax error moved onto the CREATE statement, against a heap function catalog.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "catalog_writer_support.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_language.h"
#include "catalog/qz_proc.h"
#include "nodes/makefuncs.h"
#include "tcop/pquery.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

namespace {

constexpr Oid kProcOwner = 10; /* the bootstrap superuser owns everything here */
constexpr Oid kProcLanguage = 12;
constexpr Oid kInt4ArrayType = 1007;

/* One routine definition; arrays are built from the vectors (empty: not given). */
struct RoutineSpec
{
    std::string name = "f";
    char kind = PROKIND_FUNCTION;
    Oid result = INT4OID;
    std::vector<Oid> inputs = {INT4OID};
    std::vector<Oid> all_types;   /* with output arguments */
    std::string modes;            /* one letter per entry of all_types */
    std::vector<std::string> names;
    std::vector<Oid> default_types; /* one constant of each type */
    bool replace = true;
};

class ProcRowsTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        begin_own_transaction();
        writer_catalog(PROC_LAYOUT);
        add_placeholder_type(INT4OID, "integer", 4, true, TYPTYPE_BASE, InvalidOid);
        add_placeholder_type(TEXTOID, "text", -1, false, TYPTYPE_BASE, InvalidOid);
        add_placeholder_type(kInt4ArrayType, "integer[]", -1, false, TYPTYPE_BASE, INT4OID);
        add_placeholder_type(VOIDOID, "void", 4, true, TYPTYPE_PSEUDO, InvalidOid);
        add_placeholder_type(RECORDOID, "record", -1, false, TYPTYPE_PSEUDO, InvalidOid);
    }

    void TearDown() override
    {
        placeholder_catalog_clear();
        CatalogWriterTest::TearDown();
    }

    void add_placeholder_type(Oid oid, const char *name, int16 length, bool byval, char typtype,
                              Oid element)
    {
        PlaceholderTypeRow *row = (PlaceholderTypeRow *) MemoryContextAllocZero(
            TopMemoryContext, sizeof(PlaceholderTypeRow));
        row->oid = oid;
        row->name = name;
        row->typlen = length;
        row->typbyval = byval;
        row->typtype = typtype;
        row->typisdefined = true;
        row->typelem = element;
        row->standard_subscript = OidIsValid(element);
        placeholder_catalog_add_type(row);
    }

    static Datum oid_array(const std::vector<Oid> &oids)
    {
        std::vector<Datum> elems;
        for (Oid oid : oids)
            elems.push_back(ObjectIdGetDatum(oid));
        return PointerGetDatum(construct_array_builtin(elems.data(), (int) elems.size(), OIDOID));
    }

    /* Creates (or replaces) the routine; returns its identifier. */
    static Oid create(const RoutineSpec &spec)
    {
        Datum all_types = PointerGetDatum(nullptr);
        Datum modes = PointerGetDatum(nullptr);
        Datum names = PointerGetDatum(nullptr);
        if (!spec.all_types.empty())
            all_types = oid_array(spec.all_types);
        if (!spec.modes.empty()) {
            std::vector<Datum> elems;
            for (char mode : spec.modes)
                elems.push_back(CharGetDatum(mode));
            modes = PointerGetDatum(
                construct_array_builtin(elems.data(), (int) elems.size(), CHAROID));
        }
        if (!spec.names.empty()) {
            std::vector<Datum> elems;
            for (const std::string &name : spec.names)
                elems.push_back(PointerGetDatum(cstring_to_text(name.c_str())));
            names = PointerGetDatum(
                construct_array_builtin(elems.data(), (int) elems.size(), TEXTOID));
        }
        List *defaults = NIL;
        for (Oid type : spec.default_types)
            defaults = lappend(defaults, type == INT4OID
                                             ? makeConst(INT4OID, -1, InvalidOid, 4,
                                                         Int32GetDatum(1), false, true)
                                             : makeNullConst(type, -1, InvalidOid));
        ObjectAddress address = ProcedureCreate(
            spec.name.c_str(), kWriterSchema, spec.replace, false, spec.result, kProcOwner,
            kProcLanguage, InvalidOid, "src", nullptr, nullptr, spec.kind, false, false, true,
            'v', 'u', buildoidvector(spec.inputs.data(), (int) spec.inputs.size()), all_types,
            modes, names, defaults, PointerGetDatum(nullptr), NIL, PointerGetDatum(nullptr),
            InvalidOid, 100, 0);
        CommandCounterIncrement();
        return address.object_id;
    }

    static FormData_qz_proc stored(Oid oid)
    {
        HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(oid));
        EXPECT_NE(tuple, nullptr);
        FormData_qz_proc row;
        memcpy(&row, GETSTRUCT(tuple), offsetof(FormData_qz_proc, proargtypes));
        ReleaseSysCache(tuple);
        return row;
    }
};

TEST_F(ProcRowsTest, AtMostOneHundredInputArguments)
{
    RoutineSpec spec;
    spec.inputs.assign(100, INT4OID);
    Oid oid = create(spec);
    EXPECT_EQ(stored(oid).pronargs, 100);

    spec.name = "g";
    spec.inputs.assign(101, INT4OID);
    ErrorData *error = capture_error([&] { create(spec); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_TOO_MANY_ARGUMENTS);
    EXPECT_STREQ(error->message, "functions cannot have more than 100 arguments");
}

TEST_F(ProcRowsTest, VariadicArgumentsAndTheirElementType)
{
    struct Case
    {
        char kind;
        std::vector<Oid> all_types;
        std::string modes;
        Oid provariadic; /* 0 with message */
        const char *message;
    };
    const Case cases[] = {
        {PROKIND_FUNCTION, {ANYARRAYOID}, "v", ANYELEMENTOID, nullptr},
        {PROKIND_FUNCTION, {ANYOID}, "v", ANYOID, nullptr},
        {PROKIND_FUNCTION, {kInt4ArrayType}, "v", INT4OID, nullptr},
        {PROKIND_FUNCTION, {kInt4ArrayType, INT4OID}, "vo", INT4OID, nullptr},
        {PROKIND_PROCEDURE, {kInt4ArrayType, INT4OID}, "vo", 0, "variadic parameter must be last"},
        {PROKIND_FUNCTION, {kInt4ArrayType, INT4OID}, "vi", 0, "variadic parameter must be last"},
        {PROKIND_FUNCTION, {INT4OID}, "v", 0, "variadic parameter is not an array"},
        {PROKIND_FUNCTION, {INT4OID}, "x", 0, "invalid parameter mode 'x'"},
    };
    int n = 0;
    for (const Case &c : cases) {
        RoutineSpec spec;
        spec.name = "v" + std::to_string(n++);
        spec.kind = c.kind;
        spec.result = c.kind == PROKIND_PROCEDURE ? RECORDOID : INT4OID;
        spec.all_types = c.all_types;
        spec.modes = c.modes;
        spec.inputs.clear();
        for (size_t i = 0; i < c.modes.size(); i++)
            if (c.modes[i] == 'v' || c.modes[i] == 'i' || c.modes[i] == 'x' ||
                (c.kind == PROKIND_PROCEDURE && c.modes[i] == 'o'))
                spec.inputs.push_back(c.all_types[i]);
        Oid oid = InvalidOid;
        ErrorData *error = capture_error([&] { oid = create(spec); });
        if (c.message == nullptr) {
            ASSERT_EQ(error, nullptr) << spec.name << ": " << error->message;
            EXPECT_EQ(stored(oid).provariadic, c.provariadic) << spec.name;
        } else {
            ASSERT_NE(error, nullptr) << spec.name;
            EXPECT_STREQ(error->message, c.message) << spec.name;
        }
    }
}

TEST_F(ProcRowsTest, ReplacementRules)
{
    struct Case
    {
        const char *what;
        RoutineSpec before;
        RoutineSpec after;
        const char *message; /* null: accepted */
    };
    RoutineSpec two_defaults;
    two_defaults.inputs = {INT4OID, INT4OID, INT4OID};
    two_defaults.default_types = {INT4OID, INT4OID};
    RoutineSpec three_defaults = two_defaults;
    three_defaults.default_types = {TEXTOID, INT4OID, INT4OID};
    RoutineSpec retyped_default = two_defaults;
    retyped_default.default_types = {INT4OID, TEXTOID};
    RoutineSpec one_default = two_defaults;
    one_default.default_types = {INT4OID};

    RoutineSpec named_a;
    named_a.names = {"a"};
    RoutineSpec named_b;
    named_b.names = {"b"};
    RoutineSpec unnamed;

    RoutineSpec procedure;
    procedure.kind = PROKIND_PROCEDURE;
    procedure.result = VOIDOID;
    /* INOUT keeps the input signature and adds an output. */
    RoutineSpec procedure_out = procedure;
    procedure_out.result = RECORDOID;
    procedure_out.all_types = {INT4OID};
    procedure_out.modes = "b";

    RoutineSpec returns_text;
    returns_text.result = TEXTOID;
    RoutineSpec no_replace;
    no_replace.replace = false;

    const Case cases[] = {
        {"a default added in front", two_defaults, three_defaults, nullptr},
        {"the same defaults", two_defaults, two_defaults, nullptr},
        {"a default retyped", two_defaults, retyped_default,
         "cannot change data type of existing parameter default value"},
        {"a default removed", two_defaults, one_default,
         "cannot remove parameter defaults from existing function"},
        {"an argument renamed", named_a, named_b, "cannot change name of input parameter \"a\""},
        {"an argument name dropped", named_a, unnamed,
         "cannot change name of input parameter \"a\""},
        {"an argument named", unnamed, named_a, nullptr},
        {"a procedure given an output", procedure, procedure_out,
         "cannot change whether a procedure has output parameters"},
        {"a function made a procedure", unnamed, procedure, "cannot change routine kind"},
        {"the result type changed", unnamed, returns_text,
         "cannot change return type of existing function"},
        {"no replace flag", unnamed, no_replace,
         "function \"r10\" already exists with same argument types"},
    };
    int n = 0;
    for (Case c : cases) {
        std::string name = "r" + std::to_string(n++);
        c.before.name = name;
        c.after.name = name;
        Oid original = create(c.before);
        Oid replaced = InvalidOid;
        ErrorData *error = capture_error([&] { replaced = create(c.after); });
        if (c.message == nullptr) {
            ASSERT_EQ(error, nullptr) << c.what << ": " << error->message;
            /* The identifier and owner stay; the rest is the new definition. */
            EXPECT_EQ(replaced, original) << c.what;
            EXPECT_EQ(stored(replaced).pronargdefaults, (int16) c.after.default_types.size())
                << c.what;
        } else {
            ASSERT_NE(error, nullptr) << c.what;
            EXPECT_STREQ(error->message, c.message) << c.what;
        }
    }
}

TEST_F(ProcRowsTest, ReplaceErrorsNameTheDropCommandAndTheKind)
{
    RoutineSpec function;
    function.name = "k";
    create(function);

    RoutineSpec procedure = function;
    procedure.kind = PROKIND_PROCEDURE;
    procedure.result = VOIDOID;
    ErrorData *error = capture_error([&] { create(procedure); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_WRONG_OBJECT_TYPE);
    EXPECT_STREQ(error->detail, "\"k\" is a function.");

    RoutineSpec returns_text = function;
    returns_text.result = TEXTOID;
    error = capture_error([&] { create(returns_text); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_FUNCTION_DEFINITION);
    EXPECT_STREQ(error->hint, "Use DROP FUNCTION k(integer) first.");

    /* A rejected replacement leaves the row as it was. */
    Oid oid = GetSysCacheOid3(CACHE_PROC_BY_NAME, Anum_qz_proc_oid, CStringGetDatum("k"),
                              PointerGetDatum(buildoidvector(function.inputs.data(), 1)),
                              ObjectIdGetDatum(kWriterSchema));
    ASSERT_TRUE(OidIsValid(oid));
    EXPECT_EQ(stored(oid).prorettype, INT4OID);
    EXPECT_EQ(stored(oid).prokind, PROKIND_FUNCTION);
}

TEST_F(ProcRowsTest, PolymorphicResultsNeedAPolymorphicInput)
{
    RoutineSpec spec;
    spec.name = "p";
    spec.result = ANYELEMENTOID;
    ErrorData *error = capture_error([&] { create(spec); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_FUNCTION_DEFINITION);
    EXPECT_STREQ(error->message, "cannot determine result data type");

    spec.inputs = {ANYARRAYOID};
    EXPECT_EQ(capture_error([&] { create(spec); }), nullptr);

    spec.name = "q";
    spec.result = INTERNALOID;
    spec.inputs = {INT4OID};
    error = capture_error([&] { create(spec); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsafe use of pseudo-type \"internal\"");
}

/* The SQL language with its validator, and a role (not a superuser) that creates routines. */
constexpr Oid kProcSqlValidator = 2248;
constexpr Oid kProcCreator = 63000;
const CatalogLayout PROC_LANGUAGE_LAYOUT = {
    LanguageRelationId,
    "qz_language",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_BOOL, KIND_BOOL, KIND_OID, KIND_OID, KIND_OID,
     HEAP_CATALOG_ACL}};

class ProcValidatorTest : public ProcRowsTest
{
protected:
    void SetUp() override
    {
        ProcRowsTest::SetUp();
        NameData lanname;
        namestrcpy(&lanname, "sql");
        insert_row(PROC_LANGUAGE_LAYOUT,
                   {ObjectIdGetDatum(SQLlanguageId), PointerGetDatum(&lanname),
                    ObjectIdGetDatum(kProcOwner), BoolGetDatum(false), BoolGetDatum(true),
                    ObjectIdGetDatum(InvalidOid), ObjectIdGetDatum(InvalidOid),
                    ObjectIdGetDatum(kProcSqlValidator)});
        add_role(kProcCreator);
        CommandCounterIncrement();
        GetUserIdAndSecContext(&saved_user_, &saved_security_);
        SetUserIdAndSecContext(kProcCreator, 0);
        saved_check_ = check_function_bodies;
    }

    void TearDown() override
    {
        check_function_bodies = saved_check_;
        ActivePortal = nullptr;
        SetUserIdAndSecContext(saved_user_, saved_security_);
        ProcRowsTest::TearDown();
    }

    /* An SQL function of no arguments with that body, checked by the SQL validator. */
    static Oid create_sql(const char *name, const char *body)
    {
        ObjectAddress address = ProcedureCreate(
            name, kWriterSchema, false, false, INT4OID, kProcCreator, SQLlanguageId,
            kProcSqlValidator, body, nullptr, nullptr, PROKIND_FUNCTION, false, false, false,
            'v', 'u', buildoidvector(nullptr, 0), PointerGetDatum(nullptr),
            PointerGetDatum(nullptr), PointerGetDatum(nullptr), NIL, PointerGetDatum(nullptr),
            NIL, PointerGetDatum(nullptr), InvalidOid, 100, 0);
        CommandCounterIncrement();
        return address.object_id;
    }

    Oid saved_user_ = InvalidOid;
    int saved_security_ = 0;
    bool saved_check_ = true;
};

TEST_F(ProcValidatorTest, BodiesAreStoredUncheckedWhenChecksAreOff)
{
    check_function_bodies = false;
    /* Neither a missing table nor a syntax error is looked at. */
    Oid missing = create_sql("uses_missing", "SELECT count(*) FROM no_such_table");
    Oid broken = create_sql("broken", "SELEC 1");
    EXPECT_TRUE(OidIsValid(missing));
    EXPECT_TRUE(OidIsValid(broken));
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(missing));
    ASSERT_NE(tuple, nullptr);
    EXPECT_STREQ(TextDatumGetCString(
                     SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, tuple, Anum_qz_proc_prosrc)),
                 "SELECT count(*) FROM no_such_table");
    ReleaseSysCache(tuple);

    check_function_bodies = true;
    ErrorData *error = capture_error([] { create_sql("broken2", "SELEC 1"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_SYNTAX_ERROR);
}

/*
 * A syntax error in the body, raised while a portal runs the CREATE statement: its position
 * lands on the body inside the statement when the body occurs there once.
 */
TEST_F(ProcValidatorTest, SyntaxErrorPositionsMoveOntoTheCreateStatement)
{
    const char *body = "SELECT 1 FROM FROM t";
    const int position_in_body = 15; /* the second FROM */
    struct PositionCase
    {
        const char *what;
        const char *body;
        std::string statement;
        int expected_position; /* 0: reported against the body as an internal query */
    };
    const std::string dollar = std::string("CREATE FUNCTION f() RETURNS int AS $$") + body + "$$";
    const std::string tagged = std::string("CREATE FUNCTION f() RETURNS int AS $fn$") + body +
                               "$fn$ LANGUAGE sql";
    /* Two doubled quotes before the error move it two places to the right. */
    const char *quoted_body = "SELECT 'a' FROM FROM t";
    const std::string quoted = "CREATE FUNCTION f() RETURNS int AS 'SELECT ''a'' FROM FROM t'";
    const std::string twice = dollar + " -- $$" + body + "$$";
    const PositionCase cases[] = {
        {"dollar quotes", body, dollar, (int) dollar.find(body) + position_in_body},
        {"tagged dollar quotes", body, tagged, (int) tagged.find(body) + position_in_body},
        {"single quotes", quoted_body, quoted, (int) quoted.find("FROM FROM") + 6},
        {"the body twice", body, twice, 0},
        {"another statement", body, "SELECT 1", 0},
    };
    int routine = 0;
    for (const PositionCase &c : cases) {
        PortalData portal = {};
        portal.status = PORTAL_ACTIVE;
        portal.source_text = c.statement.c_str();
        ActivePortal = &portal;
        std::string name = "f" + std::to_string(routine++);
        ErrorData *error = capture_error([&] { create_sql(name.c_str(), c.body); });
        ActivePortal = nullptr;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->sqlstate, ERRCODE_SYNTAX_ERROR) << c.what;
        EXPECT_EQ(error->cursor_position, c.expected_position) << c.what;
        if (c.expected_position > 0) {
            EXPECT_EQ(error->internal_position, 0) << c.what;
            EXPECT_EQ(error->internal_query, nullptr) << c.what;
        } else {
            EXPECT_GT(error->internal_position, 0) << c.what;
            EXPECT_STREQ(error->internal_query, c.body) << c.what;
        }
        /* A transposed position names no routine: the statement shows where it is. */
        EXPECT_TRUE(error->context == nullptr ||
                    strstr(error->context, "SQL function") == nullptr)
            << c.what;
    }

    /* Without a running portal the error is reported against the body. */
    ErrorData *error = capture_error([&] { create_sql("alone", body); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->cursor_position, 0);
    EXPECT_EQ(error->internal_position, position_in_body);
    EXPECT_STREQ(error->internal_query, body);
}

/* Post-create events the hook saw: catalog and object. */
std::vector<std::pair<Oid, Oid>> proc_rows_created;
bool proc_rows_hook_fails = false;

void
proc_rows_access_hook(ObjectAccessKind access, Oid class_id, Oid object_id, int sub_id,
                      void *arg)
{
    if (access != ACCESS_POST_CREATE)
        return;
    if (proc_rows_hook_fails)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("creation refused"));
    proc_rows_created.emplace_back(class_id, object_id);
}

/*
 * The post-create hook runs for a new routine and again when it is replaced; a hook that
 * raises an ERROR fails the creation, and the next one works once the hook is gone.
 */
TEST_F(ProcRowsTest, PostCreateHookRunsOnCreateAndReplace)
{
    proc_rows_created.clear();
    proc_rows_hook_fails = false;
    object_access_hook = proc_rows_access_hook;
    RoutineSpec spec;
    spec.name = "hooked";
    Oid oid = create(spec);
    EXPECT_EQ(proc_rows_created, (std::vector<std::pair<Oid, Oid>>{{ProcedureRelationId, oid}}));
    EXPECT_EQ(create(spec), oid);
    EXPECT_EQ(proc_rows_created.size(), 2u);
    EXPECT_EQ(proc_rows_created[1], std::make_pair((Oid) ProcedureRelationId, oid));

    proc_rows_hook_fails = true;
    RoutineSpec refused;
    refused.name = "refused";
    ErrorData *error = capture_error([&] { create(refused); });
    object_access_hook = nullptr;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "creation refused");
    RoutineSpec after;
    after.name = "after";
    EXPECT_NE(create(after), InvalidOid);
}

} // namespace
