/*
 * bool.cpp
 *    The boolean type.
 *
 * PLACEHOLDER until the scalar types exist: only the text parser of boolean values.
 */
#include "norvex.h"

#include "utils/builtins.h"

bool
parse_bool(const char *value, bool *result)
{
    return parse_bool_with_len(value, strlen(value), result);
}

bool
parse_bool_with_len(const char *value, size_t len, bool *result)
{
    bool matched = false;
    bool val = false;

    if (len > 0) {
        switch (*value) {
            case 't':
            case 'T':
                matched = strncasecmp(value, "true", len) == 0 && len <= 4;
                val = true;
                break;
            case 'f':
            case 'F':
                matched = strncasecmp(value, "false", len) == 0 && len <= 5;
                val = false;
                break;
            case 'y':
            case 'Y':
                matched = strncasecmp(value, "yes", len) == 0 && len <= 3;
                val = true;
                break;
            case 'n':
            case 'N':
                matched = strncasecmp(value, "no", len) == 0 && len <= 2;
                val = false;
                break;
            case 'o':
            case 'O':
                /* "o" alone is ambiguous; "of" already means off. */
                if (strncasecmp(value, "on", len) == 0 && len == 2) {
                    matched = true;
                    val = true;
                } else if (strncasecmp(value, "off", len) == 0 && len >= 2 && len <= 3) {
                    matched = true;
                    val = false;
                }
                break;
            case '1':
                matched = len == 1;
                val = true;
                break;
            case '0':
                matched = len == 1;
                val = false;
                break;
            default:
                break;
        }
    }
    if (result != nullptr)
        *result = matched ? val : false;
    return matched;
}
