/*
 * commands/tablespace.h
 *    Tablespaces as the storage layer sees them.
 *
 * PLACEHOLDER until the tablespace commands exist: only the creation of a database's
 * directory inside a tablespace and the choice of temporary tablespaces, which is always the
 * database's default.
 */
#ifndef COMMANDS_TABLESPACE_H
#define COMMANDS_TABLESPACE_H

/*
 * Makes sure the database's directory exists in the tablespace before the first relation
 * file is created there; during replay missing parent directories are created too.
 */
void TablespaceCreateDbspace(Oid spcOid, Oid dbOid, bool isRedo);
/* Removes the link (or in-place directory) of a tablespace at linkloc, if any. */
void remove_tablespace_symlink(const char *linkloc);

/*
 * Installs the transaction's temporary tablespaces from temp_tablespaces, once per
 * transaction, before a temporary file is made.
 */
void PrepareTempTablespaces(void);

/* The tablespace's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_tablespace_oid(const char *tablespacename, bool missing_ok);

#endif /* COMMANDS_TABLESPACE_H */
