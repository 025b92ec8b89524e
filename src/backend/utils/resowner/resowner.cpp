/*
 * resowner.cpp
 *    Resource owners: remembering, forgetting and releasing the resources of a unit of work.
 *
 * An owner stores (value, kind) pairs and knows nothing of what they mean: the kind's
 * descriptor says how to release one. Remembering appends to a 32-item array; when the
 * array is full, ResourceOwnerEnlarge moves it into an open-addressing hash table that
 * stays below three quarters full. Forgetting searches the array from its newest item
 * first (most resources are short-lived), then the hash. Removal from the hash leaves no
 * marker, so a search probes past empty slots up to the whole capacity.
 *
 * Release sorts the items once per owner by (phase, priority) descending and then takes
 * them from the end, one phase at a time. Locks and asynchronous-I/O handles are kept
 * apart: locks in a small cache handed to the lock manager, I/O handles on a list that
 * never allocates.
 *
 * Relies on TopMemoryContext for owners, hash tables and callback records, on the lock
 * manager, the predicate-lock manager and the asynchronous-I/O layer for phase 2 and the
 * I/O handles, and on the shared-memory exit callbacks for the auxiliary owner.
 * Process-private; no locking.
 */
#include "norvex.h"

#include "port/qz_qsort.h"
#include "storage/aio.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "utils/memutils.h"
#include "utils/resowner_internal.h"

/* Occupancy at which a hash table of this capacity grows. */
#define RESOWNER_HASH_MAX_ITEMS(capacity) \
    Min((capacity) - RESOWNER_ARRAY_SIZE, (capacity) / 4 * 3)

StaticAssertDecl(RESOWNER_HASH_MAX_ITEMS(RESOWNER_HASH_INIT_SIZE) >= RESOWNER_ARRAY_SIZE,
                 "the first hash table must take a whole array");

ResourceOwner CurrentResourceOwner = nullptr;
ResourceOwner CurTransactionResourceOwner = nullptr;
ResourceOwner TopTransactionResourceOwner = nullptr;
ResourceOwner AuxProcessResourceOwner = nullptr;

/* Release callbacks, newest first. */
typedef struct ResourceReleaseCallbackItem
{
    struct ResourceReleaseCallbackItem *next;
    ResourceReleaseCallback callback;
    void *arg;
} ResourceReleaseCallbackItem;

static ResourceReleaseCallbackItem *release_callbacks = nullptr;

/*
 * Hash of an item: the MurmurHash3 64-bit finaliser of the value, combined with the
 * address of the kind descriptor.
 */
static inline uint32
hash_resource_item(Datum value, const ResourceKindDesc *kind)
{
    uint64 v = (uint64) value;
    uint64 k = (uint64) (uintptr_t) kind;

    v ^= v >> 33;
    v *= UINT64CONST(0xff51afd7ed558ccd);
    v ^= v >> 33;
    v *= UINT64CONST(0xc4ceb9fe1a85ec53);
    v ^= v >> 33;
    return (uint32) (v ^ (k + UINT64CONST(0x49a0f4dd15e5a8e3) + (v << 54) + (v >> 7)));
}

/* Inserts into the hash; the caller has made sure a free slot exists. */
static void
hash_insert(ResourceOwner owner, Datum value, const ResourceKindDesc *kind)
{
    uint32 mask = owner->capacity - 1;
    uint32 slot = hash_resource_item(value, kind) & mask;

    while (owner->hash[slot].kind != nullptr)
        slot = (slot + 1) & mask;
    owner->hash[slot].value = value;
    owner->hash[slot].kind = kind;
    owner->hash_count++;
}

ResourceOwner
ResourceOwnerCreate(ResourceOwner parent, const char *name)
{
    ResourceOwner owner =
        (ResourceOwner) MemoryContextAllocZero(TopMemoryContext, sizeof(ResourceOwnerData));

    owner->name = name;
    if (parent != nullptr) {
        owner->parent = parent;
        owner->next_sibling = parent->first_child;
        parent->first_child = owner;
    }
    dring_init(&owner->aio_handles);
    return owner;
}

