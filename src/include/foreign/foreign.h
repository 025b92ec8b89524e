/*
 * foreign/foreign.h
 *    Foreign-data wrappers and foreign servers: their lookup by name.
 */
#ifndef FOREIGN_FOREIGN_H
#define FOREIGN_FOREIGN_H

/* The wrapper's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok);

/* The server's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_foreign_server_oid(const char *servername, bool missing_ok);

#endif /* FOREIGN_FOREIGN_H */
