/*
 * parse_coerce_test.cpp
 *    Type coercion against memory catalogs holding the type, cast, function, range, relation
 *    and inheritance rows the cases need: the pathway chosen for each pair and level, the
 *    conversion trees built (functions with their typmod arguments, relabelling, per-element
 *    arrays, I/O, domains, rows, COLLATE), untyped literals converted at analysis, the common
 *    type of a set with its errors, and polymorphic argument resolution with its errors.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "../../support/routine_rows.h"
#include "../../utils/cache/catalog_test_support.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_range.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "utils/typcache.h"

namespace {

/* Built-in types, by the identifiers the coercion rules know them by. */
constexpr Oid kCoBool = 16, kCoInt8 = 20, kCoInt2 = 21, kCoInt2Vector = 22, kCoInt4 = 23;
constexpr Oid kCoText = 25, kCoFloat8 = 701, kCoUnknown = 705, kCoVarchar = 1043;
constexpr Oid kCoInterval = 1186, kCoNumeric = 1700;
constexpr Oid kCoInt4Array = 1007, kCoInt8Array = 1016, kCoTextArray = 1009;
constexpr Oid kCoNumericArray = 1231;
constexpr Oid kCoInt4Range = 3904, kCoNumRange = 3906, kCoInt4Multirange = 4451;
constexpr Oid kCoNumMultirange = 4532;

/* Types of the fixture. */
constexpr Oid kCoPosint = 90001;  /* domain over int4 */
constexpr Oid kCoCode3 = 90002;   /* domain over varchar(3) */
constexpr Oid kCoIntList = 90003; /* domain over int4[] */
constexpr Oid kCoRowDomain = 90004; /* domain over pair */
constexpr Oid kCoChildDomain = 90005; /* domain over child_row */
constexpr Oid kCoMood = 90010;    /* an enum without an array type */
constexpr Oid kCoPair = 90020;    /* (a int4, dropped, b text) */
constexpr Oid kCoParent = 90021;
constexpr Oid kCoChild = 90022;   /* a table inheriting from parent */
constexpr Oid kCoShape = 90023;   /* a standalone composite type */
constexpr Oid kCoShaped = 90024;  /* a table created OF shape */
constexpr Oid kCoPairArray = 90030;
constexpr Oid kCoRelOffset = 1000; /* a composite type's relation is its OID plus this */

/* Conversion functions without a built-in identifier of their own here. */
constexpr Oid kCoInt4ToInt2 = 93001;

constexpr int32 kCoVarchar3 = VARHDRSZ + 3;
constexpr int32 kCoVarchar5 = VARHDRSZ + 5;

constexpr const char *kCoSource = "SELECT 1234567890 FROM somewhere WHERE somethingelse";

inline const CatalogLayout COERCE_INHERITS_LAYOUT = {
    2611, "qz_inherits", {KIND_OID, KIND_OID, KIND_INT4, KIND_BOOL}};

struct CoerceError
{
    std::string sqlstate;
    std::string message;
    std::string detail;
    int position = 0;

    bool operator==(const CoerceError &other) const
    {
        return sqlstate == other.sqlstate && message == other.message &&
               detail == other.detail && position == other.position;
    }
};

std::ostream &
operator<<(std::ostream &out, const CoerceError &error)
{
    return out << "{" << error.sqlstate << ", \"" << error.message << "\", \"" << error.detail
               << "\", " << error.position << "}";
}

template <typename Body>
CoerceError
coerce_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->detail != nullptr ? error->detail : "", error->cursor_position};
}

/*
 * The text with each "%t" replaced by the display name of the next type, as messages show
 * types.
 */
std::string
coerce_typed(const char *pattern, std::initializer_list<Oid> types)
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

const char *
coerce_format_name(CoercionFormat format)
{
    switch (format) {
        case COERCE_EXPLICIT_CALL:
            return "call";
        case COERCE_EXPLICIT_CAST:
            return "cast";
        case COERCE_IMPLICIT_CAST:
            return "implicit";
        default:
            return "syntax";
    }
}

std::string coerce_describe(const Node *node);

std::string
coerce_describe_list(const List *list)
{
    std::string text;
    for (int i = 0; i < list_length(list); i++) {
        if (i > 0)
            text += ", ";
        text += coerce_describe((const Node *) list_nth(list, i));
    }
    return text;
}

std::string
coerce_typmod_suffix(int32 typmod)
{
    return typmod >= 0 ? "/" + std::to_string(typmod) : "";
}

/* A compact text of the conversion tree: what each case expects. */
std::string
coerce_describe(const Node *node)
{
    if (node == nullptr)
        return "null";
    switch (nodeTag(node)) {
        case T_Var: {
            const Var *var = (const Var *) node;
            return "var " + std::to_string(var->vartype) + coerce_typmod_suffix(var->vartypmod);
        }
        case T_Const: {
            const Const *constant = (const Const *) node;
            std::string shown = "const " + std::to_string(constant->consttype) +
                               coerce_typmod_suffix(constant->consttypmod);
            if (constant->constisnull)
                return shown + " null";
            if (constant->consttype == kCoInt4)
                return shown + " " + std::to_string(DatumGetInt32(constant->constvalue));
            if (constant->consttype == kCoBool)
                return shown + (DatumGetBool(constant->constvalue) ? " true" : " false");
            if (constant->consttype == kCoText || constant->consttype == kCoVarchar)
                return shown + " '" + text_to_cstring(DatumGetTextPP(constant->constvalue)) + "'";
            if (constant->consttype == kCoUnknown)
                return shown + " '" + DatumGetCString(constant->constvalue) + "'";
            return shown;
        }
        case T_FuncExpr: {
            const FuncExpr *call = (const FuncExpr *) node;
            return "func " + std::to_string(call->funcid) + ":" +
                   std::to_string(call->funcresulttype) + " " +
                   coerce_format_name(call->funcformat) + "(" + coerce_describe_list(call->args) +
                   ")";
        }
        case T_RelabelType: {
            const RelabelType *relabel = (const RelabelType *) node;
            return "relabel " + std::to_string(relabel->resulttype) +
                   coerce_typmod_suffix(relabel->resulttypmod) + " " +
                   coerce_format_name(relabel->relabelformat) + "(" +
                   coerce_describe(relabel->arg) + ")";
        }
        case T_CoerceViaIO: {
            const CoerceViaIO *coerce = (const CoerceViaIO *) node;
            return "io " + std::to_string(coerce->resulttype) + " " +
                   coerce_format_name(coerce->coerceformat) + "(" + coerce_describe(coerce->arg) +
                   ")";
        }
        case T_ArrayCoerceExpr: {
            const ArrayCoerceExpr *coerce = (const ArrayCoerceExpr *) node;
            return "array " + std::to_string(coerce->resulttype) +
                   coerce_typmod_suffix(coerce->resulttypmod) + " " +
                   coerce_format_name(coerce->coerceformat) + "(" + coerce_describe(coerce->arg) +
                   "; " + coerce_describe(coerce->elemexpr) + ")";
        }
        case T_CaseTestExpr: {
            const CaseTestExpr *element = (const CaseTestExpr *) node;
            return "element " + std::to_string(element->typeId) +
                   coerce_typmod_suffix(element->typeMod);
        }
        case T_CoerceToDomain: {
            const CoerceToDomain *domain = (const CoerceToDomain *) node;
            return "domain " + std::to_string(domain->resulttype) + " " +
                   coerce_format_name(domain->coercionformat) + "(" +
                   coerce_describe(domain->arg) + ")";
        }
        case T_ConvertRowtypeExpr: {
            const ConvertRowtypeExpr *convert = (const ConvertRowtypeExpr *) node;
            return "convert " + std::to_string(convert->resulttype) + " " +
                   coerce_format_name(convert->convertformat) + "(" +
                   coerce_describe(convert->arg) + ")";
        }
        case T_RowExpr: {
            const RowExpr *row = (const RowExpr *) node;
            return "row " + std::to_string(row->row_typeid) + " " +
                   coerce_format_name(row->row_format) + "(" + coerce_describe_list(row->args) +
                   ")";
        }
        case T_CollateExpr: {
            const CollateExpr *collate = (const CollateExpr *) node;
            return "collate " + std::to_string(collate->collOid) + "(" +
                   coerce_describe(collate->arg) + ")";
        }
        default:
            return "node " + std::to_string((int) nodeTag(node));
    }
}

