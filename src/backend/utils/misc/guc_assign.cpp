/*
 * guc_assign.cpp
 *    Assignment of settings: the one routine through which every change goes, the nesting
 *    levels of transactions, subtransactions and function SET clauses, the undo or merge of
 *    changes at their end, RESET ALL, and the reporting of changed settings to the client.
 *
 * set_config_with_handle decides by the setting's context, the requester's context, the
 * priority of the source and the user's privileges whether a change may happen; a change
 * made inside a nesting level first saves the prior state on the record's stack (entries in
 * TopTransactionContext), and AtEOXact_GUC restores, keeps or merges it when the level ends.
 *
 * Only the records that a transaction touched are on stacked_list, only the records away
 * from their default on nondefault_list, only those waiting to be sent on
 * report_pending_list: transaction end, RESET ALL and reporting cost what was changed, not
 * what exists. Values are owned as guc_tables.h describes: a string or extra block is freed
 * only when the field overwritten held the last reference.
 */
#include "norvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qz_authid.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"

/* ----------------------------------------------------------------
 * Typed access to values
 * ----------------------------------------------------------------
 */

static void **
reset_extra_field(ConfigSettingRecord *gconf)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            return &((BoolSettingRecord *) gconf)->reset_extra;
        case QZC_INT:
            return &((IntSettingRecord *) gconf)->reset_extra;
        case QZC_REAL:
            return &((RealSettingRecord *) gconf)->reset_extra;
        case QZC_STRING:
            return &((StringSettingRecord *) gconf)->reset_extra;
        case QZC_ENUM:
            return &((EnumSettingRecord *) gconf)->reset_extra;
    }
    return nullptr;
}

void
get_current_value(ConfigSettingRecord *gconf, SettingValue *value)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            value->val.boolval = *((BoolSettingRecord *) gconf)->variable;
            break;
        case QZC_INT:
            value->val.intval = *((IntSettingRecord *) gconf)->variable;
            break;
        case QZC_REAL:
            value->val.realval = *((RealSettingRecord *) gconf)->variable;
            break;
        case QZC_STRING:
            value->val.stringval = *((StringSettingRecord *) gconf)->variable;
            break;
        case QZC_ENUM:
            value->val.enumval = *((EnumSettingRecord *) gconf)->variable;
            break;
    }
    value->extra = gconf->extra;
}

void
get_reset_value(ConfigSettingRecord *gconf, SettingValue *value)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            value->val.boolval = ((BoolSettingRecord *) gconf)->reset_val;
            break;
        case QZC_INT:
            value->val.intval = ((IntSettingRecord *) gconf)->reset_val;
            break;
        case QZC_REAL:
            value->val.realval = ((RealSettingRecord *) gconf)->reset_val;
            break;
        case QZC_STRING:
            value->val.stringval = ((StringSettingRecord *) gconf)->reset_val;
            break;
        case QZC_ENUM:
            value->val.enumval = ((EnumSettingRecord *) gconf)->reset_val;
            break;
    }
    value->extra = *reset_extra_field(gconf);
}

/* Numbers by value, strings by pointer identity. */
static bool
same_value(ConfigSettingRecord *gconf, const SettingValue *a, const SettingValue *b)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            return a->val.boolval == b->val.boolval;
        case QZC_INT:
            return a->val.intval == b->val.intval;
        case QZC_REAL:
            return a->val.realval == b->val.realval;
        case QZC_STRING:
            return a->val.stringval == b->val.stringval;
        case QZC_ENUM:
            return a->val.enumval == b->val.enumval;
    }
    return false;
}

/* Numbers by value, strings byte-wise; a null string on either side differs. */
static bool
equal_value_text(ConfigSettingRecord *gconf, const SettingValue *a, const SettingValue *b)
{
    if (gconf->vartype == QZC_STRING)
        return a->val.stringval != nullptr && b->val.stringval != nullptr &&
               strcmp(a->val.stringval, b->val.stringval) == 0;
    return same_value(gconf, a, b);
}