void
ResourceOwnerEnlarge(ResourceOwner owner)
{
    if (owner->release_started)
        elog(ERROR, "ResourceOwnerEnlarge called after release started");

    if (owner->array_count < RESOWNER_ARRAY_SIZE)
        return;

    if (owner->array_count + owner->hash_count >= owner->grow_threshold) {
        ResourceItem *old_hash = owner->hash;
        uint32 old_capacity = owner->capacity;
        uint32 new_capacity = old_capacity > 0 ? old_capacity * 2 : RESOWNER_HASH_INIT_SIZE;
        /* The only step that can fail; nothing has been changed yet. */
        ResourceItem *new_hash = (ResourceItem *) MemoryContextAllocZero(
            TopMemoryContext, new_capacity * sizeof(ResourceItem));

        owner->hash = new_hash;
        owner->capacity = new_capacity;
        owner->grow_threshold = RESOWNER_HASH_MAX_ITEMS(new_capacity);
        owner->hash_count = 0;
        if (old_hash != nullptr) {
            for (uint32 slot = 0; slot < old_capacity; slot++) {
                if (old_hash[slot].kind != nullptr)
                    hash_insert(owner, old_hash[slot].value, old_hash[slot].kind);
            }
            pfree(old_hash);
        }
    }

    for (int i = 0; i < owner->array_count; i++)
        hash_insert(owner, owner->array[i].value, owner->array[i].kind);
    owner->array_count = 0;
    Assert(owner->hash_count <= owner->grow_threshold);
}

void
ResourceOwnerRemember(ResourceOwner owner, Datum value, const ResourceKindDesc *kind)
{
    Assert(!owner->release_started);
    Assert(kind != nullptr);

    if (owner->array_count >= RESOWNER_ARRAY_SIZE)
        elog(ERROR, "ResourceOwnerRemember called but array was full");
    owner->array[owner->array_count].value = value;
    owner->array[owner->array_count].kind = kind;
    owner->array_count++;
}

void
ResourceOwnerForget(ResourceOwner owner, Datum value, const ResourceKindDesc *kind)
{
    if (owner->release_started)
        elog(ERROR, "ResourceOwnerForget called for %s after release started", kind->name);

    /* Newest first: most resources are given back soon after they are taken. */
    for (int i = owner->array_count - 1; i >= 0; i--) {
        if (owner->array[i].value == value && owner->array[i].kind == kind) {
            owner->array[i] = owner->array[owner->array_count - 1];
            owner->array_count--;
            return;
        }
    }

    if (owner->hash_count > 0) {
        uint32 mask = owner->capacity - 1;
        uint32 slot = hash_resource_item(value, kind) & mask;

        /* Removals leave holes, so an empty slot does not end the search. */
        for (uint32 probes = 0; probes < owner->capacity; probes++) {
            if (owner->hash[slot].value == value && owner->hash[slot].kind == kind) {
                owner->hash[slot].value = 0;
                owner->hash[slot].kind = nullptr;
                owner->hash_count--;
                return;
            }
            slot = (slot + 1) & mask;
        }
    }

    elog(ERROR, "%s %p is not owned by resource owner %s", kind->name,
         DatumGetPointer(value), owner->name);
}

/* Release order: phase descending, then priority descending (released from the end). */
static int
release_order_cmp(const void *a, const void *b)
{
    const ResourceKindDesc *kind_a = ((const ResourceItem *) a)->kind;
    const ResourceKindDesc *kind_b = ((const ResourceItem *) b)->kind;

    if (kind_a->phase != kind_b->phase)
        return kind_a->phase > kind_b->phase ? -1 : 1;
    if (kind_a->priority != kind_b->priority)
        return kind_a->priority > kind_b->priority ? -1 : 1;
    return 0;
}

