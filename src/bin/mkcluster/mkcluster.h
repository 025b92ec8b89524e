/*
 * mkcluster.h
 *    The cluster initialisation program: the settings that the command line decides and
 *    every step reads, and the steps themselves.
 *
 * The program runs once per cluster. Its entry routine reads the options into the settings
 * below, checks them, resolves the locale, encoding and text-search configuration, and then
 * builds the data directory step by step: directories and version files, probing the limits
 * the server starts with, the configuration files, the bootstrap run of the server and the
 * single-user run that completes the catalogs. Any failure ends the program with status 1,
 * and an exit routine removes what this run created (unless the user asked to keep it).
 *
 * Steps report on standard output as a text ending in " ... " and then "ok"; diagnostics
 * go to standard error through the client logging routine.
 */
#ifndef MKCLUSTER_H
#define MKCLUSTER_H

#include <cstdio>

#include "client_support/option_utils.h"
#include "client_support/simple_list.h"

struct ZkTextBuffer;

/* ---------------------------------------------------------------------------------------
 * Settings decided by the command line (driver.cpp)
 * --------------------------------------------------------------------------------------- */

extern const char *progname;

extern char *data_directory;        /* canonical form */
extern char *data_directory_native; /* as given, for the closing instructions */
extern char *wal_directory;         /* -X, or null: the log stays inside the data directory */
extern char *share_directory;
extern char *superuser_name;
extern char *superuser_password;
extern const char *auth_method_local;
extern const char *auth_method_host;

extern char *locale_all;
extern char *lc_collate;
extern char *lc_ctype;
extern char *lc_monetary;
extern char *lc_numeric;
extern char *lc_time;
extern char *lc_messages;
extern char locale_provider; /* 'c' libc, 'b' builtin, 'i' icu */
extern char *provider_locale;
extern char *icu_rules;

extern char *encoding_name; /* -E */
extern int encoding_id;     /* the chosen encoding */
extern char *text_search_config;

extern bool data_checksums;
extern bool debug_mode;
extern int wal_segment_size_mb;
extern char *extra_server_options;
extern StringList setting_override_names;
extern StringList setting_override_values;


extern char server_program_path[];  /* MAXQZPATH */
extern char information_schema_version[];

/* The input files of the share directory. */
extern char *bki_file;
extern char *hba_sample_file;
extern char *ident_sample_file;
extern char *config_sample_file;
extern char *snowball_file;
extern char *information_schema_file;
extern char *features_file;
extern char *system_constraints_file;
extern char *system_functions_file;
extern char *system_views_file;

/* Probed values and the chosen zone (config_files.cpp). */
extern int probed_connections;
extern int probed_autovacuum_slots;
extern int probed_buffers;
extern const char *dynamic_shared_memory_type;
extern const char *default_time_zone;

/*
 * Failures writing to a child's standard input: the step goes on, and its report ends the
 * program with the saved error.
 */
extern bool output_failed;
extern int output_errno;

/* Runs the program; its exit status. */
int mkcluster_main(int argc, char *argv[]);

/* The options' checks and derived values, separated from the parsing for the tests. */
bool is_absolute_path(const char *path);
void format_information_schema_version(const char *version, char *result, size_t size);

/* The command that starts a server on the new cluster, with qz_ctl beside this program. */
void print_closing_instructions(const char *argv0);

/* Ends a step: "caught signal", a deferred write failure, or "ok". */
void report_step_ok(void);

/* Logs an error (with optional detail and hint) and ends the program with status 1. */
[[noreturn]] void exit_with_error(const char *fmt, ...) qz_attribute_printf(1, 2);
#define log_error(...) fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, __VA_ARGS__)
#define log_warning(...) fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, __VA_ARGS__)
#define log_info(...) fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, __VA_ARGS__)
#define log_detail(...) fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL, __VA_ARGS__)
#define log_hint(...) fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, __VA_ARGS__)

/* ---------------------------------------------------------------------------------------
 * Text files as arrays of lines, each with its newline (bootstrap.cpp)
 * --------------------------------------------------------------------------------------- */

/* The lines of a file in a null-terminated array; ends the program when it cannot be read. */
char **read_text_lines(const char *path);
/* Writes the lines to path and frees them; ends the program on any failure. */
void write_text_lines(const char *path, char **lines);
void free_text_lines(char **lines);
/* Replaces the first occurrence of token in each line; returns the (possibly moved) array. */
char **substitute_token_in_lines(char **lines, const char *token, const char *replacement);
/* value in single quotes with quotes and backslashes doubled; a new string. */
char *quote_for_bootstrap(const char *value);

/* ---------------------------------------------------------------------------------------
 * Configuration files and limits (config_files.cpp)
 * --------------------------------------------------------------------------------------- */

void probe_server_limits(void);
bool probe_one_configuration(int connections, int autovacuum_slots, int buffers);
void write_config_files(void);
char **set_config_line(char **lines, const char *name, const char *value, bool as_comment);
bool config_value_needs_quoting(const char *value);
char *format_wal_size(int segment_count);

typedef enum DateOrder
{
    DATE_ORDER_YMD,
    DATE_ORDER_DMY,
    DATE_ORDER_MDY,
} DateOrder;

DateOrder detect_date_order(const char *time_locale);

/* ---------------------------------------------------------------------------------------
 * Locale, encoding, text search and time zone (locale_setup.cpp, time_zone.cpp)
 * --------------------------------------------------------------------------------------- */

void choose_locale_and_encoding(void);
void resolve_locale_settings(void);
char *canonicalize_locale_name(int category, const char *name);
bool encoding_matches_locale(const char *locale, int encoding);
bool encoding_usable_with_icu(int encoding);
char *icu_locale_to_language_tag(const char *locale);
void icu_check_language(const char *locale);
const char *text_search_config_for_locale(const char *ctype);
void choose_text_search_config(void);

const char *choose_default_time_zone(const char *share_dir);
const char *detect_system_time_zone(void);
bool zone_is_usable(const char *name);

/* ---------------------------------------------------------------------------------------
 * Bootstrap and catalog set-up (bootstrap.cpp)
 * --------------------------------------------------------------------------------------- */

void run_bootstrap_script(void);
void run_post_bootstrap(void);
/* Builds the single-user script into buffer (what run_post_bootstrap sends). */
void build_post_bootstrap_statements(FILE *stream);

#endif /* MKCLUSTER_H */
