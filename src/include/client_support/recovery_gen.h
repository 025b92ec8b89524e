/*
 * client_support/recovery_gen.h
 *    The settings that make a copied data directory a standby of the server it was copied
 *    from: the connection string to the primary, rebuilt from the options of the live
 *    connection, and optionally the replication slot to use.
 *
 * Every failure here ends the program with an error (status 1).
 */
#ifndef CLIENT_SUPPORT_RECOVERY_GEN_H
#define CLIENT_SUPPORT_RECOVERY_GEN_H

#include "qz_frontend.h"

#include "libzk-fe.h"

/*
 * The settings lines for a standby of the connection's server (ZKbufferDestroy). Servers
 * before version 12 also get "standby_mode = 'on'".
 */
ZkTextBuffer *build_standby_config(ZkConn *conn, const char *replication_slot,
                                   const char *dbname);
/*
 * Writes the settings into the target data directory: appended to "norvexdb.auto.conf"
 * together with an empty "standby.signal" file, or as "recovery.conf" for servers before
 * version 12. The files are readable by their owner only, since the connection string may
 * carry a password.
 */
void write_standby_config(ZkConn *conn, const char *target_dir, const ZkTextBuffer *contents);

/* The database a connection string names, else the library's default; null when none. */
char *get_dbname_from_conninfo(const char *conninfo);
/* A copy of the non-empty value of the "dbname" option, or null. */
char *dbname_from_options(const ZkConnOption *options);
/* A copy with every single quote and backslash doubled. */
char *escape_quotes_or_exit(const char *text);

#endif /* CLIENT_SUPPORT_RECOVERY_GEN_H */
