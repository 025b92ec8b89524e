/*
 * driver.cpp
 *    The program's entry routine and step sequencer: options and their checks, the data and
 *    log directories, progress reporting, removal of a half-made cluster, the final flush to
 *    disk and the closing instructions.
 *
 * Invariants:
 *  - The exit routine removes only what this run created or emptied: a directory it made
 *    goes whole, an existing empty directory it used is emptied but stays. Nothing is removed
 *    once the success flag is set, and nothing before the directories are classified.
 *  - The stop-signal handler only records the signal; the running step finishes (or its
 *    child fails) and the next step report ends the program, so an exit never happens
 *    halfway through writing a file.
 */
#include "qz_frontend.h"

#include <cctype>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "client_support/file_sync.h"
#include "client_support/prompt.h"
#include "client_support/restricted_token.h"
#include "client_support/shell_quote.h"
#include "common/dirutils.h"
#include "common/file_perm.h"
#include "common/line_input.h"
#include "common/logging.h"
#include "common/string.h"
#include "libzk-fe.h"
#include "mb/qz_wchar.h"
#include "mkcluster.h"
#include "port/qz_getopt.h"

const char *progname;

char *data_directory;
char *data_directory_native;
char *wal_directory;
char *share_directory;
char *superuser_name;
char *superuser_password;
const char *auth_method_local;
const char *auth_method_host;

char *locale_all;
char *lc_collate;
char *lc_ctype;
char *lc_monetary;
char *lc_numeric;
char *lc_time;
char *lc_messages;
char locale_provider = 'c';
char *provider_locale;
char *icu_rules;

char *encoding_name;
int encoding_id = -1;
char *text_search_config;

bool data_checksums = true;
bool debug_mode;
int wal_segment_size_mb = 16;
char *extra_server_options = fe_strdup("");
StringList setting_override_names;
StringList setting_override_values;


char server_program_path[MAXQZPATH];
char information_schema_version[32];

char *bki_file;
char *hba_sample_file;
char *ident_sample_file;
char *config_sample_file;
char *snowball_file;
char *information_schema_file;
char *features_file;
char *system_constraints_file;
char *system_functions_file;
char *system_views_file;

bool output_failed;
int output_errno;

/* Options that only the driver reads. */
static bool no_clean;
static bool show_settings;
static bool sync_only;
static bool do_sync = true;
static bool sync_data_files = true;
static DataDirSyncMethod sync_method = DATA_DIR_SYNC_METHOD_FSYNC;
static bool no_instructions;
static bool password_prompt;
static char *password_file;
static bool auth_defaulted_to_trust;
static char program_directory[MAXQZPATH];

/* What this run created, for the exit routine. */
static bool made_new_data_directory;
static bool found_existing_data_directory;
static bool made_new_wal_directory;
static bool found_existing_wal_directory;
static bool succeeded;

static volatile sig_atomic_t caught_signal;

static const char *const local_auth_methods[] = {
    "trust", "reject", "scram-sha-256", "md5", "password", "peer", "radius", "ldap", nullptr,
};
static const char *const host_auth_methods[] = {
    "trust", "reject", "scram-sha-256", "md5", "password", "ident", "radius", "sspi", "ldap",
    "cert", nullptr,
};

