/*
 * fmgr.cpp
 *    Resolution of function identifiers into lookup records, the C-function cache, the
 *    security-definer wrapper and the access check of language validators.
 *
 * A built-in function is resolved from the built-in table alone: one bounds test and two
 * array reads, no catalog access, no allocation. Every other function is resolved from its
 * catalog row by language: internal aliases by symbol name, C functions through the module
 * loader and the C-function cache, SQL functions to the SQL-function executor, procedural
 * languages to their call handler. Functions that are security definers, carry SET clauses
 * or that a module's hook asks for get the wrapper as their entry; the real function is
 * resolved on the wrapper's first call.
 *
 * Invariants: function_id is written last, so a record whose identifier is valid is
 * complete and a failed resolution leaves it 0; a C-function cache entry is used only while
 * the catalog row it was made from (same inserting transaction, same address) is current.
 */
#include "norvex.h"

#include "access/htup.h"
#include "catalog/qz_language.h"
#include "catalog/qz_proc.h"
#include "executor/functions.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/qz_list.h"
#include "qzstat.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/fmgrtab.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

needs_fmgr_hook_type needs_fmgr_hook = nullptr;
fmgr_hook_type fmgr_hook = nullptr;

/* A C function resolved once per process and catalog row. */
typedef struct CFunctionCacheEntry
{
    Oid function_id;                /* key */
    TransactionId row_xmin;         /* inserting transaction of the catalog row */
    ItemPointerData row_tid;        /* the row's address */
    QzFunction entry;               /* the function's address */
    const FunctionInfoRecord *info; /* its information record */
} CFunctionCacheEntry;

static DynamicHashTable *CFuncHash = nullptr;

/* What the security-definer wrapper keeps in the outer lookup record's extra. */
typedef struct SecurityDefinerCache
{
    FunctionLookup lookup; /* the real function, resolved with security ignored */
    Oid owner_id;          /* owner to run as when prosecdef is set, else 0 */
    List *setting_names;   /* from proconfig, in array order; all null without it */
    List *setting_handles;
    List *setting_values;
    Datum hook_arg;        /* private state of fmgr_hook */
} SecurityDefinerCache;

/* Kept out of line so that the built-in fast path stays a leaf without a frame. */
qz_attribute_noinline static void fmgr_info_from_catalog(Oid function_id,
                                                         FunctionLookup *lookup,
                                                         bool ignore_security);
static void fmgr_info_C_lang(Oid function_id, FunctionLookup *lookup, HeapTuple proc_tuple);
static void fmgr_info_other_lang(Oid function_id, FunctionLookup *lookup,
                                 HeapTuple proc_tuple);
static bool needs_security_wrapper(Oid function_id, Form_qz_proc proc, HeapTuple proc_tuple);

/* ----------------------------------------------------------------
 * The built-in table
 * ----------------------------------------------------------------
 */
static inline const BuiltinFunction *
builtin_row(Oid id)
{
    if (id > fmgr_last_builtin_oid)
        return nullptr;
    uint16 position = fmgr_builtin_oid_index[id];
    if (position == InvalidOidBuiltinMapping)
        return nullptr;
    return &fmgr_builtins[position];
}

const BuiltinFunction *
fmgr_isbuiltin(Oid id)
{
    return builtin_row(id);
}

const BuiltinFunction *
fmgr_lookupByName(const char *name)
{
    for (int32 i = 0; i < fmgr_nbuiltins; i++) {
        if (strcmp(name, fmgr_builtins[i].symbol_name) == 0)
            return &fmgr_builtins[i];
    }
    return nullptr;
}

void
fmgr_builtin_not_implemented(const char *symbol_name)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("built-in function \"%s\" is not implemented yet", symbol_name));
}

Oid
fmgr_internal_function(const char *name)
{
    const BuiltinFunction *builtin = fmgr_lookupByName(name);

    return builtin != nullptr ? builtin->id : InvalidOid;
}

/* ----------------------------------------------------------------
 * Resolution
 * ----------------------------------------------------------------
 */
void
fmgr_info(Oid function_id, FunctionLookup *lookup)
{
    fmgr_info_cxt_security(function_id, lookup, CurrentMemoryContext, false);
}

void
fmgr_info_cxt(Oid function_id, FunctionLookup *lookup, MemoryContext context)
{
    fmgr_info_cxt_security(function_id, lookup, context, false);
}

