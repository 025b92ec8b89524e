/*
 * tempfile.cpp
 *    Temporary files: where they live and how they are named, their report when they go
 *    away, file sets shared between processes, and the start-up removal of leftovers.
 *
 * Every tablespace has one temporary directory, "qzsql_tmp" (base/qzsql_tmp for the default
 * tablespace); every temporary file or file-set directory inside it is named with the
 * prefix "qzsql_tmp" and its creator's process id, so that names never collide between
 * processes and everything found there at start-up is a leftover of a crash.
 *
 * Relies on the virtual file layer (the delete-on-close and temp-limited state bits, the
 * resource-owner registration and the transaction's tablespace list live in fd.cpp).
 * Invariants:
 *  - an anonymous temporary file is delete-on-close and temp-limited; unless it spans
 *    transactions it also belongs to the resource owner current when it was opened;
 *  - a member of a file set is temp-limited but never delete-on-close: only deletion by
 *    name removes it, so other processes may still open it after its creator closed it;
 *  - a file set's tablespace list never holds 0, so that every process derives the same
 *    paths whatever its own database default is.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "commands/tablespace.h"
#include "common/file_utils.h"
#include "common/hashfn.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/fd.h"
#include "storage/fileset.h"
#include "utils/guc.h"
#include "utils/resowner.h"

/* Makes anonymous temporary file names unique within the process. */
static long tempFileSerial = 0;

/* Makes file-set numbers unique within the process; wraps before turning negative. */
static uint32 fileSetCounter = 0;

/* ----------------------------------------------------------------
 * Names
 * ----------------------------------------------------------------
 */

void
TempTablespacePath(char *path, Oid tablespace)
{
    if (tablespace == InvalidOid || tablespace == DEFAULTTABLESPACE_OID ||
        tablespace == GLOBALTABLESPACE_OID)
        qz_snprintf(path, MAXQZPATH, "base/%s", QZ_TEMP_FILES_DIR);
    else
        qz_snprintf(path, MAXQZPATH, "%s/%u/%s/%s", QZ_TBLSPC_DIR, tablespace,
                    TABLESPACE_VERSION_DIRECTORY, QZ_TEMP_FILES_DIR);
}

/* The database's default tablespace, which the anonymous files of no tablespace use. */
static Oid
default_temp_tablespace(void)
{
    return OidIsValid(MyDatabaseTableSpace) ? MyDatabaseTableSpace : DEFAULTTABLESPACE_OID;
}

/* ----------------------------------------------------------------
 * Anonymous temporary files
 * ----------------------------------------------------------------
 */

static File
OpenTemporaryFileInTablespace(Oid tablespace, bool failIfImpossible)
{
    char directory[MAXQZPATH];
    char path[MAXQZPATH];

    TempTablespacePath(directory, tablespace);
    qz_snprintf(path, sizeof(path), "%s/%s%d.%ld", directory, QZ_TEMP_FILE_PREFIX, MyProcPid,
                tempFileSerial++);

    /* No exclusive create: an orphan of the same name from a crashed process is reused. */
    File file = PathNameOpenFile(path, O_RDWR | O_CREAT | O_TRUNC | O_BINARY);
    if (file <= 0) {
        /* The directory may be missing; failing to make it shows in the second open. */
        (void) MakeQZDirectory(directory);
        file = PathNameOpenFile(path, O_RDWR | O_CREAT | O_TRUNC | O_BINARY);
        if (file <= 0 && failIfImpossible)
            elog(ERROR, "could not create temporary file \"%s\": %m", path);
    }
    return file;
}

File
OpenTemporaryFile(bool interXact)
{
    File file = 0;

    /* Room in the owner first, so that remembering the open file cannot fail. */
    if (!interXact)
        ResourceOwnerEnlarge(CurrentResourceOwner);

    /* A file that outlives the transaction must not depend on the transaction's list. */
    if (!interXact && TempTablespacesAreSet()) {
        Oid tablespace = GetNextTempTableSpace();
        if (OidIsValid(tablespace))
            file = OpenTemporaryFileInTablespace(tablespace, false);
    }
    if (file <= 0)
        file = OpenTemporaryFileInTablespace(default_temp_tablespace(), true);

    FileSetStateFlags(file, FILE_STATE_DELETE_ON_CLOSE | FILE_STATE_TEMP_LIMITED);
    if (!interXact)
        RegisterTransactionFile(file);
    return file;
}