static void
call_assign_hook(ConfigSettingRecord *gconf, const SettingValue *value)
{
    switch (gconf->vartype) {
        case QZC_BOOL: {
            BoolSettingRecord *conf = (BoolSettingRecord *) gconf;
            if (conf->assign_hook)
                conf->assign_hook(value->val.boolval, value->extra);
            break;
        }
        case QZC_INT: {
            IntSettingRecord *conf = (IntSettingRecord *) gconf;
            if (conf->assign_hook)
                conf->assign_hook(value->val.intval, value->extra);
            break;
        }
        case QZC_REAL: {
            RealSettingRecord *conf = (RealSettingRecord *) gconf;
            if (conf->assign_hook)
                conf->assign_hook(value->val.realval, value->extra);
            break;
        }
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) gconf;
            if (conf->assign_hook)
                conf->assign_hook(value->val.stringval, value->extra);
            break;
        }
        case QZC_ENUM: {
            EnumSettingRecord *conf = (EnumSettingRecord *) gconf;
            if (conf->assign_hook)
                conf->assign_hook(value->val.enumval, value->extra);
            break;
        }
    }
}

/* Stores a value in the program variable and its extra as the current extra. */
static void
store_current(ConfigSettingRecord *gconf, const SettingValue *value)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            *((BoolSettingRecord *) gconf)->variable = value->val.boolval;
            break;
        case QZC_INT:
            *((IntSettingRecord *) gconf)->variable = value->val.intval;
            break;
        case QZC_REAL:
            *((RealSettingRecord *) gconf)->variable = value->val.realval;
            break;
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) gconf;
            replace_string_field(conf, conf->variable, value->val.stringval);
            break;
        }
        case QZC_ENUM:
            *((EnumSettingRecord *) gconf)->variable = value->val.enumval;
            break;
    }
    replace_extra_field(gconf, &gconf->extra, value->extra);
}

static void
store_reset(ConfigSettingRecord *gconf, const SettingValue *value)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            ((BoolSettingRecord *) gconf)->reset_val = value->val.boolval;
            break;
        case QZC_INT:
            ((IntSettingRecord *) gconf)->reset_val = value->val.intval;
            break;
        case QZC_REAL:
            ((RealSettingRecord *) gconf)->reset_val = value->val.realval;
            break;
        case QZC_STRING: {
            StringSettingRecord *conf = (StringSettingRecord *) gconf;
            replace_string_field(conf, &conf->reset_val, value->val.stringval);
            break;
        }
        case QZC_ENUM:
            ((EnumSettingRecord *) gconf)->reset_val = value->val.enumval;
            break;
    }
    replace_extra_field(gconf, reset_extra_field(gconf), value->extra);
}

/* Stores a value into a stack slot (prior or masked), keeping the ownership rules. */
static void
store_stack_value(ConfigSettingRecord *gconf, SettingValue *slot, const SettingValue *value)
{
    if (gconf->vartype == QZC_STRING)
        replace_string_field((StringSettingRecord *) gconf, &slot->val.stringval,
                             value->val.stringval);
    else
        slot->val = value->val;
    replace_extra_field(gconf, &slot->extra, value->extra);
}

/* The boot value as a new value: a fresh copy for strings. False when out of memory. */
static bool
get_boot(ConfigSettingRecord *gconf, SettingValue *value, int elevel)
{
    value->extra = nullptr;
    switch (gconf->vartype) {
        case QZC_BOOL:
            value->val.boolval = ((BoolSettingRecord *) gconf)->boot_val;
            return true;
        case QZC_INT:
            value->val.intval = ((IntSettingRecord *) gconf)->boot_val;
            return true;
        case QZC_REAL:
            value->val.realval = ((RealSettingRecord *) gconf)->boot_val;
            return true;
        case QZC_STRING: {
            const char *boot = ((StringSettingRecord *) gconf)->boot_val;
            value->val.stringval = nullptr;
            if (boot == nullptr)
                return true;
            value->val.stringval = guc_strdup(elevel, boot);
            return value->val.stringval != nullptr;
        }
        case QZC_ENUM:
            value->val.enumval = ((EnumSettingRecord *) gconf)->boot_val;
            return true;
    }
    return false;
}