/*
 * Puts all items in release order. With the hash in use, its occupied slots are packed at
 * the front (each source slot cleared, so that no stale copy survives for an owner that is
 * reused after release) and the array is appended behind them.
 */
static void
sort_for_release(ResourceOwner owner)
{
    if (owner->hash_count == 0) {
        qz_qsort(owner->array, owner->array_count, sizeof(ResourceItem), release_order_cmp);
        return;
    }

    uint32 packed = 0;
    for (uint32 slot = 0; slot < owner->capacity; slot++) {
        if (owner->hash[slot].kind == nullptr)
            continue;
        if (packed != slot) {
            owner->hash[packed] = owner->hash[slot];
            owner->hash[slot].value = 0;
            owner->hash[slot].kind = nullptr;
        }
        packed++;
    }
    Assert(packed == owner->hash_count);
    Assert(packed + owner->array_count <= owner->capacity);
    for (int i = 0; i < owner->array_count; i++)
        owner->hash[packed++] = owner->array[i];
    owner->array_count = 0;
    owner->hash_count = packed;
    qz_qsort(owner->hash, packed, sizeof(ResourceItem), release_order_cmp);
}

/*
 * Releases the items of phases up to this one from the end of the sorted store. At commit
 * every item still held is a leak and is reported before it is released.
 *
 * Each item leaves the store before its release function runs: a release function that
 * raises an ERROR then leaves an owner whose count covers only the items still held, and
 * the abort release that follows goes on with those (the failed one is not tried twice).
 */
static void
release_items(ResourceOwner owner, ResourceReleasePhase phase, bool report_leaks)
{
    bool in_hash = owner->hash_count > 0;
    ResourceItem *items = in_hash ? owner->hash : owner->array;

    for (;;) {
        uint32 count = in_hash ? owner->hash_count : owner->array_count;
        if (count == 0)
            break;

        ResourceItem *item = &items[count - 1];
        Datum value = item->value;
        const ResourceKindDesc *kind = item->kind;

        if (kind->phase > (int) phase)
            break;
        if (report_leaks) {
            char *description = kind->describe_fn != nullptr
                                    ? kind->describe_fn(value)
                                    : psprintf("%s %p", kind->name, DatumGetPointer(value));
            elog(WARNING, "resource was not closed: %s", description);
            pfree(description);
        }

        /* Leave a free slot behind, so that the table is empty again once drained. */
        item->value = 0;
        item->kind = nullptr;
        if (in_hash)
            owner->hash_count = count - 1;
        else
            owner->array_count = (uint8) (count - 1);

        kind->release_fn(value);
    }
}

/* Phase 2: the locks of the transaction, or of this subtransaction or portal. */
static void
release_locks(ResourceOwner owner, bool is_commit, bool is_top_level)
{
    if (is_top_level) {
        /* One call at the top releases every lock of the transaction. */
        if (owner == TopTransactionResourceOwner) {
            ProcReleaseLocks(is_commit);
            ReleasePredicateLocks(is_commit, false);
        }
        return;
    }

    Assert(owner->parent != nullptr);
    /* An overflowed cache makes the lock manager scan all of its local locks. */
    LOCALLOCK **locks = nullptr;
    int count = 0;
    if (owner->lock_count <= RESOWNER_MAX_LOCKS) {
        locks = owner->locks;
        count = owner->lock_count;
    }
    if (is_commit)
        LockReassignCurrentOwner(locks, count);
    else
        LockReleaseCurrentOwner(locks, count);
}

