/*
 * catalog/namespace_internal.h
 *    The search-path state that the name lookups of every object kind share with the
 *    search-path code, and the temporary-schema access step. Only the lookup code of this
 *    directory and its tests include this.
 */
#ifndef CATALOG_NAMESPACE_INTERNAL_H
#define CATALOG_NAMESPACE_INTERNAL_H

/* What every lookup walks: implicit schemas first (valid after recomputeNamespacePath). */
extern List *activeSearchPath;
/* Where unqualified objects are created; invalid when no listed schema survived. */
extern Oid activeCreationNamespace;
/* The path lists qz_temp first but the temporary schema does not exist yet. */
extern bool activeTempCreationPending;
/* This process's temporary schema, invalid until made or adopted. */
extern Oid myTempNamespace;

/* Brings the active path up to date; one comparison when nothing changed. */
void recomputeNamespacePath(void);

/* Notes the transaction's use of the temporary schema and makes it when missing (or forced). */
void AccessTempTableNamespace(bool force);

/* How many times a recomputation has found a different path. */
uint64 SearchPathGeneration(void);

#endif /* CATALOG_NAMESPACE_INTERNAL_H */
