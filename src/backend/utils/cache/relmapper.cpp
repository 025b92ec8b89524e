/*
 * relmapper.cpp
 *    The relation map: file numbers of the mapped catalogs, kept in "qz_filenode.map".
 *
 * Each process keeps a copy of the shared map and of its database's map, plus four update
 * sets: what the current command changed (visible at the next command-counter increment)
 * and what the transaction changed that this process already uses. Lookups search the
 * visible changes before the map, so a process sees its own uncommitted changes and the
 * others only committed ones.
 *
 * At commit the visible changes are merged into a fresh read of the file under the
 * exclusive "RelationMapping" lock (so concurrent commits changing other mappings of the
 * same file keep theirs) and written: first completely under a temporary name, then the
 * log record is inserted and flushed inside a critical section, then the file is renamed
 * over the real one. Replay can therefore always rewrite the file from the record, and a
 * crash before the rename leaves a record that recovery installs.
 *
 * The reverse lookup (tablespace, file number) -> relation caches its answers, negative
 * ones included, and is cleared by relation-cache invalidations.
 */
#include "norvex.h"

#include <fcntl.h>
#include <unistd.h>

#include "access/genam.h"
#include "access/skey.h"
#include "access/htup.h"
#include "access/table.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "access/xlog.h"
#include "catalog/qz_class.h"
#include "catalog/storage.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/qz_crc32c.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/relmapper.h"
#include "utils/wait_event.h"

#define WAIT_EVENT_RELATION_MAP_READ (QZ_WAIT_IO | 40)    /* "RelationMapRead" */
#define WAIT_EVENT_RELATION_MAP_REPLACE (QZ_WAIT_IO | 41) /* "RelationMapReplace" */
#define WAIT_EVENT_RELATION_MAP_WRITE (QZ_WAIT_IO | 42)   /* "RelationMapWrite" */

/* The map files most recently read; magic 0 means not loaded. */
static RelMapFile current_shared_map;
static RelMapFile current_local_map;

/* Changes of the transaction this process already sees, written at commit. */
static RelMapFile visible_shared_changes;
static RelMapFile visible_local_changes;

/* Changes of the current command, visible from the next one. */
static RelMapFile command_shared_changes;
static RelMapFile command_local_changes;

static void read_relmap_file(RelMapFile *map, const char *dbpath, bool lock_held, int elevel);
static void write_relmap_file(RelMapFile *newmap, bool write_wal, bool send_sinval,
                              bool preserve_files, Oid dbid, Oid tsid, const char *dbpath);

/* ----------------------------------------------------------------
 * Lookups
 * ----------------------------------------------------------------
 */

static RelFileNumber
find_filenumber(const RelMapFile *map, Oid relationId)
{
    for (int i = 0; i < map->num_mappings; i++)
        if (map->mappings[i].mapoid == relationId)
            return map->mappings[i].mapfilenumber;
    return InvalidRelFileNumber;
}

static Oid
find_oid(const RelMapFile *map, RelFileNumber filenumber)
{
    for (int i = 0; i < map->num_mappings; i++)
        if (map->mappings[i].mapfilenumber == filenumber)
            return map->mappings[i].mapoid;
    return InvalidOid;
}

RelFileNumber
RelationMapOidToFilenumber(Oid relationId, bool shared)
{
    RelFileNumber found;
    if (shared) {
        found = find_filenumber(&visible_shared_changes, relationId);
        if (found == InvalidRelFileNumber)
            found = find_filenumber(&current_shared_map, relationId);
    } else {
        found = find_filenumber(&visible_local_changes, relationId);
        if (found == InvalidRelFileNumber)
            found = find_filenumber(&current_local_map, relationId);
    }
    return found;
}

Oid
RelationMapFilenumberToOid(RelFileNumber filenumber, bool shared)
{
    Oid found;
    if (shared) {
        found = find_oid(&visible_shared_changes, filenumber);
        if (found == InvalidOid)
            found = find_oid(&current_shared_map, filenumber);
    } else {
        found = find_oid(&visible_local_changes, filenumber);
        if (found == InvalidOid)
            found = find_oid(&current_local_map, filenumber);
    }
    return found;
}

