/*
 * event_trigger.cpp
 *    Event triggers.
 *
 * PLACEHOLDER until event triggers exist: no event trigger can be created, so a login fires
 * none.
 */
#include "norvex.h"

#include "commands/event_trigger.h"

void
EventTriggerOnLogin(void)
{
}
