/*
 * dbcommands.cpp
 *    Database commands.
 *
 * The mark an interrupted DROP DATABASE leaves is the connection limit
 * DATCONNLIMIT_INVALID_DB; the commands themselves do not exist yet (PLACEHOLDER), and
 * without catalog lookups no database's name can be found.
 */
#include "norvex.h"

#include "commands/dbcommands.h"

bool
database_is_invalid_form(Form_qz_database datform)
{
    return datform->datconnlimit == DATCONNLIMIT_INVALID_DB;
}

char *
get_database_name(Oid dbid)
{
    return nullptr;
}
