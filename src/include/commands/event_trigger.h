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

#endif /* COMMANDS_EVENT_TRIGGER_H */
