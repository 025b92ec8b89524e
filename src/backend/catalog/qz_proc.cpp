/*
 * qz_proc.cpp
 *    Function rows: ProcedureCreate checks a routine's signature, writes or replaces its
 *    qz_proc row under fixed compatibility rules, records its dependencies and calls its
 *    language's validator; and the validators of the built-in languages internal, C and SQL.
 *
 * Relies on indexing.cpp to write rows, on the function cache by (name, argument types,
 * schema) to find an existing routine, and on dependency.cpp for its dependencies.
 *
 * Invariants: nothing is written before every signature check has passed; on the replace
 * path every compatibility check precedes the update, and the identifier, owner and
 * privileges of the routine are kept.
 *
 * PLACEHOLDER until parse analysis exists: with check_function_bodies on, the SQL validator
 * parses a body given as text for syntax only; it neither analyses the statements nor checks
 * the result type against the last statement.
 * PLACEHOLDER until default privileges exist: a new routine gets no privileges.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_language.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_transform.h"
#include "catalog/qz_type.h"
#include "funcapi.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "parser/parse_coerce.h"
#include "parser/parser.h"
#include "utils/acl.h"
#include "tcop/pquery.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#define ProcedureOidIndexIdProc ((Oid) 2690)
#define SQLlanguageIdProc ((Oid) 14)
#define FUNC_MAX_ARGS_PROC 100

/* ----------------------------------------------------------------
 * Signature checks
 * ----------------------------------------------------------------
 */

/* Errors when the result (or an output argument) type cannot come from the inputs. */
static void
check_result_type(Oid resultType, const Oid *parameterTypes, int parameterCount)
{
    char *detail = check_valid_polymorphic_signature(resultType, parameterTypes, parameterCount);
    if (detail != nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                errmsg("cannot determine result data type"), errdetail_internal("%s", detail));
    detail = check_valid_internal_signature(resultType, parameterTypes, parameterCount);
    if (detail != nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                errmsg("unsafe use of pseudo-type \"internal\""),
                errdetail_internal("%s", detail));
}

/* The element type of a VARIADIC argument of the type. */
static Oid
variadic_element_type(Oid argType)
{
    switch (argType) {
        case ANYOID:
            return ANYOID;
        case ANYARRAYOID:
            return ANYELEMENTOID;
        case ANYCOMPATIBLEARRAYOID:
            return ANYCOMPATIBLEOID;
        default: {
            Oid element = get_element_type(argType);
            if (!OidIsValid(element))
                elog(ERROR, "variadic parameter is not an array");
            return element;
        }
    }
}

/* The drop command the hints of the replace errors name, chosen by the new kind. */
static const char *
drop_command_for(char prokind)
{
    if (prokind == PROKIND_PROCEDURE)
        return "DROP PROCEDURE";
    if (prokind == PROKIND_AGGREGATE)
        return "DROP AGGREGATE";
    return "DROP FUNCTION";
}

/* The signature text of a routine, for hints. */
static char *
routine_signature(Oid procOid)
{
    return format_procedure(procOid);
}

/* ----------------------------------------------------------------
 * The replace path
 * ----------------------------------------------------------------
 */

/* The old routine's default expressions, read back from their node text. */
static List *
old_defaults(HeapTuple oldtup)
{
    bool isnull;
    Datum proargdefaults =
        SysCacheGetAttr(CACHE_PROC_BY_NAME, oldtup, Anum_qz_proc_proargdefaults, &isnull);
    if (isnull)
        return NIL;
    List *defaults = (List *) stringToNode(TextDatumGetCString(proargdefaults));
    Assert(IsA(defaults, List));
    return defaults;
}

/*
 * Errors unless the existing routine may be replaced by the new definition: same owner,
 * kind and result, the same row type from OUT arguments, no input argument renamed, no
 * default removed or retyped.
 */