RelFileNumber
RelationMapOidToFilenumberForDatabase(char *dbpath, Oid relationId)
{
    RelMapFile map;
    read_relmap_file(&map, dbpath, false, ERROR);
    return find_filenumber(&map, relationId);
}

/* ----------------------------------------------------------------
 * Changing mappings
 * ----------------------------------------------------------------
 */

static void
apply_map_update(RelMapFile *map, Oid relationId, RelFileNumber fileNumber, bool add_okay)
{
    for (int i = 0; i < map->num_mappings; i++) {
        if (map->mappings[i].mapoid == relationId) {
            map->mappings[i].mapfilenumber = fileNumber;
            return;
        }
    }
    if (!add_okay)
        elog(ERROR, "attempt to apply a mapping to unmapped relation %u", relationId);
    if (map->num_mappings >= MAX_MAPPINGS)
        elog(ERROR, "ran out of space in relation map");
    map->mappings[map->num_mappings].mapoid = relationId;
    map->mappings[map->num_mappings].mapfilenumber = fileNumber;
    map->num_mappings++;
}

static void
merge_map_updates(RelMapFile *map, const RelMapFile *updates, bool add_okay)
{
    for (int i = 0; i < updates->num_mappings; i++)
        apply_map_update(map, updates->mappings[i].mapoid, updates->mappings[i].mapfilenumber,
                         add_okay);
}

void
RelationMapUpdateMap(Oid relationId, RelFileNumber fileNumber, bool shared, bool immediate)
{
    RelMapFile *map;

    if (IsBootstrapProcessingMode()) {
        /* Bootstrap writes the maps directly; RelationMapFinishBootstrap saves them. */
        map = shared ? &current_shared_map : &current_local_map;
    } else {
        /* Subtransaction abort could not undo a change made here: refuse it. */
        if (GetCurrentTransactionNestLevel() > 1)
            elog(ERROR, "cannot change relation mapping within subtransaction");
        if (IsInParallelMode())
            elog(ERROR, "cannot change relation mapping in parallel mode");
        if (immediate)
            map = shared ? &visible_shared_changes : &visible_local_changes;
        else
            map = shared ? &command_shared_changes : &command_local_changes;
    }
    apply_map_update(map, relationId, fileNumber, true);
}

void
RelationMapRemoveMapping(Oid relationId)
{
    RelMapFile *map = &visible_local_changes;
    for (int i = 0; i < map->num_mappings; i++) {
        if (map->mappings[i].mapoid == relationId) {
            map->mappings[i] = map->mappings[map->num_mappings - 1];
            map->num_mappings--;
            return;
        }
    }
    elog(ERROR, "could not find temporary mapping for relation %u", relationId);
}

/* ----------------------------------------------------------------
 * Transaction boundaries
 * ----------------------------------------------------------------
 */

void
AtCCI_RelationMap(void)
{
    if (command_shared_changes.num_mappings != 0) {
        merge_map_updates(&visible_shared_changes, &command_shared_changes, true);
        command_shared_changes.num_mappings = 0;
    }
    if (command_local_changes.num_mappings != 0) {
        merge_map_updates(&visible_local_changes, &command_local_changes, true);
        command_local_changes.num_mappings = 0;
    }
}

static void
reload_map(bool shared, bool lock_held)
{
    if (shared)
        read_relmap_file(&current_shared_map, "global", lock_held, FATAL);
    else
        read_relmap_file(&current_local_map, DatabasePath, lock_held, FATAL);
}

/* Writes one update set into its map file: the commit of this transaction's changes. */
static void
commit_map_updates(const RelMapFile *updates, bool shared)
{
    RelMapFile newmap;

    LWLockAcquire(RelationMappingLock, LWMODE_EXCLUSIVE);
    /* Others may have committed changes to other mappings since we read the file. */
    reload_map(shared, true);
    memcpy(&newmap, shared ? &current_shared_map : &current_local_map, sizeof(RelMapFile));
    merge_map_updates(&newmap, updates, allowSystemTableMods);
    if (shared)
        write_relmap_file(&newmap, true, true, true, InvalidOid, GLOBALTABLESPACE_OID, "global");
    else
        write_relmap_file(&newmap, true, true, true, MyDatabaseId, MyDatabaseTableSpace,
                          DatabasePath);
    memcpy(shared ? &current_shared_map : &current_local_map, &newmap, sizeof(RelMapFile));
    LWLockRelease(RelationMappingLock);
}

