/*
 * scansup.cpp
 *    Identifier case folding and truncation, and the scanner's white-space test.
 *
 * Relies on the database encoding: bytes with the high bit set are folded (through the C
 * library's character-type tables) only when every character is one byte, because in a
 * multibyte encoding such a byte is part of a character the C library cannot see whole.
 * Truncation never splits a character: the cut is at the last character boundary within
 * NAMEDATALEN - 1 bytes.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "parser/scansup.h"
#include "port/qz_strings.h"

char *
downcase_truncate_identifier(const char *ident, int len, bool warn)
{
    return downcase_identifier(ident, len, warn, true);
}

char *
downcase_identifier(const char *ident, int len, bool warn, bool truncate)
{
    const bool single_byte = qz_database_encoding_max_length() == 1;
    char *result = (char *) palloc(len + 1);

    for (int i = 0; i < len; i++) {
        unsigned char ch = (unsigned char) ident[i];

        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if (single_byte && IS_HIGHBIT_SET(ch))
            ch = qz_tolower(ch);
        result[i] = (char) ch;
    }
    result[len] = '\0';

    if (truncate && len >= NAMEDATALEN)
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
