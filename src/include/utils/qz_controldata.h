/*
 * utils/qz_controldata.h
 *    What the control-data SQL functions (qz_control_system(), qz_control_checkpoint(),
 *    qz_control_recovery(), qz_control_init()) read: the data directory's control file,
 *    checked, and the name of the log file that holds a position.
 */
#ifndef UTILS_QZ_CONTROLDATA_H
#define UTILS_QZ_CONTROLDATA_H

#include "catalog/qz_control.h"

/* Length of a log file name, terminator included: three groups of eight hex digits. */
#define QZ_WAL_FILE_NAME_SIZE 25

/*
 * A new copy of the data directory's control file, read under the control-file lock in
 * shared mode so that a concurrent rewrite is never seen half done; ERROR when its stored
 * checksum does not match its contents.
 */
ControlFile *qz_control_read_checked(void);

/*
 * The name of the log file of timeline that holds location, with segments of
 * segment_size bytes: timeline, then the segment number split into its 4 GB part and the
 * segment within that part, each as 8 upper-case hex digits.
 */
void qz_control_wal_file_name(char *name, TimeLineID timeline, XLogRecPtr location,
                              uint32 segment_size);

#endif /* UTILS_QZ_CONTROLDATA_H */
