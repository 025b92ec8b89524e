/*
 * utils/guc.h
 *    Settings: the tunable values of the server, what the rest of the server calls to read
 *    and change them, and the configuration files they come from.
 *
 * Every change of a setting goes through one assignment routine (set_config_with_handle)
 * that checks when the setting may change, whether the source outranks the one of the
 * current value and whether the user may change it; changes made inside a transaction are
 * undone or kept when it ends. Setting values live in the process-lifetime memory context
 * GUCMemoryContext; the program variables that the rest of the server reads always hold the
 * current value. Names compare case-insensitively (ASCII letters only).
 */
#ifndef UTILS_GUC_H
#define UTILS_GUC_H

#include "nodes/qz_list.h"

/* When a setting may be changed (the values are stored; names in GucContext_Names). */
typedef enum GucContext
{
    QZC_INTERNAL = 0,   /* never by users; only by the server itself */
    QZC_OVERHOLD = 1,   /* only at server start */
    QZC_SIGHUP = 2,     /* at start and by configuration-file reload */
    QZC_SU_BACKEND = 3, /* at session start, by superusers or holders of SET on it */
    QZC_BACKEND = 4,    /* at session start */
    QZC_SUSET = 5,      /* at any time by superusers or holders of SET on it */
    QZC_USERSET = 6,    /* at any time by anyone */
} GucContext;

/*
 * Where a setting's current value came from, lowest priority first (names in
 * GucSource_Names). The computed default is a default that start-up computes (the stack
 * limit, sizes derived from shared memory): a "dynamic default".
 */
