/*
 * storage/copydir.h
 *    Copying files and directories inside the data directory.
 */
#ifndef STORAGE_COPYDIR_H
#define STORAGE_COPYDIR_H

/*
 * Copies the regular files of fromdir (and its subdirectories with recurse) into a new todir,
 * then flushes them; raises an error on any failure.
 */
void copydir(const char *fromdir, const char *todir, bool recurse);

/* Copies one file to a new path; the copy is not flushed. */
void copy_file(const char *fromfile, const char *tofile);

#endif /* STORAGE_COPYDIR_H */
