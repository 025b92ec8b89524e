/*
 * commands.cpp
 *    The commands of the server control program, the files of the data directory they
 *    read, and the three waits: for a started server to accept connections, for a stopped
 *    one to exit, for a standby to finish its promotion.
 *
 * Relies on the lock file the server keeps while it holds the directory (its first line
 * the holder's process id, its eighth the server's status word), the options file it
 * writes at start, and the control file's cluster state.
 *
 * Invariants:
 *  - every wait polls ten times a second for at most ctl.wait_seconds, so a timeout of 0
 *    ends each wait before its first look;
 *  - a signal file is removed again when the signal that asks the server to read it could
 *    not be sent, so that no later start finds a stale request.
 */
#include "qz_frontend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "catalog/qz_control.h"
#include "common/controldata_utils.h"
#include "port/exec.h"
#include "port/process.h"
#include "qz_ctl.h"
#include "utils/pidfile.h"

#define WAITS_PER_SECOND 10
#define WAIT_INTERVAL_USEC (1000000L / WAITS_PER_SECOND)

/* The started server, for the interrupt handler of the start wait; -1 when none. */
static volatile sig_atomic_t started_server_pid = -1;

void
report_error_text(const char *fmt, ...)
{
    va_list args;
    int saved_errno = errno;

    fflush(stdout);
    errno = saved_errno;
    va_start(args, fmt);
    qz_vfprintf(stderr, fmt, args);
    va_end(args);
    fflush(stderr);
}

void
print_progress(const char *fmt, ...)
{
    va_list args;

    if (ctl.silent)
        return;
    va_start(args, fmt);
    qz_vfprintf(stdout, fmt, args);
    va_end(args);
    fflush(stdout);
}

std::optional<std::vector<std::string>>
read_whole_file_lines(const char *path)
{
    int fd = open(path, O_RDONLY | O_BINARY, 0);
    if (fd < 0)
        return std::nullopt;

    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return std::nullopt;
    }
    std::string contents((size_t) info.st_size, '\0');
    ssize_t got = info.st_size > 0 ? read(fd, contents.data(), contents.size()) : 0;
    close(fd);
    /* A file that changes size under the read is taken as not yet readable. */
    if (got != (ssize_t) contents.size())
        return std::nullopt;

    std::vector<std::string> lines;
    size_t begin = 0;
    size_t newline;
    while ((newline = contents.find('\n', begin)) != std::string::npos) {
        size_t end = newline;
        if (end > begin && contents[end - 1] == '\r')
            end--;
        lines.emplace_back(contents, begin, end - begin);
        begin = newline + 1;
    }
    return lines;
}

bool
lock_file_says_ready(const std::vector<std::string> &lines, time_t since_time,
                     pid_t started_pid)
{
    if (lines.size() < LOCK_FILE_LINE_OH_STATUS)
        return false;

    long pid = atol(lines[LOCK_FILE_LINE_PID - 1].c_str());
    long long started = atoll(lines[LOCK_FILE_LINE_START_TIME - 1].c_str());
    /*
     * The start time tells this server from one that held the directory before: a lock
     * file left by a server that crashed could read "ready" as well. The two seconds of
     * slack cover a server stamp taken just before this program read the clock. The
     * process id tells it from a server that still runs: a start on a running cluster
     * must not take the running server's file for the new one's.
     */
    if (pid <= 0 || pid != (long) started_pid || started < (long long) since_time - 2)
        return false;

    const std::string &status = lines[LOCK_FILE_LINE_OH_STATUS - 1];
    return status == OH_STATUS_READY || status == OH_STATUS_STANDBY;
}

void
split_saved_options_line(const std::string &line, std::string *program, std::string *options)
{
    size_t first_argument = line.find(" \"");
    if (first_argument == std::string::npos) {
        *program = line;
        options->clear();
        return;
    }
    *program = line.substr(0, first_argument);
    *options = line.substr(first_argument + 1);
}

char *
shell_double_quoted_text(const char *path)
{
    size_t length = strlen(path);
    char *result = (char *) fe_malloc(2 * length + 1);
    char *out = result;

    for (const char *in = path; *in != '\0'; in++) {
        if (*in == '\\' || *in == '"' || *in == '$' || *in == '`')
            *out++ = '\\';
        *out++ = *in;
    }
    *out = '\0';
    return result;
}

