/*
 * startup.cpp
 *    The startup process.
 *
 * PLACEHOLDER until the startup process and its timers exist: no progress timeout is ever
 * armed, so a phase never reports its progress; no interrupt needs handling and no
 * promotion signal ever arrives.
 */
#include "norvex.h"

#include "overhold/startup.h"

void
begin_startup_progress_phase(void)
{
}

bool
has_startup_progress_timeout_expired(long *secs, int *usecs)
{
    return false;
}

void
ProcessStartupProcInterrupts(void)
{
}

bool
IsPromoteSignaled(void)
{
    return false;
}

void
ResetPromoteSignaled(void)
{
}
