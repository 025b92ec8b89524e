/*
 * tempfile.cpp
 *    Temporary files: where they live, their names, their accounting and the removal of
 *    leftovers.
 *
 * PLACEHOLDER until temporary files exist: only the report of a removed temporary file, as
 * a log line; the statistics do not count temporary files yet.
 */
#include "norvex.h"

#include "storage/fd.h"
#include "utils/guc.h"

void
ReportTemporaryFileUsage(const char *path, off_t size)
{
    if (log_temp_files >= 0 && size / 1024 >= log_temp_files)
        ereport(LOG, errmsg("temporary file: path \"%s\", size %lu", path, (unsigned long) size));
}
