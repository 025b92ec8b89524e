/*
 * guc.cpp
 *    The settings registry and value model, settings of modules, and the start-up of the
 *    settings of every server process.
 *
 * The registry is a hash table in GUCMemoryContext that finds a setting record by its name,
 * compared without regard to the case of ASCII letters. A record is one of the five typed
 * records of guc_tables.h; the built-in ones are rows of the generated tables, the records of
 * module settings and placeholders are allocated here. This file parses and checks values
 * (units, bounds, enumeration names, check hooks), shows them, answers the read-only
 * lookups, defines module settings and reserves their prefixes, and puts every record into
 * its boot state at start-up before the configuration files are chosen and read.
 *
 * All of this runs in one process with no locking. Values and extra blocks are owned by
 * GUCMemoryContext and freed only when nothing refers to them any more (guc_assign.cpp).
 */
#include "norvex.h"

#include <cctype>
#include <cmath>
#include <sys/stat.h>

#include "access/xact.h"
#include "catalog/qz_authid.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "parser/scansup.h"
#include "port/qz_qsort.h"
#include "qztime.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc_tables.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#define CONFIG_FILENAME "norvexdb.conf"
#define HBA_FILENAME "qz_hba.conf"
#define IDENT_FILENAME "qz_ident.conf"

/* Separator of the parts of a module setting's name. */
#define GUC_QUALIFIER_SEPARATOR '.'

/* Bytes kept below the process stack limit for error handling (max_stack_depth). */
#define STACK_DEPTH_SLOP ((ssize_t) 512 * 1024)

/* Obsolete names mapped to their current settings. */
static const struct
{
    const char *old_name;
    const char *new_name;
} obsolete_settings[] = {
    {"sort_mem", "work_mem"},
    {"vacuum_mem", "maintenance_work_mem"},
    {"ssl_ecdh_curve", "ssl_groups"},
};

/* One entry of the registry: the name (the key) and the record. */
typedef struct SettingHashEntry
{
    const char *gucname;
    ConfigSettingRecord *gucvar;
} SettingHashEntry;

MemoryContext GUCMemoryContext = nullptr;
dring_head nondefault_list;
slist_head stacked_list;
slist_head report_pending_list;
int setting_nest_level = 0;
bool reporting_enabled = false;

static DynamicHashTable *guc_hashtab = nullptr;
static List *reserved_prefixes = NIL;

char *GUC_check_errmsg_string = nullptr;
char *GUC_check_errdetail_string = nullptr;
char *GUC_check_errhint_string = nullptr;
static int GUC_check_errcode_value = ERRCODE_INVALID_PARAMETER_VALUE;

/* Settings variables of the runtime core. */
char *application_name = nullptr;
char *cluster_name = (char *) "";

/* ----------------------------------------------------------------
 * Memory
 * ----------------------------------------------------------------
 */

/* The context of all setting values; made on first use, lives as long as the process. */
static MemoryContext
guc_memory_context(void)
{
    if (GUCMemoryContext == nullptr)
        GUCMemoryContext = AllocSetContextCreate(TopMemoryContext, "GUCMemoryContext",
                                                 MEMCTX_SIZES_DEFAULT);
    return GUCMemoryContext;
}