/* Exits with status 4 for the status command's directory checks, else 1. */
static void
exit_for_directory_problem(bool for_status)
{
    exit(for_status ? 4 : 1);
}

int
read_lock_file_pid(bool for_status)
{
    struct stat info;

    if (stat(ctl.data_directory, &info) != 0) {
        if (errno == ENOENT)
            report_error_text(_("%s: directory \"%s\" does not exist\n"), progname,
                              ctl.data_directory);
        else
            report_error_text(_("%s: could not access directory \"%s\": %m\n"), progname,
                              ctl.data_directory);
        exit_for_directory_problem(for_status);
    }
    if (stat(ctl.version_file, &info) != 0 && errno == ENOENT) {
        report_error_text(_("%s: directory \"%s\" is not a database cluster directory\n"),
                          progname, ctl.data_directory);
        exit_for_directory_problem(for_status);
    }

    FILE *file = fopen(ctl.pid_file, "r");
    if (file == nullptr) {
        if (errno == ENOENT)
            return 0;
        report_error_text(_("%s: could not open PID file \"%s\": %m\n"), progname, ctl.pid_file);
        exit(1);
    }

    int pid;
    if (fscanf(file, "%d", &pid) != 1) {
        if (ftell(file) == 0 && feof(file))
            report_error_text(_("%s: the PID file \"%s\" is empty\n"), progname, ctl.pid_file);
        else
            report_error_text(_("%s: invalid data in PID file \"%s\"\n"), progname, ctl.pid_file);
        exit(1);
    }
    fclose(file);
    return pid;
}

bool
server_process_alive(int pid)
{
    return pid != (int) getpid() && qzkill(pid, 0) == 0;
}

int
read_cluster_state(void)
{
    bool crc_ok;
    ControlFile *control = get_controlfile(ctl.data_directory, &crc_ok);

    if (!crc_ok) {
        report_error_text(_("%s: control file appears to be corrupt\n"), progname);
        exit(1);
    }
    int state = (int) control->state;
    fe_free(control);
    return state;
}

char *
find_sibling_program(const char *target, const char *versionstr)
{
    char *found = (char *) fe_malloc(MAXQZPATH);
    int result = find_other_exec(ctl.invocation_path, target, versionstr, found);
    if (result == 0)
        return found;

    char full_path[MAXQZPATH];
    if (find_my_exec(ctl.invocation_path, full_path) < 0)
        strlcpy(full_path, progname, sizeof(full_path));
    if (result == -1)
        report_error_text(_("program \"%s\" is needed by %s but was not found in the same "
                            "directory as \"%s\"\n"),
                          target, progname, full_path);
    else
        report_error_text(_("program \"%s\" was found by \"%s\" but was not the same version "
                            "as %s\n"),
                          target, full_path, progname);
    exit(1);
}

/* The end of one poll of a wait: a dot every second, then the pause. */
static void
end_wait_iteration(int iteration)
{
    if (iteration % WAITS_PER_SECOND == 0 && !ctl.silent) {
        qz_printf(".");
        fflush(stdout);
    }
    fe_usleep(WAIT_INTERVAL_USEC);
}

static int
wait_iterations(void)
{
    return ctl.wait_seconds * WAITS_PER_SECOND;
}

/* Whether the started process has ended; reaps it when it has. */
static bool
started_process_ended(pid_t started_pid)
{
    int status;
    pid_t result = waitpid(started_pid, &status, WNOHANG);
    return result == started_pid || (result < 0 && errno == ECHILD);
}

WaitForReadyResult
wait_for_server_ready(pid_t started_pid)
{
    for (int i = 0; i < wait_iterations(); i++) {
        std::optional<std::vector<std::string>> lines = read_whole_file_lines(ctl.pid_file);
        if (lines && lock_file_says_ready(*lines, ctl.start_time, started_pid))
            return SERVER_READY;

        if (started_process_ended(started_pid)) {
            /* A recovery target may tell the server to shut down once it is reached. */
            if (read_cluster_state() == DB_SHUTDOWNED_IN_RECOVERY)
                return SERVER_SHUT_DOWN_IN_RECOVERY;
            return SERVER_FAILED;
        }
        end_wait_iteration(i);
    }
    return SERVER_STILL_STARTING;
}

