/*
 * guc_funcs.cpp
 *    The settings as SQL sees them: what SHOW ALL and the settings view list and how each
 *    row reads, the flag words of a setting, the assignment behind set_config, and the list
 *    behind the file-settings view.
 *
 * These are the parts that need no statement nodes or row output; the SQL-callable wrappers
 * and SET, SHOW and RESET themselves are built on them by the command layer. Texts returned
 * here are allocated in the caller's memory context.
 *
 * PLACEHOLDER until SET is built: ExtractSetVariableArgs flattens only a single constant
 * argument, and refuses a list.
 */
#include "norvex.h"

#include "catalog/qz_authid.h"
#include "miscadmin.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "utils/acl.h"
#include "utils/guc_tables.h"

/* Whether SHOW ALL and the settings view list a setting for the current user. */
static bool
listed_for_user(ConfigSettingRecord *conf, bool may_read_all)
{
    if (conf->flags & GUC_NO_SHOW_ALL)
        return false;
    if ((conf->flags & GUC_PRIVILEGED_READ) && !may_read_all)
        return false;
    return true;
}

ConfigSettingRecord **
GetListedSettings(int *num)
{
    bool may_read_all = has_privs_of_role(GetUserId(), ROLE_QZ_READ_ALL_SETTINGS);
    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);
    int kept = 0;

    for (int i = 0; i < num_vars; i++) {
        if (listed_for_user(vars[i], may_read_all))
            vars[kept++] = vars[i];
    }
    *num = kept;
    return vars;
}

/* A boot or reset value in the settings view's form (null for a string without one). */
static const char *
view_value_text(ConfigSettingRecord *conf, const SettingValue *value, const char *string_value)
{
    char buffer[256];

    switch (conf->vartype) {
        case QZC_BOOL:
            return value->val.boolval ? "on" : "off";
        case QZC_INT:
            qz_snprintf(buffer, sizeof(buffer), "%d", value->val.intval);
            return pstrdup(buffer);
        case QZC_REAL:
            qz_snprintf(buffer, sizeof(buffer), "%g", value->val.realval);
            return pstrdup(buffer);
        case QZC_STRING:
            return string_value ? pstrdup(string_value) : nullptr;
        case QZC_ENUM:
            return config_enum_lookup_by_value((EnumSettingRecord *) conf, value->val.enumval);
    }
    return nullptr;
}

static void
boot_value(ConfigSettingRecord *conf, SettingValue *value, const char **string_value)
{
    *string_value = nullptr;
    switch (conf->vartype) {
        case QZC_BOOL:
            value->val.boolval = ((BoolSettingRecord *) conf)->boot_val;
            break;
        case QZC_INT:
            value->val.intval = ((IntSettingRecord *) conf)->boot_val;
            break;
        case QZC_REAL:
            value->val.realval = ((RealSettingRecord *) conf)->boot_val;
            break;
        case QZC_STRING:
            *string_value = ((StringSettingRecord *) conf)->boot_val;
            break;
        case QZC_ENUM:
            value->val.enumval = ((EnumSettingRecord *) conf)->boot_val;
            break;
    }
}

