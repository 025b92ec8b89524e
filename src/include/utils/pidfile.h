/*
 * utils/pidfile.h
 *    The layout of the data-directory lock file "overhold.pid", which the server writes and
 *    the control program reads: numbered lines, the file complete once it has all eight;
 *    and the name of the server's options file.
 *
 * Both sides include this header, so that a line the server moves is moved for its readers
 * too.
 */
#ifndef UTILS_PIDFILE_H
#define UTILS_PIDFILE_H

#define DIRECTORY_LOCK_FILE "overhold.pid"

/*
 * The options file beside it: one line, the server program followed by its arguments, each
 * in double quotes after one blank, so that the first blank followed by a double quote ends
 * the program's path. A restart reuses the line as it stands.
 */
#define OVERHOLD_OPTS_FILE "overhold.opts"

/*
 * The lines of the data-directory lock file. Line 1 is the holder's process id, negative
 * when a single-user server holds the directory; line 3 its start time in seconds since
 * 1970.
 */
#define LOCK_FILE_LINE_PID 1
#define LOCK_FILE_LINE_DATA_DIR 2
#define LOCK_FILE_LINE_START_TIME 3
#define LOCK_FILE_LINE_PORT 4
#define LOCK_FILE_LINE_SOCKET_DIR 5
#define LOCK_FILE_LINE_LISTEN_ADDR 6
#define LOCK_FILE_LINE_SHMEM_KEY 7
#define LOCK_FILE_LINE_OH_STATUS 8

/* The status words of line 8, all eight characters long. */
#define OH_STATUS_STARTING "starting"
#define OH_STATUS_STOPPING "stopping"
#define OH_STATUS_READY "ready   "
#define OH_STATUS_STANDBY "standby "

#endif /* UTILS_PIDFILE_H */
