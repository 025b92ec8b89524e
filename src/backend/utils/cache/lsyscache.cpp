/*
 * lsyscache.cpp
 *    Small catalog lookups: single properties of types, relations, operators and functions.
 *
 * Each lookup reads one row through the system caches, copies out what it needs and releases
 * the row, so callers never hold cache references. A missing row gives a neutral answer or
 * the "cache lookup failed" error, as each function says.
 *
 * PLACEHOLDER for the lookups of types, relations, schemas and of operator and function
 * names, until the rows of those catalogs exist: they answer from a few rows registered by
 * their callers (tests), kept in fixed process-local tables; an object without a row does
 * not exist. The messages are those of the real lookups. There are no range types.
 * Operator-family members and support procedures likewise answer from registered rows. The
 * lookups of operators, functions and operator classes below read the system caches.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#define PLACEHOLDER_ROWS 64
#define RECORD_TYPE_OID 2249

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

Oid
get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
    return find_family_member(opfamily, lefttype, righttype, strategy, false);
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

/* The row of a type the caller requires to exist. */
static const PlaceholderTypeRow *
required_type(Oid typid)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(typid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
    return row;
}

void
get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    const PlaceholderTypeRow *row = required_type(typid);
    *typlen = row->typlen;
    *typbyval = row->typbyval;
}

void
get_typlenbyvalalign(Oid type_id, int16 *length, bool *by_value, char *align)
{
    const PlaceholderTypeRow *row = required_type(type_id);
    *length = row->typlen;
    *by_value = row->typbyval;
    *align = row->typalign != '\0' ? row->typalign : 'i';
}

char
get_typstorage(Oid type_id)
{
    const PlaceholderTypeRow *row = required_type(type_id);
    return row->typstorage != '\0' ? row->typstorage : 'p';
}

char
get_typtype(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    return row != nullptr ? row->typtype : '\0';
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
    /* A chain of domains ends at a non-domain; the row count bounds a malformed cycle. */
    for (int depth = 0; depth <= PLACEHOLDER_ROWS; depth++) {
        const PlaceholderTypeRow *row = required_type(type_id);
        if (row->typtype != 'd')
            return type_id;
        /* The innermost domain's typmod is the one that applies to the base type. */
        *typmod = row->typtypmod;
        type_id = row->typbasetype;
    }
    elog(ERROR, "cache lookup failed for type %u", type_id);
}

Oid
get_array_type(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    return row != nullptr ? row->typarray : InvalidOid;
}

Oid
get_element_type(Oid type_id)
{
    /* Only a true array type has an element type: one subscripted as an array. */
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    if (row == nullptr || !row->standard_subscript || row->typlen != -1)
        return InvalidOid;
    return row->typelem;
}

Oid
get_base_element_type(Oid type_id)
{
    if (placeholder_catalog_type(type_id) == nullptr)
        return InvalidOid;
    return get_element_type(getBaseType(type_id));
}

Oid
get_range_subtype(Oid range_type)
{
    return InvalidOid;
}

Oid
get_range_multirange(Oid range_type)
{
    return InvalidOid;
}

Oid
get_multirange_range(Oid multirange_type)
{
    return InvalidOid;
}

Oid
get_typcollation(Oid typid)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(typid);
    return row != nullptr ? row->typcollation : InvalidOid;
}

Oid
get_rel_type_id(Oid relid)
{
    const PlaceholderNamedRow *row = find_named(relation_rows, relation_row_count, relid);
    return row != nullptr ? row->related : InvalidOid;
}

char *
get_rel_name(Oid relid)
{
    const PlaceholderNamedRow *row = find_named(relation_rows, relation_row_count, relid);
    return row != nullptr ? pstrdup(row->name) : nullptr;
}

bool
type_is_rowtype(Oid typid)
{
    if (typid == RECORD_TYPE_OID)
        return true;
    /* Domains are followed to their base type; a chain of domains ends at a non-domain. */
    const PlaceholderTypeRow *row = placeholder_catalog_type(typid);
    for (int depth = 0; row != nullptr && row->typtype == 'd' && depth < PLACEHOLDER_ROWS; depth++)
        row = placeholder_catalog_type(row->typbasetype);
    return row != nullptr && row->typtype == 'c';
}

char *
get_opname(Oid opno)
{
    const PlaceholderNamedRow *row = find_named(operator_rows, operator_row_count, opno);
    return row != nullptr ? pstrdup(row->name) : nullptr;
}

char *
get_func_name(Oid funcid)
{
    const PlaceholderNamedRow *row = find_named(function_rows, function_row_count, funcid);
    return row != nullptr ? pstrdup(row->name) : nullptr;
}

char *
get_namespace_name(Oid nspid)
{
    const PlaceholderNamedRow *row = find_named(namespace_rows, namespace_row_count, nspid);
    return row != nullptr ? pstrdup(row->name) : nullptr;
}

Oid
get_opcode(Oid opno)
{
    const PlaceholderNamedRow *row = find_named(operator_rows, operator_row_count, opno);
    return row != nullptr ? row->related : InvalidOid;
}

Oid
get_promoted_array_type(Oid typid)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(typid);
    if (row == nullptr)
        return InvalidOid;
    if (row->typarray != InvalidOid)
        return row->typarray;
    if (row->typelem != InvalidOid && row->standard_subscript)
        return typid;
    return InvalidOid;
}

/* The shared checks of the I/O lookups: the row exists and is not a shell. */
static const PlaceholderTypeRow *
defined_type(Oid type)
{
    const PlaceholderTypeRow *row = required_type(type);
    if (!row->typisdefined)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type %s is only a shell", row->name));
    return row;
}

void
getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    const PlaceholderTypeRow *row = defined_type(type);
    if (row->typinput == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no input function available for type %s", row->name));
    *typInput = row->typinput;
    *typIOParam = row->typelem != InvalidOid ? row->typelem : type;
}

void
getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    const PlaceholderTypeRow *row = defined_type(type);
    if (row->typoutput == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no output function available for type %s", row->name));
    *typOutput = row->typoutput;
    *typIsVarlena = !row->typbyval && row->typlen == -1;
}

void
getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    const PlaceholderTypeRow *row = defined_type(type);
    if (row->typsend == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("no binary output function available for type %s", row->name));
    *typSend = row->typsend;
    *typIsVarlena = !row->typbyval && row->typlen == -1;
}

Oid
get_index_column_opclass(Oid index_id, int attno)
{
    /* No index rows are registered yet. */
    return InvalidOid;
}

/* Only registered support procedures exist. */
Oid
get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
    return find_family_member(opfamily, lefttype, righttype, procnum, true);
}

int16
get_typlen(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    return row != nullptr ? row->typlen : 0;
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
