/*
 * ruleutils.cpp
 *    Deparsing: the SQL text of rules, views and expressions, and quoting of identifiers.
 *
 * PLACEHOLDER until the deparser exists: only identifier quoting, and without the keyword
 * list (no keyword is quoted for being reserved yet).
 */
#include "norvex.h"

#include "utils/builtins.h"

const char *
quote_identifier(const char *ident)
{
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int quotes = 0;

    for (const char *p = ident; *p != '\0'; p++) {
        char ch = *p;

        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
            safe = false;
        if (ch == '"')
            quotes++;
    }
    if (safe)
        return ident;

    char *result = (char *) palloc(strlen(ident) + quotes + 3);
    char *out = result;
    *out++ = '"';
    for (const char *p = ident; *p != '\0'; p++) {
        if (*p == '"')
            *out++ = '"';
        *out++ = *p;
    }
    *out++ = '"';
    *out = '\0';
    return result;
}
