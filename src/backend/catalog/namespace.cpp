/*
 * namespace.cpp
 *    The search path and the name operations built on it: the process's search path with
 *    the cache that turns a search_path text into schema OIDs, dotted names, schema lookup
 *    for use and for creation, relation lookup under a lock with a retry against concurrent
 *    catalog changes, and the process's temporary schemas.
 *
 * Every lookup first recomputes the search path; when neither the setting, the role nor the
 * catalogs changed since the last time, that is one flag test and one role comparison. A
 * changed setting or role finds its computed path in the search-path cache (a one-entry memo
 * in front of an open-addressing table keyed by text and role), so catalog lookups and
 * privilege checks are repeated only after an invalidation. Candidate lookup and the
 * visibility tests read the same state (namespace_lookup.cpp, through namespace_internal.h).
 *
 * Invariants: the active values are copies of the base values made at the last
 * recomputation; the path generation changes exactly when a recomputation finds a different
 * path; the base path list lives in TopMemoryContext; the cache's lists and key texts live in
 * the cache's own context, which is reset as a whole.
 */
#include "norvex.h"

#include "access/parallel.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "commands/dbcommands.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "catalog/namespace_internal.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* ---- search-path state ---- */

List *activeSearchPath = NIL;
Oid activeCreationNamespace = InvalidOid;
bool activeTempCreationPending = false;
static uint64 activePathGeneration = 0;

static List *baseSearchPath = NIL;
static Oid baseCreationNamespace = InvalidOid;
static bool baseTempCreationPending = false;
static Oid namespaceUser = InvalidOid;
static bool baseSearchPathValid = true;
static bool searchPathCacheValid = false;

/* ---- temporary-schema state ---- */

Oid myTempNamespace = InvalidOid;
static Oid myTempToastNamespace = InvalidOid;
static SubTransactionId myTempNamespaceSubID = InvalidSubTransactionId;
static bool tempCleanupRegistered = false;

/* ------------------------------------------------------------------------
 * The search-path cache: open addressing with linear probing in Robin Hood order.
 * ------------------------------------------------------------------------
 */

typedef struct SearchPathCacheEntry
{
    const char *searchPath; /* key text, in the cache context */
    Oid roleid;             /* key role */
    List *oidlist;          /* listed schemas that exist and pass USAGE; NIL: not computed */
    List *finalPath;        /* the complete path; NIL: not computed */
    Oid firstNS;            /* first explicit schema of the final path, or invalid */
    bool temp_missing;      /* qz_temp listed first but no temporary schema */
    bool forceRecompute;    /* computed while an object-access hook was installed */
    bool in_use;            /* slot status */
    uint32 hash;            /* the key's hash, kept so growing needs no rehash */
} SearchPathCacheEntry;

typedef struct NspHash
{
    uint64 size;           /* bucket count, a power of two */
    uint64 members;
    uint64 sizemask;
    uint64 grow_threshold;
    SearchPathCacheEntry *data;
} NspHash;

#define NSPHASH_FILLFACTOR 0.9
#define NSPHASH_MAX_FILLFACTOR 0.98
#define NSPHASH_GROW_MAX_MOVE 150
#define NSPHASH_GROW_MAX_DIB 25
#define NSPHASH_GROW_MIN_FILLFACTOR 0.1
#define NSPHASH_MAX_SIZE ((uint64) 1 << 32)

/* The cache is emptied as a whole when it reaches this many entries. */
#define SPCACHE_RESET_THRESHOLD 256

static MemoryContext SearchPathCacheContext = nullptr;
static NspHash *SearchPathCache = nullptr;
static SearchPathCacheEntry *LastSearchPathCacheEntry = nullptr;

static inline uint64
fasthash_mix(uint64 h, uint64 tweak)
{
    h ^= (h >> 23) ^ tweak;
    h *= UINT64CONST(0x2127599bf4325c37);
    h ^= h >> 47;
    return h;
}

static inline uint64
fasthash_combine(uint64 hash, uint64 accum)
{
    hash ^= fasthash_mix(accum, 0);
    return hash * UINT64CONST(0x880355f21e6d1965);
}

/* The 64-bit fasthash of (role, text), seeded with 0, folded to 32 bits. */
static uint32
spcachekey_hash(const char *text, Oid roleid)
{
    uint64 hash = 0;
    size_t len = strlen(text);

    hash = fasthash_combine(hash, (uint64) roleid);
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64 word;
        memcpy(&word, text + i, 8);
        hash = fasthash_combine(hash, word);
    }
    if (i < len) {
        uint64 word = 0;
        for (size_t j = 0; i + j < len; j++)
            word |= (uint64) (unsigned char) text[i + j] << (8 * j);
        hash = fasthash_combine(hash, word);
    }
    uint64 h = fasthash_mix(hash, (uint64) len);
    return (uint32) (h - (h >> 32));
}

static inline bool
spcachekey_equal(const SearchPathCacheEntry *entry, uint32 hash, const char *text, Oid roleid)
{
    return entry->hash == hash && entry->roleid == roleid && strcmp(entry->searchPath, text) == 0;
}

static void
nsphash_compute_parameters(NspHash *table, uint64 newsize)
{
    uint64 size = 2;
    while (size < newsize)
        size <<= 1;
    if (size > NSPHASH_MAX_SIZE ||
        size > (uint64) (SIZE_MAX / 2) / sizeof(SearchPathCacheEntry))
        elog(ERROR, "hash table too large");
    table->size = size;
    table->sizemask = size - 1;
    if (size == NSPHASH_MAX_SIZE)
        table->grow_threshold = (uint64) ((double) size * NSPHASH_MAX_FILLFACTOR);
    else
        table->grow_threshold = (uint64) ((double) size * NSPHASH_FILLFACTOR);
}

