/*
 * scansup.cpp
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier truncation and the scanner's own
 * definition of white space, which need nothing else of it.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "parser/scansup.h"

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
