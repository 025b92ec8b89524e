/*
 * utils/resowner.h
 *    Resource owners: trackers of the resources a unit of work holds (buffer pins, cache
 *    references, snapshots, files, shared-memory mappings, digest contexts, locks, I/O
 *    handles), released together at commit or abort.
 *
 * Owners form a tree (transaction, subtransactions, portals). Releasing an owner walks its
 * subtree depth-first in three phases: before locks, locks, after locks. Inside a phase the
 * items go in the order of their kind's priority, smallest first.
 *
 * The module that defines a kind of resource supplies a static ResourceKindDesc and keeps
 * the protocol: ResourceOwnerEnlarge before acquiring the resource (it may fail with out of
 * memory, so it must come while nothing is held yet), ResourceOwnerRemember once it is
 * held (it cannot fail), ResourceOwnerForget when it is given back.
 */
#ifndef UTILS_RESOWNER_H
#define UTILS_RESOWNER_H

#include "lib/ilist.h"

typedef struct ResourceOwnerData *ResourceOwner;

/* The release phases, in the order a release runs them. */
typedef enum ResourceReleasePhase
{
    RESOURCE_RELEASE_BEFORE_LOCKS = 1,
    RESOURCE_RELEASE_LOCKS = 2,
    RESOURCE_RELEASE_AFTER_LOCKS = 3,
} ResourceReleasePhase;

/*
 * Priorities of the server's own kinds of resources within their phase; smaller values are
 * released earlier. Each kind is defined by the module named beside it.
 */
#define RELEASE_PRIO_BUFFER_IOS 100          /* "buffer io", phase 1 */
#define RELEASE_PRIO_BUFFER_PINS 200         /* "buffer pin", phase 1 */
#define RELEASE_PRIO_RELCACHE_REFS 300       /* "relcache reference", phase 1 */
#define RELEASE_PRIO_DSMS 400                /* "dynamic shared memory segment", phase 1 */
#define RELEASE_PRIO_CRYPTOHASH_CONTEXTS 600 /* "OpenSSL cryptohash context", phase 1 */
#define RELEASE_PRIO_HMAC_CONTEXTS 700       /* "OpenSSL HMAC context", phase 1 */
#define RELEASE_PRIO_CATCACHE_REFS 100       /* "catcache reference", phase 3 */
#define RELEASE_PRIO_CATCACHE_LIST_REFS 200  /* "catcache list reference", phase 3 */
#define RELEASE_PRIO_PLANCACHE_REFS 300      /* "plancache reference", phase 3 */
#define RELEASE_PRIO_TUPDESC_REFS 400        /* "tupdesc reference", phase 3 */
#define RELEASE_PRIO_SNAPSHOT_REFS 500       /* "snapshot reference", phase 3 */
#define RELEASE_PRIO_FILES 600               /* "File", phase 3 */
#define RELEASE_PRIO_WAITEVENTSETS 700       /* "WaitEventSet", phase 3 */

/*
 * The static descriptor of one kind of resource. Kinds use phase 1 or 3; locks (phase 2)
 * and asynchronous-I/O handles are tracked apart from the items.
 */
typedef struct ResourceKindDesc
{
    const char *name;                  /* used in messages */
    int phase;                         /* a ResourceReleasePhase */
    uint32 priority;                   /* smaller is released earlier within the phase */
    void (*release_fn)(Datum value);   /* gives the resource back */
    char *(*describe_fn)(Datum value); /* optional: a palloc'd description, for leak reports */
} ResourceKindDesc;

/* The owner new resources are charged to, and the standard owners of the process. */
extern QZ_EXPORT ResourceOwner CurrentResourceOwner;
extern QZ_EXPORT ResourceOwner CurTransactionResourceOwner;
extern QZ_EXPORT ResourceOwner TopTransactionResourceOwner;
extern QZ_EXPORT ResourceOwner AuxProcessResourceOwner;

/* Called at the end of each phase of every release, after the owner's own items. */
typedef void (*ResourceReleaseCallback)(ResourceReleasePhase phase, bool is_commit,
                                        bool is_top_level, void *arg);

ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name);
void ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool is_commit,
                          bool is_top_level);
void ResourceOwnerDelete(ResourceOwner owner);
ResourceOwner ResourceOwnerGetParent(ResourceOwner owner);
void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner new_parent);

void ResourceOwnerEnlarge(ResourceOwner owner);
void ResourceOwnerRemember(ResourceOwner owner, Datum value, const ResourceKindDesc *kind);
void ResourceOwnerForget(ResourceOwner owner, Datum value, const ResourceKindDesc *kind);
void ResourceOwnerReleaseAllOfKind(ResourceOwner owner, const ResourceKindDesc *kind);

void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);
void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);

/* The lock manager's cache of the local locks an owner holds. */
struct LOCALLOCK;
void ResourceOwnerRememberLock(ResourceOwner owner, struct LOCALLOCK *local_lock);
void ResourceOwnerForgetLock(ResourceOwner owner, struct LOCALLOCK *local_lock);

/* Asynchronous-I/O handles: list operations only, safe inside critical sections. */
void ResourceOwnerRememberAioHandle(ResourceOwner owner, dring_node *node);
void ResourceOwnerForgetAioHandle(ResourceOwner owner, dring_node *node);

/* The owner of an auxiliary process, reusable after each release. */
void CreateAuxProcessResourceOwner(void);
void ReleaseAuxProcessResources(bool is_commit);

#endif /* UTILS_RESOWNER_H */