void *
guc_malloc(int elevel, size_t size)
{
    /* A zero-byte request still gets a chunk of its own, so null always means failure. */
    void *data = MemoryContextAllocExtended(guc_memory_context(), size != 0 ? size : 1,
                                            MEMCTX_ALLOC_NO_OOM);

    if (unlikely(data == nullptr))
        ereport(elevel, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    return data;
}

void *
guc_realloc(int elevel, void *old, size_t size)
{
    if (old == nullptr)
        return guc_malloc(elevel, size);

    void *data = repalloc_extended(old, size != 0 ? size : 1, MEMCTX_ALLOC_NO_OOM);
    if (unlikely(data == nullptr))
        ereport(elevel, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    return data;
}

char *
guc_strdup(int elevel, const char *src)
{
    size_t length = strlen(src) + 1;
    char *data = (char *) guc_malloc(elevel, length);

    if (likely(data != nullptr))
        memcpy(data, src, length);
    return data;
}

void
guc_free(void *ptr)
{
    if (ptr != nullptr)
        pfree(ptr);
}

/* ----------------------------------------------------------------
 * Names and the registry
 * ----------------------------------------------------------------
 */

/* ASCII-only folding, so that names compare the same whatever the process locale. */
static inline unsigned char
fold_ascii(unsigned char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? (unsigned char) (ch + ('a' - 'A')) : ch;
}

int
guc_name_compare(const char *namea, const char *nameb)
{
    while (*namea && *nameb) {
        unsigned char cha = fold_ascii((unsigned char) *namea++);
        unsigned char chb = fold_ascii((unsigned char) *nameb++);

        if (cha != chb)
            return cha - chb;
    }
    if (*namea)
        return 1; /* a longer name with an equal prefix is greater */
    if (*nameb)
        return -1;
    return 0;
}

static uint32
setting_name_hash(const void *key, Size keysize)
{
    const char *name = *(const char *const *) key;
    uint32 result = 0;

    while (*name) {
        unsigned char ch = fold_ascii((unsigned char) *name++);

        result = (result << 5) | (result >> 27);
        result ^= (uint32) (int32) (signed char) ch;
    }
    return result;
}

static int
setting_name_match(const void *key1, const void *key2, Size keysize)
{
    return guc_name_compare(*(const char *const *) key1, *(const char *const *) key2);
}

/* Number of rows of a built-in table (up to the row with a null name). */
template <typename Record>
static int
table_length(const Record *table)
{
    int n = 0;
    while (table[n].gen.name != nullptr)
        n++;
    return n;
}

void
build_guc_variables(void)
{
    /* A second build (tests, worker state) starts from nothing. */
    if (GUCMemoryContext != nullptr) {
        MemoryContextDelete(GUCMemoryContext);
        GUCMemoryContext = nullptr;
    }
    guc_hashtab = nullptr;
    reserved_prefixes = NIL;
    dring_init(&nondefault_list);
    slist_init(&stacked_list);
    slist_init(&report_pending_list);
    setting_nest_level = 0;

    MemoryContext context = guc_memory_context();

    int num_vars = table_length(ConfigureNamesBool) + table_length(ConfigureNamesInt) +
                   table_length(ConfigureNamesReal) + table_length(ConfigureNamesString) +
                   table_length(ConfigureNamesEnum);

    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(char *);
    control.entry_size = sizeof(SettingHashEntry);
    control.hash = setting_name_hash;
    control.match = setting_name_match;
    control.context = context;
    guc_hashtab = hash_create("GUC hash table", num_vars + num_vars / 4, &control,
                              HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE |
                                  HASHFLAG_CONTEXT);

    for (BoolSettingRecord *r = ConfigureNamesBool; r->gen.name; r++) {
        r->gen.vartype = QZC_BOOL;
        add_guc_variable(&r->gen, FATAL);
    }
    for (IntSettingRecord *r = ConfigureNamesInt; r->gen.name; r++) {
        r->gen.vartype = QZC_INT;
        add_guc_variable(&r->gen, FATAL);
    }
    for (RealSettingRecord *r = ConfigureNamesReal; r->gen.name; r++) {
        r->gen.vartype = QZC_REAL;
        add_guc_variable(&r->gen, FATAL);
    }
    for (StringSettingRecord *r = ConfigureNamesString; r->gen.name; r++) {
        r->gen.vartype = QZC_STRING;
        add_guc_variable(&r->gen, FATAL);
    }
    for (EnumSettingRecord *r = ConfigureNamesEnum; r->gen.name; r++) {
        r->gen.vartype = QZC_ENUM;
        add_guc_variable(&r->gen, FATAL);
    }
}

bool
add_guc_variable(ConfigSettingRecord *var, int elevel)
{
    bool found;
    SettingHashEntry *hentry = (SettingHashEntry *) hash_search(guc_hashtab, &var->name,
                                                                HASHACT_ENTER_NULL, &found);

    if (unlikely(hentry == nullptr)) {
        ereport(elevel, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        return false;
    }
    Assert(!found);
    hentry->gucname = var->name;
    hentry->gucvar = var;
    return true;
}

/* The registry entry of a name, or null. */
static SettingHashEntry *
find_hash_entry(const char *name)
{
    if (guc_hashtab == nullptr)
        return nullptr;
    return (SettingHashEntry *) hash_search(guc_hashtab, &name, HASHACT_FIND, nullptr);
}

/* ----------------------------------------------------------------
 * Names of module settings and placeholders
 * ----------------------------------------------------------------
 */

static bool
is_name_start(unsigned char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80;
}

static bool
is_name_char(unsigned char ch)
{
    return is_name_start(ch) || (ch >= '0' && ch <= '9') || ch == '$';
}

bool
valid_custom_variable_name(const char *name)
{
    bool saw_separator = false;
    bool name_start = true;

    for (const char *p = name; *p; p++) {
        unsigned char ch = (unsigned char) *p;

        if (ch == GUC_QUALIFIER_SEPARATOR) {
            if (name_start)
                return false; /* empty part */
            saw_separator = true;
            name_start = true;
        } else if (name_start ? is_name_start(ch) : is_name_char(ch)) {
            name_start = false;
        } else {
            return false;
        }
    }
    /* An empty last part, or no separator at all, is not a module setting's name. */
    return saw_separator && !name_start;
}

bool
assignable_custom_variable_name(const char *name, bool skip_errors, int elevel)
{
    const char *separator = strchr(name, GUC_QUALIFIER_SEPARATOR);

    if (separator == nullptr) {
        if (!skip_errors)
            ereport(elevel, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("unrecognized configuration parameter \"%s\"", name));
        return false;
    }
    if (!valid_custom_variable_name(name)) {
        if (!skip_errors)
            ereport(elevel, errcode(ERRCODE_INVALID_NAME),
                    errmsg("invalid configuration parameter name \"%s\"", name),
                    errdetail("Custom parameter names must be two or more simple identifiers "
                              "separated by dots."));
        return false;
    }

    size_t prefix_length = (size_t) (separator - name);
    ListCell *cell;
    foreach(cell, reserved_prefixes) {
        const char *prefix = (const char *) lfirst(cell);

        if (strlen(prefix) == prefix_length && strncmp(name, prefix, prefix_length) == 0) {
            if (!skip_errors)
                ereport(elevel, errcode(ERRCODE_INVALID_NAME),
                        errmsg("invalid configuration parameter name \"%s\"", name),
                        errdetail("\"%s\" is a reserved prefix.", prefix));
            return false;
        }
    }
    return true;
}

/*
 * A placeholder for a module setting not yet defined: a string setting that keeps whatever
 * is assigned to it, as text, until the module defines the setting. Its value lives in
 * storage allocated right after the record.
 */
static ConfigSettingRecord *
make_placeholder(const char *name, int elevel)
{
    size_t size = sizeof(StringSettingRecord) + sizeof(char *);
    StringSettingRecord *var = (StringSettingRecord *) guc_malloc(elevel, size);

    if (var == nullptr)
        return nullptr;
    memset(var, 0, size);

    char *name_copy = guc_strdup(elevel, name);
    if (name_copy == nullptr) {
        guc_free(var);
        return nullptr;
    }

    var->gen.name = name_copy;
    var->gen.context = QZC_USERSET;
    var->gen.group = CUSTOM_OPTIONS;
    var->gen.short_desc = "GUC placeholder variable";
    var->gen.flags = GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_PLACEHOLDER;
    var->gen.vartype = QZC_STRING;
    var->variable = (char **) (var + 1);

    if (!add_guc_variable(&var->gen, elevel)) {
        guc_free(name_copy);
        guc_free(var);
        return nullptr;
    }
    /* The boot state: null value, source default, no hooks. */
    InitializeOneGUCOption(&var->gen);
    return &var->gen;
}

ConfigSettingRecord *
find_option(const char *name, bool create_placeholders, bool skip_errors, int elevel)
{
    Assert(name != nullptr);

    SettingHashEntry *hentry = find_hash_entry(name);
    if (hentry != nullptr)
        return hentry->gucvar;

    for (size_t i = 0; i < lengthof(obsolete_settings); i++) {
        if (guc_name_compare(name, obsolete_settings[i].old_name) == 0)
            return find_option(obsolete_settings[i].new_name, false, skip_errors, elevel);
    }

    if (create_placeholders) {
        if (assignable_custom_variable_name(name, skip_errors, elevel))
            return make_placeholder(name, elevel);
        return nullptr;
    }

    if (!skip_errors)
        ereport(elevel, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("unrecognized configuration parameter \"%s\"", name));
    return nullptr;
}

ConfigSettingRecord *
get_config_handle(const char *name)
{
    ConfigSettingRecord *gen = find_option(name, false, false, 0);

    if (gen != nullptr && (gen->flags & GUC_PLACEHOLDER) == 0)
        return gen;
    return nullptr;
}

static int
guc_var_compare(const void *a, const void *b)
{
    const ConfigSettingRecord *confa = *(ConfigSettingRecord *const *) a;
    const ConfigSettingRecord *confb = *(ConfigSettingRecord *const *) b;

    return guc_name_compare(confa->name, confb->name);
}

ConfigSettingRecord **
get_guc_variables(int *num_vars)
{
    int64 count = hash_get_num_entries(guc_hashtab);
    ConfigSettingRecord **result = (ConfigSettingRecord **)
        palloc(sizeof(ConfigSettingRecord *) * (size_t) (count > 0 ? count : 1));
    HashScanStatus status;
    SettingHashEntry *hentry;
    int n = 0;

    hash_seq_init(&status, guc_hashtab);
    while ((hentry = (SettingHashEntry *) hash_seq_search(&status)) != nullptr)
        result[n++] = hentry->gucvar;
    qz_qsort(result, (size_t) n, sizeof(ConfigSettingRecord *), guc_var_compare);
    *num_vars = n;
    return result;
}

/* Whether the current value differs from the boot value (strings byte-wise). */
static bool
differs_from_boot(ConfigSettingRecord *conf)
{
    switch (conf->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *lconf = (BoolSettingRecord *) conf;
            return *lconf->variable != lconf->boot_val;
        }
        case QZC_INT: {
            IntSettingRecord *lconf = (IntSettingRecord *) conf;
            return *lconf->variable != lconf->boot_val;
        }
        case QZC_REAL: {
            RealSettingRecord *lconf = (RealSettingRecord *) conf;
            return *lconf->variable != lconf->boot_val;
        }
        case QZC_STRING: {
            StringSettingRecord *lconf = (StringSettingRecord *) conf;
            const char *current = *lconf->variable;
            if (current == nullptr || lconf->boot_val == nullptr)
                return current != lconf->boot_val;
            return strcmp(current, lconf->boot_val) != 0;
        }
        case QZC_ENUM: {
            EnumSettingRecord *lconf = (EnumSettingRecord *) conf;
            return *lconf->variable != lconf->boot_val;
        }
    }
    return false;
}

ConfigSettingRecord **
get_explain_guc_options(int *num)
{
    /* Only settings away from their default can qualify; the list is short. */
    int capacity = 16;
    ConfigSettingRecord **result =
        (ConfigSettingRecord **) palloc(sizeof(ConfigSettingRecord *) * capacity);
    dring_iter iter;

    *num = 0;
    dring_foreach(iter, &nondefault_list) {
        ConfigSettingRecord *conf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);

        if ((conf->flags & GUC_EXPLAIN) == 0 || !ConfigOptionIsVisible(conf) ||
            !differs_from_boot(conf))
            continue;
        if (*num == capacity) {
            capacity *= 2;
            result = (ConfigSettingRecord **) repalloc(result,
                                                       sizeof(ConfigSettingRecord *) * capacity);
        }
        result[(*num)++] = conf;
    }
    return result;
}

/* ----------------------------------------------------------------
 * Units
 * ----------------------------------------------------------------
 */

const char *
get_config_unit_name(int flags)
{
    switch (flags & UNIT_MASK) {
        case 0:
            return nullptr;
        case UNIT_BYTES:
            return "B";
        case UNIT_KILOBYTES:
            return "kB";
        case UNIT_MEGABYTES:
            return "MB";
        case UNIT_BLOCKS:
        case UNIT_WAL_BLOCKS:
            /* Both block sizes are 8 kB in this build. */
            return "8kB";
        case UNIT_MILLISECONDS:
            return "ms";
        case UNIT_SECONDS:
            return "s";
        case UNIT_MINUTES:
            return "min";
        default:
            elog(ERROR, "unrecognized GUC units value: %d", flags & UNIT_MASK);
            return nullptr;
    }
}

static const UnitConversionRow *
unit_table_of(int base_unit)
{
    return (base_unit & UNIT_MEMORY_MASK) ? memory_unit_conversion_table
                                          : time_unit_conversion_table;
}

static bool
is_blank(char ch)
{
    return isspace((unsigned char) ch) != 0;
}

/*
 * Converts value given in unit text (the rest of the input after the number) to base_unit.
 * The product is rounded to a multiple of the next smaller unit, so that fractions finer than
 * what the base unit can hold round once, not by accident.
 */
static bool
convert_to_base_unit(double value, const char *unit, int base_unit, double *base_value)
{
    char unitstr[4];
    int unitlen = 0;

    while (*unit != '\0' && !is_blank(*unit) && unitlen < 3)
        unitstr[unitlen++] = *unit++;
    unitstr[unitlen] = '\0';
    while (is_blank(*unit))
        unit++;
    if (*unit != '\0')
        return false; /* longer than 3 characters, or trailing text */

    const UnitConversionRow *table = unit_table_of(base_unit);
    for (int i = 0; table[i].unit[0] != '\0'; i++) {
        if (table[i].base_unit != base_unit || strcmp(unitstr, table[i].unit) != 0)
            continue;

        double cvalue = value * table[i].multiplier;
        if (table[i + 1].unit[0] != '\0' && table[i + 1].base_unit == base_unit)
            cvalue = rint(cvalue / table[i + 1].multiplier) * table[i + 1].multiplier;
        *base_value = cvalue;
        return true;
    }
    return false;
}

/* The largest unit that shows an integer base value exactly (or the smallest one). */
static void
convert_int_from_base_unit(int64 base_value, int base_unit, int64 *value, const char **unit)
{
    const UnitConversionRow *table = unit_table_of(base_unit);

    *unit = nullptr;
    for (int i = 0; table[i].unit[0] != '\0'; i++) {
        if (table[i].base_unit != base_unit)
            continue;
        if (table[i].multiplier <= 1.0 || base_value % (int64) table[i].multiplier == 0) {
            *value = (int64) rint((double) base_value / table[i].multiplier);
            *unit = table[i].unit;
            return;
        }
    }
    Assert(*unit != nullptr);
}

static void
convert_real_from_base_unit(double base_value, int base_unit, double *value, const char **unit)
{
    const UnitConversionRow *table = unit_table_of(base_unit);

    *unit = nullptr;
    for (int i = 0; table[i].unit[0] != '\0'; i++) {
        if (table[i].base_unit != base_unit)
            continue;
        /* The last unit of the base unit is taken when none fits exactly. */
        *value = base_value / table[i].multiplier;
        *unit = table[i].unit;
        if (*value > 0 && fabs((rint(*value) / *value) - 1.0) <= 1e-8)
            return;
    }
    Assert(*unit != nullptr);
}

static const char *
units_hint(int flags)
{
    switch (flags & UNIT_MASK) {
        case UNIT_BYTES:
        case UNIT_KILOBYTES:
        case UNIT_MEGABYTES:
        case UNIT_BLOCKS:
        case UNIT_WAL_BLOCKS:
            return gettext_noop("Valid units for this parameter are \"B\", \"kB\", \"MB\", "
                                "\"GB\", and \"TB\".");
        case UNIT_MILLISECONDS:
        case UNIT_SECONDS:
        case UNIT_MINUTES:
            return gettext_noop("Valid units for this parameter are \"us\", \"ms\", \"s\", "
                                "\"min\", \"h\", and \"d\".");
        default:
            return nullptr;
    }
}

bool
parse_int(const char *value, int *result, int flags, const char **hintmsg)
{
    char *endptr;
    double val;

    *result = 0;
    if (hintmsg)
        *hintmsg = nullptr;

    errno = 0;
    long long lval = strtoll(value, &endptr, 0);
    val = (double) lval;
    if (endptr == value)
        return false; /* nothing at all */
    if (*endptr == '.' || *endptr == 'e' || *endptr == 'E' || errno == ERANGE) {
        errno = 0;
        val = strtod(value, &endptr);
    }
    if (endptr == value || errno == ERANGE)
        return false;
    if (std::isnan(val))
        return false;

    while (is_blank(*endptr))
        endptr++;
    if (*endptr != '\0') {
        if ((flags & UNIT_MASK) == 0)
            return false;
        if (!convert_to_base_unit(val, endptr, flags & UNIT_MASK, &val)) {
            if (hintmsg)
                *hintmsg = units_hint(flags);
            return false;
        }
    }

    val = rint(val);
    if (val > INT_MAX || val < INT_MIN) {
        if (hintmsg)
            *hintmsg = gettext_noop("Value exceeds integer range.");
        return false;
    }
    *result = (int) val;
    return true;
}

bool
parse_real(const char *value, double *result, int flags, const char **hintmsg)
{
    char *endptr;
    double val;

    *result = 0;
    if (hintmsg)
        *hintmsg = nullptr;

    errno = 0;
    val = strtod(value, &endptr);
    if (endptr == value || errno == ERANGE)
        return false;
    if (std::isnan(val))
        return false;

    while (is_blank(*endptr))
        endptr++;
    if (*endptr != '\0') {
        if ((flags & UNIT_MASK) == 0)
            return false;
        if (!convert_to_base_unit(val, endptr, flags & UNIT_MASK, &val)) {
            if (hintmsg)
                *hintmsg = units_hint(flags);
            return false;
        }
    }
    *result = val;
    return true;
}

/* ----------------------------------------------------------------
 * Enumerations
 * ----------------------------------------------------------------
 */

bool
config_enum_lookup_by_name(EnumSettingRecord *record, const char *value, int *retval)
{
    for (const EnumSettingOption *entry = record->options; entry->name; entry++) {
        if (strcasecmp(value, entry->name) == 0) {
            *retval = entry->val;
            return true;
        }
    }
    *retval = 0;
    return false;
}

const char *
config_enum_lookup_by_value(EnumSettingRecord *record, int val)
{
    for (const EnumSettingOption *entry = record->options; entry->name; entry++) {
        if (entry->val == val)
            return entry->name;
    }
    elog(ERROR, "could not find enum option %d for %s", val, record->gen.name);
    return nullptr;
}

char *
config_enum_get_options(EnumSettingRecord *record, const char *prefix, const char *suffix,
                        const char *separator)
{
    StringInfoData buf;
    bool first = true;

    initStringInfo(&buf);
    appendStringInfoString(&buf, prefix);
    for (const EnumSettingOption *entry = record->options; entry->name; entry++) {
        if (entry->hidden)
            continue;
        if (!first)
            appendStringInfoString(&buf, separator);
        appendStringInfoString(&buf, entry->name);
        first = false;
    }
    appendStringInfoString(&buf, suffix);
    return buf.data;
}

/* ----------------------------------------------------------------
 * Check hooks and the validation of new values
 * ----------------------------------------------------------------
 */

void
GUC_check_errcode(int sqlerrcode)
{
    GUC_check_errcode_value = sqlerrcode;
}

static void
reset_check_messages(void)
{
    GUC_check_errcode_value = ERRCODE_INVALID_PARAMETER_VALUE;
    GUC_check_errmsg_string = nullptr;
    GUC_check_errdetail_string = nullptr;
    GUC_check_errhint_string = nullptr;
}

/*
 * Reports a refusal by a check hook, with the hook's own texts when it left them, then drops
 * the error-context memory that held them. At ERROR and above the report does not return.
 */
static void
report_check_failure(int elevel, const char *default_message)
{
    ereport(elevel, errcode(GUC_check_errcode_value),
            GUC_check_errmsg_string ? errmsg_internal("%s", GUC_check_errmsg_string)
                                    : errmsg_internal("%s", default_message),
            GUC_check_errdetail_string ? errdetail_internal("%s", GUC_check_errdetail_string)
                                       : 0,
            GUC_check_errhint_string ? errhint("%s", GUC_check_errhint_string) : 0);
    FlushErrorState();
}

bool
call_bool_check_hook(BoolSettingRecord *conf, bool *newval, void **extra, GucSource source,
                     int elevel)
{
    if (conf->check_hook == nullptr)
        return true;
    reset_check_messages();
    if (!conf->check_hook(newval, extra, source)) {
        char *message = psprintf(_("invalid value for parameter \"%s\": %d"), conf->gen.name,
                                 (int) *newval);
        report_check_failure(elevel, message);
        pfree(message);
        return false;
    }
    return true;
}

bool
call_int_check_hook(IntSettingRecord *conf, int *newval, void **extra, GucSource source,
                    int elevel)
{
    if (conf->check_hook == nullptr)
        return true;
    reset_check_messages();
    if (!conf->check_hook(newval, extra, source)) {
        char *message = psprintf(_("invalid value for parameter \"%s\": %d"), conf->gen.name,
                                 *newval);
        report_check_failure(elevel, message);
        pfree(message);
        return false;
    }
    return true;
}

bool
call_real_check_hook(RealSettingRecord *conf, double *newval, void **extra, GucSource source,
                     int elevel)
{
    if (conf->check_hook == nullptr)
        return true;
    reset_check_messages();
    if (!conf->check_hook(newval, extra, source)) {
        char *message = psprintf(_("invalid value for parameter \"%s\": %g"), conf->gen.name,
                                 *newval);
        report_check_failure(elevel, message);
        pfree(message);
        return false;
    }
    return true;
}

bool
call_string_check_hook(StringSettingRecord *conf, char **newval, void **extra,
                       GucSource source, int elevel)
{
    if (conf->check_hook == nullptr)
        return true;

    bool result = false;
    /* A hook that throws must not leak the proposed string. */
    QZ_TRY();
    {
        reset_check_messages();
        result = conf->check_hook(newval, extra, source);
    }
    QZ_CATCH();
    {
        guc_free(*newval);
        qz_re_throw();
    }
    QZ_END_TRY();

    if (!result) {
        char *message = psprintf(_("invalid value for parameter \"%s\": \"%s\""),
                                 conf->gen.name, *newval ? *newval : "");
        report_check_failure(elevel, message);
        pfree(message);
        return false;
    }
    return true;
}

bool
call_enum_check_hook(EnumSettingRecord *conf, int *newval, void **extra, GucSource source,
                     int elevel)
{
    if (conf->check_hook == nullptr)
        return true;
    reset_check_messages();
    if (!conf->check_hook(newval, extra, source)) {
        char *message = psprintf(_("invalid value for parameter \"%s\": \"%s\""),
                                 conf->gen.name, config_enum_lookup_by_value(conf, *newval));
        report_check_failure(elevel, message);
        pfree(message);
        return false;
    }
    return true;
}

/* The unit text that follows a number in a range message: " " and the unit, or nothing. */
static void
unit_suffix(int flags, const char **space, const char **unit)
{
    const char *name = get_config_unit_name(flags);

    *space = name ? " " : "";
    *unit = name ? name : "";
}

bool
parse_and_validate_value(ConfigSettingRecord *record, const char *value, GucSource source,
                         int elevel, SettingValue *newval, void **newextra)
{
    switch (record->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *conf = (BoolSettingRecord *) record;

            if (!parse_bool(value, &newval->val.boolval)) {
                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("parameter \"%s\" requires a Boolean value", record->name));
                return false;
            }
            return call_bool_check_hook(conf, &newval->val.boolval, newextra, source, elevel);
        }
        case QZC_INT: {
            IntSettingRecord *conf = (IntSettingRecord *) record;
            const char *hintmsg;

            if (!parse_int(value, &newval->val.intval, record->flags, &hintmsg)) {
                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid value for parameter \"%s\": \"%s\"", record->name, value),
                        hintmsg ? errhint("%s", _(hintmsg)) : 0);
                return false;
            }
            if (newval->val.intval < conf->min || newval->val.intval > conf->max) {
                const char *space, *unit;

                unit_suffix(record->flags, &space, &unit);
                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%d%s%s is outside the valid range for parameter \"%s\" "
                               "(%d%s%s .. %d%s%s)",
                               newval->val.intval, space, unit, record->name, conf->min, space,
                               unit, conf->max, space, unit));
                return false;
            }
            return call_int_check_hook(conf, &newval->val.intval, newextra, source, elevel);
        }
        case QZC_REAL: {
            RealSettingRecord *conf = (RealSettingRecord *) record;
            const char *hintmsg;

            if (!parse_real(value, &newval->val.realval, record->flags, &hintmsg)) {
                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid value for parameter \"%s\": \"%s\"", record->name, value),
                        hintmsg ? errhint("%s", _(hintmsg)) : 0);
                return false;
            }
            if (newval->val.realval < conf->min || newval->val.realval > conf->max) {
                const char *space, *unit;

                unit_suffix(record->flags, &space, &unit);
                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%g%s%s is outside the valid range for parameter \"%s\" "
                               "(%g%s%s .. %g%s%s)",
                               newval->val.realval, space, unit, record->name, conf->min, space,
                               unit, conf->max, space, unit));
                return false;
            }
            return call_real_check_hook(conf, &newval->val.realval, newextra, source, elevel);
        }
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) record;

            newval->val.stringval = guc_strdup(elevel, value);
            if (newval->val.stringval == nullptr)
                return false;

            /* Identifier-like values are cut like identifiers. */
            if (record->flags & GUC_NAME_VALUE)
                truncate_identifier(newval->val.stringval, (int) strlen(newval->val.stringval),
                                    true);

            if (!call_string_check_hook(conf, &newval->val.stringval, newextra, source,
                                        elevel)) {
                guc_free(newval->val.stringval);
                newval->val.stringval = nullptr;
                return false;
            }
            return true;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) record;

            if (!config_enum_lookup_by_name(conf, value, &newval->val.enumval)) {
                char *hintmsg = config_enum_get_options(conf, "Available values: ", ".", ", ");

                ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid value for parameter \"%s\": \"%s\"", record->name, value),
                        errhint("%s", _(hintmsg)));
                pfree(hintmsg);
                return false;
            }
            return call_enum_check_hook(conf, &newval->val.enumval, newextra, source, elevel);
        }
    }
    return false;
}

