/*
 * dirops.cpp
 *    Recursive directory creation and the emptiness check of a directory.
 *
 * Relies on: the POSIX directory services.
 *
 * Invariants: qz_mkdir_p leaves the process's file-creation mask as it found it on every
 * path out; a level that another process creates at the same time counts as created, so
 * processes that create the same directories at once all succeed.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

int
qz_mkdir_p(char *path, int omode)
{
    mode_t saved_mask = umask(0);
    /* Intermediate directories must let us create the next level, whatever the mask. */
    umask(saved_mask & ~(S_IWUSR | S_IXUSR));

    int result = 0;
    char *p = path;
    if (p[0] == '/')
        p++;

    for (bool last = false; !last; p++) {
        if (p[0] == '\0')
            last = true;
        else if (p[0] != '/')
            continue;

        *p = '\0';
        /* A trailing "/" ends the walk and stays removed. */
        if (!last && p[1] == '\0')
            last = true;
        if (last)
            umask(saved_mask);

        struct stat st;
        bool exists = stat(path, &st) == 0;
        if (!exists && mkdir(path, last ? (mode_t) omode : S_IRWXU | S_IRWXG | S_IRWXO) < 0) {
            /* Another process may have created the level since the check: then it is there. */
            if (errno != EEXIST || stat(path, &st) != 0) {
                result = -1;
                break;
            }
            exists = true;
        }
        if (exists && !S_ISDIR(st.st_mode)) {
            errno = last ? EEXIST : ENOTDIR;
            result = -1;
            break;
        }
        if (!last)
            *p = '/';
    }

    int saved_errno = errno;
    umask(saved_mask);
    errno = saved_errno;
    return result;
}

int
qz_check_dir(const char *dir)
{
    DIR *directory = opendir(dir);

    if (directory == nullptr)
        return errno == ENOENT ? 0 : -1;

    /*
     * Other content decides at once; a hidden entry or lost+found alone marks a directory that
     * is probably a mount point, which callers report differently.
     */
    int result = 1;
    bool dot_found = false;
    bool lost_found = false;
    struct dirent *entry;
    while (errno = 0, (entry = readdir(directory)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (entry->d_name[0] == '.') {
            dot_found = true;
        } else if (strcmp(entry->d_name, "lost+found") == 0) {
            lost_found = true;
        } else {
            result = 4;
            break;
        }
    }
    if (errno != 0)
        result = -1;
    else if (result == 1 && dot_found)
        result = 2;
    else if (result == 1 && lost_found)
        result = 3;

    int saved_errno = errno;
    if (closedir(directory) != 0)
        return -1;
    errno = saved_errno;
    return result;
}
