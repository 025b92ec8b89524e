/*
 * variables.h
 *    The terminal's named text variables: a list sorted by name behind a nameless head
 *    entry. A variable may carry hooks: a substitute hook normalises a new value before it
 *    is stored, and an assign hook checks it and copies its meaning into the settings
 *    record. A refused value leaves the old one in place.
 *
 * Invariant: an entry without a value stays in the list only while it has a hook, so a
 * special variable always exists and always holds what its hooks last accepted.
 */
#ifndef QZTERM_VARIABLES_H
#define QZTERM_VARIABLES_H

#include "qz_frontend.h"

#include "client_support/sqlscan.h"

/*
 * Takes ownership of the new value (client memory family, or null for unset) and returns
 * the value to store, which may be the same pointer or a replacement (the hook then frees
 * the one it was given).
 */
typedef char *(*VariableSubstituteHook)(char *new_value);

/* Accepts or refuses the value about to be stored; on acceptance updates the settings. */
typedef bool (*VariableAssignHook)(const char *new_value);

typedef struct TerminalVariable
{
    char *name;
    char *value;
    VariableSubstituteHook substitute_hook;
    VariableAssignHook assign_hook;
    struct TerminalVariable *next;
} TerminalVariable;

/* A table is its head entry, which has no name. */
typedef TerminalVariable *VariableTable;

VariableTable create_variable_table(void);
const char *variable_value(VariableTable table, const char *name);
/* Sets (value) or unsets (null) a variable; false when a hook refused or the name is bad. */
bool assign_variable(VariableTable table, const char *name, const char *value);
bool assign_variable_on(VariableTable table, const char *name);
bool drop_variable(VariableTable table, const char *name);
void attach_variable_hooks(VariableTable table, const char *name,
                           VariableSubstituteHook substitute, VariableAssignHook assign);
bool variable_is_hooked(VariableTable table, const char *name);
/* Prints "name = 'value'" for every set variable on standard output. */
void list_variables(VariableTable table);
bool variable_name_ok(const char *name);

/*
 * Value parsers shared by the hooks and the commands. With a name they report a bad value
 * as an error naming the variable; without one they stay silent.
 */
bool parse_boolean(const char *value, const char *name, bool *result);
bool parse_integer(const char *value, const char *name, int *result);
bool parse_double(const char *value, const char *name, double *result, double minimum,
                  double maximum);
void report_bad_enum_value(const char *name, const char *value, const char *allowed);

/*
 * The statement scanner's variable callback: the value as the quote kind asks, in client
 * memory, or null when it is not to be replaced (unset, inside an inactive \if branch, or
 * not quotable). passthrough is the conditional stack or null.
 */
char *terminal_variable_lookup(const char *name, VariableQuoteKind quote_kind, void *passthrough);

/* The callbacks every scanner of the terminal is created with. */
extern const SqlScanCallbacks terminal_scan_callbacks;

#endif /* QZTERM_VARIABLES_H */
