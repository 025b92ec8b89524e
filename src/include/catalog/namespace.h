/*
 * catalog/namespace.h
 *    Name lookup along the search path: the process's search path and its cache, dotted
 *    names, schemas, relations by name, the candidates of a routine or operator name, the
 *    visibility tests and name lookups of the other schema-qualified kinds, and the
 *    process's temporary schemas.
 *
 * All of this state belongs to one process; nothing here is in shared memory except the
 * published temporary schema in the process's own QZPROC entry.
 */
#ifndef CATALOG_NAMESPACE_H
#define CATALOG_NAMESPACE_H

#include "nodes/expr_nodes.h"
#include "storage/lockdefs.h"

typedef uint32 SubTransactionId; /* as access/xact.h declares it */

/*
 * One candidate of a routine or operator name. The list is singly linked, newest first; a
 * routine candidate is one allocation (header then argument types).
 */
typedef struct _FuncCandidateList
{
    struct _FuncCandidateList *next;
    int pathpos;      /* index of its schema in the search path; 0 with an explicit schema */
    Oid oid;          /* InvalidOid when the candidate is ambiguous */
    int nominalnargs; /* the routine's own parameter count considered */
    int nargs;        /* effective count: max(nominalnargs, the call's count) */
    int nvargs;       /* call arguments absorbed by the variadic parameter, 0 if none */
    int ndargs;       /* trailing parameters filled from defaults, 0 if none */
    int *argnumbers;  /* named notation: the parameter each argument binds to; else null */
    Oid args[];       /* parameter types in call order, nargs of them */
} *FuncCandidateList;

/* A captured search path that a cached plan compares with the current one. */
typedef struct SearchPathMatcher
{
    List *schemas;      /* the explicit part of the path, from the creation schema on */
    bool addCatalog;    /* qz_catalog was implicitly in front */
    bool addTemp;       /* the temporary schema was implicitly in front */
    uint64 generation;  /* path generation at capture */
} SearchPathMatcher;

/* Called by RangeVarGetRelidExtended on every pass, before locking the relation it found. */
typedef void (*RangeVarGetRelidCallback)(const RangeVar *relation, Oid relation_id,
                                         Oid old_relation_id, void *callback_arg);

/* Flags of RangeVarGetRelidExtended. */
#define RVR_MISSING_OK (1 << 0)  /* a missing relation gives InvalidOid */
#define RVR_NOWAIT (1 << 1)      /* do not wait for the lock: ERROR if it is not free */
#define RVR_SKIP_LOCKED (1 << 2) /* give InvalidOid if the lock is not free */

/* Status values of checkTempNamespaceStatus. */
typedef enum TempNamespaceStatus
{
    TEMP_NAMESPACE_NOT_TEMP = 0,
    TEMP_NAMESPACE_IDLE = 1,
    TEMP_NAMESPACE_IN_USE = 2,
} TempNamespaceStatus;

/* ---- Search path ---- */

/* Sets up the search path once at process start (fixed [qz_catalog] in bootstrap mode). */
void InitializeSearchPath(void);

/* The active search path as a new list; without the implicit schemas unless asked. */
List *fetch_search_path(bool include_implicit);

/*
 * Copies the active search path, this process's temporary schema left out, into the array
 * (as many as fit) and returns how many there are in all.
 */
int fetch_search_path_array(Oid *sarray, int sarray_len);

SearchPathMatcher *GetSearchPathMatcher(MemoryContext context);
SearchPathMatcher *CopySearchPathMatcher(SearchPathMatcher *matcher);
bool SearchPathMatchesCurrentEnvironment(SearchPathMatcher *matcher);

/* ---- Dotted names ---- */

/* Splits a dotted name: the schema (null if none) and the object name. */
void DeconstructQualifiedName(const List *names, char **nspname_p, char **objname_p);

/* A relation reference from one to three names (relation, schema.relation, catalog.schema.relation). */
RangeVar *makeRangeVarFromNameList(const List *names);

/* The parts of a dotted name (String and A_Star items) joined with dots, "*" for a star. */
char *NameListToString(const List *names);
/* The same with each part quoted as an identifier where needed. */
char *NameListToQuotedString(const List *names);

/* ---- Schemas ---- */

Oid get_namespace_oid(const char *nspname, bool missing_ok);
Oid LookupExplicitNamespace(const char *nspname, bool missing_ok);
Oid LookupNamespaceNoError(const char *nspname);
Oid LookupCreationNamespace(const char *nspname);
Oid QualifiedNameGetCreationNamespace(const List *names, char **objname_p);
void CheckSetNamespace(Oid oldNspOid, Oid nspOid);

/* ---- Relations ---- */

/*
 * The identifier of the named relation, locked in lock_mode (NoLock: no lock); a missing
 * relation is an ERROR unless RVR_MISSING_OK.
 */
