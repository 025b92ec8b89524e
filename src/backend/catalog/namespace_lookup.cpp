/*
 * namespace_lookup.cpp
 *    Name lookups of routines, operators and the other schema-qualified kinds along the
 *    search path: the candidate lists of a routine or operator name, the exact operator of
 *    a name and operand types, the visibility tests of every kind and the unqualified and
 *    qualified lookups of the smaller kinds.
 *
 * Relies on the search-path state of namespace.cpp (namespace_internal.h): each entry
 * point recomputes the path first. Objects in this process's temporary schema are never
 * found by an unqualified routine or operator name (a temporary schema must not capture
 * calls that other code wrote against the permanent schemas); only relations and types are
 * searched there.
 */
#include "norvex.h"

#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/namespace_internal.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "funcapi.h"
#include "mb/qz_wchar.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgrprotos.h"
#include "utils/syscache.h"

/* The most parameters a routine may have. */
#define NAMESPACE_FUNC_MAX_ARGS 100

/* The path position of a routine's or operator's schema; -1 when it is not searched. */
static int
path_position_skipping_temp(Oid namespaceId)
{
    int pathpos = 0;
    const ListCell *cell;

    foreach(cell, activeSearchPath) {
        Oid nsp = lfirst_oid(cell);
        if (nsp == namespaceId && nsp != myTempNamespace)
            return pathpos;
        pathpos++;
    }
    return -1;
}

/*
 * Binds a named or mixed call to the routine's parameters. On success argnumbers holds, for
 * each call argument, the parameter it binds to, then the defaulted parameters.
 */
static bool
MatchNamedCall(HeapTuple proctup, int nargs, const List *argnames, bool include_out_arguments,
               int pronargs, int **argnumbers)
{
    Form_qz_proc procform = (Form_qz_proc) GETSTRUCT(proctup);
    int numposargs = nargs - list_length(argnames);
    bool isnull;
    bool arggiven[NAMESPACE_FUNC_MAX_ARGS] = {};
    Oid *p_argtypes;
    char **p_argnames;
    char *p_argmodes;

    (void) SysCacheGetAttr(CACHE_PROC_BY_OID, proctup, Anum_qz_proc_proargnames, &isnull);
    if (isnull)
        return false;

    int pronallargs = get_func_arg_info(proctup, &p_argtypes, &p_argnames, &p_argmodes);
    Assert(p_argnames != nullptr);

    *argnumbers = (int *) palloc(Max(pronargs, 1) * sizeof(int));
    int ap;
    for (ap = 0; ap < numposargs; ap++) {
        (*argnumbers)[ap] = ap;
        arggiven[ap] = true;
    }

    const ListCell *cell;
    foreach(cell, argnames) {
        const char *argname = (const char *) lfirst(cell);
        bool found = false;
        int pp = 0;

        for (int i = 0; i < pronallargs; i++) {
            if (!include_out_arguments && p_argmodes != nullptr &&
                p_argmodes[i] != PROARGMODE_IN && p_argmodes[i] != PROARGMODE_INOUT &&
                p_argmodes[i] != PROARGMODE_VARIADIC)
                continue;
            if (p_argnames[i] != nullptr && strcmp(p_argnames[i], argname) == 0) {
                if (pp >= pronargs || arggiven[pp])
                    return false;
                arggiven[pp] = true;
                (*argnumbers)[ap] = pp;
                found = true;
                break;
            }
            pp++;
        }
        if (!found)
            return false;
        ap++;
    }
    Assert(ap == nargs);

    if (nargs < pronargs) {
        int first_arg_with_default = pronargs - procform->pronargdefaults;
        for (int pp = numposargs; pp < pronargs; pp++) {
            if (arggiven[pp])
                continue;
            if (pp < first_arg_with_default)
                return false;
            (*argnumbers)[ap++] = pp;
        }
    }
    return true;
}

