/*
 * parse_oper.cpp
 *    What an operator name means for given operand types, and the OpExpr and
 *    ScalarArrayOpExpr nodes of analysed expressions; the stricter lookup for callers that
 *    cannot accept run-time conversions; a type's default ordering and equality operators;
 *    operators found by exact operand types for commands that name them; the operator
 *    signature text of messages.
 *
 * Relies on the operator lookup of catalog/namespace (search path order), on the candidate
 * selection of parse_func and on parse_coerce for operand conversion.
 *
 * Resolutions are remembered in a per-process cache keyed by the operator name, the two
 * operand types and the search path (or the named schema). Invariants: an entry is written
 * only after the operator's row was found; any change to the operator or cast catalogs
 * empties the cache, because either can change what a name resolves to.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_type.h"
#include "lib/stringinfo.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

Oid
LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError,
               int location)
{
    Oid result = OpernameGetOprid(opername, oprleft, oprright);
    if (OidIsValid(result))
        return result;
    if (noError)
        return InvalidOid;
    if (!OidIsValid(oprright))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("postfix operators are not supported"),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("operator does not exist: %s", op_signature_string(opername, oprleft, oprright)),
            parser_errposition(pstate, location));
    return InvalidOid;
}

/* An operand type name; a null one (NONE) is no operand. */
static Oid
operand_type(const TypeName *type_name, bool noError)
{
    if (type_name == nullptr)
        return InvalidOid;
    return LookupTypeNameOid(nullptr, type_name, noError);
}

Oid
LookupOperWithArgs(ObjectWithArgs *oper, bool noError)
{
    Assert(list_length(oper->objargs) == 2);
    Oid left = operand_type((const TypeName *) list_nth(oper->objargs, 0), noError);
    Oid right = operand_type((const TypeName *) list_nth(oper->objargs, 1), noError);
    return LookupOperName(nullptr, oper->objname, left, right, noError, -1);
}

const char *
op_signature_string(List *op, Oid arg1, Oid arg2)
{
    StringInfoData text;

    initStringInfo(&text);
    if (OidIsValid(arg1))
        appendStringInfo(&text, "%s ", format_type_be(arg1));
    appendStringInfoString(&text, NameListToString(op));
    appendStringInfo(&text, " %s", format_type_be(arg2));
    return text.data;
}

/* ----------------------------------------------------------------
 * The operator lookup cache
 * ----------------------------------------------------------------
 */

constexpr int MAX_CACHED_PATH_LEN = 16;

/* Zero-filled before it is set, so that it hashes and compares as raw bytes. */
typedef struct OperatorLookupKey
{
    char oprname[NAMEDATALEN];
    Oid left_arg;  /* invalid for a prefix operator */
    Oid right_arg;
    Oid search_path[MAX_CACHED_PATH_LEN];
} OperatorLookupKey;

typedef struct OperatorCacheEntry
{
    OperatorLookupKey key;
    Oid opr_oid;
} OperatorCacheEntry;

static DynamicHashTable *OprCacheHash = nullptr;

/* Every change to operators or casts may change what a name resolves to: forget all. */
static void
InvalidateOprCacheCallBack(Datum arg, int cache_id, uint32 hash_value)
{
    (void) arg;
    (void) cache_id;
    (void) hash_value;
    if (OprCacheHash == nullptr)
        return;
    HashScanStatus status;
    hash_seq_init(&status, OprCacheHash);
    OperatorCacheEntry *entry;
    while ((entry = (OperatorCacheEntry *) hash_seq_search(&status)) != nullptr) {
        if (hash_search(OprCacheHash, &entry->key, HASHACT_REMOVE, nullptr) == nullptr)
            elog(ERROR, "hash table corrupted");
    }
}

/*
 * Fills the key; false when the lookup cannot be cached (a search path longer than the
 * key holds). An unknown schema is an ERROR at the operator's position.
 */