Oid RangeVarGetRelidExtended(const RangeVar *relation, LOCKMODE lock_mode, uint32 flags,
                             RangeVarGetRelidCallback callback, void *callback_arg);
#define RangeVarGetRelid(relation, lockmode, missing_ok) \
    RangeVarGetRelidExtended(relation, lockmode, (missing_ok) ? RVR_MISSING_OK : 0, nullptr, nullptr)

Oid RangeVarGetCreationNamespace(const RangeVar *newRelation);
Oid RangeVarGetAndCheckCreationNamespace(RangeVar *relation, LOCKMODE lockmode,
                                         Oid *existing_relation_id);
void RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid);
Oid RelnameGetRelid(const char *relname);

/* ---- Routine and operator candidates ---- */

FuncCandidateList FuncnameGetCandidates(const List *names, int nargs, const List *argnames,
                                        bool expand_variadic, bool expand_defaults,
                                        bool include_out_arguments, bool missing_ok);
FuncCandidateList OpernameGetCandidates(const List *names, char oprkind, bool missing_schema_ok);
Oid OpernameGetOprid(const List *names, Oid oprleft, Oid oprright);

/* ---- Visibility and lookups by kind ---- */

bool RelationIsVisible(Oid relid);
bool RelationIsVisibleExt(Oid relid, bool *is_missing);
bool TypeIsVisible(Oid typid);
bool TypeIsVisibleExt(Oid typid, bool *is_missing);
bool FunctionIsVisible(Oid funcid);
bool FunctionIsVisibleExt(Oid funcid, bool *is_missing);
bool OperatorIsVisible(Oid oprid);
bool OperatorIsVisibleExt(Oid oprid, bool *is_missing);
bool OpclassIsVisible(Oid opcid);
bool OpclassIsVisibleExt(Oid opcid, bool *is_missing);
bool OpfamilyIsVisible(Oid opfid);
bool OpfamilyIsVisibleExt(Oid opfid, bool *is_missing);
bool CollationIsVisible(Oid collid);
bool CollationIsVisibleExt(Oid collid, bool *is_missing);
bool ConversionIsVisible(Oid conid);
bool ConversionIsVisibleExt(Oid conid, bool *is_missing);
bool StatisticsObjIsVisible(Oid stxid);
bool StatisticsObjIsVisibleExt(Oid stxid, bool *is_missing);
bool TSParserIsVisible(Oid prsId);
bool TSParserIsVisibleExt(Oid prsId, bool *is_missing);
bool TSDictionaryIsVisible(Oid dictId);
bool TSDictionaryIsVisibleExt(Oid dictId, bool *is_missing);
bool TSTemplateIsVisible(Oid tmplId);
bool TSTemplateIsVisibleExt(Oid tmplId, bool *is_missing);
bool TSConfigIsVisible(Oid cfgid);
bool TSConfigIsVisibleExt(Oid cfgid, bool *is_missing);

Oid TypenameGetTypid(const char *typname);
Oid TypenameGetTypidExtended(const char *typname, bool temp_ok);
Oid OpclassnameGetOpcid(Oid amid, const char *opcname);
Oid OpfamilynameGetOpfid(Oid amid, const char *opfname);
Oid CollationGetCollid(const char *collname);
Oid ConversionGetConid(const char *conname);

/*
 * The default conversion procedure from for_encoding to to_encoding along the active search
 * path (the temporary schema excluded); InvalidOid when there is none.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

Oid get_collation_oid(const List *collname, bool missing_ok);
Oid get_conversion_oid(const List *conname, bool missing_ok);
Oid get_statistics_object_oid(const List *names, bool missing_ok);
Oid get_ts_parser_oid(const List *names, bool missing_ok);
Oid get_ts_dict_oid(const List *names, bool missing_ok);
Oid get_ts_template_oid(const List *names, bool missing_ok);
Oid get_ts_config_oid(const List *names, bool missing_ok);

/* ---- Temporary schemas ---- */

bool isTempNamespace(Oid namespace_id);
bool isTempToastNamespace(Oid namespace_id);
bool isTempOrTempToastNamespace(Oid namespace_id);
bool isAnyTempNamespace(Oid namespace_id);
bool isOtherTempNamespace(Oid namespace_id);
TempNamespaceStatus checkTempNamespaceStatus(Oid namespace_id);
int GetTempNamespaceProcNumber(Oid namespace_id);
Oid GetTempToastNamespace(void);
void GetTempNamespaceState(Oid *tempNamespaceId, Oid *tempToastNamespaceId);
void SetTempNamespaceState(Oid tempNamespaceId, Oid tempToastNamespaceId);
/* Empties this process's temporary schema (DISCARD). */
void ResetTempTableNamespace(void);

/* Ends the transaction's or subtransaction's hold on a temporary schema it created. */
void AtEOXact_Namespace(bool isCommit, bool parallel);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif /* CATALOG_NAMESPACE_H */
