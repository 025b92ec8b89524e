/*
 * utils/builtins.h
 *    Helpers of the built-in data types that other subsystems call.
 *
 * PLACEHOLDER until the type subsystems exist: only the name of a type for messages.
 */
#ifndef UTILS_BUILTINS_H
#define UTILS_BUILTINS_H

/* The SQL name of a type for messages, newly allocated; ERROR for a type that does not exist. */
char *format_type_be(Oid type_id);

#endif /* UTILS_BUILTINS_H */
