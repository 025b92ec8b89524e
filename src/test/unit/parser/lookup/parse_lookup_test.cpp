/*
 * parse_lookup_test.cpp
 *    Types, routines and operators found from what SQL text names: type names (qualified,
 *    along the search path, arrays, modifiers, %TYPE, shells), routines by exact signature
 *    and kind, operators by exact operand types; each error with its SQLSTATE, text and
 *    position. Runs against memory catalogs holding just the rows each case needs.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "../../support/routine_rows.h"
#include "../../utils/cache/catalog_test_support.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_transform.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/miscnodes.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/syscache.h"

namespace {

constexpr Oid kLookupPublic = 2200;
constexpr Oid kLookupOther = 3100;
constexpr Oid kLookupInt4 = 23;
constexpr Oid kLookupText = 25;
constexpr Oid kLookupInt4Array = 1007;
constexpr Oid kLookupTimestamp = 1114;
constexpr Oid kLookupNumeric = 1700;
constexpr Oid kLookupVarchar = 1043;
constexpr Oid kLookupShell = 52001;
constexpr Oid kLookupPoint3 = 52002;
constexpr Oid kLookupTable = 53001;
constexpr Oid kLookupRowType = 52003;
constexpr Oid kLookupRowDomain = 52004;
constexpr Oid kLookupDomainOfDomain = 52005;
constexpr Oid kLookupCollation = 54001;

/* Every node of a case sits at byte 10 of this text: the 11th character. */
constexpr const char *kLookupSource = "SELECT 1::whatever";
constexpr int kLookupLocation = 10;

/* qz_attribute's fixed columns, for the %TYPE cases. */
inline const CatalogLayout LOOKUP_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID}};

struct LookupError
{
    std::string sqlstate;
    std::string message;
    std::string hint;
    int position = 0;
};

template <typename Body>
LookupError
lookup_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->hint != nullptr ? error->hint : "", error->cursor_position};
}

List *
lookup_names(const std::vector<const char *> &parts)
{
    List *list = NIL;
    for (const char *part : parts)
        list = lappend(list, makeString(pstrdup(part)));
    return list;
}

TypeName *
lookup_type_name(const std::vector<const char *> &parts)
{
    TypeName *type_name = makeTypeNameFromNameList(lookup_names(parts));
    type_name->location = kLookupLocation;
    return type_name;
}

/* qz_collation's fixed columns, for COLLATE clauses. */
inline const CatalogLayout LOOKUP_COLLATION_LAYOUT = {
    3456,
    "qz_collation",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4}};

/* The NOTICE texts reported while a test ran, kept out of the log. */
std::vector<std::string> lookup_notices;

void
collect_lookup_notice(ErrorData *edata)
{
    if (edata->level == NOTICE)
        lookup_notices.push_back(edata->message);
    edata->to_server_log = false;
}

/* How many references to the type's cache entry others hold. */
int
lookup_type_references(Oid type_id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_id));
    const CatCacheEntry *entry =
        (const CatCacheEntry *) ((char *) tuple - offsetof(CatCacheEntry, tuple));
    int others = entry->ref_count - 1;
    ReleaseSysCache(tuple);
    return others;
}

std::string
type_text(Oid type_id)
{
    return format_type_be(type_id);
}

class ParseLookupTest : public testing::Test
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
        session_ = std::make_unique<CatalogSession>();
        names_ = std::make_unique<NameLookupRows>(
            catalogs(), std::initializer_list<std::pair<Oid, const char *>>{
                            {QZ_CATALOG_NAMESPACE, "qz_catalog"},
                            {kLookupPublic, "public"},
                            {kLookupOther, "other"}});
        add_type(kLookupInt4, "int4", QZ_CATALOG_NAMESPACE, true, kLookupInt4Array);
        add_type(kLookupInt4Array, "_int4", QZ_CATALOG_NAMESPACE, true);
        add_type(kLookupText, "text", QZ_CATALOG_NAMESPACE, true, InvalidOid, InvalidOid,
                 DEFAULT_COLLATION_OID);
        add_type(kLookupTimestamp, "timestamp", QZ_CATALOG_NAMESPACE, true, InvalidOid, 2905);
        add_type(kLookupNumeric, "numeric", QZ_CATALOG_NAMESPACE, true, InvalidOid,
                 F_NUMERICTYPMODIN);
        add_type(kLookupVarchar, "varchar", QZ_CATALOG_NAMESPACE, true, InvalidOid,
                 F_VARCHARTYPMODIN, DEFAULT_COLLATION_OID);
        add_type(kLookupShell, "money2", kLookupPublic, false);
        add_type(kLookupPoint3, "point3", kLookupOther, true);
        set_path("public");
        pstate_.sourceText = kLookupSource;
    }

    void TearDown() override
    {
        names_.reset();
        session_.reset();
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    static void set_path(const char *text)
    {
        set_config_option("search_path", text, QZC_USERSET, QZC_S_SESSION, ACTION_SET, true,
                          ERROR, false);
    }

    void add_type(Oid oid, const char *name, Oid nsp, bool defined, Oid array = InvalidOid,
                  Oid modifier_input = InvalidOid, Oid collation = InvalidOid)
    {
        FormData_qz_type row = {};
        row.typcollation = collation;
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = nsp;
        row.typlen = 4;
        row.typtype = 'b';
        row.typisdefined = defined;
        row.typarray = array;
        row.typmodin = modifier_input;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    /* all_args, when given, lists every parameter, output ones included. */
    void add_function(Oid oid, const char *name, Oid nsp, std::vector<Oid> args,
                      char kind = PROKIND_FUNCTION, std::vector<Oid> all_args = {})
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, name, nsp, args, &size);
        row->prokind = kind;
        std::map<int, Datum> datums;
        if (!all_args.empty()) {
            std::vector<Datum> oids;
            for (Oid arg : all_args)
                oids.push_back(ObjectIdGetDatum(arg));
            datums[Anum_qz_proc_proallargtypes] = PointerGetDatum(
                construct_array_builtin(oids.data(), (int) oids.size(), OIDOID));
        }
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20, {}, datums);
    }

    void add_operator(Oid oid, const char *name, Oid nsp, Oid left, Oid right)
    {
        FormData_qz_operator row = operator_row(oid, name, nsp, left, right);
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    ParseState pstate_ = {};

private:
    std::unique_ptr<CatalogSession> session_;
    std::unique_ptr<NameLookupRows> names_;
};

/* A modifier list of integer constants, or one node that is no simple constant. */
List *
lookup_modifiers(std::initializer_list<int> values)
{
    List *list = NIL;
    for (int value : values) {
        A_Const *constant = makeNode(A_Const);
        constant->val.ival.type = T_Integer;
        constant->val.ival.intval = value;
        constant->location = kLookupLocation;
        list = lappend(list, constant);
    }
    return list;
}