static NspHash *
nsphash_create(MemoryContext context, uint64 nelements)
{
    NspHash *table = (NspHash *) MemoryContextAllocZero(context, sizeof(NspHash));
    uint64 size = (uint64) ((double) nelements / NSPHASH_FILLFACTOR);
    if ((double) size * NSPHASH_FILLFACTOR < (double) nelements)
        size++;
    nsphash_compute_parameters(table, size);
    table->data = (SearchPathCacheEntry *) MemoryContextAllocZero(
        context, sizeof(SearchPathCacheEntry) * table->size);
    return table;
}

static inline uint64
nsphash_distance(const NspHash *table, uint64 optimal, uint64 bucket)
{
    return (bucket - optimal) & table->sizemask;
}

static SearchPathCacheEntry *nsphash_insert_hash(NspHash *table, uint32 hash, const char *text,
                                                 Oid roleid, bool *found);

static void
nsphash_grow(NspHash *table, uint64 newsize)
{
    if (table->size == NSPHASH_MAX_SIZE)
        elog(ERROR, "hash table size exceeded");
    SearchPathCacheEntry *old_data = table->data;
    uint64 old_size = table->size;

    nsphash_compute_parameters(table, newsize);
    table->data = (SearchPathCacheEntry *) MemoryContextAllocZero(
        GetMemoryChunkContext(old_data), sizeof(SearchPathCacheEntry) * table->size);
    table->members = 0;
    /* The memo points into the old array. */
    LastSearchPathCacheEntry = nullptr;
    for (uint64 i = 0; i < old_size; i++) {
        if (!old_data[i].in_use)
            continue;
        bool found;
        SearchPathCacheEntry *placed =
            nsphash_insert_hash(table, old_data[i].hash, old_data[i].searchPath,
                                old_data[i].roleid, &found);
        *placed = old_data[i];
    }
    pfree(old_data);
}

/*
 * Finds or makes the entry of the key. A new entry has its key set and everything else
 * cleared; the caller owns the key text's lifetime.
 */
static SearchPathCacheEntry *
nsphash_insert_hash(NspHash *table, uint32 hash, const char *text, Oid roleid, bool *found)
{
restart:
    if (table->members >= table->grow_threshold)
        nsphash_grow(table, table->size * 2);

    uint64 startelem = hash & table->sizemask;
    uint64 curelem = startelem;
    uint64 insertdist = 0;
    for (;;) {
        SearchPathCacheEntry *entry = &table->data[curelem];

        if (!entry->in_use) {
            table->members++;
            memset(entry, 0, sizeof(*entry));
            entry->in_use = true;
            entry->hash = hash;
            entry->searchPath = text;
            entry->roleid = roleid;
            *found = false;
            return entry;
        }
        if (spcachekey_equal(entry, hash, text, roleid)) {
            *found = true;
            return entry;
        }

        uint64 curdist = nsphash_distance(table, entry->hash & table->sizemask, curelem);
        if (insertdist > curdist) {
            /* Displace: shift the run up to the next empty slot one slot on. */
            uint64 emptyelem = curelem;
            uint64 moveelem;
            uint64 emptydist = 0;
            for (;;) {
                emptyelem = (emptyelem + 1) & table->sizemask;
                if (!table->data[emptyelem].in_use)
                    break;
                if (++emptydist > NSPHASH_GROW_MAX_MOVE &&
                    (double) table->members / (double) table->size >= NSPHASH_GROW_MIN_FILLFACTOR) {
                    nsphash_grow(table, table->size * 2);
                    goto restart;
                }
            }
            moveelem = emptyelem;
            while (moveelem != curelem) {
                uint64 prev = (moveelem - 1) & table->sizemask;
                table->data[moveelem] = table->data[prev];
                moveelem = prev;
            }
            table->members++;
            memset(entry, 0, sizeof(*entry));
            entry->in_use = true;
            entry->hash = hash;
            entry->searchPath = text;
            entry->roleid = roleid;
            /* The memo may have pointed into the moved run. */
            LastSearchPathCacheEntry = nullptr;
            *found = false;
            return entry;
        }

        curelem = (curelem + 1) & table->sizemask;
        insertdist++;
        if (insertdist > NSPHASH_GROW_MAX_DIB &&
            (double) table->members / (double) table->size >= NSPHASH_GROW_MIN_FILLFACTOR) {
            nsphash_grow(table, table->size * 2);
            goto restart;
        }
    }
}

static SearchPathCacheEntry *
nsphash_lookup(NspHash *table, const char *text, Oid roleid)
{
    uint32 hash = spcachekey_hash(text, roleid);
    uint64 curelem = hash & table->sizemask;
    for (;;) {
        SearchPathCacheEntry *entry = &table->data[curelem];
        if (!entry->in_use)
            return nullptr;
        if (spcachekey_equal(entry, hash, text, roleid))
            return entry;
        curelem = (curelem + 1) & table->sizemask;
    }
}

/*
 * Makes the cache usable: an existing, valid table below the reset threshold stays;
 * otherwise everything cached is dropped at once and the base path goes stale.
 */
static void
spcache_init(void)
{
    if (SearchPathCache != nullptr && searchPathCacheValid &&
        SearchPathCache->members < SPCACHE_RESET_THRESHOLD)
        return;

    searchPathCacheValid = false;
    baseSearchPathValid = false;
    SearchPathCache = nullptr;
    LastSearchPathCacheEntry = nullptr;
    if (SearchPathCacheContext == nullptr)
        SearchPathCacheContext = AllocSetContextCreate(TopMemoryContext,
                                                       "search_path processing cache",
                                                       MEMCTX_SIZES_DEFAULT);
    else
        MemoryContextReset(SearchPathCacheContext);
    SearchPathCache = nsphash_create(SearchPathCacheContext, 16);
    searchPathCacheValid = true;
}