static void
check_replacement(HeapTuple oldtup, const char *procedureName, bool returnsSet, Oid returnType,
                  Oid proowner, char prokind, Datum allParameterTypes, Datum parameterModes,
                  Datum parameterNames, List *parameterDefaults)
{
    Form_qz_proc oldproc = (Form_qz_proc) GETSTRUCT(oldtup);

    if (!object_ownercheck(ProcedureRelationId, oldproc->oid, proowner))
        aclcheck_error(ACLCHECK_NOT_OWNER, OBJTYPE_FUNCTION, procedureName);

    if (oldproc->prokind != prokind) {
        const char *detail = nullptr;
        switch (oldproc->prokind) {
            case PROKIND_AGGREGATE:
                detail = "\"%s\" is an aggregate function.";
                break;
            case PROKIND_FUNCTION:
                detail = "\"%s\" is a function.";
                break;
            case PROKIND_PROCEDURE:
                detail = "\"%s\" is a procedure.";
                break;
            case PROKIND_WINDOW:
                detail = "\"%s\" is a window function.";
                break;
        }
        if (detail != nullptr)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("cannot change routine kind"), errdetail(detail, procedureName));
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change routine kind"));
    }

    const char *dropcmd = drop_command_for(prokind);
    char *signature = routine_signature(oldproc->oid);

    if (returnType != oldproc->prorettype || returnsSet != oldproc->proretset)
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                prokind == PROKIND_PROCEDURE
                    ? errmsg("cannot change whether a procedure has output parameters")
                    : errmsg("cannot change return type of existing function"),
                errhint("Use %s %s first.", dropcmd, signature));

    if (returnType == RECORDOID) {
        TupleDesc olddesc = build_function_result_tupdesc_t(oldtup);
        TupleDesc newdesc = build_function_result_tupdesc_d(prokind, allParameterTypes,
                                                            parameterModes, parameterNames);
        bool same = olddesc == nullptr ? newdesc == nullptr
                                       : newdesc != nullptr && equalRowTypes(olddesc, newdesc);
        if (!same)
            ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("cannot change return type of existing function"),
                    errdetail("Row type defined by OUT parameters is different."),
                    errhint("Use %s %s first.", dropcmd, signature));
    }

    bool isnull;
    Datum proargnames =
        SysCacheGetAttr(CACHE_PROC_BY_NAME, oldtup, Anum_qz_proc_proargnames, &isnull);
    if (!isnull) {
        Datum proargmodes =
            SysCacheGetAttr(CACHE_PROC_BY_NAME, oldtup, Anum_qz_proc_proargmodes, &isnull);
        if (isnull)
            proargmodes = PointerGetDatum(nullptr);
        char **old_arg_names;
        char **new_arg_names;
        int n_old_arg_names = get_func_input_arg_names(proargnames, proargmodes, &old_arg_names);
        int n_new_arg_names =
            get_func_input_arg_names(parameterNames, parameterModes, &new_arg_names);
        for (int j = 0; j < n_old_arg_names; j++) {
            if (old_arg_names[j] == nullptr || old_arg_names[j][0] == '\0')
                continue;
            if (j >= n_new_arg_names || new_arg_names[j] == nullptr ||
                strcmp(old_arg_names[j], new_arg_names[j]) != 0)
                ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot change name of input parameter \"%s\"",
                               old_arg_names[j]),
                        errhint("Use %s %s first.", dropcmd, signature));
        }
    }

    if (oldproc->pronargdefaults != 0) {
        if (list_length(parameterDefaults) < oldproc->pronargdefaults)
            ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("cannot remove parameter defaults from existing function"),
                    errhint("Use %s %s first.", dropcmd, signature));
        List *oldDefaults = old_defaults(oldtup);
        /* The old defaults are compared with the last ones of the new list. */
        int offset = list_length(parameterDefaults) - list_length(oldDefaults);
        for (int i = 0; i < list_length(oldDefaults); i++) {
            Node *oldDef = (Node *) list_nth(oldDefaults, i);
            Node *newDef = (Node *) list_nth(parameterDefaults, offset + i);
            if (exprType(oldDef) != exprType(newDef))
                ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot change data type of existing parameter default value"),
                        errhint("Use %s %s first.", dropcmd, signature));
        }
    }
    pfree(signature);
}

/* ----------------------------------------------------------------
 * ProcedureCreate
 * ----------------------------------------------------------------
 */

