/*
 * utils/guc_hooks.h
 *    Check, assign and show hooks of the built-in settings.
 *
 * A check hook receives the proposed value (which it may replace), a pointer to its extra
 * data and the value's source, and returns true to accept; on refusal it leaves its reasons
 * in the GUC_check_* strings. An assign hook installs an accepted value and cannot fail.
 */
#ifndef UTILS_GUC_HOOKS_H
#define UTILS_GUC_HOOKS_H

#include "utils/guc.h"

/* Error reporting and server log output. */
bool check_backtrace_functions(char **newval, void **extra, GucSource source);
void assign_backtrace_functions(const char *newval, void *extra);
bool check_log_destination(char **newval, void **extra, GucSource source);
void assign_log_destination(const char *newval, void *extra);
void assign_syslog_facility(int newval, void *extra);
void assign_syslog_ident(const char *newval, void *extra);

/* Stack-depth guard. */
bool check_max_stack_depth(int *newval, void **extra, GucSource source);
void assign_max_stack_depth(int newval, void *extra);

#endif /* UTILS_GUC_HOOKS_H */
