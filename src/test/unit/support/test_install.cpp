/*
 * test_install.cpp
 *    The build and source trees found at run time, the account programs run as in tests,
 *    the staged copy of the build, scratch directories, and the ServerProgramTest fixture.
 *
 * Everything is looked up once per process and kept. The staged copy belongs to the
 * process that made it: a forked child (a death test) never removes it.
 */
#include "test_install.h"

#include "scratch_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

/* The directory above the running program that holds CMakeCache.txt; empty when none. */
std::string
find_build_dir()
{
    std::error_code error;
    fs::path here = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "";
    for (fs::path dir = here.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", error))
            return dir.string();
        if (dir == dir.root_path())
            break;
    }
    return "";
}

/* The value of a CMake cache entry of the build tree ("NAME:TYPE=value"); empty if absent. */
std::string
cache_entry(const std::string &name)
{
    std::ifstream cache(test_build_dir() + "/CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line.compare(0, name.size() + 1, name + ":") != 0)
            continue;
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            return line.substr(equals + 1);
    }
    return "";
}

/* Makes a staged tree readable and searchable by everyone, whatever the builder's umask. */
void
open_to_everyone(const fs::path &root)
{
    fs::permissions(root, fs::perms(0755));
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        /* A link's target is opened where it lies (and may lie outside the copy). */
        if (entry.is_symlink())
            continue;
        if (entry.is_directory()) {
            fs::permissions(entry.path(), fs::perms(0755));
        } else if (entry.is_regular_file()) {
            bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(entry.path(), fs::perms(executable ? 0755 : 0644));
        }
    }
}

struct StagedInstall
{
    std::string root;
    std::string problem;
    pid_t owner = 0;

    ~StagedInstall()
    {
        if (!root.empty() && getpid() == owner) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }
};

void
stage(StagedInstall *staged)
{
    const std::string &build = test_build_dir();
    if (build.empty()) {
        staged->problem = "the test program is not inside a build tree (no CMakeCache.txt above it)";
        return;
    }
    if (!fs::exists(build + "/bin/norvex")) {
        staged->problem = "the build tree " + build + " holds no bin/norvex";
        return;
    }

    staged->root = make_scratch_dir("norvex-test-");
    if (staged->root.empty()) {
        staged->problem = "could not make a staging directory below " + scratch_parent() + ": " +
                          strerror(errno);
        return;
    }
    staged->owner = getpid();

    std::error_code error;
    for (const char *part : {"bin", "share", "lib"}) {
        /* An installation always has its module directory, even with no module in it. */
        if (!fs::exists(build + "/" + part)) {
            fs::create_directory(staged->root + "/" + part, error);
            continue;
        }
        fs::copy(build + "/" + part, staged->root + "/" + part,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            staged->problem = "could not stage " + build + "/" + part + " in " + staged->root +
                              ": " + error.message();
            return;
        }
    }
    try {
        open_to_everyone(staged->root);
    } catch (const fs::filesystem_error &failure) {
        staged->problem = std::string("could not open the staged copy to the test account: ") +
                          failure.what();
    }
}

} // namespace

const std::string &
test_build_dir()
{
    static const std::string dir = find_build_dir();
    return dir;
}

const std::string &
test_source_dir()
{
    static const std::string dir = cache_entry("CMAKE_HOME_DIRECTORY");
    return dir;
}

std::string
source_file(const std::string &relative)
{
    return test_source_dir() + "/" + relative;
}

std::string
build_file(const std::string &relative)
{
    return test_build_dir() + "/" + relative;
}

const TestAccount *
find_test_account(std::string *problem)
{
    static TestAccount account;
    static std::string reason;
    static bool looked = false;

    if (!looked) {
        looked = true;
        if (geteuid() != 0) {
            account.uid = (int) getuid();
            account.gid = (int) getgid();
        } else {
            std::string name = cache_entry("NORVEX_TEST_ACCOUNT");
            struct passwd *entry = name.empty() ? nullptr : getpwnam(name.c_str());
            if (name.empty()) {
                reason = "the build names no test account (NORVEX_TEST_ACCOUNT in CMakeCache.txt)";
            } else if (entry == nullptr) {
                reason = "no account \"" + name +
                         "\" to run programs of the system as: the tests run as root, which "
                         "the server refuses; ctest's set-up test \"test_account\" creates it "
                         "(src/test/create_test_account.sh)";
            } else if (entry->pw_uid == 0) {
                reason = "the test account \"" + name + "\" has administrator rights";
            } else {
                account.uid = (int) entry->pw_uid;
                account.gid = (int) entry->pw_gid;
            }
        }
    }
    if (account.uid < 0) {
        if (problem != nullptr)
            *problem = reason;
        return nullptr;
    }
    return &account;
}

const TestAccount &
test_account()
{
    static const TestAccount missing;
    static bool reported = false;
    std::string problem;
    const TestAccount *account = find_test_account(&problem);

    if (account != nullptr)
        return *account;
    if (!reported) {
        reported = true;
        ADD_FAILURE() << problem;
    }
    return missing;
}

const std::string &
staged_install_dir(std::string *problem)
{
    static StagedInstall staged;
    static const std::string none;
    static bool done = false;

    if (!done) {
        done = true;
        stage(&staged);
    }
    if (!staged.problem.empty()) {
        if (problem != nullptr)
            *problem = staged.problem;
        return none;
    }
    return staged.root;
}

ScratchDir::ScratchDir()
{
    path_ = make_scratch_dir("norvex-scratch-");
    EXPECT_FALSE(path_.empty()) << strerror(errno);
    /* The test account must be able to reach what lies below. */
    if (!path_.empty())
        chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir()
{
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::string
ScratchDir::write(const std::string &name, const std::string &contents) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << contents;
    return file(name);
}

std::string
ScratchDir::read(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool
ScratchDir::exists(const std::string &name) const
{
    struct stat st;
    return lstat(file(name).c_str(), &st) == 0;
}

void
ServerProgramTest::SetUp()
{
    std::string problem;
    if (find_test_account(&problem) == nullptr)
        FAIL() << problem;
    if (staged_install_dir(&problem).empty())
        FAIL() << problem;
}

std::string
ServerProgramTest::program(const std::string &name) const
{
    return staged_install_dir(nullptr) + "/bin/" + name;
}

ProgramResult
ServerProgramTest::run(const std::string &name, const std::vector<std::string> &args,
                       const std::vector<std::string> &environment, bool as_account) const
{
    ProgramOptions options;
    options.environment = environment;
    if (as_account && geteuid() == 0) {
        const TestAccount &account = test_account();
        options.uid = account.uid;
        options.gid = account.gid;
    }
    return run_program(program(name), args, options);
}
