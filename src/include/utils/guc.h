/*
 * utils/guc.h
 *    Settings: their sources, the allocation routines of setting values and the message
 *    strings through which a check hook explains a refusal.
 *
 * PLACEHOLDER until the settings engine exists: only what the runtime core's settings
 * variables, hooks and function SET clauses use is declared. The variables keep their built-in defaults until the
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

/* When a setting may be changed, from never by users to at any time by anyone. */
typedef enum GucContext
{
    QZC_INTERNAL = 0,
    QZC_OVERHOLD = 1,
    QZC_SIGHUP = 2,
    QZC_SU_BACKEND = 3,
    QZC_BACKEND = 4,
    QZC_SUSET = 5,
    QZC_USERSET = 6,
} GucContext;

/* How long an assignment lasts: the session, the transaction, or the function's nest level. */
typedef enum GucAction
{
    ACTION_SET = 0,
    ACTION_LOCAL = 1,
    ACTION_SAVE = 2,
} GucAction;

/* A setting's record, cached by callers that assign the same setting repeatedly. */
typedef struct ConfigSettingRecord config_handle;

/* The record of a setting, or null when the name is unknown or only a placeholder. */
config_handle *get_config_handle(const char *name);

/*
 * The one assignment routine: 1 applied, -1 not applied without error, 0 refused with a
 * report at elevel (at ERROR and above the report throws).
 */
int set_config_with_handle(const char *name, config_handle *handle, const char *value,
                           GucContext context, GucSource source, Oid role, GucAction action,
                           bool change, int elevel, bool is_reload);

/* Opens a setting nest level; AtEOXact_GUC closes it and every level above. */
int NewGUCNestLevel(void);
void AtEOXact_GUC(bool is_commit, int nest_level);

/* Splits an array of "name=value" texts into parallel lists of names and values. */
struct ArrayType;
struct List;
void TransformGUCArray(struct ArrayType *array, struct List **names, struct List **values);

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