/* One phase of one owner's own resources, then the release callbacks. */
static void
release_phase(ResourceOwner owner, ResourceReleasePhase phase, bool is_commit,
              bool is_top_level)
{
    switch (phase) {
    case RESOURCE_RELEASE_BEFORE_LOCKS:
        release_items(owner, phase, is_commit);
        /* The I/O layer unlinks each handle it is given. */
        while (!dring_is_empty(&owner->aio_handles))
            qzaio_io_release_resowner(dring_first(&owner->aio_handles), !is_commit);
        break;
    case RESOURCE_RELEASE_LOCKS:
        release_locks(owner, is_commit, is_top_level);
        break;
    case RESOURCE_RELEASE_AFTER_LOCKS:
        release_items(owner, phase, is_commit);
        break;
    }

    /* The next link is read first, so a callback may unregister itself. */
    ResourceReleaseCallbackItem *next;
    for (ResourceReleaseCallbackItem *item = release_callbacks; item != nullptr; item = next) {
        next = item->next;
        item->callback(phase, is_commit, is_top_level, item->arg);
    }
}

static void
release_owner(ResourceOwner owner, ResourceReleasePhase phase, bool is_commit,
              bool is_top_level)
{
    for (ResourceOwner child = owner->first_child; child != nullptr; child = child->next_sibling)
        release_owner(child, phase, is_commit, is_top_level);

    /*
     * From here on release functions must not remember or forget other resources: the
     * store is being consumed from its end.
     */
    owner->release_started = true;
    if (!owner->in_release_order) {
        sort_for_release(owner);
        owner->in_release_order = true;
    }

    /*
     * Release functions can tell which owner is being released. One that raises an ERROR
     * must not leave this owner current for the abort that follows.
     */
    ResourceOwner saved_owner = CurrentResourceOwner;
    CurrentResourceOwner = owner;
    QZ_TRY();
    {
        release_phase(owner, phase, is_commit, is_top_level);
    }
    QZ_FINALLY();
    {
        CurrentResourceOwner = saved_owner;
    }
    QZ_END_TRY();
}

void
ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool is_commit,
                     bool is_top_level)
{
    release_owner(owner, phase, is_commit, is_top_level);
}

/* Each item leaves the store before its release function runs. */
static void
release_all_of_kind(ResourceOwner owner, const ResourceKindDesc *kind)
{
    for (int i = 0; i < owner->array_count; i++) {
        if (owner->array[i].kind != kind)
            continue;
        Datum value = owner->array[i].value;
        owner->array[i] = owner->array[owner->array_count - 1];
        owner->array_count--;
        i--; /* the moved item fills the hole and is examined next */
        kind->release_fn(value);
    }

    for (uint32 slot = 0; slot < owner->capacity; slot++) {
        if (owner->hash[slot].kind != kind)
            continue;
        Datum value = owner->hash[slot].value;
        owner->hash[slot].value = 0;
        owner->hash[slot].kind = nullptr;
        owner->hash_count--;
        kind->release_fn(value);
    }
}

void
ResourceOwnerReleaseAllOfKind(ResourceOwner owner, const ResourceKindDesc *kind)
{
    if (owner->release_started)
        elog(ERROR, "ResourceOwnerReleaseAllOfKind called for %s after release started",
             kind->name);
    Assert(!owner->in_release_order);

    /*
     * Refuse remember, forget and enlarge while the store is scanned; a release function
     * that fails must not leave the owner refusing them for good.
     */
    owner->release_started = true;
    QZ_TRY();
    {
        release_all_of_kind(owner, kind);
    }
    QZ_FINALLY();
    {
        owner->release_started = false;
    }
    QZ_END_TRY();
}

void
ResourceOwnerDelete(ResourceOwner owner)
{
    Assert(owner != CurrentResourceOwner);
    Assert(owner->array_count == 0 && owner->hash_count == 0);

    /* Each deletion unlinks the child from this owner. */
    while (owner->first_child != nullptr)
        ResourceOwnerDelete(owner->first_child);

    /* Unlinked before it is freed: a failure below leaks rather than leaves a dangling child. */
    ResourceOwnerNewParent(owner, nullptr);

    if (owner->hash != nullptr)
        pfree(owner->hash);
    pfree(owner);
}

ResourceOwner
ResourceOwnerGetParent(ResourceOwner owner)
{
    return owner->parent;
}

