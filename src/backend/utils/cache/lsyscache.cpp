/*
 * lsyscache.cpp
 *    Small catalog lookups: single properties of types, relations, operators and functions.
 *
 * Each lookup reads one row through the system caches, copies out what it needs and releases
 * the row, so callers never hold cache references. A missing row gives a neutral answer or
 * the "cache lookup failed" error, as each function says.
 *
 * PLACEHOLDER for callers without catalogs (tests that do not build the catalogs they read):
 * a row registered through placeholder_catalog_* answers before the system caches are asked,
 * for types, relations, schemas, operator and function names and operator-family members
 * and support procedures, and in a process whose
 * system caches were never created such an object without a registered row does not exist.
 * No server code registers such rows, and every server process creates its caches, so a
 * server process always reads the system caches. The placeholder rows go once every test
 * builds its catalogs.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/amapi.h"
#include "bootstrap/bootstrap.h"
#include "catalog/namespace.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_class.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_index.h"
#include "catalog/qz_language.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_range.h"
#include "catalog/qz_statistic.h"
#include "catalog/qz_transform.h"
#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

#define PLACEHOLDER_ROWS 64

/* The operator classes of the key columns in an index row. */
#define Anum_qz_index_indclass 18

struct PlaceholderNamedRow
{
    Oid oid;
    const char *name;
    Oid related; /* a relation's row type, an operator's function */
};

static PlaceholderTypeRow type_rows[PLACEHOLDER_ROWS];
static int type_row_count = 0;
static PlaceholderNamedRow relation_rows[PLACEHOLDER_ROWS];
static int relation_row_count = 0;
static PlaceholderNamedRow operator_rows[PLACEHOLDER_ROWS];
static int operator_row_count = 0;
static PlaceholderNamedRow function_rows[PLACEHOLDER_ROWS];
static int function_row_count = 0;
static PlaceholderNamedRow namespace_rows[PLACEHOLDER_ROWS];
static int namespace_row_count = 0;

/* An operator-family member: an operator by strategy, or a support procedure by number. */
struct PlaceholderFamilyRow
{
    Oid family;
    Oid lefttype;
    Oid righttype;
    int16 number;
    bool is_procedure;
    Oid member;
};

static PlaceholderFamilyRow family_rows[PLACEHOLDER_ROWS];
static int family_row_count = 0;

static Oid
find_family_member(Oid family, Oid lefttype, Oid righttype, int16 number, bool is_procedure)
{
    for (int i = 0; i < family_row_count; i++) {
        const PlaceholderFamilyRow &row = family_rows[i];
        if (row.family == family && row.lefttype == lefttype && row.righttype == righttype &&
            row.number == number && row.is_procedure == is_procedure)
            return row.member;
    }
    return InvalidOid;
}

static void
add_family_member(Oid family, Oid lefttype, Oid righttype, int16 number, bool is_procedure,
                  Oid member)
{
    if (family_row_count >= PLACEHOLDER_ROWS)
        elog(ERROR, "too many placeholder catalog rows");
    family_rows[family_row_count++] = {family, lefttype, righttype, number, is_procedure,
                                       member};
}

void
placeholder_catalog_add_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype,
                                        int16 strategy, Oid opno)
{
    add_family_member(opfamily, lefttype, righttype, strategy, false, opno);
}

void
placeholder_catalog_add_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum,
                                      Oid procedure)
{
    add_family_member(opfamily, lefttype, righttype, procnum, true, procedure);
}

static PlaceholderNamedRow *
find_named(PlaceholderNamedRow *rows, int count, Oid oid)
{
    for (int i = 0; i < count; i++)
        if (rows[i].oid == oid)
            return &rows[i];
    return nullptr;
}

static void
add_named(PlaceholderNamedRow *rows, int *count, Oid oid, const char *name, Oid related)
{
    PlaceholderNamedRow *row = find_named(rows, *count, oid);
    if (row == nullptr) {
        if (*count >= PLACEHOLDER_ROWS)
            elog(ERROR, "too many placeholder catalog rows");
        row = &rows[(*count)++];
    }
    row->oid = oid;
    row->name = name;
    row->related = related;
}

const PlaceholderTypeRow *
placeholder_catalog_type(Oid typid)
{
    for (int i = 0; i < type_row_count; i++)
        if (type_rows[i].oid == typid)
            return &type_rows[i];
    return nullptr;
}

void
placeholder_catalog_add_type(const PlaceholderTypeRow *row)
{
    PlaceholderTypeRow *slot = (PlaceholderTypeRow *) placeholder_catalog_type(row->oid);
    if (slot == nullptr) {
        if (type_row_count >= PLACEHOLDER_ROWS)
            elog(ERROR, "too many placeholder catalog rows");
        slot = &type_rows[type_row_count++];
    }
    *slot = *row;
}

void
placeholder_catalog_add_relation(Oid relid, const char *name, Oid reltype)
{
    add_named(relation_rows, &relation_row_count, relid, name, reltype);
}

void
placeholder_catalog_add_operator(Oid opno, const char *name, Oid opcode)
{
    add_named(operator_rows, &operator_row_count, opno, name, opcode);
}

void
placeholder_catalog_add_function(Oid funcid, const char *name)
{
    add_named(function_rows, &function_row_count, funcid, name, InvalidOid);
}

void
placeholder_catalog_add_namespace(Oid nspid, const char *name)
{
    add_named(namespace_rows, &namespace_row_count, nspid, name, InvalidOid);
}

void
placeholder_catalog_clear(void)
{
    type_row_count = 0;
    relation_row_count = 0;
    operator_row_count = 0;
    function_row_count = 0;
    namespace_row_count = 0;
    family_row_count = 0;
}