static bool
make_oper_cache_key(ParseState *pstate, OperatorLookupKey *key, List *opname, Oid ltypeId,
                    Oid rtypeId, int location)
{
    char *schemaname;
    char *opername;

    DeconstructQualifiedName(opname, &schemaname, &opername);
    memset(key, 0, sizeof(OperatorLookupKey));
    strlcpy(key->oprname, opername, NAMEDATALEN);
    key->left_arg = ltypeId;
    key->right_arg = rtypeId;

    if (schemaname != nullptr) {
        ParseCallbackState position;
        setup_parser_errposition_callback(&position, pstate, location);
        key->search_path[0] = LookupExplicitNamespace(schemaname, false);
        cancel_parser_errposition_callback(&position);
        return true;
    }
    return fetch_search_path_array(key->search_path, MAX_CACHED_PATH_LEN) <=
           MAX_CACHED_PATH_LEN;
}

static Oid
find_oper_cache_entry(const OperatorLookupKey *key)
{
    if (OprCacheHash == nullptr) {
        HashControl control = {};
        control.key_size = sizeof(OperatorLookupKey);
        control.entry_size = sizeof(OperatorCacheEntry);
        OprCacheHash = hash_create("Operator lookup cache", 256, &control,
                                   HASHFLAG_ELEM | HASHFLAG_BLOBS);
        CacheRegisterSyscacheCallback(CACHE_OPERATOR_BY_NAME, InvalidateOprCacheCallBack,
                                      (Datum) 0);
        CacheRegisterSyscacheCallback(CACHE_CAST_BY_TYPES, InvalidateOprCacheCallBack,
                                      (Datum) 0);
    }
    OperatorCacheEntry *entry =
        (OperatorCacheEntry *) hash_search(OprCacheHash, key, HASHACT_FIND, nullptr);
    return entry != nullptr ? entry->opr_oid : InvalidOid;
}

static void
make_oper_cache_entry(const OperatorLookupKey *key, Oid opr_oid)
{
    Assert(OprCacheHash != nullptr);
    OperatorCacheEntry *entry =
        (OperatorCacheEntry *) hash_search(OprCacheHash, key, HASHACT_ENTER, nullptr);
    entry->opr_oid = opr_oid;
}

/* ----------------------------------------------------------------
 * Resolution
 * ----------------------------------------------------------------
 */

/* What a resolution found when it found no operator. */
enum class OperatorLookup
{
    found,
    not_found,
    ambiguous,
};

Oid
oprid(Operator op)
{
    return ((Form_qz_operator) GETSTRUCT(op))->oid;
}

Oid
oprfuncid(Operator op)
{
    return ((Form_qz_operator) GETSTRUCT(op))->oprcode;
}

/*
 * The exact operator: an untyped operand facing a typed one is taken to be of that type,
 * and when that type is a domain its base type is tried on both sides too.
 */
static Oid
binary_oper_exact(List *opname, Oid arg1, Oid arg2)
{
    bool was_unknown = false;
    if (arg1 == UNKNOWNOID && arg2 != InvalidOid) {
        arg1 = arg2;
        was_unknown = true;
    } else if (arg2 == UNKNOWNOID && arg1 != InvalidOid) {
        arg2 = arg1;
        was_unknown = true;
    }
    Oid result = OpernameGetOprid(opname, arg1, arg2);
    if (OidIsValid(result))
        return result;
    if (was_unknown) {
        Oid basetype = getBaseType(arg1);
        if (basetype != arg1) {
            result = OpernameGetOprid(opname, basetype, basetype);
            if (OidIsValid(result))
                return result;
        }
    }
    return InvalidOid;
}

/* The one candidate the operand types select, by the rules of function calls. */
static OperatorLookup
oper_select_candidate(int nargs, Oid *input_typeids, FuncCandidateList candidates,
                      Oid *operOid)
{
    FuncCandidateList survivors;
    int ncandidates = func_match_argtypes(nargs, input_typeids, candidates, &survivors);
    *operOid = InvalidOid;
    if (ncandidates == 0)
        return OperatorLookup::not_found;
    if (ncandidates == 1) {
        *operOid = survivors->oid;
        return OperatorLookup::found;
    }
    FuncCandidateList best = func_select_candidate(nargs, input_typeids, survivors);
    if (best == nullptr)
        return OperatorLookup::ambiguous;
    *operOid = best->oid;
    return OperatorLookup::found;
}