void
ReportTemporaryFileUsage(const char *path, off_t size)
{
    qzstat_report_tempfile((size_t) size);
    if (log_temp_files >= 0 && size / 1024 >= log_temp_files)
        ereport(LOG, errmsg("temporary file: path \"%s\", size %lu", path, (unsigned long) size));
}

/* ----------------------------------------------------------------
 * Named temporary files
 * ----------------------------------------------------------------
 */

void
PathNameCreateTemporaryDir(const char *basedir, const char *directory)
{
    if (MakeQZDirectory(directory) == 0 || errno == EEXIST)
        return;

    /* Another process may make either directory at the same time: existing is fine. */
    if (MakeQZDirectory(basedir) < 0 && errno != EEXIST)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("cannot create temporary directory \"%s\": %m", basedir));
    if (MakeQZDirectory(directory) < 0 && errno != EEXIST)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("cannot create temporary subdirectory \"%s\": %m", directory));
}

/* The directory walk's action: remove a file as a temporary file, a directory when empty. */
static void
unlink_if_exists_fname(const char *fname, bool isdir, int elevel)
{
    if (!isdir) {
        PathNameDeleteTemporaryFile(fname, false);
        return;
    }
    if (rmdir(fname) != 0 && errno != ENOENT)
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not remove directory \"%s\": %m", fname));
}

void
PathNameDeleteTemporaryDir(const char *dirname)
{
    struct stat status;

    if (stat(dirname, &status) != 0 && errno == ENOENT)
        return;
    walkdir(dirname, unlink_if_exists_fname, false, LOG);
}

File
PathNameCreateTemporaryFile(const char *path, bool error_on_failure)
{
    ResourceOwnerEnlarge(CurrentResourceOwner);

    File file = PathNameOpenFile(path, O_RDWR | O_CREAT | O_TRUNC | O_BINARY);
    if (file <= 0) {
        if (error_on_failure)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not create temporary file \"%s\": %m", path));
        return file;
    }

    /* Counted against the limit, but only deletion by name removes it. */
    FileSetStateFlags(file, FILE_STATE_TEMP_LIMITED);
    RegisterTransactionFile(file);
    return file;
}

File
PathNameOpenTemporaryFile(const char *path, int mode)
{
    ResourceOwnerEnlarge(CurrentResourceOwner);

    File file = PathNameOpenFile(path, mode | O_BINARY);
    if (file <= 0) {
        if (errno != ENOENT)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not open temporary file \"%s\": %m", path));
        return file;
    }
    RegisterTransactionFile(file);
    return file;
}

bool
PathNameDeleteTemporaryFile(const char *path, bool error_on_failure)
{
    struct stat status;

    int stat_errno = stat(path, &status) == 0 ? 0 : errno;
    if (stat_errno == ENOENT)
        return false;

    if (file_system_calls.unlink(path) != 0) {
        if (errno != ENOENT)
            ereport(error_on_failure ? ERROR : LOG, errcode_for_file_access(),
                    errmsg("could not unlink temporary file \"%s\": %m", path));
        return false;
    }

    if (stat_errno == 0) {
        ReportTemporaryFileUsage(path, status.st_size);
    } else {
        errno = stat_errno;
        ereport(LOG, errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path));
    }
    return true;
}

/* ----------------------------------------------------------------
 * File sets
 * ----------------------------------------------------------------
 */

/* Sets are spread over their tablespaces by member name, the same way in every process. */
static Oid
PickFileSetTablespace(const FileSet *fileset, const char *name)
{
    uint32 hash = hash_bytes((const unsigned char *) name, (int) strlen(name));

    return fileset->tablespaces[hash % (uint32) fileset->ntablespaces];
}

static void
FileSetDirectoryPath(char *path, const FileSet *fileset, Oid tablespace)
{
    char temp_directory[MAXQZPATH];

    TempTablespacePath(temp_directory, tablespace);
    qz_snprintf(path, MAXQZPATH, "%s/%s%lu.%u.fileset", temp_directory, QZ_TEMP_FILE_PREFIX,
                (unsigned long) fileset->creator_pid, fileset->number);
}

static void
FileSetMemberPath(char *path, const FileSet *fileset, const char *name)
{
    char directory[MAXQZPATH];

    FileSetDirectoryPath(directory, fileset, PickFileSetTablespace(fileset, name));
    qz_snprintf(path, MAXQZPATH, "%s/%s", directory, name);
}

