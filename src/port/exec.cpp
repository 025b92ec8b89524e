/*
 * exec.cpp
 *    Finding the running program and its sibling programs, checking a sibling's version
 *    line, reading the first output line of a command, and setting up message translation
 *    from the program's location.
 *
 * Relies on: the path routines (canonical form, installation directories), popen, the
 * line reader, realpath and the kernel's link /proc/self/exe, which names the running
 * program; argv0 and PATH are searched only when that link cannot be read.
 *
 * Nothing here raises an error: the server reports at LOG level, client programs write
 * the message to standard error, and every routine returns its outcome. Paths found here
 * are absolute, canonical and free of symbolic links, so the installation directories
 * derived from them are those of the real installation tree.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <clocale>
#include <sys/personality.h>

#include "common/line_input.h"

/*
 * log_error(code, fmt, ...): LOG in the server; in client programs the translated message
 * and a newline on standard error, with errno kept for "%m".
 */
#ifndef QZ_FRONTEND
#define log_error(code, ...) ereport(LOG, code, errmsg(__VA_ARGS__))
#else
static void log_error_fe(const char *fmt, ...) qz_attribute_printf(1, 2);

static void
log_error_fe(const char *fmt, ...)
{
    int saved_errno = errno;
    const char *translated = _(fmt);
    va_list args;

    va_start(args, fmt);
    errno = saved_errno;
    qz_vfprintf(stderr, translated, args);
    va_end(args);
    fputs("\n", stderr);
    errno = saved_errno;
}
#define log_error(code, ...) log_error_fe(__VA_ARGS__)
#endif

int
validate_exec(const char *path)
{
    struct stat st;

    if (stat(path, &st) < 0)
        return -1;

    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return -1;
    }

    /* Ask for the access this process has, not the owner's mode bits. */
    bool is_readable = access(path, R_OK) == 0;
    bool is_executable = access(path, X_OK) == 0;

    errno = EACCES;
    if (!is_executable)
        return -1;
    return is_readable ? 0 : -2;
}

/*
 * Replaces path (MAXQZPATH) by its absolute, canonical form with every symbolic link
 * resolved; 0, or -1 after a report.
 */
static int
normalize_exec_path(char *path)
{
    errno = 0;
    char *resolved = realpath(path, nullptr);

    if (resolved == nullptr) {
        log_error(errcode_for_file_access(),
                  "could not resolve path \"%s\" to absolute form: %m", path);
        return -1;
    }
    if (strlen(resolved) >= MAXQZPATH) {
        free(resolved);
        errno = ENAMETOOLONG;
        log_error(errcode_for_file_access(),
                  "could not resolve path \"%s\" to absolute form: %m", path);
        return -1;
    }
    strlcpy(path, resolved, MAXQZPATH);
    free(resolved);
    canonicalize_path(path);
    return 0;
}

/* The running program as the kernel knows it; false when the link cannot be read. */
static bool
read_self_exe(char *retpath)
{
    return qzreadlink("/proc/self/exe", retpath, MAXQZPATH) > 0;
}

/*
 * The running program found from argv0 alone, for a system that cannot say which file it
 * runs: a path with a directory part is where the program was started from; a bare name
 * was found along PATH, as the shell searches it (an empty entry is the current directory).
 */
static int
find_exec_from_argv0(const char *argv0, char *retpath)
{
    strlcpy(retpath, argv0, MAXQZPATH);

    if (first_dir_separator(retpath) != nullptr) {
        if (validate_exec(retpath) == 0)
            return normalize_exec_path(retpath);
        log_error(errcode(ERRCODE_WRONG_OBJECT_TYPE), "invalid binary \"%s\": %m", retpath);
        return -1;
    }

    /*
     * The current directory is not searched first: a file of the same name there would
     * otherwise decide where this installation's files are taken from.
     */
    const char *search_path = getenv("PATH");
    if (search_path != nullptr && search_path[0] != '\0') {
        const char *start = search_path;

        for (;;) {
            const char *end = first_path_var_separator(start);
            if (end == nullptr)
                end = start + strlen(start);

            char directory[MAXQZPATH];
            strlcpy(directory, start, Min((size_t) (end - start) + 1, sizeof(directory)));
            join_path_components(retpath, directory, argv0);
            canonicalize_path(retpath);

            switch (validate_exec(retpath)) {
                case 0:
                    return normalize_exec_path(retpath);
                case -2:
                    log_error(errcode(ERRCODE_WRONG_OBJECT_TYPE),
                              "could not read binary \"%s\": %m", retpath);
                    break;
                default:
                    break;
            }

            if (*end == '\0')
                break;
            start = end + 1;
        }
    }

    log_error(errcode(ERRCODE_UNDEFINED_FILE), "could not find a \"%s\" to execute", argv0);
    return -1;
}