/* What the fixture's type rows say; the rest of a row is zero. */
struct CoerceTypeRow
{
    Oid oid;
    const char *name;
    char kind;
    char category;
    bool preferred = false;
    int16 length = -1;
    Oid input = InvalidOid;
    Oid element = InvalidOid;
    Oid array = InvalidOid;
    Oid base = InvalidOid;
    int32 typmod = -1;
    Oid collation = InvalidOid;
};

class ParseCoerceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "coerce test", MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
        add_types();
        add_casts();
        add_rows();
        pstate_.sourceText = kCoSource;
    }

    void TearDown() override
    {
        /* The type cache outlives the test: make it forget the fixture's row types. */
        InvalidateSystemCaches();
        for (Oid relid : relations_)
            placeholder_relcache_remove(relid);
        session_.reset();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_type(const CoerceTypeRow &spec)
    {
        FormData_qz_type row = {};
        row.oid = spec.oid;
        namestrcpy(&row.typname, spec.name);
        row.typnamespace = 11;
        row.typlen = spec.length;
        row.typbyval = spec.length > 0 && spec.length <= 8;
        row.typtype = spec.kind;
        row.typcategory = spec.category;
        row.typispreferred = spec.preferred;
        row.typisdefined = true;
        row.typdelim = ',';
        if (spec.kind == TYPTYPE_COMPOSITE)
            row.typrelid = spec.oid + kCoRelOffset;
        row.typelem = spec.element;
        row.typsubscript = OidIsValid(spec.element) ? F_ARRAY_SUBSCRIPT_HANDLER : InvalidOid;
        row.typarray = spec.array;
        row.typinput = spec.input;
        row.typalign = 'i';
        row.typstorage = spec.length == -1 ? 'x' : 'p';
        row.typbasetype = spec.base;
        row.typtypmod = spec.typmod;
        row.typcollation = spec.collation;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_types()
    {
        const CoerceTypeRow rows[] = {
            {kCoBool, "bool", 'b', 'B', true, 1, F_BOOLIN},
            {kCoInt2, "int2", 'b', 'N', false, 2},
            {kCoInt4, "int4", 'b', 'N', false, 4, F_INT4IN, InvalidOid, kCoInt4Array},
            {kCoInt8, "int8", 'b', 'N', false, 8, F_INT8IN, InvalidOid, kCoInt8Array},
            {kCoNumeric, "numeric", 'b', 'N', false, -1, F_NUMERIC_IN, InvalidOid,
             kCoNumericArray},
            {kCoFloat8, "float8", 'b', 'N', true, 8, F_FLOAT8IN},
            {kCoText, "text", 'b', 'S', true, -1, F_TEXTIN, InvalidOid, kCoTextArray, InvalidOid,
             -1, DEFAULT_COLLATION_OID},
            {kCoVarchar, "varchar", 'b', 'S', false, -1, F_VARCHARIN, InvalidOid, InvalidOid,
             InvalidOid, -1, DEFAULT_COLLATION_OID},
            {kCoUnknown, "unknown", 'p', 'X', false, -2},
            {kCoInterval, "interval", 'b', 'T', true, 16, F_INTERVAL_IN},
            {RECORDOID, "record", 'p', 'P'},
            {RECORDARRAYOID, "_record", 'p', 'P', false, -1, InvalidOid, RECORDOID},
            {kCoInt4Array, "_int4", 'b', 'A', false, -1, F_ARRAY_IN, kCoInt4},
            {kCoInt8Array, "_int8", 'b', 'A', false, -1, F_ARRAY_IN, kCoInt8},
            {kCoTextArray, "_text", 'b', 'A', false, -1, F_ARRAY_IN, kCoText},
            {kCoNumericArray, "_numeric", 'b', 'A', false, -1, F_ARRAY_IN, kCoNumeric},
            /* Subscripted like an array, yet never the target of a per-element conversion. */
            {kCoInt2Vector, "int2vector", 'b', 'A', false, -1, F_INT2VECTORIN, kCoInt2},
            {kCoInt4Range, "int4range", 'r', 'R', false, -1, F_RANGE_IN},
            {kCoNumRange, "numrange", 'r', 'R', false, -1, F_RANGE_IN},
            {kCoInt4Multirange, "int4multirange", 'm', 'R', false, -1},
            {kCoNumMultirange, "nummultirange", 'm', 'R', false, -1},
            {kCoPosint, "posint", 'd', 'N', false, 4, F_INT4IN, InvalidOid, InvalidOid, kCoInt4},
            {kCoCode3, "code3", 'd', 'S', false, -1, F_VARCHARIN, InvalidOid, InvalidOid,
             kCoVarchar, kCoVarchar3, DEFAULT_COLLATION_OID},
            {kCoIntList, "intlist", 'd', 'A', false, -1, F_ARRAY_IN, InvalidOid, InvalidOid,
             kCoInt4Array},
            {kCoRowDomain, "rowdom", 'd', 'C', false, -1, InvalidOid, InvalidOid, InvalidOid,
             kCoPair},
            {kCoChildDomain, "childdom", 'd', 'C', false, -1, InvalidOid, InvalidOid, InvalidOid,
             kCoChild},
            {kCoMood, "mood", 'e', 'E', false, 4, F_ENUM_IN},
            {kCoPair, "pair", 'c', 'C', false, -1, F_RECORD_IN, InvalidOid, kCoPairArray},
            {kCoParent, "parent_row", 'c', 'C', false, -1, F_RECORD_IN},
            {kCoChild, "child_row", 'c', 'C', false, -1, F_RECORD_IN},
            {kCoShape, "shape", 'c', 'C', false, -1, F_RECORD_IN},
            {kCoShaped, "shaped_row", 'c', 'C', false, -1, F_RECORD_IN},
            {kCoPairArray, "_pair", 'b', 'A', false, -1, F_ARRAY_IN, kCoPair},
        };
        for (const CoerceTypeRow &row : rows)
            add_type(row);
        for (Oid pseudo : {ANYOID, ANYELEMENTOID, ANYARRAYOID, ANYNONARRAYOID, ANYENUMOID,
                           ANYRANGEOID, ANYMULTIRANGEOID, ANYCOMPATIBLEOID,
                           ANYCOMPATIBLEARRAYOID, ANYCOMPATIBLENONARRAYOID,
                           ANYCOMPATIBLERANGEOID, ANYCOMPATIBLEMULTIRANGEOID})
            add_type({pseudo, pseudo_name(pseudo), 'p', 'P'});
    }

    static const char *pseudo_name(Oid pseudo)
    {
        static const std::map<Oid, const char *> names = {
            {ANYOID, "any"},
            {ANYELEMENTOID, "anyelement"},
            {ANYARRAYOID, "anyarray"},
            {ANYNONARRAYOID, "anynonarray"},
            {ANYENUMOID, "anyenum"},
            {ANYRANGEOID, "anyrange"},
            {ANYMULTIRANGEOID, "anymultirange"},
            {ANYCOMPATIBLEOID, "anycompatible"},
            {ANYCOMPATIBLEARRAYOID, "anycompatiblearray"},
            {ANYCOMPATIBLENONARRAYOID, "anycompatiblenonarray"},
            {ANYCOMPATIBLERANGEOID, "anycompatiblerange"},
            {ANYCOMPATIBLEMULTIRANGEOID, "anycompatiblemultirange"}};
        return names.at(pseudo);
    }

    void add_cast(Oid source, Oid target, Oid function, char context, char method)
    {
        FormData_qz_cast row = {};
        row.oid = ++next_oid_;
        row.castsource = source;
        row.casttarget = target;
        row.castfunc = function;
        row.castcontext = context;
        row.castmethod = method;
        catalogs().add_row(CAST_LAYOUT, &row, sizeof(row));
    }

    void add_function(Oid oid, const char *name, std::vector<Oid> args, Oid result)
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, name, 11, args, &size);
        row->prorettype = result;
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20);
    }

    void add_casts()
    {
        add_function(F_INT48, "int8", {kCoInt4}, kCoInt8);
        add_function(F_INT84, "int4", {kCoInt8}, kCoInt4);
        add_function(F_INT4_NUMERIC, "numeric", {kCoInt4}, kCoNumeric);
        add_function(F_NUMERIC_INT4, "int4", {kCoNumeric}, kCoInt4);
        add_function(F_I4TOD, "float8", {kCoInt4}, kCoFloat8);
        add_function(F_INT4_BOOL, "bool", {kCoInt4}, kCoBool);
        add_function(kCoInt4ToInt2, "int2", {kCoInt4}, kCoInt2);
        add_function(F_VARCHAR, "varchar", {kCoVarchar, kCoInt4, kCoBool}, kCoVarchar);
        add_function(F_NUMERIC, "numeric", {kCoNumeric, kCoInt4}, kCoNumeric);
        add_function(F_INTERVAL_SCALE, "interval", {kCoInterval, kCoInt4}, kCoInterval);
        add_function(F_NUMERIC_FLOAT8, "float8", {kCoNumeric}, kCoFloat8);

        add_cast(kCoInt4, kCoInt8, F_INT48, COERCION_CODE_IMPLICIT, COERCION_METHOD_FUNCTION);
        add_cast(kCoInt8, kCoInt4, F_INT84, COERCION_CODE_ASSIGNMENT, COERCION_METHOD_FUNCTION);
        add_cast(kCoInt4, kCoNumeric, F_INT4_NUMERIC, COERCION_CODE_IMPLICIT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoNumeric, kCoInt4, F_NUMERIC_INT4, COERCION_CODE_ASSIGNMENT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoInt4, kCoFloat8, F_I4TOD, COERCION_CODE_IMPLICIT, COERCION_METHOD_FUNCTION);
        add_cast(kCoNumeric, kCoFloat8, F_NUMERIC_FLOAT8, COERCION_CODE_IMPLICIT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoInt4, kCoBool, F_INT4_BOOL, COERCION_CODE_EXPLICIT, COERCION_METHOD_FUNCTION);
        add_cast(kCoInt4, kCoInt2, kCoInt4ToInt2, COERCION_CODE_ASSIGNMENT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoText, kCoVarchar, InvalidOid, COERCION_CODE_IMPLICIT, COERCION_METHOD_BINARY);
        add_cast(kCoVarchar, kCoText, InvalidOid, COERCION_CODE_IMPLICIT, COERCION_METHOD_BINARY);
        /* The length coercions: a type's cast to itself. */
        add_cast(kCoVarchar, kCoVarchar, F_VARCHAR, COERCION_CODE_IMPLICIT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoNumeric, kCoNumeric, F_NUMERIC, COERCION_CODE_IMPLICIT,
                 COERCION_METHOD_FUNCTION);
        add_cast(kCoInterval, kCoInterval, F_INTERVAL_SCALE, COERCION_CODE_IMPLICIT,
                 COERCION_METHOD_FUNCTION);
    }

    /* A relation row (and, for pair, a descriptor) behind each composite type. */
    void add_relation(Oid type, const char *name, char relkind, Oid oftype = InvalidOid,
                      bool has_subclass = false)
    {
        FormData_qz_class row = {};
        row.oid = type + kCoRelOffset;
        namestrcpy(&row.relname, name);
        row.relnamespace = 2200;
        row.reltype = type;
        row.reloftype = oftype;
        row.relkind = relkind;
        row.relhassubclass = has_subclass;
        catalogs().add_partial_row(CLASS_LAYOUT, &row, sizeof(row), 31);
    }

    void add_rows()
    {
        FormData_qz_range ranges[] = {{kCoInt4Range, kCoInt4, kCoInt4Multirange},
                                      {kCoNumRange, kCoNumeric, kCoNumMultirange}};
        for (const FormData_qz_range &range : ranges)
            catalogs().add_row(RANGE_LAYOUT, &range, sizeof(range));

        add_relation(kCoPair, "pair", RELKIND_COMPOSITE_TYPE);
        add_relation(kCoParent, "parent_row", RELKIND_RELATION, InvalidOid, true);
        add_relation(kCoChild, "child_row", RELKIND_RELATION);
        add_relation(kCoShape, "shape", RELKIND_COMPOSITE_TYPE);
        add_relation(kCoShaped, "shaped_row", RELKIND_RELATION, kCoShape);
        FormData_qz_inherits inherits = {kCoChild + kCoRelOffset, kCoParent + kCoRelOffset, 1,
                                         false};
        catalogs().add_row(COERCE_INHERITS_LAYOUT, &inherits, sizeof(inherits));

        /* pair's middle column is dropped: it takes a null and consumes no input. */
        Relation pair = make_relation(kCoPair + kCoRelOffset, "pair", RELKIND_COMPOSITE_TYPE,
                                      {KIND_INT4, KIND_INT4, KIND_TEXT});
        TupleDescAttr(pair->rd_att, 1)->attisdropped = true;
        pair->rd_att->row_type = kCoPair;
        pair->rd_att->reference_count = 1;
        placeholder_relcache_add(pair);
        relations_.push_back(RelationGetRelid(pair));
    }

    static Var *var(Oid type, int32 typmod = -1, int location = 7)
    {
        Var *result = makeVar(1, 1, type, typmod, get_typcollation(type), 0);
        result->location = location;
        return result;
    }

    static Const *literal(const char *text, int location = 7)
    {
        Const *result = makeConst(kCoUnknown, -1, InvalidOid, -2,
                                  text != nullptr ? CStringGetDatum(pstrdup(text)) : (Datum) 0,
                                  text == nullptr, false);
        result->location = location;
        return result;
    }

    static RowExpr *row(std::initializer_list<Node *> fields, int location = 7)
    {
        RowExpr *result = makeNode(RowExpr);
        for (Node *field : fields)
            result->args = lappend(result->args, field);
        result->row_typeid = RECORDOID;
        result->location = location;
        return result;
    }

    static CollateExpr *collate(Node *arg, Oid collation, int location = 7)
    {
        CollateExpr *result = makeNode(CollateExpr);
        result->arg = arg;
        result->collOid = collation;
        result->location = location;
        return result;
    }

    ParseState pstate_ = {};