typedef enum GucSource
{
    QZC_S_DEFAULT = 0,
    QZC_S_COMPUTED_DEFAULT = 1,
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

/* How long an assignment lasts. */
typedef enum GucAction
{
    ACTION_SET = 0,   /* SET: for the session, unless the transaction aborts */
    ACTION_LOCAL = 1, /* SET LOCAL: until the end of the transaction */
    ACTION_SAVE = 2,  /* a function's SET clause: until the function's nesting level ends */
} GucAction;

/* Flag bits of a setting. */
#define GUC_LIST_VALUE 0x1
#define GUC_LIST_QUOTE 0x2
#define GUC_NO_SHOW_ALL 0x4
#define GUC_NO_RESET 0x8
#define GUC_NO_RESET_ALL 0x10
#define GUC_EXPLAIN 0x20
#define GUC_SEND_TO_CLIENT 0x40
#define GUC_NOT_IN_SAMPLE 0x80
#define GUC_FILE_FORBIDDEN 0x100
#define GUC_PLACEHOLDER 0x200
#define GUC_PRIVILEGED_READ 0x400
#define GUC_NAME_VALUE 0x800
#define GUC_NOT_IN_SECURITY_RESTRICTED 0x1000
#define GUC_AUTO_FILE_FORBIDDEN 0x2000
#define GUC_RUNTIME_COMPUTED 0x4000
#define GUC_PARALLEL_SETTABLE 0x8000
/*
 * The value may hold a secret (a connection string with a password, a command that prints
 * a passphrase): messages that report a changed value name the setting without the value.
 * Internal to the server; never shown among a setting's flags.
 */
#define GUC_SECRET_VALUE 0x10000

/* Unit codes, in the high bits of the flags. */
#define UNIT_KILOBYTES 0x01000000
#define UNIT_BLOCKS 0x02000000
#define UNIT_WAL_BLOCKS 0x03000000
#define UNIT_MEGABYTES 0x04000000
#define UNIT_BYTES 0x05000000
#define UNIT_MEMORY_MASK 0x0F000000
#define UNIT_MILLISECONDS 0x10000000
#define UNIT_SECONDS 0x20000000
#define UNIT_MINUTES 0x30000000
#define UNIT_TIME_MASK 0x70000000
#define UNIT_MASK (UNIT_MEMORY_MASK | UNIT_TIME_MASK)

/* Hooks of a setting: check (may replace the value, may compute extra), assign, show. */
typedef bool (*GucBoolCheckHook)(bool *newval, void **extra, GucSource source);
typedef bool (*GucIntCheckHook)(int *newval, void **extra, GucSource source);
typedef bool (*GucRealCheckHook)(double *newval, void **extra, GucSource source);
typedef bool (*GucStringCheckHook)(char **newval, void **extra, GucSource source);
typedef bool (*GucEnumCheckHook)(int *newval, void **extra, GucSource source);
typedef void (*GucBoolAssignHook)(bool newval, void *extra);
typedef void (*GucIntAssignHook)(int newval, void *extra);
typedef void (*GucRealAssignHook)(double newval, void *extra);
typedef void (*GucStringAssignHook)(const char *newval, void *extra);
typedef void (*GucEnumAssignHook)(int newval, void *extra);
typedef const char *(*GucShowHook)(void);

/* One option of an enumerated setting; a table ends with a row whose name is null. */
typedef struct EnumSettingOption
{
    const char *name;
    int val;
    bool hidden; /* accepted on input, never listed */
} EnumSettingOption;

/* One name/value item read from a configuration file. */
typedef struct ConfigVariable
{
    char *name;     /* null for an error entry */
    char *value;
    char *errmsg;
    char *filename; /* absolute path of the file holding the line, or null */
    int sourceline;
    bool ignore;    /* not to be applied: a later duplicate, or an error entry */
    bool applied;   /* the value was assigned successfully */
    struct ConfigVariable *next;
} ConfigVariable;

/* The configuration file written by ALTER SYSTEM, relative to the data directory. */
#define QZ_AUTOCONF_FILENAME "norvexdb.auto.conf"

/* What ALTER SYSTEM does with one setting or all of them. */
typedef enum AlterSystemKind
{
    ALTER_SYSTEM_SET_VALUE = 0,
    ALTER_SYSTEM_SET_DEFAULT = 1,
    ALTER_SYSTEM_RESET = 4,
    ALTER_SYSTEM_RESET_ALL = 5,
} AlterSystemKind;

/* Names of the contexts, sources, groups and types. */
extern QZ_EXPORT const char *const GucContext_Names[];
extern QZ_EXPORT const char *const GucSource_Names[];
extern QZ_EXPORT const char *const config_group_names[];
extern QZ_EXPORT const char *const config_type_names[];

/* ----------------------------------------------------------------
 * Start-up (guc.cpp)
 * ----------------------------------------------------------------
 */
void InitializeGUCOptions(void);
bool SelectConfigFiles(const char *userDoption, const char *progname);
void ParseLongOption(const char *string, char **name, char **value);

/* ----------------------------------------------------------------
 * Reading settings (guc.cpp)
 * ----------------------------------------------------------------
 */
const char *GetConfigOption(const char *name, bool missing_ok, bool restrict_privileged);
const char *GetConfigOptionResetString(const char *name);
char *GetConfigOptionByName(const char *name, const char **varname, bool missing_ok);
/*
 * The value text of a SET to a value (its arguments flattened) or SET FROM CURRENT (the
 * current value); null for the other kinds of statement.
 */
char *ExtractSetVariableArgs(struct VariableSetStmt *stmt);
int GetConfigOptionFlags(const char *name, bool missing_ok);
bool parse_int(const char *value, int *result, int flags, const char **hintmsg);
bool parse_real(const char *value, double *result, int flags, const char **hintmsg);
const char *get_config_unit_name(int flags);
int guc_name_compare(const char *namea, const char *nameb);

/* Allocation in GUCMemoryContext: null after an "out of memory" report at elevel. */
void *guc_malloc(int elevel, size_t size);
void *guc_realloc(int elevel, void *old, size_t size);
char *guc_strdup(int elevel, const char *src);
void guc_free(void *ptr);

/* ----------------------------------------------------------------
 * Changing settings (guc_assign.cpp)
 * ----------------------------------------------------------------
 */

/* A setting's record, cached by callers that assign the same setting repeatedly. */
typedef struct ConfigSettingRecord config_handle;

/* The record of a setting, or null when the name is unknown or only a placeholder. */
config_handle *get_config_handle(const char *name);
int set_config_with_handle(const char *name, config_handle *handle,
                           const char *value, GucContext context, GucSource source, Oid srole,
                           GucAction action, bool changeVal, int elevel, bool is_reload);
int set_config_option(const char *name, const char *value, GucContext context,
                      GucSource source, GucAction action, bool changeVal, int elevel,
                      bool is_reload);
int set_config_option_ext(const char *name, const char *value, GucContext context,
                          GucSource source, Oid srole, GucAction action, bool changeVal,
                          int elevel, bool is_reload);
void SetConfigOption(const char *name, const char *value, GucContext context, GucSource source);

int NewGUCNestLevel(void);
void AtStart_GUC(void);
void AtEOXact_GUC(bool isCommit, int nestLevel);
void ResetAllOptions(void);
void RestrictSearchPath(void);
void BeginReportingGUCOptions(void);
void ReportChangedGUCOptions(void);

/*
 * The assignment behind set_config(name, value, is_local): as SET, in the session; returns
 * the new value as SHOW shows it (guc_funcs.cpp).
 */
char *SetConfigFromSQL(const char *name, const char *value, bool is_local);

/*
 * SET, RESET and SHOW (guc_funcs.cpp). The value text of SET arguments is what the
 * statement's constants read as, joined with ", "; null for an empty list (a reset).
 */
struct VariableSetStmt;
struct DestReceiver;
struct TupleDescData;
void ExecSetVariableStmt(struct VariableSetStmt *stmt, bool isTopLevel);
char *ExtractSetVariableArgs(struct VariableSetStmt *stmt);
char *flatten_set_variable_args(const char *name, struct List *args);
void SetQZVariable(const char *name, struct List *args, bool is_local);
void GetQZVariable(const char *name, struct DestReceiver *dest);
struct TupleDescData *GetQZVariableResultDesc(const char *name);

/* ----------------------------------------------------------------
 * Settings of modules (guc.cpp)
 * ----------------------------------------------------------------
 */
void DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
                              bool *valueAddr, bool bootValue, GucContext context, int flags,
                              GucBoolCheckHook check_hook, GucBoolAssignHook assign_hook,
                              GucShowHook show_hook);
void DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
                             int *valueAddr, int bootValue, int minValue, int maxValue,
                             GucContext context, int flags, GucIntCheckHook check_hook,
                             GucIntAssignHook assign_hook, GucShowHook show_hook);
void DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
                              double *valueAddr, double bootValue, double minValue,
                              double maxValue, GucContext context, int flags,
                              GucRealCheckHook check_hook, GucRealAssignHook assign_hook,
                              GucShowHook show_hook);
void DefineCustomStringVariable(const char *name, const char *short_desc,
                                const char *long_desc, char **valueAddr,
                                const char *bootValue, GucContext context, int flags,
                                GucStringCheckHook check_hook, GucStringAssignHook assign_hook,
                                GucShowHook show_hook);
void DefineCustomEnumVariable(const char *name, const char *short_desc, const char *long_desc,
                              int *valueAddr, int bootValue,
                              const EnumSettingOption *options, GucContext context, int flags,
                              GucEnumCheckHook check_hook, GucEnumAssignHook assign_hook,
                              GucShowHook show_hook);
void MarkGUCPrefixReserved(const char *className);
bool check_GUC_name_for_parameter_acl(const char *name);
char *convert_GUC_name_for_parameter_acl(const char *name);

/* ----------------------------------------------------------------
 * Configuration files (guc_file.cpp) and ALTER SYSTEM (guc_alter_system.cpp)
 * ----------------------------------------------------------------
 */
void ProcessConfigFile(GucContext context);
ConfigVariable *ProcessConfigFileInternal(GucContext context, bool applySettings, int elevel);
bool ParseConfigFile(const char *config_file, bool strict, const char *calling_file,
                     int calling_lineno, int depth, int elevel, ConfigVariable **head_p,
                     ConfigVariable **tail_p);
bool ParseConfigFp(FILE *fp, const char *config_file, int depth, int elevel,
                   ConfigVariable **head_p, ConfigVariable **tail_p);
bool ParseConfigDirectory(const char *includedir, const char *calling_file,
                          int calling_lineno, int depth, int elevel, ConfigVariable **head_p,
                          ConfigVariable **tail_p);
char **GetConfFilesInDir(const char *includedir, const char *calling_file, int elevel,
                         int *num_filenames, char **err_msg);
char *AbsoluteConfigLocation(const char *location, const char *calling_file);
char *DeescapeQuotedString(const char *s);
void record_config_file_error(const char *errmsg, const char *config_file, int lineno,
                              ConfigVariable **head_p, ConfigVariable **tail_p);
void FreeConfigVariables(ConfigVariable *list);

/* The items of the files as a reload would apply them, applying nothing (guc_funcs.cpp). */
ConfigVariable *GetConfigFileSettings(void);

/* The work of ALTER SYSTEM on "norvexdb.auto.conf", once the statement is taken apart. */
void AlterSystemApply(AlterSystemKind kind, const char *name, const char *value);
/* ALTER SYSTEM from its statement node. */
struct AlterSystemStmt;
void AlterSystemSetConfigFile(struct AlterSystemStmt *altersysstmt);

/* ----------------------------------------------------------------
 * Hand-off to child processes and parallel workers (guc_exec_params.cpp)
 * ----------------------------------------------------------------
 */
void write_nondefault_variables(GucContext context);
void read_nondefault_variables(void);
Size EstimateGUCStateSpace(void);
void SerializeGUCState(Size maxsize, char *start_address);
void RestoreGUCState(void *gucstate);

/* ----------------------------------------------------------------
 * Setting arrays of roles, databases and functions (guc_array.cpp)
 * ----------------------------------------------------------------
 */
struct ArrayType;
struct ArrayType *GUCArrayAdd(struct ArrayType *array, const char *name, const char *value);
struct ArrayType *GUCArrayDelete(struct ArrayType *array, const char *name);
struct ArrayType *GUCArrayReset(struct ArrayType *array);
void ProcessGUCArray(struct ArrayType *array, GucContext context, GucSource source,
                     GucAction action);
void TransformGUCArray(struct ArrayType *array, List **names, List **values);

/* ----------------------------------------------------------------
 * Check hooks explain a refusal through these (guc.cpp)
 * ----------------------------------------------------------------
 */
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

/* ----------------------------------------------------------------
 * Settings variables defined with the settings machinery
 * ----------------------------------------------------------------
 */
extern QZ_EXPORT char *application_name;
extern QZ_EXPORT char *cluster_name;

/* SET, RESET and SHOW: the statements' execution and the row type of SHOW. */
struct VariableSetStmt;
struct DestReceiver;
struct TupleDescData;
void ExecSetVariableStmt(struct VariableSetStmt *stmt, bool isTopLevel);
void SetQZVariable(const char *name, List *args, bool is_local);
void GetQZVariable(const char *name, struct DestReceiver *dest);
struct TupleDescData *GetQZVariableResultDesc(const char *name);

/* The variables of the built-in settings that no other subsystem defines yet. */
#include "utils/guc_vars.h"

#endif /* UTILS_GUC_H */
