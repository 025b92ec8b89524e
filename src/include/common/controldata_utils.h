/*
 * common/controldata_utils.h
 *    Reading the control file with its checksum check, and rewriting it with a fresh one.
 */
#ifndef COMMON_CONTROLDATA_UTILS_H
#define COMMON_CONTROLDATA_UTILS_H

#include "catalog/qz_control.h"

/*
 * A newly allocated copy of the control record of data directory DataDir; *crc_ok_p tells
 * whether its stored CRC matches. Read failures are ERRORs in the server; client programs
 * report them and exit with status 1.
 */
ControlFile *get_controlfile(const char *DataDir, bool *crc_ok_p);
ControlFile *get_controlfile_by_exact_path(const char *ControlFilePath, bool *crc_ok_p);

/*
 * Stamps the record's time, recomputes its CRC and rewrites the whole file in place,
 * flushing it to disk with do_sync. Failures are PANIC in the server; client programs
 * report them and exit with status 1.
 */
void update_controlfile(const char *DataDir, ControlFile *record, bool do_sync);

#endif /* COMMON_CONTROLDATA_UTILS_H */