[[noreturn]] static void
op_error(ParseState *pstate, List *op, Oid arg1, Oid arg2, OperatorLookup outcome,
         int location)
{
    if (outcome == OperatorLookup::ambiguous)
        ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                errmsg("operator is not unique: %s", op_signature_string(op, arg1, arg2)),
                errhint("Could not choose a best candidate operator. You might need to add "
                        "explicit type casts."),
                parser_errposition(pstate, location));
    if (OidIsValid(arg1) && OidIsValid(arg2))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("operator does not exist: %s", op_signature_string(op, arg1, arg2)),
                errhint("No operator matches the given name and argument types. You might "
                        "need to add explicit type casts."),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("operator does not exist: %s", op_signature_string(op, arg1, arg2)),
            errhint("No operator matches the given name and argument type. You might need to "
                    "add an explicit type cast."),
            parser_errposition(pstate, location));
    qz_unreachable();
}

/* The catalog row of an operator found by identifier, or null when it vanished. */
static Operator
operator_row(Oid operOid)
{
    return SearchSysCache1(CACHE_OPERATOR_BY_OID, ObjectIdGetDatum(operOid));
}

Operator
oper(ParseState *pstate, List *opname, Oid ltypeId, Oid rtypeId, bool noError, int location)
{
    OperatorLookupKey key;
    bool key_ok = make_oper_cache_key(pstate, &key, opname, ltypeId, rtypeId, location);
    if (key_ok) {
        Oid cached = find_oper_cache_entry(&key);
        if (OidIsValid(cached)) {
            Operator tuple = operator_row(cached);
            if (tuple != nullptr)
                return tuple;
        }
    }

    OperatorLookup outcome = OperatorLookup::not_found;
    Oid operOid = binary_oper_exact(opname, ltypeId, rtypeId);
    if (OidIsValid(operOid)) {
        outcome = OperatorLookup::found;
    } else {
        FuncCandidateList candidates = OpernameGetCandidates(opname, 'b', false);
        if (candidates != nullptr) {
            /* An absent operand is taken to be of the other's type. */
            if (!OidIsValid(rtypeId))
                rtypeId = ltypeId;
            else if (!OidIsValid(ltypeId))
                ltypeId = rtypeId;
            Oid inputOids[2] = {ltypeId, rtypeId};
            outcome = oper_select_candidate(2, inputOids, candidates, &operOid);
        }
    }

    Operator tuple = nullptr;
    if (OidIsValid(operOid))
        tuple = operator_row(operOid);
    if (tuple != nullptr) {
        if (key_ok)
            make_oper_cache_entry(&key, operOid);
    } else if (!noError) {
        op_error(pstate, opname, ltypeId, rtypeId,
                 outcome == OperatorLookup::ambiguous ? outcome : OperatorLookup::not_found,
                 location);
    }
    return tuple;
}

Operator
left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location)
{
    OperatorLookupKey key;
    bool key_ok = make_oper_cache_key(pstate, &key, op, InvalidOid, arg, location);
    if (key_ok) {
        Oid cached = find_oper_cache_entry(&key);
        if (OidIsValid(cached)) {
            Operator tuple = operator_row(cached);
            if (tuple != nullptr)
                return tuple;
        }
    }

    OperatorLookup outcome = OperatorLookup::not_found;
    Oid operOid = OpernameGetOprid(op, InvalidOid, arg);
    if (OidIsValid(operOid)) {
        outcome = OperatorLookup::found;
    } else {
        FuncCandidateList candidates = OpernameGetCandidates(op, 'l', false);
        if (candidates != nullptr) {
            /* The operand is the right one: the selection reads the first slot. */
            for (FuncCandidateList candidate = candidates; candidate != nullptr;
                 candidate = candidate->next)
                candidate->args[0] = candidate->args[1];
            /* Selected even when alone, so that a candidate that cannot take it is refused. */
            outcome = oper_select_candidate(1, &arg, candidates, &operOid);
        }
    }

    Operator tuple = nullptr;
    if (OidIsValid(operOid))
        tuple = operator_row(operOid);
    if (tuple != nullptr) {
        if (key_ok)
            make_oper_cache_entry(&key, operOid);
    } else if (!noError) {
        op_error(pstate, op, InvalidOid, arg,
                 outcome == OperatorLookup::ambiguous ? outcome : OperatorLookup::not_found,
                 location);
    }
    return tuple;
}