/* ----------------------------------------------------------------
 * Showing and reading values
 * ----------------------------------------------------------------
 */

char *
ShowGUCOption(ConfigSettingRecord *record, bool use_units)
{
    char buffer[256];
    const char *val;

    switch (record->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *conf = (BoolSettingRecord *) record;

            val = conf->show_hook ? conf->show_hook() : (*conf->variable ? "on" : "off");
            break;
        }
        case QZC_INT: {
            IntSettingRecord *conf = (IntSettingRecord *) record;

            if (conf->show_hook) {
                val = conf->show_hook();
                break;
            }
            int64 result = *conf->variable;
            const char *unit = "";
            if (use_units && result > 0 && (record->flags & UNIT_MASK))
                convert_int_from_base_unit(result, record->flags & UNIT_MASK, &result, &unit);
            qz_snprintf(buffer, sizeof(buffer), "%lld%s", (long long) result, unit);
            val = buffer;
            break;
        }
        case QZC_REAL: {
            RealSettingRecord *conf = (RealSettingRecord *) record;

            if (conf->show_hook) {
                val = conf->show_hook();
                break;
            }
            double result = *conf->variable;
            const char *unit = "";
            if (use_units && result > 0 && (record->flags & UNIT_MASK))
                convert_real_from_base_unit(result, record->flags & UNIT_MASK, &result, &unit);
            qz_snprintf(buffer, sizeof(buffer), "%g%s", result, unit);
            val = buffer;
            break;
        }
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) record;

            if (conf->show_hook)
                val = conf->show_hook();
            else if (*conf->variable && **conf->variable)
                val = *conf->variable;
            else
                val = "";
            break;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) record;

            val = conf->show_hook ? conf->show_hook()
                                  : config_enum_lookup_by_value(conf, *conf->variable);
            break;
        }
        default:
            val = "???";
            break;
    }
    return pstrdup(val);
}

