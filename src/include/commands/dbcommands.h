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

/* The name of the database, palloc'd; null when there is no such database. */
char *get_database_name(Oid dbid);

#endif /* COMMANDS_DBCOMMANDS_H */