TEST_F(ParseLookupTest, TypeNames)
{
    struct TypeCase
    {
        const char *what;
        std::vector<const char *> names;
        bool array;
        List *modifiers;
        bool missing_ok;
        Oid type_id;
        int32 typmod;
        LookupError error;
    };
    ParamRef *expression = makeNode(ParamRef);
    expression->number = 1;
    expression->location = kLookupLocation;
    A_Const *string_modifier = makeNode(A_Const);
    string_modifier->val.sval.type = T_String;
    string_modifier->val.sval.strval = pstrdup("12");
    string_modifier->location = kLookupLocation;
    ColumnRef *name_modifier = makeNode(ColumnRef);
    name_modifier->fields = lookup_names({"len"});
    name_modifier->location = kLookupLocation;
    ColumnRef *qualified_modifier = makeNode(ColumnRef);
    qualified_modifier->fields = lookup_names({"t", "len"});
    qualified_modifier->location = kLookupLocation;
    const TypeCase cases[] = {
        {"search path", {"int4"}, false, NIL, false, kLookupInt4, -1, {}},
        {"qualified", {"qz_catalog", "int4"}, false, NIL, false, kLookupInt4, -1, {}},
        {"array bounds", {"int4"}, true, NIL, false, kLookupInt4Array, -1, {}},
        {"other schema, qualified", {"other", "point3"}, false, NIL, false, kLookupPoint3, -1, {}},
        {"other schema, not on the path", {"point3"}, false, NIL, true, InvalidOid, -1, {}},
        /* A type without an array type reads as missing when written with []. */
        {"no array type", {"text"}, true, NIL, true, InvalidOid, -1, {}},
        {"missing schema allowed", {"nosuch", "int4"}, false, NIL, true, InvalidOid, -1, {}},
        {"missing schema",
         {"nosuch", "int4"},
         false,
         NIL,
         false,
         InvalidOid,
         -1,
         {"3F000", "schema \"nosuch\" does not exist", "", 11}},
        {"modifier", {"timestamp"}, false, lookup_modifiers({3}), false, kLookupTimestamp, 3, {}},
        /* Both modifiers reach the function, in order: precision 10, scale 2. */
        {"two modifiers", {"numeric"}, false, lookup_modifiers({10, 2}), false, kLookupNumeric,
         ((10 << 16) | 2) + VARHDRSZ, {}},
        /* A string constant and a one-part name are passed as their text. */
        {"string modifier", {"varchar"}, false, list_make1(string_modifier), false,
         kLookupVarchar, 12 + VARHDRSZ, {}},
        {"name modifier", {"varchar"}, false, list_make1(name_modifier), false, InvalidOid, -1,
         {"22P02", "invalid input syntax for type integer: \"len\"", "", 11}},
        {"two-part name modifier", {"varchar"}, false, list_make1(qualified_modifier), false,
         InvalidOid, -1,
         {"42601", "type modifiers must be simple constants or identifiers", "", 11}},
        /* An error inside the modifier-input function points at the type name. */
        {"modifier refused by the type",
         {"timestamp"},
         false,
         lookup_modifiers({-1}),
         false,
         InvalidOid,
         -1,
         {"22023", "TIMESTAMP(-1) precision must not be negative", "", 11}},
        {"type without modifiers",
         {"int4"},
         false,
         lookup_modifiers({3}),
         false,
         InvalidOid,
         -1,
         {"42601", "type modifier is not allowed for type \"int4\"", "", 11}},
        {"shell with modifier",
         {"money2"},
         false,
         lookup_modifiers({3}),
         false,
         InvalidOid,
         -1,
         {"42601", "type modifier cannot be specified for shell type \"money2\"", "", 11}},
        {"expression as modifier",
         {"timestamp"},
         false,
         list_make1(expression),
         false,
         InvalidOid,
         -1,
         {"42601", "type modifiers must be simple constants or identifiers", "", 11}},
        /* The lookup itself takes shell types. */
        {"shell", {"money2"}, false, NIL, false, kLookupShell, -1, {}},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.what);
        TypeName *type_name = lookup_type_name(c.names);
        type_name->typmods = c.modifiers;
        if (c.array)
            type_name->arrayBounds = list_make1(makeInteger(-1));
        Oid found = InvalidOid;
        int32 typmod = 42;
        LookupError error = lookup_error_of([&] {
            Type type = LookupTypeName(&pstate_, type_name, &typmod, c.missing_ok);
            if (type != nullptr) {
                found = typeTypeId(type);
                ReleaseSysCache(type);
            }
        });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(error.position, c.error.position);
        if (c.error.sqlstate.empty()) {
            EXPECT_EQ(found, c.type_id);
            EXPECT_EQ(typmod, c.typmod);
        }
    }
}

TEST_F(ParseLookupTest, TypeMustExistAndBeDefined)
{
    EXPECT_EQ(typenameTypeId(&pstate_, lookup_type_name({"int4"})), kLookupInt4);
    Oid type_id = InvalidOid;
    int32 typmod = 0;
    TypeName *with_modifier = lookup_type_name({"timestamp"});
    with_modifier->typmods = lookup_modifiers({2});
    typenameTypeIdAndMod(&pstate_, with_modifier, &type_id, &typmod);
    EXPECT_EQ(type_id, kLookupTimestamp);
    EXPECT_EQ(typmod, 2);
    /* Shell types count as existing for the OID lookup, not for typenameType. */
    EXPECT_EQ(LookupTypeNameOid(&pstate_, lookup_type_name({"money2"}), false), kLookupShell);
    EXPECT_EQ(LookupTypeNameOid(&pstate_, lookup_type_name({"nosuch"}), true), InvalidOid);

    TypeName *text_array = lookup_type_name({"text"});
    text_array->arrayBounds = list_make1(makeInteger(-1));
    struct MustExistCase
    {
        TypeName *type_name;
        const char *message;
    };
    const MustExistCase cases[] = {
        {lookup_type_name({"money2"}), "type \"money2\" is only a shell"},
        {lookup_type_name({"nosuch"}), "type \"nosuch\" does not exist"},
        {lookup_type_name({"point3"}), "type \"point3\" does not exist"},
        {text_array, "type \"text[]\" does not exist"},
    };
    for (const MustExistCase &c : cases) {
        SCOPED_TRACE(c.message);
        LookupError error = lookup_error_of([&] { typenameType(&pstate_, c.type_name, nullptr); });
        EXPECT_EQ(error.sqlstate, "42704");
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.position, 11);
    }
    LookupError missing = lookup_error_of(
        [&] { LookupTypeNameOid(&pstate_, lookup_type_name({"nosuch"}), false); });
    EXPECT_EQ(missing.message, "type \"nosuch\" does not exist");

    /* A modifier the type's own function refuses: the row found is not kept referenced. */
    TypeName *refused = lookup_type_name({"timestamp"});
    refused->typmods = lookup_modifiers({-1});
    EXPECT_EQ(lookup_error_of([&] { typenameType(&pstate_, refused, nullptr); }).sqlstate,
              "22023");
    EXPECT_EQ(lookup_type_references(kLookupTimestamp), 0);
    EXPECT_EQ(lookup_type_references(kLookupShell), 0);

    /* After all these errors the next lookup works and no position callback stays behind. */
    ErrorContextFrame *frames = error_context_stack;
    EXPECT_EQ(typenameTypeId(&pstate_, lookup_type_name({"int4"})), kLookupInt4);
    EXPECT_EQ(error_context_stack, frames);

    TypeName *display = lookup_type_name({"other", "point3"});
    display->arrayBounds = list_make1(makeInteger(-1));
    TypeName *column = lookup_type_name({"t", "c"});
    column->pct_type = true;
    EXPECT_STREQ(TypeNameToString(display), "other.point3[]");
    EXPECT_STREQ(TypeNameListToString(list_make2(display, column)), "other.point3[],t.c%TYPE");
    EXPECT_STREQ(TypeNameToString(makeTypeNameFromOid(kLookupInt4, -1)),
                 type_text(kLookupInt4).c_str());
}

