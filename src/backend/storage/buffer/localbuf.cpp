/*
 * localbuf.cpp
 *    The process-local buffers of temporary relations.
 *
 * PLACEHOLDER until the buffer manager exists: the check hook of temp_buffers, which accepts
 * every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_temp_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}
