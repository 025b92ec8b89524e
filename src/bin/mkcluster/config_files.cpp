/*
 * config_files.cpp
 *    The new cluster's starting configuration: the largest connection and shared-buffer
 *    counts the server can start with here (found by running it in check mode with trial
 *    values, largest first), the time zone, and the files written from the share
 *    directory's samples: norvexdb.conf, norvexdb.auto.conf, qz_hba.conf and qz_ident.conf.
 *
 * A configuration file is handled as an array of lines, each with its newline. Replacing a
 * setting keeps the sample's layout: the name's letter case as the sample writes it, and the
 * sample's trailing comment at its display column.
 */
#include "qz_frontend.h"

#include <cctype>
#include <clocale>
#include <ctime>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "common/file_perm.h"
#include "common/logging.h"
#include "libzk-fe.h"
#include "mkcluster.h"
#include "client_support/shell_quote.h"

int probed_connections = 10;
int probed_autovacuum_slots = 16;
int probed_buffers = 50;
const char *dynamic_shared_memory_type = "windows";
const char *default_time_zone;

static const int trial_connections[] = {100, 50, 40, 30, 20};
static const int trial_buffers[] = {16384, 8192, 4096, 3584, 3072, 2560, 2048, 1536, 1000, 900,
                                    800,   700,  600,  500,  400,  300,  200,  100,  50};

#define DEVNULL "/dev/null"

bool
probe_one_configuration(int connections, int autovacuum_slots, int buffers)
{
    ZkTextBuffer *command = ZKbufferCreate();

    append_shell_quoted(command, server_program_path);
    ZKbufferAppendPrintf(command,
                         " --check %s %s -c max_connections=%d -c autovacuum_worker_slots=%d "
                         "-c shared_buffers=%d -c dynamic_shared_memory_type=%s",
                         "-F -c log_checkpoints=false", extra_server_options, connections,
                         autovacuum_slots, buffers, dynamic_shared_memory_type);
    const StringListCell *value = setting_override_values.head;
    for (const StringListCell *name = setting_override_names.head; name != nullptr;
         name = name->next, value = value->next) {
        /* The name is quoted with its "=" so that neither part can change the command. */
        char *assignment = psprintf("%s=%s", name->text, value->text);
        ZKbufferAppendText(command, " -c ");
        append_shell_quoted(command, assignment);
        fe_free(assignment);
    }
    ZKbufferAppendPrintf(command, " < \"%s\" > \"%s\" 2>&1", DEVNULL, DEVNULL);
    if (ZKbufferBroken(command)) {
        qz_fprintf(stderr, _("out of memory\n"));
        exit(1);
    }

    fflush(nullptr);
    bool started = qzwin32_system(command->data) == 0;
    ZKbufferDestroy(command);
    return started;
}

/* The size of count 8 kB buffers, in MB when it is a whole number of them. */
static char *
format_buffer_size(int count, bool whole_megabytes)
{
    if (whole_megabytes)
        return psprintf("%dMB", count * 8 / 1024);
    return psprintf("%dkB", count * 8);
}

void
probe_server_limits(void)
{
    qz_printf(_("selecting dynamic shared memory implementation ... "));
    fflush(stdout);
    qz_printf("%s\n", dynamic_shared_memory_type);

    qz_printf(_("selecting default \"max_connections\" ... "));
    fflush(stdout);
    int accepted_buffers = 0;
    bool found = false;
    for (int connections : trial_connections) {
        probed_connections = connections;
        probed_autovacuum_slots = connections / 6;
        if (probe_one_configuration(connections, probed_autovacuum_slots, connections * 10)) {
            accepted_buffers = connections * 10;
            found = true;
            break;
        }
    }
    if (!found)
        accepted_buffers = 0;
    qz_printf("%d\n", probed_connections);

    qz_printf(_("selecting default \"shared_buffers\" ... "));
    fflush(stdout);
    probed_buffers = trial_buffers[lengthof(trial_buffers) - 1];
    for (int buffers : trial_buffers) {
        if (buffers <= accepted_buffers) {
            probed_buffers = accepted_buffers;
            break;
        }
        if (probe_one_configuration(probed_connections, probed_autovacuum_slots, buffers)) {
            probed_buffers = buffers;
            break;
        }
    }
    char *size = format_buffer_size(probed_buffers, (probed_buffers * 8) % 1024 == 0);
    qz_printf("%s\n", size);
    fe_free(size);

    qz_printf(_("selecting default time zone ... "));
    fflush(stdout);
    default_time_zone = choose_default_time_zone(share_directory);
    qz_printf("%s\n", default_time_zone != nullptr ? default_time_zone : "GMT");
}