void
AtEOXact_RelationMap(bool isCommit, bool isParallelWorker)
{
    if (isCommit && !isParallelWorker) {
        /*
         * The last command's changes are normally made visible by a command-counter
         * increment; should none have followed them, they still belong to the transaction.
         */
        AtCCI_RelationMap();
        if (visible_shared_changes.num_mappings != 0) {
            commit_map_updates(&visible_shared_changes, true);
            visible_shared_changes.num_mappings = 0;
        }
        if (visible_local_changes.num_mappings != 0) {
            commit_map_updates(&visible_local_changes, false);
            visible_local_changes.num_mappings = 0;
        }
    } else {
        visible_shared_changes.num_mappings = 0;
        visible_local_changes.num_mappings = 0;
        command_shared_changes.num_mappings = 0;
        command_local_changes.num_mappings = 0;
    }
}

void
AtPrepare_RelationMap(void)
{
    if (visible_shared_changes.num_mappings != 0 || visible_local_changes.num_mappings != 0 ||
        command_shared_changes.num_mappings != 0 || command_local_changes.num_mappings != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot PREPARE a transaction that modified relation mapping"));
}

void
CheckPointRelationMap(void)
{
    /* Map files are synced when written; wait only for a write in progress. */
    LWLockAcquire(RelationMappingLock, LWMODE_SHARED);
    LWLockRelease(RelationMappingLock);
}

void
RelationMapFinishBootstrap(void)
{
    Assert(IsBootstrapProcessingMode());
    LWLockAcquire(RelationMappingLock, LWMODE_EXCLUSIVE);
    write_relmap_file(&current_shared_map, false, false, false, InvalidOid, GLOBALTABLESPACE_OID,
                      "global");
    write_relmap_file(&current_local_map, false, false, false, MyDatabaseId,
                      MyDatabaseTableSpace, DatabasePath);
    LWLockRelease(RelationMappingLock);
}

/* ----------------------------------------------------------------
 * Start-up and invalidation
 * ----------------------------------------------------------------
 */

void
RelationMapInitialize(void)
{
    current_shared_map.magic = 0;
    current_shared_map.num_mappings = 0;
    current_local_map.magic = 0;
    current_local_map.num_mappings = 0;
    visible_shared_changes.num_mappings = 0;
    visible_local_changes.num_mappings = 0;
    command_shared_changes.num_mappings = 0;
    command_local_changes.num_mappings = 0;
}

void
RelationMapInitializePhase2(void)
{
    if (IsBootstrapProcessingMode())
        return;
    reload_map(true, false);
}

void
RelationMapInitializePhase3(void)
{
    if (IsBootstrapProcessingMode())
        return;
    reload_map(false, false);
}

void
RelationMapInvalidate(bool shared)
{
    /* A map not loaded yet is read when start-up gets to it. */
    if (shared) {
        if (current_shared_map.magic == RELMAPPER_FILEMAGIC)
            reload_map(true, false);
    } else {
        if (current_local_map.magic == RELMAPPER_FILEMAGIC)
            reload_map(false, false);
    }
}

void
RelationMapInvalidateAll(void)
{
    RelationMapInvalidate(true);
    RelationMapInvalidate(false);
}

/* ----------------------------------------------------------------
 * Parallel workers
 * ----------------------------------------------------------------
 */

Size
EstimateRelationMapSpace(void)
{
    return 2 * sizeof(RelMapFile);
}

void
SerializeRelationMap(Size maxSize, char *startAddress)
{
    Assert(maxSize >= EstimateRelationMapSpace());
    memcpy(startAddress, &visible_shared_changes, sizeof(RelMapFile));
    memcpy(startAddress + sizeof(RelMapFile), &visible_local_changes, sizeof(RelMapFile));
}

void
RestoreRelationMap(char *startAddress)
{
    if (visible_shared_changes.num_mappings != 0 || visible_local_changes.num_mappings != 0 ||
        command_shared_changes.num_mappings != 0 || command_local_changes.num_mappings != 0)
        elog(ERROR, "parallel worker has existing mappings");
    memcpy(&visible_shared_changes, startAddress, sizeof(RelMapFile));
    memcpy(&visible_local_changes, startAddress + sizeof(RelMapFile), sizeof(RelMapFile));
}

/* ----------------------------------------------------------------
 * The map file
 * ----------------------------------------------------------------
 */

static uint32
map_checksum(const RelMapFile *map)
{
    uint32 crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, map, offsetof(RelMapFile, crc));
    FIN_CRC32C(crc);
    return crc;
}

