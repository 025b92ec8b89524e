/*
 * help_config.cpp
 *    The "--describe-config" run mode: one tab-separated line per setting on standard output,
 *    for tools that need the list of settings with their contexts, groups, types, defaults,
 *    bounds and descriptions.
 *
 * The registry is built without putting any value in force, so what is printed is the boot
 * value of every setting, never a value of this process. Settings that are not meant to be
 * listed (no SHOW ALL, not in the sample file, not settable in a file) are left out.
 */
#include "norvex.h"

#include "utils/guc_tables.h"
#include "utils/help_config.h"

/* One line for a setting; false for a record of unknown type (nothing printed to stdout). */
static bool
print_setting(ConfigSettingRecord *record)
{
    qz_printf("%s\t%s\t%s\t", record->name, GucContext_Names[record->context],
              _(config_group_names[record->group]));

    switch (record->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *conf = (BoolSettingRecord *) record;
            qz_printf("BOOLEAN\t%s\t\t\t", conf->boot_val ? "TRUE" : "FALSE");
            break;
        }
        case QZC_INT: {
            IntSettingRecord *conf = (IntSettingRecord *) record;
            qz_printf("INTEGER\t%d\t%d\t%d\t", conf->boot_val, conf->min, conf->max);
            break;
        }
        case QZC_REAL: {
            RealSettingRecord *conf = (RealSettingRecord *) record;
            qz_printf("REAL\t%g\t%g\t%g\t", conf->boot_val, conf->min, conf->max);
            break;
        }
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) record;
            qz_printf("STRING\t%s\t\t\t", conf->boot_val ? conf->boot_val : "");
            break;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) record;
            qz_printf("ENUM\t%s\t\t\t", config_enum_lookup_by_value(conf, conf->boot_val));
            break;
        }
        default:
            write_stderr("internal error: unrecognized run-time parameter type\n");
            return false;
    }

    qz_printf("%s\t%s\n", record->short_desc ? _(record->short_desc) : "",
              record->long_desc ? _(record->long_desc) : "");
    return true;
}

void
GucInfoMain(void)
{
    build_guc_variables();

    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);

    for (int i = 0; i < num_vars; i++) {
        ConfigSettingRecord *record = vars[i];

        if (record->flags & (GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_FILE_FORBIDDEN))
            continue;
        print_setting(record);
    }
    exit(0);
}
