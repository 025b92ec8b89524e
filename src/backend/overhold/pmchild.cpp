/*
 * pmchild.cpp
 *    The overhold's table of child slots.
 *
 * PLACEHOLDER until the overhold starts children: there is no table of slots (setting it up
 * does nothing), and the
 * number of slots is one for every process that may take a process entry (the regular
 * processes and the auxiliary ones), which is what the shared slot states are sized by.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/overhold.h"
#include "storage/proc.h"

int MyPMChildSlot = 0;
int AutovacuumLauncherPid = 0;

int
MaxLiveOverholdChildren(void)
{
    return MaxBackends + NUM_AUXILIARY_PROCS;
}

void
InitOverholdChildSlots(void)
{
}
