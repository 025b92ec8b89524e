/*
 * archive.cpp
 *    Building the restore command for a log file from the administrator's template.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/archive.h"
#include "common/percentrepl.h"

char *
BuildRestoreCommand(const char *restoreCommand, const char *xlogpath, const char *xlogfname,
                    const char *lastRestartPointFname)
{
    char *native_path = nullptr;

    if (xlogpath != nullptr) {
        native_path = pstrdup(xlogpath);
        make_native_path(native_path);
    }

    char *command = replace_percent_placeholders(restoreCommand, "restore_command", "frp",
                                                 xlogfname, lastRestartPointFname,
                                                 native_path);
    if (native_path != nullptr)
        pfree(native_path);
    return command;
}