FuncCandidateList
FuncnameGetCandidates(const List *names, int nargs, const List *argnames, bool expand_variadic,
                      bool expand_defaults, bool include_out_arguments, bool missing_ok)
{
    FuncCandidateList resultList = nullptr;
    bool any_special = false;
    char *schemaname;
    char *funcname;
    Oid namespaceId;

    Assert(nargs >= 0 || !(expand_variadic || expand_defaults));

    DeconstructQualifiedName(names, &schemaname, &funcname);
    if (schemaname != nullptr) {
        namespaceId = LookupExplicitNamespace(schemaname, missing_ok);
        if (!OidIsValid(namespaceId))
            return nullptr;
    } else {
        namespaceId = InvalidOid;
        recomputeNamespacePath();
    }

    CatCacheList *catlist = SearchSysCacheList1(CACHE_PROC_BY_NAME, CStringGetDatum(funcname));

    for (int i = 0; i < catlist->n_members; i++) {
        HeapTuple proctup = &catlist->members[i]->tuple;
        Form_qz_proc procform = (Form_qz_proc) GETSTRUCT(proctup);
        Oid *proargtypes = procform->proargtypes.values;
        int pronargs = procform->pronargs;
        int pathpos;
        Oid va_elem_type;
        bool variadic;
        bool use_defaults;
        int *argnumbers = nullptr;

        if (OidIsValid(namespaceId)) {
            if (procform->pronamespace != namespaceId)
                continue;
            pathpos = 0;
        } else {
            pathpos = path_position_skipping_temp(procform->pronamespace);
            if (pathpos < 0)
                continue;
        }

        if (include_out_arguments) {
            bool isnull;
            Datum proallargtypes = SysCacheGetAttr(CACHE_PROC_BY_OID, proctup,
                                                   Anum_qz_proc_proallargtypes, &isnull);
            if (!isnull) {
                ArrayType *arr = DatumGetArrayTypeP(proallargtypes);
                if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] < 0 || ARR_HASNULL(arr) ||
                    ARR_ELEMTYPE(arr) != OIDOID)
                    elog(ERROR, "proallargtypes is not a 1-D Oid array or it contains nulls");
                pronargs = ARR_DIMS(arr)[0];
                proargtypes = (Oid *) ARR_DATA_PTR(arr);
            }
        }

        if (argnames != NIL) {
            /* A variadic routine takes no named call when its variadic part would expand. */
            if (OidIsValid(procform->provariadic) && expand_variadic)
                continue;
            va_elem_type = InvalidOid;
            variadic = false;

            if (pronargs > nargs && expand_defaults) {
                if (nargs + procform->pronargdefaults < pronargs)
                    continue;
                use_defaults = true;
            } else {
                use_defaults = false;
            }
            if (pronargs != nargs && !use_defaults)
                continue;
            if (!MatchNamedCall(proctup, nargs, argnames, include_out_arguments, pronargs,
                                &argnumbers))
                continue;
            any_special = true;
        } else {
            if (pronargs <= nargs && expand_variadic) {
                va_elem_type = procform->provariadic;
                variadic = OidIsValid(va_elem_type);
                any_special |= variadic;
            } else {
                va_elem_type = InvalidOid;
                variadic = false;
            }
            if (pronargs > nargs && expand_defaults) {
                if (nargs + procform->pronargdefaults < pronargs)
                    continue;
                use_defaults = true;
                any_special = true;
            } else {
                use_defaults = false;
            }
            if (nargs >= 0 && pronargs != nargs && !variadic && !use_defaults)
                continue;
        }

        int effective_nargs = Max(pronargs, nargs);
        FuncCandidateList newResult = (FuncCandidateList) palloc(
            offsetof(struct _FuncCandidateList, args) + Max(effective_nargs, 1) * sizeof(Oid));
        newResult->pathpos = pathpos;
        newResult->oid = procform->oid;
        newResult->nominalnargs = pronargs;
        newResult->nargs = effective_nargs;
        newResult->argnumbers = argnumbers;
        if (argnumbers != nullptr) {
            for (int j = 0; j < pronargs; j++)
                newResult->args[j] = proargtypes[argnumbers[j]];
        } else if (pronargs > 0) {
            memcpy(newResult->args, proargtypes, pronargs * sizeof(Oid));
        }
        if (variadic) {
            newResult->nvargs = effective_nargs - pronargs + 1;
            for (int j = pronargs - 1; j < effective_nargs; j++)
                newResult->args[j] = va_elem_type;
        } else {
            newResult->nvargs = 0;
        }
        newResult->ndargs = use_defaults ? pronargs - nargs : 0;

        /*
         * Duplicates of the same effective signature: only possible from different schemas,
         * or from variadic, defaulted or named matching in one schema.
         */
        if (resultList != nullptr && (any_special || !OidIsValid(namespaceId))) {
            FuncCandidateList prevResult = nullptr;

            if (catlist->ordered && !any_special) {
                /* The catalog list comes sorted by argument types: only the newest can match. */
                if (effective_nargs == resultList->nargs &&
                    memcmp(newResult->args, resultList->args, effective_nargs * sizeof(Oid)) == 0)
                    prevResult = resultList;
            } else {
                int cmp_nargs = newResult->nargs - newResult->ndargs;
                for (prevResult = resultList; prevResult != nullptr;
                     prevResult = prevResult->next) {
                    if (cmp_nargs == prevResult->nargs - prevResult->ndargs &&
                        memcmp(newResult->args, prevResult->args, cmp_nargs * sizeof(Oid)) == 0)
                        break;
                }
            }

            if (prevResult != nullptr) {
                bool replace_old;
                if (pathpos > prevResult->pathpos) {
                    pfree(newResult);
                    continue; /* the earlier schema's routine stays */
                } else if (pathpos == prevResult->pathpos) {
                    if (variadic && prevResult->nvargs == 0) {
                        pfree(newResult);
                        continue; /* the non-variadic one is preferred */
                    } else if (!variadic && prevResult->nvargs > 0) {
                        replace_old = true;
                    } else {
                        /* Neither is better: the name is ambiguous for this call. */
                        prevResult->oid = InvalidOid;
                        pfree(newResult);
                        continue;
                    }
                } else {
                    replace_old = true;
                }
                if (replace_old) {
                    if (prevResult == resultList) {
                        resultList = prevResult->next;
                    } else {
                        FuncCandidateList prev;
                        for (prev = resultList; prev->next != prevResult; prev = prev->next)
                            ;
                        prev->next = prevResult->next;
                    }
                    pfree(prevResult);
                }
            }
        }

        newResult->next = resultList;
        resultList = newResult;
    }

    ReleaseSysCacheList(catlist);
    return resultList;
}

