/*
 * qz_ctl.cpp
 *    Entry of the server control program: the usage text, the options and the command
 *    word, and the data directory the command works on.
 *
 * Relies on the option parser of the port layer and on the server program's "-C" mode,
 * which names the data directory of a directory that holds only configuration files.
 *
 * Invariant: by the time a command runs, ctl.data_directory is canonical (or null for the
 * kill command and the service commands), and the paths of the files the commands read
 * and write lie in it.
 */
#include "qz_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "client_support/option_utils.h"
#include "common/file_perm.h"
#include "common/logging.h"
#include "common/string.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/process.h"
#include "port/qz_getopt.h"
#include "qz_ctl.h"
#include "utils/pidfile.h"

CtlSettings ctl;
const char *progname;

static void
usage(const char *name)
{
    qz_printf(_("%s is a utility to initialize, start, stop, or control a NorvexDB server.\n\n"),
              name);
    qz_printf(_("Usage:\n"));
    qz_printf(_("  %s init | mkcluster [-D DATADIR] [-s] [-o OPTIONS]\n"), name);
    qz_printf(_("  %s start      [-D DATADIR] [-l FILENAME] [-W] [-t SECS] [-s]\n"
                "                    [-o OPTIONS] [-p PATH] [-c]\n"),
              name);
    qz_printf(_("  %s stop       [-D DATADIR] [-m SHUTDOWN-MODE] [-W] [-t SECS] [-s]\n"), name);
    qz_printf(_("  %s restart    [-D DATADIR] [-m SHUTDOWN-MODE] [-W] [-t SECS] [-s]\n"
                "                    [-o OPTIONS] [-c]\n"),
              name);
    qz_printf(_("  %s reload     [-D DATADIR] [-s]\n"), name);
    qz_printf(_("  %s status     [-D DATADIR]\n"), name);
    qz_printf(_("  %s promote    [-D DATADIR] [-W] [-t SECS] [-s]\n"), name);
    qz_printf(_("  %s logrotate  [-D DATADIR] [-s]\n"), name);
    qz_printf(_("  %s kill       SIGNALNAME PID\n"), name);
    qz_printf(_("  %s register   [-D DATADIR] [-N SERVICENAME] [-U USERNAME] [-P PASSWORD]\n"
                "                    [-S START-TYPE] [-e SOURCE] [-W] [-t SECS] [-s] [-o OPTIONS]\n"),
              name);
    qz_printf(_("  %s unregister [-N SERVICENAME]\n"), name);

    qz_printf(_("\nCommon options:\n"));
    qz_printf(_("  -D, --qzdata=DATADIR   location of the database storage area\n"));
    qz_printf(_("  -e SOURCE              event source for logging when running as a service\n"));
    qz_printf(_("  -s, --silent           only print errors, no informational messages\n"));
    qz_printf(_("  -t, --timeout=SECS     seconds to wait when using -w option\n"));
    qz_printf(_("  -V, --version          output version information, then exit\n"));
    qz_printf(_("  -w, --wait             wait until operation completes (default)\n"));
    qz_printf(_("  -W, --no-wait          do not wait until operation completes\n"));
    qz_printf(_("  -?, --help             show this help, then exit\n"));
    qz_printf(_("If the -D option is omitted, the environment variable QZDATA is used.\n"));

    qz_printf(_("\nOptions for start or restart:\n"));
    qz_printf(_("  -c, --core-files       not applicable on this platform\n"));
    qz_printf(_("  -l, --log=FILENAME     write (or append) server log to FILENAME\n"));
    qz_printf(_("  -o, --options=OPTIONS  command line options to pass to norvex\n"
                "                         (NorvexDB server executable) or mkcluster\n"));
    qz_printf(_("  -p PATH-TO-NORVEX    normally not necessary\n"));
    qz_printf(_("\nOptions for stop or restart:\n"));
    qz_printf(_("  -m, --mode=MODE        MODE can be \"smart\", \"fast\", or \"immediate\"\n"));

    qz_printf(_("\nShutdown modes are:\n"));
    qz_printf(_("  smart       quit after all clients have disconnected\n"));
    qz_printf(_("  fast        quit directly, with proper shutdown (default)\n"));
    qz_printf(_("  immediate   quit without complete shutdown; will lead to recovery on restart\n"));

    qz_printf(_("\nAllowed signal names for kill:\n"));
    qz_printf("  ABRT HUP INT KILL QUIT TERM USR1 USR2\n");

    qz_printf(_("\nOptions for register and unregister:\n"));
    qz_printf(_("  -N SERVICENAME  service name with which to register NorvexDB server\n"));
    qz_printf(_("  -P PASSWORD     password of account to register NorvexDB server\n"));
    qz_printf(_("  -U USERNAME     user name of account to register NorvexDB server\n"));
    qz_printf(_("  -S START-TYPE   service start type to register NorvexDB server\n"));

    qz_printf(_("\nStart types are:\n"));
    qz_printf(_("  auto       start service automatically during system startup (default)\n"));
    qz_printf(_("  demand     start service on demand\n"));

    qz_printf(_("\nReport bugs to <%s>.\n"), QZ_PACKAGE_BUGREPORT);
    qz_printf(_("%s home page: <%s>\n"), QZ_PRODUCT_NAME, QZ_PACKAGE_URL);
}

