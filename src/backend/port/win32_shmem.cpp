/*
 * win32_shmem.cpp
 *    The main shared-memory segment of this platform.
 *
 * PLACEHOLDER until shared memory exists: the check hook of huge_page_size, which accepts
 * every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_huge_page_size(int *newval, void **extra, GucSource source)
{
    return true;
}
