/*
 * commands/publicationcmds.h
 *    Publication commands.
 */
#ifndef COMMANDS_PUBLICATIONCMDS_H
#define COMMANDS_PUBLICATIONCMDS_H

/* Gives the publication a new owner. */
void AlterPublicationOwner_oid(Oid pubid, Oid newOwnerId);

#endif /* COMMANDS_PUBLICATIONCMDS_H */