static SearchPathCacheEntry *
spcache_lookup(const char *searchPath, Oid roleid)
{
    if (LastSearchPathCacheEntry != nullptr && LastSearchPathCacheEntry->roleid == roleid &&
        strcmp(LastSearchPathCacheEntry->searchPath, searchPath) == 0)
        return LastSearchPathCacheEntry;
    SearchPathCacheEntry *entry = nsphash_lookup(SearchPathCache, searchPath, roleid);
    if (entry != nullptr)
        LastSearchPathCacheEntry = entry;
    return entry;
}

static SearchPathCacheEntry *
spcache_insert(const char *searchPath, Oid roleid)
{
    SearchPathCacheEntry *entry = spcache_lookup(searchPath, roleid);
    if (entry != nullptr)
        return entry;
    uint32 hash = spcachekey_hash(searchPath, roleid);
    bool found;
    entry = nsphash_insert_hash(SearchPathCache, hash, searchPath, roleid, &found);
    if (!found)
        entry->searchPath = MemoryContextStrdup(SearchPathCacheContext, searchPath);
    LastSearchPathCacheEntry = entry;
    return entry;
}

/* The schemas the text lists, in order, that exist and that the role may use. */
static List *
preprocessNamespacePath(const char *searchPath, Oid roleid, bool *temp_missing)
{
    char *rawname = pstrdup(searchPath);
    List *namelist;
    List *oidlist = NIL;
    ListCell *cell;

    if (!SplitIdentifierString(rawname, ',', &namelist))
        elog(ERROR, "invalid list syntax");

    *temp_missing = false;
    foreach(cell, namelist) {
        const char *curname = (const char *) lfirst(cell);
        Oid namespaceId;

        if (strcmp(curname, "$user") == 0) {
            HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid));
            if (tuple == nullptr)
                continue;
            char *rname = pstrdup(NameStr(((Form_qz_authid) GETSTRUCT(tuple))->rolname));
            ReleaseSysCache(tuple);
            namespaceId = get_namespace_oid(rname, true);
            if (OidIsValid(namespaceId) &&
                object_aclcheck(NamespaceRelationId, namespaceId, roleid, ACL_USAGE) ==
                    ACLCHECK_OK)
                oidlist = lappend_oid(oidlist, namespaceId);
        } else if (strcmp(curname, "qz_temp") == 0) {
            if (OidIsValid(myTempNamespace))
                oidlist = lappend_oid(oidlist, myTempNamespace);
            else if (oidlist == NIL)
                *temp_missing = true;
        } else {
            namespaceId = get_namespace_oid(curname, true);
            if (OidIsValid(namespaceId) &&
                object_aclcheck(NamespaceRelationId, namespaceId, roleid, ACL_USAGE) ==
                    ACLCHECK_OK)
                oidlist = lappend_oid(oidlist, namespaceId);
        }
    }
    list_free(namelist);
    pfree(rawname);
    return oidlist;
}

/* The complete path: duplicates dropped, the search hook asked, implicit schemas added. */
static List *
finalNamespacePath(List *oidlist, Oid *firstNS)
{
    List *finalPath = NIL;
    ListCell *cell;

    foreach(cell, oidlist) {
        Oid namespaceId = lfirst_oid(cell);
        if (list_member_oid(finalPath, namespaceId))
            continue;
        if (object_access_hook != nullptr && !RunNamespaceSearchHook(namespaceId, false))
            continue;
        finalPath = lappend_oid(finalPath, namespaceId);
    }
    *firstNS = finalPath == NIL ? InvalidOid : list_nth_oid(finalPath, 0);
    if (!list_member_oid(finalPath, QZ_CATALOG_NAMESPACE))
        finalPath = lcons_oid(QZ_CATALOG_NAMESPACE, finalPath);
    if (OidIsValid(myTempNamespace) && !list_member_oid(finalPath, myTempNamespace))
        finalPath = lcons_oid(myTempNamespace, finalPath);
    return finalPath;
}

static SearchPathCacheEntry *
cachedNamespacePath(const char *searchPath, Oid roleid)
{
    spcache_init();
    SearchPathCacheEntry *entry = spcache_insert(searchPath, roleid);

    if (entry->oidlist == NIL) {
        MemoryContext old = MemoryContextSwitchTo(SearchPathCacheContext);
        entry->oidlist = preprocessNamespacePath(searchPath, roleid, &entry->temp_missing);
        MemoryContextSwitchTo(old);
    }
    if (entry->finalPath == NIL || object_access_hook != nullptr || entry->forceRecompute) {
        list_free(entry->finalPath);
        entry->finalPath = NIL;
        MemoryContext old = MemoryContextSwitchTo(SearchPathCacheContext);
        entry->finalPath = finalNamespacePath(entry->oidlist, &entry->firstNS);
        MemoryContextSwitchTo(old);
        entry->forceRecompute = object_access_hook != nullptr;
    }
    return entry;
}

static bool
oid_lists_equal(const List *a, const List *b)
{
    if (list_length(a) != list_length(b))
        return false;
    for (int i = 0; i < list_length(a); i++)
        if (list_nth_oid(a, i) != list_nth_oid(b, i))
            return false;
    return true;
}

