/*
 * prepare.cpp
 *    Prepared statements of a session.
 *
 * PLACEHOLDER until prepared statements exist: no statement can be prepared, so every name
 * is missing.
 */
#include "norvex.h"

#include "commands/prepare.h"

void
DropPreparedStatement(const char *stmt_name, bool showError)
{
    if (showError)
        ereport(ERROR, errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
                errmsg("prepared statement \"%s\" does not exist", stmt_name));
}
