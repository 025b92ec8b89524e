/*
 * path.cpp
 *    File paths shared by every program: the canonical form, component-level predicates and
 *    joins, program names, absolute paths, and the installation directories derived from
 *    the running executable's location.
 *
 * Relies on: strlcpy and the system's printf family; error reporting in the server build.
 *
 * Invariants: every routine that works in place never makes a path longer than it was,
 * except the joins, which stay within MAXQZPATH bytes. The installation directories are
 * computed from the compiled-in layout only through its shape relative to the executables'
 * directory, so an installed tree keeps working after it is moved.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <pwd.h>

#include "qz_config_build.h"

/* POSIX paths carry no drive or network-name prefix; component code still skips "it". */
static inline char *
skip_drive(const char *path)
{
    return (char *) path;
}

static bool
is_absolute_path(const char *path)
{
    return IS_DIR_SEP(path[0]);
}

/*
 * Removes separators from the end of the path, but never the first character after the
 * prefix, so "/" stays "/".
 */
static void
trim_trailing_separator(char *path)
{
    char *start = skip_drive(path);
    char *p = start + strlen(start);

    if (p > start) {
        for (p--; p > start && IS_DIR_SEP(*p); p--)
            *p = '\0';
    }
}

/*
 * Cuts the last component off the path, returning the new end. "/a/b" gives "/a", "/a"
 * gives "/", "a" gives "" and "a//b/" gives "a".
 */
static char *
trim_directory(char *path)
{
    char *start = skip_drive(path);

    if (start[0] == '\0')
        return start;

    char *p = start + strlen(start) - 1;
    /* Back up over trailing separators, then over the last name. */
    for (; IS_DIR_SEP(*p) && p > start; p--)
        ;
    for (; !IS_DIR_SEP(*p) && p > start; p--)
        ;
    /* Back up over all separators before the name too. */
    for (; p > start && IS_DIR_SEP(*(p - 1)); p--)
        ;
    /* A leading separator is the root and stays. */
    if (p == start && IS_DIR_SEP(*p))
        p++;
    *p = '\0';
    return p;
}

/* Moves the component at subdir down to path (they may overlap) and returns its end. */
static char *
append_subdir_to_path(char *path, const char *subdir)
{
    size_t length = strlen(subdir);

    if (path != subdir)
        memmove(path, subdir, length);
    return path + length;
}

void
canonicalize_path(char *path)
{
    canonicalize_path_enc(path, 0);
}

/* Where the component walk of canonicalize_path_enc stands. */
typedef enum
{
    ABSOLUTE_PATH_INIT,       /* just after the leading "/" */
    ABSOLUTE_WITH_N_DEPTH,    /* "/" and depth names */
    RELATIVE_PATH_INIT,       /* nothing emitted yet */
    RELATIVE_WITH_N_DEPTH,    /* depth names, possibly after leading ".." components */
    RELATIVE_WITH_PARENT_REF, /* only ".." components so far */
} CanonicalizeState;

/*
 * The encoding only matters where a multi-byte character could contain a byte that looks
 * like a separator; with "/" as the only separator no supported encoding has one.
 */
void
canonicalize_path_enc(char *path, int encoding)
{
    (void) encoding;

    trim_trailing_separator(path);

    /* Collapse every run of separators into one. */
    char *write = path;
    for (const char *read = path; *read != '\0'; read++) {
        if (IS_DIR_SEP(*read) && write > path && IS_DIR_SEP(write[-1]))
            continue;
        *write++ = *read;
    }
    *write = '\0';

    char *start = skip_drive(path);
    if (*start == '\0')
        return;

    CanonicalizeState state;
    char *parsed;
    char *unparsed;
    int depth = 0;

    if (IS_DIR_SEP(*start)) {
        state = ABSOLUTE_PATH_INIT;
        parsed = unparsed = start + 1;
    } else {
        state = RELATIVE_PATH_INIT;
        parsed = unparsed = start;
    }

    /*
     * Walk the components. parsed is where the next output byte goes; it never passes
     * unparsed, so the rewrite can be done in place.
     */
    while (*unparsed != '\0') {
        char *next = unparsed;

        while (*next != '\0' && !IS_DIR_SEP(*next))
            next++;
        if (*next != '\0')
            *next++ = '\0';

        if (strcmp(unparsed, ".") == 0) {
            unparsed = next;
            continue;
        }
        bool is_parent = strcmp(unparsed, "..") == 0;

        switch (state) {
            case ABSOLUTE_PATH_INIT:
                /* ".." at the root is the root. */
                if (!is_parent) {
                    parsed = append_subdir_to_path(parsed, unparsed);
                    state = ABSOLUTE_WITH_N_DEPTH;
                    depth++;
                }
                break;
            case ABSOLUTE_WITH_N_DEPTH:
                if (is_parent) {
                    *parsed = '\0';
                    parsed = trim_directory(path);
                    if (--depth == 0)
                        state = ABSOLUTE_PATH_INIT;
                } else {
                    *parsed++ = '/';
                    parsed = append_subdir_to_path(parsed, unparsed);
                    depth++;
                }
                break;
            case RELATIVE_PATH_INIT:
                parsed = append_subdir_to_path(parsed, unparsed);
                if (is_parent) {
                    state = RELATIVE_WITH_PARENT_REF;
                } else {
                    state = RELATIVE_WITH_N_DEPTH;
                    depth++;
                }
                break;
            case RELATIVE_WITH_N_DEPTH:
                if (is_parent) {
                    *parsed = '\0';
                    parsed = trim_directory(path);
                    if (--depth == 0)
                        state = parsed == start ? RELATIVE_PATH_INIT : RELATIVE_WITH_PARENT_REF;
                } else {
                    *parsed++ = '/';
                    parsed = append_subdir_to_path(parsed, unparsed);
                    depth++;
                }
                break;
            case RELATIVE_WITH_PARENT_REF:
                *parsed++ = '/';
                parsed = append_subdir_to_path(parsed, unparsed);
                if (!is_parent) {
                    state = RELATIVE_WITH_N_DEPTH;
                    depth = 1;
                }
                break;
        }
        unparsed = next;
    }

    /* A relative path that cancelled itself out is the current directory. */
    if (parsed == start)
        *parsed++ = '.';
    *parsed = '\0';
}