static bool
call_check_hook(ConfigSettingRecord *gconf, SettingValue *value, GucSource source, int elevel)
{
    switch (gconf->vartype) {
        case QZC_BOOL:
            return call_bool_check_hook((BoolSettingRecord *) gconf, &value->val.boolval,
                                        &value->extra, source, elevel);
        case QZC_INT:
            return call_int_check_hook((IntSettingRecord *) gconf, &value->val.intval,
                                       &value->extra, source, elevel);
        case QZC_REAL:
            return call_real_check_hook((RealSettingRecord *) gconf, &value->val.realval,
                                        &value->extra, source, elevel);
        case QZC_STRING:
            return call_string_check_hook((StringSettingRecord *) gconf,
                                          &value->val.stringval, &value->extra, source,
                                          elevel);
        case QZC_ENUM:
            return call_enum_check_hook((EnumSettingRecord *) gconf, &value->val.enumval,
                                        &value->extra, source, elevel);
    }
    return false;
}

/* Frees a new string and extra that ended up referenced nowhere. */
static void
release_unused(ConfigSettingRecord *gconf, const SettingValue *value)
{
    if (gconf->vartype == QZC_STRING && value->val.stringval != nullptr &&
        !string_in_use((StringSettingRecord *) gconf, value->val.stringval))
        guc_free(value->val.stringval);
    if (value->extra != nullptr && !extra_in_use(gconf, value->extra))
        guc_free(value->extra);
}

/* ----------------------------------------------------------------
 * Ownership of values and membership of the lists
 * ----------------------------------------------------------------
 */

bool
string_in_use(StringSettingRecord *conf, const char *strval)
{
    if (strval == *conf->variable || strval == conf->reset_val || strval == conf->boot_val)
        return true;
    for (SettingStackEntry *stack = conf->gen.stack; stack; stack = stack->prev) {
        if (strval == stack->prior.val.stringval || strval == stack->masked.val.stringval)
            return true;
    }
    return false;
}

bool
extra_in_use(ConfigSettingRecord *gconf, const void *extra)
{
    if (extra == gconf->extra || extra == *reset_extra_field(gconf))
        return true;
    for (SettingStackEntry *stack = gconf->stack; stack; stack = stack->prev) {
        if (extra == stack->prior.extra || extra == stack->masked.extra)
            return true;
    }
    return false;
}

void
replace_string_field(StringSettingRecord *conf, char **field, char *newval)
{
    char *oldval = *field;

    *field = newval;
    if (oldval != nullptr && !string_in_use(conf, oldval))
        guc_free(oldval);
}

void
replace_extra_field(ConfigSettingRecord *gconf, void **field, void *newval)
{
    void *oldval = *field;

    *field = newval;
    if (oldval != nullptr && !extra_in_use(gconf, oldval))
        guc_free(oldval);
}

void
discard_stack_value(ConfigSettingRecord *gconf, SettingValue *val)
{
    if (gconf->vartype == QZC_STRING)
        replace_string_field((StringSettingRecord *) gconf, &val->val.stringval, nullptr);
    replace_extra_field(gconf, &val->extra, nullptr);
}

void
set_setting_source(ConfigSettingRecord *gconf, GucSource newsource)
{
    if (gconf->source == QZC_S_DEFAULT) {
        if (newsource != QZC_S_DEFAULT)
            dring_insert_last(&nondefault_list, &gconf->nondef_link);
    } else if (newsource == QZC_S_DEFAULT) {
        dring_unlink(&gconf->nondef_link);
    }
    gconf->source = newsource;
}

void
queue_report(ConfigSettingRecord *gconf)
{
    if ((gconf->flags & GUC_SEND_TO_CLIENT) && !(gconf->status & REPORT_PENDING)) {
        gconf->status |= REPORT_PENDING;
        slist_insert_first(&report_pending_list, &gconf->report_link);
    }
}

void
remember_source_location(ConfigSettingRecord *gconf, const char *sourcefile, int sourceline)
{
    char *copy = guc_strdup(ERROR, sourcefile);

    guc_free(gconf->sourcefile);
    gconf->sourcefile = copy;
    gconf->sourceline = sourceline;
}

/* ----------------------------------------------------------------
 * Nesting levels
 * ----------------------------------------------------------------
 */

