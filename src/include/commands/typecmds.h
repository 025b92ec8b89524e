/*
 * commands/typecmds.h
 *    Type definition commands: what relation creation needs of them.
 *
 * PLACEHOLDER until the type definition commands exist: only the reservation of an array
 * type identifier.
 */
#ifndef COMMANDS_TYPECMDS_H
#define COMMANDS_TYPECMDS_H

/* A new identifier for an array type (the preset one in binary-upgrade mode). */
Oid AssignTypeArrayOid(void);

/* Gives the type (and its array type) a new owner; hasDependEntry: it has an owner row. */
void AlterTypeOwner_oid(Oid typeOid, Oid newOwnerId, bool hasDependEntry);

#endif /* COMMANDS_TYPECMDS_H */