Operator
compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError, int location)
{
    Operator optup = oper(pstate, op, arg1, arg2, noError, location);
    if (optup == nullptr)
        return nullptr;
    Form_qz_operator opform = (Form_qz_operator) GETSTRUCT(optup);
    if (IsBinaryCoercible(arg1, opform->oprleft) && IsBinaryCoercible(arg2, opform->oprright))
        return optup;
    ReleaseSysCache(optup);
    if (!noError)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("operator requires run-time type coercion: %s",
                       op_signature_string(op, arg1, arg2)),
                parser_errposition(pstate, location));
    return nullptr;
}

Oid
compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError)
{
    Operator optup = compatible_oper(nullptr, op, arg1, arg2, noError, -1);
    if (optup == nullptr)
        return InvalidOid;
    Oid result = oprid(optup);
    ReleaseSysCache(optup);
    return result;
}

/* ----------------------------------------------------------------
 * Operator expressions
 * ----------------------------------------------------------------
 */

[[noreturn]] static void
report_shell_operator(ParseState *pstate, List *opname, Form_qz_operator opform, int location)
{
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
            errmsg("operator is only a shell: %s",
                   op_signature_string(opname, opform->oprleft, opform->oprright)),
            parser_errposition(pstate, location));
    qz_unreachable();
}

Node *
make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, Node *last_srf,
        int location)
{
    if (rtree == nullptr)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("postfix operators are not supported"));

    Oid ltypeId = ltree != nullptr ? exprType(ltree) : InvalidOid;
    Oid rtypeId = exprType(rtree);
    Operator tup = ltree == nullptr ? left_oper(pstate, opname, rtypeId, false, location)
                                    : oper(pstate, opname, ltypeId, rtypeId, false, location);
    Form_qz_operator opform = (Form_qz_operator) GETSTRUCT(tup);
    OpExpr *result;
    try {
        if (!OidIsValid(opform->oprcode))
            report_shell_operator(pstate, opname, opform, location);

        Oid actual_arg_types[2];
        Oid declared_arg_types[2];
        int nargs;
        List *args;
        if (ltree == nullptr) {
            args = list_make1(rtree);
            actual_arg_types[0] = rtypeId;
            declared_arg_types[0] = opform->oprright;
            nargs = 1;
        } else {
            args = list_make2(ltree, rtree);
            actual_arg_types[0] = ltypeId;
            actual_arg_types[1] = rtypeId;
            declared_arg_types[0] = opform->oprleft;
            declared_arg_types[1] = opform->oprright;
            nargs = 2;
        }

        Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types,
                                                       nargs, opform->oprresult, false);
        make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

        result = makeNode(OpExpr);
        result->opno = oprid(tup);
        result->opfuncid = opform->oprcode;
        result->opresulttype = rettype;
        result->opretset = get_func_retset(opform->oprcode);
        result->args = args;
        result->location = location;

        if (result->opretset) {
            check_srf_call_placement(pstate, last_srf, location);
            pstate->lastSrf = (Node *) result;
        }
    } catch (...) {
        ReleaseSysCache(tup);
        throw;
    }
    ReleaseSysCache(tup);
    return (Node *) result;
}