/* Saves the state before a change at the current nesting level (nothing at level 0). */
static void
push_prior_value(ConfigSettingRecord *gconf, GucAction action)
{
    if (setting_nest_level == 0)
        return;

    SettingStackEntry *stack = gconf->stack;
    if (stack != nullptr && stack->nest_level >= setting_nest_level) {
        /* This level already saved its prior state; only the kind of change can move. */
        Assert(stack->nest_level == setting_nest_level);
        switch (action) {
            case ACTION_SET:
                if (stack->state == STACK_SET_THEN_LOCAL)
                    discard_stack_value(gconf, &stack->masked);
                stack->state = STACK_SET;
                break;
            case ACTION_LOCAL:
                if (stack->state == STACK_SET) {
                    SettingValue current;
                    get_current_value(gconf, &current);
                    store_stack_value(gconf, &stack->masked, &current);
                    stack->masked_scontext = gconf->scontext;
                    stack->masked_srole = gconf->srole;
                    stack->state = STACK_SET_THEN_LOCAL;
                }
                break;
            case ACTION_SAVE:
                break;
        }
        return;
    }

    Assert(TopTransactionContext != nullptr);
    stack = (SettingStackEntry *) MemoryContextAllocZero(TopTransactionContext,
                                                         sizeof(SettingStackEntry));
    stack->prev = gconf->stack;
    stack->nest_level = setting_nest_level;
    switch (action) {
        case ACTION_SET:
            stack->state = STACK_SET;
            break;
        case ACTION_LOCAL:
            stack->state = STACK_LOCAL;
            break;
        case ACTION_SAVE:
            stack->state = STACK_SAVE;
            break;
    }
    stack->source = gconf->source;
    stack->scontext = gconf->scontext;
    stack->srole = gconf->srole;

    /* Link the entry first, so that the prior value counts as in use once stored. */
    if (gconf->stack == nullptr)
        slist_insert_first(&stacked_list, &gconf->stack_link);
    gconf->stack = stack;

    SettingValue current;
    get_current_value(gconf, &current);
    store_stack_value(gconf, &stack->prior, &current);
}

int
NewGUCNestLevel(void)
{
    return ++setting_nest_level;
}

void
AtStart_GUC(void)
{
    /* The level can only be off after a missed end of transaction: complain, start over. */
    if (setting_nest_level != 0)
        elog(WARNING, "GUC nest level = %d at transaction start", setting_nest_level);
    setting_nest_level = 1;
}

/* Merges the top entry of a level that a subtransaction ends into the outer level. */
static void
merge_into_previous(ConfigSettingRecord *gconf, SettingStackEntry *stack,
                    SettingStackEntry *prev)
{
    switch (stack->state) {
        case STACK_SAVE:
            Assert(false); /* restored above */
            break;
        case STACK_SET:
            /* The outer level now has a plain SET too. */
            discard_stack_value(gconf, &stack->prior);
            if (prev->state == STACK_SET_THEN_LOCAL)
                discard_stack_value(gconf, &prev->masked);
            prev->state = STACK_SET;
            break;
        case STACK_LOCAL:
            if (prev->state == STACK_SET) {
                /* The SET of the outer level is now masked by this LOCAL; the value moves. */
                prev->masked_scontext = stack->scontext;
                prev->masked_srole = stack->srole;
                prev->masked = stack->prior;
                stack->prior.val.stringval = nullptr;
                stack->prior.extra = nullptr;
                prev->state = STACK_SET_THEN_LOCAL;
            } else {
                discard_stack_value(gconf, &stack->prior);
            }
            break;
        case STACK_SET_THEN_LOCAL:
            discard_stack_value(gconf, &stack->prior);
            prev->masked_scontext = stack->masked_scontext;
            prev->masked_srole = stack->masked_srole;
            if (prev->state == STACK_SET_THEN_LOCAL)
                discard_stack_value(gconf, &prev->masked);
            prev->masked = stack->masked;
            stack->masked.val.stringval = nullptr;
            stack->masked.extra = nullptr;
            prev->state = STACK_SET_THEN_LOCAL;
            break;
    }
}