/* Runs read on the operator's row; missing gives the neutral answer. */
template <typename Result, typename Read>
static Result
from_operator(Oid operator_id, Result missing, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPERATOR_BY_OID, ObjectIdGetDatum(operator_id));
    if (tuple == nullptr)
        return missing;
    Result result = read((Form_qz_operator) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

/*
 * What the lookups read of a type row. A row registered through placeholder_catalog_add_type
 * answers first; otherwise the row comes from the type catalog cache.
 */
struct TypeFacts
{
    Oid oid;
    NameData name;
    int16 typlen;
    bool typbyval;
    char typtype;
    char typcategory;
    bool typispreferred;
    bool typisdefined;
    char typdelim;
    Oid typrelid;
    Oid typsubscript;
    Oid typelem;
    Oid typarray;
    Oid typinput;
    Oid typoutput;
    Oid typreceive;
    Oid typsend;
    Oid typmodin;
    char typalign;
    char typstorage;
    Oid typbasetype;
    int32 typtypmod;
    Oid typcollation;
};

static bool
read_type(Oid type_id, TypeFacts *facts)
{
    const PlaceholderTypeRow *placeholder = placeholder_catalog_type(type_id);
    if (placeholder != nullptr) {
        *facts = TypeFacts{};
        facts->oid = type_id;
        strlcpy(NameStr(facts->name), placeholder->name != nullptr ? placeholder->name : "",
                NAMEDATALEN);
        facts->typlen = placeholder->typlen;
        facts->typbyval = placeholder->typbyval;
        facts->typtype = placeholder->typtype;
        facts->typisdefined = placeholder->typisdefined;
        facts->typdelim = ',';
        facts->typsubscript = placeholder->standard_subscript ? F_ARRAY_SUBSCRIPT_HANDLER
                                                              : InvalidOid;
        facts->typelem = placeholder->typelem;
        facts->typarray = placeholder->typarray;
        facts->typinput = placeholder->typinput;
        facts->typoutput = placeholder->typoutput;
        facts->typsend = placeholder->typsend;
        facts->typalign = placeholder->typalign != '\0' ? placeholder->typalign : 'i';
        facts->typstorage = placeholder->typstorage != '\0' ? placeholder->typstorage : 'p';
        facts->typbasetype = placeholder->typbasetype;
        facts->typtypmod = placeholder->typtypmod;
        facts->typcollation = placeholder->typcollation;
        return true;
    }
    if (!SysCacheInitialized())
        return false;
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_id));
    if (tuple == nullptr)
        return false;
    Form_qz_type row = (Form_qz_type) GETSTRUCT(tuple);
    facts->oid = row->oid;
    facts->name = row->typname;
    facts->typlen = row->typlen;
    facts->typbyval = row->typbyval;
    facts->typtype = row->typtype;
    facts->typcategory = row->typcategory;
    facts->typispreferred = row->typispreferred;
    facts->typisdefined = row->typisdefined;
    facts->typdelim = row->typdelim;
    facts->typrelid = row->typrelid;
    facts->typsubscript = row->typsubscript;
    facts->typelem = row->typelem;
    facts->typarray = row->typarray;
    facts->typinput = row->typinput;
    facts->typoutput = row->typoutput;
    facts->typreceive = row->typreceive;
    facts->typsend = row->typsend;
    facts->typmodin = row->typmodin;
    facts->typalign = row->typalign;
    facts->typstorage = row->typstorage;
    facts->typbasetype = row->typbasetype;
    facts->typtypmod = row->typtypmod;
    facts->typcollation = row->typcollation;
    ReleaseSysCache(tuple);
    return true;
}

/* The row of a type the caller requires to exist. */
static void
required_type(Oid type_id, TypeFacts *facts)
{
    if (!read_type(type_id, facts))
        elog(ERROR, "cache lookup failed for type %u", type_id);
}

void
get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    TypeFacts row;
    required_type(typid, &row);
    *typlen = row.typlen;
    *typbyval = row.typbyval;
}

void
get_typlenbyvalalign(Oid type_id, int16 *length, bool *by_value, char *align)
{
    TypeFacts row;
    required_type(type_id, &row);
    *length = row.typlen;
    *by_value = row.typbyval;
    *align = row.typalign;
}

char
get_typstorage(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typstorage : 'p';
}

char
get_typtype(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typtype : '\0';
}

bool
get_typbyval(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) && row.typbyval;
}

bool
get_typisdefined(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) && row.typisdefined;
}

Oid
get_typmodin(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typmodin : InvalidOid;
}

Oid
get_typ_typrelid(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typrelid : InvalidOid;
}

Oid
get_typsubscript(Oid type_id, Oid *element_type)
{
    TypeFacts row;
    if (!read_type(type_id, &row)) {
        if (element_type != nullptr)
            *element_type = InvalidOid;
        return InvalidOid;
    }
    if (element_type != nullptr)
        *element_type = row.typelem;
    return row.typsubscript;
}

void
get_type_category_preferred(Oid type_id, char *category, bool *preferred)
{
    TypeFacts row;
    required_type(type_id, &row);
    *category = row.typcategory;
    *preferred = row.typispreferred;
}

bool
type_is_collatable(Oid type_id)
{
    return OidIsValid(get_typcollation(type_id));
}

bool
type_is_enum(Oid type_id)
{
    return get_typtype(type_id) == TYPTYPE_ENUM;
}

bool
type_is_range(Oid type_id)
{
    return get_typtype(type_id) == TYPTYPE_RANGE;
}

bool
type_is_multirange(Oid type_id)
{
    return get_typtype(type_id) == TYPTYPE_MULTIRANGE;
}

Oid
getBaseType(Oid type_id)
{
    int32 typmod = -1;
    return getBaseTypeAndTypmod(type_id, &typmod);
}

Oid
getBaseTypeAndTypmod(Oid type_id, int32 *typmod)
{
    for (;;) {
        TypeFacts row;
        required_type(type_id, &row);
        if (row.typtype != TYPTYPE_DOMAIN)
            return type_id;
        /* The domain nearest the base type sets the typmod that applies to it. */
        *typmod = row.typtypmod;
        type_id = row.typbasetype;
    }
}

Oid
get_array_type(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typarray : InvalidOid;
}

/* Only a true array has an element type: one subscripted by the standard array handler. */
static Oid
true_array_element(const TypeFacts *row)
{
    if (OidIsValid(row->typelem) && row->typsubscript == F_ARRAY_SUBSCRIPT_HANDLER)
        return row->typelem;
    return InvalidOid;
}

Oid
get_element_type(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? true_array_element(&row) : InvalidOid;
}

Oid
get_base_element_type(Oid type_id)
{
    /* Domains are walked without an error for a missing row. */
    for (;;) {
        TypeFacts row;
        if (!read_type(type_id, &row))
            return InvalidOid;
        if (row.typtype != TYPTYPE_DOMAIN)
            return true_array_element(&row);
        type_id = row.typbasetype;
    }
}

Oid
get_typcollation(Oid typid)
{
    TypeFacts row;
    return read_type(typid, &row) ? row.typcollation : InvalidOid;
}

bool
type_is_rowtype(Oid typid)
{
    if (typid == RECORDOID)
        return true;
    TypeFacts row;
    if (!read_type(typid, &row))
        return false;
    if (row.typtype == TYPTYPE_DOMAIN)
        return get_typtype(getBaseType(typid)) == TYPTYPE_COMPOSITE;
    return row.typtype == TYPTYPE_COMPOSITE;
}

Oid
get_promoted_array_type(Oid typid)
{
    TypeFacts row;
    if (!read_type(typid, &row))
        return InvalidOid;
    if (OidIsValid(row.typarray))
        return row.typarray;
    if (OidIsValid(true_array_element(&row)))
        return typid;
    return InvalidOid;
}

Oid
getTypeIOParam(HeapTuple type_tuple)
{
    Form_qz_type row = (Form_qz_type) GETSTRUCT(type_tuple);
    return OidIsValid(row->typelem) ? row->typelem : row->oid;
}

