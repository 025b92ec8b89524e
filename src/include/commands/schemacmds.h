/*
 * commands/schemacmds.h
 *    Schema definition commands.
 */
#ifndef COMMANDS_SCHEMACMDS_H
#define COMMANDS_SCHEMACMDS_H

/* Gives the schema a new owner. */
void AlterSchemaOwner_oid(Oid schemaoid, Oid newOwnerId);

#endif /* COMMANDS_SCHEMACMDS_H */