void
recomputeNamespacePath(void)
{
    Oid roleid = GetUserId();

    if (baseSearchPathValid && namespaceUser == roleid)
        return;

    const char *text = namespace_search_path != nullptr ? namespace_search_path : "";
    SearchPathCacheEntry *entry = cachedNamespacePath(text, roleid);
    bool pathChanged;

    if (baseCreationNamespace == entry->firstNS &&
        baseTempCreationPending == entry->temp_missing &&
        oid_lists_equal(entry->finalPath, baseSearchPath)) {
        pathChanged = false;
    } else {
        pathChanged = true;
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        List *newpath = list_copy(entry->finalPath);
        MemoryContextSwitchTo(old);
        list_free(baseSearchPath);
        baseSearchPath = newpath;
        baseCreationNamespace = entry->firstNS;
        baseTempCreationPending = entry->temp_missing;
    }

    baseSearchPathValid = true;
    namespaceUser = roleid;
    activeSearchPath = baseSearchPath;
    activeCreationNamespace = baseCreationNamespace;
    activeTempCreationPending = baseTempCreationPending;
    if (pathChanged)
        activePathGeneration++;
}

/* Clears both flags: the next lookup recomputes from an emptied cache. */
static void
invalidateSearchPath(void)
{
    baseSearchPathValid = false;
    searchPathCacheValid = false;
}

static void
NamespaceCallback(Datum arg, int cache_id, uint32 hash_value)
{
    invalidateSearchPath();
}

bool
check_search_path(char **newval, void **extra, GucSource source)
{
    Oid roleid = InvalidOid;

    if (SearchPathCacheContext != nullptr) {
        spcache_init();
        roleid = GetUserId();
        if (spcache_lookup(*newval, roleid) != nullptr)
            return true;
    }

    char *rawname = pstrdup(*newval);
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        GUC_check_errdetail("List syntax is invalid.");
        list_free(namelist);
        pfree(rawname);
        return false;
    }
    list_free(namelist);
    pfree(rawname);

    /* Schemas are not looked up here: a path may name schemas that do not exist yet. */
    if (SearchPathCacheContext != nullptr)
        spcache_insert(*newval, roleid);
    return true;
}

void
assign_search_path(const char *newval, void *extra)
{
    baseSearchPathValid = false;
}

void
InitializeSearchPath(void)
{
    static bool callbacksRegistered = false;

    if (IsBootstrapProcessingMode()) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        list_free(baseSearchPath);
        baseSearchPath = list_make1_oid(QZ_CATALOG_NAMESPACE);
        MemoryContextSwitchTo(old);
        baseCreationNamespace = QZ_CATALOG_NAMESPACE;
        baseTempCreationPending = false;
        baseSearchPathValid = true;
        namespaceUser = GetUserId();
        activeSearchPath = baseSearchPath;
        activeCreationNamespace = baseCreationNamespace;
        activeTempCreationPending = baseTempCreationPending;
        activePathGeneration++;
        return;
    }
    if (!callbacksRegistered) {
        /* Schema names and privileges, "$user", memberships and the database owner. */
        CacheRegisterSyscacheCallback(CACHE_NAMESPACE_BY_OID, NamespaceCallback, (Datum) 0);
        CacheRegisterSyscacheCallback(CACHE_ROLE_BY_OID, NamespaceCallback, (Datum) 0);
        CacheRegisterSyscacheCallback(CACHE_MEMBERSHIP_BY_MEMBER, NamespaceCallback, (Datum) 0);
        CacheRegisterSyscacheCallback(CACHE_DATABASE_BY_OID, NamespaceCallback, (Datum) 0);
        callbacksRegistered = true;
    }
    invalidateSearchPath();
}

List *
fetch_search_path(bool include_implicit)
{
    recomputeNamespacePath();
    if (activeTempCreationPending) {
        AccessTempTableNamespace(true);
        recomputeNamespacePath();
    }

    List *result = list_copy(activeSearchPath);
    if (!include_implicit) {
        while (result != NIL && list_nth_oid(result, 0) != activeCreationNamespace)
            result = list_delete_first(result);
    }
    return result;
}

int
fetch_search_path_array(Oid *sarray, int sarray_len)
{
    int count = 0;
    ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        if (count < sarray_len)
            sarray[count] = namespaceId;
        count++;
    }
    return count;
}

SearchPathMatcher *
GetSearchPathMatcher(MemoryContext context)
{
    recomputeNamespacePath();

    MemoryContext old = MemoryContextSwitchTo(context);
    SearchPathMatcher *result = (SearchPathMatcher *) palloc0(sizeof(SearchPathMatcher));
    List *schemas = list_copy(activeSearchPath);
    while (schemas != NIL && list_nth_oid(schemas, 0) != activeCreationNamespace) {
        if (list_nth_oid(schemas, 0) == myTempNamespace)
            result->addTemp = true;
        else
            result->addCatalog = true;
        schemas = list_delete_first(schemas);
    }
    result->schemas = schemas;
    result->generation = activePathGeneration;
    MemoryContextSwitchTo(old);
    return result;
}

SearchPathMatcher *
CopySearchPathMatcher(SearchPathMatcher *matcher)
{
    SearchPathMatcher *result = (SearchPathMatcher *) palloc(sizeof(SearchPathMatcher));
    result->schemas = list_copy(matcher->schemas);
    result->addCatalog = matcher->addCatalog;
    result->addTemp = matcher->addTemp;
    result->generation = matcher->generation;
    return result;
}