static void
usage(const char *name)
{
    qz_printf(_("%s initializes a NorvexDB database cluster.\n\n"), name);
    qz_printf(_("Usage:\n"));
    qz_printf(_("  %s [OPTION]... [DATADIR]\n"), name);
    qz_printf(_("\nOptions:\n"));
    qz_printf(_("  -A, --auth=METHOD         default authentication method for local connections\n"));
    qz_printf(_("      --auth-host=METHOD    default authentication method for local TCP/IP connections\n"));
    qz_printf(_("      --auth-local=METHOD   default authentication method for local-socket connections\n"));
    qz_printf(_(" [-D, --qzdata=]DATADIR     location for this database cluster\n"));
    qz_printf(_("  -E, --encoding=ENCODING   set default encoding for new databases\n"));
    qz_printf(_("  -g, --allow-group-access  allow group read/execute on data directory\n"));
    qz_printf(_("      --icu-locale=LOCALE   set ICU locale ID for new databases\n"));
    qz_printf(_("      --icu-rules=RULES     set additional ICU collation rules for new databases\n"));
    qz_printf(_("  -k, --data-checksums      use data page checksums\n"));
    qz_printf(_("      --locale=LOCALE       set default locale for new databases\n"));
    qz_printf(_("      --lc-collate=, --lc-ctype=, --lc-messages=LOCALE\n"
                "      --lc-monetary=, --lc-numeric=, --lc-time=LOCALE\n"
                "                            set default locale in the respective category for\n"
                "                            new databases (default taken from environment)\n"));
    qz_printf(_("      --no-locale           equivalent to --locale=C\n"));
    qz_printf(_("      --builtin-locale=LOCALE\n"
                "                            set builtin locale name for new databases\n"));
    qz_printf(_("      --locale-provider={builtin|libc|icu}\n"
                "                            set default locale provider for new databases\n"));
    qz_printf(_("      --no-data-checksums   do not use data page checksums\n"));
    qz_printf(_("      --pwfile=FILE         read password for the new superuser from file\n"));
    qz_printf(_("  -T, --text-search-config=CFG\n"
                "                            default text search configuration\n"));
    qz_printf(_("  -U, --username=NAME       database superuser name\n"));
    qz_printf(_("  -W, --pwprompt            prompt for a password for the new superuser\n"));
    qz_printf(_("  -X, --waldir=WALDIR       location for the write-ahead log directory\n"));
    qz_printf(_("      --wal-segsize=SIZE    size of WAL segments, in megabytes\n"));
    qz_printf(_("\nLess commonly used options:\n"));
    qz_printf(_("  -c, --set NAME=VALUE      override default setting for server parameter\n"));
    qz_printf(_("  -d, --debug               generate lots of debugging output\n"));
    qz_printf(_("      --discard-caches      set debug_discard_caches=1\n"));
    qz_printf(_("  -L DIRECTORY              where to find the input files\n"));
    qz_printf(_("  -n, --no-clean            do not clean up after errors\n"));
    qz_printf(_("  -N, --no-sync             do not wait for changes to be written safely to disk\n"));
    qz_printf(_("      --no-sync-data-files  do not sync files within database directories\n"));
    qz_printf(_("      --no-instructions     do not print instructions for next steps\n"));
    qz_printf(_("  -s, --show                show internal settings, then exit\n"));
    qz_printf(_("      --sync-method=METHOD  set method for syncing files to disk\n"));
    qz_printf(_("  -S, --sync-only           only sync database files to disk, then exit\n"));
    qz_printf(_("\nOther options:\n"));
    qz_printf(_("  -V, --version             output version information, then exit\n"));
    qz_printf(_("  -?, --help                show this help, then exit\n"));
    qz_printf(_("\nIf the data directory is not specified, the environment variable QZDATA\n"
                "is used.\n"));
    qz_printf(_("\nReport bugs to <%s>.\n"), QZ_PACKAGE_BUGREPORT);
    qz_printf(_("%s home page: <%s>\n"), QZ_PRODUCT_NAME, QZ_PACKAGE_URL);
}

void
exit_with_error(const char *fmt, ...)
{
    va_list args;

    va_start(args, fmt);
    fe_log_message_v(QZ_LOG_ERROR, QZ_LOG_PRIMARY, fmt, args);
    va_end(args);
    exit(1);
}

[[noreturn]] static void
exit_with_help_hint(void)
{
    log_hint("Try \"%s --help\" for more information.", progname);
    exit(1);
}

