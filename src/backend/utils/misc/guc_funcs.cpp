/*
 * guc_funcs.cpp
 *    The settings as SQL sees them: what SHOW ALL and the settings view list and how each
 *    row reads, the flag words of a setting, the assignment behind set_config, and the list
 *    behind the file-settings view.
 *
 * These are the parts that need no statement nodes or row output; the SQL-callable wrappers
 * and SET, SHOW and RESET themselves are built on them by the command layer. Texts returned
 * here are allocated in the caller's memory context.
 */
#include "norvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_type.h"
#include "executor/tuptable.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "tcop/dest.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_tables.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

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

/* The context an assignment by SQL is made in: superuser for a superuser, else user. */
static GucContext
sql_assignment_context(void)
{
    return superuser() ? QZC_SUSET : QZC_USERSET;
}

char *
SetConfigFromSQL(const char *name, const char *value, bool is_local)
{
    if (name == nullptr)
        ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                errmsg("SET requires parameter name"));

    (void) set_config_option(name, value, sql_assignment_context(), QZC_S_SESSION,
                             is_local ? ACTION_LOCAL : ACTION_SET, true, 0, false);
    return GetConfigOptionByName(name, nullptr, false);
}

ConfigVariable *
GetConfigFileSettings(void)
{
    /* Parsed and checked as a reload would, applying nothing and reporting little. */
    return ProcessConfigFileInternal(QZC_SIGHUP, false, DEBUG3);
}

/* ----------------------------------------------------------------
 * SET and RESET
 * ----------------------------------------------------------------
 */

char *
flatten_set_variable_args(const char *name, List *args)
{
    if (args == NIL)
        return nullptr;

    ConfigSettingRecord *record = find_option(name, false, true, WARNING);
    int flags = record ? record->flags : 0;

    if (!(flags & GUC_LIST_VALUE) && list_length(args) > 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("SET %s takes only one argument", name));

    StringInfoData buf;
    initStringInfo(&buf);
    ListCell *cell;
    foreach(cell, args) {
        Node *arg = (Node *) lfirst(cell);

        if (cell != list_head(args))
            appendStringInfoString(&buf, ", ");

        if (IsA(arg, TypeCast)) {
            /*
             * Only the interval form of SET TIME ZONE casts its argument; the interval type
             * and type-name resolution it needs are not part of this build yet.
             */
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("SET %s with an interval value is not available yet", name));
        }
        if (!IsA(arg, A_Const))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(arg));

        A_Const *con = (A_Const *) arg;
        switch (nodeTag(&con->val)) {
            case T_Integer:
                appendStringInfo(&buf, "%d", con->val.ival.intval);
                break;
            case T_Float:
                appendStringInfoString(&buf, con->val.fval.floatstr);
                break;
            case T_String:
                if (flags & GUC_LIST_QUOTE)
                    appendStringInfoString(&buf, quote_identifier(con->val.sval.strval));
                else
                    appendStringInfoString(&buf, con->val.sval.strval);
                break;
            default:
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(&con->val));
        }
    }
    return buf.data;
}

char *
ExtractSetVariableArgs(VariableSetStmt *stmt)
{
    switch (stmt->kind) {
        case VAR_SET_VALUE:
            return flatten_set_variable_args(stmt->name, stmt->args);
        case VAR_SET_CURRENT:
            return GetConfigOptionByName(stmt->name, nullptr, false);
        default:
            return nullptr;
    }
}

void
SetQZVariable(const char *name, List *args, bool is_local)
{
    (void) set_config_option(name, flatten_set_variable_args(name, args),
                             sql_assignment_context(), QZC_S_SESSION,
                             is_local ? ACTION_LOCAL : ACTION_SET, true, 0, false);
}

/* SET TRANSACTION and SET SESSION CHARACTERISTICS: each option item to its setting. */
static void
set_transaction_items(VariableSetStmt *stmt, const char *prefix, const char *what)
{
    ListCell *cell;

    foreach(cell, stmt->args) {
        DefElem *item = (DefElem *) lfirst(cell);
        const char *setting;

        if (strcmp(item->defname, "transaction_isolation") == 0 ||
            strcmp(item->defname, "transaction_read_only") == 0 ||
            strcmp(item->defname, "transaction_deferrable") == 0) {
            setting = psprintf("%s%s", prefix, item->defname);
        } else {
            elog(ERROR, "unexpected SET %s element: %s", what, item->defname);
        }
        SetQZVariable(setting, list_make1(item->arg), stmt->is_local);
    }
}

static void
exec_set_multi(VariableSetStmt *stmt, bool isTopLevel)
{
    if (strcmp(stmt->name, "TRANSACTION") == 0) {
        WarnNoTransactionBlock(isTopLevel, "SET TRANSACTION");
        set_transaction_items(stmt, "", "TRANSACTION");
    } else if (strcmp(stmt->name, "SESSION CHARACTERISTICS") == 0) {
        set_transaction_items(stmt, "default_", "SESSION");
    } else if (strcmp(stmt->name, "TRANSACTION SNAPSHOT") == 0) {
        if (stmt->is_local)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("SET LOCAL TRANSACTION SNAPSHOT is not implemented"));
        WarnNoTransactionBlock(isTopLevel, "SET TRANSACTION");
        A_Const *con = (A_Const *) linitial(stmt->args);
        ImportSnapshot(con->val.sval.strval);
    } else {
        elog(ERROR, "unexpected SET MULTI element: %s", stmt->name);
    }
}

