/*
 * commands/dbcommands.h
 *    Database commands.
 *
 * PLACEHOLDER until the object definition commands exist: only the test for a database an
 * interrupted DROP DATABASE left behind, and the name of a database.
 */
#ifndef COMMANDS_DBCOMMANDS_H
#define COMMANDS_DBCOMMANDS_H

#include "catalog/qz_database.h"

/* Whether the row is marked invalid by an interrupted DROP DATABASE. */
bool database_is_invalid_form(Form_qz_database datform);

/* The name of the database, palloc'd; null when there is none with that identifier. */
char *get_database_name(Oid dbid);

/* The database's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_database_oid(const char *dbname, bool missing_ok);

#endif /* COMMANDS_DBCOMMANDS_H */