int
find_my_exec(const char *argv0, char *retpath)
{
    /*
     * The kernel's answer comes first. argv0 is only the name the starter chose: a bare name
     * searched along PATH can find another program of the same name (another build), and
     * the children, started from the path found here, would then run that program.
     */
    if (read_self_exe(retpath))
        return normalize_exec_path(retpath);
    return find_exec_from_argv0(argv0, retpath);
}

/*
 * Appends path to command quoted for the shell: inside single quotes nothing is special,
 * and a single quote itself is closed, escaped and reopened. False when it does not fit.
 */
static bool
append_shell_quoted(char *command, size_t size, const char *path)
{
    size_t length = strlen(command);

    if (length + 1 >= size)
        return false;
    command[length++] = '\'';
    for (const char *p = path; *p != '\0'; p++) {
        if (*p == '\'') {
            if (length + 4 >= size)
                return false;
            memcpy(command + length, "'\\''", 4);
            length += 4;
        } else {
            if (length + 1 >= size)
                return false;
            command[length++] = *p;
        }
    }
    if (length + 1 >= size)
        return false;
    command[length++] = '\'';
    command[length] = '\0';
    return true;
}

int
find_other_exec(const char *argv0, const char *target, const char *versionstr, char *retpath)
{
    if (find_my_exec(argv0, retpath) < 0)
        return -1;

    /* The sibling lives in the same directory as this program. */
    *last_dir_separator(retpath) = '\0';
    canonicalize_path(retpath);
    size_t length = strlen(retpath);
    qz_snprintf(retpath + length, MAXQZPATH - length, "/%s", target);

    if (validate_exec(retpath) != 0)
        return -1;

    /*
     * The path is quoted for the shell, so that no character of an installation directory
     * ("$", "`", a quote) changes the command that runs.
     */
    char command[MAXQZPATH * 4 + 8] = "";
    if (!append_shell_quoted(command, sizeof(command), retpath))
        return -1;
    strlcat(command, " -V", sizeof(command));

    char *line = pipe_read_line(command);
    if (line == nullptr)
        return -1;

    int result = strcmp(line, versionstr) == 0 ? 0 : -2;
    pfree(line);
    return result;
}

char *
pipe_read_line(const char *cmd)
{
    /* The child must not inherit unwritten output and write it a second time. */
    fflush(nullptr);
    errno = 0;

    FILE *stream = qzwin32_popen(cmd, "r");
    if (stream == nullptr) {
        log_error(errcode(ERRCODE_SYSTEM_ERROR), "could not execute command \"%s\": %m", cmd);
        return nullptr;
    }

    errno = 0;
    char *line = qz_get_line(stream, nullptr);
    if (line == nullptr) {
        if (ferror(stream))
            log_error(errcode_for_file_access(), "could not read from command \"%s\": %m", cmd);
        else
            log_error(errcode(ERRCODE_NO_DATA), "no data was returned by command \"%s\"", cmd);
    }

    (void) pclose_check(stream);
    return line;
}

int
pclose_check(FILE *stream)
{
    int exitstatus = pclose(stream);

    if (exitstatus == 0)
        return 0;

    if (exitstatus == -1) {
        log_error(errcode(ERRCODE_SYSTEM_ERROR), "%s() failed: %m", "pclose");
    } else {
        char *reason = wait_result_to_str(exitstatus);

        log_error(errcode(ERRCODE_SYSTEM_ERROR), "%s", reason);
        pfree(reason);
    }
    return exitstatus;
}

void
set_qzlocale_qzservice(const char *argv0, const char *app)
{
    char my_exec_path[MAXQZPATH];
    char path[MAXQZPATH];

    /* The server sets its locale categories itself, one by one. */
    if (strcmp(app, "norvex-" QZ_MAJORVERSION) != 0)
        qzwin32_setlocale(LC_ALL, "");

    if (find_my_exec(argv0, my_exec_path) < 0)
        return;

    get_locale_path(my_exec_path, path);
    bindtextdomain(app, path);
    textdomain(app);
    /* Programs started from here find the same message catalogues. */
    qzwin32_setenv("QZLOCALEDIR", path, 0);

    if (getenv("QZSYSCONFDIR") == nullptr) {
        get_etc_path(my_exec_path, path);
        qzwin32_setenv("QZSYSCONFDIR", path, 1);
    }
}

int
qz_disable_aslr(void)
{
    int current = personality(0xffffffff);

    if (current == -1)
        return -1;
    return personality((unsigned long) current | ADDR_NO_RANDOMIZE) == -1 ? -1 : 0;
}