TEST_F(ParseLookupTest, ColumnTypeReferences)
{
    FormData_qz_class table = {};
    table.oid = kLookupTable;
    namestrcpy(&table.relname, "accounts");
    table.relnamespace = kLookupPublic;
    table.relkind = RELKIND_RELATION;
    table.relpersistence = 'p';
    catalogs().add_row(CLASS_LAYOUT, &table, sizeof(table));
    FormData_qz_attribute column = {};
    column.attrelid = kLookupTable;
    namestrcpy(&column.attname, "balance");
    column.atttypid = kLookupInt4;
    column.attlen = 4;
    column.attnum = 1;
    column.atttypmod = -1;
    column.attbyval = true;
    column.attalign = 'i';
    column.attstorage = 'p';
    column.attislocal = true;
    catalogs().add_row(LOOKUP_ATTRIBUTE_LAYOUT, &column, sizeof(column));

    struct ColumnCase
    {
        std::vector<const char *> names;
        bool missing_ok;
        Oid type_id;
        LookupError error;
        std::vector<std::string> notices;
    };
    const std::string converted = "type reference accounts.balance%TYPE converted to " +
                                  type_text(kLookupInt4);
    const ColumnCase cases[] = {
        {{"accounts", "balance"}, false, kLookupInt4, {}, {converted}},
        {{"public", "accounts", "balance"},
         false,
         kLookupInt4,
         {},
         {"type reference public.accounts.balance%TYPE converted to " + type_text(kLookupInt4)}},
        {{"accounts", "nosuch"}, true, InvalidOid, {}},
        {{"nosuch", "balance"}, true, InvalidOid, {}},
        {{"accounts", "nosuch"},
         false,
         InvalidOid,
         {"42703", "column \"nosuch\" of relation \"accounts\" does not exist", "", 11}},
        {{"nosuch", "balance"},
         false,
         InvalidOid,
         {"42P01", "relation \"nosuch\" does not exist", "", 0}},
        {{"balance"},
         true,
         InvalidOid,
         {"42601", "improper %TYPE reference (too few dotted names): balance", "", 11}},
        {{"a", "b", "c", "d", "e"},
         true,
         InvalidOid,
         {"42601", "improper %TYPE reference (too many dotted names): a.b.c.d.e", "", 11}},
    };
    int saved_log_level = log_min_messages;
    emit_log_hook_type saved_hook = emit_log_hook;
    log_min_messages = NOTICE;
    emit_log_hook = collect_lookup_notice;
    for (const ColumnCase &c : cases) {
        lookup_notices.clear();
        TypeName *type_name = lookup_type_name(c.names);
        type_name->pct_type = true;
        SCOPED_TRACE(TypeNameToString(type_name));
        Oid found = InvalidOid;
        LookupError error = lookup_error_of([&] {
            Type type = LookupTypeName(&pstate_, type_name, nullptr, c.missing_ok);
            if (type != nullptr) {
                found = typeTypeId(type);
                ReleaseSysCache(type);
            }
        });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        if (!c.error.sqlstate.empty() && c.error.position != 0) {
            EXPECT_EQ(error.position, c.error.position);
        }
        EXPECT_EQ(found, c.type_id);
        EXPECT_EQ(lookup_notices, c.notices);
    }
    emit_log_hook = saved_hook;
    log_min_messages = saved_log_level;
}

TEST_F(ParseLookupTest, TypeStrings)
{
    struct TypeStringCase
    {
        const char *text;
        bool soft; /* given an error-save area */
        Oid type_id;
        int32 typmod;
        LookupError error;
    };
    const TypeStringCase cases[] = {
        {"int4", true, kLookupInt4, -1, {}},
        {"qz_catalog.int4[]", false, kLookupInt4Array, -1, {}},
        /* The grammar's own spelling of a built-in type, with its modifier. */
        {"timestamp(3) without time zone", true, kLookupTimestamp, 3, {}},
        {"", true, InvalidOid, -1, {"42601", "invalid type name \"\"", "", 0}},
        {" \t\n\r\f\v",
         true,
         InvalidOid,
         -1,
         {"42601", "invalid type name \" \t\n\r\f\v\"", "", 0}},
        {"setof int4", true, InvalidOid, -1, {"42601", "invalid type name \"setof int4\"", "", 0}},
        {"setof int4", false, InvalidOid, -1, {"42601", "invalid type name \"setof int4\"", "", 0}},
        {"nosuch", true, InvalidOid, -1, {"42704", "type \"nosuch\" does not exist", "", 0}},
        {"nosuch", false, InvalidOid, -1, {"42704", "type \"nosuch\" does not exist", "", 0}},
        /* A missing schema is only a missing type to a caller that takes soft errors. */
        {"nosuch.int4",
         true,
         InvalidOid,
         -1,
         {"42704", "type \"nosuch.int4\" does not exist", "", 0}},
        {"nosuch.int4",
         false,
         InvalidOid,
         -1,
         {"3F000", "schema \"nosuch\" does not exist", "", 0}},
        {"money2", true, InvalidOid, -1, {"42704", "type \"money2\" is only a shell", "", 0}},
        {"money2", false, InvalidOid, -1, {"42704", "type \"money2\" is only a shell", "", 0}},
    };
    for (const TypeStringCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.soft ? " (soft)" : " (hard)"));
        ErrorSaveArea area = {T_ErrorSaveArea, false, true, nullptr};
        Oid type_id = InvalidOid;
        int32 typmod = 42;
        bool result = false;
        LookupError error = lookup_error_of([&] {
            result = parseTypeString(c.text, &type_id, &typmod, c.soft ? (Node *) &area : nullptr);
        });
        if (c.soft && area.failed) {
            ASSERT_NE(area.report, nullptr);
            EXPECT_TRUE(error.sqlstate.empty()) << error.message;
            error = {unpack_sql_state(area.report->sqlstate), area.report->message, "", 0};
        }
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(result, c.error.sqlstate.empty());
        if (result) {
            EXPECT_EQ(type_id, c.type_id);
            EXPECT_EQ(typmod, c.typmod);
        }
    }

    /* A syntax error is never soft; it says which type string it came from. */
    ErrorSaveArea area = {T_ErrorSaveArea, false, false, nullptr};
    ErrorData *syntax = capture_error([&] { typeStringToTypeName("int4 int4", (Node *) &area); });
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(std::string(unpack_sql_state(syntax->sqlstate)), "42601");
    ASSERT_NE(syntax->context, nullptr);
    EXPECT_NE(std::string(syntax->context).find("invalid type name \"int4 int4\""),
              std::string::npos);
    EXPECT_FALSE(area.failed);

    /* No context line stays behind after the error or after a good string. */
    ErrorContextFrame *frames = error_context_stack;
    TypeName *parsed = typeStringToTypeName("other.point3[]", nullptr);
    EXPECT_EQ(error_context_stack, frames);
    EXPECT_STREQ(TypeNameToString(parsed), "other.point3[]");
    EXPECT_EQ(lookup_type_references(kLookupShell), 0);
}