bool
SearchPathMatchesCurrentEnvironment(SearchPathMatcher *matcher)
{
    recomputeNamespacePath();
    if (matcher->generation == activePathGeneration)
        return true;

    int pos = 0;
    int len = list_length(activeSearchPath);
    if (matcher->addTemp) {
        if (pos >= len || list_nth_oid(activeSearchPath, pos) != myTempNamespace)
            return false;
        pos++;
    }
    if (matcher->addCatalog) {
        if (pos >= len || list_nth_oid(activeSearchPath, pos) != QZ_CATALOG_NAMESPACE)
            return false;
        pos++;
    }
    if ((pos >= len ? InvalidOid : list_nth_oid(activeSearchPath, pos)) != activeCreationNamespace)
        return false;
    const ListCell *mc;
    foreach(mc, matcher->schemas) {
        if (pos >= len || list_nth_oid(activeSearchPath, pos) != lfirst_oid(mc))
            return false;
        pos++;
    }
    if (pos < len)
        return false;
    matcher->generation = activePathGeneration;
    return true;
}

/* ------------------------------------------------------------------------
 * Dotted names
 * ------------------------------------------------------------------------
 */

static const char *
name_at(const List *names, int n)
{
    return ((const String *) list_nth(names, n))->strval;
}

void
DeconstructQualifiedName(const List *names, char **nspname_p, char **objname_p)
{
    char *schemaname = nullptr;
    char *objname = nullptr;

    switch (list_length(names)) {
        case 1:
            objname = (char *) name_at(names, 0);
            break;
        case 2:
            schemaname = (char *) name_at(names, 0);
            objname = (char *) name_at(names, 1);
            break;
        case 3: {
            const char *catalogname = name_at(names, 0);
            char *dbname = get_database_name(MyDatabaseId);
            if (dbname == nullptr || strcmp(catalogname, dbname) != 0)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cross-database references are not implemented: %s",
                               NameListToString(names)));
            schemaname = (char *) name_at(names, 1);
            objname = (char *) name_at(names, 2);
            break;
        }
        default:
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper qualified name (too many dotted names): %s",
                           NameListToString(names)));
    }
    *nspname_p = schemaname;
    *objname_p = objname;
}

RangeVar *
makeRangeVarFromNameList(const List *names)
{
    RangeVar *relation = makeRangeVar(nullptr, nullptr, -1);

    switch (list_length(names)) {
        case 1:
            relation->relname = (char *) name_at(names, 0);
            break;
        case 2:
            relation->schemaname = (char *) name_at(names, 0);
            relation->relname = (char *) name_at(names, 1);
            break;
        case 3:
            relation->catalogname = (char *) name_at(names, 0);
            relation->schemaname = (char *) name_at(names, 1);
            relation->relname = (char *) name_at(names, 2);
            break;
        default:
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper relation name (too many dotted names): %s",
                           NameListToString(names)));
    }
    return relation;
}

char *
NameListToString(const List *names)
{
    StringInfoData text;
    const ListCell *cell;

    initStringInfo(&text);
    foreach(cell, names) {
        const Node *part = (const Node *) lfirst(cell);

        if (cell != list_head(names))
            appendStringInfoChar(&text, '.');
        if (IsA(part, String))
            appendStringInfoString(&text, ((const String *) part)->strval);
        else if (IsA(part, A_Star))
            appendStringInfoChar(&text, '*');
        else
            elog(ERROR, "unexpected node type in name list: %d", (int) nodeTag(part));
    }
    return text.data;
}

char *
NameListToQuotedString(const List *names)
{
    StringInfoData text;
    const ListCell *cell;

    initStringInfo(&text);
    foreach(cell, names) {
        if (cell != list_head(names))
            appendStringInfoChar(&text, '.');
        appendStringInfoString(&text, quote_identifier(((const String *) lfirst(cell))->strval));
    }
    return text.data;
}

/* ------------------------------------------------------------------------
 * Schemas
 * ------------------------------------------------------------------------
 */

Oid
get_namespace_oid(const char *nspname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(CACHE_NAMESPACE_BY_NAME, 1, CStringGetDatum(nspname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_INVALID_SCHEMA_NAME),
                errmsg("schema \"%s\" does not exist", nspname));
    return oid;
}

Oid
LookupExplicitNamespace(const char *nspname, bool missing_ok)
{
    /* The own temporary schema needs no privilege check and is never searched by a hook. */
    if (strcmp(nspname, "qz_temp") == 0 && OidIsValid(myTempNamespace))
        return myTempNamespace;

    Oid namespaceId = get_namespace_oid(nspname, missing_ok);
    if (missing_ok && !OidIsValid(namespaceId))
        return InvalidOid;

    AclResult aclresult = object_aclcheck(NamespaceRelationId, namespaceId, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, OBJTYPE_SCHEMA, nspname);
    if (object_access_hook != nullptr)
        RunNamespaceSearchHook(namespaceId, true);
    return namespaceId;
}

Oid
LookupNamespaceNoError(const char *nspname)
{
    if (strcmp(nspname, "qz_temp") == 0) {
        if (OidIsValid(myTempNamespace)) {
            if (object_access_hook != nullptr)
                RunNamespaceSearchHook(myTempNamespace, true);
            return myTempNamespace;
        }
        return InvalidOid;
    }
    return get_namespace_oid(nspname, true);
}

Oid
LookupCreationNamespace(const char *nspname)
{
    if (strcmp(nspname, "qz_temp") == 0) {
        AccessTempTableNamespace(false);
        return myTempNamespace;
    }

    Oid namespaceId = get_namespace_oid(nspname, false);
    AclResult aclresult = object_aclcheck(NamespaceRelationId, namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, OBJTYPE_SCHEMA, nspname);
    return namespaceId;
}

