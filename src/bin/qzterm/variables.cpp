/*
 * variables.cpp
 *    The terminal's variable table and the parsers of Boolean, integer and floating-point
 *    variable values.
 *
 * The table is a singly linked list sorted by name in byte order behind a nameless head
 * entry, so a lookup stops as soon as it has walked past the name. Values are owned by
 * their entries; hooks never see a value they do not then own or give back.
 *
 * Invariants:
 *  - names in the list are valid (variable_name_ok) and strictly ascending;
 *  - an entry with neither value nor hooks is never left in the list;
 *  - a refused assignment changes nothing: neither the stored value nor the settings.
 */
#include "qz_frontend.h"

#include "variables.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_support/print.h"
#include "common/logging.h"
#include "port/qz_strings.h"

VariableTable
create_variable_table(void)
{
    TerminalVariable *head = (TerminalVariable *) fe_malloc0(sizeof(TerminalVariable));
    return head;
}

bool
variable_name_ok(const char *name)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const unsigned char *p = (const unsigned char *) name; *p != '\0'; p++) {
        bool acceptable = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                          (*p >= '0' && *p <= '9') || *p == '_' || *p >= 0x80;
        if (!acceptable)
            return false;
    }
    return true;
}

/*
 * The entry before the place where name is or would be inserted; *found tells whether the
 * entry after it carries that name.
 */
static TerminalVariable *
variable_find_predecessor(VariableTable table, const char *name, bool *found)
{
    TerminalVariable *previous = table;
    *found = false;
    for (TerminalVariable *current = table->next; current != nullptr; current = current->next) {
        int comparison = strcmp(current->name, name);
        if (comparison == 0) {
            *found = true;
            break;
        }
        if (comparison > 0)
            break;
        previous = current;
    }
    return previous;
}

const char *
variable_value(VariableTable table, const char *name)
{
    if (table == nullptr || name == nullptr)
        return nullptr;
    bool found;
    TerminalVariable *previous = variable_find_predecessor(table, name, &found);
    return found ? previous->next->value : nullptr;
}

bool
assign_variable(VariableTable table, const char *name, const char *value)
{
    if (table == nullptr || name == nullptr)
        return false;
    if (!variable_name_ok(name)) {
        if (value == nullptr)
            return true;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("invalid variable name: \"%s\""), name);
        return false;
    }

    bool found;
    TerminalVariable *previous = variable_find_predecessor(table, name, &found);
    if (!found) {
        if (value == nullptr)
            return true;
        TerminalVariable *entry = (TerminalVariable *) fe_malloc0(sizeof(TerminalVariable));
        entry->name = fe_strdup(name);
        entry->value = fe_strdup(value);
        entry->next = previous->next;
        previous->next = entry;
        return true;
    }

    TerminalVariable *entry = previous->next;
    char *new_value = value != nullptr ? fe_strdup(value) : nullptr;
    if (entry->substitute_hook != nullptr)
        new_value = entry->substitute_hook(new_value);
    bool accepted = true;
    if (entry->assign_hook != nullptr)
        accepted = entry->assign_hook(new_value);
    if (!accepted) {
        fe_free(new_value);
        return false;
    }

    fe_free(entry->value);
    entry->value = new_value;
    if (entry->value == nullptr && entry->substitute_hook == nullptr &&
        entry->assign_hook == nullptr) {
        previous->next = entry->next;
        fe_free(entry->name);
        fe_free(entry);
    }
    return true;
}

bool
assign_variable_on(VariableTable table, const char *name)
{
    return assign_variable(table, name, "on");
}

bool
drop_variable(VariableTable table, const char *name)
{
    return assign_variable(table, name, nullptr);
}