private:
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    std::unique_ptr<CatalogSession> session_;
    std::vector<Oid> relations_;
    Oid next_oid_ = 95000;
};

/* ----------------------------------------------------------------
 * Pathways, acceptability and binary compatibility
 * ----------------------------------------------------------------
 */

TEST_F(ParseCoerceTest, PathwayAndAcceptabilityByLevel)
{
    struct PathCase
    {
        const char *shows;
        Oid source;
        Oid target;
        CoercionContext level;
        CoercionPathKind path;
        Oid function;
        bool acceptable;
    };
    const PathCase cases[] = {
        {"implicit cast", kCoInt4, kCoInt8, COERCION_IMPLICIT, COERCION_PATH_FUNC, F_INT48, true},
        {"assignment cast refused implicitly", kCoInt8, kCoInt4, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"assignment cast at assignment", kCoInt8, kCoInt4, COERCION_ASSIGNMENT,
         COERCION_PATH_FUNC, F_INT84, true},
        {"explicit cast refused at assignment", kCoInt4, kCoBool, COERCION_ASSIGNMENT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"explicit cast when explicit", kCoInt4, kCoBool, COERCION_EXPLICIT, COERCION_PATH_FUNC,
         F_INT4_BOOL, true},
        {"binary cast", kCoText, kCoVarchar, COERCION_IMPLICIT, COERCION_PATH_RELABELTYPE,
         InvalidOid, true},
        {"domain to its base", kCoPosint, kCoInt4, COERCION_IMPLICIT, COERCION_PATH_RELABELTYPE,
         InvalidOid, true},
        {"base to its domain", kCoInt4, kCoPosint, COERCION_IMPLICIT, COERCION_PATH_RELABELTYPE,
         InvalidOid, true},
        {"domain source looked through", kCoPosint, kCoInt8, COERCION_IMPLICIT,
         COERCION_PATH_FUNC, F_INT48, true},
        {"to a string only from assignment on", kCoInt4, kCoText, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"to a string by I/O", kCoInt4, kCoText, COERCION_ASSIGNMENT, COERCION_PATH_COERCEVIAIO,
         InvalidOid, true},
        {"from a string not at assignment", kCoText, kCoInt4, COERCION_ASSIGNMENT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"from a string by I/O when explicit", kCoText, kCoInt4, COERCION_EXPLICIT,
         COERCION_PATH_COERCEVIAIO, InvalidOid, true},
        {"procedural assignment falls back on I/O over an explicit cast", kCoInt4, kCoBool,
         COERCION_PLQZSQL, COERCION_PATH_COERCEVIAIO, InvalidOid, true},
        {"procedural assignment converts any pair", kCoInterval, kCoInt4, COERCION_PLQZSQL,
         COERCION_PATH_COERCEVIAIO, InvalidOid, true},
        {"no pathway at all", kCoInterval, kCoInt4, COERCION_EXPLICIT, COERCION_PATH_NONE,
         InvalidOid, false},
        {"arrays by their elements", kCoInt4Array, kCoInt8Array, COERCION_IMPLICIT,
         COERCION_PATH_ARRAYCOERCE, InvalidOid, true},
        {"element cast too strict", kCoInt8Array, kCoInt4Array, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"element cast at assignment", kCoInt8Array, kCoInt4Array, COERCION_ASSIGNMENT,
         COERCION_PATH_ARRAYCOERCE, InvalidOid, true},
        {"no per-element conversion into a vector type", kCoInt4Array, kCoInt2Vector,
         COERCION_ASSIGNMENT, COERCION_PATH_NONE, InvalidOid, false},
        {"an untyped literal converts to anything", kCoUnknown, kCoInterval, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, true},
        {"record to a composite", RECORDOID, kCoPair, COERCION_IMPLICIT, COERCION_PATH_NONE,
         InvalidOid, true},
        {"record to a domain over a composite", RECORDOID, kCoRowDomain, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, true},
        {"a composite is a record", kCoPair, RECORDOID, COERCION_IMPLICIT, COERCION_PATH_NONE,
         InvalidOid, true},
        {"an array of composites is an array of records", kCoPairArray, RECORDARRAYOID,
         COERCION_IMPLICIT, COERCION_PATH_NONE, InvalidOid, true},
        {"a child row is its parent's row", kCoChild, kCoParent, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, true},
        {"a parent row is no child row", kCoParent, kCoChild, COERCION_EXPLICIT,
         COERCION_PATH_NONE, InvalidOid, false},
        {"a typed table's row is its type", kCoShaped, kCoShape, COERCION_IMPLICIT,
         COERCION_PATH_NONE, InvalidOid, true},
        {"unrelated composites", kCoPair, kCoShape, COERCION_EXPLICIT, COERCION_PATH_NONE,
         InvalidOid, false},
        {"anything to any", kCoInterval, ANYOID, COERCION_IMPLICIT, COERCION_PATH_NONE,
         InvalidOid, true},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.shows);
        Oid function = 42;
        EXPECT_EQ(find_coercion_pathway(c.target, c.source, c.level, &function), c.path);
        EXPECT_EQ(function, c.function);
        EXPECT_EQ(can_coerce_type(1, &c.source, &c.target, c.level), c.acceptable);
    }

    /* Several positions: one refusal refuses them all. */
    const Oid inputs[] = {kCoInt4, kCoInt8};
    const Oid targets[] = {kCoInt8, kCoInt4};
    EXPECT_FALSE(can_coerce_type(2, inputs, targets, COERCION_IMPLICIT));
    EXPECT_TRUE(can_coerce_type(2, inputs, targets, COERCION_ASSIGNMENT));

    /* The length coercions: a function, per element for a true array, none without a row. */
    Oid function;
    EXPECT_EQ(find_typmod_coercion_function(kCoVarchar, &function), COERCION_PATH_FUNC);
    EXPECT_EQ(function, F_VARCHAR);
    EXPECT_EQ(find_typmod_coercion_function(kCoNumericArray, &function),
              COERCION_PATH_ARRAYCOERCE);
    EXPECT_EQ(function, F_NUMERIC);
    EXPECT_EQ(find_typmod_coercion_function(kCoInt4, &function), COERCION_PATH_NONE);
    EXPECT_EQ(function, InvalidOid);
}

