/*
 * qzfnames.cpp
 *    The entry names of a directory as an array of strings.
 *
 * Relies on: the directory-stream calls; allocation in the current memory context (client
 * build: the C heap).
 *
 * Invariant: the array always ends with a null pointer, also after a read error, when it
 * holds the names collected until then.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#include "common/logging.h"
#endif

#include "common/dirutils.h"

#ifndef QZ_FRONTEND
#define report_warning(...) \
    ereport(WARNING, errcode_for_file_access(), errmsg_internal(__VA_ARGS__))
#else
#define report_warning(...) fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, __VA_ARGS__)
#endif

/* Room for names at first; doubled when the next name and the terminator would not fit. */
#define INITIAL_NAME_SLOTS 200

char **
qzfnames(const char *path)
{
    DIR *dir = opendir(path);

    if (dir == nullptr) {
        report_warning("could not open directory \"%s\": %m", path);
        return nullptr;
    }

    size_t count = 0;
    size_t slots = INITIAL_NAME_SLOTS;
    char **names = (char **) palloc(sizeof(char *) * slots);
    struct dirent *entry;

    while (errno = 0, (entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (count + 1 >= slots) {
            slots *= 2;
            names = (char **) repalloc(names, sizeof(char *) * slots);
        }
        names[count++] = pstrdup(entry->d_name);
    }

    if (errno != 0)
        report_warning("could not read directory \"%s\": %m", path);

    names[count] = nullptr;

    if (closedir(dir) != 0)
        report_warning("could not close directory \"%s\": %m", path);

    return names;
}

void
qzfnames_cleanup(char **filenames)
{
    for (char **name = filenames; *name != nullptr; name++)
        pfree(*name);
    pfree(filenames);
}
