/*
 * json.cpp
 *    The json type.
 *
 * PLACEHOLDER until the JSON subsystem exists: only escape_json, which server log output
 * needs, and to_json_is_immutable, which answers no for every type (the cautious answer:
 * an expression is then never taken for immutable because of a json conversion). The output is always a valid JSON string literal: the quote, the backslash and every
 * control character below 0x20 are escaped; other bytes pass unchanged.
 */
#include "norvex.h"

#include "utils/json.h"

void
escape_json(StringInfo buf, const char *str)
{
    appendStringInfoChar(buf, '"');
    for (const char *p = str; *p != '\0'; p++) {
        switch (*p) {
            case '\b': appendStringInfoString(buf, "\\b"); break;
            case '\f': appendStringInfoString(buf, "\\f"); break;
            case '\n': appendStringInfoString(buf, "\\n"); break;
            case '\r': appendStringInfoString(buf, "\\r"); break;
            case '\t': appendStringInfoString(buf, "\\t"); break;
            case '"': appendStringInfoString(buf, "\\\""); break;
            case '\\': appendStringInfoString(buf, "\\\\"); break;
            default:
                if ((unsigned char) *p < 0x20)
                    appendStringInfo(buf, "\\u%04x", (int) (unsigned char) *p);
                else
                    appendStringInfoChar(buf, *p);
                break;
        }
    }
    appendStringInfoChar(buf, '"');
}

bool
to_json_is_immutable(Oid typoid)
{
    return false;
}