/* Whether a declared type is one of the polymorphic ones the array side keeps as it is. */
static bool
is_polymorphic_right_type(Oid type)
{
    switch (type) {
        case ANYELEMENTOID:
        case ANYARRAYOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
        case ANYRANGEOID:
        case ANYMULTIRANGEOID:
        case ANYCOMPATIBLEOID:
        case ANYCOMPATIBLEARRAYOID:
        case ANYCOMPATIBLENONARRAYOID:
        case ANYCOMPATIBLERANGEOID:
        case ANYCOMPATIBLEMULTIRANGEOID:
            return true;
        default:
            return false;
    }
}

Node *
make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree,
                     int location)
{
    Oid ltypeId = exprType(ltree);
    Oid atypeId = exprType(rtree);
    Oid rtypeId;

    /* An untyped array literal is looked up as unknown, so it takes the other side's type. */
    if (atypeId == UNKNOWNOID) {
        rtypeId = UNKNOWNOID;
    } else {
        rtypeId = get_base_element_type(atypeId);
        if (!OidIsValid(rtypeId))
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("op ANY/ALL (array) requires array on right side"),
                    parser_errposition(pstate, location));
    }

    Operator tup = oper(pstate, opname, ltypeId, rtypeId, false, location);
    Form_qz_operator opform = (Form_qz_operator) GETSTRUCT(tup);
    ScalarArrayOpExpr *result;
    try {
        if (!OidIsValid(opform->oprcode))
            report_shell_operator(pstate, opname, opform, location);

        Oid actual_arg_types[2] = {ltypeId, rtypeId};
        Oid declared_arg_types[2] = {opform->oprleft, opform->oprright};
        Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, 2,
                                                       opform->oprresult, false);
        if (rettype != BOOLOID)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("op ANY/ALL (array) requires operator to yield boolean"),
                    parser_errposition(pstate, location));
        if (get_func_retset(opform->oprcode))
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("op ANY/ALL (array) requires operator not to return a set"),
                    parser_errposition(pstate, location));

        /* The right side is an array again: of the declared element type, or its own. */
        if (is_polymorphic_right_type(declared_arg_types[1])) {
            declared_arg_types[1] = atypeId;
        } else {
            Oid array_type = get_array_type(declared_arg_types[1]);
            if (!OidIsValid(array_type))
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("could not find array type for data type %s",
                               format_type_be(declared_arg_types[1])),
                        parser_errposition(pstate, location));
            declared_arg_types[1] = array_type;
        }
        actual_arg_types[1] = atypeId;

        List *args = list_make2(ltree, rtree);
        make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

        result = makeNode(ScalarArrayOpExpr);
        result->opno = oprid(tup);
        result->opfuncid = opform->oprcode;
        result->hashfuncid = InvalidOid;
        result->negfuncid = InvalidOid;
        result->useOr = useOr;
        result->args = args;
        result->location = location;
    } catch (...) {
        ReleaseSysCache(tup);
        throw;
    }
    ReleaseSysCache(tup);
    return (Node *) result;
}

void
get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT, Oid *ltOpr,
                         Oid *eqOpr, Oid *gtOpr, bool *isHashable)
{
    int flags = TCR_LT_OPERATOR | TCR_EQ_OPERATOR | TCR_GT_OPERATOR;
    if (isHashable != nullptr)
        flags |= TCR_HASH_FUNCTION;
    TypeCacheRecord *typentry = lookup_type_cache(argtype, flags);

    if ((needLT && !OidIsValid(typentry->lt_operator)) ||
        (needGT && !OidIsValid(typentry->gt_operator)))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("could not identify an ordering operator for type %s",
                       format_type_be(argtype)),
                errhint("Use an explicit ordering operator or modify the query."));
    if (needEQ && !OidIsValid(typentry->eq_operator))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("could not identify an equality operator for type %s",
                       format_type_be(argtype)));

    if (ltOpr != nullptr)
        *ltOpr = typentry->lt_operator;
    if (eqOpr != nullptr)
        *eqOpr = typentry->eq_operator;
    if (gtOpr != nullptr)
        *gtOpr = typentry->gt_operator;
    if (isHashable != nullptr)
        *isHashable = OidIsValid(typentry->hash_function);
}
