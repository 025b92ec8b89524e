/*
 * utils/builtins.h
 *    Routines of the built-in data types that other subsystems call directly.
 *
 * PLACEHOLDER until the scalar types exist: only the boolean parser that settings use.
 */
#ifndef UTILS_BUILTINS_H
#define UTILS_BUILTINS_H

/*
 * A text that is, case-insensitively, a non-empty prefix of "true", "false", "yes" or "no",
 * or "on", "off" (at least two characters), "1" or "0"; no blanks. False when it is none.
 */
bool parse_bool(const char *value, bool *result);
bool parse_bool_with_len(const char *value, size_t len, bool *result);

#endif /* UTILS_BUILTINS_H */
