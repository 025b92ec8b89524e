/*
 * commands/event_trigger.h
 *    Event triggers.
 *
 * PLACEHOLDER until event triggers exist: only the login event.
 */
#ifndef COMMANDS_EVENT_TRIGGER_H
#define COMMANDS_EVENT_TRIGGER_H

/* Fires the login event triggers of the database the session connected to. */
void EventTriggerOnLogin(void);

/* Gives the event trigger a new owner. */
void AlterEventTriggerOwner_oid(Oid trigOid, Oid newOwnerId);

/* The event trigger's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_event_trigger_oid(const char *trigname, bool missing_ok);

#endif /* COMMANDS_EVENT_TRIGGER_H */
