/*
 * launch.cpp
 *    How the server control program starts the server, and its answer to the service
 *    commands.
 *
 * The server is started through the shell, so that the user's server options keep their
 * shell meaning and the log redirection is the shell's: "exec" replaces the shell with the
 * server, so the process this program started is the server itself, and its exit is the
 * server's. The server runs in a session of its own, detached from this program's
 * terminal, so that it outlives the terminal and no terminal signal reaches it.
 *
 * There is no service manager on this platform: "register", "unregister" and "runservice"
 * read their options as everywhere and then refuse.
 */
#include "qz_frontend.h"

#include <fcntl.h>
#include <unistd.h>

#include "port/process.h"
#include "qz_ctl.h"

/* The system's command interpreter, as system() and popen() run it. */
#define SHELL_PROGRAM "/bin/sh"

pid_t
launch_server_process(const char *server_program)
{
    if (ctl.log_file != nullptr) {
        /* A log file that cannot be written would only show as a server that never starts. */
        int fd = open(ctl.log_file, O_RDWR, 0);
        if (fd < 0 && errno != ENOENT) {
            report_error_text(_("%s: could not open log file \"%s\": %m\n"), progname,
                              ctl.log_file);
            exit(1);
        }
        if (fd >= 0)
            close(fd);
    }

    char *program = shell_double_quoted_text(server_program);
    const char *data_option = ctl.data_directory_option != nullptr ? ctl.data_directory_option : "";
    const char *options = ctl.server_options != nullptr ? ctl.server_options : "";
    char *command;
    if (ctl.log_file != nullptr) {
        char *log_file = shell_double_quoted_text(ctl.log_file);
        command = psprintf("exec \"%s\" %s%s < \"%s\" >> \"%s\" 2>&1", program, data_option,
                           options, DEVNULL, log_file);
        fe_free(log_file);
    } else
        command = psprintf("exec \"%s\" %s%s < \"%s\" 2>&1", program, data_option, options,
                           DEVNULL);
    fe_free(program);

    /* What is buffered now must not be written twice, by this program and by the child. */
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        report_error_text(_("%s: could not start server: error code %lu\n"), progname,
                          (unsigned long) errno);
        exit(1);
    }
    if (pid == 0) {
        (void) setsid();
        execl(SHELL_PROGRAM, "sh", "-c", command, (char *) nullptr);
        _exit(127);
    }
    fe_free(command);
    return pid;
}

void
run_service_command(void)
{
    static const char *const words[] = {"register", "unregister", "runservice"};
    const char *word = words[ctl.command == REGISTER_COMMAND     ? 0
                             : ctl.command == UNREGISTER_COMMAND ? 1
                                                                 : 2];

    report_error_text(_("%s: operation mode \"%s\" is not supported on this platform\n"),
                      progname, word);
    exit(1);
}
