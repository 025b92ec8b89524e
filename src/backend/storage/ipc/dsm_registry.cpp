/*
 * dsm_registry.cpp
 *    Named dynamic shared memory segments and areas, found by name in every process.
 *
 * PLACEHOLDER until this area is built: the registry of named dynamic shared memory
 * segments takes no room in the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "storage/dsm_registry.h"

Size
DSMRegistryShmemSize(void)
{
    return 0;
}

void
DSMRegistryShmemInit(void)
{
}
