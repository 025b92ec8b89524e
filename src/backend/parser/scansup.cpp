/*
 * scansup.cpp
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier folding and truncation and the
 * scanner's own definition of white space, which need nothing else of it.
 */
#include "norvex.h"

#include <cctype>

#include "mb/qz_wchar.h"
#include "parser/scansup.h"

char *
downcase_truncate_identifier(const char *ident, int len, bool warn)
{
    char *result = (char *) palloc(len + 1);
    bool single_byte = qz_database_encoding_max_length() == 1;

    for (int i = 0; i < len; i++) {
        unsigned char ch = (unsigned char) ident[i];

        /* Bytes of multibyte characters are left alone: they are not letters of any case. */
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if (single_byte && IS_HIGHBIT_SET(ch) && isupper(ch))
            ch = (unsigned char) tolower(ch);
        result[i] = (char) ch;
    }
    result[len] = '\0';

    if (len >= NAMEDATALEN)
        truncate_identifier(result, len, warn);
    return result;
}

void
truncate_identifier(char *ident, int len, bool warn)
{
    if (len < NAMEDATALEN)
        return;

    len = qz_mbcliplen(ident, len, NAMEDATALEN - 1);
    if (warn)
        ereport(NOTICE, errcode(ERRCODE_NAME_TOO_LONG),
                errmsg("identifier \"%s\" will be truncated to \"%.*s\"", ident, len, ident));
    ident[len] = '\0';
}

bool
scanner_isspace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\r' || ch == '\f';
}