void
make_native_path(char *path)
{
    (void) path; /* "/" is the native separator */
}

/*
 * Makes a path safe to pass unquoted on a command line where the platform needs that; POSIX
 * paths are used as they are.
 */
void
cleanup_path(char *path)
{
    (void) path;
}

bool
has_drive_prefix(const char *path)
{
    return skip_drive(path) != path;
}

char *
first_dir_separator(const char *path)
{
    for (const char *p = skip_drive(path); *p != '\0'; p++) {
        if (IS_DIR_SEP(*p))
            return (char *) p;
    }
    return nullptr;
}

char *
last_dir_separator(const char *path)
{
    const char *result = nullptr;

    for (const char *p = skip_drive(path); *p != '\0'; p++) {
        if (IS_DIR_SEP(*p))
            result = p;
    }
    return (char *) result;
}

char *
first_path_var_separator(const char *pathlist)
{
    for (const char *p = pathlist; *p != '\0'; p++) {
        if (IS_PATH_VAR_SEP(*p))
            return (char *) p;
    }
    return nullptr;
}

/*
 * head + "/" + tail into ret_path (which may be head), bounded to MAXQZPATH bytes. The
 * separator is left out when head is empty after its prefix; the result is not canonical.
 */
void
join_path_components(char *ret_path, const char *head, const char *tail)
{
    if (ret_path != head)
        strlcpy(ret_path, head, MAXQZPATH);
    if (*tail == '\0')
        return;

    size_t length = strlen(ret_path);
    qz_snprintf(ret_path + length, MAXQZPATH - length, "%s%s",
                *skip_drive(head) != '\0' ? "/" : "", tail);
}

void
get_parent_directory(char *path)
{
    trim_directory(path);
}

/* Meant for canonical paths, where ".." can only remain at the start of a relative path. */
bool
path_contains_parent_reference(const char *path)
{
    path = skip_drive(path);
    return strcmp(path, "..") == 0 || strncmp(path, "../", 3) == 0;
}

bool
path_is_relative_and_below_cwd(const char *path)
{
    if (is_absolute_path(path))
        return false;
    return !path_contains_parent_reference(path);
}

bool
path_is_prefix_of_path(const char *path1, const char *path2)
{
    size_t length = strlen(path1);

    return strncmp(path1, path2, length) == 0 &&
           (IS_DIR_SEP(path2[length]) || path2[length] == '\0');
}

const char *
get_progname(const char *argv0)
{
    const char *separator = last_dir_separator(argv0);
    const char *name = separator != nullptr ? separator + 1 : skip_drive(argv0);

    char *result = strdup(name);
    if (result == nullptr) {
        qz_fprintf(stderr, "%s: out of memory\n", name);
        abort();
    }

    size_t length = strlen(result);
    if (length > 4 && strcasecmp(result + length - 4, ".exe") == 0)
        result[length - 4] = '\0';
    return result;
}

/* Reports a failure of make_absolute_path: ERROR in the server, a line on stderr otherwise. */
#ifndef QZ_FRONTEND
#define ABSOLUTE_PATH_OOM() \
    ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"))
#define ABSOLUTE_PATH_CWD_FAILED() \
    ereport(ERROR, errmsg("could not get current working directory: %m"))
#else
#define ABSOLUTE_PATH_OOM()                                                      \
    do {                                                                         \
        qz_fprintf(stderr, _("out of memory\n"));                                \
        return nullptr;                                                          \
    } while (0)