/* The values of an array that must be one-dimensional, non-empty and without nulls. */
static bool
is_plain_vector(ArrayType *array, Oid elemtype)
{
    return ARR_NDIM(array) == 1 && ARR_DIMS(array)[0] > 0 && !ARR_HASNULL(array) &&
           ARR_ELEMTYPE(array) == elemtype;
}

ObjectAddress
ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet,
                Oid returnType, Oid proowner, Oid languageObjectId, Oid languageValidator,
                const char *prosrc, const char *probin, Node *prosqlbody, char prokind,
                bool security_definer, bool isLeakProof, bool isStrict, char volatility,
                char parallel, oidvector *parameterTypes, Datum allParameterTypes,
                Datum parameterModes, Datum parameterNames, List *parameterDefaults,
                Datum trftypes, List *trfoids, Datum proconfig, Oid prosupport, float4 procost,
                float4 prorows)
{
    Assert(prosrc != nullptr);
    int parameterCount = parameterTypes->dim1;
    if (parameterCount < 0 || parameterCount > FUNC_MAX_ARGS_PROC)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                errmsg_plural("functions cannot have more than %d argument",
                              "functions cannot have more than %d arguments", FUNC_MAX_ARGS_PROC,
                              FUNC_MAX_ARGS_PROC));

    int allParamCount;
    const Oid *allParams;
    if (allParameterTypes != PointerGetDatum(nullptr)) {
        ArrayType *allParamArray = (ArrayType *) DatumGetPointer(allParameterTypes);
        if (!is_plain_vector(allParamArray, OIDOID))
            elog(ERROR, "allParameterTypes is not a 1-D Oid array");
        allParamCount = ARR_DIMS(allParamArray)[0];
        allParams = (const Oid *) ARR_DATA_PTR(allParamArray);
        Assert(allParamCount >= parameterCount);
    } else {
        allParamCount = parameterCount;
        allParams = parameterTypes->values;
    }

    const char *paramModes = nullptr;
    if (parameterModes != PointerGetDatum(nullptr)) {
        ArrayType *modesArray = (ArrayType *) DatumGetPointer(parameterModes);
        if (ARR_NDIM(modesArray) != 1 || ARR_DIMS(modesArray)[0] != allParamCount ||
            ARR_HASNULL(modesArray) || ARR_ELEMTYPE(modesArray) != CHAROID)
            elog(ERROR, "parameterModes is not a 1-D char array");
        paramModes = (const char *) ARR_DATA_PTR(modesArray);
    }

    check_result_type(returnType, parameterTypes->values, parameterCount);
    if (allParameterTypes != PointerGetDatum(nullptr) && paramModes != nullptr) {
        for (int i = 0; i < allParamCount; i++) {
            if (paramModes[i] == PROARGMODE_IN || paramModes[i] == PROARGMODE_VARIADIC)
                continue;
            check_result_type(allParams[i], parameterTypes->values, parameterCount);
        }
    }

    Oid variadicType = InvalidOid;
    if (paramModes != nullptr) {
        for (int i = 0; i < allParamCount; i++) {
            switch (paramModes[i]) {
                case PROARGMODE_IN:
                case PROARGMODE_INOUT:
                    if (OidIsValid(variadicType))
                        elog(ERROR, "variadic parameter must be last");
                    break;
                case PROARGMODE_OUT:
                    /* A procedure's OUT arguments are passed in the call too. */
                    if (OidIsValid(variadicType) && prokind == PROKIND_PROCEDURE)
                        elog(ERROR, "variadic parameter must be last");
                    break;
                case PROARGMODE_TABLE:
                    break;
                case PROARGMODE_VARIADIC:
                    if (OidIsValid(variadicType))
                        elog(ERROR, "variadic parameter must be last");
                    variadicType = variadic_element_type(allParams[i]);
                    break;
                default:
                    elog(ERROR, "invalid parameter mode '%c'", paramModes[i]);
                    break;
            }
        }
    }

    /* The row, all 30 columns; every one is replaced on the replace path but three. */
    Datum values[Natts_qz_proc];
    bool nulls[Natts_qz_proc];
    bool replaces[Natts_qz_proc];
    for (int i = 0; i < Natts_qz_proc; i++) {
        nulls[i] = false;
        values[i] = (Datum) 0;
        replaces[i] = true;
    }
    NameData procname;
    namestrcpy(&procname, procedureName);
    values[Anum_qz_proc_proname - 1] = PointerGetDatum(&procname);
    values[Anum_qz_proc_pronamespace - 1] = ObjectIdGetDatum(procNamespace);
    values[Anum_qz_proc_proowner - 1] = ObjectIdGetDatum(proowner);
    values[Anum_qz_proc_prolang - 1] = ObjectIdGetDatum(languageObjectId);
    values[Anum_qz_proc_procost - 1] = Float4GetDatum(procost);
    values[Anum_qz_proc_prorows - 1] = Float4GetDatum(prorows);
    values[Anum_qz_proc_provariadic - 1] = ObjectIdGetDatum(variadicType);
    values[Anum_qz_proc_prosupport - 1] = ObjectIdGetDatum(prosupport);
    values[Anum_qz_proc_prokind - 1] = CharGetDatum(prokind);
    values[Anum_qz_proc_prosecdef - 1] = BoolGetDatum(security_definer);
    values[Anum_qz_proc_proleakproof - 1] = BoolGetDatum(isLeakProof);
    values[Anum_qz_proc_proisstrict - 1] = BoolGetDatum(isStrict);
    values[Anum_qz_proc_proretset - 1] = BoolGetDatum(returnsSet);
    values[Anum_qz_proc_provolatile - 1] = CharGetDatum(volatility);
    values[Anum_qz_proc_proparallel - 1] = CharGetDatum(parallel);
    values[Anum_qz_proc_pronargs - 1] = UInt16GetDatum(parameterCount);
    values[Anum_qz_proc_pronargdefaults - 1] = UInt16GetDatum(list_length(parameterDefaults));
    values[Anum_qz_proc_prorettype - 1] = ObjectIdGetDatum(returnType);
    values[Anum_qz_proc_proargtypes - 1] = PointerGetDatum(parameterTypes);
    values[Anum_qz_proc_proallargtypes - 1] = allParameterTypes;
    nulls[Anum_qz_proc_proallargtypes - 1] = allParameterTypes == PointerGetDatum(nullptr);
    values[Anum_qz_proc_proargmodes - 1] = parameterModes;
    nulls[Anum_qz_proc_proargmodes - 1] = parameterModes == PointerGetDatum(nullptr);
    values[Anum_qz_proc_proargnames - 1] = parameterNames;
    nulls[Anum_qz_proc_proargnames - 1] = parameterNames == PointerGetDatum(nullptr);
    if (parameterDefaults != NIL)
        values[Anum_qz_proc_proargdefaults - 1] =
            PointerGetDatum(cstring_to_text(nodeToString(parameterDefaults)));
    else
        nulls[Anum_qz_proc_proargdefaults - 1] = true;
    values[Anum_qz_proc_protrftypes - 1] = trftypes;
    nulls[Anum_qz_proc_protrftypes - 1] = trftypes == PointerGetDatum(nullptr);
    values[Anum_qz_proc_prosrc - 1] = PointerGetDatum(cstring_to_text(prosrc));
    if (probin != nullptr)
        values[Anum_qz_proc_probin - 1] = PointerGetDatum(cstring_to_text(probin));
    else
        nulls[Anum_qz_proc_probin - 1] = true;
    if (prosqlbody != nullptr)
        values[Anum_qz_proc_prosqlbody - 1] =
            PointerGetDatum(cstring_to_text(nodeToString(prosqlbody)));
    else
        nulls[Anum_qz_proc_prosqlbody - 1] = true;
    values[Anum_qz_proc_proconfig - 1] = proconfig;
    nulls[Anum_qz_proc_proconfig - 1] = proconfig == PointerGetDatum(nullptr);
    /* No default privileges yet: the owner's implicit rights stand for them. */
    nulls[Anum_qz_proc_proacl - 1] = true;

    Relation rel = table_open(ProcedureRelationId, RowExclusiveLock);
    TupleDesc tupDesc = RelationGetDescr(rel);

    HeapTuple oldtup = SearchSysCache3(CACHE_PROC_BY_NAME, PointerGetDatum(&procname),
                                       PointerGetDatum(parameterTypes),
                                       ObjectIdGetDatum(procNamespace));
    bool is_update = false;
    HeapTuple tup;
    if (((oldtup) != nullptr)) {
        if (!replace)
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_FUNCTION),
                    errmsg("function \"%s\" already exists with same argument types",
                           procedureName));
        check_replacement(oldtup, procedureName, returnsSet, returnType, proowner, prokind,
                          allParameterTypes, parameterModes, parameterNames, parameterDefaults);

        replaces[Anum_qz_proc_oid - 1] = false;
        replaces[Anum_qz_proc_proowner - 1] = false;
        replaces[Anum_qz_proc_proacl - 1] = false;
        tup = heap_modify_tuple(oldtup, tupDesc, values, nulls, replaces);
        CatalogTupleUpdate(rel, &tup->self, tup);
        ReleaseSysCache(oldtup);
        is_update = true;
    } else {
        Oid newOid = GetNewOidWithIndex(rel, ProcedureOidIndexIdProc, Anum_qz_proc_oid);
        values[Anum_qz_proc_oid - 1] = ObjectIdGetDatum(newOid);
        tup = heap_form_tuple(tupDesc, values, nulls);
        CatalogTupleInsert(rel, tup);
    }
    Oid retval = ((Form_qz_proc) GETSTRUCT(tup))->oid;

    /* A replaced routine records its dependencies again, extension membership apart. */
    if (is_update)
        deleteDependencyRecordsFor(ProcedureRelationId, retval, true);

    ObjectAddress myself;
    ObjectAddressSet(myself, ProcedureRelationId, retval);

    ObjectAddressList *addrs = new_object_addresses();
    ObjectAddress referenced;
    ObjectAddressSet(referenced, NamespaceRelationId, procNamespace);
    add_exact_object_address(&referenced, addrs);
    ObjectAddressSet(referenced, LanguageRelationId, languageObjectId);
    add_exact_object_address(&referenced, addrs);
    ObjectAddressSet(referenced, TypeRelationId, returnType);
    add_exact_object_address(&referenced, addrs);
    for (int i = 0; i < allParamCount; i++) {
        ObjectAddressSet(referenced, TypeRelationId, allParams[i]);
        add_exact_object_address(&referenced, addrs);
    }
    ListCell *lc;
    foreach (lc, trfoids) {
        ObjectAddressSet(referenced, TransformRelationId, lfirst_oid(lc));
        add_exact_object_address(&referenced, addrs);
    }
    if (OidIsValid(prosupport)) {
        ObjectAddressSet(referenced, ProcedureRelationId, prosupport);
        add_exact_object_address(&referenced, addrs);
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);

    if (languageObjectId == SQLlanguageIdProc && prosqlbody != nullptr)
        recordDependencyOnExpr(&myself, prosqlbody, NIL, DEPENDENCY_NORMAL);
    if (parameterDefaults != NIL)
        recordDependencyOnExpr(&myself, (Node *) parameterDefaults, NIL, DEPENDENCY_NORMAL);

    /* Owner and privileges do not change on replace: their shared rows stand. */
    if (!is_update)
        recordDependencyOnOwner(ProcedureRelationId, retval, proowner);
    recordDependencyOnCurrentExtension(&myself, is_update);

    heap_freetuple(tup);
    InvokeObjectPostCreateHook(ProcedureRelationId, retval, 0);
    table_close(rel, NoLock);

    if (OidIsValid(languageValidator)) {
        CommandCounterIncrement();

        /* The routine's own settings apply while its body is checked, and only then. */
        ArrayType *set_items = nullptr;
        int save_nestlevel = 0;
        if (check_function_bodies && proconfig != PointerGetDatum(nullptr)) {
            set_items = (ArrayType *) DatumGetPointer(proconfig);
            save_nestlevel = NewGUCNestLevel();
            ProcessGUCArray(set_items, superuser() ? QZC_SUSET : QZC_USERSET, QZC_S_SESSION,
                            ACTION_SAVE);
        }
        OidFunctionCall1Coll(languageValidator, InvalidOid, ObjectIdGetDatum(retval));
        if (set_items != nullptr)
            AtEOXact_GUC(true, save_nestlevel);
    }
    return myself;
}

