/*
 * access/session.h
 *    Session-level state shared with parallel workers.
 *
 * PLACEHOLDER until parallel query exists: the session's fields that the record type
 * registry fills, and its set-up; the session segment and its shared area are made by their
 * users (tests) until the session builds them itself.
 */
#ifndef ACCESS_SESSION_H
#define ACCESS_SESSION_H

struct dsa_area;
struct DsHashTable;
struct SharedRecordTypmodRegistry;
typedef struct dsm_segment dsm_segment;

typedef struct Session
{
    dsm_segment *segment;    /* the session segment, or null */
    struct dsa_area *area;   /* its shared allocation area, or null */

    /* The shared record type registry while attached to one, else all null. */
    struct SharedRecordTypmodRegistry *shared_typmod_registry;
    struct DsHashTable *shared_record_table;
    struct DsHashTable *shared_typmod_table;
} Session;

/* This process's session; set up by InitializeSession. */
extern Session *CurrentSession;

/* Sets up the session state; its shared area is created on first use. */
void InitializeSession(void);

#endif /* ACCESS_SESSION_H */