/* One operator candidate: the header and exactly two argument types. */
#define SPACE_PER_OP MAXALIGN(offsetof(struct _FuncCandidateList, args) + 2 * sizeof(Oid))

FuncCandidateList
OpernameGetCandidates(const List *names, char oprkind, bool missing_schema_ok)
{
    FuncCandidateList resultList = nullptr;
    char *schemaname;
    char *opername;
    Oid namespaceId;

    DeconstructQualifiedName(names, &schemaname, &opername);
    if (schemaname != nullptr) {
        namespaceId = LookupExplicitNamespace(schemaname, missing_schema_ok);
        if (missing_schema_ok && !OidIsValid(namespaceId))
            return nullptr;
    } else {
        namespaceId = InvalidOid;
        recomputeNamespacePath();
    }

    CatCacheList *catlist = SearchSysCacheList1(CACHE_OPERATOR_BY_NAME, CStringGetDatum(opername));

    /* A common operator name has many entries: one block for all of them. */
    char *resultSpace = (char *) palloc(Max(catlist->n_members, 1) * SPACE_PER_OP);
    int nextResult = 0;

    for (int i = 0; i < catlist->n_members; i++) {
        Form_qz_operator operform = (Form_qz_operator) GETSTRUCT(&catlist->members[i]->tuple);
        int pathpos = 0;

        if (oprkind != 0 && operform->oprkind != oprkind)
            continue;

        if (OidIsValid(namespaceId)) {
            if (operform->oprnamespace != namespaceId)
                continue;
        } else {
            pathpos = path_position_skipping_temp(operform->oprnamespace);
            if (pathpos < 0)
                continue;

            if (resultList != nullptr) {
                FuncCandidateList prevResult = nullptr;
                if (catlist->ordered) {
                    if (operform->oprleft == resultList->args[0] &&
                        operform->oprright == resultList->args[1])
                        prevResult = resultList;
                } else {
                    for (prevResult = resultList; prevResult != nullptr;
                         prevResult = prevResult->next)
                        if (operform->oprleft == prevResult->args[0] &&
                            operform->oprright == prevResult->args[1])
                            break;
                }
                if (prevResult != nullptr) {
                    if (pathpos < prevResult->pathpos) {
                        prevResult->pathpos = pathpos;
                        prevResult->oid = operform->oid;
                    }
                    continue;
                }
            }
        }

        FuncCandidateList newResult = (FuncCandidateList) (resultSpace + nextResult);
        nextResult += SPACE_PER_OP;
        newResult->pathpos = pathpos;
        newResult->oid = operform->oid;
        newResult->nominalnargs = 2;
        newResult->nargs = 2;
        newResult->nvargs = 0;
        newResult->ndargs = 0;
        newResult->argnumbers = nullptr;
        newResult->args[0] = operform->oprleft;
        newResult->args[1] = operform->oprright;
        newResult->next = resultList;
        resultList = newResult;
    }

    ReleaseSysCacheList(catlist);
    return resultList;
}