void
FileSetInit(FileSet *fileset)
{
    static const uint32 counter_limit = 2147483647;

    fileset->creator_pid = MyProcPid;
    fileset->number = fileSetCounter;
    fileSetCounter = (fileSetCounter + 1) % counter_limit;

    PrepareTempTablespaces();
    fileset->ntablespaces = GetTempTablespaces(fileset->tablespaces, FILESET_MAX_TABLESPACES);
    if (fileset->ntablespaces == 0) {
        fileset->tablespaces[0] = default_temp_tablespace();
        fileset->ntablespaces = 1;
    } else {
        /* Other processes may have other defaults: spell this one out. */
        for (int i = 0; i < fileset->ntablespaces; i++) {
            if (fileset->tablespaces[i] == InvalidOid)
                fileset->tablespaces[i] = default_temp_tablespace();
        }
    }
}

File
FileSetCreate(FileSet *fileset, const char *name)
{
    char path[MAXQZPATH];

    FileSetMemberPath(path, fileset, name);
    File file = PathNameCreateTemporaryFile(path, false);
    if (file > 0)
        return file;

    /* The first member in this tablespace makes the set's directory. */
    char temp_directory[MAXQZPATH];
    char directory[MAXQZPATH];
    Oid tablespace = PickFileSetTablespace(fileset, name);
    TempTablespacePath(temp_directory, tablespace);
    FileSetDirectoryPath(directory, fileset, tablespace);
    PathNameCreateTemporaryDir(temp_directory, directory);
    return PathNameCreateTemporaryFile(path, true);
}

File
FileSetOpen(FileSet *fileset, const char *name, int mode)
{
    char path[MAXQZPATH];

    FileSetMemberPath(path, fileset, name);
    return PathNameOpenTemporaryFile(path, mode);
}

bool
FileSetDelete(FileSet *fileset, const char *name, bool error_on_failure)
{
    char path[MAXQZPATH];

    FileSetMemberPath(path, fileset, name);
    return PathNameDeleteTemporaryFile(path, error_on_failure);
}

void
FileSetDeleteAll(FileSet *fileset)
{
    char directory[MAXQZPATH];

    for (int i = 0; i < fileset->ntablespaces; i++) {
        FileSetDirectoryPath(directory, fileset, fileset->tablespaces[i]);
        PathNameDeleteTemporaryDir(directory);
    }
}

/* ----------------------------------------------------------------
 * Shared file sets
 * ----------------------------------------------------------------
 */

static void
SharedFileSetOnDetach(dsm_segment *segment, Datum datum)
{
    SharedFileSet *fileset = (SharedFileSet *) DatumGetPointer(datum);

    SpinLockAcquire(&fileset->mutex);
    Assert(fileset->refcnt > 0);
    bool unregister_all = --fileset->refcnt == 0;
    SpinLockRelease(&fileset->mutex);

    /* Outside the spinlock: deleting files may raise errors. */
    if (unregister_all)
        FileSetDeleteAll(&fileset->fs);
}

void
SharedFileSetInit(SharedFileSet *fileset, dsm_segment *segment)
{
    SpinLockInit(&fileset->mutex);
    fileset->refcnt = 1;
    FileSetInit(&fileset->fs);
    if (segment != nullptr)
        on_dsm_detach(segment, SharedFileSetOnDetach, PointerGetDatum(fileset));
}

void
SharedFileSetAttach(SharedFileSet *fileset, dsm_segment *segment)
{
    SpinLockAcquire(&fileset->mutex);
    bool destroyed = fileset->refcnt == 0;
    if (!destroyed)
        fileset->refcnt++;
    SpinLockRelease(&fileset->mutex);

    if (destroyed)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("could not attach to a SharedFileSet that is already destroyed"));
    on_dsm_detach(segment, SharedFileSetOnDetach, PointerGetDatum(fileset));
}

void
SharedFileSetDeleteAll(SharedFileSet *fileset)
{
    FileSetDeleteAll(&fileset->fs);
}

/* ----------------------------------------------------------------
 * Removal of leftovers at start-up
 * ----------------------------------------------------------------
 */