void
AtEOXact_GUC(bool isCommit, int nestLevel)
{
    /* An aborting function level may be one above the current level, if it never ended. */
    Assert(nestLevel > 0 &&
           (nestLevel <= setting_nest_level ||
            (nestLevel == setting_nest_level + 1 && !isCommit)));

    slist_mutable_iter iter;
    slist_foreach_modify(iter, &stacked_list) {
        ConfigSettingRecord *gconf = slist_container(ConfigSettingRecord, stack_link, iter.cur);
        SettingStackEntry *stack;

        while ((stack = gconf->stack) != nullptr && stack->nest_level >= nestLevel) {
            SettingStackEntry *prev = stack->prev;
            bool restore_prior = false;
            bool restore_masked = false;

            if (!isCommit || stack->state == STACK_SAVE) {
                restore_prior = true;
            } else if (stack->nest_level == 1) {
                /* End of the transaction: SET stays, SET LOCAL goes. */
                if (stack->state == STACK_SET_THEN_LOCAL)
                    restore_masked = true;
                else if (stack->state == STACK_LOCAL)
                    restore_prior = true;
            } else {
                /* End of a subtransaction: the change belongs to the outer level now. */
                if (prev == nullptr || prev->nest_level < nestLevel - 1) {
                    stack->nest_level = nestLevel - 1;
                    continue;
                }
                merge_into_previous(gconf, stack, prev);
            }

            bool changed = false;
            if (restore_prior || restore_masked) {
                SettingValue newvalue;
                GucSource newsource;
                GucContext newscontext;
                Oid newsrole;

                if (restore_masked) {
                    newvalue = stack->masked;
                    newsource = QZC_S_SESSION;
                    newscontext = stack->masked_scontext;
                    newsrole = stack->masked_srole;
                } else {
                    newvalue = stack->prior;
                    newsource = stack->source;
                    newscontext = stack->scontext;
                    newsrole = stack->srole;
                }

                SettingValue current;
                get_current_value(gconf, &current);
                if (!same_value(gconf, &current, &newvalue) || current.extra != newvalue.extra) {
                    call_assign_hook(gconf, &newvalue);
                    store_current(gconf, &newvalue);
                    changed = true;
                }
                discard_stack_value(gconf, &stack->prior);
                discard_stack_value(gconf, &stack->masked);

                set_setting_source(gconf, newsource);
                gconf->scontext = newscontext;
                gconf->srole = newsrole;
            }

            gconf->stack = prev;
            if (prev == nullptr)
                slist_delete_current(&iter);
            pfree(stack);

            if (changed)
                queue_report(gconf);
        }
    }

    setting_nest_level = nestLevel - 1;
}

void
ResetAllOptions(void)
{
    dring_mutable_iter iter;

    dring_foreach_modify(iter, &nondefault_list) {
        ConfigSettingRecord *gconf = dring_container(ConfigSettingRecord, nondef_link, iter.cur);

        /* Only what SET may change, and only what a session set. */
        if (gconf->context != QZC_SUSET && gconf->context != QZC_USERSET)
            continue;
        if (gconf->flags & GUC_NO_RESET_ALL)
            continue;
        if (gconf->source <= QZC_S_OVERRIDE)
            continue;

        push_prior_value(gconf, ACTION_SET);

        SettingValue reset;
        get_reset_value(gconf, &reset);
        call_assign_hook(gconf, &reset);
        store_current(gconf, &reset);

        set_setting_source(gconf, gconf->reset_source);
        gconf->scontext = gconf->reset_scontext;
        gconf->srole = gconf->reset_srole;

        queue_report(gconf);
    }
}

void
RestrictSearchPath(void)
{
    if (!IsBootstrapProcessingMode())
        set_config_option("search_path", "qz_catalog, qz_temp", QZC_USERSET, QZC_S_SESSION,
                          ACTION_SAVE, true, 0, false);
}

/* ----------------------------------------------------------------
 * Assignment
 * ----------------------------------------------------------------
 */

/* The report level a source implies when the caller leaves the choice to us. */
static int
default_elevel(GucSource source)
{
    switch (source) {
        case QZC_S_DEFAULT:
        case QZC_S_FILE:
            /* The overhold logs file problems once; its children need not repeat them. */
            return IsUnderOverhold ? DEBUG3 : LOG;
        case QZC_S_GLOBAL:
        case QZC_S_DATABASE:
        case QZC_S_USER:
        case QZC_S_DATABASE_USER:
            /* A stored setting that no longer fits must not lock users out. */
            return WARNING;
        default:
            return ERROR;
    }
}

/*
 * Whether the requester may change the setting now, by the setting's context. Returns 1 to
 * go on, 0 after a refusal reported at elevel, -1 to skip silently. *compare_only is set when
 * a reload may only compare the value of a setting fixed at start.
 */