/* ----------------------------------------------------------------
 * Validators of the built-in languages
 * ----------------------------------------------------------------
 */

/* A copy of the routine's source text; ERROR when the routine is gone. */
static char *
routine_source(Oid funcoid, HeapTuple *tuple_out)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcoid));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for function %u", funcoid);
    Datum tmp = SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, tuple, Anum_qz_proc_prosrc);
    *tuple_out = tuple;
    return TextDatumGetCString(tmp);
}

Datum
fmgr_internal_validator(QZ_FUNCTION_ARGS)
{
    Oid funcoid = QZ_GETARG_OID(0);
    if (!CheckFunctionValidatorAccess(fcinfo->lookup->function_id, funcoid))
        QZ_RETURN_VOID();

    /* Checked whatever check_function_bodies says: a wrong name can never work. */
    HeapTuple tuple;
    char *prosrc = routine_source(funcoid, &tuple);
    if (fmgr_internal_function(prosrc) == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("there is no built-in function named \"%s\"", prosrc));
    ReleaseSysCache(tuple);
    QZ_RETURN_VOID();
}

Datum
fmgr_c_validator(QZ_FUNCTION_ARGS)
{
    Oid funcoid = QZ_GETARG_OID(0);
    if (!CheckFunctionValidatorAccess(fcinfo->lookup->function_id, funcoid))
        QZ_RETURN_VOID();

    HeapTuple tuple;
    char *prosrc = routine_source(funcoid, &tuple);
    Datum tmp = SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, tuple, Anum_qz_proc_probin);
    char *probin = TextDatumGetCString(tmp);

    void *libraryhandle;
    (void) load_external_function(probin, prosrc, true, &libraryhandle);
    (void) fetch_finfo_record(libraryhandle, prosrc);
    ReleaseSysCache(tuple);
    QZ_RETURN_VOID();
}

