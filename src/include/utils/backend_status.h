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

#endif /* UTILS_BACKEND_STATUS_H */
