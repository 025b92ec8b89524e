/*
 * utils/json.h
 *    The json type and its helpers.
 *
 * PLACEHOLDER until the JSON subsystem exists: only the string escaping that server log
 * output uses is declared.
 */
#ifndef UTILS_JSON_H
#define UTILS_JSON_H

#include "lib/stringinfo.h"

/* Appends text as a JSON string literal: double quotes around, escapes inside. */
void escape_json(StringInfo buf, const char *str);

#endif /* UTILS_JSON_H */
