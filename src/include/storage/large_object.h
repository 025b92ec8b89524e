/*
 * storage/large_object.h
 *    Large objects stored in the large-object catalog.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef STORAGE_LARGE_OBJECT_H
#define STORAGE_LARGE_OBJECT_H

/* Closes the large objects the transaction left open. */
void AtEOXact_LargeObject(bool isCommit);

/* Hands the subtransaction's open large objects to its parent, or closes them at abort. */
void AtEOSubXact_LargeObject(bool isCommit, uint32 mySubid, uint32 parentSubid);

#endif /* STORAGE_LARGE_OBJECT_H */
