/*
 * exec_test.cpp
 *    Finding the running program and its siblings, version checks of siblings, reading a
 *    command's first line, line input from streams, and the user name.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <csetjmp>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/personality.h>
#include <sys/time.h>
#include <sys/wait.h>

#include "common/dirutils.h"
#include "common/line_input.h"
#include "lib/stringinfo.h"
#include "test_install.h"
#include "without_proc.h"
#include "scratch_root.h"

static std::string
real_path(const std::string &path)
{
    char *resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : "";
    free(resolved);
    return result;
}

static void
write_script(const std::string &path, const std::string &body, mode_t mode = 0755)
{
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body << "\n";
    out.close();
    chmod(path.c_str(), mode);
}

class ExecTest : public testing::Test
{
protected:
    void SetUp() override
    {
        make_scratch_dir_into("qz_exec_", directory, sizeof(directory));
        chmod(directory, 0755);
        const char *path = getenv("PATH");
        saved_path = path != nullptr ? path : "";
        ASSERT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        (void) chdir(saved_cwd);
        rmtree(directory, true);
    }

    std::string path(const std::string &name) const { return std::string(directory) + "/" + name; }

    char directory[64];
    char saved_cwd[MAXQZPATH];
    std::string saved_path;
};

TEST_F(ExecTest, ValidateExec)
{
    write_script(path("runnable"), "exit 0");
    write_script(path("plain"), "exit 0", 0644);

    EXPECT_EQ(validate_exec(path("runnable").c_str()), 0);
    EXPECT_EQ(validate_exec(path("plain").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(validate_exec(directory), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(validate_exec(path("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(validate_exec("/dev/null"), -1);
    EXPECT_EQ(errno, EPERM);
}

/* Executable but not readable, seen by an account without the superuser's bypass. */
TEST_F(ExecTest, ValidateExecUnreadable)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged account";
    std::string problem;
    const TestAccount *account = find_test_account(&problem);
    ASSERT_NE(account, nullptr) << problem;
    int uid = account->uid, gid = account->gid;

    write_script(path("execonly"), "exit 0", 0111);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(gid) != 0 || setuid(uid) != 0)
            _exit(99);
        _exit(validate_exec(path("execonly").c_str()) + 10);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), -2 + 10);
}

/*
 * Whatever argv0 says, the running program is the file the kernel runs: another program of
 * the same name earlier in PATH, or a path that names another file, does not win.
 */
TEST_F(ExecTest, FindMyExecTrustsTheSystemOverArgv0)
{
    std::string self = real_path("/proc/self/exe");
    ASSERT_EQ(mkdir(path("first").c_str(), 0755), 0);
    write_script(path("first/qz_prog"), "exit 0");
    setenv("PATH", path("first").c_str(), 1);
    ASSERT_EQ(symlink(self.c_str(), path("linked").c_str()), 0);
    ASSERT_EQ(chdir(directory), 0);

    for (std::string argv0 : {std::string("qz_prog"), path("first/qz_prog"),
                              std::string("./linked"), std::string("./missing"),
                              std::string("no_such_program_name"), self}) {
        char found[MAXQZPATH];
        ASSERT_EQ(find_my_exec(argv0.c_str(), found), 0) << argv0;
        EXPECT_EQ(std::string(found), self) << argv0;
    }
}

/* Without the system's answer, argv0 leads: a path as given, a bare name along PATH. */
TEST_F(ExecTest, FindMyExecFromArgv0WhenTheSystemCannotSay)
{
    std::string self = real_path("/proc/self/exe");
    ASSERT_EQ(mkdir(path("first").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("second").c_str(), 0755), 0);
    write_script(path("first/qz_prog"), "exit 0", 0644); /* not executable: skipped */
    write_script(path("second/qz_prog"), "exit 0");
    /* A program of the same name in the current directory is not taken. */
    write_script(path("qz_prog"), "exit 0");
    ASSERT_EQ(symlink(self.c_str(), path("linked").c_str()), 0);
    ASSERT_EQ(chdir(directory), 0);

    struct Case
    {
        std::string argv0;
        std::string search_path;
        std::string expected; /* empty: not found */
    } cases[] = {
        {self, "/nonexistent", self},
        {"./linked", "/nonexistent", self}, /* through a symbolic link */
        {"./missing", "/nonexistent", ""},  /* a path that names nothing runnable */
        {"qz_prog", "/nonexistent:" + path("first") + ":" + path("second"),
         real_path(path("second/qz_prog"))},
        /* An empty entry of PATH is the current directory, as for the shell. */
        {"qz_prog", "/nonexistent::" + path("second"), real_path(path("qz_prog"))},
        {"no_such_program_name", "/nonexistent", ""},
    };

    WithoutProcResult run = run_without_proc([&] {
        std::string results;
        for (const Case &test : cases) {
            char found[MAXQZPATH];
            setenv("PATH", test.search_path.c_str(), 1);
            int result = find_my_exec(test.argv0.c_str(), found);
            results += (result == 0 ? std::string(found) : "") + "\n";
        }
        return results;
    });
    if (!run.ran)
        GTEST_SKIP() << "this machine does not let a test hide /proc in a mount namespace";

    std::string expected;
    for (const Case &test : cases)
        expected += test.expected + "\n";
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, expected);
}