/* The shared checks of the I/O lookups: the row exists and is not a shell. */
static void
defined_type(Oid type, TypeFacts *row)
{
    required_type(type, row);
    if (!row->typisdefined)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type %s is only a shell", format_type_be(type)));
}

static Oid
io_param(const TypeFacts *row)
{
    return OidIsValid(row->typelem) ? row->typelem : row->oid;
}

void
getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    TypeFacts row;
    defined_type(type, &row);
    if (!OidIsValid(row.typinput))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no input function available for type %s", format_type_be(type)));
    *typInput = row.typinput;
    *typIOParam = io_param(&row);
}

void
getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    TypeFacts row;
    defined_type(type, &row);
    if (!OidIsValid(row.typoutput))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no output function available for type %s", format_type_be(type)));
    *typOutput = row.typoutput;
    *typIsVarlena = !row.typbyval && row.typlen == -1;
}

void
getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
    TypeFacts row;
    defined_type(type, &row);
    if (!OidIsValid(row.typreceive))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no binary input function available for type %s", format_type_be(type)));
    *typReceive = row.typreceive;
    *typIOParam = io_param(&row);
}

void
getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    TypeFacts row;
    defined_type(type, &row);
    if (!OidIsValid(row.typsend))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no binary output function available for type %s", format_type_be(type)));
    *typSend = row.typsend;
    *typIsVarlena = !row.typbyval && row.typlen == -1;
}

int16
get_typlen(Oid type_id)
{
    TypeFacts row;
    return read_type(type_id, &row) ? row.typlen : 0;
}

/* Fixed-length blank-padded character: its values take their maximum. */
#define BPCHAR_TYPE_OID 1042

int32
get_typavgwidth(Oid type_id, int32 typmod)
{
    int typlen = get_typlen(type_id);
    if (typlen > 0)
        return typlen;

    int32 maximum = type_maximum_size(type_id, typmod);
    if (maximum > 0) {
        if (type_id == BPCHAR_TYPE_OID)
            return maximum;
        if (maximum <= 32)
            return maximum;
        /* Values of a bounded type tend to fill half of what they may take past 32 bytes. */
        if (maximum < 1000)
            return 32 + (maximum - 32) / 2;
        return 32 + (1000 - 32) / 2;
    }
    return 32;
}

/* ----------------------------------------------------------------
 * Operators
 * ----------------------------------------------------------------
 */

Oid
get_op_rettype(Oid operator_id)
{
    return from_operator(operator_id, InvalidOid,
                         [](Form_qz_operator row) { return row->oprresult; });
}

Oid
get_commutator(Oid operator_id)
{
    return from_operator(operator_id, InvalidOid, [](Form_qz_operator row) { return row->oprcom; });
}

Oid
get_negator(Oid operator_id)
{
    return from_operator(operator_id, InvalidOid,
                         [](Form_qz_operator row) { return row->oprnegate; });
}

Oid
get_oprrest(Oid operator_id)
{
    return from_operator(operator_id, InvalidOid, [](Form_qz_operator row) { return row->oprrest; });
}

Oid
get_oprjoin(Oid operator_id)
{
    return from_operator(operator_id, InvalidOid, [](Form_qz_operator row) { return row->oprjoin; });
}

void
op_input_types(Oid operator_id, Oid *left_type, Oid *right_type)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPERATOR_BY_OID, ObjectIdGetDatum(operator_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", operator_id);
    Form_qz_operator row = (Form_qz_operator) GETSTRUCT(tuple);
    *left_type = row->oprleft;
    *right_type = row->oprright;
    ReleaseSysCache(tuple);
}

/* The implementing function of an operator that must have one. */
static Oid
required_operator_function(Oid operator_id)
{
    Oid function_id = from_operator(operator_id, InvalidOid,
                                    [](Form_qz_operator row) { return row->oprcode; });
    if (!OidIsValid(function_id))
        elog(ERROR, "operator %u does not exist", operator_id);
    return function_id;
}

bool
op_strict(Oid operator_id)
{
    return func_strict(required_operator_function(operator_id));
}

char
op_volatile(Oid operator_id)
{
    return func_volatile(required_operator_function(operator_id));
}

/* ----------------------------------------------------------------
 * Functions
 * ----------------------------------------------------------------
 */

/* Runs read on the function's row; missing is an error. */
template <typename Read>
static auto
from_required_function(Oid function_id, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);
    auto result = read((Form_qz_proc) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_func_namespace(Oid function_id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_proc) GETSTRUCT(tuple))->pronamespace;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_func_support(Oid function_id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_proc) GETSTRUCT(tuple))->prosupport;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_func_rettype(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->prorettype; });
}

int
get_func_nargs(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return (int) row->pronargs; });
}

Oid
get_func_signature(Oid function_id, Oid **argument_types, int *argument_count)
{
    return from_required_function(function_id, [&](Form_qz_proc row) {
        int count = row->proargtypes.dim1;
        *argument_types = (Oid *) palloc(Max(count, 1) * sizeof(Oid));
        memcpy(*argument_types, row->proargtypes.values, count * sizeof(Oid));
        *argument_count = count;
        return row->prorettype;
    });
}

Oid
get_func_variadictype(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->provariadic; });
}

bool
get_func_retset(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->proretset; });
}

char
get_func_prokind(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->prokind; });
}

bool
get_func_leakproof(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->proleakproof; });
}

bool
func_strict(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->proisstrict; });
}

char
func_volatile(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->provolatile; });
}

char
func_parallel(Oid function_id)
{
    return from_required_function(function_id, [](Form_qz_proc row) { return row->proparallel; });
}

/* ----------------------------------------------------------------
 * Operator classes
 * ----------------------------------------------------------------
 */

template <typename Read>
static auto
from_required_opclass(Oid opclass_id, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opclass_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for opclass %u", opclass_id);
    auto result = read((Form_qz_opclass) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_opclass_family(Oid opclass_id)
{
    return from_required_opclass(opclass_id, [](Form_qz_opclass row) { return row->opcfamily; });
}

Oid
get_opclass_input_type(Oid opclass_id)
{
    return from_required_opclass(opclass_id, [](Form_qz_opclass row) { return row->opcintype; });
}

Oid
get_opclass_method(Oid opclass_id)
{
    return from_required_opclass(opclass_id, [](Form_qz_opclass row) { return row->opcmethod; });
}

bool
get_opclass_opfamily_and_input_type(Oid opclass_id, Oid *family, Oid *input_type)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opclass_id));
    if (tuple == nullptr)
        return false;
    Form_qz_opclass row = (Form_qz_opclass) GETSTRUCT(tuple);
    *family = row->opcfamily;
    *input_type = row->opcintype;
    ReleaseSysCache(tuple);
    return true;
}

/* ----------------------------------------------------------------
 * Ranges
 * ----------------------------------------------------------------
 */

