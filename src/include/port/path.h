/*
 * port/path.h
 *    File paths: the canonical form, component-level predicates and joins, the program name
 *    of an invocation, absolute paths, and the installation directories found relative to
 *    the running executable.
 *
 * Paths are POSIX paths: "/" is the only directory separator and ":" separates the entries
 * of a path list. Canonical paths have no doubled separators, no "." components, no ".."
 * that can be resolved textually and no trailing separator. Unless a routine says
 * otherwise it works in place on a caller buffer of MAXQZPATH bytes and silently truncates
 * at that size.
 */
#ifndef PORT_PATH_H
#define PORT_PATH_H

#define IS_DIR_SEP(ch) ((ch) == '/')
#define IS_PATH_VAR_SEP(ch) ((ch) == ':')

/* Canonical form, in place; the result is never longer than the input. */
void canonicalize_path(char *path);
void canonicalize_path_enc(char *path, int encoding);

/* The platform's native separators (a no-op where "/" is native). */
void make_native_path(char *path);
void cleanup_path(char *path);

bool has_drive_prefix(const char *path);
char *first_dir_separator(const char *path);
char *last_dir_separator(const char *path);
char *first_path_var_separator(const char *pathlist);

void join_path_components(char *ret_path, const char *head, const char *tail);
void get_parent_directory(char *path);
bool path_contains_parent_reference(const char *path);
bool path_is_relative_and_below_cwd(const char *path);
bool path_is_prefix_of_path(const char *path1, const char *path2);

/* The last component of argv0, without ".exe"; a new malloc'ed string. */
const char *get_progname(const char *argv0);

/* A new malloc'ed canonical absolute form of path, or null (null path, client failures). */
char *make_absolute_path(const char *path);

/* The user's configuration directory; false when it cannot be determined. */
bool get_home_path(char *ret_path);

/*
 * Installation directories, from the full path of the running executable. Each writes a
 * directory of at most MAXQZPATH bytes into ret_path.
 */
void get_share_path(const char *my_exec_path, char *ret_path);
void get_etc_path(const char *my_exec_path, char *ret_path);
void get_include_path(const char *my_exec_path, char *ret_path);
void get_pkginclude_path(const char *my_exec_path, char *ret_path);
void get_includeserver_path(const char *my_exec_path, char *ret_path);
void get_lib_path(const char *my_exec_path, char *ret_path);
void get_pkglib_path(const char *my_exec_path, char *ret_path);
void get_locale_path(const char *my_exec_path, char *ret_path);
void get_doc_path(const char *my_exec_path, char *ret_path);
void get_html_path(const char *my_exec_path, char *ret_path);
void get_man_path(const char *my_exec_path, char *ret_path);

#endif /* PORT_PATH_H */
