/*
 * common/file_perm.h
 *    Modes for files and directories created in the data directory: only the owner may
 *    read or write them.
 */
#ifndef COMMON_FILE_PERM_H
#define COMMON_FILE_PERM_H

#include <sys/stat.h>

#define QZ_DIR_MODE_OWNER S_IRWXU
#define QZ_FILE_MODE_OWNER (S_IRUSR | S_IWUSR)

extern QZ_EXPORT int qz_dir_create_mode;
extern QZ_EXPORT int qz_file_create_mode;
extern QZ_EXPORT int qz_mode_mask;

/* Sets the three variables for a data directory of the given mode. */
void SetDataDirectoryCreatePerm(int dataDirMode);

#endif /* COMMON_FILE_PERM_H */
