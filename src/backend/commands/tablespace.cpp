/*
 * tablespace.cpp
 *    Tablespaces.
 *
 * PLACEHOLDER until the tablespace commands exist: the hooks of default_tablespace and
 * temp_tablespaces, which accept every value, and the creation of a database's directory in
 * a tablespace, without the lock that keeps it from racing a DROP TABLESPACE (there is no
 * such command yet). PrepareTempTablespaces installs an empty list, so temporary files go to
 * the database's default tablespace. remove_tablespace_symlink removes a link or an empty directory without
 * the tablespace commands' checks of what it points to.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "utils/builtins.h"

#include <sys/stat.h>

#include "commands/tablespace.h"
#include "common/file_perm.h"
#include "common/relpath.h"
#include "port/fileops.h"
#include "storage/fd.h"
#include "utils/fmgroids.h"
#include "utils/guc_hooks.h"

#define TableSpaceRelationId ((Oid) 1213)
#define Anum_qz_tablespace_spcname 2

/* The leading columns of a tablespace's row. */
typedef struct TablespaceNameColumns
{
    Oid oid;
    NameData spcname;
} TablespaceNameColumns;

void
TablespaceCreateDbspace(Oid spcOid, Oid dbOid, bool isRedo)
{
    /* The shared catalogs live straight in "global". */
    if (spcOid == GLOBALTABLESPACE_OID)
        return;

    char *dir = GetDatabasePath(dbOid, spcOid);
    struct stat status;

    if (stat(dir, &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("\"%s\" exists but is not a directory", dir));
    } else if (errno != ENOENT) {
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not stat directory \"%s\": %m", dir));
    } else if (MakeQZDirectory(dir) < 0 && errno != EEXIST) {
        /* Replay may reach a database whose tablespace directories were never made. */
        if (!isRedo || errno != ENOENT || qz_mkdir_p(dir, qz_dir_create_mode) < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not create directory \"%s\": %m", dir));
    }
    pfree(dir);
}

bool
check_default_tablespace(char **newval, void **extra, GucSource source)
{
    return true;
}

bool
check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_temp_tablespaces(const char *newval, void *extra)
{
}

void
PrepareTempTablespaces(void)
{
    if (TempTablespacesAreSet())
        return;
    SetTempTablespaces(nullptr, 0);
}

void
remove_tablespace_symlink(const char *linkloc)
{
    struct stat info;
    if (lstat(linkloc, &info) < 0) {
        if (errno == ENOENT)
            return;
        ereport(ERROR, errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", linkloc));
    }
    if (S_ISDIR(info.st_mode)) {
        if (rmdir(linkloc) < 0 && errno != ENOENT)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not remove directory \"%s\": %m", linkloc));
    } else if (unlink(linkloc) < 0 && errno != ENOENT) {
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not remove symbolic link \"%s\": %m", linkloc));
    }
}

Oid
get_tablespace_oid(const char *tablespacename, bool missing_ok)
{
    /* A handful of rows: a keyed sequential scan is as cheap as the index. */
    Relation catalog = table_open(TableSpaceRelationId, AccessShareLock);
    NameData name;
    namestrcpy(&name, tablespacename);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_tablespace_spcname, BTEqualStrategyNumber, F_NAMEEQ,
                PointerGetDatum(&name));
    SystableScanDesc scan = systable_beginscan(catalog, InvalidOid, false, nullptr, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    Oid result = tuple != nullptr ? ((TablespaceNameColumns *) GETSTRUCT(tuple))->oid : InvalidOid;
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("tablespace \"%s\" does not exist", tablespacename));
    return result;
}