TEST_F(ParseLookupTest, CollationsOfColumns)
{
    FormData_qz_collation collation = {};
    collation.oid = kLookupCollation;
    namestrcpy(&collation.collname, "german");
    collation.collnamespace = kLookupPublic;
    collation.collowner = BOOTSTRAP_SUPERUSERID;
    collation.collprovider = 'c';
    collation.collisdeterministic = true;
    collation.collencoding = -1;
    catalogs().add_row(LOOKUP_COLLATION_LAYOUT, &collation, sizeof(collation));

    EXPECT_EQ(LookupCollation(&pstate_, lookup_names({"german"}), kLookupLocation),
              kLookupCollation);
    EXPECT_EQ(LookupCollation(nullptr, lookup_names({"public", "german"}), -1), kLookupCollation);
    const std::string missing = std::string("collation \"nosuch\" for encoding \"") +
                                GetDatabaseEncodingName() + "\" does not exist";
    LookupError error = lookup_error_of(
        [&] { LookupCollation(&pstate_, lookup_names({"nosuch"}), kLookupLocation); });
    EXPECT_EQ(error.sqlstate, "42704");
    EXPECT_EQ(error.message, missing);
    EXPECT_EQ(error.position, 11);

    struct ColumnCollationCase
    {
        const char *what;
        Oid type_id;
        const char *clause; /* COLLATE clause at byte 10, or null */
        Oid precomputed;
        bool with_pstate;
        Oid collation;
        LookupError error;
    };
    const std::string int4_refused = "collations are not supported by type " +
                                     type_text(kLookupInt4);
    const ColumnCollationCase cases[] = {
        {"type default", kLookupText, nullptr, InvalidOid, true, DEFAULT_COLLATION_OID, {}},
        {"clause", kLookupText, "german", InvalidOid, true, kLookupCollation, {}},
        {"clause beats precomputed", kLookupText, "german", DEFAULT_COLLATION_OID, true,
         kLookupCollation, {}},
        {"precomputed", kLookupText, nullptr, kLookupCollation, true, kLookupCollation, {}},
        {"not collatable, no clause", kLookupInt4, nullptr, InvalidOid, true, InvalidOid, {}},
        {"not collatable, clause", kLookupInt4, "german", InvalidOid, true, InvalidOid,
         {"42804", int4_refused, "", 11}},
        /* Without a clause the error points at the column definition (byte 2). */
        {"not collatable, precomputed", kLookupInt4, nullptr, kLookupCollation, true, InvalidOid,
         {"42804", int4_refused, "", 3}},
        {"no parse state", kLookupInt4, "german", InvalidOid, false, InvalidOid,
         {"42804", int4_refused, "", 0}},
        {"missing collation", kLookupText, "nosuch", InvalidOid, true, InvalidOid,
         {"42704", missing, "", 11}},
    };
    for (const ColumnCollationCase &c : cases) {
        SCOPED_TRACE(c.what);
        ColumnDef *column = makeNode(ColumnDef);
        column->colname = pstrdup("c");
        column->location = 2;
        column->collOid = c.precomputed;
        if (c.clause != nullptr) {
            column->collClause = makeNode(CollateClause);
            column->collClause->collname = lookup_names({c.clause});
            column->collClause->location = kLookupLocation;
        }
        Oid found = InvalidOid;
        LookupError error = lookup_error_of([&] {
            found = GetColumnDefCollation(c.with_pstate ? &pstate_ : nullptr, column, c.type_id);
        });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(error.position, c.error.position);
        EXPECT_EQ(found, c.collation);
    }
}

TEST_F(ParseLookupTest, TypeRowAccessors)
{
    /* A composite type, a domain over it and a domain over that domain. */
    struct AccessorRow
    {
        Oid oid;
        const char *name;
        char typtype;
        Oid relid;
        Oid basetype;
    };
    const AccessorRow rows[] = {
        {kLookupRowType, "accounts", TYPTYPE_COMPOSITE, kLookupTable, InvalidOid},
        {kLookupRowDomain, "accounts_d", TYPTYPE_DOMAIN, InvalidOid, kLookupRowType},
        {kLookupDomainOfDomain, "accounts_dd", TYPTYPE_DOMAIN, InvalidOid, kLookupRowDomain},
    };
    for (const AccessorRow &r : rows) {
        FormData_qz_type row = {};
        row.oid = r.oid;
        namestrcpy(&row.typname, r.name);
        row.typnamespace = kLookupPublic;
        row.typlen = -1;
        row.typtype = r.typtype;
        row.typisdefined = true;
        row.typrelid = r.relid;
        row.typbasetype = r.basetype;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }
    EXPECT_EQ(typeidTypeRelid(kLookupRowType), kLookupTable);
    EXPECT_EQ(typeidTypeRelid(kLookupRowDomain), InvalidOid);
    EXPECT_EQ(typeOrDomainTypeRelid(kLookupDomainOfDomain), kLookupTable);
    EXPECT_EQ(typeOrDomainTypeRelid(kLookupInt4), InvalidOid);
    EXPECT_EQ(lookup_error_of([] { typeOrDomainTypeRelid(59999); }).message,
              "cache lookup failed for type 59999");
    EXPECT_EQ(lookup_type_references(kLookupRowType), 0);
    EXPECT_EQ(lookup_type_references(kLookupRowDomain), 0);

    /* The input function gets the I/O parameter and typmod; its errors pass through. */
    FormData_qz_type int4_row = {};
    int4_row.oid = 52006;
    namestrcpy(&int4_row.typname, "myint");
    int4_row.typnamespace = kLookupPublic;
    int4_row.typlen = 4;
    int4_row.typbyval = true;
    int4_row.typtype = TYPTYPE_BASE;
    int4_row.typisdefined = true;
    int4_row.typinput = F_INT4IN;
    catalogs().add_partial_row(TYPE_LAYOUT, &int4_row, sizeof(int4_row), 29);
    Type type = typeidType(52006);
    EXPECT_EQ(DatumGetInt32(stringTypeDatum(type, (char *) "-42", -1)), -42);
    EXPECT_EQ(lookup_error_of([&] { stringTypeDatum(type, (char *) "x", -1); }).sqlstate,
              "22P02");
    EXPECT_EQ(typeLen(type), 4);
    EXPECT_TRUE(typeByVal(type));
    EXPECT_STREQ(typeTypeName(type), "myint");
    ReleaseSysCache(type);
}