class SiblingTest : public ExecTest
{
protected:
    /* An installation directory whose name holds shell-special characters. */
    std::string bin() const { return path("it's $HOME `x` \"q\"/bin"); }
    void make_bin()
    {
        ASSERT_EQ(mkdir(path("it's $HOME `x` \"q\"").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(bin().c_str(), 0755), 0);
        write_script(bin() + "/starter", "exit 0");
    }
};

/*
 * The sibling is looked for beside the running program, which argv0 names only where the
 * system cannot say (see without_proc.h).
 */
TEST_F(SiblingTest, VersionLineMustMatchExactly)
{
    make_bin();
    write_script(bin() + "/sibling", "[ \"$1\" = -V ] && echo 'sibling (NorvexDB) 18.3'");
    write_script(bin() + "/no_newline", "printf 'no_newline (NorvexDB) 18.3'");
    write_script(bin() + "/silent", "exit 0");
    write_script(bin() + "/failing", "echo 'failing (NorvexDB) 18.3'; exit 1");

    struct Case
    {
        const char *target;
        const char *version;
        int expected;
    } cases[] = {
        {"sibling", "sibling (NorvexDB) 18.3\n", 0},
        {"sibling", "sibling (NorvexDB) 18.2\n", -2},
        {"no_newline", "no_newline (NorvexDB) 18.3\n", -2},
        {"silent", "silent (NorvexDB) 18.3\n", -1},
        {"missing", "missing (NorvexDB) 18.3\n", -1},
        /* The line counts even when the program then fails; the failure is only reported. */
        {"failing", "failing (NorvexDB) 18.3\n", 0},
    };

    std::string starter = bin() + "/starter";
    WithoutProcResult run = run_without_proc([&] {
        std::string results;
        for (const Case &test : cases) {
            char found[MAXQZPATH];
            int result = find_other_exec(starter.c_str(), test.target, test.version, found);
            results += std::to_string(result) + " " + (result == 0 ? found : "") + "\n";
        }
        return results;
    });
    if (!run.ran)
        GTEST_SKIP() << "this machine does not let a test hide /proc in a mount namespace";

    std::string expected;
    for (const Case &test : cases) {
        expected += std::to_string(test.expected) + " " +
                    (test.expected == 0 ? real_path(bin()) + "/" + test.target : "") + "\n";
    }
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, expected);
}

/* With the system's answer, siblings are looked for beside the running program. */
TEST_F(SiblingTest, SiblingsOfTheRunningProgram)
{
    make_bin();
    char found[MAXQZPATH];
    std::string starter = bin() + "/starter";
    std::string self = real_path("/proc/self/exe");

    EXPECT_EQ(find_other_exec(starter.c_str(), "qz_no_such_sibling", "x\n", found), -1);
    EXPECT_EQ(std::string(found), self.substr(0, self.rfind('/')) + "/qz_no_such_sibling");
}

TEST(PipeReadLine, FirstLineOrNothing)
{
    char *line = pipe_read_line("echo first; echo second");
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "first\n");
    pfree(line);

    EXPECT_EQ(pipe_read_line("printf ''"), nullptr);

    /* Longer than the first buffer. */
    std::string command = "printf '%0" + std::to_string(5000) + "d\\n' 7";
    line = pipe_read_line(command.c_str());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(strlen(line), 5001u);
    pfree(line);
}

TEST(PipeReadLine, PcloseCheckReturnsTheStatus)
{
    FILE *stream = popen("exit 3", "r");
    ASSERT_NE(stream, nullptr);
    int status = pclose_check(stream);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    stream = popen("true", "r");
    EXPECT_EQ(pclose_check(stream), 0);
}

static FILE *
stream_of(const char *text)
{
    FILE *stream = tmpfile();
    fputs(text, stream);
    rewind(stream);
    return stream;
}

