/*
 * utils/backend_status.h
 *    The activity status each server process publishes.
 *
 * PLACEHOLDER until the statistics subsystem exists: only the services the runtime core
 * calls are declared.
 */
#ifndef UTILS_BACKEND_STATUS_H
#define UTILS_BACKEND_STATUS_H

#include "utils/timestamp.h"
/* What a session is doing, as the activity status shows it. */
typedef enum BackendState
{
    STATE_UNDEFINED = 0,
    STATE_STARTING,
    STATE_IDLE,
    STATE_RUNNING,
    STATE_IDLEINTRANSACTION,
    STATE_FASTPATH,
    STATE_IDLEINTRANSACTION_ABORTED,
    STATE_DISABLED,
} BackendState;

/* Publishes the session's state and the statement it runs (null when none). */
void qzstat_report_activity(BackendState state, const char *cmd_str);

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

/*
 * The query text the process with pid is running, for messages: "<backend information not
 * available>" when it cannot be found; with check_user, "<insufficient privilege>" for
 * another role's process.
 */
const char *qzstat_get_backend_current_activity(int pid, bool check_user);

/* Progress counters of the command the process runs (indexes 0 to 19). */
void qzstat_progress_update_param(int index, int64 value);
void qzstat_progress_update_multi_param(int count, const int *indexes, const int64 *values);

/* Size and create-or-attach of the activity status array in the main segment. */
Size BackendStatusShmemSize(void);
void BackendStatusShmemInit(void);

/* Publishes the session's application name (the application_name setting). */
void qzstat_report_appname(const char *appname);

/* Publishes the start time of the process's transaction (0: none). */
void qzstat_report_xact_timestamp(TimestampTz tstamp);

#endif /* UTILS_BACKEND_STATUS_H */