Oid
OpernameGetOprid(const List *names, Oid oprleft, Oid oprright)
{
    char *schemaname;
    char *opername;

    DeconstructQualifiedName(names, &schemaname, &opername);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname, true);
        if (!OidIsValid(namespaceId))
            return InvalidOid;
        return GetSysCacheOid(CACHE_OPERATOR_BY_NAME, 1, CStringGetDatum(opername),
                              ObjectIdGetDatum(oprleft), ObjectIdGetDatum(oprright),
                              ObjectIdGetDatum(namespaceId));
    }

    CatCacheList *catlist = SearchSysCacheList3(CACHE_OPERATOR_BY_NAME, CStringGetDatum(opername),
                                                ObjectIdGetDatum(oprleft),
                                                ObjectIdGetDatum(oprright));
    if (catlist->n_members == 0) {
        ReleaseSysCacheList(catlist);
        return InvalidOid;
    }

    recomputeNamespacePath();
    const ListCell *cell;
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        for (int i = 0; i < catlist->n_members; i++) {
            Form_qz_operator operform = (Form_qz_operator) GETSTRUCT(&catlist->members[i]->tuple);
            if (operform->oprnamespace == namespaceId) {
                Oid result = operform->oid;
                ReleaseSysCacheList(catlist);
                return result;
            }
        }
    }
    ReleaseSysCacheList(catlist);
    return InvalidOid;
}

/* ------------------------------------------------------------------------
 * Visibility and lookups by kind
 * ------------------------------------------------------------------------
 */

/* The head that the rows of the text-search and conversion catalogs share. */
typedef struct NamedObjectHead
{
    Oid oid;
    NameData name;
    Oid nspid;
} NamedObjectHead;

/* The head of a statistics-object row. */
typedef struct StatisticsObjectHead
{
    Oid oid;
    Oid stxrelid;
    NameData stxname;
    Oid stxnamespace;
} StatisticsObjectHead;

/* How one kind that follows the walk rule is found by OID and by name in a schema. */
typedef struct WalkKind
{
    int oid_cache;
    int name_cache;   /* keyed by (name, schema) */
    size_t name_offset;
    size_t nsp_offset;
    bool skip_temp;
    const char *missing; /* the internal message of an absent OID */
} WalkKind;

static const WalkKind RELATION_KIND = {CACHE_CLASS_BY_OID, CACHE_CLASS_BY_NAME,
                                       offsetof(FormData_qz_class, relname),
                                       offsetof(FormData_qz_class, relnamespace), false,
                                       "cache lookup failed for relation %u"};
static const WalkKind TYPE_KIND = {CACHE_TYPE_BY_OID, CACHE_TYPE_BY_NAME,
                                   offsetof(FormData_qz_type, typname),
                                   offsetof(FormData_qz_type, typnamespace), false,
                                   "cache lookup failed for type %u"};
static const WalkKind STATISTICS_KIND = {CACHE_STATS_OBJECT_BY_OID, CACHE_STATS_OBJECT_BY_NAME,
                                         offsetof(StatisticsObjectHead, stxname),
                                         offsetof(StatisticsObjectHead, stxnamespace), true,
                                         "cache lookup failed for statistics object %u"};
static const WalkKind TS_PARSER_KIND = {CACHE_TS_PARSER_BY_OID, CACHE_TS_PARSER_BY_NAME,
                                        offsetof(NamedObjectHead, name),
                                        offsetof(NamedObjectHead, nspid), true,
                                        "cache lookup failed for text search parser %u"};
static const WalkKind TS_DICT_KIND = {CACHE_TS_DICT_BY_OID, CACHE_TS_DICT_BY_NAME,
                                      offsetof(NamedObjectHead, name),
                                      offsetof(NamedObjectHead, nspid), true,
                                      "cache lookup failed for text search dictionary %u"};
static const WalkKind TS_TEMPLATE_KIND = {CACHE_TS_TEMPLATE_BY_OID, CACHE_TS_TEMPLATE_BY_NAME,
                                          offsetof(NamedObjectHead, name),
                                          offsetof(NamedObjectHead, nspid), true,
                                          "cache lookup failed for text search template %u"};
