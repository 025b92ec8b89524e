/*
 * utils/typcache.h
 *    The type cache and the registry of anonymous record types.
 *
 * PLACEHOLDER until the catalog caches exist: only the registry of anonymous record row
 * descriptors, kept by this process; composite types of the catalog do not exist yet.
 */
#ifndef UTILS_TYPCACHE_H
#define UTILS_TYPCACHE_H

#include "access/tupdesc.h"

/* A copy of the row descriptor of a composite type or registered record type. */
TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod);

/* Registers an anonymous record descriptor and stores its new typmod in it. */
void assign_record_type_typmod(TupleDesc desc);

/* Forgets the enum and record types registered by the transaction. */
void AtEOXact_TypeCache(void);

#endif /* UTILS_TYPCACHE_H */