TEST_F(ParseCoerceTest, BinaryCompatibilityAndCategories)
{
    struct BinaryCase
    {
        const char *shows;
        Oid source;
        Oid target;
        bool binary;
    };
    const BinaryCase cases[] = {
        {"same type", kCoInt4, kCoInt4, true},
        {"binary implicit cast", kCoText, kCoVarchar, true},
        {"a function cast is no binary one", kCoInt4, kCoInt8, false},
        {"domain to base", kCoPosint, kCoInt4, true},
        {"base to domain needs a conversion", kCoInt4, kCoPosint, false},
        {"anyelement takes anything", kCoInterval, ANYELEMENTOID, true},
        {"an array is anyarray", kCoInt4Array, ANYARRAYOID, true},
        {"a domain over an array is anycompatiblearray", kCoIntList, ANYCOMPATIBLEARRAYOID,
         true},
        {"a scalar is no anyarray", kCoInt4, ANYARRAYOID, false},
        {"a scalar is anynonarray", kCoInt4, ANYNONARRAYOID, true},
        {"an array is no anynonarray", kCoInt4Array, ANYCOMPATIBLENONARRAYOID, false},
        {"an enum is anyenum", kCoMood, ANYENUMOID, true},
        {"a range", kCoInt4Range, ANYCOMPATIBLERANGEOID, true},
        {"a multirange", kCoInt4Multirange, ANYMULTIRANGEOID, true},
        {"a range is no multirange", kCoInt4Range, ANYMULTIRANGEOID, false},
        {"a domain over a composite is a record", kCoRowDomain, RECORDOID, true},
        {"an array of composites is an array of records", kCoPairArray, RECORDARRAYOID, true},
    };
    for (const BinaryCase &c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(IsBinaryCoercible(c.source, c.target), c.binary);
    }

    /* The cast's identifier comes back only from a binary implicit cast row. */
    Oid cast;
    EXPECT_TRUE(IsBinaryCoercibleWithCast(kCoVarchar, kCoText, &cast));
    EXPECT_EQ(cast, get_cast_oid(kCoVarchar, kCoText, false));
    EXPECT_TRUE(IsBinaryCoercibleWithCast(kCoPosint, kCoInt4, &cast));
    EXPECT_EQ(cast, InvalidOid);

    EXPECT_EQ(TypeCategory(kCoText), 'S');
    EXPECT_TRUE(IsPreferredType('S', kCoText));
    EXPECT_TRUE(IsPreferredType(TYPCATEGORY_INVALID, kCoText));
    EXPECT_FALSE(IsPreferredType('N', kCoText));
    EXPECT_FALSE(IsPreferredType('S', kCoVarchar));

    EXPECT_TRUE(typeIsOfTypedTable(kCoShaped, kCoShape));
    EXPECT_FALSE(typeIsOfTypedTable(kCoChild, kCoShape));
    EXPECT_FALSE(typeIsOfTypedTable(kCoInt4, kCoShape));
}

/* ----------------------------------------------------------------
 * Conversion trees
 * ----------------------------------------------------------------
 */

