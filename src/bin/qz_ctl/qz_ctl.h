/*
 * qz_ctl.h
 *    The server control program: its settings, the commands it runs on one data directory,
 *    and the routines that read what the server leaves there (the lock file, the options
 *    file, the control file).
 *
 * The program never speaks the client protocol. It learns about a server only from the
 * files of its data directory and from signals: signal 0 to probe a process, SIGINT,
 * SIGTERM and SIGQUIT to stop it, SIGHUP to reload, SIGUSR1 after leaving a signal file.
 *
 * Every run performs one command and exits; a routine that meets an error reports it and
 * ends the program itself, with status 1 (status 4 for the status command's directory
 * checks).
 */
#ifndef QZ_CTL_H
#define QZ_CTL_H

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

typedef enum ShutdownMode
{
    SMART_MODE,
    FAST_MODE,
    IMMEDIATE_MODE,
} ShutdownMode;

typedef enum CtlCommand
{
    NO_COMMAND = 0,
    INIT_COMMAND,
    START_COMMAND,
    STOP_COMMAND,
    RESTART_COMMAND,
    RELOAD_COMMAND,
    STATUS_COMMAND,
    PROMOTE_COMMAND,
    LOGROTATE_COMMAND,
    KILL_COMMAND,
    REGISTER_COMMAND,
    UNREGISTER_COMMAND,
    RUN_AS_SERVICE_COMMAND,
} CtlCommand;

/* What the wait after a start saw. */
typedef enum WaitForReadyResult
{
    SERVER_READY,
    SERVER_STILL_STARTING,
    SERVER_SHUT_DOWN_IN_RECOVERY,
    SERVER_FAILED,
} WaitForReadyResult;

/* The settings of one run; set while the command line is read, then only read. */
typedef struct CtlSettings
{
    bool wait;
    int wait_seconds;
    bool wait_seconds_given;
    bool silent;
    ShutdownMode shutdown_mode;
    int signal_to_send;
    const char *data_directory_option; /* "-D \"dir\" ", or null without -D */
    const char *server_options;        /* -o values joined by blanks, or null */
    const char *program_path;          /* -p: the server or cluster-initialisation program */
    const char *log_file;
    const char *service_name;
    const char *service_account;
    const char *service_password;
    int service_start_type;            /* 2 auto, 3 demand */
    const char *event_source;
    bool core_files;
    CtlCommand command;
    int kill_target;
    const char *data_directory;        /* canonical; null when unknown */
    char opts_file[MAXQZPATH];
    char version_file[MAXQZPATH];
    char pid_file[MAXQZPATH];
    char promote_file[MAXQZPATH];
    char logrotate_file[MAXQZPATH];
    time_t start_time;                 /* when this run began */
    const char *invocation_path;       /* argv[0] */
} CtlSettings;

extern CtlSettings ctl;
extern const char *progname;

/* Entry of the program; returns its exit status or exits itself. */
int qz_ctl_main(int argc, char *argv[]);

/* Error channel: the formatted text on standard error. */
void report_error_text(const char *fmt, ...) qz_attribute_printf(1, 2);
/* Progress and outcome texts: standard output unless silent. */
void print_progress(const char *fmt, ...) qz_attribute_printf(1, 2);

/*
 * The signal number of an upper-case name of the kill command ("HUP", "USR1", ...); -1 for
 * any other text.
 */
int signal_number_from_name(const char *name);

/*
 * The lines of a file, each without its newline and one trailing carriage return; bytes
 * after the last newline are dropped. Nothing when the file cannot be opened or read whole;
 * an empty file gives no lines.
 */
std::optional<std::vector<std::string>> read_whole_file_lines(const char *path);

/*
 * Whether the lines of a lock file name the server of process started_pid, started no
 * earlier than two seconds before since_time, as accepting connections. A file of fewer
 * than eight lines is still being written and never counts.
 */
bool lock_file_says_ready(const std::vector<std::string> &lines, time_t since_time,
                          pid_t started_pid);

/*
 * Splits the line of the options file at its first blank followed by a double quote into
 * the program's path and its options (empty when the line has no such blank).
 */
void split_saved_options_line(const std::string &line, std::string *program,
                              std::string *options);

/*
 * Text for a path inside double quotes of a shell command line: the characters that keep
 * a meaning there (backslash, double quote, dollar sign, backquote) are escaped, so that
 * the shell passes the path on unchanged. Newly allocated.
 */
char *shell_double_quoted_text(const char *path);

/* The process id of the lock file: 0 when there is none, negative for a single-user server. */
int read_lock_file_pid(bool for_status);
bool server_process_alive(int pid);
int read_cluster_state(void);

/* Finds the sibling program with its version line, or ends the program. */
char *find_sibling_program(const char *target, const char *versionstr);

/* The saved server options for a restart, or none (see the options file). */
void load_saved_server_options(void);

/*
 * Starts the server program in the background, detached from this program's terminal
 * session, through the shell; returns the started process's id, which is the server's
 * own once the shell has replaced itself with it.
 */
pid_t launch_server_process(const char *server_program);

WaitForReadyResult wait_for_server_ready(pid_t started_pid);
bool wait_for_server_exit(void);
bool wait_for_promotion(void);

void run_init_command(void);
void run_start_command(void);
void run_stop_command(void);
void run_restart_command(void);
void run_reload_command(void);
void run_status_command(void);
void run_promote_command(void);
void run_logrotate_command(void);
void send_signal_or_exit(int sig, int pid);
void run_service_command(void);

#endif /* QZ_CTL_H */