void
ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner new_parent)
{
    ResourceOwner old_parent = owner->parent;

    if (old_parent != nullptr) {
        if (old_parent->first_child == owner)
            old_parent->first_child = owner->next_sibling;
        else {
            for (ResourceOwner child = old_parent->first_child; child != nullptr;
                 child = child->next_sibling) {
                if (child->next_sibling == owner) {
                    child->next_sibling = owner->next_sibling;
                    break;
                }
            }
        }
    }

    if (new_parent != nullptr) {
        Assert(owner != new_parent);
        owner->parent = new_parent;
        owner->next_sibling = new_parent->first_child;
        new_parent->first_child = owner;
    } else {
        owner->parent = nullptr;
        owner->next_sibling = nullptr;
    }
}

void
RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    ResourceReleaseCallbackItem *item = (ResourceReleaseCallbackItem *) MemoryContextAlloc(
        TopMemoryContext, sizeof(ResourceReleaseCallbackItem));

    item->callback = callback;
    item->arg = arg;
    item->next = release_callbacks;
    release_callbacks = item;
}

void
UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    ResourceReleaseCallbackItem *previous = nullptr;

    for (ResourceReleaseCallbackItem *item = release_callbacks; item != nullptr;
         previous = item, item = item->next) {
        if (item->callback == callback && item->arg == arg) {
            if (previous != nullptr)
                previous->next = item->next;
            else
                release_callbacks = item->next;
            pfree(item);
            return;
        }
    }
}

void
ResourceOwnerRememberLock(ResourceOwner owner, LOCALLOCK *local_lock)
{
    Assert(local_lock != nullptr);

    if (owner->lock_count > RESOWNER_MAX_LOCKS)
        return; /* overflowed: the lock manager scans everything */
    if (owner->lock_count < RESOWNER_MAX_LOCKS)
        owner->locks[owner->lock_count] = local_lock;
    owner->lock_count++;
}

void
ResourceOwnerForgetLock(ResourceOwner owner, LOCALLOCK *local_lock)
{
    if (owner->lock_count > RESOWNER_MAX_LOCKS)
        return;

    for (int i = owner->lock_count - 1; i >= 0; i--) {
        if (owner->locks[i] == local_lock) {
            owner->locks[i] = owner->locks[owner->lock_count - 1];
            owner->lock_count--;
            return;
        }
    }
    elog(ERROR, "lock reference %p is not owned by resource owner %s", (void *) local_lock,
         owner->name);
}

void
ResourceOwnerRememberAioHandle(ResourceOwner owner, dring_node *node)
{
    dring_insert_last(&owner->aio_handles, node);
}

void
ResourceOwnerForgetAioHandle(ResourceOwner owner, dring_node *node)
{
    dring_unlink(node);
}

void
ReleaseAuxProcessResources(bool is_commit)
{
    ResourceOwnerRelease(AuxProcessResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, is_commit, true);
    ResourceOwnerRelease(AuxProcessResourceOwner, RESOURCE_RELEASE_LOCKS, is_commit, true);
    ResourceOwnerRelease(AuxProcessResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, is_commit, true);
    /* Make the owner usable for the next cycle of the process's work. */
    AuxProcessResourceOwner->release_started = false;
    AuxProcessResourceOwner->in_release_order = false;
}

static void
release_aux_process_resources_at_exit(int code, Datum arg)
{
    ReleaseAuxProcessResources(code == 0);
}

void
CreateAuxProcessResourceOwner(void)
{
    Assert(AuxProcessResourceOwner == nullptr);
    Assert(CurrentResourceOwner == nullptr);

    AuxProcessResourceOwner = ResourceOwnerCreate(nullptr, "AuxiliaryProcess");
    CurrentResourceOwner = AuxProcessResourceOwner;
    on_shmem_exit(release_aux_process_resources_at_exit, (Datum) 0);
}
