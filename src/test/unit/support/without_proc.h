/*
 * without_proc.h
 *    Runs test code in a child process that cannot read /proc (it is unmounted in a mount
 *    namespace of the child's own), for the paths a program takes when the system cannot name
 *    the running executable.
 */
#ifndef TEST_WITHOUT_PROC_H
#define TEST_WITHOUT_PROC_H

#include <functional>
#include <string>

struct WithoutProcResult
{
    bool ran = false;     /* false: this machine does not let a test hide /proc */
    int exit_status = -1; /* the child's exit status: 0 once body has returned */
    std::string output;   /* what body returned */
    std::string err;      /* what the child wrote to standard error */
};

/* Runs body in a forked child without /proc; the child ends when body returns or exits. */
WithoutProcResult run_without_proc(const std::function<std::string()> &body);

#endif
