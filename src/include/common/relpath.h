/*
 * common/relpath.h
 *    Where a relation's files and a database's directory live in the data directory, and
 *    the names of relation forks.
 *
 * Paths are relative to the data directory. A relation fork's first segment file is named
 * by the relation number, "_" and the fork name for forks other than main; a temporary
 * relation's files carry "t", the owning process number and "_" in front.
 */
#ifndef COMMON_RELPATH_H
#define COMMON_RELPATH_H

#include "catalog/catversion.h"

/* The number in a relation's file names. */
typedef Oid RelFileNumber;
#define InvalidRelFileNumber ((RelFileNumber) InvalidOid)

/* A server process's number; temporary relations carry their owner's. */
typedef int ProcNumber;
#define INVALID_PROC_NUMBER (-1)

/* Tablespaces with fixed directories. */
#ifndef DEFAULTTABLESPACE_OID
#define DEFAULTTABLESPACE_OID 1663 /* "base" */
#endif
#ifndef GLOBALTABLESPACE_OID
#define GLOBALTABLESPACE_OID 1664 /* "global" */
#endif

/* Directory of the links to the other tablespaces, and their per-version subdirectory. */
#define QZ_TBLSPC_DIR "qz_tblspc"
#define TABLESPACE_VERSION_DIRECTORY \
    "QZ_" QZ_MAJORVERSION "_" CppAsString2(CATALOG_VERSION_NO)

typedef enum ForkNumber
{
    InvalidForkNumber = -1,
    MAIN_FORKNUM = 0,
    FSM_FORKNUM,
    VISIBILITYMAP_FORKNUM,
    INIT_FORKNUM,
} ForkNumber;

#define MAX_FORKNUM INIT_FORKNUM

/* The longest fork name. */
#define FORKNAMECHARS 4

/* Fork names by fork number. */
extern QZ_EXPORT const char *const forkNames[];

/* The fork of a name; an unknown name is an ERROR (client build: InvalidForkNumber). */
ForkNumber forkname_to_number(const char *forkName);

/*
 * The length of the fork suffix ("fsm", "vm" or "init"; never "main") that str begins with,
 * and that fork in *fork when fork is not null; 0 and InvalidForkNumber otherwise.
 */
int forkname_chars(const char *str, ForkNumber *fork);

/* A newly allocated path of a database's directory. */
char *GetDatabasePath(Oid dbOid, Oid spcOid);

/* Digits of an OID and of a process number, sign included. */
#define OIDCHARS 10
#define PROCNUMBER_CHARS 11

/* The longest relation path: a temporary relation's fork in another tablespace. */
#define REL_PATH_STR_MAXLEN                                                      \
    (sizeof(QZ_TBLSPC_DIR) - 1 + 1 + OIDCHARS + 1 +                              \
     sizeof(TABLESPACE_VERSION_DIRECTORY) - 1 + 1 + OIDCHARS + 1 + 1 +           \
     PROCNUMBER_CHARS + 1 + OIDCHARS + 1 + FORKNAMECHARS)

typedef struct RelPathStr
{
    char str[REL_PATH_STR_MAXLEN + 1];
} RelPathStr;

/* The path of a relation fork's first segment file. */
RelPathStr GetRelationPath(Oid dbOid, Oid spcOid, RelFileNumber relNumber, ProcNumber procNumber,
                           ForkNumber forkNumber);

#endif /* COMMON_RELPATH_H */
