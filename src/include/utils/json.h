/*
 * utils/json.h
 *    The json type and its helpers.
 *
 * PLACEHOLDER until the JSON subsystem exists: only the string escaping that server log
 * output uses, and whether converting a type to json is immutable, which answers no.
 */
#ifndef UTILS_JSON_H
#define UTILS_JSON_H

#include "lib/stringinfo.h"

/* Appends text as a JSON string literal: double quotes around, escapes inside. */
void escape_json(StringInfo buf, const char *str);

/* Whether converting a value of that type to json always gives the same result. */
bool to_json_is_immutable(Oid typoid);

#endif /* UTILS_JSON_H */
