/*
 * utils/backend_status.h
 *    The activity status each server process publishes.
 *
 * PLACEHOLDER until the statistics subsystem exists: only the services the runtime core
 * calls are declared.
 */
#ifndef UTILS_BACKEND_STATUS_H
#define UTILS_BACKEND_STATUS_H

/* The query identifier of the statement this process is running; 0 when none. */
int64 qzstat_get_my_query_id(void);

/*
 * The process's activity-status slot: claimed, then filled in steps (initial contents, the
 * connection's TLS details, the final contents with user and database).
 */
void qzstat_beinit(void);
void qzstat_bestart_initial(void);
void qzstat_bestart_security(void);
void qzstat_bestart_final(void);

/* Size and create-or-attach of the activity status array in the main segment. */
Size BackendStatusShmemSize(void);
void BackendStatusShmemInit(void);

#endif /* UTILS_BACKEND_STATUS_H */