bool
wait_for_server_exit(void)
{
    for (int i = 0; i < wait_iterations(); i++) {
        int pid = read_lock_file_pid(false);
        if (pid == 0)
            return true;
        if (qzkill(pid, 0) != 0) {
            /* Gone without removing its lock file: it did not shut down properly. */
            struct stat info;
            return stat(ctl.pid_file, &info) != 0;
        }
        end_wait_iteration(i);
    }
    return false;
}

bool
wait_for_promotion(void)
{
    for (int i = 0; i < wait_iterations(); i++) {
        int pid = read_lock_file_pid(false);
        if (pid == 0 || !server_process_alive(pid))
            return false;
        if (read_cluster_state() == DB_IN_PRODUCTION)
            return true;
        end_wait_iteration(i);
    }
    return false;
}

/* The lock file's process id, which must be a server's: missing or single-user ends here. */
static int
running_server_pid_or_exit(const char *single_user_text, bool add_terminate_advice)
{
    int pid = read_lock_file_pid(false);

    if (pid == 0) {
        report_error_text(_("%s: PID file \"%s\" does not exist\n"), progname, ctl.pid_file);
        report_error_text(_("Is server running?\n"));
        exit(1);
    }
    if (pid < 0) {
        report_error_text(single_user_text, progname, -pid);
        if (add_terminate_advice)
            report_error_text(_("Please terminate the single-user server and try again.\n"));
        exit(1);
    }
    return pid;
}

void
run_init_command(void)
{
    const char *program =
        ctl.program_path != nullptr
            ? ctl.program_path
            : find_sibling_program("mkcluster", "mkcluster (" QZ_PRODUCT_NAME ") " QZ_VERSION "\n");
    char *quoted_program = shell_double_quoted_text(program);
    const char *data_option = ctl.data_directory_option != nullptr ? ctl.data_directory_option : "";
    const char *options = ctl.server_options != nullptr ? ctl.server_options : "";
    char *command = ctl.silent ? psprintf("\"%s\" %s%s > \"%s\"", quoted_program, data_option,
                                          options, DEVNULL)
                               : psprintf("\"%s\" %s%s", quoted_program, data_option, options);

    fflush(nullptr);
    if (qzwin32_system(command) != 0) {
        report_error_text(_("%s: database system initialization failed\n"), progname);
        exit(1);
    }
    fe_free(command);
    fe_free(quoted_program);
}

/*
 * Interrupt during the start wait: the server was started in a session of its own, so the
 * terminal's interrupt does not reach it; pass it on as a fast shutdown, then end as the
 * interrupt would have ended this program.
 */
static void
stop_server_on_interrupt(int signo)
{
    int pid = (int) started_server_pid;

    if (pid > 0 && qzkill(pid, SIGINT) != 0) {
        int saved_errno = errno;
        char text[256];
        int length = qz_snprintf(text, sizeof(text),
                                 _("%s: could not send stop signal (PID: %d): %s\n"), progname,
                                 pid, strerror(saved_errno));
        if (length > 0)
            (void) !write(STDERR_FILENO, text, Min((size_t) length, sizeof(text) - 1));
    }
    signal(signo, SIG_DFL);
    raise(signo);
}