TEST_F(ParseCoerceTest, ConversionTrees)
{
    struct TreeCase
    {
        const char *shows;
        Node *input;
        Oid target;
        int32 typmod;
        CoercionContext level;
        std::string tree;
    };
    const std::string int4 = std::to_string(kCoInt4);
    const std::string varchar = std::to_string(kCoVarchar);
    const std::string code3 = std::to_string(kCoCode3);
    const std::string length3 = "const " + int4 + " " + std::to_string(kCoVarchar3);
    const TreeCase cases[] = {
        {"a cast function", (Node *) var(kCoInt4), kCoInt8, -1, COERCION_EXPLICIT,
         "func 481:20 cast(var 23)"},
        {"a length coercion gets the typmod and whether it is explicit",
         (Node *) var(kCoVarchar), kCoVarchar, kCoVarchar3, COERCION_ASSIGNMENT,
         "func 669:1043 cast(var 1043, " + length3 + ", const 16 false)"},
        {"the conversion under a length coercion is hidden", (Node *) var(kCoText), kCoVarchar,
         kCoVarchar3, COERCION_EXPLICIT,
         "func 669:1043 cast(relabel 1043 implicit(var 25), " + length3 + ", const 16 true)"},
        {"a same-typmod expression is left alone", (Node *) var(kCoVarchar, kCoVarchar3),
         kCoVarchar, kCoVarchar3, COERCION_ASSIGNMENT, "var 1043/7"},
        {"a typmod without a length function relabels", (Node *) var(kCoInt4), kCoInt4, 5,
         COERCION_ASSIGNMENT, "relabel 23/5 cast(var 23)"},
        {"I/O to a string", (Node *) var(kCoInt4), kCoText, -1, COERCION_ASSIGNMENT,
         "io 25 cast(var 23)"},
        {"per-element conversion", (Node *) var(kCoInt4Array), kCoInt8Array, -1,
         COERCION_IMPLICIT, "array 1016 cast(var 1007; func 481:20 cast(element 23))"},
        {"per-element conversion carries the element's typmod", (Node *) var(kCoInt4Array),
         kCoNumericArray, 6, COERCION_ASSIGNMENT,
         "array 1231/6 cast(var 1007; func 1703:1700 cast(func 1740:1700 implicit(element 23), "
         "const 23 6))"},
        {"binary compatible into a domain", (Node *) var(kCoInt4), kCoPosint, -1,
         COERCION_ASSIGNMENT, "domain 90001 cast(var 23)"},
        {"a function into a domain is hidden under its check", (Node *) var(kCoInt8), kCoPosint,
         -1, COERCION_ASSIGNMENT, "domain 90001 cast(func 480:23 implicit(var 20))"},
        {"the domain's own typmod is applied before its check", (Node *) var(kCoText), kCoCode3,
         -1, COERCION_ASSIGNMENT,
         "domain " + code3 + " cast(func 669:1043 implicit(var 25, " + length3 +
             ", const 16 false))"},
        {"a literal becomes a constant now", (Node *) literal("42"), kCoInt4, -1,
         COERCION_EXPLICIT, "const 23 42"},
        {"a literal for a domain: the base input takes any length, the domain's typmod step "
         "decides",
         (Node *) literal("abcde"), kCoCode3, -1, COERCION_ASSIGNMENT,
         "domain " + code3 + " cast(func 669:1043 implicit(const 1043 'abcde', " + length3 +
             ", const 16 false))"},
        {"an explicit cast lets the length function truncate", (Node *) literal("abcde"),
         kCoCode3, -1, COERCION_EXPLICIT,
         "domain " + code3 + " cast(func 669:1043 implicit(const 1043 'abcde', " + length3 +
             ", const 16 true))"},
        {"a literal's typmod is -1 but for interval", (Node *) literal("abcde"), kCoVarchar,
         kCoVarchar5, COERCION_EXPLICIT,
         "func 669:1043 cast(const 1043 'abcde', const 23 9, const 16 true)"},
        {"a null literal for a domain", (Node *) literal(nullptr), kCoPosint, -1,
         COERCION_ASSIGNMENT, "domain 90001 cast(const 23 null)"},
        {"anyelement shows the actual type", (Node *) var(kCoPosint), ANYELEMENTOID, -1,
         COERCION_IMPLICIT, "var 90001"},
        {"an untyped literal stays untyped for anyelement", (Node *) literal("x"),
         ANYELEMENTOID, -1, COERCION_IMPLICIT, "const 705 'x'"},
        {"anyarray sees a domain as its base", (Node *) var(kCoIntList), ANYARRAYOID, -1,
         COERCION_IMPLICIT, "relabel 1007 cast(var 90003)"},
        {"a row constructor to a composite: the dropped column takes a null",
         (Node *) row({(Node *) var(kCoInt8), (Node *) literal("x")}), kCoPair, -1,
         COERCION_ASSIGNMENT,
         "row 90020 cast(func 480:23 implicit(var 20), const 23 null, const 25 'x')"},
        {"a row constructor to a domain over a composite",
         (Node *) row({(Node *) var(kCoInt4), (Node *) var(kCoText)}), kCoRowDomain, -1,
         COERCION_IMPLICIT, "domain 90004 cast(row 90020 implicit(var 23, const 23 null, var 25))"},
        {"a composite needs no relabelling to be a record", (Node *) var(kCoPair), RECORDOID, -1,
         COERCION_IMPLICIT, "var 90020"},
        {"a child row converted to its parent's", (Node *) var(kCoChild), kCoParent, -1,
         COERCION_IMPLICIT, "convert 90021 cast(var 90022)"},
        {"a domain over a child row is relabelled to the row first", (Node *) var(kCoChildDomain),
         kCoParent, -1, COERCION_IMPLICIT, "convert 90021 cast(relabel 90022 implicit(var 90005))"},
        {"a typed table's row converted to its type", (Node *) var(kCoShaped), kCoShape, -1,
         COERCION_IMPLICIT, "convert 90023 cast(var 90024)"},
        {"only the topmost COLLATE survives on a collatable target",
         (Node *) collate((Node *) collate((Node *) var(kCoText), 951), 950), kCoVarchar, -1,
         COERCION_EXPLICIT, "collate 950(relabel 1043 cast(var 25))"},
        {"COLLATE is dropped on a target that cannot carry it",
         (Node *) collate((Node *) var(kCoText), 950), kCoInt4, -1, COERCION_EXPLICIT,
         "io 23 cast(var 25)"},
    };
    for (const TreeCase &c : cases) {
        SCOPED_TRACE(c.shows);
        Node *result = coerce_to_target_type(&pstate_, c.input, exprType(c.input), c.target,
                                             c.typmod, c.level, COERCE_EXPLICIT_CAST, 3);
        EXPECT_EQ(coerce_describe(result), c.tree);
    }

    /* Refused at the level: null, and nothing built. */
    EXPECT_EQ(coerce_to_target_type(&pstate_, (Node *) var(kCoInt8), kCoInt8, kCoInt4, -1,
                                    COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
              nullptr);

    /* The converted literal's errors point at the literal, not the cast. */
    Const *folded = (Const *) coerce_type(&pstate_, (Node *) literal("42", 20), kCoUnknown,
                                          kCoInt4, -1, COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, 3);
    EXPECT_EQ(folded->location, 20);
    EXPECT_TRUE(folded->constbyval);
    EXPECT_EQ(folded->constlen, 4);

    /* coerce_type keeps a COLLATE met on its own input, when the target can carry it. */
    Node *kept = coerce_type(&pstate_, (Node *) collate((Node *) var(kCoVarchar), 950),
                             kCoVarchar, kCoText, -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
    EXPECT_EQ(coerce_describe(kept), "collate 950(relabel 25 implicit(var 1043))");

    /* A text constant gets the type's collation. */
    Const *text = (Const *) coerce_type(&pstate_, (Node *) literal("x"), kCoUnknown, kCoText,
                                        -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
    EXPECT_EQ(text->constcollid, DEFAULT_COLLATION_OID);

    /* The null constant of a domain: the base type's constant under the domain's check. */
    Node *null_code = coerce_null_to_domain(kCoCode3, -1, DEFAULT_COLLATION_OID, -1, false);
    EXPECT_EQ(coerce_describe(null_code), "domain " + code3 + " implicit(const 1043/7 null)");
}

/* An interval literal receives the field restriction of the target typmod on input. */
TEST_F(ParseCoerceTest, IntervalLiteralTakesTheTypmod)
{
    int32 year_to_month = INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                                          INTERVAL_MASK(TOK_YEAR) | INTERVAL_MASK(TOK_MONTH));
    Node *result = coerce_to_target_type(&pstate_, (Node *) literal("1 year 2 months 3 days"),
                                         kCoUnknown, kCoInterval, year_to_month,
                                         COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, -1);
    ASSERT_TRUE(IsA(result, Const));
    const Const *constant = (const Const *) result;
    EXPECT_EQ(constant->consttypmod, year_to_month);
    const Interval *value = DatumGetIntervalP(constant->constvalue);
    EXPECT_EQ(value->interval_months, 14);
    EXPECT_EQ(value->interval_days, 0);
}

TEST_F(ParseCoerceTest, ConversionErrors)
{
    struct ErrorCase
    {
        const char *shows;
        std::function<void()> body;
        CoerceError error;
    };
    auto to_pair = [this](Node *input, int location) {
        return [this, input, location] {
            coerce_to_target_type(&pstate_, input, exprType(input), kCoPair, -1,
                                  COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, location);
        };
    };
    Var *record_column = var(RECORDOID, -1, 12);
    FuncExpr *set_call = makeFuncExpr(F_INT4_BOOL, kCoBool, list_make1(var(kCoInt4, -1, 20)),
                                      InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
    set_call->funcretset = true;
    set_call->location = 14;
    const std::string record_to_pair =
        coerce_typed("cannot cast type %t to %t", {RECORDOID, kCoPair});
    const ErrorCase cases[] = {
        {"too few fields",
         to_pair((Node *) row({(Node *) var(kCoInt4)}, 9), -1),
         {"42846", record_to_pair, "Input has too few columns.", 10}},
        {"too many fields",
         to_pair(
             (Node *) row({(Node *) var(kCoInt4), (Node *) var(kCoText), (Node *) var(kCoInt4)},
                          9),
             -1),
         {"42846", record_to_pair, "Input has too many columns.", 10}},
        {"a field that does not convert, numbered among live columns, at the field",
         to_pair((Node *) row({(Node *) var(kCoInterval, -1, 30), (Node *) var(kCoText)}, 9),
                 -1),
         {"42846", record_to_pair,
          coerce_typed("Cannot cast type %t to %t in column 1.", {kCoInterval, kCoInt4}), 31}},
        {"the caller's location wins",
         to_pair((Node *) row({(Node *) var(kCoInt4)}, 9), 4),
         {"42846", record_to_pair, "Input has too few columns.", 5}},
        {"a record that is neither a row constructor nor a whole row",
         to_pair((Node *) record_column, -1),
         {"42846", record_to_pair, "", 13}},
        {"a literal the input function rejects points at the literal",
         [this] {
             coerce_to_target_type(&pstate_, (Node *) literal("12x", 20), kCoUnknown, kCoInt4,
                                   -1, COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, 3);
         },
         {"22P02", "invalid input syntax for type integer: \"12x\"", "", 21}},
        {"boolean condition of another type",
         [this] { coerce_to_boolean(&pstate_, (Node *) var(kCoInterval, -1, 12), "WHERE"); },
         {"42804",
          coerce_typed("argument of WHERE must be type boolean, not type %t", {kCoInterval}), "",
          13}},
        {"boolean condition returning a set",
         [this, set_call] { coerce_to_boolean(&pstate_, (Node *) set_call, "HAVING"); },
         {"42804", "argument of HAVING must not return a set", "", 15}},
        {"specific type: only assignment casts",
         [this] {
             coerce_to_specific_type(&pstate_, (Node *) var(kCoText, -1, 12), kCoInt4, "LIMIT");
         },
         {"42804",
          coerce_typed("argument of LIMIT must be type %t, not type %t", {kCoInt4, kCoText}), "",
          13}},
        {"into a common type",
         [this] {
             coerce_to_common_type(&pstate_, (Node *) var(kCoInt8, -1, 12), kCoInt4, "CASE");
         },
         {"42846", coerce_typed("CASE could not convert type %t to %t", {kCoInt8, kCoInt4}), "",
          13}},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(coerce_error_of(c.body), c.error);
    }

    /* What converts needs no error: the value is only relabelled or converted. */
    Node *limit = coerce_to_specific_type_typmod(&pstate_, (Node *) var(kCoText), kCoVarchar,
                                                 kCoVarchar3, "LIMIT");
    EXPECT_EQ(coerce_describe(limit), "func 669:1043 implicit(relabel 1043 implicit(var 25), "
                                      "const 23 7, const 16 false)");
    Node *condition = coerce_to_boolean(&pstate_, (Node *) var(kCoBool), "WHERE");
    EXPECT_EQ(coerce_describe(condition), "var 16");
}

/*
 * The parameter hook may settle a parameter's type; null leaves the parameter to ordinary
 * coercion; an ERROR inside it leaves nothing behind, and the next coercion works.
 */
Node *
coerce_test_param_hook(ParseState *, Param *param, Oid target, int32, int)
{
    if (param->paramid == 2)
        elog(ERROR, "hook refused parameter");
    if (param->paramid == 3)
        return nullptr;
    param->paramtype = target;
    return (Node *) param;
}

TEST_F(ParseCoerceTest, ParameterHookAndErrorsInsideCallbacks)
{
    pstate_.coerceParamHook = coerce_test_param_hook;
    auto param = [](int number) {
        Param *result = makeNode(Param);
        result->paramkind = PARAM_EXTERN;
        result->paramid = number;
        result->paramtype = kCoInt4;
        result->paramtypmod = -1;
        result->location = -1;
        return result;
    };

    Node *settled = coerce_type(&pstate_, (Node *) param(1), kCoInt4, kCoInt8, -1,
                                COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
    EXPECT_EQ(exprType(settled), kCoInt8);
    EXPECT_TRUE(IsA(settled, Param));

    Node *ordinary = coerce_type(&pstate_, (Node *) param(3), kCoInt4, kCoInt8, -1,
                                 COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
    EXPECT_EQ(coerce_describe(ordinary), "func 481:20 implicit(node " +
                                             std::to_string((int) T_Param) + ")");

    ErrorContextFrame *saved_stack = error_context_stack;
    EXPECT_EQ(coerce_error_of([&] {
                  coerce_type(&pstate_, (Node *) param(2), kCoInt4, kCoInt8, -1,
                              COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
              }).message,
              "hook refused parameter");
    EXPECT_EQ(error_context_stack, saved_stack);

    /* An input function that fails leaves the position callback off the stack. */
    EXPECT_EQ(coerce_error_of([&] {
                  coerce_type(&pstate_, (Node *) literal("nope"), kCoUnknown, kCoInt4, -1,
                              COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
              }).sqlstate,
              "22P02");
    EXPECT_EQ(error_context_stack, saved_stack);
    Node *after = coerce_type(&pstate_, (Node *) literal("7"), kCoUnknown, kCoInt4, -1,
                              COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
    EXPECT_EQ(coerce_describe(after), "const 23 7");

    /* A failed record conversion holds no row-type descriptor afterwards. */
    Node *short_row = (Node *) row({(Node *) var(kCoInt4)});
    TupleDesc desc = lookup_rowtype_tupdesc(kCoPair, -1);
    int references = desc->reference_count;
    ReleaseTupleDesc(desc);
    EXPECT_EQ(coerce_error_of([&] {
                  coerce_to_target_type(&pstate_, short_row, RECORDOID, kCoPair, -1,
                                        COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);
              }).sqlstate,
              "42846");
    desc = lookup_rowtype_tupdesc(kCoPair, -1);
    EXPECT_EQ(desc->reference_count, references);
    ReleaseTupleDesc(desc);
}

/* ----------------------------------------------------------------
 * Common types
 * ----------------------------------------------------------------
 */

TEST_F(ParseCoerceTest, CommonTypes)
{
    struct CommonCase
    {
        const char *shows;
        std::vector<Oid> types; /* unknown: an untyped literal */
        Oid common;
        int chosen;             /* which expression decided */
        CoerceError error;
    };
    const CommonCase cases[] = {
        {"the wider numeric type", {kCoInt4, kCoNumeric}, kCoNumeric, 1, {}},
        {"order does not matter", {kCoNumeric, kCoInt4}, kCoNumeric, 0, {}},
        {"a literal adapts", {kCoInt4, kCoUnknown}, kCoInt4, 0, {}},
        {"literals alone are text", {kCoUnknown, kCoUnknown}, kCoText, 0, {}},
        {"a literal first, then widening", {kCoUnknown, kCoInt4, kCoInt8}, kCoInt8, 2, {}},
        {"all the same domain keep it", {kCoPosint, kCoPosint}, kCoPosint, 0, {}},
        {"a domain with its base is the base", {kCoPosint, kCoInt4}, kCoInt4, 0, {}},
        {"a preferred type is never replaced", {kCoFloat8, kCoNumeric}, kCoFloat8, 0, {}},
        {"categories differ",
         {kCoInt4, kCoUnknown, kCoBool},
         InvalidOid,
         0,
         {"42804", coerce_typed("CASE types %t and %t cannot be matched", {kCoInt4, kCoBool}), "",
          23}},
    };
    for (const CommonCase &c : cases) {
        SCOPED_TRACE(c.shows);
        List *exprs = NIL;
        for (size_t i = 0; i < c.types.size(); i++) {
            int location = 20 + (int) i;
            Node *expr = c.types[i] == kCoUnknown ? (Node *) literal("1", location)
                                                  : (Node *) var(c.types[i], -1, location);
            exprs = lappend(exprs, expr);
        }
        Node *chosen = nullptr;
        Oid common = InvalidOid;
        CoerceError error = coerce_error_of(
            [&] { common = select_common_type(&pstate_, exprs, "CASE", &chosen); });
        EXPECT_EQ(error, c.error);
        if (!c.error.sqlstate.empty()) {
            /* Without a context, no common type is an answer, not an error. */
            EXPECT_EQ(select_common_type(&pstate_, exprs, nullptr, nullptr), InvalidOid);
            continue;
        }
        EXPECT_EQ(common, c.common);
        EXPECT_EQ(chosen, list_nth(exprs, c.chosen));
        EXPECT_EQ(select_common_type_from_oids((int) c.types.size(), c.types.data(), false),
                  c.common);
        EXPECT_TRUE(verify_common_type(common, exprs));
    }

    const Oid mismatched[] = {kCoInt4, kCoBool};
    const std::string no_common_category =
        coerce_typed("argument types %t and %t cannot be matched", {kCoInt4, kCoBool});
    EXPECT_EQ(select_common_type_from_oids(2, mismatched, true), InvalidOid);
    EXPECT_EQ(coerce_error_of([&] { select_common_type_from_oids(2, mismatched, false); }),
              (CoerceError{"42804", no_common_category, "", 0}));
    /* A type that has a common category but no implicit way there. */
    EXPECT_FALSE(verify_common_type(kCoInt4, list_make1(var(kCoInt8))));

    /* The common typmod: only when every member has the type and the same typmod. */
    List *same = list_make2(var(kCoVarchar, kCoVarchar3), var(kCoVarchar, kCoVarchar3));
    List *different = list_make2(var(kCoVarchar, kCoVarchar3), var(kCoVarchar, kCoVarchar5));
    List *mixed = list_make2(var(kCoVarchar, kCoVarchar3), var(kCoText));
    EXPECT_EQ(select_common_typmod(&pstate_, same, kCoVarchar), kCoVarchar3);
    EXPECT_EQ(select_common_typmod(&pstate_, different, kCoVarchar), -1);
    EXPECT_EQ(select_common_typmod(&pstate_, mixed, kCoVarchar), -1);
    EXPECT_EQ(select_common_typmod(&pstate_, NIL, kCoVarchar), -1);

    /* Each member converted to the common type without showing the conversion. */
    EXPECT_EQ(coerce_describe(coerce_to_common_type(&pstate_, (Node *) var(kCoInt4), kCoNumeric,
                                                    "CASE")),
              "func 1740:1700 implicit(var 23)");
    EXPECT_EQ(coerce_describe(coerce_to_common_type(&pstate_, (Node *) literal("5"), kCoInt4,
                                                    "CASE")),
              "const 23 5");
}

/* ----------------------------------------------------------------
 * Polymorphic types
 * ----------------------------------------------------------------
 */

TEST_F(ParseCoerceTest, PolymorphicResolution)
{
    struct PolyCase
    {
        const char *shows;
        std::vector<Oid> declared;
        std::vector<Oid> actual;
        Oid result_declared;
        bool allow_poly;
        bool consistent;              /* the yes/no test */
        Oid result;                   /* when resolving succeeds */
        std::vector<Oid> resolved;    /* the declared types afterwards */
        CoerceError error;
    };
    const Oid E = ANYELEMENTOID, A = ANYARRAYOID, C = ANYCOMPATIBLEOID;
    const Oid U = kCoUnknown;
    const PolyCase cases[] = {
        {"one element type exactly: no widening", {E, E}, {kCoInt4, kCoInt8}, E, false, false,
         InvalidOid, {},
         {"42804", "arguments declared \"anyelement\" are not all alike",
          coerce_typed("%t versus %t", {kCoInt4, kCoInt8}), 0}},
        {"the compatible family widens", {C, C}, {kCoInt4, kCoInt8}, C, false, true, kCoInt8,
         {kCoInt8, kCoInt8}, {}},
        {"anyarray looks through a domain", {A}, {kCoIntList}, E, false, true, kCoInt4, {A}, {}},
        {"anyelement keeps a domain", {E}, {kCoPosint}, E, false, true, kCoPosint, {E}, {}},
        {"a range's subtype must be the common type exactly",
         {ANYCOMPATIBLERANGEOID, C}, {kCoInt4Range, kCoNumeric}, C, false, false, InvalidOid, {},
         {"42804", coerce_typed("anycompatiblerange type %t does not match anycompatible type %t",
                      {kCoInt4Range, kCoNumeric}),
          "", 0}},
        {"untyped input alone cannot say what anyarray is", {E}, {U}, A, false, true,
         InvalidOid, {},
         {"42804", "could not determine polymorphic type because input has type unknown", "",
          0}},
        {"untyped input alone is text for the compatible family", {C}, {U},
         ANYCOMPATIBLEARRAYOID, false, true, kCoTextArray, {kCoText}, {}},
        {"an untyped element argument takes the array's element", {A, E}, {kCoInt4Array, U}, A,
         false, true, kCoInt4Array, {A, kCoInt4}, {}},
        {"an untyped array argument takes the array of the element", {A, E}, {U, kCoInt4}, E,
         false, true, kCoInt4, {kCoInt4Array, E}, {}},
        {"an actual anyarray alone, result needing no element", {A}, {A}, kCoBool, false, true,
         kCoBool, {A}, {}},
        {"an actual anyarray cannot give an element type", {A}, {A}, E, false, true, InvalidOid,
         {}, {"42804", "cannot determine element type of \"anyarray\" argument", "", 0}},
        {"untyped input never makes an enum", {ANYENUMOID}, {U}, ANYENUMOID, false, false,
         InvalidOid, {},
         {"42804", "could not determine polymorphic type because input has type unknown", "",
          0}},
        {"an enum", {ANYENUMOID}, {kCoMood}, ANYENUMOID, false, true, kCoMood, {ANYENUMOID}, {}},
        {"anyenum needs an enum", {ANYENUMOID}, {kCoInt4}, ANYENUMOID, false, false, InvalidOid,
         {},
         {"42804", coerce_typed("type matched to anyenum is not an enum type: %t", {kCoInt4}), "",
          0}},
        {"anynonarray refuses an array", {ANYNONARRAYOID}, {kCoInt4Array}, kCoBool, false,
         false, InvalidOid, {},
         {"42804",
          coerce_typed("type matched to anynonarray is an array type: %t", {kCoInt4Array}), "",
          0}},
        {"anyarray needs an array", {A}, {kCoInt4}, A, false, false, InvalidOid, {},
         {"42804",
          coerce_typed("argument declared anyarray is not an array but type %t", {kCoInt4}), "",
          0}},
        {"array and element must agree", {A, E}, {kCoInt4Array, kCoInt8}, E, false, false,
         InvalidOid, {},
         {"42804", "argument declared anyarray is not consistent with argument declared "
                   "anyelement",
          coerce_typed("%t versus %t", {kCoInt4Array, kCoInt8}), 0}},
        {"range and element agree", {ANYRANGEOID, E}, {kCoInt4Range, kCoInt4}, ANYRANGEOID,
         false, true, kCoInt4Range, {ANYRANGEOID, E}, {}},
        {"range and element disagree", {ANYRANGEOID, E}, {kCoInt4Range, kCoInt8}, E, false,
         false, InvalidOid, {},
         {"42804", "argument declared anyrange is not consistent with argument declared "
                   "anyelement",
          coerce_typed("%t versus %t", {kCoInt4Range, kCoInt8}), 0}},
        {"a multirange gives its range", {ANYMULTIRANGEOID}, {kCoInt4Multirange}, ANYRANGEOID,
         false, true, kCoInt4Range, {ANYMULTIRANGEOID}, {}},
        {"a range gives its multirange", {ANYRANGEOID}, {kCoInt4Range}, ANYMULTIRANGEOID, false,
         true, kCoInt4Multirange, {ANYRANGEOID}, {}},
        {"multirange and range disagree", {ANYMULTIRANGEOID, ANYRANGEOID},
         {kCoInt4Multirange, kCoNumRange}, ANYRANGEOID, false, false, InvalidOid, {},
         {"42804", "argument declared anymultirange is not consistent with argument declared "
                   "anyrange",
          coerce_typed("%t versus %t", {kCoInt4Multirange, kCoNumRange}), 0}},
        {"compatible array and element widen together", {ANYCOMPATIBLEARRAYOID, C},
         {kCoInt4Array, kCoNumeric}, ANYCOMPATIBLEARRAYOID, false, true, kCoNumericArray,
         {kCoNumericArray, kCoNumeric}, {}},
        {"no common category", {C, C}, {kCoInt4, kCoBool}, C, false, false, InvalidOid, {},
         {"42804", coerce_typed("argument types %t and %t cannot be matched", {kCoInt4, kCoBool}),
          "", 0}},
        {"a common type some input cannot reach implicitly", {C, C}, {kCoFloat8, kCoInt8}, C,
         false, false, InvalidOid, {},
         {"42804", "arguments of anycompatible family cannot be cast to a common type", "", 0}},
        {"anycompatiblenonarray refuses an array", {ANYCOMPATIBLENONARRAYOID},
         {kCoInt4Array}, kCoBool, false, false, InvalidOid, {},
         {"42804", coerce_typed("type matched to anycompatiblenonarray is an array type: %t",
                      {kCoInt4Array}), "", 0}},
        {"anycompatiblearray needs an array", {ANYCOMPATIBLEARRAYOID}, {kCoInt4}, kCoBool,
         false, false, InvalidOid, {},
         {"42804", coerce_typed("argument declared anycompatiblearray is not an array but type %t",
                      {kCoInt4}), "",
          0}},
        {"no text range is inferred from literals", {ANYCOMPATIBLERANGEOID}, {U},
         ANYCOMPATIBLERANGEOID, false, true, InvalidOid, {},
         {"42804", "could not determine polymorphic type anycompatiblerange because input has "
                   "type unknown",
          "", 0}},
        {"a compatible multirange gives its range", {ANYCOMPATIBLEMULTIRANGEOID, C},
         {kCoInt4Multirange, kCoInt4}, ANYCOMPATIBLERANGEOID, false, true, kCoInt4Range,
         {kCoInt4Multirange, kCoInt4}, {}},
        {"a common type without an array type", {C}, {kCoMood}, ANYCOMPATIBLEARRAYOID, false,
         true, InvalidOid, {},
         {"42704", coerce_typed("could not find array type for data type %t", {kCoMood}), "", 0}},
        {"an actual anycompatible inside a polymorphic routine", {C}, {C}, C, true, true, C, {C},
         {}},
        {"nothing polymorphic: the result is returned as declared", {kCoInt4}, {kCoInt4}, E,
         false, true, E, {kCoInt4}, {}},
    };
    for (const PolyCase &c : cases) {
        SCOPED_TRACE(c.shows);
        int nargs = (int) c.declared.size();
        EXPECT_EQ(check_generic_type_consistency(c.actual.data(), c.declared.data(), nargs),
                  c.consistent);
        /* can_coerce_type asks the same question for polymorphic targets. */
        EXPECT_EQ(can_coerce_type(nargs, c.actual.data(), c.declared.data(), COERCION_IMPLICIT),
                  c.consistent);

        std::vector<Oid> declared = c.declared;
        Oid result = InvalidOid;
        CoerceError error = coerce_error_of([&] {
            result = enforce_generic_type_consistency(c.actual.data(), declared.data(), nargs,
                                                      c.result_declared, c.allow_poly);
        });
        EXPECT_EQ(error, c.error);
        if (c.error.sqlstate.empty()) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(declared, c.resolved);
        }
    }
}

TEST_F(ParseCoerceTest, PolymorphicSignatures)
{
    const Oid range_input[] = {ANYRANGEOID};
    const Oid element_input[] = {ANYELEMENTOID};
    const Oid compatible_range_input[] = {ANYCOMPATIBLERANGEOID};
    const Oid internal_input[] = {INTERNALOID};

    EXPECT_EQ(check_valid_polymorphic_signature(ANYARRAYOID, range_input, 1), nullptr);
    EXPECT_EQ(check_valid_polymorphic_signature(ANYCOMPATIBLEOID, compatible_range_input, 1),
              nullptr);
    EXPECT_EQ(check_valid_polymorphic_signature(kCoInt4, nullptr, 0), nullptr);
    const std::string range_result = coerce_typed(
        "A result of type %t requires at least one input of type anyrange or anymultirange.",
        {ANYRANGEOID});
    EXPECT_STREQ(check_valid_polymorphic_signature(ANYRANGEOID, element_input, 1),
                 range_result.c_str());
    const std::string compatible_range_result =
        coerce_typed("A result of type %t requires at least one input of type "
                     "anycompatiblerange or anycompatiblemultirange.",
                     {ANYCOMPATIBLEMULTIRANGEOID});
    EXPECT_STREQ(check_valid_polymorphic_signature(ANYCOMPATIBLEMULTIRANGEOID, element_input, 1),
                 compatible_range_result.c_str());
    const std::string element_result =
        coerce_typed("A result of type %t requires at least one input of type anyelement, "
                     "anyarray, anynonarray, anyenum, anyrange, or anymultirange.",
                     {ANYENUMOID});
    EXPECT_STREQ(check_valid_polymorphic_signature(ANYENUMOID, compatible_range_input, 1),
                 element_result.c_str());
    const std::string compatible_result =
        coerce_typed("A result of type %t requires at least one input of type anycompatible, "
                     "anycompatiblearray, anycompatiblenonarray, anycompatiblerange, or "
                     "anycompatiblemultirange.",
                     {ANYCOMPATIBLEARRAYOID});
    EXPECT_STREQ(check_valid_polymorphic_signature(ANYCOMPATIBLEARRAYOID, element_input, 1),
                 compatible_result.c_str());

    EXPECT_EQ(check_valid_internal_signature(INTERNALOID, internal_input, 1), nullptr);
    EXPECT_EQ(check_valid_internal_signature(kCoInt4, nullptr, 0), nullptr);
    EXPECT_STREQ(check_valid_internal_signature(INTERNALOID, element_input, 1),
                 "A result of type internal requires at least one input of type internal.");
}

}  // namespace