static int
check_context(ConfigSettingRecord *record, const char *name, GucContext context,
              GucSource source, Oid srole, bool changeVal, int elevel, bool is_reload,
              bool *compare_only)
{
    *compare_only = false;
    switch (record->context) {
        case QZC_INTERNAL:
            if (context != QZC_INTERNAL) {
                ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                        errmsg("parameter \"%s\" cannot be changed", name));
                return 0;
            }
            return 1;
        case QZC_OVERHOLD:
            if (context == QZC_SIGHUP) {
                *compare_only = true;
                return 1;
            }
            if (context != QZC_OVERHOLD) {
                ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                        errmsg("parameter \"%s\" cannot be changed without restarting the "
                               "server",
                               name));
                return 0;
            }
            return 1;
        case QZC_SIGHUP:
            if (context != QZC_SIGHUP && context != QZC_OVERHOLD) {
                ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                        errmsg("parameter \"%s\" cannot be changed now", name));
                return 0;
            }
            return 1;
        case QZC_SU_BACKEND:
            if (context == QZC_BACKEND &&
                qz_parameter_aclcheck(record->name, srole, ACL_SET) != ACLCHECK_OK) {
                ereport(elevel, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to set parameter \"%s\"", name));
                return 0;
            }
            [[fallthrough]];
        case QZC_BACKEND:
            if (context == QZC_SIGHUP) {
                /* The overhold takes the file's value; sessions keep theirs. */
                if (IsUnderOverhold && changeVal && !is_reload)
                    return -1;
            } else if (context != QZC_OVERHOLD && context != QZC_BACKEND &&
                       context != QZC_SU_BACKEND && source != QZC_S_CLIENT) {
                ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                        errmsg("parameter \"%s\" cannot be set after connection start", name));
                return 0;
            }
            return 1;
        case QZC_SUSET:
            if ((context == QZC_USERSET || context == QZC_BACKEND) &&
                qz_parameter_aclcheck(record->name, srole, ACL_SET) != ACLCHECK_OK) {
                ereport(elevel, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to set parameter \"%s\"", name));
                return 0;
            }
            return 1;
        case QZC_USERSET:
            return 1;
    }
    return 1;
}