void
run_start_command(void)
{
    if (ctl.command != RESTART_COMMAND && read_lock_file_pid(false) != 0)
        report_error_text(
            _("%s: another server might be running; trying to start server anyway\n"),
            progname);

    load_saved_server_options();
    /* A restart's saved options name the directory already. */
    if (ctl.command == RESTART_COMMAND)
        ctl.data_directory_option = nullptr;

    const char *server =
        ctl.program_path != nullptr
            ? ctl.program_path
            : find_sibling_program("norvex", "norvex (" QZ_PRODUCT_NAME ") " QZ_VERSION "\n");
    pid_t started_pid = launch_server_process(server);

    if (!ctl.wait) {
        print_progress(_("server starting\n"));
        return;
    }

    started_server_pid = (sig_atomic_t) started_pid;
    signal(SIGINT, stop_server_on_interrupt);
    print_progress(_("waiting for server to start..."));
    switch (wait_for_server_ready(started_pid)) {
        case SERVER_READY:
            print_progress(_(" done\n"));
            print_progress(_("server started\n"));
            break;
        case SERVER_STILL_STARTING:
            print_progress(_(" stopped waiting\n"));
            report_error_text(_("%s: server did not start in time\n"), progname);
            exit(1);
        case SERVER_SHUT_DOWN_IN_RECOVERY:
            print_progress(_(" done\n"));
            print_progress(_("server shut down because of recovery target settings\n"));
            break;
        case SERVER_FAILED:
            print_progress(_(" stopped waiting\n"));
            report_error_text(_("%s: could not start server\nExamine the log output.\n"),
                              progname);
            exit(1);
    }
    signal(SIGINT, SIG_DFL);
    started_server_pid = -1;
}

/* Waits for a signalled server to exit, whatever the wait setting, or ends the program. */
static void
wait_for_stopped_server_or_exit(void)
{
    print_progress(_("waiting for server to shut down..."));
    if (!wait_for_server_exit()) {
        print_progress(_(" failed\n"));
        report_error_text(_("%s: server does not shut down\n"), progname);
        if (ctl.shutdown_mode == SMART_MODE)
            report_error_text(_("HINT: The \"-m fast\" option immediately disconnects sessions "
                                "rather than\nwaiting for session-initiated disconnection.\n"));
        exit(1);
    }
    print_progress(_(" done\n"));
    print_progress(_("server stopped\n"));
}

static void
send_stop_signal_or_exit(int pid)
{
    if (qzkill(pid, ctl.signal_to_send) != 0) {
        report_error_text(_("%s: could not send stop signal (PID: %d): %m\n"), progname, pid);
        exit(1);
    }
}

void
run_stop_command(void)
{
    int pid = running_server_pid_or_exit(
        _("%s: cannot stop server; single-user server is running (PID: %d)\n"), false);

    send_stop_signal_or_exit(pid);
    if (!ctl.wait) {
        print_progress(_("server shutting down\n"));
        return;
    }
    wait_for_stopped_server_or_exit();
}

void
run_restart_command(void)
{
    int pid = read_lock_file_pid(false);

    if (pid == 0) {
        report_error_text(_("%s: PID file \"%s\" does not exist\n"), progname, ctl.pid_file);
        report_error_text(_("Is server running?\n"));
        report_error_text(_("trying to start server anyway\n"));
        run_start_command();
        return;
    }
    if (pid < 0) {
        pid = -pid;
        if (server_process_alive(pid)) {
            report_error_text(
                _("%s: cannot restart server; single-user server is running (PID: %d)\n"),
                progname, pid);
            report_error_text(_("Please terminate the single-user server and try again.\n"));
            exit(1);
        }
    }

    if (server_process_alive(pid)) {
        send_stop_signal_or_exit(pid);
        wait_for_stopped_server_or_exit();
    } else {
        report_error_text(_("%s: old server process (PID: %d) seems to be gone\n"), progname,
                          pid);
        report_error_text(_("starting server anyway\n"));
    }
    run_start_command();
}

void
run_reload_command(void)
{
    int pid = running_server_pid_or_exit(
        _("%s: cannot reload server; single-user server is running (PID: %d)\n"), true);

    if (qzkill(pid, ctl.signal_to_send) != 0) {
        report_error_text(_("%s: could not send reload signal (PID: %d): %m\n"), progname, pid);
        exit(1);
    }
    print_progress(_("server signaled\n"));
}

void
run_status_command(void)
{
    int pid = read_lock_file_pid(true);

    /* These lines answer the question asked, so they are shown even when silent. */
    if (pid < 0 && server_process_alive(-pid)) {
        qz_printf(_("%s: single-user server is running (PID: %d)\n"), progname, -pid);
        return;
    }
    if (pid > 0 && server_process_alive(pid)) {
        qz_printf(_("%s: server is running (PID: %d)\n"), progname, pid);
        std::optional<std::vector<std::string>> lines = read_whole_file_lines(ctl.opts_file);
        if (lines)
            for (const std::string &line : *lines)
                qz_printf("%s\n", line.c_str());
        return;
    }
    qz_printf(_("%s: no server running\n"), progname);
    exit(3);
}