class RoutineLookupTest : public ParseLookupTest
{
protected:
    void SetUp() override
    {
        ParseLookupTest::SetUp();
        add_function(50001, "f", kLookupPublic, {kLookupInt4});
        add_function(50002, "f", kLookupPublic, {kLookupInt4, kLookupInt4});
        add_function(50003, "p", kLookupPublic, {kLookupInt4}, PROKIND_PROCEDURE);
        add_function(50004, "agg", kLookupPublic, {kLookupInt4}, PROKIND_AGGREGATE);
        add_function(50005, "k", kLookupOther, {kLookupInt4});
        add_function(50006, "k", kLookupPublic, {kLookupInt4});
        add_function(50007, "mix", kLookupPublic, {kLookupInt4});
        add_function(50008, "mix", kLookupPublic, {kLookupText}, PROKIND_PROCEDURE);
        /* po(IN int4, OUT text) beside po(int4, text); pq(OUT text) alone. */
        add_function(50009, "po", kLookupPublic, {kLookupInt4}, PROKIND_PROCEDURE,
                     {kLookupInt4, kLookupText});
        add_function(50010, "po", kLookupPublic, {kLookupInt4, kLookupText}, PROKIND_PROCEDURE);
        add_function(50011, "pq", kLookupPublic, {}, PROKIND_PROCEDURE, {kLookupText});
        set_path("other, public");
    }
};

TEST_F(RoutineLookupTest, LookupFuncName)
{
    const std::string hint = "Specify the argument list to select the function unambiguously.";
    struct FuncNameCase
    {
        std::vector<const char *> name;
        int nargs;
        std::vector<Oid> args;
        bool missing_ok;
        Oid expected;
        LookupError error;
    };
    const FuncNameCase cases[] = {
        {{"f"}, 1, {kLookupInt4}, false, 50001, {}},
        {{"f"}, 2, {kLookupInt4, kLookupInt4}, false, 50002, {}},
        {{"f"}, 1, {kLookupText}, true, InvalidOid, {}},
        {{"f"},
         1,
         {kLookupText},
         false,
         InvalidOid,
         {"42883", "function f(" + type_text(kLookupText) + ") does not exist"}},
        /* Ambiguity is an error even when a missing routine is not. */
        {{"f"}, -1, {}, true, InvalidOid, {"42725", "function name \"f\" is not unique", hint}},
        {{"nosuch"}, -1, {}, false, InvalidOid, {"42883", "could not find a function named \"nosuch\""}},
        /* Procedures are not functions. */
        {{"p"},
         1,
         {kLookupInt4},
         false,
         InvalidOid,
         {"42883", "function p(" + type_text(kLookupInt4) + ") does not exist"}},
        {{"mix"}, -1, {}, false, 50007, {}},
        /* The earlier schema of the path wins; a qualified name looks in its schema only. */
        {{"k"}, 1, {kLookupInt4}, false, 50005, {}},
        {{"public", "k"}, 1, {kLookupInt4}, false, 50006, {}},
        {{"nosuch", "k"}, 1, {kLookupInt4}, true, InvalidOid, {}},
    };
    for (const FuncNameCase &c : cases) {
        List *name = lookup_names(c.name);
        SCOPED_TRACE(NameListToString(name) + std::string("/") + std::to_string(c.nargs));
        Oid found = InvalidOid;
        LookupError error = lookup_error_of(
            [&] { found = LookupFuncName(name, c.nargs, c.args.data(), c.missing_ok); });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(error.hint, c.error.hint);
        EXPECT_EQ(error.position, 0);
        EXPECT_EQ(found, c.expected);
    }
}

/* An object-with-arguments node: a null args list means none was written. */
ObjectWithArgs *
routine_object(std::initializer_list<const char *> name,
               std::optional<std::vector<std::vector<const char *>>> args)
{
    ObjectWithArgs *object = makeNode(ObjectWithArgs);
    object->objname = lookup_names(name);
    object->args_unspecified = !args.has_value();
    if (args.has_value()) {
        for (const auto &arg : *args) {
            TypeName *type_name = makeTypeNameFromNameList(lookup_names(arg));
            FunctionParameter *parameter = makeNode(FunctionParameter);
            parameter->argType = type_name;
            parameter->mode = FUNC_PARAM_DEFAULT;
            object->objargs = lappend(object->objargs, type_name);
            object->objfuncargs = lappend(object->objfuncargs, parameter);
        }
    }
    return object;
}