static bool
skip_dot_entries(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

/* Consumes one or more decimal digits; the count consumed. */
static int
digit_run(const char *text)
{
    int count = 0;

    while (text[count] >= '0' && text[count] <= '9')
        count++;
    return count;
}

bool
looks_like_temp_rel_name(const char *name)
{
    if (name[0] != 't')
        return false;
    int length = digit_run(name + 1);
    if (length == 0 || name[1 + length] != '_')
        return false;
    name += 1 + length + 1;
    length = digit_run(name);
    if (length == 0)
        return false;
    name += length;

    if (*name == '_') {
        ForkNumber fork;
        int fork_length = forkname_chars(name + 1, &fork);
        if (fork_length == 0)
            return false;
        name += 1 + fork_length;
    }
    if (*name == '.') {
        length = digit_run(name + 1);
        if (length == 0)
            return false;
        name += 1 + length;
    }
    return *name == '\0';
}

void
RemoveQzTempFilesInDir(const char *tmpdirname, bool missing_ok, bool unlink_all)
{
    DIR *dir = AllocateDir(tmpdirname);

    if (dir == nullptr && errno == ENOENT && missing_ok)
        return;

    struct dirent *entry;
    while ((entry = ReadDirExtended(dir, tmpdirname, LOG)) != nullptr) {
        char path[MAXQZPATH * 2];

        if (skip_dot_entries(entry->d_name))
            continue;
        qz_snprintf(path, sizeof(path), "%s/%s", tmpdirname, entry->d_name);

        if (!unlink_all &&
            strncmp(entry->d_name, QZ_TEMP_FILE_PREFIX, strlen(QZ_TEMP_FILE_PREFIX)) != 0) {
            ereport(LOG, errmsg("unexpected file found in temporary-files directory: \"%s\"",
                                path));
            continue;
        }

        QzFileType type = get_dirent_type(path, entry, false, LOG);
        if (type == QZFILETYPE_ERROR)
            continue;
        if (type == QZFILETYPE_DIR) {
            /* A file set's directory: everything in it goes. */
            RemoveQzTempFilesInDir(path, false, true);
            if (rmdir(path) < 0)
                ereport(LOG, errcode_for_file_access(),
                        errmsg("could not remove directory \"%s\": %m", path));
        } else if (file_system_calls.unlink(path) < 0) {
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not remove file \"%s\": %m", path));
        }
    }
    FreeDir(dir);
}

static void
RemoveQzTempRelationFilesInDbspace(const char *dbspacedirname)
{
    DIR *dir = AllocateDir(dbspacedirname);
    struct dirent *entry;

    while ((entry = ReadDirExtended(dir, dbspacedirname, LOG)) != nullptr) {
        char path[MAXQZPATH * 2];

        if (!looks_like_temp_rel_name(entry->d_name))
            continue;
        qz_snprintf(path, sizeof(path), "%s/%s", dbspacedirname, entry->d_name);
        if (file_system_calls.unlink(path) < 0 && errno != ENOENT)
            ereport(LOG, errcode_for_file_access(),
                    errmsg("could not remove file \"%s\": %m", path));
    }
    FreeDir(dir);
}

/* Every database directory of a tablespace: those whose names are all digits. */
static void
RemoveQzTempRelationFiles(const char *tsdirname)
{
    DIR *dir = AllocateDir(tsdirname);
    struct dirent *entry;

    while ((entry = ReadDirExtended(dir, tsdirname, LOG)) != nullptr) {
        char path[MAXQZPATH * 2];

        int length = digit_run(entry->d_name);
        if (length == 0 || entry->d_name[length] != '\0')
            continue;
        qz_snprintf(path, sizeof(path), "%s/%s", tsdirname, entry->d_name);
        RemoveQzTempRelationFilesInDbspace(path);
    }
    FreeDir(dir);
}

void
RemoveQzTempFiles(void)
{
    char path[MAXQZPATH + sizeof(QZ_TBLSPC_DIR) + sizeof(TABLESPACE_VERSION_DIRECTORY) +
              sizeof(QZ_TEMP_FILES_DIR)];

    qz_snprintf(path, sizeof(path), "base/%s", QZ_TEMP_FILES_DIR);
    RemoveQzTempFilesInDir(path, true, false);
    RemoveQzTempRelationFiles("base");

    DIR *spc_dir = AllocateDir(QZ_TBLSPC_DIR);
    struct dirent *spc_entry;
    while ((spc_entry = ReadDirExtended(spc_dir, QZ_TBLSPC_DIR, LOG)) != nullptr) {
        if (skip_dot_entries(spc_entry->d_name))
            continue;
        qz_snprintf(path, sizeof(path), "%s/%s/%s/%s", QZ_TBLSPC_DIR, spc_entry->d_name,
                    TABLESPACE_VERSION_DIRECTORY, QZ_TEMP_FILES_DIR);
        RemoveQzTempFilesInDir(path, true, false);
        qz_snprintf(path, sizeof(path), "%s/%s/%s", QZ_TBLSPC_DIR, spc_entry->d_name,
                    TABLESPACE_VERSION_DIRECTORY);
        RemoveQzTempRelationFiles(path);
    }
    FreeDir(spc_dir);
}