bool
config_value_needs_quoting(const char *value)
{
    const unsigned char *p = (const unsigned char *) value;

    if (*p == '\0')
        return true;
    if (isascii(*p) && isalpha(*p)) {
        for (; *p != '\0'; p++) {
            if (!isascii(*p) || !isalnum(*p))
                return true;
        }
        return false;
    }
    if (isascii(*p) && isdigit(*p)) {
        while (isascii(*p) && isdigit(*p))
            p++;
        for (; *p != '\0'; p++) {
            if (!isascii(*p) || !isalpha(*p))
                return true;
        }
        return false;
    }
    return true;
}

char *
format_wal_size(int segment_count)
{
    int megabytes = segment_count * wal_segment_size_mb;

    if (megabytes % 1024 == 0)
        return psprintf("%dGB", megabytes / 1024);
    return psprintf("%dMB", megabytes);
}

static size_t
line_count(char **lines)
{
    size_t count = 0;

    while (lines[count] != nullptr)
        count++;
    return count;
}

/* The display column of position end of line, with tab stops every 8 columns. */
static size_t
display_column(const char *line, const char *end)
{
    size_t column = 0;

    for (const char *p = line; p < end; p++)
        column = *p == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

char **
set_config_line(char **lines, const char *name, const char *value, bool as_comment)
{
    ZkTextBuffer *new_line = ZKbufferCreate();
    size_t name_length = strlen(name);

    if (as_comment)
        ZKbufferAppendChar(new_line, '#');
    ZKbufferAppendPrintf(new_line, "%s = ", name);
    if (config_value_needs_quoting(value)) {
        ZKbufferAppendChar(new_line, '\'');
        for (const char *p = value; *p != '\0'; p++) {
            if (*p == '\'' || *p == '\\')
                ZKbufferAppendChar(new_line, *p);
            ZKbufferAppendChar(new_line, *p);
        }
        ZKbufferAppendChar(new_line, '\'');
    } else {
        ZKbufferAppendText(new_line, value);
    }

    size_t count = line_count(lines);
    for (size_t i = 0; i < count; i++) {
        const char *p = lines[i];
        while (*p == '#' || *p == ' ' || *p == '\t')
            p++;
        if (qz_strncasecmp(p, name, name_length) != 0)
            continue;
        const char *name_in_line = p;
        p += name_length;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != '=')
            continue;

        /* Keep the sample's spelling of the name. */
        memcpy(new_line->data + (as_comment ? 1 : 0), name_in_line, name_length);

        const char *comment = strrchr(p, '#');
        if (comment != nullptr) {
            size_t target = display_column(lines[i], comment);
            size_t column = new_line->len;
            if (column >= target) {
                ZKbufferAppendChar(new_line, ' ');
            } else {
                while ((column / 8 + 1) * 8 <= target) {
                    ZKbufferAppendChar(new_line, '\t');
                    column = (column / 8 + 1) * 8;
                }
                for (; column < target; column++)
                    ZKbufferAppendChar(new_line, ' ');
            }
            ZKbufferAppendText(new_line, comment);
        } else {
            ZKbufferAppendChar(new_line, '\n');
        }
        fe_free(lines[i]);
        lines[i] = fe_strdup(new_line->data);
        ZKbufferDestroy(new_line);
        return lines;
    }

    ZKbufferAppendChar(new_line, '\n');
    lines = (char **) fe_realloc(lines, (count + 2) * sizeof(char *));
    lines[count] = fe_strdup(new_line->data);
    lines[count + 1] = nullptr;
    ZKbufferDestroy(new_line);
    return lines;
}

