/*
 * wait_error.cpp
 *    Texts and codes for how a child process ended, from the platform's wait status.
 *
 * Relies on: the wait-status macros of <sys/wait.h>; qz_strsignal for signal names.
 *
 * The shell reports a command it could not find or run with the exit codes 127 and 126,
 * and a child of the shell that died of a signal as 128 + the signal number; the routines
 * here treat those codes as the conditions they stand for.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <csignal>
#include <sys/wait.h>

char *
wait_result_to_str(int exitstatus)
{
    char text[512];

    if (exitstatus == -1) {
        qz_snprintf(text, sizeof(text), "%m");
    } else if (WIFEXITED(exitstatus)) {
        switch (WEXITSTATUS(exitstatus)) {
            case 126:
                qz_snprintf(text, sizeof(text), _("command not executable"));
                break;
            case 127:
                qz_snprintf(text, sizeof(text), _("command not found"));
                break;
            default:
                qz_snprintf(text, sizeof(text), _("child process exited with exit code %d"),
                            WEXITSTATUS(exitstatus));
        }
    } else if (WIFSIGNALED(exitstatus)) {
        qz_snprintf(text, sizeof(text), _("child process was terminated by signal %d: %s"),
                    WTERMSIG(exitstatus), qz_strsignal(WTERMSIG(exitstatus)));
    } else {
        qz_snprintf(text, sizeof(text), _("child process exited with unrecognized status %d"),
                    exitstatus);
    }
    return pstrdup(text);
}

bool
wait_result_is_signal(int exit_status, int signum)
{
    if (WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == signum)
        return true;
    if (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 128 + signum)
        return true;
    return false;
}

bool
wait_result_is_any_signal(int exit_status, bool include_command_not_found)
{
    if (WIFSIGNALED(exit_status))
        return true;
    if (WIFEXITED(exit_status) &&
        WEXITSTATUS(exit_status) > (include_command_not_found ? 125 : 128))
        return true;
    return false;
}

int
wait_result_to_exit_code(int exit_status)
{
    if (exit_status == -1)
        return -1;
    if (WIFEXITED(exit_status))
        return WEXITSTATUS(exit_status);
    if (WIFSIGNALED(exit_status))
        return 128 + WTERMSIG(exit_status);
    /* A stopped or continued child has no exit code yet. */
    return -1;
}