void
GetConfigOptionValues(ConfigSettingRecord *conf, const char **values)
{
    char buffer[256];

    values[0] = conf->name;
    values[1] = ShowGUCOption(conf, false);
    values[2] = get_config_unit_name(conf->flags);
    values[3] = _(config_group_names[conf->group]);
    values[4] = conf->short_desc ? _(conf->short_desc) : nullptr;
    values[5] = conf->long_desc ? _(conf->long_desc) : nullptr;
    values[6] = GucContext_Names[conf->context];
    values[7] = config_type_names[conf->vartype];
    values[8] = GucSource_Names[conf->source];

    values[9] = values[10] = values[11] = nullptr;
    switch (conf->vartype) {
        case QZC_INT: {
            IntSettingRecord *lconf = (IntSettingRecord *) conf;
            qz_snprintf(buffer, sizeof(buffer), "%d", lconf->min);
            values[9] = pstrdup(buffer);
            qz_snprintf(buffer, sizeof(buffer), "%d", lconf->max);
            values[10] = pstrdup(buffer);
            break;
        }
        case QZC_REAL: {
            RealSettingRecord *lconf = (RealSettingRecord *) conf;
            qz_snprintf(buffer, sizeof(buffer), "%g", lconf->min);
            values[9] = pstrdup(buffer);
            qz_snprintf(buffer, sizeof(buffer), "%g", lconf->max);
            values[10] = pstrdup(buffer);
            break;
        }
        case QZC_ENUM:
            values[11] = config_enum_get_options((EnumSettingRecord *) conf, "{\"", "\"}",
                                                 "\",\"");
            break;
        default:
            break;
    }

    SettingValue value;
    const char *string_value;
    boot_value(conf, &value, &string_value);
    values[12] = view_value_text(conf, &value, string_value);

    get_reset_value(conf, &value);
    values[13] = view_value_text(conf, &value,
                                 conf->vartype == QZC_STRING ? value.val.stringval : nullptr);

    /* Where a file value came from is shown only to those who may read every setting. */
    if (conf->source == QZC_S_FILE && has_privs_of_role(GetUserId(), ROLE_QZ_READ_ALL_SETTINGS)) {
        values[14] = conf->sourcefile;
        qz_snprintf(buffer, sizeof(buffer), "%d", conf->sourceline);
        values[15] = pstrdup(buffer);
    } else {
        values[14] = nullptr;
        values[15] = nullptr;
    }

    values[16] = (conf->status & RESTART_PENDING) ? "t" : "f";
}

List *
GetSettingFlagWords(const char *name, bool *found)
{
    static const struct
    {
        int flag;
        const char *word;
    } words[] = {
        {GUC_EXPLAIN, "EXPLAIN"},
        {GUC_NO_RESET, "NO_RESET"},
        {GUC_NO_RESET_ALL, "NO_RESET_ALL"},
        {GUC_NO_SHOW_ALL, "NO_SHOW_ALL"},
        {GUC_NOT_IN_SAMPLE, "NOT_IN_SAMPLE"},
        {GUC_RUNTIME_COMPUTED, "RUNTIME_COMPUTED"},
    };
    ConfigSettingRecord *record = find_option(name, false, true, ERROR);
    List *result = NIL;

    *found = record != nullptr;
    if (record == nullptr)
        return NIL;
    for (size_t i = 0; i < lengthof(words); i++) {
        if (record->flags & words[i].flag)
            result = lappend(result, (void *) words[i].word);
    }
    return result;
}

char *
SetConfigFromSQL(const char *name, const char *value, bool is_local)
{
    if (name == nullptr)
        ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                errmsg("SET requires parameter name"));

    (void) set_config_option(name, value, superuser() ? QZC_SUSET : QZC_USERSET,
                             QZC_S_SESSION, is_local ? ACTION_LOCAL : ACTION_SET, true, 0,
                             false);
    return GetConfigOptionByName(name, nullptr, false);
}

ConfigVariable *
GetConfigFileSettings(void)
{
    /* Parsed and checked as a reload would, applying nothing and reporting little. */
    return ProcessConfigFileInternal(QZC_SIGHUP, false, DEBUG3);
}

char *
ExtractSetVariableArgs(VariableSetStmt *stmt)
{
    switch (stmt->kind) {
        case VAR_SET_VALUE: {
            if (list_length(stmt->args) != 1)
                elog(ERROR, "setting lists are not available yet");
            A_Const *constant = (A_Const *) linitial(stmt->args);
            if (!IsA(constant, A_Const) || constant->isnull)
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(constant));
            switch (nodeTag(&constant->val)) {
                case T_Integer:
                    return psprintf("%d", constant->val.ival.intval);
                case T_Float:
                    return pstrdup(constant->val.fval.floatstr);
                case T_String:
                    return pstrdup(constant->val.sval.strval);
                default:
                    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(&constant->val));
            }
        }
        case VAR_SET_CURRENT:
            return GetConfigOptionByName(stmt->name, nullptr, false);
        default:
            return nullptr;
    }
}