bool
ConfigOptionIsVisible(ConfigSettingRecord *conf)
{
    if ((conf->flags & GUC_PRIVILEGED_READ) &&
        !has_privs_of_role(GetUserId(), ROLE_QZ_READ_ALL_SETTINGS))
        return false;
    return true;
}

static void
report_not_visible(const char *name)
{
    ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
            errmsg("permission denied to examine \"%s\"", name),
            errdetail("Only roles with privileges of the \"%s\" role may examine this "
                      "parameter.",
                      "qz_read_all_settings"));
}

/* The text of a value without units or show hooks, in buffer (one per caller). */
static const char *
format_plain_value(ConfigSettingRecord *record, const SettingValue *value, char *buffer,
                   size_t size)
{
    switch (record->vartype) {
        case QZC_BOOL:
            return value->val.boolval ? "on" : "off";
        case QZC_INT:
            qz_snprintf(buffer, size, "%d", value->val.intval);
            return buffer;
        case QZC_REAL:
            qz_snprintf(buffer, size, "%g", value->val.realval);
            return buffer;
        case QZC_STRING:
            return value->val.stringval ? value->val.stringval : "";
        case QZC_ENUM:
            return config_enum_lookup_by_value((EnumSettingRecord *) record,
                                               value->val.enumval);
    }
    return nullptr;
}

