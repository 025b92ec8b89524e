/*
 * resolution_test_support.h
 *    Memory catalogs for the function and operator resolution tests: a handful of built-in
 *    types with their categories and preferred flags, the implicit and binary casts between
 *    them, and helpers that enter routines (with variadic, default and named parameters)
 *    and operators. Include after norvex.h.
 */
#ifndef TEST_PARSER_RESOLUTION_TEST_SUPPORT_H
#define TEST_PARSER_RESOLUTION_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "../../support/routine_rows.h"
#include "../../utils/cache/catalog_test_support.h"
#include "catalog/namespace.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace resolution {

constexpr Oid kPublic = 2200;
constexpr Oid kOther = 3100;

constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat8 = 701;
constexpr Oid kUnknown = 705, kVarchar = 1043, kNumeric = 1700, kVoid = 2278;
constexpr Oid kInt4Array = 1007, kTextArray = 1009, kInt8Array = 1016;
constexpr Oid kPosint = 91001;  /* domain over int4 */
constexpr Oid kPair = 91002;    /* composite type */
constexpr Oid kColor = 91003;   /* enum: no casts at all */
constexpr Oid kPoint2 = 91004;  /* user-defined type in category 'G' */
constexpr Oid kBox2 = 91005;    /* another 'G' type */

/* Every node of a case sits at byte 7 of this text: the 8th character. */
constexpr const char *kSource = "SELECT f(1, 2) FROM t";
constexpr int kLocation = 7;

struct ResolutionError
{
    std::string sqlstate;
    std::string message;
    std::string hint;
    int position = 0;

    bool operator==(const ResolutionError &other) const
    {
        return sqlstate == other.sqlstate && message == other.message && hint == other.hint &&
               position == other.position;
    }
};

inline std::ostream &
operator<<(std::ostream &out, const ResolutionError &error)
{
    return out << "{" << error.sqlstate << ", \"" << error.message << "\", \"" << error.hint
               << "\", " << error.position << "}";
}

/* The text with each "%t" replaced by the next type as messages print it. */
inline std::string
typed(const char *pattern, std::initializer_list<Oid> types)
{
    std::string result;
    auto type = types.begin();
    for (const char *c = pattern; *c != '\0'; c++) {
        if (c[0] == '%' && c[1] == 't') {
            result += format_type_be(*type++);
            c++;
        } else {
            result += *c;
        }
    }
    return result;
}

template <typename Body>
ResolutionError
error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->hint != nullptr ? error->hint : "", error->cursor_position};
}

/* What a routine row says beyond its name and argument types. */
struct RoutineSpec
{
    Oid result = kInt4;
    char kind = PROKIND_FUNCTION;
    bool retset = false;
    Oid variadic = InvalidOid;
    std::vector<Node *> defaults; /* the trailing parameters' default values */
    std::vector<std::string> argnames;
    Oid nsp = kPublic;
};

