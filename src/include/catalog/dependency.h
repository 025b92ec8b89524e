/*
 * catalog/dependency.h
 *    Dependencies between catalog objects: the kinds of dependency, the growable set of
 *    object addresses, recording dependencies (plain, found in expressions, and on shared
 *    objects) and the queries and changes of the recorded rows.
 *
 * PLACEHOLDER until object deletion exists: performDeletion, performMultipleDeletions,
 * AcquireDeletionLock and ReleaseDeletionLock are declared here with a stand-in behaviour
 * (deletion succeeds only when it has nothing to delete; see dependency.cpp).
 */
#ifndef CATALOG_DEPENDENCY_H
#define CATALOG_DEPENDENCY_H

#include "catalog/objectaddress.h"

struct List;
struct Node;
struct RelationData;

/* How an object depends on another; the letter is stored in qz_depend.deptype. */
typedef enum DependencyKind
{
    DEPENDENCY_NORMAL = 'n',
    DEPENDENCY_AUTO = 'a',
    DEPENDENCY_INTERNAL = 'i',
    DEPENDENCY_PARTITION_PRI = 'P',
    DEPENDENCY_PARTITION_SEC = 'S',
    DEPENDENCY_EXTENSION = 'e',
    DEPENDENCY_AUTO_EXTENSION = 'x',
} DependencyKind;

/* How an object depends on a role, tablespace or database (qz_shdepend.deptype). */
typedef enum SharedDependencyKind
{
    SHARED_DEPENDENCY_INVALID = 0, /* a wildcard in internal filters only */
    SHARED_DEPENDENCY_OWNER = 'o',
    SHARED_DEPENDENCY_ACL = 'a',
    SHARED_DEPENDENCY_INITACL = 'i',
    SHARED_DEPENDENCY_POLICY = 'r',
    SHARED_DEPENDENCY_TABLESPACE = 't',
} SharedDependencyKind;

/* Extra data the deletion walk keeps per entry of an ObjectAddressList. */
typedef struct ObjectAddressExtra
{
    int flags;              /* how the deletion walk reached the object */
    ObjectAddress dependee; /* the object it was reached from */
} ObjectAddressExtra;

/*
 * A growable, ordered set of object addresses. The extra array is absent until the deletion
 * walk first adds an entry with extra data; when present it grows with the addresses.
 */
typedef struct ObjectAddressList
{
    ObjectAddress *refs;
    ObjectAddressExtra *extras;
    int numrefs;
    int maxrefs;
} ObjectAddressList;

/* What DROP does with dependent objects (nodes/stmt_nodes.h). */
enum DropBehaviorKind : int32;

/* Sets of object addresses. */
ObjectAddressList *new_object_addresses(void);
void add_exact_object_address(const ObjectAddress *object, ObjectAddressList *addrs);
bool object_address_present(const ObjectAddress *object, const ObjectAddressList *addrs);
void sort_object_addresses(ObjectAddressList *addrs);
void free_object_addresses(ObjectAddressList *addrs);
/* Sorts the set, then merges duplicates and whole-object entries into column entries. */
void eliminate_duplicate_dependencies(ObjectAddressList *addrs);

/* Recording dependencies. */
void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyKind behavior);
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyKind behavior);
void record_object_address_dependencies(const ObjectAddress *depender,
                                        ObjectAddressList *referenced, DependencyKind behavior);
void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace);
void checkMembershipInCurrentExtension(const ObjectAddress *object);

/* Dependencies found in an analysed expression or query tree. */
void recordDependencyOnExpr(const ObjectAddress *depender, struct Node *expr,
                            struct List *rtable, DependencyKind behavior);
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, struct Node *expr,
                                     Oid relId, DependencyKind behavior,
                                     DependencyKind self_behavior, bool reverse_self);

/* Removing, changing and querying dependency rows; counts are of rows affected. */
long deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps);
long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId,
                                     char deptype);
long deleteDependencyRecordsForSpecific(Oid classId, Oid objectId, char deptype,
                                        Oid refclassId, Oid refobjectId);
long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId,
                         Oid newRefObjectId);
long changeDependenciesOf(Oid classId, Oid oldObjectId, Oid newObjectId);
long changeDependenciesOn(Oid refClassId, Oid oldRefObjectId, Oid newRefObjectId);
Oid getExtensionOfObject(Oid classId, Oid objectId);
struct List *getAutoExtensionsOfObject(Oid classId, Oid objectId);
Oid getExtensionType(Oid extensionOid, const char *typname);
bool sequenceIsOwned(Oid seqId, char deptype, Oid *tableId, int32 *colId);
struct List *getOwnedSequences(Oid relid);
Oid get_index_constraint(Oid indexId);
struct List *get_index_ref_constraints(Oid indexId);

/* Shared dependencies (on roles, tablespaces and databases). */
void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                              SharedDependencyKind deptype);
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
void recordDependencyOnTablespace(Oid classId, Oid objectId, Oid tablespace);
void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId);
void changeDependencyOnTablespace(Oid classId, Oid objectId, Oid newTablespaceId);
/* Both role arrays sorted ascending; the call frees them. */
void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
                           int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers);
void updateInitAclDependencies(Oid classId, Oid objectId, int32 objsubId, int noldmembers,
                               Oid *oldmembers, int nnewmembers, Oid *newmembers);
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objectSubId);
void copyTemplateDependencies(Oid templateDbId, Oid newDbId);
void dropDatabaseDependencies(Oid databaseId);
bool checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg,
                             char **detail_log_msg);
void shdepLockAndCheckObject(Oid classId, Oid objectId);

/* Object deletion (stand-ins until it exists, see above). */
/* Deletion flags. */
#define DELETION_INTERNAL 0x0001        /* system-generated: not reported to event triggers */
#define DELETION_CONCURRENTLY 0x0002    /* named relations locked share-update-exclusive */
#define DELETION_QUIETLY 0x0004         /* cascade notices at DEBUG2 */
#define DELETION_SKIP_NAMED 0x0008      /* only what depends on the named objects goes */
#define DELETION_SKIP_EXTENSIONS 0x0010 /* extension membership does not make an owner */
#define DELETION_CONCURRENT_LOCK 0x0020 /* non-concurrent index drop, weaker lock */

void performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags);
void performMultipleDeletions(const ObjectAddressList *objects, DropBehaviorKind behavior,
                              int flags);
void AcquireDeletionLock(const ObjectAddress *object, int flags);
void ReleaseDeletionLock(const ObjectAddress *object);

#endif /* CATALOG_DEPENDENCY_H */