const char *
GetConfigOption(const char *name, bool missing_ok, bool restrict_privileged)
{
    static char buffer[256];
    ConfigSettingRecord *record = find_option(name, false, missing_ok, ERROR);

    if (record == nullptr)
        return nullptr;
    if (restrict_privileged && !ConfigOptionIsVisible(record))
        report_not_visible(name);

    SettingValue value;
    get_current_value(record, &value);
    return format_plain_value(record, &value, buffer, sizeof(buffer));
}

const char *
GetConfigOptionResetString(const char *name)
{
    static char buffer[256];
    ConfigSettingRecord *record = find_option(name, false, false, ERROR);

    Assert(record != nullptr);
    if (!ConfigOptionIsVisible(record))
        report_not_visible(name);

    SettingValue value;
    get_reset_value(record, &value);
    return format_plain_value(record, &value, buffer, sizeof(buffer));
}

char *
GetConfigOptionByName(const char *name, const char **varname, bool missing_ok)
{
    ConfigSettingRecord *record = find_option(name, false, missing_ok, ERROR);

    if (record == nullptr) {
        if (varname)
            *varname = nullptr;
        return nullptr;
    }
    if (!ConfigOptionIsVisible(record))
        report_not_visible(name);
    if (varname)
        *varname = record->name;
    return ShowGUCOption(record, true);
}

