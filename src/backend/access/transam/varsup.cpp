/*
 * varsup.cpp
 *    The shared transaction-id and object-id counters.
 *
 * PLACEHOLDER until this area is built: the shared transaction counters takes no room in
 * the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "access/transam.h"

Size
VarsupShmemSize(void)
{
    return 0;
}

void
VarsupShmemInit(void)
{
}
