/*
 * utils/builtins.h
 *    Helpers of the built-in data types that other subsystems call.
 *
 * PLACEHOLDER until the type subsystems exist: the names of types for messages, the copying
 * of a string into a fixed-size name and the boolean parser that settings use.
 */
#ifndef UTILS_BUILTINS_H
#define UTILS_BUILTINS_H

/* The SQL name of a type for messages, newly allocated. */
char *format_type_be(Oid type_id);

/* Copies a string into a fixed-size name, truncated to NAMEDATALEN - 1 bytes, zero-padded. */
void namestrcpy(Name name, const char *string);

/*
 * A text that is, case-insensitively, a non-empty prefix of "true", "false", "yes" or "no",
 * or "on", "off" (at least two characters), "1" or "0"; no blanks. False when it is none.
 */
bool parse_bool(const char *value, bool *result);
bool parse_bool_with_len(const char *value, size_t len, bool *result);

/*
 * The text as it stands when it is a plain lower-case identifier, else in double quotes
 * with inner quotes doubled.
 */
const char *quote_identifier(const char *ident);

#endif /* UTILS_BUILTINS_H */
