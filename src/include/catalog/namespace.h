/*
 * catalog/namespace.h
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: only the conversion lookup that client
 * encoding conversion uses, the building of a relation reference from a qualified name,
 * the lookup of a relation by name (no relation exists yet), the effective search path
 * (empty unless a test sets it), the text of a dotted name and the lookup of a schema by
 * name.
 */
#ifndef CATALOG_NAMESPACE_H
#define CATALOG_NAMESPACE_H

#include "nodes/expr_nodes.h"
#include "storage/lockdefs.h"

/*
 * The default conversion procedure from for_encoding to to_encoding along the active search
 * path (the temporary schema excluded); InvalidOid when there is none.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* A relation reference from one to three names (relation, schema.relation, catalog.schema.relation). */
RangeVar *makeRangeVarFromNameList(const List *names);

/* The parts of a dotted name (String and A_Star items) joined with dots, "*" for a star. */
char *NameListToString(const List *names);

/* Computes the session's search path from its setting and registers for its recomputation. */
void InitializeSearchPath(void);

/* Called by RangeVarGetRelidExtended before locking the relation it found. */
typedef void (*RangeVarGetRelidCallback)(const RangeVar *relation, Oid relation_id,
                                         Oid old_relation_id, void *callback_arg);

/* Flags of RangeVarGetRelidExtended. */
#define RVR_MISSING_OK (1 << 0) /* a missing relation gives InvalidOid */
#define RVR_NOWAIT (1 << 1)     /* do not wait for the lock */
#define RVR_SKIP_LOCKED (1 << 2) /* give InvalidOid instead of waiting */

/*
 * The identifier of the named relation, locked in lock_mode (NoLock: no lock); a missing
 * relation is an ERROR unless RVR_MISSING_OK.
 */
Oid RangeVarGetRelidExtended(const RangeVar *relation, LOCKMODE lock_mode, uint32 flags,
                             RangeVarGetRelidCallback callback, void *callback_arg);

/*
 * The effective search path as a new list of schema identifiers, in order; the implicit
 * schemas (the system catalog and temporary schemas) only when include_implicit.
 */
List *fetch_search_path(bool include_implicit);

/*
 * PLACEHOLDER: sets the schemas fetch_search_path returns until the catalogs exist (at most
 * 16; tests set it).
 */
void placeholder_set_search_path(const Oid *schemas, int count);

/* Ends the transaction's use of the temporary namespace and search path changes. */
void AtEOXact_Namespace(bool isCommit, bool parallel);
/* The same at the end of a subtransaction. */
void AtEOSubXact_Namespace(bool isCommit, uint32 mySubid, uint32 parentSubid);

/* The schema's OID; InvalidOid when missing_ok and there is none, else ERROR. */
Oid get_namespace_oid(const char *nspname, bool missing_ok);

/* Whether the schema is this session's temporary schema. */
bool isTempNamespace(Oid namespace_id);

/*
 * A captured search path: whether the path in force later is still the one a cached query
 * was analysed under. Allocated in the given context.
 */
typedef struct SearchPathMatcher SearchPathMatcher;
SearchPathMatcher *GetSearchPathMatcher(MemoryContext context);
SearchPathMatcher *CopySearchPathMatcher(SearchPathMatcher *path);
bool SearchPathMatchesCurrentEnvironment(SearchPathMatcher *path);

#endif /* CATALOG_NAMESPACE_H */