void
fmgr_info_cxt_security(Oid function_id, FunctionLookup *lookup, MemoryContext context,
                       bool ignore_security)
{
    lookup->memory_context = context;
    lookup->function_id = InvalidOid;
    lookup->extra = nullptr;
    lookup->call_expr = nullptr;

    /* Built-in functions never get the wrapper: their catalog rows are not even read. */
    const BuiltinFunction *builtin = builtin_row(function_id);
    if (likely(builtin != nullptr)) {
        lookup->arg_count = builtin->arg_count;
        lookup->is_strict = builtin->is_strict;
        lookup->returns_set = builtin->returns_set;
        lookup->stats_level = TRACK_FUNC_ALL;
        lookup->entry = builtin->entry;
        lookup->function_id = function_id;
        return;
    }
    fmgr_info_from_catalog(function_id, lookup, ignore_security);
}

void
fmgr_info_copy(FunctionLookup *destination, const FunctionLookup *source, MemoryContext context)
{
    memcpy(destination, source, sizeof(FunctionLookup));
    destination->memory_context = context;
    destination->extra = nullptr;
}

static void
fmgr_info_from_catalog(Oid function_id, FunctionLookup *lookup, bool ignore_security)
{
    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);

    lookup->arg_count = proc->pronargs;
    lookup->is_strict = proc->proisstrict;
    lookup->returns_set = proc->proretset;

    if (!ignore_security && needs_security_wrapper(function_id, proc, proc_tuple)) {
        lookup->entry = fmgr_security_definer;
        lookup->stats_level = TRACK_FUNC_ALL;
        lookup->function_id = function_id;
        ReleaseSysCache(proc_tuple);
        return;
    }

    switch (proc->prolang) {
        case INTERNALlanguageId: {
            /* A catalog row made as an alias of a built-in names the built-in's symbol. */
            char *symbol = TextDatumGetCString(
                SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_prosrc));
            const BuiltinFunction *builtin = fmgr_lookupByName(symbol);
            if (builtin == nullptr)
                ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("internal function \"%s\" is not in internal lookup table",
                               symbol));
            pfree(symbol);
            lookup->entry = builtin->entry;
            lookup->stats_level = TRACK_FUNC_ALL;
            break;
        }
        case ClanguageId:
            fmgr_info_C_lang(function_id, lookup, proc_tuple);
            lookup->stats_level = TRACK_FUNC_PL;
            break;
        case SQLlanguageId:
            lookup->entry = fmgr_sql;
            lookup->stats_level = TRACK_FUNC_PL;
            break;
        default:
            fmgr_info_other_lang(function_id, lookup, proc_tuple);
            lookup->stats_level = TRACK_FUNC_OFF;
            break;
    }

    lookup->function_id = function_id;
    ReleaseSysCache(proc_tuple);
}

/* Security definers, functions with SET clauses and functions a module hooks. */
static bool
needs_security_wrapper(Oid function_id, Form_qz_proc proc, HeapTuple proc_tuple)
{
    if (proc->prosecdef)
        return true;
    bool config_is_null;
    (void) SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proconfig,
                           &config_is_null);
    if (!config_is_null)
        return true;
    return needs_fmgr_hook != nullptr && (*needs_fmgr_hook)(function_id);
}

/*
 * A C function: from the cache when the catalog row is the one the entry was made from,
 * else loaded through the module loader and entered into the cache.
 */
static void
fmgr_info_C_lang(Oid function_id, FunctionLookup *lookup, HeapTuple proc_tuple)
{
    TransactionId row_xmin = HeapTupleHeaderGetRawXmin(proc_tuple->data);
    CFunctionCacheEntry *cached = nullptr;

    if (CFuncHash != nullptr) {
        cached = (CFunctionCacheEntry *) hash_search(CFuncHash, &function_id, HASHACT_FIND,
                                                     nullptr);
        if (cached != nullptr &&
            (cached->row_xmin != row_xmin || !ItemPointerEquals(&cached->row_tid, &proc_tuple->self)))
            cached = nullptr;
    }

    QzFunction entry;
    const FunctionInfoRecord *info;
    if (cached != nullptr) {
        entry = cached->entry;
        info = cached->info;
    } else {
        char *symbol = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_prosrc));
        char *library = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_probin));
        void *library_handle;

        entry = (QzFunction) load_external_function(library, symbol, true, &library_handle);
        info = fetch_finfo_record(library_handle, symbol);
        pfree(symbol);
        pfree(library);

        if (CFuncHash == nullptr) {
            HashControl control = {};
            control.key_size = sizeof(Oid);
            control.entry_size = sizeof(CFunctionCacheEntry);
            CFuncHash = hash_create("CFuncHash", 100, &control, HASHFLAG_ELEM | HASHFLAG_BLOBS);
        }
        /* A replaced definition (same identifier, new row) overwrites the old entry. */
        CFunctionCacheEntry *fresh = (CFunctionCacheEntry *) hash_search(
            CFuncHash, &function_id, HASHACT_ENTER, nullptr);
        fresh->row_xmin = row_xmin;
        fresh->row_tid = proc_tuple->self;
        fresh->entry = entry;
        fresh->info = info;
    }

    if (info->api_version != 1)
        elog(ERROR, "unrecognized function API version: %d", info->api_version);
    lookup->entry = entry;
}

