/*
 * wait_event.cpp -- PLACEHOLDER of the wait-event word, until the activity statistics
 * give each process a slot in shared memory.
 *
 * The word is process-local for now, so a process's wait events are stored and cleared as
 * they will be, but nobody else can see them yet.
 */
#include "norvex.h"

#include "utils/wait_event.h"

static uint32 local_wait_event_info = 0;

uint32 *my_wait_event_info = &local_wait_event_info;
