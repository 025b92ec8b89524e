/*
 * common/archive.h
 *    The command that restores a log file from the archive.
 */
#ifndef COMMON_ARCHIVE_H
#define COMMON_ARCHIVE_H

/*
 * restore_command with %f the log file name, %r the last restart-point file name and %p
 * the native form of the log path (which may be null); newly allocated.
 */
char *BuildRestoreCommand(const char *restoreCommand, const char *xlogpath,
                          const char *xlogfname, const char *lastRestartPointFname);

#endif /* COMMON_ARCHIVE_H */