/* The creation schema of the search path, making the temporary schema when it comes first. */
static Oid
defaultCreationNamespace(void)
{
    recomputeNamespacePath();
    if (activeTempCreationPending) {
        AccessTempTableNamespace(true);
        return myTempNamespace;
    }
    if (!OidIsValid(activeCreationNamespace))
        ereport(ERROR, errcode(ERRCODE_INVALID_SCHEMA_NAME),
                errmsg("no schema has been selected to create in"));
    return activeCreationNamespace;
}

Oid
QualifiedNameGetCreationNamespace(const List *names, char **objname_p)
{
    char *schemaname;

    DeconstructQualifiedName(names, &schemaname, objname_p);
    if (schemaname == nullptr)
        return defaultCreationNamespace();
    if (strcmp(schemaname, "qz_temp") == 0) {
        AccessTempTableNamespace(false);
        return myTempNamespace;
    }
    /* Callers check CREATE themselves where they need it. */
    return get_namespace_oid(schemaname, false);
}

void
CheckSetNamespace(Oid oldNspOid, Oid nspOid)
{
    if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot move objects into or out of temporary schemas"));
    if (nspOid == QZ_TOAST_NAMESPACE || oldNspOid == QZ_TOAST_NAMESPACE)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot move objects into or out of TOAST schema"));
}

/* ------------------------------------------------------------------------
 * Relations
 * ------------------------------------------------------------------------
 */

static Oid
relname_in_namespace(const char *relname, Oid namespaceId)
{
    return GetSysCacheOid2(CACHE_CLASS_BY_NAME, 1, CStringGetDatum(relname),
                           ObjectIdGetDatum(namespaceId));
}

static void
check_catalog_name(const RangeVar *relation)
{
    if (relation->catalogname == nullptr)
        return;
    char *dbname = get_database_name(MyDatabaseId);
    if (dbname == nullptr || strcmp(relation->catalogname, dbname) != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cross-database references are not implemented: \"%s.%s.%s\"",
                       relation->catalogname, relation->schemaname, relation->relname));
}

Oid
RelnameGetRelid(const char *relname)
{
    ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid relid = relname_in_namespace(relname, lfirst_oid(cell));
        if (OidIsValid(relid))
            return relid;
    }
    return InvalidOid;
}

Oid
RangeVarGetRelidExtended(const RangeVar *relation, LOCKMODE lock_mode, uint32 flags,
                         RangeVarGetRelidCallback callback, void *callback_arg)
{
    bool missing_ok = (flags & RVR_MISSING_OK) != 0;
    Oid relId;
    Oid oldRelId = InvalidOid;
    bool retry = false;

    check_catalog_name(relation);

    for (;;) {
        uint64 inval_count = SharedInvalidMessageCounter;

        if (relation->relpersistence == RELPERSISTENCE_TEMP) {
            if (!OidIsValid(myTempNamespace)) {
                relId = InvalidOid;
            } else {
                if (relation->schemaname != nullptr) {
                    Oid namespaceId = LookupExplicitNamespace(relation->schemaname, missing_ok);
                    if (namespaceId != myTempNamespace)
                        ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                errmsg("temporary tables cannot specify a schema name"));
                }
                relId = relname_in_namespace(relation->relname, myTempNamespace);
            }
        } else if (relation->schemaname != nullptr) {
            Oid namespaceId = LookupExplicitNamespace(relation->schemaname, missing_ok);
            relId = OidIsValid(namespaceId) ? relname_in_namespace(relation->relname, namespaceId)
                                            : InvalidOid;
        } else {
            relId = RelnameGetRelid(relation->relname);
        }

        if (callback != nullptr)
            callback(relation, relId, oldRelId, callback_arg);

        if (lock_mode == NoLock)
            break;

        if (retry) {
            if (relId == oldRelId)
                break;
            if (OidIsValid(oldRelId))
                UnlockRelationOid(oldRelId, lock_mode);
        }

        if (!OidIsValid(relId)) {
            /* Drops negative cache entries that a concurrent creation made stale. */
            AcceptInvalidationMessages();
        } else if ((flags & (RVR_NOWAIT | RVR_SKIP_LOCKED)) == 0) {
            LockRelationOid(relId, lock_mode);
        } else if (!ConditionalLockRelationOid(relId, lock_mode)) {
            int elevel = (flags & RVR_SKIP_LOCKED) != 0 ? DEBUG1 : ERROR;
            if (relation->schemaname != nullptr)
                ereport(elevel, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                        errmsg("could not obtain lock on relation \"%s.%s\"",
                               relation->schemaname, relation->relname));
            else
                ereport(elevel, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                        errmsg("could not obtain lock on relation \"%s\"", relation->relname));
            return InvalidOid;
        }

        if (inval_count == SharedInvalidMessageCounter)
            break;
        retry = true;
        oldRelId = relId;
    }

    if (!OidIsValid(relId)) {
        int elevel = missing_ok ? DEBUG1 : ERROR;
        if (relation->schemaname != nullptr)
            ereport(elevel, errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                           relation->relname));
        else
            ereport(elevel, errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s\" does not exist", relation->relname));
    }
    return relId;
}

Oid
RangeVarGetCreationNamespace(const RangeVar *newRelation)
{
    check_catalog_name(newRelation);

    if (newRelation->schemaname != nullptr) {
        if (strcmp(newRelation->schemaname, "qz_temp") == 0) {
            AccessTempTableNamespace(false);
            return myTempNamespace;
        }
        /* Callers check CREATE where they need it. */
        return get_namespace_oid(newRelation->schemaname, false);
    }
    if (newRelation->relpersistence == RELPERSISTENCE_TEMP) {
        AccessTempTableNamespace(false);
        return myTempNamespace;
    }
    return defaultCreationNamespace();
}