int
set_config_with_handle(const char *name, ConfigSettingRecord *handle, const char *value,
                       GucContext context, GucSource source, Oid srole, GucAction action,
                       bool changeVal, int elevel, bool is_reload)
{
    ConfigSettingRecord *record;

    if (elevel == 0)
        elevel = default_elevel(source);

    if (handle != nullptr) {
        record = handle;
    } else {
        record = find_option(name, true, false, elevel);
        if (record == nullptr)
            return 0;
    }
    if (name == nullptr)
        name = record->name;

    /* Workers and the leader must agree on every setting while they run together. */
    if (IsInParallelMode() && changeVal && action != ACTION_SAVE &&
        (record->flags & GUC_PARALLEL_SETTABLE) == 0) {
        ereport(elevel, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("parameter \"%s\" cannot be set during a parallel operation", name));
        return 0;
    }

    bool compare_only;
    int allowed = check_context(record, name, context, source, srole, changeVal, elevel,
                                is_reload, &compare_only);
    if (allowed <= 0)
        return allowed;

    if (record->flags & GUC_NOT_IN_SECURITY_RESTRICTED) {
        if (InLocalUserIdChange()) {
            ereport(elevel, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("cannot set parameter \"%s\" within security-definer function",
                           name));
            return 0;
        }
        if (InSecurityRestrictedOperation()) {
            ereport(elevel, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("cannot set parameter \"%s\" within security-restricted operation",
                           name));
            return 0;
        }
    }

    if (record->flags & GUC_NO_RESET) {
        if (value == nullptr) {
            ereport(elevel, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("parameter \"%s\" cannot be reset", name));
            return 0;
        }
        if (action == ACTION_SAVE) {
            ereport(elevel, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("parameter \"%s\" cannot be set locally in functions", name));
            return 0;
        }
    }

    /*
     * Values of sources up to override also become the reset value; they are the session's
     * starting point, not a transactional change.
     */
    bool makeDefault = changeVal && source <= QZC_S_OVERRIDE &&
                       (value != nullptr || source == QZC_S_DEFAULT);

    if (record->source > source) {
        if (changeVal && !makeDefault) {
            elog(DEBUG3, "\"%s\": setting ignored because previous source is higher priority",
                 name);
            return -1;
        }
        changeVal = false;
    }

    GucSource orig_source = source;
    GucContext orig_context = context;
    Oid orig_srole = srole;

    SettingValue newval;
    memset(&newval, 0, sizeof(newval));
    if (value != nullptr) {
        if (!parse_and_validate_value(record, value, source, elevel, &newval, &newval.extra))
            return 0;
    } else if (source == QZC_S_DEFAULT) {
        if (!get_boot(record, &newval, elevel))
            return 0;
        if (!call_check_hook(record, &newval, source, elevel)) {
            if (record->vartype == QZC_STRING)
                guc_free(newval.val.stringval);
            return 0;
        }
    } else {
        /* RESET: back to the reset value, with the source, context and role that set it. */
        get_reset_value(record, &newval);
        source = record->reset_source;
        context = record->reset_scontext;
        srole = record->reset_srole;
    }

    if (compare_only) {
        SettingValue current;
        get_current_value(record, &current);
        bool differs = !equal_value_text(record, &current, &newval);

        release_unused(record, &newval);
        if (differs) {
            record->status |= RESTART_PENDING;
            ereport(elevel, errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                    errmsg("parameter \"%s\" cannot be changed without restarting the server",
                           name));
            return 0;
        }
        record->status &= ~RESTART_PENDING;
        return -1;
    }

    if (changeVal) {
        if (!makeDefault)
            push_prior_value(record, action);
        call_assign_hook(record, &newval);
        store_current(record, &newval);
        set_setting_source(record, source);
        record->scontext = context;
        record->srole = srole;

        /* SET session_authorization ends any SET ROLE, with the same lifetime. */
        if (!is_reload && record->vartype == QZC_STRING &&
            strcmp(record->name, "session_authorization") == 0)
            (void) set_config_with_handle("role", nullptr, value ? "none" : nullptr,
                                          orig_context,
                                          orig_source == QZC_S_OVERRIDE ? QZC_S_COMPUTED_DEFAULT
                                                                        : orig_source,
                                          orig_srole, action, true, elevel, false);
    }

    if (makeDefault) {
        if (record->reset_source <= source) {
            store_reset(record, &newval);
            record->reset_source = source;
            record->reset_scontext = context;
            record->reset_srole = srole;
        }
        for (SettingStackEntry *stack = record->stack; stack; stack = stack->prev) {
            if (stack->source <= source) {
                store_stack_value(record, &stack->prior, &newval);
                stack->source = source;
                stack->scontext = context;
                stack->srole = srole;
            }
        }
    }

    release_unused(record, &newval);

    if (changeVal)
        queue_report(record);
    return changeVal ? 1 : -1;
}

int
set_config_option_ext(const char *name, const char *value, GucContext context,
                      GucSource source, Oid srole, GucAction action, bool changeVal,
                      int elevel, bool is_reload)
{
    return set_config_with_handle(name, nullptr, value, context, source, srole, action,
                                  changeVal, elevel, is_reload);
}

int
set_config_option(const char *name, const char *value, GucContext context, GucSource source,
                  GucAction action, bool changeVal, int elevel, bool is_reload)
{
    /* Interactive and client values are the user's; everything else the server's. */
    Oid srole = (source >= QZC_S_INTERACTIVE || source == QZC_S_CLIENT) ? GetUserId()
                                                                         : BOOTSTRAP_SUPERUSERID;

    return set_config_with_handle(name, nullptr, value, context, source, srole, action,
                                  changeVal, elevel, is_reload);
}

void
SetConfigOption(const char *name, const char *value, GucContext context, GucSource source)
{
    (void) set_config_option(name, value, context, source, ACTION_SET, true, 0, false);
}

/* ----------------------------------------------------------------
 * Placeholders replaced by a module's setting
 * ----------------------------------------------------------------
 */

/* Drops the entry an assignment just pushed, keeping the value (not a change to undo). */
static void
drop_new_stack_entry(ConfigSettingRecord *variable, SettingStackEntry *old_top)
{
    SettingStackEntry *stack = variable->stack;

    if (stack == nullptr || stack == old_top)
        return;
    variable->stack = stack->prev;
    discard_stack_value(variable, &stack->prior);
    discard_stack_value(variable, &stack->masked);
    if (variable->stack == nullptr)
        slist_delete(&stacked_list, &variable->stack_link);
    pfree(stack);
}

