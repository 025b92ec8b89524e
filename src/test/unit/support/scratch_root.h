/*
 * scratch_root.h
 *    The directory below which a test program keeps every scratch file, and fresh directories
 *    made there.
 *
 * Each test program and each benchmark program makes one directory of its own below /tmp as
 * it starts and names it in TMPDIR, so that what the program, the programs it runs and the
 * libraries they use make in the temporary directory lands there too; the directory is
 * removed whole when the process that made it exits. Fixtures still remove what they make
 * when they end; the root takes what a process could not remove: a forked child or a death
 * test's child that left by _exit or a signal, or a test that ended the process while a
 * fixture lived. A child never removes the root, which its parent still uses. A test program
 * started by another (a death test run anew) makes its root inside that of the other.
 *
 * The fresh directories are made from TMPDIR alone, so that a program that made no root
 * makes them in its own temporary directory.
 */
#ifndef SCRATCH_ROOT_H
#define SCRATCH_ROOT_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

/*
 * Makes the root, names it in TMPDIR and has it removed at the exit of this process. Called
 * by the test programs' entry before any test runs; aborts when the root cannot be made.
 */
void enter_scratch_root(void);

/* The directory scratch files go below: TMPDIR when it names one, else /tmp. */
inline std::string
scratch_parent(void)
{
    const char *tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

/*
 * Makes a fresh directory "<prefix>XXXXXX" (mode 0700) below scratch_parent() and returns its
 * path; empty, with errno set, when it cannot be made.
 */
inline std::string
make_scratch_dir(const char *prefix)
{
    std::string pattern = scratch_parent() + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return "";
    return pattern;
}

/*
 * Makes a fresh directory as make_scratch_dir does, into a buffer of the caller (for code
 * that keeps paths in fixed arrays); aborts when it cannot be made or does not fit.
 */
inline void
make_scratch_dir_into(const char *prefix, char *path, size_t size)
{
    std::string made = make_scratch_dir(prefix);
    if (made.empty() || made.size() >= size) {
        fprintf(stderr, "could not make a scratch directory %s: %s\n", prefix,
                made.empty() ? strerror(errno) : "path too long");
        abort();
    }
    memcpy(path, made.c_str(), made.size() + 1);
}

#endif /* SCRATCH_ROOT_H */