Oid
RangeVarGetAndCheckCreationNamespace(RangeVar *relation, LOCKMODE lockmode,
                                     Oid *existing_relation_id)
{
    Oid relid = InvalidOid;
    Oid oldrelid = InvalidOid;
    Oid nspid;
    Oid oldnspid = InvalidOid;
    bool retry = false;

    check_catalog_name(relation);

    for (;;) {
        uint64 inval_count = SharedInvalidMessageCounter;

        nspid = RangeVarGetCreationNamespace(relation);
        Assert(OidIsValid(nspid));
        relid = existing_relation_id != nullptr ? relname_in_namespace(relation->relname, nspid)
                                                : InvalidOid;

        /* Bootstrap mode creates the catalogs: no privileges or locks exist yet. */
        if (IsBootstrapProcessingMode())
            break;

        AclResult aclresult = object_aclcheck(NamespaceRelationId, nspid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, OBJTYPE_SCHEMA, get_namespace_name(nspid));

        if (retry) {
            if (relid == oldrelid && nspid == oldnspid)
                break;
            if (nspid != oldnspid)
                UnlockDatabaseObject(NamespaceRelationId, oldnspid, 0, AccessShareLock);
            if (relid != oldrelid && OidIsValid(oldrelid) && lockmode != NoLock)
                UnlockRelationOid(oldrelid, lockmode);
        }

        if (nspid != oldnspid)
            LockDatabaseObject(NamespaceRelationId, nspid, 0, AccessShareLock);

        if (lockmode != NoLock && OidIsValid(relid)) {
            if (!object_ownercheck(RelationRelationId, relid, GetUserId()))
                aclcheck_error(ACLCHECK_NOT_OWNER, get_relkind_objtype(get_rel_relkind(relid)),
                               relation->relname);
            if (relid != oldrelid)
                LockRelationOid(relid, lockmode);
        }

        if (inval_count == SharedInvalidMessageCounter)
            break;
        retry = true;
        oldrelid = relid;
        oldnspid = nspid;
    }

    RangeVarAdjustRelationPersistence(relation, nspid);
    if (existing_relation_id != nullptr)
        *existing_relation_id = relid;
    return nspid;
}

void
RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid)
{
    switch (newRelation->relpersistence) {
        case RELPERSISTENCE_TEMP:
            if (!isTempOrTempToastNamespace(nspid)) {
                if (isAnyTempNamespace(nspid))
                    ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot create relations in temporary schemas of other sessions"));
                ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot create temporary relation in non-temporary schema"));
            }
            break;
        case RELPERSISTENCE_PERMANENT:
            if (isTempOrTempToastNamespace(nspid))
                newRelation->relpersistence = RELPERSISTENCE_TEMP;
            else if (isAnyTempNamespace(nspid))
                ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot create relations in temporary schemas of other sessions"));
            break;
        default:
            if (isAnyTempNamespace(nspid))
                ereport(ERROR, errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("only temporary relations may be created in temporary schemas"));
    }
}

/* ------------------------------------------------------------------------
 * Temporary schemas
 * ------------------------------------------------------------------------
 */

#define TEMP_PREFIX "qz_temp_"
#define TEMP_TOAST_PREFIX "qz_toast_temp_"

bool
isTempNamespace(Oid namespace_id)
{
    return OidIsValid(myTempNamespace) && myTempNamespace == namespace_id;
}

bool
isTempToastNamespace(Oid namespace_id)
{
    return OidIsValid(myTempToastNamespace) && myTempToastNamespace == namespace_id;
}

bool
isTempOrTempToastNamespace(Oid namespace_id)
{
    return OidIsValid(myTempNamespace) &&
           (myTempNamespace == namespace_id || myTempToastNamespace == namespace_id);
}

bool
isAnyTempNamespace(Oid namespace_id)
{
    char *nspname = get_namespace_name(namespace_id);
    if (nspname == nullptr)
        return false;
    bool result = strncmp(nspname, TEMP_PREFIX, strlen(TEMP_PREFIX)) == 0 ||
                  strncmp(nspname, TEMP_TOAST_PREFIX, strlen(TEMP_TOAST_PREFIX)) == 0;
    pfree(nspname);
    return result;
}

bool
isOtherTempNamespace(Oid namespace_id)
{
    if (isTempOrTempToastNamespace(namespace_id))
        return false;
    return isAnyTempNamespace(namespace_id);
}

int
GetTempNamespaceProcNumber(Oid namespace_id)
{
    char *nspname = get_namespace_name(namespace_id);
    if (nspname == nullptr)
        return -1;
    int result = -1;
    if (strncmp(nspname, TEMP_PREFIX, strlen(TEMP_PREFIX)) == 0)
        result = atoi(nspname + strlen(TEMP_PREFIX));
    else if (strncmp(nspname, TEMP_TOAST_PREFIX, strlen(TEMP_TOAST_PREFIX)) == 0)
        result = atoi(nspname + strlen(TEMP_TOAST_PREFIX));
    pfree(nspname);
    return result;
}

TempNamespaceStatus
checkTempNamespaceStatus(Oid namespace_id)
{
    int procNumber = GetTempNamespaceProcNumber(namespace_id);
    if (procNumber < 0)
        return TEMP_NAMESPACE_NOT_TEMP;

    /* Advisory only: the caller locks before acting on the answer. */
    QZPROC *proc = ProcNumberGetProc(procNumber);
    if (proc == nullptr)
        return TEMP_NAMESPACE_IDLE;
    if (proc->databaseId != MyDatabaseId)
        return TEMP_NAMESPACE_IDLE;
    if (proc->tempNamespaceId != namespace_id)
        return TEMP_NAMESPACE_IDLE;
    return TEMP_NAMESPACE_IN_USE;
}