void
replay_placeholder_stack(ConfigSettingRecord *variable, ConfigSettingRecord *placeholder,
                         SettingStackEntry *stack, const char *curvalue,
                         GucContext curscontext, GucSource cursource, Oid cursrole)
{
    const char *name = variable->name;

    if (stack == nullptr) {
        /*
         * The bottom: a value that differs from the reset value is a committed session value.
         * It is applied as such, not as a change of some nesting level.
         */
        StringSettingRecord *holder = (StringSettingRecord *) placeholder;

        if (curvalue != holder->reset_val || curscontext != placeholder->reset_scontext ||
            cursource != placeholder->reset_source || cursrole != placeholder->reset_srole) {
            SettingStackEntry *old_top = variable->stack;

            (void) set_config_option_ext(name, curvalue, curscontext, cursource, cursrole,
                                         ACTION_SET, true, WARNING, false);
            drop_new_stack_entry(variable, old_top);
        }
        return;
    }

    /* Outer levels first, each with the value that was in force below it. */
    replay_placeholder_stack(variable, placeholder, stack->prev, stack->prior.val.stringval,
                             stack->scontext, stack->source, stack->srole);

    switch (stack->state) {
        case STACK_SAVE:
            (void) set_config_option_ext(name, curvalue, curscontext, cursource, cursrole,
                                         ACTION_SAVE, true, WARNING, false);
            break;
        case STACK_SET:
            (void) set_config_option_ext(name, curvalue, curscontext, cursource, cursrole,
                                         ACTION_SET, true, WARNING, false);
            break;
        case STACK_LOCAL:
            (void) set_config_option_ext(name, curvalue, curscontext, cursource, cursrole,
                                         ACTION_LOCAL, true, WARNING, false);
            break;
        case STACK_SET_THEN_LOCAL:
            (void) set_config_option_ext(name, stack->masked.val.stringval,
                                         stack->masked_scontext, QZC_S_SESSION,
                                         stack->masked_srole, ACTION_SET, true, WARNING, false);
            (void) set_config_option_ext(name, curvalue, curscontext, cursource, cursrole,
                                         ACTION_LOCAL, true, WARNING, false);
            break;
    }

    /* The entry these assignments made belongs to the placeholder entry's level. */
    if (variable->stack != nullptr)
        variable->stack->nest_level = stack->nest_level;
}

/* ----------------------------------------------------------------
 * Reporting to the client
 * ----------------------------------------------------------------
 */

static void
report_one_setting(ConfigSettingRecord *record)
{
    char *val = ShowGUCOption(record, false);

    if (record->last_reported == nullptr || strcmp(val, record->last_reported) != 0) {
        StringInfoData msgbuf;

        zk_beginmessage(&msgbuf, 'S');
        zk_sendstring(&msgbuf, record->name);
        zk_sendstring(&msgbuf, val);
        zk_endmessage(&msgbuf);

        /* Without memory the text stays unknown, so the next report sends again. */
        guc_free(record->last_reported);
        record->last_reported = guc_strdup(LOG, val);
    }
    pfree(val);
}

void
BeginReportingGUCOptions(void)
{
    if (whereToSendOutput != dest_remote)
        return;

    reporting_enabled = true;

    if (RecoveryInProgress())
        SetConfigOption("in_hot_standby", "true", QZC_INTERNAL, QZC_S_DEFAULT);

    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);
    for (int i = 0; i < num_vars; i++) {
        ConfigSettingRecord *conf = vars[i];

        if (conf->flags & GUC_SEND_TO_CLIENT)
            report_one_setting(conf);
    }
    pfree(vars);
}

void
ReportChangedGUCOptions(void)
{
    if (!reporting_enabled)
        return;

    if (in_hot_standby_guc && !RecoveryInProgress())
        SetConfigOption("in_hot_standby", "false", QZC_INTERNAL, QZC_S_DEFAULT);

    while (!slist_is_empty(&report_pending_list)) {
        slist_node *node = slist_remove_first(&report_pending_list);
        ConfigSettingRecord *conf = slist_container(ConfigSettingRecord, report_link, node);

        report_one_setting(conf);
        conf->status &= ~REPORT_PENDING;
    }
}