/* What the error callback of the SQL validator knows of the routine being checked. */
typedef struct SqlFunctionParseErrorArg
{
    const char *proname;
    const char *prosrc;
} SqlFunctionParseErrorArg;

/*
 * Moves the position of a report raised inside the body onto the CREATE statement; where
 * that cannot be done, names the routine instead.
 */
static void
sql_function_parse_error_callback(void *arg)
{
    const SqlFunctionParseErrorArg *callback_arg = (const SqlFunctionParseErrorArg *) arg;
    if (!function_parse_error_transpose(callback_arg->prosrc))
        errcontext("SQL function \"%s\"", callback_arg->proname);
}

/*
 * Whether the literal at literal (just past its opening quote) spells prosrc and then
 * closes. The cursor is a 1-based character position in prosrc; each escape character the
 * literal holds before it moves it one place further in the literal.
 */
static bool
match_prosrc_to_literal(const char *prosrc, const char *literal, int cursorpos,
                        int *newcursorpos)
{
    int newcp = cursorpos;
    /* Characters of prosrc still before the cursor once the current one is passed. */
    cursorpos--;
    while (*prosrc != '\0') {
        cursorpos--;
        if (*literal == '\\') {
            literal++;
            if (cursorpos > 0)
                newcp++;
        } else if (*literal == '\'') {
            if (literal[1] != '\'')
                return false;
            literal++;
            if (cursorpos > 0)
                newcp++;
        }
        int chlen = qz_mblen(prosrc);
        if (strncmp(prosrc, literal, chlen) != 0)
            return false;
        prosrc += chlen;
        literal += chlen;
    }
    if (*literal != '\'' || literal[1] == '\'')
        return false;
    *newcursorpos = newcp;
    return true;
}