bool
is_absolute_path(const char *path)
{
    if (path == nullptr)
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    return isalpha((unsigned char) path[0]) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

/*
 * "18.3" becomes "18.03.0000": up to three numbers (missing ones 0), any non-digit suffix
 * of the last one kept.
 */
void
format_information_schema_version(const char *version, char *result, size_t size)
{
    long numbers[3] = {0, 0, 0};
    const char *position = version;
    const char *suffix = "";

    for (int i = 0; i < 3; i++) {
        char *end;
        numbers[i] = strtol(position, &end, 10);
        if (*end != '.' || i == 2) {
            suffix = end;
            break;
        }
        position = end + 1;
    }
    qz_snprintf(result, size, "%02ld.%02ld.%04ld%s", numbers[0], numbers[1], numbers[2], suffix);
}

void
report_step_ok(void)
{
    if (caught_signal) {
        qz_printf(_("caught signal\n"));
        fflush(stdout);
        exit(1);
    }
    if (output_failed) {
        qz_printf(_("could not write to child process: %s\n"), qz_strerror(output_errno));
        fflush(stdout);
        exit(1);
    }
    qz_printf(_("ok\n"));
    fflush(stdout);
}

/* Records the signal and stays installed; the next step report ends the program. */
static void
stop_signal_handler(int signo)
{
    caught_signal = 1;
    signal(signo, stop_signal_handler);
}

static void
remove_partial_cluster(void)
{
    if (succeeded)
        return;

    if (no_clean) {
        if (made_new_data_directory || found_existing_data_directory)
            log_info("data directory \"%s\" not removed at user's request", data_directory);
        if (made_new_wal_directory || found_existing_wal_directory)
            log_info("WAL directory \"%s\" not removed at user's request", wal_directory);
        return;
    }

    if (made_new_data_directory) {
        log_info("removing data directory \"%s\"", data_directory);
        if (!rmtree(data_directory, true))
            log_error("failed to remove data directory");
    } else if (found_existing_data_directory) {
        log_info("removing contents of data directory \"%s\"", data_directory);
        if (!rmtree(data_directory, false))
            log_error("failed to remove contents of data directory");
    }

    if (made_new_wal_directory) {
        log_info("removing WAL directory \"%s\"", wal_directory);
        if (!rmtree(wal_directory, true))
            log_error("failed to remove WAL directory");
    } else if (found_existing_wal_directory) {
        log_info("removing contents of WAL directory \"%s\"", wal_directory);
        if (!rmtree(wal_directory, false))
            log_error("failed to remove contents of WAL directory");
    }
}

static void
check_locale_provider_option(const char *value)
{
    if (strcmp(value, "builtin") == 0)
        locale_provider = 'b';
    else if (strcmp(value, "icu") == 0)
        locale_provider = 'i';
    else if (strcmp(value, "libc") == 0)
        locale_provider = 'c';
    else
        exit_with_error("unrecognized locale provider: %s", value);
}

static void
add_setting_override(const char *assignment)
{
    const char *equals = strchr(assignment, '=');

    if (equals == nullptr) {
        log_error("-c %s requires a value", assignment);
        exit_with_help_hint();
    }
    char *name = fe_strndup(assignment, equals - assignment);
    string_list_append(&setting_override_names, name);
    string_list_append(&setting_override_values, equals + 1);
    fe_free(name);
}

static void
replace_setting(char **setting, const char *value)
{
    fe_free(*setting);
    *setting = fe_strdup(value);
}

static void
parse_options(int argc, char *argv[])
{
    static const struct option long_options[] = {
        {"qzdata", required_argument, nullptr, 'D'},
        {"encoding", required_argument, nullptr, 'E'},
        {"locale", required_argument, nullptr, 1},
        {"lc-collate", required_argument, nullptr, 2},
        {"lc-ctype", required_argument, nullptr, 3},
        {"lc-monetary", required_argument, nullptr, 4},
        {"lc-numeric", required_argument, nullptr, 5},
        {"lc-time", required_argument, nullptr, 6},
        {"lc-messages", required_argument, nullptr, 7},
        {"no-locale", no_argument, nullptr, 8},
        {"text-search-config", required_argument, nullptr, 'T'},
        {"auth", required_argument, nullptr, 'A'},
        {"auth-local", required_argument, nullptr, 10},
        {"auth-host", required_argument, nullptr, 11},
        {"pwprompt", no_argument, nullptr, 'W'},
        {"pwfile", required_argument, nullptr, 9},
        {"username", required_argument, nullptr, 'U'},
        {"help", no_argument, nullptr, '?'},
        {"version", no_argument, nullptr, 'V'},
        {"debug", no_argument, nullptr, 'd'},
        {"show", no_argument, nullptr, 's'},
        {"noclean", no_argument, nullptr, 'n'},
        {"no-clean", no_argument, nullptr, 'n'},
        {"nosync", no_argument, nullptr, 'N'},
        {"no-sync", no_argument, nullptr, 'N'},
        {"no-instructions", no_argument, nullptr, 13},
        {"set", required_argument, nullptr, 'c'},
        {"sync-only", no_argument, nullptr, 'S'},
        {"waldir", required_argument, nullptr, 'X'},
        {"wal-segsize", required_argument, nullptr, 12},
        {"data-checksums", no_argument, nullptr, 'k'},
        {"allow-group-access", no_argument, nullptr, 'g'},
        {"discard-caches", no_argument, nullptr, 14},
        {"locale-provider", required_argument, nullptr, 15},
        {"builtin-locale", required_argument, nullptr, 16},
        {"icu-locale", required_argument, nullptr, 17},
        {"icu-rules", required_argument, nullptr, 18},
        {"sync-method", required_argument, nullptr, 19},
        {"no-data-checksums", no_argument, nullptr, 20},
        {"no-sync-data-files", no_argument, nullptr, 21},
        {nullptr, 0, nullptr, 0},
    };
    const char *builtin_locale = nullptr;
    const char *icu_locale = nullptr;
    int option;

    while ((option = qz_getopt_long(argc, argv, "A:c:dD:E:gkL:nNsST:U:WX:", long_options,
                                    nullptr)) != -1) {
        switch (option) {
            case 'A':
                auth_method_local = auth_method_host = fe_strdup(qz_optarg);
                /* "ident" means "peer" on local sockets, and "peer" means "ident" on TCP. */
                if (strcmp(auth_method_host, "peer") == 0)
                    auth_method_host = "ident";
                else if (strcmp(auth_method_local, "ident") == 0)
                    auth_method_local = "peer";
                break;
            case 10: auth_method_local = fe_strdup(qz_optarg); break;
            case 11: auth_method_host = fe_strdup(qz_optarg); break;
            case 'c': add_setting_override(qz_optarg); break;
            case 'D': replace_setting(&data_directory, qz_optarg); break;
            case 'E': replace_setting(&encoding_name, qz_optarg); break;
            case 'W': password_prompt = true; break;
            case 'k': data_checksums = true; break;
            case 'L': replace_setting(&share_directory, qz_optarg); break;
            case 1: replace_setting(&locale_all, qz_optarg); break;
            case 2: replace_setting(&lc_collate, qz_optarg); break;
            case 3: replace_setting(&lc_ctype, qz_optarg); break;
            case 4: replace_setting(&lc_monetary, qz_optarg); break;
            case 5: replace_setting(&lc_numeric, qz_optarg); break;
            case 6: replace_setting(&lc_time, qz_optarg); break;
            case 7: replace_setting(&lc_messages, qz_optarg); break;
            case 8: replace_setting(&locale_all, "C"); break;
            case 9: replace_setting(&password_file, qz_optarg); break;
            case 'U': replace_setting(&superuser_name, qz_optarg); break;
            case 'd':
                debug_mode = true;
                qz_printf(_("Running in debug mode.\n"));
                break;
            case 'n':
                no_clean = true;
                qz_printf(_("Running in no-clean mode.  Mistakes will not be cleaned up.\n"));
                break;
            case 'N': do_sync = false; break;
            case 'S': sync_only = true; break;
            case 's': show_settings = true; break;
            case 'T': replace_setting(&text_search_config, qz_optarg); break;
            case 'X': replace_setting(&wal_directory, qz_optarg); break;
            case 'g': SetDataDirectoryCreatePerm(QZ_DIR_MODE_OWNER); break;
            case 12:
                if (!parse_int_option_in_range(qz_optarg, "--wal-segsize", 1, 1024,
                                               &wal_segment_size_mb))
                    exit(1);
                break;
            case 13: no_instructions = true; break;
            case 14: {
                char *options = psprintf("%s %s", extra_server_options,
                                         "-c debug_discard_caches=1");
                fe_free(extra_server_options);
                extra_server_options = options;
                break;
            }
            case 15: check_locale_provider_option(qz_optarg); break;
            case 16: builtin_locale = qz_optarg; break;
            case 17: icu_locale = qz_optarg; break;
            case 18: replace_setting(&icu_rules, qz_optarg); break;
            case 19:
                if (!parse_data_sync_method(qz_optarg, &sync_method))
                    exit(1);
                break;
            case 20: data_checksums = false; break;
            case 21: sync_data_files = false; break;
            default: exit_with_help_hint();
        }
    }

    /* The data directory may also be given as the one argument left. */
    if (qz_optind < argc && data_directory == nullptr) {
        data_directory = fe_strdup(argv[qz_optind]);
        qz_optind++;
    }
    if (qz_optind < argc) {
        log_error("too many command-line arguments (first is \"%s\")", argv[qz_optind]);
        exit_with_help_hint();
    }

    /* The provider locale options name the provider they belong to. */
    if (builtin_locale != nullptr) {
        if (locale_provider != 'b')
            exit_with_error("%s cannot be specified unless locale provider \"%s\" is chosen",
                            "--builtin-locale", "builtin");
        replace_setting(&provider_locale, builtin_locale);
    }
    if (icu_locale != nullptr) {
        if (locale_provider != 'i')
            exit_with_error("%s cannot be specified unless locale provider \"%s\" is chosen",
                            "--icu-locale", "icu");
        replace_setting(&provider_locale, icu_locale);
    }
    if (icu_rules != nullptr && locale_provider != 'i')
        exit_with_error("%s cannot be specified unless locale provider \"%s\" is chosen",
                        "--icu-rules", "icu");
}

/*
 * The data directory from the option or QZDATA, canonical, exported for the server children.
 */
static void
resolve_data_directory(void)
{
    if (data_directory == nullptr || data_directory[0] == '\0') {
        const char *environment = getenv("QZDATA");
        if (environment != nullptr && environment[0] != '\0')
            replace_setting(&data_directory, environment);
    }
    if (data_directory == nullptr || data_directory[0] == '\0') {
        log_error("no data directory specified");
        log_hint("You must identify the directory where the data for this database system "
                 "will reside.  Do this with either the invocation option -D or the "
                 "environment variable QZDATA.");
        exit(1);
    }

    data_directory_native = fe_strdup(data_directory);
    canonicalize_path(data_directory);
    if (qzwin32_setenv("QZDATA", data_directory, 1) != 0)
        exit_with_error("could not set environment");
}

static void
check_authentication_method(const char *method, const char *const *valid, const char *kind)
{
    for (const char *const *candidate = valid; *candidate != nullptr; candidate++) {
        if (strcmp(method, *candidate) == 0)
            return;
    }
    exit_with_error("invalid authentication method \"%s\" for \"%s\" connections", method, kind);
}

static bool
is_password_method(const char *method)
{
    return strcmp(method, "md5") == 0 || strcmp(method, "password") == 0 ||
           strcmp(method, "scram-sha-256") == 0;
}

static void
check_authentication_settings(void)
{
    if (auth_method_local == nullptr) {
        auth_method_local = "trust";
        auth_defaulted_to_trust = true;
    }
    if (auth_method_host == nullptr) {
        auth_method_host = "trust";
        auth_defaulted_to_trust = true;
    }
    check_authentication_method(auth_method_local, local_auth_methods, "local");
    check_authentication_method(auth_method_host, host_auth_methods, "host");

    if ((is_password_method(auth_method_local) || is_password_method(auth_method_host)) &&
        !password_prompt && password_file == nullptr)
        exit_with_error("must specify a password for the superuser to enable password "
                        "authentication");
}

/* The server program beside this one, the program directory and the share directory. */
static void
find_server_and_share_directory(const char *argv0)
{
    char full_path[MAXQZPATH];
    int result = find_other_exec(argv0, "norvex", "norvex (NorvexDB) " QZ_VERSION "\n",
                                 server_program_path);

    if (result < 0) {
        if (find_my_exec(argv0, full_path) < 0)
            strlcpy(full_path, progname, sizeof(full_path));
        if (result == -1)
            exit_with_error("program \"%s\" is needed by %s but was not found in the same "
                            "directory as \"%s\"",
                            "norvex", progname, full_path);
        exit_with_error("program \"%s\" was found by \"%s\" but was not the same version as %s",
                        "norvex", full_path, progname);
    }

    strlcpy(program_directory, server_program_path, sizeof(program_directory));
    *last_dir_separator(program_directory) = '\0';
    canonicalize_path(program_directory);

    if (share_directory != nullptr) {
        if (!is_absolute_path(share_directory))
            exit_with_error("input file location must be an absolute path");
    } else {
        char path[MAXQZPATH];
        get_share_path(server_program_path, path);
        share_directory = fe_strdup(path);
    }
    canonicalize_path(share_directory);
}

static void
resolve_superuser(void)
{
    const char *os_user = get_user_name_or_exit(progname);

    if (superuser_name == nullptr)
        superuser_name = fe_strdup(os_user);
    if (strncmp(superuser_name, "qz_", 3) == 0)
        exit_with_error("superuser name \"%s\" is disallowed; role names cannot begin with "
                        "\"qz_\"",
                        superuser_name);
    qz_printf(_("The files belonging to this database system will be owned by user \"%s\".\n"
                "This user must also own the server process.\n\n"),
              os_user);
}

static char *
share_file(const char *name)
{
    return psprintf("%s/%s", share_directory, name);
}

static void
set_input_file_paths(void)
{
    bki_file = share_file("norvex.bki");
    hba_sample_file = share_file("qz_hba.conf.sample");
    ident_sample_file = share_file("qz_ident.conf.sample");
    config_sample_file = share_file("norvexdb.conf.sample");
    snowball_file = share_file("snowball_create.sql");
    information_schema_file = share_file("information_schema.sql");
    features_file = share_file("sql_features.txt");
    system_constraints_file = share_file("system_constraints.sql");
    system_functions_file = share_file("system_functions.sql");
    system_views_file = share_file("system_views.sql");
}

static void
check_input_file(const char *path)
{
    struct stat status;

    if (stat(path, &status) != 0) {
        if (errno == ENOENT)
            log_error("file \"%s\" does not exist", path);
        else
            log_error("could not access file \"%s\": %m", path);
    } else if (!S_ISREG(status.st_mode)) {
        log_error("file \"%s\" is not a regular file", path);
    } else {
        return;
    }
    log_hint("This might mean you have a corrupted installation or identified the wrong "
             "directory with the invocation option -L.");
    exit(1);
}

static void
check_input_files(void)
{
    const char *const files[] = {
        bki_file,          hba_sample_file,         ident_sample_file,
        config_sample_file, snowball_file,          information_schema_file,
        features_file,     system_constraints_file, system_functions_file,
        system_views_file,
    };
    for (const char *file : files)
        check_input_file(file);
}

static char *
read_password_file(void)
{
    FILE *stream = qzwin32_fopen(password_file, "r");

    if (stream == nullptr)
        exit_with_error("could not open file \"%s\" for reading: %m", password_file);
    char *line = qz_get_line(stream, nullptr);
    if (line == nullptr) {
        if (ferror(stream))
            exit_with_error("could not read password from file \"%s\": %m", password_file);
        exit_with_error("password file \"%s\" is empty", password_file);
    }
    fclose(stream);
    qz_strip_crlf(line);
    return line;
}

static void
read_superuser_password(void)
{
    if (password_prompt) {
        qz_printf("\n");
        fflush(stdout);
        char *first = prompt_user_input(_("Enter new superuser password: "), false);
        char *second = prompt_user_input(_("Enter it again: "), false);
        if (strcmp(first, second) != 0) {
            qz_fprintf(stderr, _("Passwords didn't match.\n"));
            exit(1);
        }
        fe_free(second);
        superuser_password = first;
    } else if (password_file != nullptr) {
        superuser_password = read_password_file();
    }
}

/*
 * Classifies a directory that is to hold the cluster (or its log, is_wal) and creates it or
 * fixes its permissions, noting which for the exit routine; ends the program when it cannot
 * be used.
 */
static void
prepare_directory(const char *path, bool *made_new, bool *found_existing, bool is_wal)
{
    int kind = qz_check_dir(path);

    switch (kind) {
        case 0: {
            qz_printf(_("creating directory %s ... "), path);
            fflush(stdout);
            char *copy = fe_strdup(path);
            if (qz_mkdir_p(copy, qz_dir_create_mode) != 0)
                exit_with_error("could not create directory \"%s\": %m", path);
            fe_free(copy);
            *made_new = true;
            report_step_ok();
            break;
        }
        case 1:
            qz_printf(_("fixing permissions on existing directory %s ... "), path);
            fflush(stdout);
            if (chmod(path, qz_dir_create_mode) != 0)
                exit_with_error("could not change permissions of directory \"%s\": %m", path);
            *found_existing = true;
            report_step_ok();
            break;
        case 2:
        case 3:
        case 4: {
            log_error("directory \"%s\" exists but is not empty", path);
            if (kind == 2)
                log_detail("It contains a dot-prefixed/invisible file, perhaps due to it "
                           "being a mount point.");
            else if (kind == 3)
                log_detail("It contains a lost+found directory, perhaps due to it being a "
                           "mount point.");
            if (kind == 4) {
                if (is_wal)
                    log_hint("If you want to store the WAL there, either remove or empty the "
                             "directory \"%s\".",
                             path);
                else
                    log_hint("If you want to create a new database system, either remove or "
                             "empty the directory \"%s\" or run %s with an argument other "
                             "than \"%s\".",
                             path, progname, path);
            } else {
                log_hint("Using a mount point directly as the data directory is not "
                         "recommended.\nCreate a subdirectory under the mount point.");
            }
            exit(1);
        }
        default: exit_with_error("could not access directory \"%s\": %m", path);
    }
}

static void
create_wal_directory(void)
{
    char *link_path = psprintf("%s/qz_wal", data_directory);

    if (wal_directory == nullptr) {
        if (mkdir(link_path, qz_dir_create_mode) != 0)
            exit_with_error("could not create directory \"%s\": %m", link_path);
        fe_free(link_path);
        return;
    }

    canonicalize_path(wal_directory);
    if (!is_absolute_path(wal_directory))
        exit_with_error("WAL directory location must be an absolute path");
    prepare_directory(wal_directory, &made_new_wal_directory, &found_existing_wal_directory,
                      true);
    if (qzsymlink(wal_directory, link_path) != 0)
        exit_with_error("could not create symbolic link \"%s\": %m", link_path);
    fe_free(link_path);
}

static void
create_subdirectories(void)
{
    static const char *const subdirectories[] = {
        "global",       "qz_wal/archive_status", "qz_wal/summaries",  "qz_commit_ts",
        "qz_dynshmem",  "qz_notify",             "qz_serial",         "qz_snapshots",
        "qz_subtrans",  "qz_twophase",           "qz_multixact",      "qz_multixact/members",
        "qz_multixact/offsets", "base",          "base/1",            "qz_replslot",
        "qz_tblspc",    "qz_stat",               "qz_stat_tmp",       "qz_xact",
        "qz_logical",   "qz_logical/snapshots",  "qz_logical/mappings",
    };

    qz_printf(_("creating subdirectories ... "));
    fflush(stdout);
    for (const char *name : subdirectories) {
        char *path = psprintf("%s/%s", data_directory, name);
        if (mkdir(path, qz_dir_create_mode) != 0)
            exit_with_error("could not create directory \"%s\": %m", path);
        fe_free(path);
    }
    report_step_ok();
}

/* Writes a small file whose content is text (opened "wb"). */
static void
write_small_file(const char *path, const char *text)
{
    FILE *stream = qzwin32_fopen(path, "wb");

    if (stream == nullptr)
        exit_with_error("could not open file \"%s\" for writing: %m", path);
    if (fputs(text, stream) < 0) {
        int saved_errno = errno;
        fclose(stream);
        errno = saved_errno;
        exit_with_error("could not write file \"%s\": %m", path);
    }
    if (fclose(stream) != 0)
        exit_with_error("could not write file \"%s\": %m", path);
}

static void
write_version_file(const char *subdirectory)
{
    char *path = subdirectory == nullptr
                     ? psprintf("%s/QZ_VERSION", data_directory)
                     : psprintf("%s/%s/QZ_VERSION", data_directory, subdirectory);

    write_small_file(path, QZ_MAJORVERSION "\n");
    fe_free(path);
}

static void
build_data_directory(void)
{
    signal(SIGINT, stop_signal_handler);
    signal(SIGTERM, stop_signal_handler);
    /* A child that dies while we write to it must show as a failed write, not kill us. */
    signal(SIGPIPE, SIG_IGN);
    umask(qz_mode_mask);

    prepare_directory(data_directory, &made_new_data_directory, &found_existing_data_directory,
                      false);
    create_wal_directory();
    create_subdirectories();
    write_version_file(nullptr);

    /* An empty configuration file lets the server start in check mode. */
    char *config_path = psprintf("%s/norvexdb.conf", data_directory);
    write_small_file(config_path, "");
    fe_free(config_path);

    probe_server_limits();
    write_config_files();
    run_bootstrap_script();
    write_version_file("base/1");
    run_post_bootstrap();
}

static void
sync_data_directory(void)
{
    qz_printf(_("syncing data to disk ... "));
    fflush(stdout);
    fe_sync_data_directory(data_directory, QZ_VERSION_NUM, sync_method, sync_data_files);
    report_step_ok();
}

void
print_closing_instructions(const char *argv0)
{
    char control_path[MAXQZPATH];

    if (find_my_exec(argv0, control_path) < 0)
        strlcpy(control_path, argv0, sizeof(control_path));
    canonicalize_path(control_path);
    char *separator = last_dir_separator(control_path);
    if (separator != nullptr)
        separator[1] = '\0';
    else
        control_path[0] = '\0';
    strlcat(control_path, "qz_ctl", sizeof(control_path));
    make_native_path(control_path);

    ZkTextBuffer *command = ZKbufferCreate();
    append_shell_quoted(command, control_path);
    ZKbufferAppendText(command, " -D ");
    append_shell_quoted(command, data_directory_native);
    ZKbufferAppendPrintf(command, " -l %s start", _("logfile"));
    qz_printf(_("\nSuccess. You can now start the database server using:\n\n    %s\n\n"),
              command->data);
    ZKbufferDestroy(command);
}

static void
print_settings_dump(void)
{
    qz_fprintf(stderr,
               "VERSION=%s\nQZDATA=%s\nshare_path=%s\nQZPATH=%s\n"
               "NORVEX_SUPERUSERNAME=%s\nNORVEX_BKI=%s\n"
               "NORVEXDB_CONF_SAMPLE=%s\nQZ_HBA_SAMPLE=%s\nQZ_IDENT_SAMPLE=%s\n",
               QZ_VERSION, data_directory, share_directory, program_directory, superuser_name,
               bki_file, config_sample_file, hba_sample_file, ident_sample_file);
}

int
mkcluster_main(int argc, char *argv[])
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    fe_logging_init(argv[0]);
    progname = get_progname(argv[0]);
    set_qzlocale_qzservice(argv[0], "mkcluster-" QZ_MAJORVERSION);

    handle_help_and_version_options(argc, argv, "mkcluster", usage);
    parse_options(argc, argv);
    atexit(remove_partial_cluster);

    if (sync_only) {
        resolve_data_directory();
        if (qz_check_dir(data_directory) <= 0)
            exit_with_error("could not access directory \"%s\": %m", data_directory);
        sync_data_directory();
        return 0;
    }

    if (password_prompt && password_file != nullptr)
        exit_with_error("password prompt and password file cannot be specified together");
    check_authentication_settings();

    int segment_bytes = wal_segment_size_mb * 1024 * 1024;
    if (segment_bytes <= 0 || (segment_bytes & (segment_bytes - 1)) != 0)
        exit_with_error("argument of %s must be a power of two between 1 and 1024",
                        "--wal-segsize");

    reexec_with_restricted_token();

    resolve_data_directory();
    find_server_and_share_directory(argv[0]);
    resolve_superuser();

    format_information_schema_version(QZ_VERSION, information_schema_version,
                                      sizeof(information_schema_version));
    set_input_file_paths();
    if (show_settings || debug_mode)
        print_settings_dump();
    if (show_settings)
        exit(0);
    check_input_files();

    choose_locale_and_encoding();
    choose_text_search_config();

    qz_printf("\n");
    qz_printf(data_checksums ? _("Data page checksums are enabled.\n")
                             : _("Data page checksums are disabled.\n"));
    read_superuser_password();

    qz_printf("\n");
    build_data_directory();

    if (do_sync)
        sync_data_directory();
    else
        qz_printf(_("\nSync to disk skipped.\nThe data directory might become corrupt if the "
                    "operating system crashes.\n"));

    if (auth_defaulted_to_trust) {
        qz_printf("\n");
        log_warning("enabling \"trust\" authentication for local connections");
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_HINT,
                       "You can change this by editing qz_hba.conf or using the option -A, or "
                       "--auth-local and --auth-host, the next time you run mkcluster.");
    }

    if (!no_instructions)
        print_closing_instructions(argv[0]);

    succeeded = true;
    return 0;
}
