/*
 * utils/guc_tables.h
 *    The setting records and the registry: what the settings machinery keeps about every
 *    setting, and the routines its parts share. Only the settings machinery and tools that
 *    walk all settings include this.
 *
 * A record holds its definition (name, context, group, descriptions, flags, type, hooks,
 * bounds, boot value, the address of the program variable) and its state (where the current
 * and reset values came from, the stack of values saved by transactions and functions, the
 * check hook's extra data). The built-in records are the constant rows of the five tables
 * ConfigureNamesBool ... ConfigureNamesEnum, generated from settings.dat.
 *
 * Invariants kept by every routine that changes a record:
 * - the program variable holds the current value, and extra is the check hook's data for it;
 * - a record is on nondefault_list exactly when its source is not QZC_S_DEFAULT, on
 *   stacked_list exactly when its stack is not empty, on report_pending_list exactly when
 *   REPORT_PENDING is set;
 * - stack entries are ordered innermost first with strictly decreasing nest levels;
 * - a string or extra block is freed only when no field of the record or of its stack still
 *   refers to it.
 */
#ifndef UTILS_GUC_TABLES_H
#define UTILS_GUC_TABLES_H

#include "lib/ilist.h"
#include "utils/guc.h"

/* Type of a setting; names in config_type_names. */
typedef enum ConfigType
{
    QZC_BOOL = 0,
    QZC_INT = 1,
    QZC_REAL = 2,
    QZC_STRING = 3,
    QZC_ENUM = 4,
} ConfigType;

/* Groups, the index into config_group_names. */
enum ConfigGroup
{
    UNGROUPED = 0,
    CUSTOM_OPTIONS = 46,
    NUM_CONFIG_GROUPS = 48,
};

/* One value of any type and the check hook's extra data for it. */
typedef struct SettingValue
{
    union
    {
        bool boolval;
        int intval;
        double realval;
        char *stringval;
        int enumval;
    } val;
    void *extra;
} SettingValue;

/* What one nesting level did to a setting. */
typedef enum SettingStackState
{
    STACK_SAVE = 0,           /* a function's SET clause saved the prior value */
    STACK_SET = 1,            /* SET */
    STACK_LOCAL = 2,          /* SET LOCAL */
    STACK_SET_THEN_LOCAL = 3, /* SET, then SET LOCAL at the same level */
} SettingStackState;

/* One saved state of one setting at one nesting level (in TopTransactionContext). */
typedef struct SettingStackEntry
{
    struct SettingStackEntry *prev; /* the entry of an outer level, or null */
    int nest_level;
    SettingStackState state;
    GucSource source;               /* source of the prior value */
    GucContext scontext;            /* context that set the prior value */
    GucContext masked_scontext;     /* context that set the masked value */
    Oid srole;                      /* role that set the prior value */
    Oid masked_srole;               /* role that set the masked value */
    SettingValue prior;             /* the value before this level changed it */
    SettingValue masked;            /* STACK_SET_THEN_LOCAL: the SET value hidden by LOCAL */
} SettingStackEntry;

/* Status bits of a record. */
enum
{
    IN_FILE = 0x1,         /* found in the configuration files during this pass */
    RESTART_PENDING = 0x2, /* the files hold a value that needs a restart */
    REPORT_PENDING = 0x4,  /* the value must be reported to the client */
};

/* The common head of every setting record. */
typedef struct ConfigSettingRecord
{
    /* Definition. */
    const char *name;
    GucContext context;
    int group;
    const char *short_desc;
    const char *long_desc;
    int flags;
    /* State; zero in the tables until InitializeOneGUCOption. */
    ConfigType vartype;
    int status;
    GucSource source;
    GucSource reset_source;
    GucContext scontext;
    GucContext reset_scontext;
    Oid srole;
    Oid reset_srole;
    SettingStackEntry *stack;
    void *extra;
    dring_node nondef_link;  /* on nondefault_list */
    slist_node stack_link;   /* on stacked_list */
    slist_node report_link;  /* on report_pending_list */
    char *last_reported;     /* value last sent to the client */
    char *sourcefile;        /* file of the value, when it came from a configuration file */
    int sourceline;
} ConfigSettingRecord;

typedef struct BoolSettingRecord
{
    ConfigSettingRecord gen;
    bool *variable;
    bool boot_val;
    GucBoolCheckHook check_hook;
    GucBoolAssignHook assign_hook;
    GucShowHook show_hook;
    bool reset_val;
    void *reset_extra;
} BoolSettingRecord;

typedef struct IntSettingRecord
{
    ConfigSettingRecord gen;
    int *variable;
    int boot_val;
    int min;
    int max;
    GucIntCheckHook check_hook;
    GucIntAssignHook assign_hook;
    GucShowHook show_hook;
    int reset_val;
    void *reset_extra;
} IntSettingRecord;

typedef struct RealSettingRecord
{
    ConfigSettingRecord gen;
    double *variable;
    double boot_val;
    double min;
    double max;
    GucRealCheckHook check_hook;
    GucRealAssignHook assign_hook;
    GucShowHook show_hook;
    double reset_val;
    void *reset_extra;
} RealSettingRecord;