/*
 * The position in the statement text of the cursor position inside prosrc, when the body
 * occurs in the text exactly once as a dollar-quoted or single-quoted literal; 0 otherwise.
 */
static int
match_prosrc_to_query(const char *prosrc, const char *queryText, int cursorpos)
{
    int prosrclen = (int) strlen(prosrc);
    int querylen = (int) strlen(queryText);
    int matchpos = 0;
    for (int curpos = 0; curpos < querylen - prosrclen; curpos++) {
        int newcursorpos = 0;
        if (queryText[curpos] == '$' && strncmp(prosrc, &queryText[curpos + 1], prosrclen) == 0 &&
            queryText[curpos + 1 + prosrclen] == '$') {
            /* A body found twice cannot tell which one the error is in. */
            if (matchpos != 0)
                return 0;
            matchpos = qz_mbstrlen_with_len(queryText, curpos + 1) + cursorpos;
        } else if (queryText[curpos] == '\'' &&
                   match_prosrc_to_literal(prosrc, &queryText[curpos + 1], cursorpos,
                                           &newcursorpos)) {
            if (matchpos != 0)
                return 0;
            matchpos = qz_mbstrlen_with_len(queryText, curpos + 1) + newcursorpos;
        }
    }
    return matchpos;
}

bool
function_parse_error_transpose(const char *prosrc)
{
    int origerrposition = geterrposition();
    if (origerrposition <= 0) {
        origerrposition = getinternalerrposition();
        if (origerrposition <= 0)
            return false;
    }

    int newerrposition = -1;
    if (ActivePortal != nullptr && ActivePortal->status == PORTAL_ACTIVE)
        newerrposition =
            match_prosrc_to_query(prosrc, ActivePortal->source_text, origerrposition);

    if (newerrposition > 0) {
        errposition(newerrposition);
        internalerrposition(0);
        internalerrquery(nullptr);
    } else {
        /* Reported against the body itself, as an internal query. */
        errposition(0);
        internalerrposition(origerrposition);
        internalerrquery(prosrc);
    }
    return true;
}