TEST(LineInput, LinesAndFinalTextWithoutNewline)
{
    FILE *stream = stream_of("one\ntwo");
    StringInfoData buf;
    initStringInfo(&buf);

    ASSERT_TRUE(qz_get_line_buf(stream, &buf));
    EXPECT_STREQ(buf.data, "one\n");
    ASSERT_TRUE(qz_get_line_buf(stream, &buf));
    EXPECT_STREQ(buf.data, "two");
    EXPECT_FALSE(qz_get_line_buf(stream, &buf));
    EXPECT_STREQ(buf.data, "");
    fclose(stream);

    /* Appending keeps what was there; a failed append restores it. */
    stream = stream_of("more\n");
    resetStringInfo(&buf);
    appendStringInfoString(&buf, "kept:");
    ASSERT_TRUE(qz_get_line_append(stream, &buf, nullptr));
    EXPECT_STREQ(buf.data, "kept:more\n");
    EXPECT_FALSE(qz_get_line_append(stream, &buf, nullptr));
    EXPECT_STREQ(buf.data, "kept:more\n");
    EXPECT_EQ(buf.length, 10);
    fclose(stream);
    pfree(buf.data);
}

TEST(LineInput, LongLinesGrowTheBuffer)
{
    std::string long_line(10000, 'x');
    FILE *stream = stream_of((long_line + "\nshort\n").c_str());

    char *line = qz_get_line(stream, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), long_line + "\n");
    pfree(line);
    line = qz_get_line(stream, nullptr);
    EXPECT_STREQ(line, "short\n");
    pfree(line);
    EXPECT_EQ(qz_get_line(stream, nullptr), nullptr);
    fclose(stream);
}

static sigjmp_buf prompt_jump;
static volatile sig_atomic_t prompt_enabled = false;

static void
interrupt_prompt(int signo)
{
    if (prompt_enabled)
        siglongjmp(prompt_jump, 1);
}

/* An interrupt while the prompt waits cancels the read and leaves the buffer as it was. */
TEST(LineInput, InterruptCancelsThePrompt)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *stream = fdopen(fds[0], "r");

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = interrupt_prompt;
    sigemptyset(&action.sa_mask);
    struct sigaction saved;
    sigaction(SIGALRM, &action, &saved);

    PromptInterruptContext context = {&prompt_jump, &prompt_enabled, false};
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "before");

    struct itimerval timer = {{0, 0}, {0, 50000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    bool result = qz_get_line_append(stream, &buf, &context);

    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_FALSE(result);
    EXPECT_TRUE(context.canceled);
    EXPECT_FALSE(prompt_enabled);
    EXPECT_STREQ(buf.data, "before");
    EXPECT_EQ(buf.length, 6);

    fclose(stream);
    close(fds[1]);
    pfree(buf.data);
}

TEST(UserName, EffectiveUser)
{
    char *errstr = nullptr;
    const char *name = get_user_name(&errstr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(errstr, nullptr);
    EXPECT_STREQ(name, getpwuid(geteuid())->pw_name);
    EXPECT_STREQ(get_user_name_or_exit("prog"), name);
}

TEST(UserNameDeathTest, UnknownUserEndsTheProgram)
{
    EXPECT_EXIT(
        {
            if (setresuid(54321, 54321, 54321) != 0)
                _exit(0); /* cannot switch: nothing to test */
            (void) get_user_name_or_exit("prog");
            _exit(7);
        },
        testing::ExitedWithCode(geteuid() == 0 ? 1 : 0),
        geteuid() == 0 ? "prog: user name lookup failure: error code 0" : "");
}

TEST(MessageSetUp, DirectoriesFromTheExecutable)
{
    char my_exec[MAXQZPATH];
    char expected[MAXQZPATH];
    std::string self = real_path("/proc/self/exe");

    unsetenv("QZLOCALEDIR");
    unsetenv("QZSYSCONFDIR");
    set_qzlocale_qzservice(self.c_str(), "norvex-18");

    ASSERT_EQ(find_my_exec(self.c_str(), my_exec), 0);
    get_locale_path(my_exec, expected);
    ASSERT_NE(getenv("QZLOCALEDIR"), nullptr);
    EXPECT_STREQ(getenv("QZLOCALEDIR"), expected);
    get_etc_path(my_exec, expected);
    ASSERT_NE(getenv("QZSYSCONFDIR"), nullptr);
    EXPECT_STREQ(getenv("QZSYSCONFDIR"), expected);

    /* Values already set are kept. */
    setenv("QZLOCALEDIR", "/mine", 1);
    setenv("QZSYSCONFDIR", "/etc/mine", 1);
    set_qzlocale_qzservice(self.c_str(), "norvex-18");
    EXPECT_STREQ(getenv("QZLOCALEDIR"), "/mine");
    EXPECT_STREQ(getenv("QZSYSCONFDIR"), "/etc/mine");
    unsetenv("QZLOCALEDIR");
    unsetenv("QZSYSCONFDIR");
}

TEST(AddressLayout, DisableRandomisationForChildren)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (qz_disable_aslr() != 0)
            _exit(2);
        _exit((personality(0xffffffff) & ADDR_NO_RANDOMIZE) ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "personality changes are not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