typedef struct StringSettingRecord
{
    ConfigSettingRecord gen;
    char **variable;
    const char *boot_val;
    GucStringCheckHook check_hook;
    GucStringAssignHook assign_hook;
    GucShowHook show_hook;
    char *reset_val;
    void *reset_extra;
} StringSettingRecord;

typedef struct EnumSettingRecord
{
    ConfigSettingRecord gen;
    int *variable;
    int boot_val;
    const EnumSettingOption *options;
    GucEnumCheckHook check_hook;
    GucEnumAssignHook assign_hook;
    GucShowHook show_hook;
    int reset_val;
    void *reset_extra;
} EnumSettingRecord;

/* The built-in tables (generated), each ended by a row whose name is null. */
extern QZ_EXPORT BoolSettingRecord ConfigureNamesBool[];
extern QZ_EXPORT IntSettingRecord ConfigureNamesInt[];
extern QZ_EXPORT RealSettingRecord ConfigureNamesReal[];
extern QZ_EXPORT StringSettingRecord ConfigureNamesString[];
extern QZ_EXPORT EnumSettingRecord ConfigureNamesEnum[];

/* Unit conversion tables; each ends with a row whose unit text is empty. */
typedef struct UnitConversionRow
{
    char unit[4];      /* unit text, at most 3 characters */
    int base_unit;     /* UNIT_* code of the setting's base unit */
    double multiplier; /* size of this unit in base units */
} UnitConversionRow;

extern const UnitConversionRow memory_unit_conversion_table[];
extern const UnitConversionRow time_unit_conversion_table[];

/* Shared state of the settings machinery (guc.cpp). */
extern QZ_EXPORT MemoryContext GUCMemoryContext;
extern dring_head nondefault_list;
extern slist_head stacked_list;
extern slist_head report_pending_list;
extern int setting_nest_level;
extern bool reporting_enabled;

/* Registry and values (guc.cpp). */
void build_guc_variables(void);
ConfigSettingRecord *find_option(const char *name, bool create_placeholders, bool skip_errors,
                                 int elevel);
ConfigSettingRecord **get_guc_variables(int *num_vars);
ConfigSettingRecord **get_explain_guc_options(int *num);
bool add_guc_variable(ConfigSettingRecord *var, int elevel);
void InitializeOneGUCOption(ConfigSettingRecord *gconf);
bool assignable_custom_variable_name(const char *name, bool skip_errors, int elevel);
bool valid_custom_variable_name(const char *name);
bool parse_and_validate_value(ConfigSettingRecord *record, const char *value,
                              GucSource source, int elevel, SettingValue *newval,
                              void **newextra);
bool call_bool_check_hook(BoolSettingRecord *conf, bool *newval, void **extra,
                          GucSource source, int elevel);
bool call_int_check_hook(IntSettingRecord *conf, int *newval, void **extra, GucSource source,
                         int elevel);
bool call_real_check_hook(RealSettingRecord *conf, double *newval, void **extra,
                          GucSource source, int elevel);
bool call_string_check_hook(StringSettingRecord *conf, char **newval, void **extra,
                            GucSource source, int elevel);
bool call_enum_check_hook(EnumSettingRecord *conf, int *newval, void **extra,
                          GucSource source, int elevel);
bool config_enum_lookup_by_name(EnumSettingRecord *record, const char *value, int *retval);
const char *config_enum_lookup_by_value(EnumSettingRecord *record, int val);
char *config_enum_get_options(EnumSettingRecord *record, const char *prefix,
                              const char *suffix, const char *separator);
char *ShowGUCOption(ConfigSettingRecord *record, bool use_units);
bool ConfigOptionIsVisible(ConfigSettingRecord *conf);
void apply_environment_defaults(void);
void apply_default_abbreviations(void);

/* Value ownership and state changes (guc_assign.cpp). */
void get_current_value(ConfigSettingRecord *gconf, SettingValue *value);
void get_reset_value(ConfigSettingRecord *gconf, SettingValue *value);
void set_setting_source(ConfigSettingRecord *gconf, GucSource newsource);
void replace_string_field(StringSettingRecord *conf, char **field, char *newval);
void replace_extra_field(ConfigSettingRecord *gconf, void **field, void *newval);
bool string_in_use(StringSettingRecord *conf, const char *strval);
bool extra_in_use(ConfigSettingRecord *gconf, const void *extra);
void discard_stack_value(ConfigSettingRecord *gconf, SettingValue *val);
void remember_source_location(ConfigSettingRecord *gconf, const char *sourcefile,
                              int sourceline);
void replay_placeholder_stack(ConfigSettingRecord *variable, ConfigSettingRecord *placeholder,
                              SettingStackEntry *stack, const char *curvalue,
                              GucContext curscontext, GucSource cursource, Oid cursrole);
void queue_report(ConfigSettingRecord *gconf);

/* The texts of the settings views (guc_funcs.cpp). */
#define NUM_QZ_SETTINGS_ATTS 17
ConfigSettingRecord **GetListedSettings(int *num);
void GetConfigOptionValues(ConfigSettingRecord *conf, const char **values);
List *GetSettingFlagWords(const char *name, bool *found);

#endif /* UTILS_GUC_TABLES_H */
