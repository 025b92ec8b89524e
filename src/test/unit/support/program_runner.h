/*
 * program_runner.h
 *    Runs a program of the build as a child process and collects its standard output,
 *    standard error and exit status, optionally as another (unprivileged) user.
 */
#ifndef TEST_PROGRAM_RUNNER_H
#define TEST_PROGRAM_RUNNER_H

#include <string>
#include <vector>

struct ProgramResult
{
    int exit_status = -1; /* exit status, or -1 when killed by a signal */
    int signal = 0;       /* the terminating signal, if any */
    std::string out;
    std::string err;
};

struct ProgramOptions
{
    /* Run as this user id and group id (the caller must be root); -1 keeps the current ones. */
    int uid = -1;
    int gid = -1;
    /* Extra environment assignments "NAME=value"; "NAME" alone removes the variable. */
    std::vector<std::string> environment;
    /* A file to read as standard input; empty: an empty standard input. */
    std::string input_file;
};

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args,
                          const ProgramOptions &options = ProgramOptions());

#endif