static const WalkKind TS_CONFIG_KIND = {CACHE_TS_CONFIG_BY_OID, CACHE_TS_CONFIG_BY_NAME,
                                        offsetof(NamedObjectHead, name),
                                        offsetof(NamedObjectHead, nspid), true,
                                        "cache lookup failed for text search configuration %u"};

/* Whether the schema is searched at all: qz_catalog always is. */
static bool
namespace_in_path(Oid namespaceId)
{
    return namespaceId == QZ_CATALOG_NAMESPACE || list_member_oid(activeSearchPath, namespaceId);
}

/*
 * The row of the OID, or null: then *is_missing is set when given, else the kind's internal
 * error is raised.
 */
static HeapTuple
fetch_for_visibility(int oid_cache, Oid objectId, bool *is_missing, const char *missing)
{
    HeapTuple tuple = SearchSysCache1(oid_cache, ObjectIdGetDatum(objectId));
    if (tuple == nullptr) {
        if (is_missing == nullptr)
            elog(ERROR, missing, objectId);
        *is_missing = true;
    }
    return tuple;
}

static bool
walk_visible(const WalkKind &kind, Oid objectId, bool *is_missing)
{
    HeapTuple tuple = fetch_for_visibility(kind.oid_cache, objectId, is_missing, kind.missing);
    if (tuple == nullptr)
        return false;

    const char *row = (const char *) GETSTRUCT(tuple);
    const char *name = NameStr(*(const NameData *) (row + kind.name_offset));
    Oid nspid = *(const Oid *) (row + kind.nsp_offset);
    bool visible = false;

    recomputeNamespacePath();
    if (namespace_in_path(nspid)) {
        const ListCell *cell;
        foreach(cell, activeSearchPath) {
            Oid namespaceId = lfirst_oid(cell);
            if (kind.skip_temp && namespaceId == myTempNamespace)
                continue;
            if (namespaceId == nspid) {
                visible = true;
                break;
            }
            /* An object of the same name in an earlier schema hides this one. */
            if (SearchSysCacheExists2(kind.name_cache, CStringGetDatum(name),
                                      ObjectIdGetDatum(namespaceId)))
                break;
        }
    }
    ReleaseSysCache(tuple);
    return visible;
}

bool
RelationIsVisibleExt(Oid relid, bool *is_missing)
{
    return walk_visible(RELATION_KIND, relid, is_missing);
}

bool
RelationIsVisible(Oid relid)
{
    return RelationIsVisibleExt(relid, nullptr);
}

bool
TypeIsVisibleExt(Oid typid, bool *is_missing)
{
    return walk_visible(TYPE_KIND, typid, is_missing);
}

bool
TypeIsVisible(Oid typid)
{
    return TypeIsVisibleExt(typid, nullptr);
}

bool
StatisticsObjIsVisibleExt(Oid stxid, bool *is_missing)
{
    return walk_visible(STATISTICS_KIND, stxid, is_missing);
}

bool
StatisticsObjIsVisible(Oid stxid)
{
    return StatisticsObjIsVisibleExt(stxid, nullptr);
}

bool
TSParserIsVisibleExt(Oid prsId, bool *is_missing)
{
    return walk_visible(TS_PARSER_KIND, prsId, is_missing);
}

bool
TSParserIsVisible(Oid prsId)
{
    return TSParserIsVisibleExt(prsId, nullptr);
}

bool
TSDictionaryIsVisibleExt(Oid dictId, bool *is_missing)
{
    return walk_visible(TS_DICT_KIND, dictId, is_missing);
}

bool
TSDictionaryIsVisible(Oid dictId)
{
    return TSDictionaryIsVisibleExt(dictId, nullptr);
}

bool
TSTemplateIsVisibleExt(Oid tmplId, bool *is_missing)
{
    return walk_visible(TS_TEMPLATE_KIND, tmplId, is_missing);
}

bool
TSTemplateIsVisible(Oid tmplId)
{
    return TSTemplateIsVisibleExt(tmplId, nullptr);
}

bool
TSConfigIsVisibleExt(Oid cfgid, bool *is_missing)
{
    return walk_visible(TS_CONFIG_KIND, cfgid, is_missing);
}

bool
TSConfigIsVisible(Oid cfgid)
{
    return TSConfigIsVisibleExt(cfgid, nullptr);
}

