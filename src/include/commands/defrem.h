/*
 * commands/defrem.h
 *    Object definition commands: the lookups other subsystems use.
 *
 * PLACEHOLDER until the object definition commands exist: only the lookup of access methods
 * by name (see amcmds.cpp) and of a type's default operator class (see indexcmds.cpp).
 */
#ifndef COMMANDS_DEFREM_H
#define COMMANDS_DEFREM_H

/*
 * The identifier of the access method of that kind ('i' index, 't' table; 0 any kind);
 * InvalidOid when it does not exist and missing_ok, else ERROR.
 */
Oid get_am_type_oid(const char *name, char kind, bool missing_ok);
Oid get_am_oid(const char *name, bool missing_ok);
Oid get_index_am_oid(const char *name, bool missing_ok);
Oid get_table_am_oid(const char *name, bool missing_ok);

/* The default operator class of the type for the access method, or InvalidOid. */
Oid GetDefaultOpClass(Oid type_id, Oid am_id);

#endif /* COMMANDS_DEFREM_H */
