/*
 * stringinfo_mb.cpp
 *    Quoting a string into a string buffer without splitting a character of the server
 *    encoding when the string is shortened (used to show parameter values in messages).
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "mb/stringinfo_mb.h"

void
appendStringInfoStringQuoted(StringInfo str, const char *s, int maxlen)
{
    int length = (int) strlen(s);
    bool ellipsis = false;

    if (maxlen >= 0 && maxlen < length) {
        length = qz_mbcliplen(s, length, maxlen);
        ellipsis = true;
    }

    appendStringInfoChar(str, '\'');
    const char *chunk = s;
    const char *end = s + length;

    for (const char *p = s; p < end; p++) {
        if (*p != '\'')
            continue;
        /* Copy through the quote, and start the next chunk at it to double it. */
        appendBinaryStringInfo(str, chunk, (int) (p - chunk + 1));
        chunk = p;
    }
    appendBinaryStringInfo(str, chunk, (int) (end - chunk));
    if (ellipsis)
        appendStringInfoString(str, "...");
    appendStringInfoChar(str, '\'');
}
