/*
 * commands/prepare.h
 *    Prepared statements of a session.
 *
 * PLACEHOLDER until prepared statements exist: only dropping one by name.
 */
#ifndef COMMANDS_PREPARE_H
#define COMMANDS_PREPARE_H

/* Drops the named prepared statement; a missing one is an ERROR unless showError is false. */
void DropPreparedStatement(const char *stmt_name, bool showError);

#endif /* COMMANDS_PREPARE_H */
