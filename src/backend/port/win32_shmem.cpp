/*
 * win32_shmem.cpp
 *    The main shared-memory segment of this platform.
 *
 * PLACEHOLDER until shared memory exists: the check hook of huge_page_size, which accepts
 * every value, and the in-use test, which finds no segment because no server creates one
 * yet.
 */
#include "norvex.h"

#include "storage/qz_shmem.h"
#include "utils/guc_hooks.h"

bool
check_huge_page_size(int *newval, void **extra, GucSource source)
{
    return true;
}

bool
QZSharedMemoryIsInUse(unsigned long id1, unsigned long id2)
{
    return false;
}
