/*
 * utils/guc_hooks.h
 *    Check, assign and show hooks of the built-in settings, grouped by the subsystem that
 *    defines them.
 *
 * A check hook receives the proposed value (which it may replace), a pointer to its extra
 * data and the value's source, and returns true to accept; on refusal it leaves its reasons
 * in the GUC_check_* strings. An assign hook installs an accepted value and cannot fail. A
 * show hook returns the text to display instead of the stored value.
 */
#ifndef UTILS_GUC_HOOKS_H
#define UTILS_GUC_HOOKS_H

#include "utils/guc.h"

/* Error reporting and server log output (utils/error). */
bool check_backtrace_functions(char **newval, void **extra, GucSource source);
void assign_backtrace_functions(const char *newval, void *extra);
bool check_log_destination(char **newval, void **extra, GucSource source);
void assign_log_destination(const char *newval, void *extra);
bool check_log_line_prefix(char **newval, void **extra, GucSource source);
void assign_syslog_facility(int newval, void *extra);
void assign_syslog_ident(const char *newval, void *extra);

/* Stack-depth guard (utils/misc/stack_depth.cpp). */
bool check_max_stack_depth(int *newval, void **extra, GucSource source);
void assign_max_stack_depth(int newval, void *extra);

/* Session setting hooks (commands/variable.cpp). */
bool check_datestyle(char **newval, void **extra, GucSource source);
void assign_datestyle(const char *newval, void *extra);
bool check_timezone(char **newval, void **extra, GucSource source);
void assign_timezone(const char *newval, void *extra);
const char *show_timezone(void);
bool check_log_timezone(char **newval, void **extra, GucSource source);
void assign_log_timezone(const char *newval, void *extra);
const char *show_log_timezone(void);
bool check_timezone_abbreviations(char **newval, void **extra, GucSource source);
void assign_timezone_abbreviations(const char *newval, void *extra);
bool check_transaction_isolation(int *newval, void **extra, GucSource source);
bool check_transaction_read_only(bool *newval, void **extra, GucSource source);
bool check_transaction_deferrable(bool *newval, void **extra, GucSource source);
bool check_random_seed(double *newval, void **extra, GucSource source);
void assign_random_seed(double newval, void *extra);
const char *show_random_seed(void);
bool check_client_encoding(char **newval, void **extra, GucSource source);
void assign_client_encoding(const char *newval, void *extra);
bool check_session_authorization(char **newval, void **extra, GucSource source);
void assign_session_authorization(const char *newval, void *extra);
bool check_role(char **newval, void **extra, GucSource source);
void assign_role(const char *newval, void *extra);
const char *show_role(void);
bool check_application_name(char **newval, void **extra, GucSource source);
void assign_application_name(const char *newval, void *extra);
bool check_cluster_name(char **newval, void **extra, GucSource source);
bool check_canonical_path(char **newval, void **extra, GucSource source);
bool check_bonjour(bool *newval, void **extra, GucSource source);
bool check_ssl(bool *newval, void **extra, GucSource source);
bool check_default_with_oids(bool *newval, void **extra, GucSource source);
void assign_default_with_oids(bool newval, void *extra);
void assign_io_combine_limit(int newval, void *extra);
void assign_io_max_combine_limit(int newval, void *extra);
void assign_maintenance_io_concurrency(int newval, void *extra);
const char *show_data_directory_mode(void);
const char *show_log_file_mode(void);
const char *show_unix_socket_permissions(void);

/* Protocol transport (libzk/zkcomm.cpp). */
void assign_tcp_keepalives_idle(int newval, void *extra);
void assign_tcp_keepalives_interval(int newval, void *extra);
void assign_tcp_keepalives_count(int newval, void *extra);
void assign_tcp_user_timeout(int newval, void *extra);
const char *show_tcp_keepalives_idle(void);
const char *show_tcp_keepalives_interval(void);
const char *show_tcp_keepalives_count(void);
const char *show_tcp_user_timeout(void);

/* Connection start-up (tcop/backend_startup.cpp). */
bool check_log_connections(char **newval, void **extra, GucSource source);
void assign_log_connections(const char *newval, void *extra);

/* The command loop and statement logging (tcop/command_loop.cpp). */
bool check_client_connection_check_interval(int *newval, void **extra, GucSource source);
void assign_transaction_timeout(int newval, void *extra);
bool check_restrict_nonsystem_relation_kind(char **newval, void **extra, GucSource source);
void assign_restrict_nonsystem_relation_kind(const char *newval, void *extra);
bool check_log_stats(bool *newval, void **extra, GucSource source);
bool check_stage_log_stats(bool *newval, void **extra, GucSource source);

/* Name lookup (catalog/namespace.cpp). */
bool check_search_path(char **newval, void **extra, GucSource source);
void assign_search_path(const char *newval, void *extra);

/* Text-search cache (utils/cache/ts_cache.cpp). */
bool check_default_text_search_config(char **newval, void **extra, GucSource source);
void assign_default_text_search_config(const char *newval, void *extra);

