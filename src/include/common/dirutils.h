/*
 * common/dirutils.h
 *    Recursive removal of a directory tree and listing of a directory's entry names.
 */
#ifndef COMMON_DIRUTILS_H
#define COMMON_DIRUTILS_H

/*
 * Removes everything below path, and path itself with rmtopdir; true when everything was
 * removed. Symbolic links are removed as entries, never followed. Failures are reported as
 * warnings and the removal goes on.
 */
bool rmtree(const char *path, bool rmtopdir);

/*
 * The names of the entries of directory path (without "." and ".."), each newly allocated,
 * in a newly allocated array ended by a null pointer; null when the directory cannot be
 * opened. qzfnames_cleanup frees it all.
 */
char **qzfnames(const char *path);
void qzfnames_cleanup(char **filenames);

#endif /* COMMON_DIRUTILS_H */
