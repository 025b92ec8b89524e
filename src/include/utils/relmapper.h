/*
 * utils/relmapper.h
 *    The relation map: file numbers of the catalogs whose qz_class rows cannot say them.
 *
 * A mapped relation has relfilenode 0 in qz_class; its file number lives in a map file,
 * "qz_filenode.map", one in "global" for the shared catalogs and one per database. A
 * process changes a mapping in its own update sets (visible at once or at the next
 * command), and commit writes the merged map file, logged, before the commit record.
 */
#ifndef UTILS_RELMAPPER_H
#define UTILS_RELMAPPER_H

#include "storage/relfilelocator.h"

struct XLogReaderState;
struct StringInfoData;

/* The map file and its in-memory image: exactly 524 bytes. */
#define RELMAPPER_FILENAME "qz_filenode.map"
#define RELMAPPER_TEMP_FILENAME "qz_filenode.map.tmp"
#define RELMAPPER_FILEMAGIC 0x592717
#define MAX_MAPPINGS 64

typedef struct RelMapping
{
    Oid mapoid;                  /* the relation */
    RelFileNumber mapfilenumber; /* its file number */
} RelMapping;

typedef struct RelMapFile
{
    int32 magic;        /* RELMAPPER_FILEMAGIC */
    int32 num_mappings; /* slots in use, 0 .. MAX_MAPPINGS */
    RelMapping mappings[MAX_MAPPINGS];
    uint32 crc;         /* CRC-32C of everything before it */
} RelMapFile;

StaticAssertDecl(sizeof(RelMapFile) == 524, "relation map file is 524 bytes");

/* The one record kind of the map's resource manager: a whole map file to install. */
#define XLOG_RELMAP_UPDATE 0x00

typedef struct xl_relmap_update
{
    Oid dbid;     /* 0 for the shared map */
    Oid tsid;     /* 1664 for the shared map, else the database's tablespace */
    int32 nbytes; /* size of the map that follows: sizeof(RelMapFile) */
    char data[];
} xl_relmap_update;

#define MinSizeOfRelmapUpdate offsetof(xl_relmap_update, data)

/* Lookups: the visible changes of this transaction first, then the map; 0 when unmapped. */
RelFileNumber RelationMapOidToFilenumber(Oid relationId, bool shared);
Oid RelationMapFilenumberToOid(RelFileNumber filenumber, bool shared);
/* Reads the map file of another database's directory (ERROR on a bad file). */
RelFileNumber RelationMapOidToFilenumberForDatabase(char *dbpath, Oid relationId);

/*
 * Records a new file number for a mapped relation: visible at once with immediate, else at
 * the next command; written to the map file when the transaction commits.
 */
void RelationMapUpdateMap(Oid relationId, RelFileNumber fileNumber, bool shared, bool immediate);
/* Drops an immediate local mapping made earlier in this transaction. */
void RelationMapRemoveMapping(Oid relationId);

/* Makes this command's map changes visible to the next one. */
void AtCCI_RelationMap(void);
/* Writes (commit) or forgets (abort, or in a parallel worker) the transaction's changes. */
void AtEOXact_RelationMap(bool isCommit, bool isParallelWorker);
/* Refuses to prepare a transaction that changed a mapping. */
void AtPrepare_RelationMap(void);

/* At a checkpoint: waits until no map file is being written. */
void CheckPointRelationMap(void);
/* At the end of bootstrap: writes both initial map files. */
void RelationMapFinishBootstrap(void);

/* Process start-up: forget both maps; read the shared one; read this database's one. */
void RelationMapInitialize(void);
void RelationMapInitializePhase2(void);
void RelationMapInitializePhase3(void);

/* Re-reads the shared map or this database's map, if it was loaded; both, shared first. */
void RelationMapInvalidate(bool shared);
void RelationMapInvalidateAll(void);

/* Hands this transaction's visible changes to parallel workers. */
Size EstimateRelationMapSpace(void);
void SerializeRelationMap(Size maxSize, char *startAddress);
void RestoreRelationMap(char *startAddress);

/* Copies a map file into a new database's directory, logged. */
void RelationMapCopy(Oid dbid, Oid tsid, char *srcdbpath, char *dstdbpath);

/* Replay and description of the map's log record. */
void relmap_redo(struct XLogReaderState *record);
void relmap_desc(struct StringInfoData *buf, struct XLogReaderState *record);
const char *relmap_identify(uint8 info);

/* The relation whose file in that tablespace has that number, or 0 (answers are cached). */
Oid RelidByRelfilenumber(Oid reltablespace, RelFileNumber relfilenumber);

#endif /* UTILS_RELMAPPER_H */