/* A column of the range row found by the range type (or by the multirange type). */
static Oid
range_row_oid(int cache_id, Oid type_id, Oid FormData_qz_range::*column)
{
    HeapTuple tuple = SearchSysCache1(cache_id, ObjectIdGetDatum(type_id));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_range) GETSTRUCT(tuple))->*column;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_range_subtype(Oid range_type)
{
    return range_row_oid(CACHE_RANGE_BY_TYPE, range_type, &FormData_qz_range::rngsubtype);
}

Oid
get_range_collation(Oid range_type)
{
    return range_row_oid(CACHE_RANGE_BY_TYPE, range_type, &FormData_qz_range::rngcollation);
}

Oid
get_range_multirange(Oid range_type)
{
    return range_row_oid(CACHE_RANGE_BY_TYPE, range_type, &FormData_qz_range::rngmultitypid);
}

Oid
get_multirange_range(Oid multirange_type)
{
    return range_row_oid(CACHE_RANGE_BY_MULTIRANGE, multirange_type,
                         &FormData_qz_range::rngtypid);
}

/* ----------------------------------------------------------------
 * Relations, schemas and names
 * ----------------------------------------------------------------
 */

/* A copy of the name at name_offset in the row's fixed part, or null without a row. */
static char *
row_name(int cache_id, Oid oid, size_t name_offset)
{
    if (!SysCacheInitialized())
        return nullptr;
    HeapTuple tuple = SearchSysCache1(cache_id, ObjectIdGetDatum(oid));
    if (tuple == nullptr)
        return nullptr;
    char *result = pstrdup(NameStr(*(NameData *) ((char *) GETSTRUCT(tuple) + name_offset)));
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_rel_type_id(Oid relid)
{
    const PlaceholderNamedRow *row = find_named(relation_rows, relation_row_count, relid);
    if (row != nullptr)
        return row->related;
    if (!SysCacheInitialized())
        return InvalidOid;
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_class) GETSTRUCT(tuple))->reltype;
    ReleaseSysCache(tuple);
    return result;
}

char *
get_rel_name(Oid relid)
{
    const PlaceholderNamedRow *row = find_named(relation_rows, relation_row_count, relid);
    if (row != nullptr)
        return pstrdup(row->name);
    return row_name(CACHE_CLASS_BY_OID, relid, offsetof(FormData_qz_class, relname));
}

char *
get_opname(Oid opno)
{
    const PlaceholderNamedRow *row = find_named(operator_rows, operator_row_count, opno);
    if (row != nullptr)
        return pstrdup(row->name);
    return row_name(CACHE_OPERATOR_BY_OID, opno, offsetof(FormData_qz_operator, oprname));
}

char *
get_func_name(Oid funcid)
{
    const PlaceholderNamedRow *row = find_named(function_rows, function_row_count, funcid);
    if (row != nullptr)
        return pstrdup(row->name);
    return row_name(CACHE_PROC_BY_OID, funcid, offsetof(FormData_qz_proc, proname));
}

char *
get_namespace_name(Oid nspid)
{
    const PlaceholderNamedRow *row = find_named(namespace_rows, namespace_row_count, nspid);
    if (row != nullptr)
        return pstrdup(row->name);
    return row_name(CACHE_NAMESPACE_BY_OID, nspid, offsetof(FormData_qz_namespace, nspname));
}

Oid
get_opcode(Oid opno)
{
    const PlaceholderNamedRow *row = find_named(operator_rows, operator_row_count, opno);
    if (row != nullptr)
        return row->related;
    if (!SysCacheInitialized())
        return InvalidOid;
    return from_operator(opno, InvalidOid, [](Form_qz_operator op) { return op->oprcode; });
}

/* ----------------------------------------------------------------
 * Operator families
 * ----------------------------------------------------------------
 */

Oid
get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
    Oid registered = find_family_member(opfamily, lefttype, righttype, strategy, false);
    if (OidIsValid(registered) || !SysCacheInitialized())
        return registered;
    HeapTuple tuple = SearchSysCache4(CACHE_AMOP_BY_STRATEGY, ObjectIdGetDatum(opfamily),
                                      ObjectIdGetDatum(lefttype), ObjectIdGetDatum(righttype),
                                      Int16GetDatum(strategy));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_amop) GETSTRUCT(tuple))->amopopr;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
    Oid registered = find_family_member(opfamily, lefttype, righttype, procnum, true);
    if (OidIsValid(registered) || !SysCacheInitialized())
        return registered;
    HeapTuple tuple = SearchSysCache4(CACHE_AMPROC_BY_NUMBER, ObjectIdGetDatum(opfamily),
                                      ObjectIdGetDatum(lefttype), ObjectIdGetDatum(righttype),
                                      Int16GetDatum(procnum));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_amproc) GETSTRUCT(tuple))->amproc;
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Indexes
 * ----------------------------------------------------------------
 */

Oid
get_index_column_opclass(Oid index_id, int attno)
{
    HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(index_id));
    if (tuple == nullptr)
        return InvalidOid;
    Form_qz_index row = (Form_qz_index) GETSTRUCT(tuple);
    Oid result = InvalidOid;
    /* Included columns past the key columns have no operator class. */
    if (attno >= 1 && attno <= row->indnkeyatts) {
        bool is_null;
        Datum classes = SysCacheGetAttr(CACHE_INDEX_BY_RELATION, tuple, Anum_qz_index_indclass,
                                        &is_null);
        if (!is_null)
            result = ((oidvector *) DatumGetPointer(classes))->values[attno - 1];
    }
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Operator-family reasoning
 * ----------------------------------------------------------------
 */

#define BTREE_AM_OID_LOOKUP 403
#define HASH_AM_OID_LOOKUP 405

/* Whether indexes of the method return rows in order. */
static bool
am_can_order(Oid am_id)
{
    switch (am_id) {
    case BTREE_AM_OID_LOOKUP:
        return true;
    case HASH_AM_OID_LOOKUP:
    case 783:  /* GiST */
    case 2742: /* GIN */
    case 4000: /* SP-GiST */
    case 3580: /* BRIN */
        return false;
    default: {
        IndexAmRoutine *routine = GetIndexAmRoutineByAmId(am_id, false);
        bool result = routine->amcanorder;
        pfree(routine);
        return result;
    }
    }
}

/* The compare type of a member row; unknown strategies give COMPARE_INVALID. */
static CompareType
member_compare_type(Form_qz_amop row)
{
    return IndexAmTranslateStrategy((StrategyNumber) row->amopstrategy, row->amopmethod,
                                    row->amopfamily, true);
}

/* The member rows of the operator, one reference held until ReleaseSysCacheList. */
static CatCacheList *
operator_members(Oid operator_id)
{
    return SearchSysCacheList1(CACHE_AMOP_BY_OPERATOR, ObjectIdGetDatum(operator_id));
}

static Form_qz_amop
member_row(CatCacheList *list, int i)
{
    return (Form_qz_amop) GETSTRUCT(&list->members[i]->tuple);
}

