/*
 * interrupts.cpp
 *    The interrupt check's service routine.
 *
 * No interrupt kind (query cancel, termination, timeouts) has a handler yet: the pending
 * flag is cleared, unless interrupts are held off, so that the check stays cheap.
 */
#include "norvex.h"

#include "miscadmin.h"

void
ProcessInterrupts(void)
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;
}
