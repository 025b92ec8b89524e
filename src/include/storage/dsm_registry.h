/*
 * storage/dsm_registry.h
 *    Named dynamic shared memory segments and areas, found by name in every process.
 */
#ifndef STORAGE_DSM_REGISTRY_H
#define STORAGE_DSM_REGISTRY_H

/* Size and create-or-attach of the registry of named dynamic shared memory segments in the main segment. */
Size DSMRegistryShmemSize(void);
void DSMRegistryShmemInit(void);

#endif /* STORAGE_DSM_REGISTRY_H */
