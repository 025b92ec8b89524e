/*
 * ps_status.cpp
 *    The process title, kept in a 256-byte buffer: the fixed part ("norvex: ", the cluster
 *    name when set, the process description), then the activity, then an optional suffix.
 *
 * Publishing: process-inspection tools show a process's argument area, so the title is
 * written into the storage of the program's original arguments (and of the environment
 * strings that follow them, which are moved elsewhere first). save_ps_display_args hands
 * the program a copy of its arguments so that nothing else reads that storage again.
 *
 * Invariants: ps_buffer is NUL-terminated at current_length <= 255; fixed_length <=
 * current_length; suffix_start is 0 or the length of the title without its suffix.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#define PS_BUFFER_SIZE 256
#define PS_MAX_LENGTH (PS_BUFFER_SIZE - 1)

extern char **environ;

bool update_process_title = false;

static char ps_buffer[PS_BUFFER_SIZE];
static size_t fixed_length = 0;
static size_t current_length = 0;
static size_t suffix_start = 0;

static int saved_argc = 0;
static char **saved_argv = nullptr;

/* The storage the title is published in; null when there is none. */
static char *ps_area = nullptr;
static size_t ps_area_size = 0;

/* Copies a NULL-terminated vector of strings into fresh storage of the C library. */
static char **
copy_string_vector(char **vector, int count)
{
    char **copy = (char **) malloc(sizeof(char *) * (count + 1));

    if (copy == nullptr) {
        write_stderr("out of memory\n");
        exit(1);
    }
    for (int i = 0; i < count; i++) {
        copy[i] = strdup(vector[i]);
        if (copy[i] == nullptr) {
            write_stderr("out of memory\n");
            exit(1);
        }
    }
    copy[count] = nullptr;
    return copy;
}

char **
save_ps_display_args(int argc, char **argv)
{
    saved_argc = argc;
    saved_argv = argv;
    ps_area = nullptr;
    ps_area_size = 0;
    if (argc <= 0 || argv == nullptr || argv[0] == nullptr)
        return argv;

    /* The argument strings, and the environment strings right after them, lie end to end. */
    char *end_of_area = argv[0] + strlen(argv[0]);
    for (int i = 1; i < argc && argv[i] == end_of_area + 1; i++)
        end_of_area = argv[i] + strlen(argv[i]);

    int environ_count = 0;
    while (environ[environ_count] != nullptr)
        environ_count++;
    bool environment_in_area = environ_count > 0 && environ[0] == end_of_area + 1;
    if (environment_in_area) {
        for (int i = 0; i < environ_count && environ[i] == end_of_area + 1; i++)
            end_of_area = environ[i] + strlen(environ[i]);
        environ = copy_string_vector(environ, environ_count);
    }

    ps_area = argv[0];
    ps_area_size = (size_t) (end_of_area - argv[0]) + 1;

    saved_argv = copy_string_vector(argv, argc);
    return saved_argv;
}

/* Shows the title: in the argument area, cut to its size, the rest of the area cleared. */
static void
publish_title(void)
{
    if (ps_area == nullptr)
        return;
    size_t length = Min(current_length, ps_area_size - 1);
    memcpy(ps_area, ps_buffer, length);
    memset(ps_area + length, '\0', ps_area_size - length);
}

static bool
may_change_title(void)
{
    return IsUnderOverhold && update_process_title;
}

void
init_ps_display(const char *fixed_part)
{
    if (fixed_part == nullptr)
        fixed_part = GetBackendTypeDesc(MyBackendType);
    if (!IsUnderOverhold || saved_argv == nullptr)
        return;

    if (cluster_name == nullptr || cluster_name[0] == '\0')
        qz_snprintf(ps_buffer, PS_BUFFER_SIZE, "norvex: %s ", fixed_part);
    else
        qz_snprintf(ps_buffer, PS_BUFFER_SIZE, "norvex: %s: %s ", cluster_name, fixed_part);
    fixed_length = strlen(ps_buffer);
    current_length = fixed_length;
    suffix_start = 0;

    /* Every process publishes its title once, even with updates off. */
    bool saved_update = update_process_title;
    update_process_title = true;
    set_ps_display("");
    update_process_title = saved_update;
}

void
set_ps_display_with_len(const char *activity, size_t len)
{
    if (!may_change_title())
        return;

    suffix_start = 0;
    size_t room = PS_MAX_LENGTH - fixed_length;
    size_t copied = Min(len, room);
    memcpy(ps_buffer + fixed_length, activity, copied);
    current_length = fixed_length + copied;
    ps_buffer[current_length] = '\0';
    publish_title();
}

void
set_ps_display_suffix(const char *suffix)
{
    if (!may_change_title())
        return;

    /* A new suffix replaces the old one. */
    if (suffix_start > 0) {
        current_length = suffix_start;
        ps_buffer[current_length] = '\0';
    } else {
        suffix_start = current_length;
    }

    size_t length = strlen(suffix);
    if (current_length + 1 + length <= PS_MAX_LENGTH) {
        ps_buffer[current_length] = ' ';
        memcpy(ps_buffer + current_length + 1, suffix, length);
        current_length += 1 + length;
    } else if (current_length < PS_MAX_LENGTH) {
        ps_buffer[current_length] = ' ';
        memcpy(ps_buffer + current_length + 1, suffix, PS_MAX_LENGTH - current_length - 1);
        current_length = PS_MAX_LENGTH;
    }
    ps_buffer[current_length] = '\0';
    publish_title();
}

void
set_ps_display_remove_suffix(void)
{
    if (!may_change_title() || suffix_start == 0)
        return;

    current_length = suffix_start;
    ps_buffer[current_length] = '\0';
    suffix_start = 0;
    publish_title();
}

const char *
get_ps_display(int *displen)
{
    *displen = (int) (current_length - fixed_length);
    return ps_buffer + fixed_length;
}
