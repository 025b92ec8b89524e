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

#endif /* COMMANDS_EVENT_TRIGGER_H */
