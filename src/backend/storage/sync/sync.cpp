/*
 * sync.cpp
 *    Requests to flush files to disk.
 *
 * PLACEHOLDER until the storage manager exists: no relation file is ever written, so there
 * are no requests to keep.
 */
#include "norvex.h"

#include "storage/sync.h"

void
InitSync(void)
{
}