TEST_F(RoutineLookupTest, LookupFuncWithArgs)
{
    const std::string int4 = type_text(kLookupInt4);
    const std::string text = type_text(kLookupText);
    using Args = std::vector<std::vector<const char *>>;
    struct WithArgsCase
    {
        ObjectType kind;
        ObjectWithArgs *object;
        bool missing_ok;
        Oid expected;
        LookupError error;
    };
    const WithArgsCase cases[] = {
        {OBJTYPE_FUNCTION, routine_object({"f"}, Args{{"int4"}}), false, 50001, {}},
        {OBJTYPE_FUNCTION, routine_object({"public", "k"}, Args{{"int4"}}), false, 50006, {}},
        {OBJTYPE_FUNCTION, routine_object({"k"}, Args{{"int4"}}), false, 50005, {}},
        {OBJTYPE_FUNCTION, routine_object({"mix"}, std::nullopt), false, 50007, {}},
        {OBJTYPE_PROCEDURE, routine_object({"p"}, Args{{"int4"}}), false, 50003, {}},
        {OBJTYPE_PROCEDURE, routine_object({"p"}, std::nullopt), false, 50003, {}},
        {OBJTYPE_ROUTINE, routine_object({"p"}, Args{{"int4"}}), false, 50003, {}},
        {OBJTYPE_AGGREGATE, routine_object({"agg"}, Args{{"int4"}}), false, 50004, {}},
        /* A list without modes may also be read with a procedure's output parameters. */
        {OBJTYPE_PROCEDURE, routine_object({"po"}, Args{{"int4"}}), false, 50009, {}},
        {OBJTYPE_PROCEDURE, routine_object({"pq"}, Args{{"text"}}), false, 50011, {}},
        {OBJTYPE_ROUTINE, routine_object({"pq"}, Args{{"text"}}), false, 50011, {}},
        {OBJTYPE_FUNCTION,
         routine_object({"pq"}, Args{{"text"}}),
         false,
         InvalidOid,
         {"42883", "function pq(" + text + ") does not exist"}},
        {OBJTYPE_PROCEDURE,
         routine_object({"po"}, Args{{"int4"}, {"text"}}),
         true,
         InvalidOid,
         {"42725", "procedure name \"po\" is not unique"}},
        /* A routine of another kind is named as such, not reported missing. */
        {OBJTYPE_FUNCTION,
         routine_object({"p"}, Args{{"int4"}}),
         true,
         InvalidOid,
         {"42809", "p(" + int4 + ") is not a function"}},
        {OBJTYPE_PROCEDURE,
         routine_object({"f"}, Args{{"int4"}}),
         false,
         InvalidOid,
         {"42809", "f(" + int4 + ") is not a procedure"}},
        {OBJTYPE_AGGREGATE,
         routine_object({"f"}, Args{{"int4"}}),
         false,
         InvalidOid,
         {"42809", "function f(" + int4 + ") is not an aggregate"}},
        /* Missing, by kind and by whether a list was written. */
        {OBJTYPE_FUNCTION, routine_object({"f"}, Args{{"text"}}), true, InvalidOid, {}},
        {OBJTYPE_FUNCTION,
         routine_object({"f"}, Args{{"text"}}),
         false,
         InvalidOid,
         {"42883", "function f(" + text + ") does not exist"}},
        {OBJTYPE_FUNCTION,
         routine_object({"nosuch"}, std::nullopt),
         false,
         InvalidOid,
         {"42883", "could not find a function named \"nosuch\""}},
        {OBJTYPE_ROUTINE,
         routine_object({"nosuch"}, std::nullopt),
         false,
         InvalidOid,
         {"42883", "could not find a function named \"nosuch\""}},
        {OBJTYPE_PROCEDURE,
         routine_object({"nosuch"}, std::nullopt),
         false,
         InvalidOid,
         {"42883", "could not find a procedure named \"nosuch\""}},
        {OBJTYPE_PROCEDURE,
         routine_object({"nosuch"}, Args{{"int4"}}),
         false,
         InvalidOid,
         {"42883", "procedure nosuch(" + int4 + ") does not exist"}},
        {OBJTYPE_AGGREGATE,
         routine_object({"nosuch"}, std::nullopt),
         false,
         InvalidOid,
         {"42883", "could not find an aggregate named \"nosuch\""}},
        {OBJTYPE_AGGREGATE,
         routine_object({"agg"}, Args{}),
         false,
         InvalidOid,
         {"42883", "aggregate agg(*) does not exist"}},
        {OBJTYPE_AGGREGATE,
         routine_object({"agg"}, Args{{"text"}}),
         false,
         InvalidOid,
         {"42883", "aggregate agg(" + text + ") does not exist"}},
        /* An unknown argument type: missing when allowed, else the type's own error. */
        {OBJTYPE_FUNCTION, routine_object({"f"}, Args{{"nosuchtype"}}), true, InvalidOid, {}},
        {OBJTYPE_FUNCTION,
         routine_object({"f"}, Args{{"nosuchtype"}}),
         false,
         InvalidOid,
         {"42704", "type \"nosuchtype\" does not exist"}},
        /* Ambiguous, even with missing_ok; the hint only when no list was written. */
        {OBJTYPE_FUNCTION,
         routine_object({"f"}, std::nullopt),
         true,
         InvalidOid,
         {"42725", "function name \"f\" is not unique",
          "Specify the argument list to select the function unambiguously."}},
        {OBJTYPE_ROUTINE,
         routine_object({"mix"}, std::nullopt),
         true,
         InvalidOid,
         {"42725", "routine name \"mix\" is not unique",
          "Specify the argument list to select the routine unambiguously."}},
    };
    for (const WithArgsCase &c : cases) {
        SCOPED_TRACE(std::to_string((int) c.kind) + " " + NameListToString(c.object->objname));
        Oid found = InvalidOid;
        LookupError error =
            lookup_error_of([&] { found = LookupFuncWithArgs(c.kind, c.object, c.missing_ok); });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(error.hint, c.error.hint);
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(RoutineLookupTest, TooManyArguments)
{
    std::vector<std::vector<const char *>> args(FUNC_MAX_ARGS + 1, {"int4"});
    struct TooManyCase
    {
        ObjectType kind;
        const char *message;
    };
    const TooManyCase cases[] = {
        {OBJTYPE_FUNCTION, "functions cannot have more than 100 arguments"},
        {OBJTYPE_AGGREGATE, "functions cannot have more than 100 arguments"},
        {OBJTYPE_PROCEDURE, "procedures cannot have more than 100 arguments"},
    };
    for (const TooManyCase &c : cases) {
        LookupError error = lookup_error_of(
            [&] { LookupFuncWithArgs(c.kind, routine_object({"f"}, args), true); });
        EXPECT_EQ(error.sqlstate, "54023");
        EXPECT_EQ(error.message, c.message);
    }
    /* Exactly the limit is a plain lookup. */
    args.pop_back();
    EXPECT_EQ(LookupFuncWithArgs(OBJTYPE_FUNCTION, routine_object({"f"}, args), true), InvalidOid);
}

TEST_F(ParseLookupTest, OperatorLookups)
{
    add_operator(51001, "===", kLookupPublic, kLookupInt4, kLookupInt4);
    add_operator(51002, "===", kLookupOther, kLookupInt4, kLookupInt4);
    add_operator(51003, "-", kLookupPublic, InvalidOid, kLookupInt4);
    set_path("other, public");
    const std::string int4 = type_text(kLookupInt4);
    const std::string text = type_text(kLookupText);

    struct OperCase
    {
        std::vector<const char *> name;
        Oid left;
        Oid right;
        bool no_error;
        Oid expected;
        LookupError error;
    };
    const OperCase cases[] = {
        {{"==="}, kLookupInt4, kLookupInt4, false, 51002, {}},
        {{"public", "==="}, kLookupInt4, kLookupInt4, false, 51001, {}},
        {{"-"}, InvalidOid, kLookupInt4, false, 51003, {}},
        {{"==="}, kLookupText, kLookupText, true, InvalidOid, {}},
        {{"==="},
         kLookupText,
         kLookupText,
         false,
         InvalidOid,
         {"42883", "operator does not exist: " + text + " === " + text, "", 11}},
        {{"-"},
         InvalidOid,
         kLookupText,
         false,
         InvalidOid,
         {"42883", "operator does not exist: - " + text, "", 11}},
        {{"==="},
         kLookupInt4,
         InvalidOid,
         false,
         InvalidOid,
         {"42601", "postfix operators are not supported", "", 11}},
    };
    for (const OperCase &c : cases) {
        List *name = lookup_names(c.name);
        SCOPED_TRACE(op_signature_string(name, c.left, c.right));
        Oid found = InvalidOid;
        LookupError error = lookup_error_of([&] {
            found = LookupOperName(&pstate_, name, c.left, c.right, c.no_error, kLookupLocation);
        });
        EXPECT_EQ(error.sqlstate, c.error.sqlstate);
        EXPECT_EQ(error.message, c.error.message);
        EXPECT_EQ(error.position, c.error.position);
        EXPECT_EQ(found, c.expected);
    }

    /* From type names: a null one is no operand; no parse state means no position. */
    auto object = [](const char *op, const char *left, const char *right) {
        ObjectWithArgs *result = makeNode(ObjectWithArgs);
        result->objname = lookup_names({op});
        result->objargs = list_make2(left ? lookup_type_name({left}) : nullptr,
                                     lookup_type_name({right}));
        return result;
    };
    EXPECT_EQ(LookupOperWithArgs(object("===", "int4", "int4"), false), 51002u);
    EXPECT_EQ(LookupOperWithArgs(object("-", nullptr, "int4"), false), 51003u);
    EXPECT_EQ(LookupOperWithArgs(object("===", "nosuchtype", "int4"), true), InvalidOid);
    LookupError missing_type =
        lookup_error_of([&] { LookupOperWithArgs(object("===", "nosuchtype", "int4"), false); });
    EXPECT_EQ(missing_type.message, "type \"nosuchtype\" does not exist");
    LookupError missing =
        lookup_error_of([&] { LookupOperWithArgs(object("===", "text", "text"), false); });
    EXPECT_EQ(missing.sqlstate, "42883");
    EXPECT_EQ(missing.position, 0);
}

/*
 * Object addresses of the kinds named by type names and signatures: found (and locked),
 * missing with missing_ok (object 0), and the errors of a missing object or of a type that
 * is no domain.
 */
TEST_F(RoutineLookupTest, ObjectAddressesFromTypeNamesAndSignatures)
{
    add_operator(51001, "===", kLookupPublic, kLookupInt4, kLookupInt4);
    auto operator_object = [](const char *left, const char *right) {
        ObjectWithArgs *result = makeNode(ObjectWithArgs);
        result->objname = lookup_names({"==="});
        result->objargs = list_make2(lookup_type_name({left}), lookup_type_name({right}));
        return result;
    };

    struct AddressCase
    {
        const char *what;
        ObjectType type;
        std::function<Node *()> object;
        bool missing_ok;
        Oid class_id;
        Oid object_id;
        std::string error; /* empty: none */
    };
    const AddressCase cases[] = {
        {"type", OBJTYPE_TYPE, [] { return (Node *) lookup_type_name({"int4"}); }, false,
         TypeRelationId, kLookupInt4, ""},
        {"array type", OBJTYPE_TYPE,
         [] {
             TypeName *name = lookup_type_name({"int4"});
             name->arrayBounds = list_make1(makeInteger(-1));
             return (Node *) name;
         },
         false, TypeRelationId, kLookupInt4Array, ""},
        {"missing type, missing_ok", OBJTYPE_TYPE,
         [] { return (Node *) lookup_type_name({"nosuchtype"}); }, true, TypeRelationId,
         InvalidOid, ""},
        {"missing type", OBJTYPE_TYPE, [] { return (Node *) lookup_type_name({"nosuchtype"}); },
         false, InvalidOid, InvalidOid, "type \"nosuchtype\" does not exist"},
        {"type that is no domain", OBJTYPE_DOMAIN,
         [] { return (Node *) lookup_type_name({"int4"}); }, false, InvalidOid, InvalidOid,
         "\"int4\" is not a domain"},
        {"function", OBJTYPE_FUNCTION,
         [] { return (Node *) routine_object({"f"}, {{{"int4"}, {"int4"}}}); }, false,
         ProcedureRelationId, 50002, ""},
        {"procedure", OBJTYPE_PROCEDURE,
         [] { return (Node *) routine_object({"p"}, {{{"int4"}}}); }, false,
         ProcedureRelationId, 50003, ""},
        {"missing function, missing_ok", OBJTYPE_FUNCTION,
         [] { return (Node *) routine_object({"f"}, {{{"text"}}}); }, true, ProcedureRelationId,
         InvalidOid, ""},
        {"operator", OBJTYPE_OPERATOR, [&] { return (Node *) operator_object("int4", "int4"); },
         false, OperatorRelationId, 51001, ""},
        {"missing operator, missing_ok", OBJTYPE_OPERATOR,
         [&] { return (Node *) operator_object("text", "text"); }, true, OperatorRelationId,
         InvalidOid, ""},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.what);
        ObjectAddress address = InvalidObjectAddress;
        LookupError error = lookup_error_of([&] {
            address = get_object_address(c.type, c.object(), nullptr, AccessShareLock,
                                         c.missing_ok);
        });
        EXPECT_EQ(error.message, c.error);
        if (!c.error.empty())
            continue;
        EXPECT_EQ(address.class_id, c.class_id);
        EXPECT_EQ(address.object_id, c.object_id);
        EXPECT_EQ(address.object_sub_id, 0);
        if (OidIsValid(address.object_id)) {
            LockTag tag;
            SET_LOCKTAG_OBJECT(tag, MyDatabaseId, address.class_id, address.object_id, 0);
            EXPECT_TRUE(LockHeldByMe(&tag, AccessShareLock, false));
        }
    }
    /* The type's cache entry is not left referenced by the failed domain lookup. */
    EXPECT_EQ(lookup_type_references(kLookupInt4), 0);
}

/*
 * Casts, transforms, domain constraints and members of operator families resolve through
 * their type names: found, missing with missing_ok, and the member's error naming the
 * numbers and types as written.
 */
TEST_F(ParseLookupTest, ObjectAddressesOfCastsDomainConstraintsAndFamilyMembers)
{
    constexpr Oid kDomain = 52010;
    FormData_qz_type domain = {};
    domain.oid = kDomain;
    namestrcpy(&domain.typname, "posint");
    domain.typnamespace = kLookupPublic;
    domain.typlen = 4;
    domain.typtype = TYPTYPE_DOMAIN;
    domain.typisdefined = true;
    catalogs().add_partial_row(TYPE_LAYOUT, &domain, sizeof(domain), 29);
    FormData_qz_constraint check = {};
    check.oid = 52011;
    namestrcpy(&check.conname, "positive");
    check.connamespace = kLookupPublic;
    check.contype = CONSTRAINT_CHECK;
    check.contypid = kDomain;
    catalogs().add_partial_row(CONSTRAINT_LAYOUT, &check, sizeof(check), 20);
    FormData_qz_cast cast = {52012, kLookupInt4, kLookupText, InvalidOid, 'e', 'i'};
    catalogs().add_row(CAST_LAYOUT, &cast, sizeof(cast));
    struct
    {
        Oid oid;
        NameData amname;
        Oid amhandler;
        char amtype;
    } btree = {403, {}, 0, 'i'};
    namestrcpy(&btree.amname, "btree");
    catalogs().add_row(AM_LAYOUT, &btree, sizeof(btree));
    FormData_qz_opfamily family = {52013, 403, {}, kLookupPublic, 10};
    namestrcpy(&family.opfname, "int_ops");
    catalogs().add_row(OPFAMILY_LAYOUT, &family, sizeof(family));
    FormData_qz_amop amop = {52014, 52013, kLookupInt4, kLookupInt4, 1, 's', 97, 403, 0};
    catalogs().add_row(AMOP_LAYOUT, &amop, sizeof(amop));
    FormData_qz_amproc amproc = {52015, 52013, kLookupInt4, kLookupText, 2, 351};
    catalogs().add_row(AMPROC_LAYOUT, &amproc, sizeof(amproc));

    auto pair = [](Node *first, Node *second) { return (Node *) list_make2(first, second); };
    auto type = [](const char *name) { return (Node *) lookup_type_name({name}); };
    auto member = [&](const char *number, std::vector<const char *> types) {
        List *names = lookup_names({"btree", "int_ops", number});
        List *type_names = NIL;
        for (const char *t : types)
            type_names = lappend(type_names, lookup_type_name({t}));
        return (Node *) list_make2(names, type_names);
    };

    struct AddressCase
    {
        const char *what;
        ObjectType type;
        std::function<Node *()> object;
        bool missing_ok;
        Oid class_id;
        Oid object_id;
    };
    const AddressCase cases[] = {
        {"cast", OBJTYPE_CAST, [&] { return pair(type("int4"), type("text")); }, false,
         CastRelationId, 52012},
        {"missing cast", OBJTYPE_CAST, [&] { return pair(type("text"), type("int4")); }, true,
         CastRelationId, InvalidOid},
        {"cast from a missing type", OBJTYPE_CAST,
         [&] { return pair(type("nosuchtype"), type("int4")); }, true, CastRelationId,
         InvalidOid},
        {"domain", OBJTYPE_DOMAIN, [&] { return type("posint"); }, false, TypeRelationId,
         kDomain},
        {"domain constraint", OBJTYPE_DOMAIN_CONSTRAINT,
         [&] { return pair(type("posint"), (Node *) makeString(pstrdup("positive"))); },
         false, ConstraintRelationId, 52011},
        {"missing domain constraint", OBJTYPE_DOMAIN_CONSTRAINT,
         [&] { return pair(type("posint"), (Node *) makeString(pstrdup("other"))); }, true,
         ConstraintRelationId, InvalidOid},
        {"family operator, one type for both sides", OBJTYPE_AM_OPERATOR,
         [&] { return member("1", {"int4"}); }, false, AccessMethodOperatorRelationId, 52014},
        {"family function", OBJTYPE_AM_FUNCTION, [&] { return member("2", {"int4", "text"}); },
         false, AccessMethodProcedureRelationId, 52015},
        {"missing family operator", OBJTYPE_AM_OPERATOR, [&] { return member("2", {"int4"}); },
         true, AccessMethodOperatorRelationId, InvalidOid},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.what);
        ObjectAddress address = InvalidObjectAddress;
        LookupError error = lookup_error_of([&] {
            address = get_object_address(c.type, c.object(), nullptr, AccessShareLock,
                                         c.missing_ok);
        });
        EXPECT_EQ(error.message, "");
        EXPECT_EQ(address.class_id, c.class_id);
        EXPECT_EQ(address.object_id, c.object_id);
    }

    struct ErrorCase
    {
        const char *what;
        ObjectType type;
        std::function<Node *()> object;
        std::string message_start;
    };
    const ErrorCase errors[] = {
        {"missing cast", OBJTYPE_CAST, [&] { return pair(type("text"), type("int4")); },
         "cast from type " + type_text(kLookupText) + " to type " + type_text(kLookupInt4) +
             " does not exist"},
        {"missing domain constraint", OBJTYPE_DOMAIN_CONSTRAINT,
         [&] { return pair(type("posint"), (Node *) makeString(pstrdup("other"))); },
         "constraint \"other\" for domain " + type_text(kDomain) + " does not exist"},
        {"missing family operator", OBJTYPE_AM_OPERATOR, [&] { return member("2", {"int4"}); },
         "operator 2 (int4, int4) of "},
        {"missing family function", OBJTYPE_AM_FUNCTION,
         [&] { return member("1", {"int4", "text"}); }, "function 1 (int4, text) of "},
    };
    for (const ErrorCase &c : errors) {
        SCOPED_TRACE(c.what);
        LookupError error = lookup_error_of(
            [&] { get_object_address(c.type, c.object(), nullptr, AccessShareLock, false); });
        EXPECT_EQ(error.message.rfind(c.message_start, 0), 0u) << error.message;
    }

    /* A role that owns neither type may not treat the cast or a transform as its own. */
    constexpr Oid kStranger = 52050;
    ObjectAddress cast_address;
    ObjectAddressSet(cast_address, CastRelationId, 52012);
    LookupError not_owner = lookup_error_of([&] {
        check_object_ownership(kStranger, OBJTYPE_CAST, cast_address,
                               pair(type("int4"), type("text")), nullptr);
    });
    EXPECT_EQ(not_owner.sqlstate, "42501");
    EXPECT_EQ(not_owner.message, "must be owner of type " + type_text(kLookupInt4) +
                                     " or type " + type_text(kLookupText));
    ObjectAddress transform_address;
    ObjectAddressSet(transform_address, TransformRelationId, 52016);
    not_owner = lookup_error_of([&] {
        check_object_ownership(kStranger, OBJTYPE_TRANSFORM, transform_address,
                               pair(type("int4"), (Node *) makeString(pstrdup("sql"))),
                               nullptr);
    });
    EXPECT_EQ(not_owner.sqlstate, "42501");
    EXPECT_EQ(not_owner.message, "must be owner of type " + type_text(kLookupInt4));
}

} // namespace