bool
FunctionIsVisibleExt(Oid funcid, bool *is_missing)
{
    HeapTuple proctup = fetch_for_visibility(CACHE_PROC_BY_OID, funcid, is_missing,
                                             "cache lookup failed for function %u");
    if (proctup == nullptr)
        return false;
    Form_qz_proc procform = (Form_qz_proc) GETSTRUCT(proctup);
    bool visible = false;

    recomputeNamespacePath();
    if (namespace_in_path(procform->pronamespace)) {
        String name_node = {};
        name_node.type = T_String;
        name_node.strval = NameStr(procform->proname);
        List *names = list_make1(&name_node);
        int nargs = procform->pronargs;

        FuncCandidateList clist = FuncnameGetCandidates(names, nargs, NIL, false, false, false,
                                                        false);
        for (; clist != nullptr; clist = clist->next) {
            if (memcmp(clist->args, procform->proargtypes.values, nargs * sizeof(Oid)) == 0) {
                visible = clist->oid == funcid;
                break;
            }
        }
        list_free(names);
    }
    ReleaseSysCache(proctup);
    return visible;
}

bool
FunctionIsVisible(Oid funcid)
{
    return FunctionIsVisibleExt(funcid, nullptr);
}

bool
OperatorIsVisibleExt(Oid oprid, bool *is_missing)
{
    HeapTuple oprtup = fetch_for_visibility(CACHE_OPERATOR_BY_OID, oprid, is_missing,
                                            "cache lookup failed for operator %u");
    if (oprtup == nullptr)
        return false;
    Form_qz_operator oprform = (Form_qz_operator) GETSTRUCT(oprtup);
    bool visible = false;

    recomputeNamespacePath();
    if (namespace_in_path(oprform->oprnamespace)) {
        String name_node = {};
        name_node.type = T_String;
        name_node.strval = NameStr(oprform->oprname);
        List *names = list_make1(&name_node);
        visible = OpernameGetOprid(names, oprform->oprleft, oprform->oprright) == oprid;
        list_free(names);
    }
    ReleaseSysCache(oprtup);
    return visible;
}

bool
OperatorIsVisible(Oid oprid)
{
    return OperatorIsVisibleExt(oprid, nullptr);
}

Oid
TypenameGetTypidExtended(const char *typname, bool temp_ok)
{
    const ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (!temp_ok && namespaceId == myTempNamespace)
            continue;
        Oid typid = GetSysCacheOid2(CACHE_TYPE_BY_NAME, 1, CStringGetDatum(typname),
                                    ObjectIdGetDatum(namespaceId));
        if (OidIsValid(typid))
            return typid;
    }
    return InvalidOid;
}

Oid
TypenameGetTypid(const char *typname)
{
    return TypenameGetTypidExtended(typname, true);
}

/* The first hit of a (key, name, schema) cache along the path, the temporary schema skipped. */
static Oid
first_in_path3(int cache_id, Datum key1, const char *name)
{
    const ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        Oid oid = GetSysCacheOid3(cache_id, 1, key1, CStringGetDatum(name),
                                  ObjectIdGetDatum(namespaceId));
        if (OidIsValid(oid))
            return oid;
    }
    return InvalidOid;
}

Oid
OpclassnameGetOpcid(Oid amid, const char *opcname)
{
    return first_in_path3(CACHE_OPCLASS_BY_NAME, ObjectIdGetDatum(amid), opcname);
}

Oid
OpfamilynameGetOpfid(Oid amid, const char *opfname)
{
    return first_in_path3(CACHE_OPFAMILY_BY_NAME, ObjectIdGetDatum(amid), opfname);
}

bool
OpclassIsVisibleExt(Oid opcid, bool *is_missing)
{
    HeapTuple tuple = fetch_for_visibility(CACHE_OPCLASS_BY_OID, opcid, is_missing,
                                           "cache lookup failed for opclass %u");
    if (tuple == nullptr)
        return false;
    Form_qz_opclass form = (Form_qz_opclass) GETSTRUCT(tuple);
    recomputeNamespacePath();
    bool visible = namespace_in_path(form->opcnamespace) &&
                   OpclassnameGetOpcid(form->opcmethod, NameStr(form->opcname)) == opcid;
    ReleaseSysCache(tuple);
    return visible;
}

bool
OpclassIsVisible(Oid opcid)
{
    return OpclassIsVisibleExt(opcid, nullptr);
}

