/*
 * quote.cpp
 *    Quoting strings as SQL string literals for code that builds SQL text.
 *
 * The bytes are processed one by one whatever the encoding: only single quotes and
 * backslashes are doubled, and no byte of a multibyte character can be either, so every
 * character passes through unchanged.
 */
#include "norvex.h"

#include "utils/builtins.h"

/*
 * Writes the literal of length bytes of source into destination, which has room for
 * 2 * length + 3 bytes; returns the bytes written.
 */
static size_t
quote_literal_into(char *destination, const char *source, size_t length)
{
    char *out = destination;

    if (memchr(source, '\\', length) != nullptr)
        *out++ = 'E';
    *out++ = '\'';
    for (size_t i = 0; i < length; i++) {
        char ch = source[i];
        if (ch == '\'' || ch == '\\')
            *out++ = ch;
        *out++ = ch;
    }
    *out++ = '\'';
    return (size_t) (out - destination);
}

char *
quote_literal_cstr(const char *rawstr)
{
    size_t length = strlen(rawstr);
    char *result = (char *) palloc(length * 2 + 4);
    size_t written = quote_literal_into(result, rawstr, length);

    result[written] = '\0';
    return result;
}
