/*
 * utils/guc.h
 *    Settings: their sources, the allocation routines of setting values and the message
 *    strings through which a check hook explains a refusal.
 *
 * PLACEHOLDER until the settings engine exists: only what the runtime core's settings
 * variables and hooks use is declared. The variables keep their built-in defaults until the
 * settings engine registers them.
 */
#ifndef UTILS_GUC_H
#define UTILS_GUC_H

/* Where a setting's current value came from, lowest priority first. */
typedef enum GucSource
{
    QZC_S_DEFAULT = 0,
    QZC_S_DYNAMIC_DEFAULT = 1,
    QZC_S_ENV_VAR = 2,
    QZC_S_FILE = 3,
    QZC_S_ARGV = 4,
    QZC_S_GLOBAL = 5,
    QZC_S_DATABASE = 6,
    QZC_S_USER = 7,
    QZC_S_DATABASE_USER = 8,
    QZC_S_CLIENT = 9,
    QZC_S_OVERRIDE = 10,
    QZC_S_INTERACTIVE = 11,
    QZC_S_TEST = 12,
    QZC_S_SESSION = 13,
} GucSource;

/*
 * Allocation of setting values and of check-hook extra data: null instead of throwing, after
 * an "out of memory" report at elevel. guc_free ignores null.
 */
void *guc_malloc(int elevel, size_t size);
char *guc_strdup(int elevel, const char *src);
void guc_free(void *ptr);

/* What a check hook that refuses a value leaves for the refusal report. */
extern QZ_EXPORT char *GUC_check_errmsg_string;
extern QZ_EXPORT char *GUC_check_errdetail_string;
extern QZ_EXPORT char *GUC_check_errhint_string;
void GUC_check_errcode(int sqlerrcode);

#define GUC_check_errmsg(...)                                                    \
    (pre_format_elog_string(errno, TEXTDOMAIN),                                  \
     GUC_check_errmsg_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errdetail(...)                                                 \
    (pre_format_elog_string(errno, TEXTDOMAIN),                                  \
     GUC_check_errdetail_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errhint(...)                                                   \
    (pre_format_elog_string(errno, TEXTDOMAIN),                                  \
     GUC_check_errhint_string = format_elog_string(__VA_ARGS__))

/* Settings variables read by the runtime core. */
extern QZ_EXPORT char *application_name;
extern QZ_EXPORT char *cluster_name;

#endif /* UTILS_GUC_H */