#define ABSOLUTE_PATH_CWD_FAILED()                                               \
    do {                                                                         \
        qz_fprintf(stderr, _("could not get current working directory: %m\n"));  \
        return nullptr;                                                          \
    } while (0)
#endif

char *
make_absolute_path(const char *path)
{
    char *result;

    if (path == nullptr)
        return nullptr;

    if (is_absolute_path(path)) {
        result = strdup(path);
        if (result == nullptr)
            ABSOLUTE_PATH_OOM();
    } else {
        size_t buffer_size = MAXQZPATH;
        char *cwd;

        for (;;) {
            cwd = (char *) malloc(buffer_size);
            if (cwd == nullptr)
                ABSOLUTE_PATH_OOM();
            if (getcwd(cwd, buffer_size) != nullptr)
                break;
            if (errno != ERANGE) {
                int saved_errno = errno;
                free(cwd);
                errno = saved_errno;
                ABSOLUTE_PATH_CWD_FAILED();
            }
            free(cwd);
            buffer_size *= 2;
        }

        size_t length = strlen(cwd) + strlen(path) + 2;
        result = (char *) malloc(length);
        if (result == nullptr) {
            free(cwd);
            ABSOLUTE_PATH_OOM();
        }
        qz_snprintf(result, length, "%s/%s", cwd, path);
        free(cwd);
    }

    canonicalize_path(result);
    return result;
}

bool
get_home_path(char *ret_path)
{
    /*
     * The user's application-data directory: APPDATA when it is set, else the POSIX
     * equivalent, $XDG_CONFIG_HOME or $HOME/.config (the home directory from the password
     * database when HOME is not set).
     */
    const char *appdata = getenv("APPDATA");
    if (appdata != nullptr && appdata[0] != '\0') {
        qz_snprintf(ret_path, MAXQZPATH, "%s/norvexdb", appdata);
        return true;
    }
    const char *config_home = getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/') {
        qz_snprintf(ret_path, MAXQZPATH, "%s/norvexdb", config_home);
        return true;
    }
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        struct passwd *entry = getpwuid(geteuid());
        if (entry == nullptr)
            return false;
        home = entry->pw_dir;
    }
    qz_snprintf(ret_path, MAXQZPATH, "%s/.config/norvexdb", home);
    return true;
}

/*
 * The installation directory target_path would be if the tree holding the running
 * executable were installed at the compiled-in prefix: the part of target_path beyond its
 * common prefix with bin_path is put in place of the same part of the executable's
 * directory. When the executable's directory does not end like bin_path (a program run
 * from elsewhere), the compiled-in target_path is used as it is.
 */
static void
make_relative_path(char *ret_path, const char *target_path, const char *bin_path,
                   const char *my_exec_path)
{
    /* The common prefix must end on a separator in both: "/usr/lib" vs "/usr/libexec". */
    size_t prefix_length = 0;
    for (size_t i = 0; target_path[i] != '\0' && bin_path[i] != '\0'; i++) {
        if (IS_DIR_SEP(target_path[i]) && IS_DIR_SEP(bin_path[i]))
            prefix_length = i + 1;
        else if (target_path[i] != bin_path[i])
            break;
    }

    if (prefix_length > 0) {
        size_t tail_length = strlen(bin_path) - prefix_length;

        strlcpy(ret_path, my_exec_path, MAXQZPATH);
        trim_directory(ret_path);
        canonicalize_path(ret_path);

        size_t exec_dir_length = strlen(ret_path);
        if (exec_dir_length > tail_length) {
            size_t tail_start = exec_dir_length - tail_length;

            if (IS_DIR_SEP(ret_path[tail_start - 1]) &&
                strcmp(ret_path + tail_start, bin_path + prefix_length) == 0) {
                ret_path[tail_start] = '\0';
                trim_trailing_separator(ret_path);
                join_path_components(ret_path, ret_path, target_path + prefix_length);
                canonicalize_path(ret_path);
                return;
            }
        }
    }

    strlcpy(ret_path, target_path, MAXQZPATH);
    canonicalize_path(ret_path);
}

#define INSTALL_DIR(relative) QZ_INSTALL_PREFIX "/" relative
#define INSTALL_BINDIR INSTALL_DIR(QZ_BINDIR)

void
get_share_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_SHAREDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_etc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_SYSCONFDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_include_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_INCLUDEDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_pkginclude_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_PKGINCLUDEDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_includeserver_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_INCLUDEDIRSERVER), INSTALL_BINDIR,
                       my_exec_path);
}

void
get_lib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_LIBDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_pkglib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_PKGLIBDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_locale_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_LOCALEDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_doc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_DOCDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_html_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_HTMLDIR), INSTALL_BINDIR, my_exec_path);
}

void
get_man_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INSTALL_DIR(QZ_MANDIR), INSTALL_BINDIR, my_exec_path);
}
