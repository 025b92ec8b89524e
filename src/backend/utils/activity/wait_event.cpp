/*
 * wait_event.cpp
 *    The word in which a process shows the wait event it is in.
 *
 * Until the process has an entry in shared memory the word is process-local; once it has
 * one, the word is the entry's waitEventInfo, where other processes can read it.
 *
 * PLACEHOLDER for the custom wait events that modules register in the main segment: their
 * area takes no room and holds nothing yet.
 */
#include "norvex.h"

#include "utils/wait_event.h"

static uint32 local_wait_event_info = 0;

uint32 *my_wait_event_info = &local_wait_event_info;

void
qzstat_set_wait_event_storage(uint32 *wait_event_info)
{
    my_wait_event_info = wait_event_info;
}

void
qzstat_reset_wait_event_storage(void)
{
    my_wait_event_info = &local_wait_event_info;
}

Size
WaitEventCustomShmemSize(void)
{
    return 0;
}

void
WaitEventCustomShmemInit(void)
{
}
