/*
 * client_support/option_utils.h
 *    What every client program does while reading its command line: the common answer to
 *    --help and --version, integer options with a range, the data-synchronisation method
 *    and the split of a compression option into an algorithm and its detail.
 */
#ifndef CLIENT_SUPPORT_OPTION_UTILS_H
#define CLIENT_SUPPORT_OPTION_UTILS_H

#include "qz_frontend.h"

/* Data-synchronisation methods; only flushing each file is available in this build. */
typedef enum DataDirSyncMethod
{
    DATA_DIR_SYNC_METHOD_FSYNC = 0,
    DATA_DIR_SYNC_METHOD_SYNCFS = 1,
} DataDirSyncMethod;

typedef void (*HelpRoutine)(const char *progname);

/*
 * When the first argument is "--help" or "-?", calls usage with the program's base name and
 * exits 0; when it is "--version" or "-V", prints the version line of fixed_progname and
 * exits 0. Only the first argument is looked at.
 */
void handle_help_and_version_options(int argc, char *argv[], const char *fixed_progname,
                                     HelpRoutine usage);

/*
 * Parses a decimal integer option in [min_range, max_range]; logs an error naming the option
 * and returns false when the text is not a number or out of range.
 */
bool parse_int_option_in_range(const char *optarg, const char *optname, int min_range,
                               int max_range, int *result);

/* "fsync" is the only method; anything else is logged and refused. */
bool parse_data_sync_method(const char *optarg, DataDirSyncMethod *sync_method);

/*
 * Splits a compression option into a new algorithm name and a new detail text (or null):
 * a bare integer is a gzip level (0: "none"), "algorithm:detail" is split at the first ":",
 * anything else is an algorithm name alone. Neither part is validated here.
 */
void parse_compress_option_string(const char *option, char **algorithm, char **detail);

#endif /* CLIENT_SUPPORT_OPTION_UTILS_H */