void
attach_variable_hooks(VariableTable table, const char *name, VariableSubstituteHook substitute,
                      VariableAssignHook assign)
{
    if (table == nullptr || !variable_name_ok(name))
        return;

    bool found;
    TerminalVariable *previous = variable_find_predecessor(table, name, &found);
    TerminalVariable *entry;
    if (found) {
        entry = previous->next;
    } else {
        entry = (TerminalVariable *) fe_malloc0(sizeof(TerminalVariable));
        entry->name = fe_strdup(name);
        entry->next = previous->next;
        previous->next = entry;
    }

    entry->substitute_hook = substitute;
    entry->assign_hook = assign;
    if (substitute != nullptr)
        entry->value = substitute(entry->value);
    /* The hooks' own value is taken as it is: this brings the settings in line with it. */
    if (assign != nullptr)
        (void) assign(entry->value);
}

bool
variable_is_hooked(VariableTable table, const char *name)
{
    if (table == nullptr || name == nullptr)
        return false;
    bool found;
    TerminalVariable *previous = variable_find_predecessor(table, name, &found);
    if (!found)
        return false;
    const TerminalVariable *entry = previous->next;
    return entry->substitute_hook != nullptr || entry->assign_hook != nullptr;
}

void
list_variables(VariableTable table)
{
    if (table == nullptr)
        return;
    for (const TerminalVariable *entry = table->next; entry != nullptr; entry = entry->next) {
        if (entry->value != nullptr)
            qz_printf("%s = '%s'\n", entry->name, entry->value);
        if (cancel_pressed)
            break;
    }
}

bool
parse_boolean(const char *value, const char *name, bool *result)
{
    if (value == nullptr)
        value = "";
    size_t length = strlen(value);

    if (length > 0 && (qz_strncasecmp(value, "true", length) == 0 ||
                       qz_strncasecmp(value, "yes", length) == 0)) {
        *result = true;
        return true;
    }
    if (length > 0 && (qz_strncasecmp(value, "false", length) == 0 ||
                       qz_strncasecmp(value, "no", length) == 0)) {
        *result = false;
        return true;
    }
    /* At least two letters, so that a lone "o" is neither on nor off. */
    size_t compared = length > 2 ? length : 2;
    if (qz_strncasecmp(value, "on", compared) == 0) {
        *result = true;
        return true;
    }
    if (qz_strncasecmp(value, "off", compared) == 0) {
        *result = false;
        return true;
    }
    if (strcmp(value, "1") == 0) {
        *result = true;
        return true;
    }
    if (strcmp(value, "0") == 0) {
        *result = false;
        return true;
    }
    if (name != nullptr)
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("unrecognized value \"%s\" for \"%s\": Boolean expected"), value, name);
    return false;
}

bool
parse_integer(const char *value, const char *name, int *result)
{
    const char *text = value != nullptr ? value : "";
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 0);
    bool ok = *text != '\0' && *end == '\0' && errno != ERANGE && number >= INT_MIN &&
              number <= INT_MAX;
    if (ok) {
        *result = (int) number;
        return true;
    }
    if (name != nullptr)
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("invalid value \"%s\" for \"%s\": integer expected"), text, name);
    return false;
}

bool
parse_double(const char *value, const char *name, double *result, double minimum,
             double maximum)
{
    if (value == nullptr || *value == '\0') {
        if (name != nullptr)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("invalid input syntax for variable \"%s\""), name);
        return false;
    }

    char *end = nullptr;
    errno = 0;
    double number = strtod(value, &end);
    if (errno == ERANGE && (number == 0.0 || std::isinf(number))) {
        if (name != nullptr)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("value \"%s\" is out of range for variable \"%s\""), value, name);
        return false;
    }
    if (*end != '\0' || errno != 0) {
        if (name != nullptr)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("invalid value \"%s\" for variable \"%s\""), value, name);
        return false;
    }
    if (number < minimum) {
        if (name != nullptr)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("invalid value \"%s\" for variable \"%s\": must be greater than %.2f"),
                           value, name, minimum);
        return false;
    }
    if (number > maximum) {
        if (name != nullptr)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("invalid value \"%s\" for variable \"%s\": must be less than %.2f"),
                           value, name, maximum);
        return false;
    }
    *result = number;
    return true;
}

void
report_bad_enum_value(const char *name, const char *value, const char *allowed)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                   _("unrecognized value \"%s\" for \"%s\"\nAvailable values are: %s."), value,
                   name, allowed);
}