int
GetConfigOptionFlags(const char *name, bool missing_ok)
{
    ConfigSettingRecord *record = find_option(name, false, missing_ok, ERROR);

    return record ? record->flags : 0;
}

/* ----------------------------------------------------------------
 * Start-up
 * ----------------------------------------------------------------
 */

void
InitializeOneGUCOption(ConfigSettingRecord *gconf)
{
    gconf->status = 0;
    gconf->source = QZC_S_DEFAULT;
    gconf->reset_source = QZC_S_DEFAULT;
    gconf->scontext = QZC_INTERNAL;
    gconf->reset_scontext = QZC_INTERNAL;
    gconf->srole = BOOTSTRAP_SUPERUSERID;
    gconf->reset_srole = BOOTSTRAP_SUPERUSERID;
    gconf->stack = nullptr;
    gconf->extra = nullptr;
    gconf->last_reported = nullptr;
    gconf->sourcefile = nullptr;
    gconf->sourceline = 0;

    switch (gconf->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *conf = (BoolSettingRecord *) gconf;
            bool newval = conf->boot_val;
            void *extra = nullptr;

            if (!call_bool_check_hook(conf, &newval, &extra, QZC_S_DEFAULT, FATAL))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, (int) newval);
            if (conf->assign_hook)
                conf->assign_hook(newval, extra);
            *conf->variable = conf->reset_val = newval;
            conf->gen.extra = conf->reset_extra = extra;
            break;
        }
        case QZC_INT: {
            IntSettingRecord *conf = (IntSettingRecord *) gconf;
            int newval = conf->boot_val;
            void *extra = nullptr;

            Assert(newval >= conf->min && newval <= conf->max);
            if (!call_int_check_hook(conf, &newval, &extra, QZC_S_DEFAULT, FATAL))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, newval);
            if (conf->assign_hook)
                conf->assign_hook(newval, extra);
            *conf->variable = conf->reset_val = newval;
            conf->gen.extra = conf->reset_extra = extra;
            break;
        }
        case QZC_REAL: {
            RealSettingRecord *conf = (RealSettingRecord *) gconf;
            double newval = conf->boot_val;
            void *extra = nullptr;

            Assert(newval >= conf->min && newval <= conf->max);
            if (!call_real_check_hook(conf, &newval, &extra, QZC_S_DEFAULT, FATAL))
                elog(FATAL, "failed to initialize %s to %g", conf->gen.name, newval);
            if (conf->assign_hook)
                conf->assign_hook(newval, extra);
            *conf->variable = conf->reset_val = newval;
            conf->gen.extra = conf->reset_extra = extra;
            break;
        }
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) gconf;
            char *newval = conf->boot_val ? guc_strdup(FATAL, conf->boot_val) : nullptr;
            void *extra = nullptr;

            if (!call_string_check_hook(conf, &newval, &extra, QZC_S_DEFAULT, FATAL))
                elog(FATAL, "failed to initialize %s to \"%s\"", conf->gen.name,
                     newval ? newval : "");
            if (conf->assign_hook)
                conf->assign_hook(newval, extra);
            /* The current and the reset value share the string. */
            *conf->variable = conf->reset_val = newval;
            conf->gen.extra = conf->reset_extra = extra;
            break;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) gconf;
            int newval = conf->boot_val;
            void *extra = nullptr;

            if (!call_enum_check_hook(conf, &newval, &extra, QZC_S_DEFAULT, FATAL))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, newval);
            if (conf->assign_hook)
                conf->assign_hook(newval, extra);
            *conf->variable = conf->reset_val = newval;
            conf->gen.extra = conf->reset_extra = extra;
            break;
        }
    }
}

void
InitializeGUCOptions(void)
{
    /* Check hooks that need a time zone may run before the real one is known. */
    qz_timezone_initialize();

    build_guc_variables();

    HashScanStatus status;
    SettingHashEntry *hentry;
    hash_seq_init(&status, guc_hashtab);
    while ((hentry = (SettingHashEntry *) hash_seq_search(&status)) != nullptr)
        InitializeOneGUCOption(hentry->gucvar);

    reporting_enabled = false;

    /* No file, command line, per-database or per-role value may set the transaction modes. */
    SetConfigOption("transaction_isolation", "read committed", QZC_OVERHOLD, QZC_S_OVERRIDE);
    SetConfigOption("transaction_read_only", "no", QZC_OVERHOLD, QZC_S_OVERRIDE);
    SetConfigOption("transaction_deferrable", "no", QZC_OVERHOLD, QZC_S_OVERRIDE);

    apply_environment_defaults();
}

void
apply_environment_defaults(void)
{
    const char *env;

    if ((env = getenv("QZPORT")) != nullptr)
        SetConfigOption("port", env, QZC_OVERHOLD, QZC_S_ENV_VAR);
    if ((env = getenv("QZDATESTYLE")) != nullptr)
        SetConfigOption("datestyle", env, QZC_OVERHOLD, QZC_S_ENV_VAR);
    if ((env = getenv("QZCLIENTENCODING")) != nullptr)
        SetConfigOption("client_encoding", env, QZC_OVERHOLD, QZC_S_ENV_VAR);

    /*
     * The stack depth follows the process stack, less a margin for error handling; values
     * above 2 MB are not needed, so the computed default stops there.
     */
    ssize_t stack_rlimit = get_stack_depth_rlimit();
    if (stack_rlimit > 0) {
        ssize_t new_limit = (stack_rlimit - STACK_DEPTH_SLOP) / 1024;

        if (new_limit > 100) {
            GucSource source;
            char limbuf[16];

            if (new_limit < 2048) {
                source = QZC_S_ENV_VAR;
            } else {
                new_limit = 2048;
                source = QZC_S_COMPUTED_DEFAULT;
            }
            qz_snprintf(limbuf, sizeof(limbuf), "%d", (int) new_limit);
            SetConfigOption("max_stack_depth", limbuf, QZC_OVERHOLD, source);
        }
    }
}

