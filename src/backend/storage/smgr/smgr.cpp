/*
 * smgr.cpp
 *    The storage manager.
 *
 * PLACEHOLDER until the storage manager exists: there are no storage managers to set up.
 */
#include "norvex.h"

#include "storage/smgr.h"

void
smgrinit(void)
{
}