Oid
GetTempToastNamespace(void)
{
    return myTempToastNamespace;
}

void
GetTempNamespaceState(Oid *tempNamespaceId, Oid *tempToastNamespaceId)
{
    *tempNamespaceId = myTempNamespace;
    *tempToastNamespaceId = myTempToastNamespace;
}

void
SetTempNamespaceState(Oid tempNamespaceId, Oid tempToastNamespaceId)
{
    /* A parallel worker uses its leader's pair without owning or publishing it. */
    myTempNamespace = tempNamespaceId;
    myTempToastNamespace = tempToastNamespaceId;
    invalidateSearchPath();
}

/* Publishes (or, with InvalidOid, withdraws) the own temporary schema in QZPROC. */
static void
publishTempNamespace(Oid namespace_id)
{
    if (MyProc != nullptr)
        *(volatile Oid *) &MyProc->tempNamespaceId = namespace_id;
}

/* Drops everything in the schema, keeping the schema itself. */
static void
RemoveTempRelations(Oid tempNamespaceId)
{
    ObjectAddress object;

    ObjectAddressSet(object, NamespaceRelationId, tempNamespaceId);
    performDeletion(&object, DROP_CASCADE,
                    DELETION_INTERNAL | DELETION_QUIETLY |
                        DELETION_SKIP_NAMED | DELETION_SKIP_EXTENSIONS);
}

static void
RemoveTempRelationsCallback(int code, Datum arg)
{
    if (!OidIsValid(myTempNamespace))
        return;
    AbortOutOfAnyTransaction();
    StartTransactionCommand();
    PushActiveSnapshot(GetTransactionSnapshot());
    RemoveTempRelations(myTempNamespace);
    PopActiveSnapshot();
    CommitTransactionCommand();
}

static void
InitTempTableNamespace(void)
{
    char namespaceName[NAMEDATALEN];

    if (object_aclcheck(DatabaseRelationId, MyDatabaseId, GetUserId(), ACL_CREATE_TEMP) !=
        ACLCHECK_OK)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("permission denied to create temporary tables in database \"%s\"",
                       get_database_name(MyDatabaseId)));
    if (RecoveryInProgress())
        ereport(ERROR, errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                errmsg("cannot create temporary tables during recovery"));
    if (ParallelWorkerNumber >= 0)
        ereport(ERROR, errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                errmsg("cannot create temporary tables during a parallel operation"));

    qz_snprintf(namespaceName, sizeof(namespaceName), TEMP_PREFIX "%d", MyProcNumber);
    Oid namespaceId = get_namespace_oid(namespaceName, true);
    if (!OidIsValid(namespaceId)) {
        namespaceId = NamespaceCreate(namespaceName, BOOTSTRAP_SUPERUSERID, true);
        CommandCounterIncrement();
    } else {
        /* Left by an earlier process with the same number, perhaps after a crash. */
        RemoveTempRelations(namespaceId);
    }

    /* Dropping the temporary tables dropped their TOAST tables: no cleaning needed. */
    qz_snprintf(namespaceName, sizeof(namespaceName), TEMP_TOAST_PREFIX "%d", MyProcNumber);
    Oid toastspaceId = get_namespace_oid(namespaceName, true);
    if (!OidIsValid(toastspaceId)) {
        toastspaceId = NamespaceCreate(namespaceName, BOOTSTRAP_SUPERUSERID, true);
        CommandCounterIncrement();
    }

    myTempNamespace = namespaceId;
    myTempToastNamespace = toastspaceId;
    publishTempNamespace(namespaceId);
    myTempNamespaceSubID = GetCurrentSubTransactionId();
    invalidateSearchPath();
}

void
AccessTempTableNamespace(bool force)
{
    MyXactFlags |= XACT_FLAGS_ACCESSEDTEMPNAMESPACE;
    if (!OidIsValid(myTempNamespace) || force)
        InitTempTableNamespace();
}

/* The pair made in an aborted (sub)transaction vanishes with its catalog rows. */
static void
forgetTempNamespace(void)
{
    myTempNamespace = InvalidOid;
    myTempToastNamespace = InvalidOid;
    publishTempNamespace(InvalidOid);
    invalidateSearchPath();
}

void
AtEOXact_Namespace(bool isCommit, bool parallel)
{
    if (myTempNamespaceSubID == InvalidSubTransactionId || parallel)
        return;
    if (isCommit) {
        if (!tempCleanupRegistered) {
            before_shmem_exit(RemoveTempRelationsCallback, (Datum) 0);
            tempCleanupRegistered = true;
        }
    } else {
        forgetTempNamespace();
    }
    myTempNamespaceSubID = InvalidSubTransactionId;
}

void
AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (myTempNamespaceSubID != mySubid)
        return;
    if (isCommit) {
        myTempNamespaceSubID = parentSubid;
    } else {
        myTempNamespaceSubID = InvalidSubTransactionId;
        forgetTempNamespace();
    }
}

void
ResetTempTableNamespace(void)
{
    if (OidIsValid(myTempNamespace))
        RemoveTempRelations(myTempNamespace);
}

/* ------------------------------------------------------------------------
 * SQL functions
 * ------------------------------------------------------------------------
 */

Datum
qz_my_temp_schema(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_OID(myTempNamespace);
}

Datum
qz_is_other_temp_schema(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(isOtherTempNamespace(QZ_GETARG_OID(0)));
}

/* For tests: the number of times the active path has changed. */
uint64
SearchPathGeneration(void)
{
    return activePathGeneration;
}