static void
exit_with_help_hint(void)
{
    report_error_text(_("Try \"%s --help\" for more information.\n"), progname);
    exit(1);
}

/* What the program creates is for its owner alone, as everything in a data directory. */
static void
set_owner_only_creation_mask(void)
{
    umask(qz_mode_mask | S_IRWXG | S_IRWXO);
}

static void
set_shutdown_mode(const char *mode)
{
    if (strcmp(mode, "s") == 0 || strcmp(mode, "smart") == 0) {
        ctl.shutdown_mode = SMART_MODE;
        ctl.signal_to_send = SIGTERM;
    } else if (strcmp(mode, "f") == 0 || strcmp(mode, "fast") == 0) {
        ctl.shutdown_mode = FAST_MODE;
        ctl.signal_to_send = SIGINT;
    } else if (strcmp(mode, "i") == 0 || strcmp(mode, "immediate") == 0) {
        ctl.shutdown_mode = IMMEDIATE_MODE;
        ctl.signal_to_send = SIGQUIT;
    } else {
        report_error_text(_("%s: unrecognized shutdown mode \"%s\"\n"), progname, mode);
        exit_with_help_hint();
    }
}

static void
set_service_start_type(const char *type)
{
    if (strcmp(type, "a") == 0 || strcmp(type, "auto") == 0)
        ctl.service_start_type = 2;
    else if (strcmp(type, "d") == 0 || strcmp(type, "demand") == 0)
        ctl.service_start_type = 3;
    else {
        report_error_text(_("%s: unrecognized start type \"%s\"\n"), progname, type);
        exit_with_help_hint();
    }
}

