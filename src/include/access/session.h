/*
 * access/session.h
 *    Session-level state shared with parallel workers.
 *
 * PLACEHOLDER until parallel query exists: only its set-up.
 */
#ifndef ACCESS_SESSION_H
#define ACCESS_SESSION_H

/* Sets up the session state; its shared area is created on first use. */
void InitializeSession(void);

#endif /* ACCESS_SESSION_H */
