/*
 * namespace.cpp
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: there is no conversion catalog, so no
 * default conversion exists between any two encodings; relation references are built from
 * qualified names; no relation can be found by name, except in bootstrap mode, where an
 * unqualified name is looked up in the catalog schema (the bootstrap search path); the hooks of search_path accept every
 * value, and there is no schema to put on a search path: the effective path is the list a
 * test sets with placeholder_set_search_path, empty otherwise. The text of a dotted name
 * needs no catalog and is complete. A schema is looked up by name in the schemas cache,
 * without the namespace-search hook.
 * PLACEHOLDER for what the transaction manager calls: no transaction or subtransaction creates
 * a temporary namespace yet, so no schema is this session's temporary schema.
 * PLACEHOLDER for the plan cache: a captured search path is the text of search_path and the
 * effective schema list; it matches while both are unchanged.
 */
#include "norvex.h"

#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "utils/syscache.h"
#include "lib/stringinfo.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"

Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    return InvalidOid;
}

static const char *
name_at(const List *names, int n)
{
    return ((const String *) list_nth(names, n))->strval;
}

RangeVar *
makeRangeVarFromNameList(const List *names)
{
    RangeVar *relation = makeNode(RangeVar);

    relation->inh = true;
    relation->relpersistence = 'p';
    relation->location = -1;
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
        default: {
            StringInfoData dotted;
            initStringInfo(&dotted);
            for (int i = 0; i < list_length(names); i++) {
                if (i > 0)
                    appendStringInfoChar(&dotted, '.');
                appendStringInfoString(&dotted, name_at(names, i));
            }
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper relation name (too many dotted names): %s", dotted.data));
        }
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

Oid
RangeVarGetRelidExtended(const RangeVar *relation, LOCKMODE lock_mode, uint32 flags,
                         RangeVarGetRelidCallback callback, void *callback_arg)
{
    if (IsBootstrapProcessingMode() && relation->schemaname == nullptr) {
        Oid relid = GetSysCacheOid2(CACHE_CLASS_BY_NAME, 1, CStringGetDatum(relation->relname),
                                    ObjectIdGetDatum(QZ_CATALOG_NAMESPACE));
        if (OidIsValid(relid)) {
            if (lock_mode != NoLock)
                LockRelationOid(relid, lock_mode);
            return relid;
        }
    }
    if ((flags & RVR_MISSING_OK) != 0)
        return InvalidOid;
    if (relation->schemaname != nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                       relation->relname));
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
            errmsg("relation \"%s\" does not exist", relation->relname));
}

bool
check_search_path(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_search_path(const char *newval, void *extra)
{
}

void
InitializeSearchPath(void)
{
}

#define PLACEHOLDER_SEARCH_PATH_MAX 16

static Oid placeholder_search_path[PLACEHOLDER_SEARCH_PATH_MAX];
static int placeholder_search_path_length = 0;

void
placeholder_set_search_path(const Oid *schemas, int count)
{
    Assert(count >= 0 && count <= PLACEHOLDER_SEARCH_PATH_MAX);
    if (count > 0) /* an empty path may come as a null pointer */
        memcpy(placeholder_search_path, schemas, count * sizeof(Oid));
    placeholder_search_path_length = count;
}

List *
fetch_search_path(bool include_implicit)
{
    List *result = NIL;

    for (int i = 0; i < placeholder_search_path_length; i++)
        result = lappend_oid(result, placeholder_search_path[i]);
    return result;
}

void
AtEOXact_Namespace(bool isCommit, bool parallel)
{
}

void
AtEOSubXact_Namespace(bool isCommit, uint32 mySubid, uint32 parentSubid)
{
}

Oid
get_namespace_oid(const char *nspname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(CACHE_NAMESPACE_BY_NAME, 1, CStringGetDatum(nspname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_INVALID_SCHEMA_NAME),
                errmsg("schema \"%s\" does not exist", nspname));
    return oid;
}

bool
isTempNamespace(Oid namespace_id)
{
    return false;
}

struct SearchPathMatcher
{
    char *setting;      /* search_path as set */
    List *schemas;      /* the effective schema list */
};

SearchPathMatcher *
GetSearchPathMatcher(MemoryContext context)
{
    MemoryContext old_context = MemoryContextSwitchTo(context);
    SearchPathMatcher *result = (SearchPathMatcher *) palloc(sizeof(SearchPathMatcher));

    result->setting = pstrdup(namespace_search_path ? namespace_search_path : "");
    result->schemas = fetch_search_path(true);
    MemoryContextSwitchTo(old_context);
    return result;
}

SearchPathMatcher *
CopySearchPathMatcher(SearchPathMatcher *path)
{
    SearchPathMatcher *result = (SearchPathMatcher *) palloc(sizeof(SearchPathMatcher));

    result->setting = pstrdup(path->setting);
    result->schemas = list_copy(path->schemas);
    return result;
}

bool
SearchPathMatchesCurrentEnvironment(SearchPathMatcher *path)
{
    const char *current = namespace_search_path ? namespace_search_path : "";

    if (strcmp(path->setting, current) != 0)
        return false;
    List *schemas = fetch_search_path(true);
    bool same = equal(schemas, path->schemas);
    list_free(schemas);
    return same;
}