/*
 * Leaves the empty signal file at path and sends SIGUSR1, which makes the server look for
 * it; the texts name the file's purpose in the reports.
 */
typedef struct SignalFileTexts
{
    const char *could_not_create;
    const char *could_not_write;
    const char *could_not_send;
    const char *could_not_remove;
} SignalFileTexts;

static void
leave_signal_file_and_signal(const char *path, int pid, const SignalFileTexts &texts)
{
    FILE *file = fopen(path, "w");
    if (file == nullptr) {
        report_error_text(texts.could_not_create, progname, path);
        exit(1);
    }
    if (fclose(file) != 0) {
        report_error_text(texts.could_not_write, progname, path);
        exit(1);
    }
    if (qzkill(pid, SIGUSR1) != 0) {
        report_error_text(texts.could_not_send, progname, pid);
        if (unlink(path) != 0)
            report_error_text(texts.could_not_remove, progname, path);
        exit(1);
    }
}

void
run_promote_command(void)
{
    int pid = running_server_pid_or_exit(
        _("%s: cannot promote server; single-user server is running (PID: %d)\n"), false);

    if (read_cluster_state() != DB_IN_ARCHIVE_RECOVERY) {
        report_error_text(_("%s: cannot promote server; server is not in standby mode\n"),
                          progname);
        exit(1);
    }

    const SignalFileTexts texts = {
        _("%s: could not create promote signal file \"%s\": %m\n"),
        _("%s: could not write promote signal file \"%s\": %m\n"),
        _("%s: could not send promote signal (PID: %d): %m\n"),
        _("%s: could not remove promote signal file \"%s\": %m\n"),
    };
    leave_signal_file_and_signal(ctl.promote_file, pid, texts);

    if (!ctl.wait) {
        print_progress(_("server promoting\n"));
        return;
    }
    print_progress(_("waiting for server to promote..."));
    if (!wait_for_promotion()) {
        print_progress(_(" stopped waiting\n"));
        report_error_text(_("%s: server did not promote in time\n"), progname);
        exit(1);
    }
    print_progress(_(" done\n"));
    print_progress(_("server promoted\n"));
}

void
run_logrotate_command(void)
{
    int pid = running_server_pid_or_exit(
        _("%s: cannot rotate log file; single-user server is running (PID: %d)\n"), false);

    const SignalFileTexts texts = {
        _("%s: could not create log rotation signal file \"%s\": %m\n"),
        _("%s: could not write log rotation signal file \"%s\": %m\n"),
        _("%s: could not send log rotation signal (PID: %d): %m\n"),
        _("%s: could not remove log rotation signal file \"%s\": %m\n"),
    };
    leave_signal_file_and_signal(ctl.logrotate_file, pid, texts);
    print_progress(_("server signaled to rotate log file\n"));
}

void
send_signal_or_exit(int sig, int pid)
{
    if (qzkill(pid, sig) != 0) {
        report_error_text(_("%s: could not send signal %d (PID: %d): %m\n"), progname, sig, pid);
        exit(1);
    }
}

void
load_saved_server_options(void)
{
    if (ctl.server_options != nullptr)
        return;
    ctl.server_options = "";
    if (ctl.command != RESTART_COMMAND)
        return;

    std::optional<std::vector<std::string>> lines = read_whole_file_lines(ctl.opts_file);
    if (!lines) {
        report_error_text(_("%s: could not read file \"%s\"\n"), progname, ctl.opts_file);
        exit(1);
    }
    if (lines->size() != 1) {
        report_error_text(_("%s: option file \"%s\" must have exactly one line\n"), progname,
                          ctl.opts_file);
        exit(1);
    }

    std::string program, options;
    split_saved_options_line(lines->front(), &program, &options);
    ctl.server_options = fe_strdup(options.c_str());
    if (ctl.program_path == nullptr)
        ctl.program_path = fe_strdup(program.c_str());
}