class ResolutionFixture : public testing::Test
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
                            {kPublic, "public"},
                            {kOther, "other"}});
        add_types();
        add_casts();
        set_config_option("search_path", "public", QZC_USERSET, QZC_S_SESSION, ACTION_SET,
                          true, ERROR, false);
        pstate_.sourceText = kSource;
        pstate_.exprKind = EXPR_KIND_SELECT_TARGET;
    }

    void TearDown() override
    {
        InvalidateSystemCaches();
        names_.reset();
        session_.reset();
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_type(Oid oid, const char *name, char kind, char category, bool preferred,
                  int16 length, Oid element = InvalidOid, Oid array = InvalidOid,
                  Oid base = InvalidOid, Oid input = InvalidOid)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = QZ_CATALOG_NAMESPACE;
        row.typlen = length;
        row.typbyval = length > 0 && length <= 8;
        row.typtype = kind;
        row.typcategory = category;
        row.typispreferred = preferred;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typelem = element;
        row.typsubscript = OidIsValid(element) ? F_ARRAY_SUBSCRIPT_HANDLER : InvalidOid;
        row.typarray = array;
        row.typinput = input;
        row.typalign = 'i';
        row.typstorage = length == -1 ? 'x' : 'p';
        row.typbasetype = base;
        row.typtypmod = -1;
        if (category == 'S')
            row.typcollation = DEFAULT_COLLATION_OID;
        if (kind == TYPTYPE_COMPOSITE)
            row.typrelid = oid + 1000;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_types()
    {
        add_type(kBool, "bool", 'b', 'B', true, 1, InvalidOid, InvalidOid, InvalidOid,
                 F_BOOLIN);
        add_type(kInt2, "int2", 'b', 'N', false, 2, InvalidOid, InvalidOid, InvalidOid,
                 F_INT2IN);
        add_type(kInt4, "int4", 'b', 'N', false, 4, InvalidOid, kInt4Array, InvalidOid,
                 F_INT4IN);
        add_type(kInt8, "int8", 'b', 'N', false, 8, InvalidOid, kInt8Array, InvalidOid,
                 F_INT8IN);
        add_type(kNumeric, "numeric", 'b', 'N', false, -1, InvalidOid, InvalidOid, InvalidOid,
                 F_NUMERIC_IN);
        add_type(kFloat8, "float8", 'b', 'N', true, 8, InvalidOid, InvalidOid, InvalidOid,
                 F_FLOAT8IN);
        add_type(kText, "text", 'b', 'S', true, -1, InvalidOid, kTextArray, InvalidOid,
                 F_TEXTIN);
        add_type(kVarchar, "varchar", 'b', 'S', false, -1, InvalidOid, InvalidOid, InvalidOid,
                 F_VARCHARIN);
        add_type(kUnknown, "unknown", 'p', 'X', false, -2);
        add_type(kVoid, "void", 'p', 'P', false, 4);
        add_type(RECORDOID, "record", 'p', 'P', false, -1);
        add_type(kInt4Array, "_int4", 'b', 'A', false, -1, kInt4, InvalidOid, InvalidOid,
                 F_ARRAY_IN);
        add_type(kInt8Array, "_int8", 'b', 'A', false, -1, kInt8, InvalidOid, InvalidOid,
                 F_ARRAY_IN);
        add_type(kTextArray, "_text", 'b', 'A', false, -1, kText, InvalidOid, InvalidOid,
                 F_ARRAY_IN);
        add_type(kPosint, "posint", 'd', 'N', false, 4, InvalidOid, InvalidOid, kInt4,
                 F_INT4IN);
        add_type(kPair, "pair", 'c', 'C', false, -1, InvalidOid, InvalidOid, InvalidOid,
                 F_RECORD_IN);
        add_type(kColor, "color", 'e', 'E', false, 4);
        add_type(kPoint2, "point2", 'b', 'G', false, 16);
        add_type(kBox2, "box2", 'b', 'G', false, 32);
        add_type(ANYOID, "any", 'p', 'P', false, 4);
        add_type(ANYELEMENTOID, "anyelement", 'p', 'P', false, 4);
        add_type(ANYARRAYOID, "anyarray", 'p', 'P', false, -1);
        add_type(ANYNONARRAYOID, "anynonarray", 'p', 'P', false, 4);
        add_type(ANYCOMPATIBLEOID, "anycompatible", 'p', 'P', false, 4);
        add_type(ANYCOMPATIBLEARRAYOID, "anycompatiblearray", 'p', 'P', false, -1);
    }

    void add_cast(Oid source, Oid target, char context, char method)
    {
        FormData_qz_cast row = {};
        row.oid = ++next_oid_;
        row.castsource = source;
        row.casttarget = target;
        if (method == COERCION_METHOD_FUNCTION) {
            /* A conversion function of its own, named after the target as usual. */
            row.castfunc = ++next_oid_;
            add_routine(row.castfunc, "convert", {source}, {.result = target});
        }
        row.castcontext = context;
        row.castmethod = method;
        catalogs().add_row(CAST_LAYOUT, &row, sizeof(row));
    }

    void add_casts()
    {
        const char implicit = COERCION_CODE_IMPLICIT, function = COERCION_METHOD_FUNCTION;
        add_cast(kInt2, kInt4, implicit, function);
        add_cast(kInt2, kInt8, implicit, function);
        add_cast(kInt4, kInt8, implicit, function);
        add_cast(kInt4, kNumeric, implicit, function);
        add_cast(kInt4, kFloat8, implicit, function);
        add_cast(kInt8, kNumeric, implicit, function);
        add_cast(kInt8, kFloat8, implicit, function);
        add_cast(kNumeric, kFloat8, implicit, function);
        add_cast(kInt8, kInt4, COERCION_CODE_ASSIGNMENT, function);
        add_cast(kText, kVarchar, implicit, COERCION_METHOD_BINARY);
        add_cast(kVarchar, kText, implicit, COERCION_METHOD_BINARY);
        add_cast(kPoint2, kBox2, implicit, function);
    }

    /* A routine with the given argument types and what spec says of it. */
    void add_routine(Oid oid, const char *name, std::vector<Oid> args,
                     const RoutineSpec &spec = {})
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, name, spec.nsp, args, &size);
        row->prokind = spec.kind;
        row->prorettype = spec.result;
        row->proretset = spec.retset;
        row->provariadic = spec.variadic;
        row->pronargdefaults = (int16) spec.defaults.size();
        std::map<int, const char *> texts;
        std::map<int, Datum> datums;
        if (!spec.defaults.empty()) {
            List *defaults = NIL;
            for (Node *node : spec.defaults)
                defaults = lappend(defaults, node);
            texts[Anum_qz_proc_proargdefaults] = nodeToString(defaults);
        }
        if (!spec.argnames.empty()) {
            std::vector<Datum> names;
            for (const std::string &argname : spec.argnames)
                names.push_back(CStringGetTextDatum(argname.c_str()));
            datums[Anum_qz_proc_proargnames] = PointerGetDatum(
                construct_array_builtin(names.data(), (int) names.size(), TEXTOID));
        }
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20, texts, datums);
    }

    void add_operator(Oid oid, const char *name, Oid left, Oid right, Oid result,
                      Oid function, Oid nsp = kPublic)
    {
        FormData_qz_operator row = operator_row(oid, name, nsp, left, right);
        row.oprresult = result;
        row.oprcode = function;
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    /* A typed argument (a column of that type) or, for unknown, an untyped literal. */
    static Node *argument(Oid type)
    {
        if (type == kUnknown) {
            Const *literal = makeConst(kUnknown, -1, InvalidOid, -2, CStringGetDatum("12"),
                                       false, false);
            literal->location = kLocation;
            return (Node *) literal;
        }
        Var *column = makeVar(1, 1, type, -1, InvalidOid, 0);
        column->location = kLocation;
        return (Node *) column;
    }

    static List *arguments(const std::vector<Oid> &types)
    {
        List *list = NIL;
        for (Oid type : types)
            list = lappend(list, argument(type));
        return list;
    }

    ParseState pstate_ = {};

private:
    std::unique_ptr<CatalogSession> session_;
    std::unique_ptr<NameLookupRows> names_;
    Oid next_oid_ = 95000;
};

} // namespace resolution

#endif /* TEST_PARSER_RESOLUTION_TEST_SUPPORT_H */