static void
read_relmap_file(RelMapFile *map, const char *dbpath, bool lock_held, int elevel)
{
    char mapfilename[MAXQZPATH];
    int fd;
    ssize_t r;

    qz_snprintf(mapfilename, sizeof(mapfilename), "%s/%s", dbpath, RELMAPPER_FILENAME);

    if (!lock_held)
        LWLockAcquire(RelationMappingLock, LWMODE_SHARED);

    fd = OpenTransientFile(mapfilename, O_RDONLY | O_BINARY);
    if (fd < 0) {
        int save_errno = errno;
        if (!lock_held)
            LWLockRelease(RelationMappingLock);
        errno = save_errno;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", mapfilename));
        return;
    }

    qzstat_report_wait_start(WAIT_EVENT_RELATION_MAP_READ);
    r = read(fd, map, sizeof(RelMapFile));
    qzstat_report_wait_end();
    if (r != (ssize_t) sizeof(RelMapFile)) {
        int save_errno = errno;
        CloseTransientFile(fd);
        if (!lock_held)
            LWLockRelease(RelationMappingLock);
        errno = save_errno;
        if (r < 0)
            ereport(elevel, errcode_for_file_access(),
                    errmsg("could not read file \"%s\": %m", mapfilename));
        else
            ereport(elevel, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("could not read file \"%s\": read %d of %zu", mapfilename, (int) r,
                           sizeof(RelMapFile)));
        map->magic = 0;
        return;
    }

    if (CloseTransientFile(fd) != 0) {
        int save_errno = errno;
        if (!lock_held)
            LWLockRelease(RelationMappingLock);
        errno = save_errno;
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", mapfilename));
        map->magic = 0;
        return;
    }

    if (!lock_held)
        LWLockRelease(RelationMappingLock);

    if (map->magic != RELMAPPER_FILEMAGIC || map->num_mappings < 0 ||
        map->num_mappings > MAX_MAPPINGS) {
        map->magic = 0;
        ereport(elevel, errmsg("relation mapping file \"%s\" contains invalid data",
                               mapfilename));
        return;
    }
    if (map_checksum(map) != map->crc) {
        map->magic = 0;
        ereport(elevel, errmsg("relation mapping file \"%s\" contains incorrect checksum",
                               mapfilename));
        return;
    }
}

/*
 * Writes a whole map file; the caller holds RelationMappingLock exclusively. The file is
 * complete under its temporary name before the record exists, and the record is durable
 * before the rename puts the file in place.
 */