Datum
fmgr_sql_validator(QZ_FUNCTION_ARGS)
{
    Oid funcoid = QZ_GETARG_OID(0);
    if (!CheckFunctionValidatorAccess(fcinfo->lookup->function_id, funcoid))
        QZ_RETURN_VOID();

    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcoid));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for function %u", funcoid);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(tuple);

    if (get_typtype(proc->prorettype) == TYPTYPE_PSEUDO && proc->prorettype != RECORDOID &&
        proc->prorettype != VOIDOID && !IsPolymorphicType(proc->prorettype))
        ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                errmsg("SQL functions cannot return type %s", format_type_be(proc->prorettype)));

    for (int i = 0; i < proc->pronargs; i++) {
        Oid argtype = proc->proargtypes.values[i];
        if (get_typtype(argtype) == TYPTYPE_PSEUDO && !IsPolymorphicType(argtype))
            ereport(ERROR, errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("SQL functions cannot have arguments of type %s",
                           format_type_be(argtype)));
    }

    /* Off (as when restoring a dump), a body naming objects that do not exist yet stays. */
    if (check_function_bodies) {
        bool isnull;
        (void) SysCacheGetAttr(CACHE_PROC_BY_OID, tuple, Anum_qz_proc_prosqlbody, &isnull);
        if (isnull) {
            Datum tmp = SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, tuple, Anum_qz_proc_prosrc);
            char *prosrc = TextDatumGetCString(tmp);
            SqlFunctionParseErrorArg callback_arg = {pstrdup(NameStr(proc->proname)), prosrc};

            ErrorContextFrame sqlerrcontext;
            sqlerrcontext.callback = sql_function_parse_error_callback;
            sqlerrcontext.arg = &callback_arg;
            sqlerrcontext.previous = error_context_stack;
            error_context_stack = &sqlerrcontext;
            (void) raw_parser(prosrc, PARSE_MODE_DEFAULT);
            error_context_stack = sqlerrcontext.previous;
        }
    }
    ReleaseSysCache(tuple);
    QZ_RETURN_VOID();
}

List *
oid_array_to_list(Datum datum)
{
    ArrayType *array = DatumGetArrayTypeP(datum);
    Datum *values;
    bool *nulls;
    int nelems;
    deconstruct_array_builtin(array, OIDOID, &values, &nulls, &nelems);
    List *result = NIL;
    for (int i = 0; i < nelems; i++)
        result = lappend_oid(result, DatumGetObjectId(values[i]));
    return result;
}