bool
get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *opcintype, CompareType *cmptype)
{
    *opfamily = InvalidOid;
    *opcintype = InvalidOid;
    *cmptype = COMPARE_INVALID;
    bool found = false;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members && !found; i++) {
        Form_qz_amop row = member_row(list, i);
        if (!am_can_order(row->amopmethod))
            continue;
        CompareType compare = member_compare_type(row);
        if ((compare == COMPARE_LT || compare == COMPARE_GT) &&
            row->amoplefttype == row->amoprighttype) {
            *opfamily = row->amopfamily;
            *opcintype = row->amoplefttype;
            *cmptype = compare;
            found = true;
        }
    }
    ReleaseSysCacheList(list);
    return found;
}

Oid
get_equality_op_for_ordering_op(Oid opno, bool *reverse)
{
    Oid family, input_type;
    CompareType compare;
    if (!get_ordering_op_properties(opno, &family, &input_type, &compare))
        return InvalidOid;
    Oid result = get_opfamily_member_for_cmptype(family, input_type, input_type, COMPARE_EQ);
    if (reverse != nullptr)
        *reverse = compare == COMPARE_GT;
    return result;
}

Oid
get_ordering_op_for_equality_op(Oid opno, bool use_lhs_type)
{
    Oid result = InvalidOid;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members && !OidIsValid(result); i++) {
        Form_qz_amop row = member_row(list, i);
        if (!am_can_order(row->amopmethod) || member_compare_type(row) != COMPARE_EQ)
            continue;
        Oid type = use_lhs_type ? row->amoplefttype : row->amoprighttype;
        result = get_opfamily_member_for_cmptype(row->amopfamily, type, type, COMPARE_LT);
    }
    ReleaseSysCacheList(list);
    return result;
}

List *
get_mergejoin_opfamilies(Oid opno)
{
    List *result = NIL;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members; i++) {
        Form_qz_amop row = member_row(list, i);
        if (am_can_order(row->amopmethod) && member_compare_type(row) == COMPARE_EQ)
            result = lappend_oid(result, row->amopfamily);
    }
    ReleaseSysCacheList(list);
    return result;
}

static OperatorIndexUse *
make_index_use(Form_qz_amop row, CompareType compare)
{
    OperatorIndexUse *use = (OperatorIndexUse *) palloc(sizeof(OperatorIndexUse));
    use->opfamily_id = row->amopfamily;
    use->cmptype = compare;
    use->oplefttype = row->amoplefttype;
    use->oprighttype = row->amoprighttype;
    return use;
}

List *
get_op_index_interpretation(Oid opno)
{
    List *result = NIL;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members; i++) {
        Form_qz_amop row = member_row(list, i);
        if (!am_can_order(row->amopmethod))
            continue;
        CompareType compare = member_compare_type(row);
        if (compare != COMPARE_INVALID)
            result = lappend(result, make_index_use(row, compare));
    }
    ReleaseSysCacheList(list);
    if (result != NIL)
        return result;

    /* An inequality is the negation of an equality the families know. */
    Oid negator = get_negator(opno);
    if (!OidIsValid(negator))
        return NIL;
    list = operator_members(negator);
    for (int i = 0; i < list->n_members; i++) {
        Form_qz_amop row = member_row(list, i);
        if (am_can_order(row->amopmethod) && member_compare_type(row) == COMPARE_EQ)
            result = lappend(result, make_index_use(row, COMPARE_NE));
    }
    ReleaseSysCacheList(list);
    return result;
}

Oid
get_opfamily_method(Oid opfamily)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPFAMILY_BY_OID, ObjectIdGetDatum(opfamily));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for operator family %u", opfamily);
    Oid result = ((Form_qz_opfamily) GETSTRUCT(tuple))->opfmethod;
    ReleaseSysCache(tuple);
    return result;
}

char *
get_opfamily_name(Oid opfamily, bool missing_ok)
{
    char *result = row_name(CACHE_OPFAMILY_BY_OID, opfamily,
                            offsetof(FormData_qz_opfamily, opfname));
    if (result == nullptr && !missing_ok)
        elog(ERROR, "cache lookup failed for operator family %u", opfamily);
    return result;
}

Oid
get_opfamily_member_for_cmptype(Oid opfamily, Oid lefttype, Oid righttype, CompareType cmptype)
{
    Oid am_id = get_opfamily_method(opfamily);
    StrategyNumber strategy = IndexAmTranslateCompareType(cmptype, am_id, opfamily, true);
    if (strategy == InvalidStrategy)
        return InvalidOid;
    return get_opfamily_member(opfamily, lefttype, righttype, (int16) strategy);
}

/* The member row of the operator in the family for that purpose, or null. */
static HeapTuple
family_member_row(Oid opno, Oid opfamily, bool ordering)
{
    return SearchSysCache3(CACHE_AMOP_BY_OPERATOR, ObjectIdGetDatum(opno),
                           CharGetDatum(ordering ? AMOP_ORDER : AMOP_SEARCH),
                           ObjectIdGetDatum(opfamily));
}

bool
op_in_opfamily(Oid opno, Oid opfamily)
{
    return SearchSysCacheExists3(CACHE_AMOP_BY_OPERATOR, ObjectIdGetDatum(opno),
                                 CharGetDatum(AMOP_SEARCH), ObjectIdGetDatum(opfamily));
}

int
get_op_opfamily_strategy(Oid opno, Oid opfamily)
{
    HeapTuple tuple = family_member_row(opno, opfamily, false);
    if (tuple == nullptr)
        return 0;
    int result = ((Form_qz_amop) GETSTRUCT(tuple))->amopstrategy;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_op_opfamily_sortfamily(Oid opno, Oid opfamily)
{
    HeapTuple tuple = family_member_row(opno, opfamily, true);
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_amop) GETSTRUCT(tuple))->amopsortfamily;
    ReleaseSysCache(tuple);
    return result;
}

void
get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering, int *strategy,
                           Oid *lefttype, Oid *righttype)
{
    HeapTuple tuple = family_member_row(opno, opfamily, ordering);
    if (tuple == nullptr)
        elog(ERROR, "operator %u is not a member of opfamily %u", opno, opfamily);
    Form_qz_amop row = (Form_qz_amop) GETSTRUCT(tuple);
    *strategy = row->amopstrategy;
    *lefttype = row->amoplefttype;
    *righttype = row->amoprighttype;
    ReleaseSysCache(tuple);
}

/* Whether some family holding op1 holds op2 too and its method vouches for the flag. */
static bool
ops_share_consistent_family(Oid op1, Oid op2, bool ordering)
{
    if (op1 == op2)
        return true;
    bool result = false;
    CatCacheList *list = operator_members(op1);
    for (int i = 0; i < list->n_members && !result; i++) {
        Form_qz_amop row = member_row(list, i);
        if (!op_in_opfamily(op2, row->amopfamily))
            continue;
        IndexAmRoutine *routine = GetIndexAmRoutineByAmId(row->amopmethod, false);
        result = ordering ? routine->amconsistentordering : routine->amconsistentequality;
        pfree(routine);
    }
    ReleaseSysCacheList(list);
    return result;
}