void
apply_default_abbreviations(void)
{
    SetConfigOption("timezone_abbreviations", "Default", QZC_OVERHOLD, QZC_S_COMPUTED_DEFAULT);
}

/* "%s/%s" of a directory and a file name, in GUCMemoryContext. */
static char *
join_directory(const char *directory, const char *file)
{
    char *result = (char *) guc_malloc(FATAL, strlen(directory) + strlen(file) + 2);

    qz_sprintf(result, "%s/%s", directory, file);
    return result;
}

/*
 * The absolute form of a file setting's value, else the file in the configuration
 * directory, else null; in GUCMemoryContext.
 */
static char *
locate_file(const char *setting_value, const char *configdir, const char *file)
{
    if (setting_value != nullptr) {
        char *absolute = make_absolute_path(setting_value);
        char *result = guc_strdup(FATAL, absolute);

        free(absolute);
        return result;
    }
    if (configdir != nullptr)
        return join_directory(configdir, file);
    return nullptr;
}

bool
SelectConfigFiles(const char *userDoption, const char *progname)
{
    char *configdir;
    struct stat stat_buf;

    /* The configuration directory is the -D option, else $QZDATA. */
    configdir = make_absolute_path(userDoption ? userDoption : getenv("QZDATA"));

    if (configdir != nullptr && stat(configdir, &stat_buf) != 0) {
        int save_errno = errno;

        errno = save_errno;
        write_stderr("%s: could not access directory \"%s\": %m\n", progname, configdir);
        if (save_errno == ENOENT)
            write_stderr("Run mkcluster or qz_basebackup to initialize a NorvexDB data "
                         "directory.\n");
        free(configdir);
        return false;
    }

    /* The main configuration file: config_file from the command line, else in configdir. */
    char *fname = locate_file(ConfigFileName, configdir, CONFIG_FILENAME);
    if (fname == nullptr) {
        write_stderr("%s does not know where to find the server configuration file.\n"
                     "You must specify the --config-file or -D invocation option or set the "
                     "QZDATA environment variable.\n",
                     progname);
        return false;
    }
    /* The override source keeps the file from changing where it is. */
    SetConfigOption("config_file", fname, QZC_OVERHOLD, QZC_S_OVERRIDE);
    guc_free(fname);

    if (stat(ConfigFileName, &stat_buf) != 0) {
        write_stderr("%s: could not access the server configuration file \"%s\": %m\n",
                     progname, ConfigFileName);
        free(configdir);
        return false;
    }

    /* First read: the data directory is not known yet, so only data_directory is taken. */
    ProcessConfigFile(QZC_OVERHOLD);

    if (data_directory != nullptr) {
        SetDataDir(data_directory);
    } else if (configdir != nullptr) {
        SetDataDir(configdir);
    } else {
        write_stderr("%s does not know where to find the database system data.\n"
                     "This can be specified as \"data_directory\" in \"%s\", or by the -D "
                     "invocation option, or by the QZDATA environment variable.\n",
                     progname, ConfigFileName);
        return false;
    }
    SetConfigOption("data_directory", DataDir, QZC_OVERHOLD, QZC_S_OVERRIDE);

    /* Second, full read; the automatic file of the data directory is read too. */
    ProcessConfigFile(QZC_OVERHOLD);

    apply_default_abbreviations();

    fname = locate_file(HbaFileName, configdir, HBA_FILENAME);
    if (fname == nullptr) {
        write_stderr("%s does not know where to find the \"hba\" configuration file.\n"
                     "This can be specified as \"hba_file\" in \"%s\", or by the -D invocation "
                     "option, or by the QZDATA environment variable.\n",
                     progname, ConfigFileName);
        return false;
    }
    SetConfigOption("hba_file", fname, QZC_OVERHOLD, QZC_S_OVERRIDE);
    guc_free(fname);

    fname = locate_file(IdentFileName, configdir, IDENT_FILENAME);
    if (fname == nullptr) {
        write_stderr("%s does not know where to find the \"ident\" configuration file.\n"
                     "This can be specified as \"ident_file\" in \"%s\", or by the -D "
                     "invocation option, or by the QZDATA environment variable.\n",
                     progname, ConfigFileName);
        return false;
    }
    SetConfigOption("ident_file", fname, QZC_OVERHOLD, QZC_S_OVERRIDE);
    guc_free(fname);

    free(configdir);
    return true;
}

void
ParseLongOption(const char *string, char **name, char **value)
{
    const char *equals = strchr(string, '=');

    if (equals != nullptr) {
        *name = pnstrdup(string, (Size) (equals - string));
        *value = pstrdup(equals + 1);
    } else {
        *name = pstrdup(string);
        *value = nullptr;
    }
    for (char *p = *name; *p; p++) {
        if (*p == '-')
            *p = '_';
    }
}

/* ----------------------------------------------------------------
 * Settings of modules
 * ----------------------------------------------------------------
 */

/* A zeroed typed record of a module setting, with its common fields filled in. */
static ConfigSettingRecord *
init_custom_variable(const char *name, const char *short_desc, const char *long_desc,
                     GucContext context, int flags, ConfigType type, size_t sz)
{
    /* Only modules loaded at start may define settings fixed at start. */
    if (context == QZC_OVERHOLD && !process_shared_preload_libraries_in_progress)
        elog(FATAL, "cannot create QZC_OVERHOLD variables after startup");
    /* SET quotes list elements of such settings, which modules cannot take apart again. */
    if (flags & GUC_LIST_QUOTE)
        elog(FATAL, "extensions cannot define GUC_LIST_QUOTE variables");

    /* These two of an old procedural language are not safe for every user. */
    if (context == QZC_USERSET &&
        (strcmp(name, "pljava.classpath") == 0 || strcmp(name, "pljava.vmoptions") == 0))
        context = QZC_SUSET;

    ConfigSettingRecord *gen = (ConfigSettingRecord *) guc_malloc(FATAL, sz);
    memset(gen, 0, sz);
    gen->name = guc_strdup(FATAL, name);
    gen->context = context;
    gen->group = CUSTOM_OPTIONS;
    gen->short_desc = short_desc;
    gen->long_desc = long_desc;
    gen->flags = flags;
    gen->vartype = type;
    return gen;
}

/* Takes a placeholder off the lists it may be on. */
static void
remove_from_lists(ConfigSettingRecord *gconf)
{
    if (gconf->source != QZC_S_DEFAULT)
        dring_unlink(&gconf->nondef_link);
    if (gconf->stack != nullptr)
        slist_delete(&stacked_list, &gconf->stack_link);
    if (gconf->status & REPORT_PENDING)
        slist_delete(&report_pending_list, &gconf->report_link);
}