int
signal_number_from_name(const char *name)
{
    static const struct
    {
        const char *name;
        int number;
    } signals[] = {
        {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
        {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
    };

    for (const auto &entry : signals)
        if (strcmp(name, entry.name) == 0)
            return entry.number;
    return -1;
}

static void
set_data_directory_option(const char *directory)
{
    char *canonical = fe_strdup(directory);
    canonicalize_path(canonical);
    /* The server and the cluster-initialisation program find it there as well. */
    qzwin32_setenv("QZDATA", canonical, 1);
    char *quoted = shell_double_quoted_text(canonical);
    ctl.data_directory_option = psprintf("-D \"%s\" ", quoted);
    fe_free(quoted);
    fe_free(canonical);
}

static void
parse_options(int argc, char *argv[])
{
    static const struct option long_options[] = {
        {"help", no_argument, nullptr, '?'},
        {"version", no_argument, nullptr, 'V'},
        {"log", required_argument, nullptr, 'l'},
        {"mode", required_argument, nullptr, 'm'},
        {"qzdata", required_argument, nullptr, 'D'},
        {"options", required_argument, nullptr, 'o'},
        {"silent", no_argument, nullptr, 's'},
        {"timeout", required_argument, nullptr, 't'},
        {"core-files", no_argument, nullptr, 'c'},
        {"wait", no_argument, nullptr, 'w'},
        {"no-wait", no_argument, nullptr, 'W'},
        {nullptr, 0, nullptr, 0},
    };
    int option;

    while ((option = qz_getopt_long(argc, argv, "cD:e:l:m:N:o:p:P:sS:t:U:wW", long_options,
                                    nullptr)) != -1) {
        switch (option) {
            case 'D': set_data_directory_option(qz_optarg); break;
            case 'e': ctl.event_source = fe_strdup(qz_optarg); break;
            case 'l': ctl.log_file = fe_strdup(qz_optarg); break;
            case 'm': set_shutdown_mode(qz_optarg); break;
            case 'N': ctl.service_name = fe_strdup(qz_optarg); break;
            case 'o':
                /* Repeated -o values add up, as one shell command line. */
                ctl.server_options = ctl.server_options == nullptr
                                         ? fe_strdup(qz_optarg)
                                         : psprintf("%s %s", ctl.server_options, qz_optarg);
                break;
            case 'p': ctl.program_path = fe_strdup(qz_optarg); break;
            case 'P': ctl.service_password = fe_strdup(qz_optarg); break;
            case 's': ctl.silent = true; break;
            case 'S': set_service_start_type(qz_optarg); break;
            case 't':
                ctl.wait_seconds = atoi(qz_optarg);
                ctl.wait_seconds_given = true;
                break;
            case 'U':
                ctl.service_account = strchr(qz_optarg, '\\') != nullptr
                                          ? fe_strdup(qz_optarg)
                                          : psprintf(".\\%s", qz_optarg);
                break;
            case 'w': ctl.wait = true; break;
            case 'W': ctl.wait = false; break;
            case 'c': ctl.core_files = true; break;
            default: exit_with_help_hint();
        }
    }
}

static CtlCommand
command_from_word(const char *word)
{
    static const struct
    {
        const char *word;
        CtlCommand command;
    } commands[] = {
        {"init", INIT_COMMAND},         {"mkcluster", INIT_COMMAND},
        {"start", START_COMMAND},       {"stop", STOP_COMMAND},
        {"restart", RESTART_COMMAND},   {"reload", RELOAD_COMMAND},
        {"status", STATUS_COMMAND},     {"promote", PROMOTE_COMMAND},
        {"logrotate", LOGROTATE_COMMAND}, {"kill", KILL_COMMAND},
        {"register", REGISTER_COMMAND}, {"unregister", UNREGISTER_COMMAND},
        {"runservice", RUN_AS_SERVICE_COMMAND},
    };

    for (const auto &entry : commands)
        if (strcmp(word, entry.word) == 0)
            return entry.command;
    return NO_COMMAND;
}

/*
 * Reads the command word and, for kill, its signal name and process id. The option parser
 * has moved every non-option after the options, in their order.
 */
static void
parse_command(int argc, char *argv[])
{
    if (qz_optind >= argc) {
        report_error_text(_("%s: no operation specified\n"), progname);
        exit_with_help_hint();
    }

    const char *word = argv[qz_optind++];
    ctl.command = command_from_word(word);
    if (ctl.command == NO_COMMAND) {
        report_error_text(_("%s: unrecognized operation mode \"%s\"\n"), progname, word);
        exit_with_help_hint();
    }

    if (ctl.command == KILL_COMMAND) {
        if (argc - qz_optind < 2) {
            report_error_text(_("%s: missing arguments for kill mode\n"), progname);
            exit_with_help_hint();
        }
        const char *name = argv[qz_optind++];
        ctl.signal_to_send = signal_number_from_name(name);
        if (ctl.signal_to_send < 0) {
            report_error_text(_("%s: unrecognized signal name \"%s\"\n"), progname, name);
            exit_with_help_hint();
        }
        ctl.kill_target = atoi(argv[qz_optind++]);
    }

    if (qz_optind < argc) {
        report_error_text(_("%s: too many command-line arguments (first is \"%s\")\n"), progname,
                          argv[qz_optind]);
        exit_with_help_hint();
    }
}

/*
 * A directory with the configuration file but no version file holds only configuration:
 * the server program, given the same options, names the data directory it points to.
 */
static void
resolve_configuration_only_directory(void)
{
    char path[MAXQZPATH];
    struct stat info;

    qz_snprintf(path, sizeof(path), "%s/norvexdb.conf", ctl.data_directory);
    if (stat(path, &info) != 0)
        return;
    qz_snprintf(path, sizeof(path), "%s/QZ_VERSION", ctl.data_directory);
    if (stat(path, &info) == 0)
        return;

    const char *server = ctl.program_path != nullptr
                             ? ctl.program_path
                             : find_sibling_program("norvex", "norvex (" QZ_PRODUCT_NAME
                                                              ") " QZ_VERSION "\n");
    char *quoted_server = shell_double_quoted_text(server);
    char *command = psprintf("\"%s\" -C data_directory %s%s", quoted_server,
                             ctl.data_directory_option != nullptr ? ctl.data_directory_option
                                                                  : "",
                             ctl.server_options != nullptr ? ctl.server_options : "");
    fe_free(quoted_server);

    fflush(nullptr);
    FILE *output = qzwin32_popen(command, "r");
    char line[MAXQZPATH];
    bool have_line = output != nullptr && fgets(line, sizeof(line), output) != nullptr;
    bool exited_cleanly = output != nullptr && pclose(output) == 0;
    if (!have_line || !exited_cleanly) {
        report_error_text(_("%s: could not determine the data directory using command \"%s\"\n"),
                          progname, command);
        exit(1);
    }
    (void) qz_strip_crlf(line);
    canonicalize_path(line);
    fe_free(command);
    ctl.data_directory = fe_strdup(line);
}

static void
resolve_data_directory(void)
{
    const char *environment = getenv("QZDATA");

    if (environment != nullptr && environment[0] != '\0') {
        char *canonical = fe_strdup(environment);
        canonicalize_path(canonical);
        ctl.data_directory = canonical;
        resolve_configuration_only_directory();
    }

    if (ctl.data_directory == nullptr && ctl.command != KILL_COMMAND &&
        ctl.command != UNREGISTER_COMMAND) {
        report_error_text(
            _("%s: no database directory specified and environment variable QZDATA unset\n"),
            progname);
        exit_with_help_hint();
    }
}

static void
form_data_directory_paths(void)
{
    const char *dir = ctl.data_directory;

    qz_snprintf(ctl.opts_file, MAXQZPATH, "%s/%s", dir, OVERHOLD_OPTS_FILE);
    qz_snprintf(ctl.version_file, MAXQZPATH, "%s/QZ_VERSION", dir);
    qz_snprintf(ctl.pid_file, MAXQZPATH, "%s/%s", dir, DIRECTORY_LOCK_FILE);
    qz_snprintf(ctl.promote_file, MAXQZPATH, "%s/promote", dir);
    qz_snprintf(ctl.logrotate_file, MAXQZPATH, "%s/logrotate", dir);

    struct stat info;
    if (stat(dir, &info) == 0) {
        SetDataDirectoryCreatePerm(info.st_mode);
        set_owner_only_creation_mask();
    }
}

static void
run_command(void)
{
    switch (ctl.command) {
        case INIT_COMMAND: run_init_command(); break;
        case START_COMMAND: run_start_command(); break;
        case STOP_COMMAND: run_stop_command(); break;
        case RESTART_COMMAND: run_restart_command(); break;
        case RELOAD_COMMAND: run_reload_command(); break;
        case STATUS_COMMAND: run_status_command(); break;
        case PROMOTE_COMMAND: run_promote_command(); break;
        case LOGROTATE_COMMAND: run_logrotate_command(); break;
        case KILL_COMMAND: send_signal_or_exit(ctl.signal_to_send, ctl.kill_target); break;
        case REGISTER_COMMAND:
        case UNREGISTER_COMMAND:
        case RUN_AS_SERVICE_COMMAND: run_service_command(); break;
        case NO_COMMAND: break;
    }
}

int
qz_ctl_main(int argc, char *argv[])
{
    fe_logging_init(argv[0]);
    progname = get_progname(argv[0]);
    set_qzlocale_qzservice(argv[0], "qz_ctl-18");
    ctl.start_time = time(nullptr);
    ctl.invocation_path = argv[0];
    set_owner_only_creation_mask();

    handle_help_and_version_options(argc, argv, "qz_ctl", usage);

    ctl.wait = true;
    ctl.wait_seconds = 60;
    ctl.shutdown_mode = FAST_MODE;
    ctl.signal_to_send = SIGINT;
    ctl.service_name = "NorvexDB";
    ctl.service_start_type = 2;

    const char *timeout = getenv("QZCTLTIMEOUT");
    if (timeout != nullptr)
        ctl.wait_seconds = atoi(timeout);

    parse_options(argc, argv);
    parse_command(argc, argv);
    resolve_data_directory();

    if (ctl.command == RELOAD_COMMAND) {
        ctl.signal_to_send = SIGHUP;
        ctl.wait = false;
    }

    if (ctl.data_directory != nullptr)
        form_data_directory_paths();

    run_command();
    return 0;
}
