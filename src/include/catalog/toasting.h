/*
 * catalog/toasting.h
 *    Creating the TOAST table (and its index) of a table that needs one.
 */
#ifndef CATALOG_TOASTING_H
#define CATALOG_TOASTING_H

#include "storage/lockdefs.h"

/* For a new table: a TOAST table if it needs one. */
void NewRelationCreateToastTable(Oid relOid, Datum reloptions);
/* For a table's new heap replacing an old one, whose TOAST table identifier is given. */
void NewHeapCreateToastTable(Oid relOid, Datum reloptions, LOCKMODE lockmode, Oid OIDOldToast);
/* After ALTER TABLE: a TOAST table if now needed; the lock must be AccessExclusiveLock. */
void AlterTableCreateToastTable(Oid relOid, Datum reloptions, LOCKMODE lockmode);
/* A catalog's TOAST table declared by the bootstrap script, with the given identifiers. */
void BootstrapToastTable(char *relName, Oid toastOid, Oid toastIndexOid);

#endif /* CATALOG_TOASTING_H */