/*
 * A procedural language: the entry is the language's call handler, which finds the real
 * function through the lookup's function_id at call time.
 */
static void
fmgr_info_other_lang(Oid function_id, FunctionLookup *lookup, HeapTuple proc_tuple)
{
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    HeapTuple language_tuple = SearchSysCache1(CACHE_LANGUAGE_BY_OID,
                                               ObjectIdGetDatum(proc->prolang));
    if (language_tuple == nullptr)
        elog(ERROR, "cache lookup failed for language %u", proc->prolang);
    Form_qz_language language = (Form_qz_language) GETSTRUCT(language_tuple);

    FunctionLookup handler;
    fmgr_info_cxt_security(language->lanplcallfoid, &handler, CurrentMemoryContext, true);
    lookup->entry = handler.entry;
    ReleaseSysCache(language_tuple);
}

const FunctionInfoRecord *
fetch_finfo_record(void *library_handle, const char *function_name)
{
    char *info_name = psprintf("qz_finfo_%s", function_name);
    typedef const FunctionInfoRecord *(*InfoFunction)(void);

    InfoFunction info_function = (InfoFunction) lookup_external_function(library_handle,
                                                                         info_name);
    if (info_function == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("could not find function information for function \"%s\"",
                       function_name),
                errhint("SQL-callable functions need an accompanying "
                        "QZ_FUNCTION_INFO_V1(funcname)."));

    const FunctionInfoRecord *info = (*info_function)();
    if (info == nullptr)
        elog(ERROR, "null result from info function \"%s\"", info_name);
    if (info->api_version != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("unrecognized API version %d reported by info function \"%s\"",
                       info->api_version, info_name));
    pfree(info_name);
    return info;
}

void
fmgr_symbol(Oid function_id, char **module, char **symbol)
{
    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);

    if (needs_security_wrapper(function_id, proc, proc_tuple)) {
        *module = nullptr;
        *symbol = pstrdup("fmgr_security_definer");
    } else if (proc->prolang == INTERNALlanguageId) {
        *module = nullptr;
        *symbol = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_prosrc));
    } else if (proc->prolang == ClanguageId) {
        *module = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_probin));
        *symbol = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_prosrc));
    } else if (proc->prolang == SQLlanguageId) {
        *module = nullptr;
        *symbol = pstrdup("fmgr_sql");
    } else {
        *module = nullptr;
        *symbol = nullptr;
    }
    ReleaseSysCache(proc_tuple);
}

/* ----------------------------------------------------------------
 * The security-definer wrapper
 * ----------------------------------------------------------------
 */

/* Builds the wrapper's state on the first call through an outer lookup record. */
static SecurityDefinerCache *
build_security_definer_cache(FunctionLookup *outer)
{
    SecurityDefinerCache *cache = (SecurityDefinerCache *) MemoryContextAllocZero(
        outer->memory_context, sizeof(SecurityDefinerCache));

    fmgr_info_cxt_security(outer->function_id, &cache->lookup, outer->memory_context, true);
    cache->lookup.call_expr = outer->call_expr;

    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID,
                                           ObjectIdGetDatum(outer->function_id));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", outer->function_id);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    if (proc->prosecdef)
        cache->owner_id = proc->proowner;

    bool config_is_null;
    Datum config = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proconfig,
                                   &config_is_null);
    if (!config_is_null) {
        MemoryContext old_context = MemoryContextSwitchTo(outer->memory_context);
        TransformGUCArray(DatumGetArrayTypeP(config), &cache->setting_names,
                          &cache->setting_values);
        for (int i = 0; i < list_length(cache->setting_names); i++) {
            const char *name = (const char *) list_nth(cache->setting_names, i);
            cache->setting_handles = lappend(cache->setting_handles, get_config_handle(name));
        }
        MemoryContextSwitchTo(old_context);
    }
    ReleaseSysCache(proc_tuple);

    outer->extra = cache;
    return cache;
}