bool
equality_ops_are_compatible(Oid opno1, Oid opno2)
{
    return ops_share_consistent_family(opno1, opno2, false);
}

bool
comparison_ops_are_compatible(Oid opno1, Oid opno2)
{
    return ops_share_consistent_family(opno1, opno2, true);
}

bool
get_compatible_hash_operators(Oid opno, Oid *lhs_opno, Oid *rhs_opno)
{
    if (lhs_opno != nullptr)
        *lhs_opno = InvalidOid;
    if (rhs_opno != nullptr)
        *rhs_opno = InvalidOid;
    bool found = false;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members && !found; i++) {
        Form_qz_amop row = member_row(list, i);
        if (row->amopmethod != HASH_AM_OID_LOOKUP || row->amopstrategy != 1)
            continue;
        if (row->amoplefttype == row->amoprighttype) {
            if (lhs_opno != nullptr)
                *lhs_opno = opno;
            if (rhs_opno != nullptr)
                *rhs_opno = opno;
            found = true;
            break;
        }
        if (lhs_opno != nullptr) {
            *lhs_opno = get_opfamily_member(row->amopfamily, row->amoplefttype,
                                            row->amoplefttype, 1);
            if (!OidIsValid(*lhs_opno))
                continue;
            if (rhs_opno == nullptr) {
                found = true;
                break;
            }
        }
        if (rhs_opno != nullptr) {
            *rhs_opno = get_opfamily_member(row->amopfamily, row->amoprighttype,
                                            row->amoprighttype, 1);
            if (!OidIsValid(*rhs_opno)) {
                if (lhs_opno != nullptr)
                    *lhs_opno = InvalidOid;
                continue;
            }
            found = true;
        }
    }
    ReleaseSysCacheList(list);
    return found;
}

bool
get_op_hash_functions(Oid opno, Oid *lhs_procno, Oid *rhs_procno)
{
    if (lhs_procno != nullptr)
        *lhs_procno = InvalidOid;
    if (rhs_procno != nullptr)
        *rhs_procno = InvalidOid;
    bool found = false;
    CatCacheList *list = operator_members(opno);
    for (int i = 0; i < list->n_members && !found; i++) {
        Form_qz_amop row = member_row(list, i);
        if (row->amopmethod != HASH_AM_OID_LOOKUP || row->amopstrategy != 1)
            continue;
        if (lhs_procno != nullptr) {
            *lhs_procno = get_opfamily_proc(row->amopfamily, row->amoplefttype,
                                            row->amoplefttype, 1);
            if (!OidIsValid(*lhs_procno))
                continue;
            if (rhs_procno == nullptr) {
                found = true;
                break;
            }
            /* One lookup serves both sides of a single-type operator. */
            if (row->amoplefttype == row->amoprighttype) {
                *rhs_procno = *lhs_procno;
                found = true;
                break;
            }
        }
        if (rhs_procno != nullptr) {
            *rhs_procno = get_opfamily_proc(row->amopfamily, row->amoprighttype,
                                            row->amoprighttype, 1);
            if (!OidIsValid(*rhs_procno)) {
                if (lhs_procno != nullptr)
                    *lhs_procno = InvalidOid;
                continue;
            }
            found = true;
        }
    }
    ReleaseSysCacheList(list);
    return found;
}

/* The generic array and record equalities are decided by the type cache for the type. */
#define ARRAY_EQ_OP_LOOKUP 1070
#define RECORD_EQ_OP_LOOKUP 2988

bool
op_mergejoinable(Oid opno, Oid inputtype)
{
    if (opno == ARRAY_EQ_OP_LOOKUP || opno == RECORD_EQ_OP_LOOKUP) {
        TypeCacheRecord *entry = lookup_type_cache(inputtype, TCR_CMP_FUNCTION);
        return entry->cmp_function == (opno == ARRAY_EQ_OP_LOOKUP ? 382 : 2987);
    }
    return from_operator(opno, false, [](Form_qz_operator row) { return row->oprcanmerge; });
}

bool
op_hashjoinable(Oid opno, Oid inputtype)
{
    if (opno == ARRAY_EQ_OP_LOOKUP || opno == RECORD_EQ_OP_LOOKUP) {
        TypeCacheRecord *entry = lookup_type_cache(inputtype, TCR_HASH_FUNCTION);
        return entry->hash_function == (opno == ARRAY_EQ_OP_LOOKUP ? 626 : 6192);
    }
    return from_operator(opno, false, [](Form_qz_operator row) { return row->oprcanhash; });
}

/* ----------------------------------------------------------------
 * Type I/O and defaults
 * ----------------------------------------------------------------
 */

void
get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                 char *typalign, char *typdelim, Oid *typioparam, Oid *func)
{
    if (IsBootstrapProcessingMode()) {
        Oid input, output;
        boot_get_type_io_data(typid, typlen, typbyval, typalign, typdelim, typioparam, &input,
                              &output);
        switch (which_func) {
        case IOFunc_input:
            *func = input;
            break;
        case IOFunc_output:
            *func = output;
            break;
        default:
            elog(ERROR, "binary I/O not supported during bootstrap");
        }
        return;
    }
    TypeFacts row;
    required_type(typid, &row);
    *typlen = row.typlen;
    *typbyval = row.typbyval;
    *typalign = row.typalign;
    *typdelim = row.typdelim;
    *typioparam = io_param(&row);
    switch (which_func) {
    case IOFunc_input:
        *func = row.typinput;
        break;
    case IOFunc_output:
        *func = row.typoutput;
        break;
    case IOFunc_receive:
        *func = row.typreceive;
        break;
    case IOFunc_send:
        *func = row.typsend;
        break;
    }
}

Node *
get_typdefault(Oid typid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
    Form_qz_type row = (Form_qz_type) GETSTRUCT(tuple);
    Node *result = nullptr;
    bool is_null;
    Datum stored = SysCacheGetAttr(CACHE_TYPE_BY_OID, tuple, Anum_qz_type_typdefaultbin,
                                   &is_null);
    if (!is_null) {
        char *node_text = TextDatumGetCString(stored);
        result = (Node *) stringToNode(node_text);
        pfree(node_text);
    } else {
        stored = SysCacheGetAttr(CACHE_TYPE_BY_OID, tuple, Anum_qz_type_typdefault, &is_null);
        if (!is_null) {
            char *default_text = TextDatumGetCString(stored);
            Oid io_parameter = OidIsValid(row->typelem) ? row->typelem : row->oid;
            Datum value = OidInputFunctionCall(row->typinput, default_text, io_parameter, -1);
            result = (Node *) makeConst(typid, -1, row->typcollation, row->typlen, value, false,
                                        row->typbyval);
            pfree(default_text);
        }
    }
    ReleaseSysCache(tuple);
    return result;
}