bool
OpfamilyIsVisibleExt(Oid opfid, bool *is_missing)
{
    HeapTuple tuple = fetch_for_visibility(CACHE_OPFAMILY_BY_OID, opfid, is_missing,
                                           "cache lookup failed for opfamily %u");
    if (tuple == nullptr)
        return false;
    Form_qz_opfamily form = (Form_qz_opfamily) GETSTRUCT(tuple);
    recomputeNamespacePath();
    bool visible = namespace_in_path(form->opfnamespace) &&
                   OpfamilynameGetOpfid(form->opfmethod, NameStr(form->opfname)) == opfid;
    ReleaseSysCache(tuple);
    return visible;
}

bool
OpfamilyIsVisible(Oid opfid)
{
    return OpfamilyIsVisibleExt(opfid, nullptr);
}

/*
 * The collation of the name in one schema for the encoding: a row for exactly that encoding
 * wins; an all-encodings ICU row serves only encodings that ICU supports.
 */
static Oid
lookup_collation(const char *collname, Oid collnamespace, int32 encoding)
{
    Oid collid = GetSysCacheOid3(CACHE_COLLATION_BY_NAME, 1, CStringGetDatum(collname),
                                 Int32GetDatum(encoding), ObjectIdGetDatum(collnamespace));
    if (OidIsValid(collid))
        return collid;

    HeapTuple tuple = SearchSysCache3(CACHE_COLLATION_BY_NAME, CStringGetDatum(collname),
                                      Int32GetDatum(-1), ObjectIdGetDatum(collnamespace));
    if (tuple == nullptr)
        return InvalidOid;
    const FormData_qz_collation *form = (const FormData_qz_collation *) GETSTRUCT(tuple);
    if (form->collprovider == 'i' && !is_encoding_supported_by_icu(encoding))
        collid = InvalidOid;
    else
        collid = form->oid;
    ReleaseSysCache(tuple);
    return collid;
}

Oid
CollationGetCollid(const char *collname)
{
    int32 dbencoding = GetDatabaseEncoding();
    const ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        Oid collid = lookup_collation(collname, namespaceId, dbencoding);
        if (OidIsValid(collid))
            return collid;
    }
    return InvalidOid;
}

bool
CollationIsVisibleExt(Oid collid, bool *is_missing)
{
    HeapTuple tuple = fetch_for_visibility(CACHE_COLLATION_BY_OID, collid, is_missing,
                                           "cache lookup failed for collation %u");
    if (tuple == nullptr)
        return false;
    const FormData_qz_collation *form = (const FormData_qz_collation *) GETSTRUCT(tuple);
    recomputeNamespacePath();
    bool visible = namespace_in_path(form->collnamespace) &&
                   CollationGetCollid(NameStr(form->collname)) == collid;
    ReleaseSysCache(tuple);
    return visible;
}

bool
CollationIsVisible(Oid collid)
{
    return CollationIsVisibleExt(collid, nullptr);
}

Oid
ConversionGetConid(const char *conname)
{
    const ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        Oid conid = GetSysCacheOid2(CACHE_CONVERSION_BY_NAME, 1, CStringGetDatum(conname),
                                    ObjectIdGetDatum(namespaceId));
        if (OidIsValid(conid))
            return conid;
    }
    return InvalidOid;
}

bool
ConversionIsVisibleExt(Oid conid, bool *is_missing)
{
    HeapTuple tuple = fetch_for_visibility(CACHE_CONVERSION_BY_OID, conid, is_missing,
                                           "cache lookup failed for conversion %u");
    if (tuple == nullptr)
        return false;
    const NamedObjectHead *form = (const NamedObjectHead *) GETSTRUCT(tuple);
    recomputeNamespacePath();
    bool visible = namespace_in_path(form->nspid) && ConversionGetConid(NameStr(form->name)) == conid;
    ReleaseSysCache(tuple);
    return visible;
}

bool
ConversionIsVisible(Oid conid)
{
    return ConversionIsVisibleExt(conid, nullptr);
}

Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    const ListCell *cell;

    recomputeNamespacePath();
    foreach(cell, activeSearchPath) {
        Oid namespaceId = lfirst_oid(cell);
        if (namespaceId == myTempNamespace)
            continue;
        Oid proc = FindDefaultConversion(namespaceId, for_encoding, to_encoding);
        if (OidIsValid(proc))
            return proc;
    }
    return InvalidOid;
}

/*
 * The qualified lookup of a kind keyed by (name, schema): the named schema only, or the path
 * without the temporary schema.
 */
