/*
 * utils/relcache.h
 *    The relation cache.
 *
 * PLACEHOLDER until the catalog caches exist: only its three start-up phases.
 */
#ifndef UTILS_RELCACHE_H
#define UTILS_RELCACHE_H

/* Creates the cache (no catalog access). */
void RelationCacheInitialize(void);
/* Loads the entries of the shared catalogs. */
void RelationCacheInitializePhase2(void);
/* Loads the rest, from the cache file or the catalogs. */
void RelationCacheInitializePhase3(void);

#endif /* UTILS_RELCACHE_H */