static void
write_relmap_file(RelMapFile *newmap, bool write_wal, bool send_sinval, bool preserve_files,
                  Oid dbid, Oid tsid, const char *dbpath)
{
    char mapfilename[MAXQZPATH];
    char maptempfilename[MAXQZPATH];
    int fd;

    newmap->magic = RELMAPPER_FILEMAGIC;
    if (newmap->num_mappings < 0 || newmap->num_mappings > MAX_MAPPINGS)
        elog(ERROR, "attempt to write bogus relation mapping");
    newmap->crc = map_checksum(newmap);

    qz_snprintf(mapfilename, sizeof(mapfilename), "%s/%s", dbpath, RELMAPPER_FILENAME);
    qz_snprintf(maptempfilename, sizeof(maptempfilename), "%s/%s", dbpath,
             RELMAPPER_TEMP_FILENAME);

    fd = OpenTransientFile(maptempfilename, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY);
    if (fd < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open file \"%s\": %m", maptempfilename));

    errno = 0;
    qzstat_report_wait_start(WAIT_EVENT_RELATION_MAP_WRITE);
    ssize_t written = write(fd, newmap, sizeof(RelMapFile));
    qzstat_report_wait_end();
    if (written != (ssize_t) sizeof(RelMapFile)) {
        /* A short write that set no error code ran out of space. */
        if (errno == 0)
            errno = ENOSPC;
        int save_errno = errno;
        CloseTransientFile(fd);
        errno = save_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not write file \"%s\": %m", maptempfilename));
    }
    if (CloseTransientFile(fd) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not close file \"%s\": %m", maptempfilename));

    START_CRIT_SECTION();
    if (write_wal) {
        xl_relmap_update xlrec;
        xlrec.dbid = dbid;
        xlrec.tsid = tsid;
        xlrec.nbytes = sizeof(RelMapFile);

        XLogBeginInsert();
        XLogRegisterData(&xlrec, MinSizeOfRelmapUpdate);
        XLogRegisterData(newmap, sizeof(RelMapFile));
        XLogRecPtr lsn = XLogInsert(RM_RELMAP_ID, XLOG_RELMAP_UPDATE);
        XLogFlush(lsn);
    }

    qzstat_report_wait_start(WAIT_EVENT_RELATION_MAP_REPLACE);
    durable_rename(maptempfilename, mapfilename, ERROR);
    qzstat_report_wait_end();

    if (send_sinval)
        CacheInvalidateRelmap(dbid);

    /* Files the new map points at must survive an abort of the writing transaction. */
    if (preserve_files) {
        for (int i = 0; i < newmap->num_mappings; i++) {
            RelFileLocator rlocator;
            rlocator.spcOid = tsid;
            rlocator.dbOid = dbid;
            rlocator.relNumber = newmap->mappings[i].mapfilenumber;
            RelationPreserveStorage(rlocator, false);
        }
    }
    END_CRIT_SECTION();
}

void
RelationMapCopy(Oid dbid, Oid tsid, char *srcdbpath, char *dstdbpath)
{
    RelMapFile map;
    read_relmap_file(&map, srcdbpath, false, ERROR);
    LWLockAcquire(RelationMappingLock, LWMODE_EXCLUSIVE);
    write_relmap_file(&map, true, false, false, dbid, tsid, dstdbpath);
    LWLockRelease(RelationMappingLock);
}

/* ----------------------------------------------------------------
 * Replay
 * ----------------------------------------------------------------
 */

void
relmap_redo(XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;

    if (info != XLOG_RELMAP_UPDATE)
        elog(PANIC, "relmap_redo: unknown op code %u", info);

    const xl_relmap_update *xlrec = (const xl_relmap_update *) XLogRecGetData(record);
    if (XLogRecGetDataLen(record) < MinSizeOfRelmapUpdate ||
        xlrec->nbytes != (int32) sizeof(RelMapFile) ||
        XLogRecGetDataLen(record) < MinSizeOfRelmapUpdate + sizeof(RelMapFile))
        elog(PANIC, "relmap_redo: wrong size %u in relmap update record",
             XLogRecGetDataLen(record) < MinSizeOfRelmapUpdate ? 0 : (uint32) xlrec->nbytes);

    RelMapFile newmap;
    memcpy(&newmap, xlrec->data, sizeof(newmap));
    char *dbpath = GetDatabasePath(xlrec->dbid, xlrec->tsid);

    /* The record serves database creation too: the directory may be a new one. */
    LWLockAcquire(RelationMappingLock, LWMODE_EXCLUSIVE);
    write_relmap_file(&newmap, false, true, false, xlrec->dbid, xlrec->tsid, dbpath);
    LWLockRelease(RelationMappingLock);
    pfree(dbpath);
}

void
relmap_desc(StringInfo buf, XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & XLINFO_RMGR_MASK;
    if (info == XLOG_RELMAP_UPDATE && XLogRecGetDataLen(record) >= MinSizeOfRelmapUpdate) {
        const xl_relmap_update *xlrec = (const xl_relmap_update *) XLogRecGetData(record);
        appendStringInfo(buf, "database %u tablespace %u size %d", xlrec->dbid, xlrec->tsid,
                         xlrec->nbytes);
    }
}

const char *
relmap_identify(uint8 info)
{
    if ((info & XLINFO_RMGR_MASK) == XLOG_RELMAP_UPDATE)
        return "UPDATE";
    return nullptr;
}

/* ----------------------------------------------------------------
 * Reverse lookup
 * ----------------------------------------------------------------
 */

typedef struct RelfilenumberMapKey
{
    Oid reltablespace;
    RelFileNumber relfilenumber;
} RelfilenumberMapKey;