const struct SubscriptRoutines *
getSubscriptingRoutines(Oid typid, Oid *typelemp)
{
    Oid handler = get_typsubscript(typid, typelemp);
    if (!OidIsValid(handler))
        return nullptr;
    return (const struct SubscriptRoutines *) DatumGetPointer(OidFunctionCall0Coll(handler,
                                                                                   InvalidOid));
}

/* ----------------------------------------------------------------
 * Relations
 * ----------------------------------------------------------------
 */

/* Runs read on the relation's row; missing gives the neutral answer. */
template <typename Result, typename Read>
static Result
from_relation(Oid relid, Result missing, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return missing;
    Result result = read((Form_qz_class) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

template <typename Read>
static auto
from_required_relation(Oid relid, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    auto result = read((Form_qz_class) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_rel_namespace(Oid relid)
{
    return from_relation(relid, InvalidOid, [](Form_qz_class row) { return row->relnamespace; });
}

char
get_rel_relkind(Oid relid)
{
    return from_relation(relid, '\0', [](Form_qz_class row) { return row->relkind; });
}

bool
get_rel_relispartition(Oid relid)
{
    return from_relation(relid, false, [](Form_qz_class row) { return row->relispartition; });
}

Oid
get_rel_tablespace(Oid relid)
{
    return from_relation(relid, InvalidOid, [](Form_qz_class row) { return row->reltablespace; });
}

char
get_rel_persistence(Oid relid)
{
    return from_required_relation(relid, [](Form_qz_class row) { return row->relpersistence; });
}

Oid
get_rel_relam(Oid relid)
{
    return from_required_relation(relid, [](Form_qz_class row) { return row->relam; });
}

Oid
get_relname_relid(const char *relname, Oid relnamespace)
{
    return GetSysCacheOid2(CACHE_CLASS_BY_NAME, 1, CStringGetDatum(relname),
                           ObjectIdGetDatum(relnamespace));
}

/* ----------------------------------------------------------------
 * Columns
 * ----------------------------------------------------------------
 */

#define Anum_qz_attribute_attoptions 23

/* The column's row, which must exist; the caller releases it. */
static HeapTuple
required_column(Oid relid, AttrNumber attnum)
{
    HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                      Int16GetDatum(attnum));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return tuple;
}

char *
get_attname(Oid relid, AttrNumber attnum, bool missing_ok)
{
    HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                      Int16GetDatum(attnum));
    if (tuple == nullptr) {
        if (missing_ok)
            return nullptr;
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    }
    char *result = pstrdup(NameStr(((Form_qz_attribute) GETSTRUCT(tuple))->attname));
    ReleaseSysCache(tuple);
    return result;
}

AttrNumber
get_attnum(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, attname);
    if (tuple == nullptr)
        return InvalidAttrNumber;
    AttrNumber result = ((Form_qz_attribute) GETSTRUCT(tuple))->attnum;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_atttype(Oid relid, AttrNumber attnum)
{
    HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                      Int16GetDatum(attnum));
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = ((Form_qz_attribute) GETSTRUCT(tuple))->atttypid;
    ReleaseSysCache(tuple);
    return result;
}

void
get_atttypetypmodcoll(Oid relid, AttrNumber attnum, Oid *typid, int32 *typmod, Oid *collid)
{
    HeapTuple tuple = required_column(relid, attnum);
    Form_qz_attribute row = (Form_qz_attribute) GETSTRUCT(tuple);
    *typid = row->atttypid;
    *typmod = row->atttypmod;
    *collid = row->attcollation;
    ReleaseSysCache(tuple);
}

char
get_attgenerated(Oid relid, AttrNumber attnum)
{
    HeapTuple tuple = required_column(relid, attnum);
    char result = ((Form_qz_attribute) GETSTRUCT(tuple))->attgenerated;
    ReleaseSysCache(tuple);
    return result;
}

Datum
get_attoptions(Oid relid, int16 attnum)
{
    HeapTuple tuple = required_column(relid, attnum);
    bool is_null;
    Datum options = SysCacheGetAttr(CACHE_ATTRIBUTE_BY_NUMBER, tuple,
                                    Anum_qz_attribute_attoptions, &is_null);
    Datum result = is_null ? (Datum) 0 : datumCopy(options, false, -1);
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Statistics
 * ----------------------------------------------------------------
 */

get_attavgwidth_hook_type get_attavgwidth_hook = nullptr;

int32
get_attavgwidth(Oid relid, AttrNumber attnum)
{
    if (get_attavgwidth_hook != nullptr) {
        int32 width = (*get_attavgwidth_hook)(relid, attnum);
        if (width > 0)
            return width;
    }
    HeapTuple tuple = SearchSysCache3(CACHE_STATISTIC_BY_COLUMN, ObjectIdGetDatum(relid),
                                      Int16GetDatum(attnum), BoolGetDatum(false));
    if (tuple == nullptr)
        return 0;
    int32 width = ((Form_qz_statistic) GETSTRUCT(tuple))->stawidth;
    ReleaseSysCache(tuple);
    return width > 0 ? width : 0;
}

bool
get_attstatsslot(AttStatsSlot *sslot, HeapTuple statstuple, int reqkind, Oid reqop, int flags)
{
    Form_qz_statistic row = (Form_qz_statistic) GETSTRUCT(statstuple);
    const int16 *kinds = &row->stakind1;
    const Oid *operators = &row->staop1;
    const Oid *collations = &row->stacoll1;

    memset(sslot, 0, sizeof(*sslot));
    int slot = 0;
    for (; slot < STATISTIC_NUM_SLOTS; slot++)
        if (kinds[slot] == reqkind && (!OidIsValid(reqop) || operators[slot] == reqop))
            break;
    if (slot >= STATISTIC_NUM_SLOTS)
        return false;
    sslot->slot_operator = operators[slot];
    sslot->slot_collation = collations[slot];

    if ((flags & SLOT_WANT_VALUES) != 0) {
        Datum stored = SysCacheGetAttrNotNull(CACHE_STATISTIC_BY_COLUMN, statstuple,
                                              Anum_qz_statistic_stavalues1 + slot);
        ArrayType *values = DatumGetArrayTypePCopy(stored);
        sslot->value_type = ARR_ELEMTYPE(values);
        int16 length;
        bool by_value;
        char align;
        get_typlenbyvalalign(sslot->value_type, &length, &by_value, &align);
        deconstruct_array(values, sslot->value_type, length, by_value, align, &sslot->values,
                          nullptr, &sslot->value_count);
        /* By-reference values point into the array copy, which must then stay. */
        if (by_value)
            pfree(values);
        else
            sslot->values_array = values;
    }
    if ((flags & SLOT_WANT_NUMBERS) != 0) {
        Datum stored = SysCacheGetAttrNotNull(CACHE_STATISTIC_BY_COLUMN, statstuple,
                                              Anum_qz_statistic_stanumbers1 + slot);
        ArrayType *numbers = DatumGetArrayTypePCopy(stored);
        int count = ARR_DIMS(numbers)[0];
        if (ARR_NDIM(numbers) != 1 || count <= 0 || ARR_HASNULL(numbers) ||
            ARR_ELEMTYPE(numbers) != FLOAT4OID)
            elog(ERROR, "stanumbers is not a 1-D float4 array");
        sslot->numbers = (float4 *) ARR_DATA_PTR(numbers);
        sslot->number_count = count;
        sslot->numbers_array = numbers;
    }
    return true;
}

void
free_attstatsslot(AttStatsSlot *sslot)
{
    if (sslot->values != nullptr)
        pfree(sslot->values);
    if (sslot->values_array != nullptr)
        pfree(sslot->values_array);
    if (sslot->numbers_array != nullptr)
        pfree(sslot->numbers_array);
}

/* ----------------------------------------------------------------
 * Other catalogs
 * ----------------------------------------------------------------
 */

Oid
get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok)
{
    Oid result = GetSysCacheOid2(CACHE_CAST_BY_TYPES, 1, ObjectIdGetDatum(sourcetypeid),
                                 ObjectIdGetDatum(targettypeid));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("cast from type %s to type %s does not exist",
                       format_type_be(sourcetypeid), format_type_be(targettypeid)));
    return result;
}

