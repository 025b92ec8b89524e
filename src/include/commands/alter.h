/*
 * commands/alter.h
 *    ALTER commands shared by many object kinds.
 */
#ifndef COMMANDS_ALTER_H
#define COMMANDS_ALTER_H

/*
 * Gives the object of a catalog with a generic owner column (collations, conversions,
 * operators, routines, languages, large objects, operator families and classes, extensions,
 * extended statistics, tablespaces, databases, text-search configurations and dictionaries)
 * a new owner.
 */
void AlterObjectOwner_internal(Oid catalogId, Oid objectId, Oid new_ownerId);

#endif /* COMMANDS_ALTER_H */