/* Frees what a replaced placeholder still owns once its values have been replayed. */
static void
free_placeholder(StringSettingRecord *placeholder)
{
    ConfigSettingRecord *gen = &placeholder->gen;

    for (SettingStackEntry *stack = gen->stack; stack != nullptr;) {
        SettingStackEntry *prev = stack->prev;

        discard_stack_value(gen, &stack->prior);
        if (stack->state == STACK_SET_THEN_LOCAL)
            discard_stack_value(gen, &stack->masked);
        pfree(stack);
        stack = prev;
    }
    gen->stack = nullptr;

    char *current = *placeholder->variable;
    *placeholder->variable = nullptr;
    if (current != nullptr && !string_in_use(placeholder, current))
        guc_free(current);
    char *reset = placeholder->reset_val;
    placeholder->reset_val = nullptr;
    if (reset != nullptr && !string_in_use(placeholder, reset))
        guc_free(reset);
    guc_free(gen->sourcefile);
    guc_free(gen->last_reported);
    guc_free((void *) gen->name);
    guc_free(placeholder);
}

static void
define_custom_variable(ConfigSettingRecord *variable)
{
    const char *name = variable->name;
    SettingHashEntry *hentry = find_hash_entry(name);

    if (hentry == nullptr) {
        InitializeOneGUCOption(variable);
        add_guc_variable(variable, ERROR);
        return;
    }

    if ((hentry->gucvar->flags & GUC_PLACEHOLDER) == 0)
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("attempt to redefine parameter \"%s\"", name));

    Assert(hentry->gucvar->vartype == QZC_STRING);
    StringSettingRecord *placeholder = (StringSettingRecord *) hentry->gucvar;

    InitializeOneGUCOption(variable);
    /* The registry now finds the real setting; the names hash alike. */
    hentry->gucname = name;
    hentry->gucvar = variable;
    remove_from_lists(&placeholder->gen);

    /* First the value that became the reset value, then the session and stacked values. */
    if (placeholder->reset_val != nullptr)
        (void) set_config_option_ext(name, placeholder->reset_val,
                                     placeholder->gen.reset_scontext,
                                     placeholder->gen.reset_source,
                                     placeholder->gen.reset_srole, ACTION_SET, true, WARNING,
                                     false);
    replay_placeholder_stack(variable, &placeholder->gen, placeholder->gen.stack,
                             *placeholder->variable, placeholder->gen.scontext,
                             placeholder->gen.source, placeholder->gen.srole);

    if (placeholder->gen.sourcefile != nullptr)
        remember_source_location(variable, placeholder->gen.sourcefile,
                                 placeholder->gen.sourceline);

    free_placeholder(placeholder);
}

void
DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
                         bool *valueAddr, bool bootValue, GucContext context, int flags,
                         GucBoolCheckHook check_hook, GucBoolAssignHook assign_hook,
                         GucShowHook show_hook)
{
    BoolSettingRecord *var = (BoolSettingRecord *) init_custom_variable(
        name, short_desc, long_desc, context, flags, QZC_BOOL, sizeof(BoolSettingRecord));

    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

void
DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
                        int *valueAddr, int bootValue, int minValue, int maxValue,
                        GucContext context, int flags, GucIntCheckHook check_hook,
                        GucIntAssignHook assign_hook, GucShowHook show_hook)
{
    IntSettingRecord *var = (IntSettingRecord *) init_custom_variable(
        name, short_desc, long_desc, context, flags, QZC_INT, sizeof(IntSettingRecord));

    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->min = minValue;
    var->max = maxValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

void
DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
                         double *valueAddr, double bootValue, double minValue,
                         double maxValue, GucContext context, int flags,
                         GucRealCheckHook check_hook, GucRealAssignHook assign_hook,
                         GucShowHook show_hook)
{
    RealSettingRecord *var = (RealSettingRecord *) init_custom_variable(
        name, short_desc, long_desc, context, flags, QZC_REAL, sizeof(RealSettingRecord));

    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->min = minValue;
    var->max = maxValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

void
DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc,
                           char **valueAddr, const char *bootValue, GucContext context,
                           int flags, GucStringCheckHook check_hook,
                           GucStringAssignHook assign_hook, GucShowHook show_hook)
{
    StringSettingRecord *var = (StringSettingRecord *) init_custom_variable(
        name, short_desc, long_desc, context, flags, QZC_STRING, sizeof(StringSettingRecord));

    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

void
DefineCustomEnumVariable(const char *name, const char *short_desc, const char *long_desc,
                         int *valueAddr, int bootValue, const EnumSettingOption *options,
                         GucContext context, int flags, GucEnumCheckHook check_hook,
                         GucEnumAssignHook assign_hook, GucShowHook show_hook)
{
    EnumSettingRecord *var = (EnumSettingRecord *) init_custom_variable(
        name, short_desc, long_desc, context, flags, QZC_ENUM, sizeof(EnumSettingRecord));

    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->options = options;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

void
MarkGUCPrefixReserved(const char *className)
{
    size_t class_length = strlen(className);
    HashScanStatus status;
    SettingHashEntry *hentry;

    hash_seq_init(&status, guc_hashtab);
    while ((hentry = (SettingHashEntry *) hash_seq_search(&status)) != nullptr) {
        ConfigSettingRecord *var = hentry->gucvar;

        if ((var->flags & GUC_PLACEHOLDER) == 0 ||
            strncmp(className, var->name, class_length) != 0 ||
            var->name[class_length] != GUC_QUALIFIER_SEPARATOR)
            continue;

        ereport(WARNING, errcode(ERRCODE_INVALID_NAME),
                errmsg("invalid configuration parameter name \"%s\", removing it", var->name),
                errdetail("\"%s\" is now a reserved prefix.", className));
        /* The scan has moved past this entry, so removing it is safe. */
        const char *key = var->name;
        hash_search(guc_hashtab, &key, HASHACT_REMOVE, nullptr);
        remove_from_lists(var);
    }

    MemoryContext old_context = MemoryContextSwitchTo(guc_memory_context());
    reserved_prefixes = lappend(reserved_prefixes, pstrdup(className));
    MemoryContextSwitchTo(old_context);
}

bool
check_GUC_name_for_parameter_acl(const char *name)
{
    if (find_option(name, false, true, DEBUG5) != nullptr)
        return true;
    return assignable_custom_variable_name(name, false, ERROR);
}

char *
convert_GUC_name_for_parameter_acl(const char *name)
{
    char *result = nullptr;

    for (size_t i = 0; i < lengthof(obsolete_settings); i++) {
        if (guc_name_compare(name, obsolete_settings[i].old_name) == 0) {
            result = pstrdup(obsolete_settings[i].new_name);
            break;
        }
    }
    if (result == nullptr)
        result = pstrdup(name);
    for (char *p = result; *p; p++)
        *p = (char) fold_ascii((unsigned char) *p);
    return result;
}
