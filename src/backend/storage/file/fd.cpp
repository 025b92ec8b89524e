/*
 * fd.cpp -- PLACEHOLDER of the server's file and directory handles, until the storage
 * layer's virtual file descriptors exist.
 *
 * Opens and closes directly: nothing is recorded with a transaction (there are none yet),
 * and there is no descriptor cache to shrink when the process runs out of descriptors. The
 * durable rename syncs the file, renames it and syncs the file and its directory.
 * Files are created with the data directory's creation mode; the flush is fsync. Setting
 * up file access has nothing to set up: there are no virtual descriptors and no temporary
 * files yet.
 */
#include "norvex.h"

#include <fcntl.h>

#include "common/file_perm.h"
#include "storage/fd.h"
#include "utils/guc_hooks.h"

FILE *
AllocateFile(const char *name, const char *mode)
{
    return qzwin32_fopen(name, mode);
}

int
FreeFile(FILE *file)
{
    return fclose(file);
}

/* Flushes a file or a directory to disk by name; reports at elevel, 0 or -1. */
static int
fsync_fname_ext(const char *fname, bool isdir, int elevel)
{
    int fd = qzwin32_open(fname, (isdir ? O_RDONLY : O_RDWR) | O_BINARY);

    if (fd < 0) {
        ereport(elevel, errcode_for_file_access(), errmsg("could not open file \"%s\": %m", fname));
        return -1;
    }
    if (qz_fsync(fd) != 0) {
        int save_errno = errno;

        close(fd);
        errno = save_errno;
        ereport(elevel, errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", fname));
        return -1;
    }
    if (close(fd) != 0) {
        ereport(elevel, errcode_for_file_access(), errmsg("could not close file \"%s\": %m", fname));
        return -1;
    }
    return 0;
}

int
durable_rename(const char *oldfile, const char *newfile, int elevel)
{
    if (fsync_fname_ext(oldfile, false, elevel) != 0)
        return -1;
    if (qzrename(oldfile, newfile) < 0) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not rename file \"%s\" to \"%s\": %m", oldfile, newfile));
        return -1;
    }
    if (fsync_fname_ext(newfile, false, elevel) != 0)
        return -1;

    char parent[MAXQZPATH];
    strlcpy(parent, newfile, sizeof(parent));
    get_parent_directory(parent);
    if (parent[0] == '\0')
        strlcpy(parent, ".", sizeof(parent));
    return fsync_fname_ext(parent, true, elevel);
}

DIR *
AllocateDir(const char *dirname)
{
    return opendir(dirname);
}

struct dirent *
ReadDirExtended(DIR *dir, const char *dirname, int elevel)
{
    if (dir == nullptr) {
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not open directory \"%s\": %m", dirname));
        return nullptr;
    }

    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry != nullptr)
        return entry;
    if (errno != 0)
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not read directory \"%s\": %m", dirname));
    return nullptr;
}

struct dirent *
ReadDir(DIR *dir, const char *dirname)
{
    return ReadDirExtended(dir, dirname, ERROR);
}

int
FreeDir(DIR *dir)
{
    if (dir == nullptr)
        return 0;
    return closedir(dir);
}

int
OpenTransientFile(const char *fileName, int fileFlags)
{
    return BasicOpenFile(fileName, fileFlags);
}

int
CloseTransientFile(int fd)
{
    return close(fd);
}

int
BasicOpenFile(const char *fileName, int fileFlags)
{
    return qzwin32_open(fileName, fileFlags, qz_file_create_mode);
}

int
qz_fsync(int fd)
{
    return fsync(fd);
}

bool
qz_file_exists(const char *name)
{
    struct stat status;

    if (_qzstat64(name, &status) == 0)
        return !S_ISDIR(status.st_mode);
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not access file \"%s\": %m", name));
    return false;
}

/* The hooks of debug_io_direct accept every value until direct I/O exists. */
bool
check_debug_io_direct(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_debug_io_direct(const char *newval, void *extra)
{
}

void
InitFileAccess(void)
{
}

void
InitTemporaryFileAccess(void)
{
}
