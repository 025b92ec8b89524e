/*
 * rmtree.cpp
 *    Recursive removal of a directory tree.
 *
 * Relies on: the server's directory handles (client build: the directory-stream calls),
 * get_dirent_type, qzunlink.
 *
 * Invariants: links are removed as entries and never followed, so a link to a directory
 * outside the tree cannot make the removal reach outside it; at most one directory stream
 * is open at a time, however deep the tree, because subdirectories are remembered and
 * removed only after their parent's scan is closed.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#include "storage/fd.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#include "utils/elog.h" /* report levels */
#endif

#include "common/dirutils.h"
#include "common/file_utils.h"

#ifndef QZ_FRONTEND
#define OPEN_DIRECTORY(path) AllocateDir(path)
#define CLOSE_DIRECTORY(dir) FreeDir(dir)
#define report_warning(...) \
    ereport(WARNING, errcode_for_file_access(), errmsg_internal(__VA_ARGS__))
#else
#define OPEN_DIRECTORY(path) opendir(path)
#define CLOSE_DIRECTORY(dir) closedir(dir)
#define report_warning(...) fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, __VA_ARGS__)
#endif

/* Room for remembered subdirectories at first; doubled when full. */
#define INITIAL_DIRECTORY_SLOTS 8

bool
rmtree(const char *path, bool rmtopdir)
{
    DIR *dir = OPEN_DIRECTORY(path);

    if (dir == nullptr) {
        report_warning("could not open directory \"%s\": %m", path);
        return false;
    }

    bool result = true;
    size_t directory_count = 0;
    size_t directory_slots = INITIAL_DIRECTORY_SLOTS;
    char **directories = (char **) palloc(sizeof(char *) * directory_slots);
    char entry_path[MAXQZPATH];
    struct dirent *entry;

    while (errno = 0, (entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        int length = qz_snprintf(entry_path, sizeof(entry_path), "%s/%s", path, entry->d_name);
        if (length < 0 || (size_t) length >= sizeof(entry_path)) {
            /*
             * A cut path would name another entry (its own parent, even, which would
             * recurse forever); leave the entry and say why.
             */
            errno = ENAMETOOLONG;
            report_warning("could not remove file \"%s/%s\": %m", path, entry->d_name);
            result = false;
            continue;
        }

        switch (get_dirent_type(entry_path, entry, false, WARNING)) {
            case QZFILETYPE_ERROR:
                /* Reported; the rest of the tree is still removed. */
                break;
            case QZFILETYPE_DIR:
                if (directory_count == directory_slots) {
                    directory_slots *= 2;
                    directories = (char **) repalloc(directories,
                                                     sizeof(char *) * directory_slots);
                }
                directories[directory_count++] = pstrdup(entry_path);
                break;
            default:
                if (qzunlink(entry_path) != 0 && errno != ENOENT) {
                    report_warning("could not remove file \"%s\": %m", entry_path);
                    result = false;
                }
                break;
        }
    }

    if (errno != 0) {
        report_warning("could not read directory \"%s\": %m", path);
        result = false;
    }

    CLOSE_DIRECTORY(dir);

    for (size_t i = 0; i < directory_count; i++) {
        if (!rmtree(directories[i], true))
            result = false;
        pfree(directories[i]);
    }
    pfree(directories);

    if (rmtopdir && rmdir(path) != 0) {
        report_warning("could not remove directory \"%s\": %m", path);
        result = false;
    }
    return result;
}