static Oid
qualified_lookup(const List *names, bool missing_ok, int name_cache, const char *what)
{
    char *schemaname;
    char *objname;
    Oid result = InvalidOid;

    DeconstructQualifiedName(names, &schemaname, &objname);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname, missing_ok);
        if (missing_ok && !OidIsValid(namespaceId))
            return InvalidOid;
        result = GetSysCacheOid2(name_cache, 1, CStringGetDatum(objname),
                                 ObjectIdGetDatum(namespaceId));
    } else {
        const ListCell *cell;
        recomputeNamespacePath();
        foreach(cell, activeSearchPath) {
            Oid namespaceId = lfirst_oid(cell);
            if (namespaceId == myTempNamespace)
                continue;
            result = GetSysCacheOid2(name_cache, 1, CStringGetDatum(objname),
                                     ObjectIdGetDatum(namespaceId));
            if (OidIsValid(result))
                break;
        }
    }
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("%s \"%s\" does not exist", what, NameListToString(names)));
    return result;
}

Oid
get_collation_oid(const List *collname, bool missing_ok)
{
    char *schemaname;
    char *name;
    int32 dbencoding = GetDatabaseEncoding();
    Oid result = InvalidOid;

    DeconstructQualifiedName(collname, &schemaname, &name);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname, missing_ok);
        if (missing_ok && !OidIsValid(namespaceId))
            return InvalidOid;
        result = lookup_collation(name, namespaceId, dbencoding);
    } else {
        result = CollationGetCollid(name);
    }
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("collation \"%s\" for encoding \"%s\" does not exist",
                       NameListToString(collname), GetDatabaseEncodingName()));
    return result;
}

Oid
get_conversion_oid(const List *conname, bool missing_ok)
{
    return qualified_lookup(conname, missing_ok, CACHE_CONVERSION_BY_NAME, "conversion");
}

Oid
get_statistics_object_oid(const List *names, bool missing_ok)
{
    return qualified_lookup(names, missing_ok, CACHE_STATS_OBJECT_BY_NAME, "statistics object");
}

Oid
get_ts_parser_oid(const List *names, bool missing_ok)
{
    return qualified_lookup(names, missing_ok, CACHE_TS_PARSER_BY_NAME, "text search parser");
}

Oid
get_ts_dict_oid(const List *names, bool missing_ok)
{
    return qualified_lookup(names, missing_ok, CACHE_TS_DICT_BY_NAME, "text search dictionary");
}

Oid
get_ts_template_oid(const List *names, bool missing_ok)
{
    return qualified_lookup(names, missing_ok, CACHE_TS_TEMPLATE_BY_NAME, "text search template");
}

Oid
get_ts_config_oid(const List *names, bool missing_ok)
{
    return qualified_lookup(names, missing_ok, CACHE_TS_CONFIG_BY_NAME,
                            "text search configuration");
}

/* ------------------------------------------------------------------------
 * SQL visibility functions: null for an OID that names no object of the kind.
 * ------------------------------------------------------------------------
 */

static Datum
visibility_result(FunctionCallRecord *fcinfo, bool (*test)(Oid, bool *))
{
    bool is_missing = false;
    bool result = test(QZ_GETARG_OID(0), &is_missing);
    if (is_missing)
        QZ_RETURN_NULL();
    QZ_RETURN_BOOL(result);
}

Datum
qz_table_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, RelationIsVisibleExt);
}

Datum
qz_type_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, TypeIsVisibleExt);
}

Datum
qz_function_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, FunctionIsVisibleExt);
}

Datum
qz_operator_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, OperatorIsVisibleExt);
}

Datum
qz_opclass_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, OpclassIsVisibleExt);
}

Datum
qz_opfamily_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, OpfamilyIsVisibleExt);
}

Datum
qz_collation_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, CollationIsVisibleExt);
}

Datum
qz_conversion_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, ConversionIsVisibleExt);
}

Datum
qz_statistics_obj_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, StatisticsObjIsVisibleExt);
}

Datum
qz_ts_parser_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, TSParserIsVisibleExt);
}

Datum
qz_ts_dict_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, TSDictionaryIsVisibleExt);
}

Datum
qz_ts_template_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, TSTemplateIsVisibleExt);
}

Datum
qz_ts_config_is_visible(QZ_FUNCTION_ARGS)
{
    return visibility_result(fcinfo, TSConfigIsVisibleExt);
}