/*
 * Runs the real function as its owner and with its SET clauses in force. After an error
 * the transaction abort restores the user and the settings; here only the caller's record
 * is put back before the error travels on.
 */
Datum
fmgr_security_definer(QZ_FUNCTION_ARGS)
{
    FunctionLookup *outer = fcinfo->lookup;
    SecurityDefinerCache *cache = (SecurityDefinerCache *) outer->extra;
    if (cache == nullptr)
        cache = build_security_definer_cache(outer);

    Oid saved_user_id;
    int saved_sec_context;
    GetUserIdAndSecContext(&saved_user_id, &saved_sec_context);

    int nest_level = cache->setting_names != NIL ? NewGUCNestLevel() : 0;
    if (OidIsValid(cache->owner_id))
        SetUserIdAndSecContext(cache->owner_id,
                               saved_sec_context | SECURITY_LOCAL_USERID_CHANGE);

    for (int i = 0; i < list_length(cache->setting_names); i++) {
        set_config_with_handle((const char *) list_nth(cache->setting_names, i),
                               (config_handle *) list_nth(cache->setting_handles, i),
                               (const char *) list_nth(cache->setting_values, i),
                               superuser() ? QZC_SUSET : QZC_USERSET, QZC_S_SESSION, GetUserId(),
                               ACTION_SAVE, true, 0, false);
    }

    if (fmgr_hook != nullptr)
        (*fmgr_hook)(FUNCTION_HOOK_START, &cache->lookup, &cache->hook_arg);

    Datum result = (Datum) 0;
    QzStat_FunctionCallUsage usage;
    QZ_TRY();
    {
        fcinfo->lookup = &cache->lookup;
        qzstat_init_function_usage(fcinfo, &usage);
        result = FunctionCallInvoke(fcinfo);

        /* A value-per-call set function that says more rows follow has not finished. */
        SetResultInfo *set_info = (SetResultInfo *) fcinfo->result_info;
        bool finished = !(set_info != nullptr && IsA(set_info, FunctionResultInfo) &&
                          set_info->is_done == SET_MULTIPLE_RESULT);
        qzstat_end_function_usage(&usage, finished);
    }
    QZ_CATCH();
    {
        fcinfo->lookup = outer;
        if (fmgr_hook != nullptr)
            (*fmgr_hook)(FUNCTION_HOOK_ABORT, &cache->lookup, &cache->hook_arg);
        qz_re_throw();
    }
    QZ_END_TRY();

    fcinfo->lookup = outer;
    if (nest_level > 0)
        AtEOXact_GUC(true, nest_level);
    if (OidIsValid(cache->owner_id))
        SetUserIdAndSecContext(saved_user_id, saved_sec_context);
    if (fmgr_hook != nullptr)
        (*fmgr_hook)(FUNCTION_HOOK_END, &cache->lookup, &cache->hook_arg);
    return result;
}

/* ----------------------------------------------------------------
 * Validator access
 * ----------------------------------------------------------------
 */
bool
CheckFunctionValidatorAccess(Oid validator_id, Oid function_id)
{
    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (proc_tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("function with OID %u does not exist", function_id));
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);

    HeapTuple language_tuple = SearchSysCache1(CACHE_LANGUAGE_BY_OID,
                                               ObjectIdGetDatum(proc->prolang));
    if (language_tuple == nullptr)
        elog(ERROR, "cache lookup failed for language %u", proc->prolang);
    Form_qz_language language = (Form_qz_language) GETSTRUCT(language_tuple);

    if (language->lanvalidator != validator_id)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("language validation function %u called for language %u instead of %u",
                       validator_id, proc->prolang, language->lanvalidator));

    AclResult result = object_aclcheck(LanguageRelationId, proc->prolang, GetUserId(), ACL_USAGE);
    if (result != ACLCHECK_OK)
        aclcheck_error(result, OBJTYPE_LANGUAGE, NameStr(language->lanname));

    result = object_aclcheck(ProcedureRelationId, function_id, GetUserId(), ACL_EXECUTE);
    if (result != ACLCHECK_OK)
        aclcheck_error(result, OBJTYPE_FUNCTION, NameStr(proc->proname));

    ReleaseSysCache(language_tuple);
    ReleaseSysCache(proc_tuple);
    return true;
}
