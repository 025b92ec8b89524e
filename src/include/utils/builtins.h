/*
 * utils/builtins.h
 *    Helpers of the built-in data types that other subsystems call.
 *
 * PLACEHOLDER until the type subsystems exist: the names of types for messages and the
 * copying of a string into a fixed-size name.
 */
#ifndef UTILS_BUILTINS_H
#define UTILS_BUILTINS_H

/* The SQL name of a type for messages, newly allocated. */
char *format_type_be(Oid type_id);

/* Copies a string into a fixed-size name, truncated to NAMEDATALEN - 1 bytes, zero-padded. */
void namestrcpy(Name name, const char *string);

#endif /* UTILS_BUILTINS_H */
