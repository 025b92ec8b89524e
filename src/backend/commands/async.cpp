/*
 * async.cpp
 *    LISTEN and NOTIFY.
 *
 * PLACEHOLDER until notifications exist: the check hook of notify_buffers, which accepts
 * every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_notify_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}