DateOrder
detect_date_order(const char *time_locale)
{
    const char *current = setlocale(LC_TIME, nullptr);
    if (current == nullptr)
        exit_with_error("_wsetlocale() failed");
    char *saved = fe_strdup(current);

    char text[128] = "";
    size_t length = 0;
    if (qzwin32_setlocale(LC_TIME, time_locale) != nullptr) {
        struct tm date = {};
        date.tm_year = 2033 - 1900;
        date.tm_mon = 10;
        date.tm_mday = 22;
        length = strftime(text, sizeof(text), "%x", &date);
    }
    if (setlocale(LC_TIME, saved) == nullptr)
        exit_with_error("failed to restore old locale");
    fe_free(saved);

    const char *month = strstr(text, "11");
    const char *day = strstr(text, "22");
    const char *year = strstr(text, "33");
    if (length == 0 || month == nullptr || day == nullptr || year == nullptr)
        return DATE_ORDER_MDY;
    if (year < month && month < day)
        return DATE_ORDER_YMD;
    if (day < month)
        return DATE_ORDER_DMY;
    return DATE_ORDER_MDY;
}

static void
set_file_mode(const char *path)
{
    if (chmod(path, qz_file_create_mode) != 0)
        exit_with_error("could not change permissions of \"%s\": %m", path);
}

static char *
data_file(const char *name)
{
    return psprintf("%s/%s", data_directory, name);
}

static char **
set_config_value(char **lines, const char *name, const char *value)
{
    return set_config_line(lines, name, value, false);
}

static void
write_server_config(void)
{
    char **lines = read_text_lines(config_sample_file);
    char buffer[64];

    qz_snprintf(buffer, sizeof(buffer), "%d", probed_connections);
    lines = set_config_value(lines, "max_connections", buffer);
    qz_snprintf(buffer, sizeof(buffer), "%d", probed_autovacuum_slots);
    lines = set_config_value(lines, "autovacuum_worker_slots", buffer);
    char *size = format_buffer_size(probed_buffers, probed_buffers % 128 == 0);
    lines = set_config_value(lines, "shared_buffers", size);
    fe_free(size);

    lines = set_config_value(lines, "lc_messages", lc_messages);
    lines = set_config_value(lines, "lc_monetary", lc_monetary);
    lines = set_config_value(lines, "lc_numeric", lc_numeric);
    lines = set_config_value(lines, "lc_time", lc_time);

    static const char *const date_styles[] = {"iso, ymd", "iso, dmy", "iso, mdy"};
    lines = set_config_value(lines, "datestyle", date_styles[detect_date_order(lc_time)]);

    char *search_config = psprintf("qz_catalog.%s", text_search_config);
    lines = set_config_value(lines, "default_text_search_config", search_config);
    fe_free(search_config);

    if (default_time_zone != nullptr) {
        lines = set_config_value(lines, "timezone", default_time_zone);
        lines = set_config_value(lines, "log_timezone", default_time_zone);
    }
    lines = set_config_value(lines, "dynamic_shared_memory_type", dynamic_shared_memory_type);

    char *wal_size = format_wal_size(5);
    lines = set_config_value(lines, "min_wal_size", wal_size);
    fe_free(wal_size);
    wal_size = format_wal_size(64);
    lines = set_config_value(lines, "max_wal_size", wal_size);
    fe_free(wal_size);

    lines = set_config_line(lines, "unix_socket_directories", "", true);
    lines = set_config_line(lines, "port", "5432", true);
    lines = set_config_line(lines, "update_process_title", "off", true);

    if ((strcmp(auth_method_local, "md5") == 0 &&
         strcmp(auth_method_host, "scram-sha-256") != 0) ||
        (strcmp(auth_method_host, "md5") == 0 &&
         strcmp(auth_method_local, "scram-sha-256") != 0))
        lines = set_config_value(lines, "password_encryption", "md5");

    /* Log files get group read access exactly when the cluster's files may. */
    if (qz_dir_create_mode == QZ_DIR_MODE_OWNER)
        lines = set_config_value(lines, "log_file_mode", "0640");

    const StringListCell *value = setting_override_values.head;
    for (const StringListCell *name = setting_override_names.head; name != nullptr;
         name = name->next, value = value->next)
        lines = set_config_value(lines, name->text, value->text);

    char *path = data_file("norvexdb.conf");
    write_text_lines(path, lines);
    set_file_mode(path);
    fe_free(path);
}