/* The collation row's fixed part, as far as these lookups read it. */
struct CollationFixedPart
{
    Oid oid;
    NameData collname;
    Oid collnamespace;
    Oid collowner;
    char collprovider;
    bool collisdeterministic;
};

char *
get_collation_name(Oid colloid)
{
    return row_name(CACHE_COLLATION_BY_OID, colloid, offsetof(CollationFixedPart, collname));
}

bool
get_collation_isdeterministic(Oid colloid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(colloid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for collation %u", colloid);
    bool result = ((CollationFixedPart *) GETSTRUCT(tuple))->collisdeterministic;
    ReleaseSysCache(tuple);
    return result;
}

char *
get_constraint_name(Oid conoid)
{
    return row_name(CACHE_CONSTRAINT_BY_OID, conoid, offsetof(FormData_qz_constraint, conname));
}

char
get_constraint_type(Oid conoid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(conoid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", conoid);
    char result = ((Form_qz_constraint) GETSTRUCT(tuple))->contype;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_constraint_index(Oid conoid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CONSTRAINT_BY_OID, ObjectIdGetDatum(conoid));
    if (tuple == nullptr)
        return InvalidOid;
    Form_qz_constraint row = (Form_qz_constraint) GETSTRUCT(tuple);
    Oid result = InvalidOid;
    if (row->contype == CONSTRAINT_PRIMARY || row->contype == CONSTRAINT_UNIQUE ||
        row->contype == CONSTRAINT_EXCLUSION)
        result = row->conindid;
    ReleaseSysCache(tuple);
    return result;
}

template <typename Read>
static auto
from_required_index(Oid index_oid, Read read)
{
    HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(index_oid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", index_oid);
    auto result = read((Form_qz_index) GETSTRUCT(tuple));
    ReleaseSysCache(tuple);
    return result;
}

bool
get_index_isvalid(Oid index_oid)
{
    return from_required_index(index_oid, [](Form_qz_index row) { return row->indisvalid; });
}

bool
get_index_isclustered(Oid index_oid)
{
    return from_required_index(index_oid, [](Form_qz_index row) { return row->indisclustered; });
}

bool
get_index_isreplident(Oid index_oid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(index_oid));
    if (tuple == nullptr)
        return false;
    bool result = ((Form_qz_index) GETSTRUCT(tuple))->indisreplident;
    ReleaseSysCache(tuple);
    return result;
}

char *
get_language_name(Oid langoid, bool missing_ok)
{
    char *result = row_name(CACHE_LANGUAGE_BY_OID, langoid,
                            offsetof(FormData_qz_language, lanname));
    if (result == nullptr && !missing_ok)
        elog(ERROR, "cache lookup failed for language %u", langoid);
    return result;
}

char *
get_namespace_name_or_temp(Oid nspid)
{
    if (isTempNamespace(nspid))
        return pstrdup("qz_temp");
    return get_namespace_name(nspid);
}

/* The two catalogs' rows start {oid, ...} with the name where these offsets say. */
struct PublicationFixedPart
{
    Oid oid;
    NameData pubname;
};

struct SubscriptionFixedPart
{
    Oid oid;
    Oid subdbid;
    XLogRecPtr subskiplsn;
    NameData subname;
};

Oid
get_publication_oid(const char *pubname, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_PUBLICATION_BY_NAME, 1, CStringGetDatum(pubname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("publication \"%s\" does not exist", pubname));
    return result;
}

char *
get_publication_name(Oid pubid, bool missing_ok)
{
    char *result = row_name(CACHE_PUBLICATION_BY_OID, pubid,
                            offsetof(PublicationFixedPart, pubname));
    if (result == nullptr && !missing_ok)
        elog(ERROR, "cache lookup failed for publication %u", pubid);
    return result;
}

Oid
get_subscription_oid(const char *subname, bool missing_ok)
{
    Oid result = GetSysCacheOid2(CACHE_SUBSCRIPTION_BY_NAME, 1, ObjectIdGetDatum(MyDatabaseId),
                                 CStringGetDatum(subname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("subscription \"%s\" does not exist", subname));
    return result;
}

char *
get_subscription_name(Oid subid, bool missing_ok)
{
    char *result = row_name(CACHE_SUBSCRIPTION_BY_OID, subid,
                            offsetof(SubscriptionFixedPart, subname));
    if (result == nullptr && !missing_ok)
        elog(ERROR, "cache lookup failed for subscription %u", subid);
    return result;
}

/* The transform function of the row, when the type is one the routine asked transforms for. */
static Oid
transform_function(Oid typid, Oid langid, List *trftypes, bool from_sql)
{
    if (!list_member_oid(trftypes, typid))
        return InvalidOid;
    HeapTuple tuple = SearchSysCache2(CACHE_TRANSFORM_BY_TYPE_LANGUAGE, ObjectIdGetDatum(typid),
                                      ObjectIdGetDatum(langid));
    if (tuple == nullptr)
        return InvalidOid;
    Form_qz_transform row = (Form_qz_transform) GETSTRUCT(tuple);
    Oid result = from_sql ? row->trffromsql : row->trftosql;
    ReleaseSysCache(tuple);
    return result;
}

Oid
get_transform_fromsql(Oid typid, Oid langid, List *trftypes)
{
    return transform_function(typid, langid, trftypes, true);
}

Oid
get_transform_tosql(Oid typid, Oid langid, List *trftypes)
{
    return transform_function(typid, langid, trftypes, false);
}
