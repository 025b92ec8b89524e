/*
 * nbtutils.cpp
 *    B-tree utilities.
 *
 * PLACEHOLDER until this area is built: the B-tree vacuum cycles takes no room in the main
 * segment and holds nothing yet.
 */
#include "norvex.h"

#include "access/nbtree.h"

Size
BTreeShmemSize(void)
{
    return 0;
}

void
BTreeShmemInit(void)
{
}