static void
write_auto_config(void)
{
    char **lines = (char **) fe_malloc(3 * sizeof(char *));

    lines[0] = fe_strdup("# Do not edit this file manually!\n");
    lines[1] = fe_strdup("# It will be overwritten by the ALTER SYSTEM command.\n");
    lines[2] = nullptr;
    char *path = data_file("norvexdb.auto.conf");
    write_text_lines(path, lines);
    set_file_mode(path);
    fe_free(path);
}

/* Removes the first occurrence of marker from each line; the lines themselves stay. */
static void
remove_marker(char **lines, const char *marker)
{
    size_t marker_length = strlen(marker);

    for (char **line = lines; *line != nullptr; line++) {
        char *found = strstr(*line, marker);
        if (found != nullptr)
            memmove(found, found + marker_length, strlen(found + marker_length) + 1);
    }
}

static bool
ipv6_loopback_usable(void)
{
    struct addrinfo hints = {};
    struct addrinfo *result = nullptr;

    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    if (getaddrinfo("::1", nullptr, &hints, &result) != 0)
        return false;
    freeaddrinfo(result);
    return true;
}

static void
write_access_files(void)
{
    char **lines = read_text_lines(hba_sample_file);

    remove_marker(lines, "@remove-line-for-nolocal@");
    if (!ipv6_loopback_usable()) {
        lines = substitute_token_in_lines(lines, "host    all             all             ::1",
                                          "#host    all             all             ::1");
        lines = substitute_token_in_lines(lines,
                                          "host    replication     all             ::1",
                                          "#host    replication     all             ::1");
    }
    lines = substitute_token_in_lines(lines, "@authmethodhost@", auth_method_host);
    lines = substitute_token_in_lines(lines, "@authmethodlocal@", auth_method_local);
    bool trusting = strcmp(auth_method_local, "trust") == 0 ||
                    strcmp(auth_method_host, "trust") == 0;
    lines = substitute_token_in_lines(
        lines, "@authcomment@",
        trusting ? "# CAUTION: Configuring the system for local \"trust\" authentication\n"
                   "# allows any local user to connect as any NorvexDB user, including\n"
                   "# the database superuser.  If you do not trust all your local users,\n"
                   "# use another authentication method.\n"
                 : "");
    char *path = data_file("qz_hba.conf");
    write_text_lines(path, lines);
    set_file_mode(path);
    fe_free(path);

    lines = read_text_lines(ident_sample_file);
    path = data_file("qz_ident.conf");
    write_text_lines(path, lines);
    set_file_mode(path);
    fe_free(path);
}

void
write_config_files(void)
{
    qz_printf(_("creating configuration files ... "));
    fflush(stdout);

    write_server_config();
    write_auto_config();
    write_access_files();

    report_step_ok();
}

void
write_text_lines(const char *path, char **lines)
{
    FILE *stream = qzwin32_fopen(path, "w");

    if (stream == nullptr)
        exit_with_error("could not open file \"%s\" for writing: %m", path);
    for (char **line = lines; *line != nullptr; line++) {
        if (fputs(*line, stream) < 0)
            exit_with_error("could not write file \"%s\": %m", path);
    }
    if (fclose(stream) != 0)
        exit_with_error("could not close file \"%s\": %m", path);
    free_text_lines(lines);
}
