/*
 * init_test_support.h
 *    Helpers of the process-initialisation tests: scratch directories, data directories the
 *    unprivileged account owns, a process of that account that stays alive, and runs of the
 *    server program as that account.
 */
#ifndef TEST_INIT_TEST_SUPPORT_H
#define TEST_INIT_TEST_SUPPORT_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "port/qz_strings.h"
#include "test_install.h"

/*
 * An empty data directory below a scratch directory: mode 0700, owned by the unprivileged
 * account, with a configuration file, an access file that trusts local connections, the
 * directories of the log, the status logs and the first database; no cluster in it yet.
 */
static inline std::string
prepare_data_dir(const ScratchDir &scratch, const std::string &name)
{
    const TestAccount &account = test_account();
    std::string dir = scratch.file(name);
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    static const char *const subdirs[] = {"global",       "qz_wal",          "qz_xact",
                                          "qz_subtrans",  "qz_commit_ts",    "qz_multixact",
                                          "qz_multixact/offsets", "qz_multixact/members",
                                          "base",         "base/1"};
    for (const char *sub : subdirs) {
        std::string path = dir + "/" + sub;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    scratch.write(name + "/norvexdb.conf", "port = 5439\nlisten_addresses = ''\n");
    scratch.write(name + "/qz_hba.conf", "local all all trust\n");
    scratch.write(name + "/QZ_VERSION", "18\n");
    (void) chown(dir.c_str(), account.uid, account.gid);
    for (const char *file : {"/norvexdb.conf", "/QZ_VERSION", "/qz_hba.conf"})
        (void) chown((dir + file).c_str(), account.uid, account.gid);
    for (const char *sub : subdirs)
        (void) chown((dir + "/" + sub).c_str(), account.uid, account.gid);
    return dir;
}

/*
 * Runs bootstrap mode as the account on a data directory made by prepare_data_dir, with the
 * script file on standard input (none: empty input); then sets the version file to version
 * (removed when null).
 */
static inline void
bootstrap_data_dir(const ScratchDir &scratch, const std::string &name, const std::string &dir,
                   const std::string &script_file, const char *version)
{
    const TestAccount &account = test_account();
    ProgramOptions options;
    options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
    options.input_file = script_file;
    if (geteuid() == 0) {
        options.uid = account.uid;
        options.gid = account.gid;
    }
    ProgramResult boot =
        run_program(staged_install_dir(nullptr) + "/bin/norvex", {"--boot", "-D", dir}, options);
    EXPECT_EQ(boot.exit_status, 0) << boot.err;

    if (version == nullptr)
        (void) unlink((dir + "/QZ_VERSION").c_str());
    else {
        scratch.write(name + "/QZ_VERSION", version);
        (void) chown((dir + "/QZ_VERSION").c_str(), account.uid, account.gid);
    }
}

/*
 * A data directory made by prepare_data_dir with a new cluster in it made by bootstrap mode
 * (run as the account with an empty script): a cluster without catalogs, which no session
 * can open. The configuration listens nowhere, so a start stops after the lock file and
 * shared memory with "no socket created for listening" unless the command line names a
 * socket.
 */
static inline std::string
make_data_dir(const ScratchDir &scratch, const std::string &name, const char *version = "18\n")
{
    std::string dir = prepare_data_dir(scratch, name);
    bootstrap_data_dir(scratch, name, dir, "", version);
    return dir;
}

/* A value as the cluster initialisation writes it into the template: quoted, ' and \ doubled. */
static inline std::string
quote_for_bootstrap(const std::string &value)
{
    char *escaped = escape_single_quotes_ascii(value.c_str());
    std::string quoted = "'" + std::string(escaped) + "'";
    free(escaped);
    return quoted;
}

/*
 * The installed bootstrap template with the cluster's parameters substituted the way the
 * cluster initialisation does it: each token, in this order, replaced at its first
 * occurrence in each line. The cluster is UTF8 with the C locales of the C library.
 */
static inline std::string
substituted_bootstrap_template(const std::string &superuser)
{
    std::ifstream file(staged_install_dir(nullptr) + "/share/norvex.bki");
    EXPECT_TRUE(file.is_open()) << "share/norvex.bki is not installed";
    const std::pair<std::string, std::string> tokens[] = {
        {"NAMEDATALEN", "64"},       {"SIZEOF_POINTER", "8"},
        {"ALIGNOF_POINTER", "d"},    {"FLOAT8PASSBYVAL", "true"},
        {"NORVEX", quote_for_bootstrap(superuser)},
        {"ENCODING", "6"},           {"LC_COLLATE", quote_for_bootstrap("C")},
        {"LC_CTYPE", quote_for_bootstrap("C")}, {"DATLOCALE", "_null_"},
        {"ICU_RULES", "_null_"},     {"LOCALE_PROVIDER", "c"},
    };
    std::string result;
    std::string line;
    while (std::getline(file, line)) {
        for (const auto &[token, replacement] : tokens) {
            size_t at = line.find(token);
            if (at != std::string::npos)
                line.replace(at, token.size(), replacement);
        }
        result += line + "\n";
    }
    return result;
}

/*
 * A role row for extra_commands of make_cluster_dir: a login role that is not a superuser,
 * with the stored secret given (empty: no password).
 */
static inline std::string
bootstrap_role_row(unsigned oid, const std::string &name, const std::string &secret)
{
    return "open qz_authid\ninsert ( " + std::to_string(oid) + " " + quote_for_bootstrap(name) +
           " f t f f t f f -1 " + (secret.empty() ? "_null_" : quote_for_bootstrap(secret)) +
           " _null_ )\nclose qz_authid\n";
}

/*
 * A data directory made by prepare_data_dir with a new cluster made by bootstrap mode from
 * the installed template, the bootstrap superuser named superuser; extra_commands (rows of
 * test roles, say) run before the indexes are built, so that the indexes hold their rows.
 */
static inline std::string
make_cluster_dir(const ScratchDir &scratch, const std::string &name,
                 const std::string &superuser = "norvex", const std::string &extra_commands = "")
{
    std::string dir = prepare_data_dir(scratch, name);
    std::string script = substituted_bootstrap_template(superuser);
    size_t build = script.rfind("build indices\n");
    EXPECT_NE(build, std::string::npos);
    if (build != std::string::npos)
        script.insert(build, extra_commands);
    std::string script_file = scratch.write(name + ".bki", script);
    bootstrap_data_dir(scratch, name, dir, script_file, "18\n");
    /* The first database's version file, which a session checks before it opens it. */
    scratch.write(name + "/base/1/QZ_VERSION", "18\n");
    (void) chown((dir + "/base/1/QZ_VERSION").c_str(), test_account().uid, test_account().gid);
    return dir;
}

/* Tests that run the server program as the unprivileged account. */
class ServerStartTest : public ServerProgramTest
{
protected:
    /* Runs the server program as the account, without inherited lock-file hints. */
    ProgramResult run_server_unprivileged(const std::vector<std::string> &args,
                                          const std::vector<std::string> &environment = {}) const
    {
        std::vector<std::string> assignments = {"QZDATA", "QZ_GRANDPARENT_PID"};
        assignments.insert(assignments.end(), environment.begin(), environment.end());
        return run("norvex", args, assignments);
    }
};

/* A process of the unprivileged account that lives until the object goes. */
class LiveProcess
{
public:
    LiveProcess()
    {
        const TestAccount &account = test_account();
        pid_ = fork();
        if (pid_ == 0) {
            if (setgid(account.gid) != 0 || setuid(account.uid) != 0)
                _exit(1);
            for (;;)
                pause();
        }
        EXPECT_GT(pid_, 0);
    }
    ~LiveProcess() { stop(); }

    /* Ends the process and reaps it, so that its id names no process any more. */
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

/* A process id that names no process: a child that has ended and been reaped. */
static inline int
dead_pid()
{
    int pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

#endif /* TEST_INIT_TEST_SUPPORT_H */
