/*
 * scratch_root.cpp
 *    The test program's own directory for scratch files (see scratch_root.h).
 *
 * The root is owned by the process that made it: the exit handler of a forked child (which
 * inherits it) leaves the root alone. It is searchable by everyone, since the programs that
 * tests run as the unprivileged test account reach data directories below it.
 */
#include "scratch_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

std::string scratch_root_path;
pid_t scratch_root_owner = 0;

void
remove_scratch_root(void)
{
    if (scratch_root_path.empty() || getpid() != scratch_root_owner)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch_root_path, ignored);
}

} // namespace

void
enter_scratch_root(void)
{
    /*
     * A program started by a test program (a death test that runs the program anew) makes
     * its root inside its parent's, so that the parent removes it should the child not.
     */
    const char *parent = getenv("NORVEX_SCRATCH_ROOT");
    std::string pattern = std::string(parent != nullptr && parent[0] == '/' ? parent : "/tmp") +
                          "/norvex-run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
        fprintf(stderr, "could not make the scratch directory %s: %s\n", pattern.c_str(),
                strerror(errno));
        abort();
    }
    scratch_root_path = pattern;
    scratch_root_owner = getpid();
    setenv("NORVEX_SCRATCH_ROOT", pattern.c_str(), 1);
    setenv("TMPDIR", pattern.c_str(), 1);
    atexit(remove_scratch_root);
}
