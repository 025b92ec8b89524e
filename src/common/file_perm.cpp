/*
 * file_perm.cpp
 *    Creation modes for files and directories of the data directory.
 *
 * Invariant: whatever mode the data directory itself has, what the system creates in it
 * is readable and writable by the owner alone (directories 0700, files 0600), and the
 * creation mask adds no further restriction.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/file_perm.h"

int qz_dir_create_mode = QZ_DIR_MODE_OWNER;
int qz_file_create_mode = QZ_FILE_MODE_OWNER;
int qz_mode_mask = 0;

void
SetDataDirectoryCreatePerm(int dataDirMode)
{
    (void) dataDirMode;
    qz_dir_create_mode = QZ_DIR_MODE_OWNER;
    qz_file_create_mode = QZ_FILE_MODE_OWNER;
    qz_mode_mask = 0;
}