void
ExecSetVariableStmt(VariableSetStmt *stmt, bool isTopLevel)
{
    GucAction action = stmt->is_local ? ACTION_LOCAL : ACTION_SET;

    if (IsInParallelMode())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot set parameters during a parallel operation"));

    switch (stmt->kind) {
        case VAR_SET_VALUE:
        case VAR_SET_CURRENT:
            if (stmt->is_local)
                WarnNoTransactionBlock(isTopLevel, "SET LOCAL");
            (void) set_config_option(stmt->name, ExtractSetVariableArgs(stmt),
                                     sql_assignment_context(), QZC_S_SESSION, action, true, 0,
                                     false);
            break;
        case VAR_SET_MULTI:
            exec_set_multi(stmt, isTopLevel);
            break;
        case VAR_SET_DEFAULT:
            if (stmt->is_local)
                WarnNoTransactionBlock(isTopLevel, "SET LOCAL");
            /* As RESET from here on. */
            [[fallthrough]];
        case VAR_RESET:
            (void) set_config_option(stmt->name, nullptr, sql_assignment_context(),
                                     QZC_S_SESSION, action, true, 0, false);
            break;
        case VAR_RESET_ALL:
            ResetAllOptions();
            break;
    }

    if (object_access_hook_str != nullptr)
        RunObjectPostAlterHookStr(ParameterAclRelationId, stmt->name, (int) ACL_SET,
                                  (Oid) stmt->kind, false);
}

/* ----------------------------------------------------------------
 * SHOW
 * ----------------------------------------------------------------
 */

static bool
is_show_all(const char *name)
{
    return guc_name_compare(name, "all") == 0;
}

TupleDesc
GetQZVariableResultDesc(const char *name)
{
    TupleDesc desc;

    if (is_show_all(name)) {
        desc = CreateTemplateTupleDesc(3);
        TupleDescInitBuiltinEntry(desc, 1, "name", TEXTOID, -1, 0);
        TupleDescInitBuiltinEntry(desc, 2, "setting", TEXTOID, -1, 0);
        TupleDescInitBuiltinEntry(desc, 3, "description", TEXTOID, -1, 0);
        return desc;
    }

    const char *varname;
    (void) GetConfigOptionByName(name, &varname, false);
    desc = CreateTemplateTupleDesc(1);
    TupleDescInitBuiltinEntry(desc, 1, varname, TEXTOID, -1, 0);
    return desc;
}

/* Sends one row of texts (null pointers as SQL nulls) through the slot. */
static void
send_text_row(TupleTableSlot *slot, DestReceiver *dest, const char *const *texts, int count)
{
    slot_clear(slot);
    for (int i = 0; i < count; i++) {
        slot->isnull[i] = texts[i] == nullptr;
        slot->values[i] = texts[i] ? CStringGetTextDatum(texts[i]) : (Datum) 0;
    }
    ExecStoreVirtualTuple(slot);
    (void) dest->receive_slot(slot, dest);
}

void
GetQZVariable(const char *name, DestReceiver *dest)
{
    TupleDesc desc = GetQZVariableResultDesc(name);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);

    dest->startup(dest, CMD_SELECT, desc);
    if (is_show_all(name)) {
        int num;
        ConfigSettingRecord **vars = GetListedSettings(&num);

        for (int i = 0; i < num; i++) {
            const char *texts[3] = {vars[i]->name, ShowGUCOption(vars[i], true),
                                    vars[i]->short_desc ? _(vars[i]->short_desc) : nullptr};
            send_text_row(slot, dest, texts, 3);
        }
    } else {
        const char *texts[1] = {GetConfigOptionByName(name, nullptr, false)};
        send_text_row(slot, dest, texts, 1);
    }
    dest->shutdown(dest);
    ExecDropSingleTupleTableSlot(slot);
}

/* ----------------------------------------------------------------
 * SQL-callable functions
 * ----------------------------------------------------------------
 */

/* current_setting(name) */
Datum
show_config_by_name(QZ_FUNCTION_ARGS)
{
    char *name = text_to_cstring(QZ_GETARG_TEXT_PP(0));

    QZ_RETURN_TEXT_P(cstring_to_text(GetConfigOptionByName(name, nullptr, false)));
}

/* current_setting(name, missing_ok) */
Datum
show_config_by_name_missing_ok(QZ_FUNCTION_ARGS)
{
    char *name = text_to_cstring(QZ_GETARG_TEXT_PP(0));
    bool missing_ok = QZ_GETARG_BOOL(1);
    char *value = GetConfigOptionByName(name, nullptr, missing_ok);

    if (value == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_TEXT_P(cstring_to_text(value));
}

/* set_config(name, value, is_local): not strict, so each null is handled here. */
Datum
set_config_by_name(QZ_FUNCTION_ARGS)
{
    const char *name = QZ_ARGISNULL(0) ? nullptr : text_to_cstring(QZ_GETARG_TEXT_PP(0));
    const char *value = QZ_ARGISNULL(1) ? nullptr : text_to_cstring(QZ_GETARG_TEXT_PP(1));
    bool is_local = QZ_ARGISNULL(2) ? false : QZ_GETARG_BOOL(2);

    QZ_RETURN_TEXT_P(cstring_to_text(SetConfigFromSQL(name, value, is_local)));
}

/* qz_settings_get_flags(name): the flag words as a text array, null for an unknown name. */
Datum
qz_settings_get_flags(QZ_FUNCTION_ARGS)
{
    char *name = text_to_cstring(QZ_GETARG_TEXT_PP(0));
    bool found;
    List *words = GetSettingFlagWords(name, &found);

    if (!found)
        QZ_RETURN_NULL();

    int count = list_length(words);
    Datum *elements = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
    for (int i = 0; i < count; i++)
        elements[i] = CStringGetTextDatum((const char *) list_nth(words, i));
    QZ_RETURN_ARRAYTYPE_P(construct_array_builtin(elements, count, TEXTOID));
}