typedef struct RelfilenumberMapEntry
{
    RelfilenumberMapKey key; /* hash key */
    Oid relid;               /* 0 when no relation has that file */
} RelfilenumberMapEntry;

static DynamicHashTable *RelfilenumberMapHash = nullptr;

#define ClassTblspcRelfilenodeIndexId ((Oid) 3455)
#define Anum_qz_class_relfilenode 8
#define Anum_qz_class_reltablespace 9

static void
RelfilenumberMapInvalidateCallback(Datum arg, Oid relid)
{
    HashScanStatus status;
    RelfilenumberMapEntry *entry;

    Assert(RelfilenumberMapHash != nullptr);
    hash_seq_init(&status, RelfilenumberMapHash);
    while ((entry = (RelfilenumberMapEntry *) hash_seq_search(&status)) != nullptr) {
        /* A reset removes everything; a relation its own answers and every negative one. */
        if (relid == InvalidOid || entry->relid == InvalidOid || entry->relid == relid) {
            if (hash_search(RelfilenumberMapHash, &entry->key, HASHACT_REMOVE, nullptr) ==
                nullptr)
                elog(ERROR, "hash table corrupted");
        }
    }
}

static void
InitializeRelfilenumberMap(void)
{
    HashControl ctl = {};

    if (CacheMemoryContext == nullptr)
        CreateCacheMemoryContext();
    ctl.key_size = sizeof(RelfilenumberMapKey);
    ctl.entry_size = sizeof(RelfilenumberMapEntry);
    ctl.context = CacheMemoryContext;
    RelfilenumberMapHash = hash_create("RelfilenumberMap cache", 64, &ctl,
                                       HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
    CacheRegisterRelcacheCallback(RelfilenumberMapInvalidateCallback, (Datum) 0);
}

Oid
RelidByRelfilenumber(Oid reltablespace, RelFileNumber relfilenumber)
{
    RelfilenumberMapKey key;
    RelfilenumberMapEntry *entry;
    bool found;
    Oid relid;

    if (RelfilenumberMapHash == nullptr)
        InitializeRelfilenumberMap();

    /* qz_class stores the database's default tablespace as 0. */
    if (reltablespace == MyDatabaseTableSpace)
        reltablespace = InvalidOid;

    memset(&key, 0, sizeof(key));
    key.reltablespace = reltablespace;
    key.relfilenumber = relfilenumber;

    entry = (RelfilenumberMapEntry *) hash_search(RelfilenumberMapHash, &key, HASHACT_FIND,
                                                  &found);
    if (found)
        return entry->relid;

    if (reltablespace == GLOBALTABLESPACE_OID) {
        relid = RelationMapFilenumberToOid(relfilenumber, true);
    } else {
        ScanKeyData skey[2];
        Relation relation = table_open(RelationRelationId, AccessShareLock);
        ScanKeyInit(&skey[0], Anum_qz_class_reltablespace, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(reltablespace));
        ScanKeyInit(&skey[1], Anum_qz_class_relfilenode, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(relfilenumber));
        SystableScanDesc scan =
            systable_beginscan(relation, ClassTblspcRelfilenodeIndexId, true, nullptr, 2, skey);
        relid = InvalidOid;
        HeapTuple tuple;
        while ((tuple = systable_getnext(scan)) != nullptr) {
            Form_qz_class classform = (Form_qz_class) GETSTRUCT(tuple);
            /* Temporary relations of other sessions may reuse file numbers. */
            if (classform->relpersistence == RELPERSISTENCE_TEMP)
                continue;
            if (relid != InvalidOid)
                elog(ERROR, "unexpected duplicate for tablespace %u, relfilenumber %u",
                     reltablespace, relfilenumber);
            relid = classform->oid;
        }
        systable_endscan(scan);
        table_close(relation, AccessShareLock);

        if (relid == InvalidOid)
            relid = RelationMapFilenumberToOid(relfilenumber, false);
    }

    /* The scan may have run invalidations that entered this key: that would be a fault. */
    entry = (RelfilenumberMapEntry *) hash_search(RelfilenumberMapHash, &key, HASHACT_ENTER,
                                                  &found);
    if (found)
        elog(ERROR, "corrupted hashtable");
    entry->relid = relid;
    return relid;
}
