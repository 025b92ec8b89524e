/*
 * fd.cpp -- PLACEHOLDER of the server's file and directory handles, until the storage
 * layer's virtual file descriptors exist.
 *
 * Opens and closes directly: nothing is recorded with a transaction (there are none yet),
 * and there is no descriptor cache to shrink when the process runs out of descriptors.
 * Files are created with the data directory's creation mode; the flush is fsync.
 */
#include "norvex.h"

#include "common/file_perm.h"
#include "storage/fd.h"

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