/* Table access methods (access/table/tableamapi.cpp). */
bool check_default_table_access_method(char **newval, void **extra, GucSource source);

/* Tablespaces (commands/tablespace.cpp). */
bool check_default_tablespace(char **newval, void **extra, GucSource source);
bool check_temp_tablespaces(char **newval, void **extra, GucSource source);
void assign_temp_tablespaces(const char *newval, void *extra);

/* Roles (commands/user.cpp). */
bool check_createrole_self_grant(char **newval, void **extra, GucSource source);
void assign_createrole_self_grant(const char *newval, void *extra);

/* Write-ahead log (access/transam/xlog.cpp). */
bool check_wal_buffers(int *newval, void **extra, GucSource source);
void assign_max_wal_size(int newval, void *extra);
void assign_checkpoint_completion_target(double newval, void *extra);
bool check_wal_segment_size(int *newval, void **extra, GucSource source);
const char *show_archive_command(void);
const char *show_in_hot_standby(void);
bool check_wal_consistency_checking(char **newval, void **extra, GucSource source);
void assign_wal_consistency_checking(const char *newval, void *extra);
void assign_wal_sync_method(int new_wal_sync_method, void *extra);

/* Recovery (access/transam/xlogrecovery.cpp, xlogprefetcher.cpp). */
bool check_recovery_target(char **newval, void **extra, GucSource source);
void assign_recovery_target(const char *newval, void *extra);
bool check_recovery_target_xid(char **newval, void **extra, GucSource source);
void assign_recovery_target_xid(const char *newval, void *extra);
bool check_recovery_target_time(char **newval, void **extra, GucSource source);
void assign_recovery_target_time(const char *newval, void *extra);
bool check_recovery_target_name(char **newval, void **extra, GucSource source);
void assign_recovery_target_name(const char *newval, void *extra);
bool check_recovery_target_lsn(char **newval, void **extra, GucSource source);
void assign_recovery_target_lsn(const char *newval, void *extra);
bool check_recovery_target_timeline(char **newval, void **extra, GucSource source);
void assign_recovery_target_timeline(const char *newval, void *extra);
bool check_primary_slot_name(char **newval, void **extra, GucSource source);
bool check_recovery_prefetch(int *new_value, void **extra, GucSource source);
void assign_recovery_prefetch(int new_value, void *extra);

/* Transaction-status caches (access/transam: clog, subtrans, commit_ts, multixact). */
bool check_transaction_buffers(int *newval, void **extra, GucSource source);
bool check_subtrans_buffers(int *newval, void **extra, GucSource source);
bool check_commit_ts_buffers(int *newval, void **extra, GucSource source);
bool check_multixact_offset_buffers(int *newval, void **extra, GucSource source);
bool check_multixact_member_buffers(int *newval, void **extra, GucSource source);

/* LISTEN/NOTIFY (commands/async.cpp). */
bool check_notify_buffers(int *newval, void **extra, GucSource source);

/* Buffers, files and asynchronous I/O (storage). */
bool check_temp_buffers(int *newval, void **extra, GucSource source);
bool check_debug_io_direct(char **newval, void **extra, GucSource source);
void assign_debug_io_direct(const char *newval, void *extra);
bool check_io_max_concurrency(int *newval, void **extra, GucSource source);
void assign_io_method(int newval, void *extra);

/* Shared memory of this platform (port/win32_shmem.cpp). */
bool check_huge_page_size(int *newval, void **extra, GucSource source);

/* VACUUM and autovacuum (commands/vacuum.cpp, overhold/autovacuum.cpp). */
bool check_vacuum_buffer_usage_limit(int *newval, void **extra, GucSource source);
bool check_autovacuum_work_mem(int *newval, void **extra, GucSource source);

/* Locales (utils/adt/qz_locale.cpp). */
bool check_locale_messages(char **newval, void **extra, GucSource source);
void assign_locale_messages(const char *newval, void *extra);
bool check_locale_monetary(char **newval, void **extra, GucSource source);
void assign_locale_monetary(const char *newval, void *extra);
bool check_locale_numeric(char **newval, void **extra, GucSource source);
void assign_locale_numeric(const char *newval, void *extra);
bool check_locale_time(char **newval, void **extra, GucSource source);
void assign_locale_time(const char *newval, void *extra);

/* Replication (replication/syncrep.cpp, replication/slot.cpp). */
bool check_synchronous_standby_names(char **newval, void **extra, GucSource source);
void assign_synchronous_standby_names(const char *newval, void *extra);
void assign_synchronous_commit(int newval, void *extra);
bool check_synchronized_standby_slots(char **newval, void **extra, GucSource source);
void assign_synchronized_standby_slots(const char *newval, void *extra);

/* Cumulative statistics (utils/activity/qzstat.cpp). */
void assign_stats_fetch_consistency(int newval, void *extra);

/* Triggers (commands/trigger.cpp). */
void assign_session_replication_role(int newval, void *extra);

#endif /* UTILS_GUC_HOOKS_H */
