/*
 * option_utils.cpp
 *    Command-line helpers shared by the client programs.
 */
#include "qz_frontend.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "client_support/option_utils.h"
#include "common/logging.h"
#include "port/path.h"

void
handle_help_and_version_options(int argc, char *argv[], const char *fixed_progname,
                                HelpRoutine usage)
{
    if (argc < 2)
        return;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
        usage(get_progname(argv[0]));
        exit(0);
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        qz_printf("%s (NorvexDB) " QZ_VERSION "\n", fixed_progname);
        exit(0);
    }
}

bool
parse_int_option_in_range(const char *optarg, const char *optname, int min_range,
                          int max_range, int *result)
{
    char *end;

    errno = 0;
    long value = strtol(optarg, &end, 10);

    while (*end != '\0' && isspace((unsigned char) *end))
        end++;
    if (*end != '\0') {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("invalid value \"%s\" for option %s"),
                       optarg, optname);
        return false;
    }
    if (errno == ERANGE || value < min_range || value > max_range) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("%s must be in range %d..%d"), optname,
                       min_range, max_range);
        return false;
    }
    if (result != nullptr)
        *result = (int) value;
    return true;
}

bool
parse_data_sync_method(const char *optarg, DataDirSyncMethod *sync_method)
{
    if (strcmp(optarg, "fsync") == 0) {
        *sync_method = DATA_DIR_SYNC_METHOD_FSYNC;
        return true;
    }
    if (strcmp(optarg, "syncfs") == 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("this build does not support sync method \"%s\""), "syncfs");
        return false;
    }
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("unrecognized sync method: %s"), optarg);
    return false;
}

void
parse_compress_option_string(const char *option, char **algorithm, char **detail)
{
    char *end;
    long level = strtol(option, &end, 10);

    if (*end == '\0') {
        /* A bare number is the gzip level of older command lines; 0 turns compression off. */
        if (level == 0) {
            *algorithm = fe_strdup("none");
            *detail = nullptr;
        } else {
            *algorithm = fe_strdup("gzip");
            *detail = fe_strdup(option);
        }
        return;
    }

    const char *colon = strchr(option, ':');
    if (colon == nullptr) {
        *algorithm = fe_strdup(option);
        *detail = nullptr;
    } else {
        *algorithm = fe_strndup(option, (size_t) (colon - option));
        *detail = fe_strdup(colon + 1);
    }
}
