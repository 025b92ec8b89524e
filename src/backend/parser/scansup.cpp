/*
 * scansup.cpp
 *    Support routines of the SQL scanner.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier truncation only.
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
