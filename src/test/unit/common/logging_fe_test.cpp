/*
 * logging_fe_test.cpp
 *    The client logging routine: the shape of each line (name, location, prefixes, one
 *    newline), the threshold, terse mode, errno across the call, and the colour choice from
 *    the environment. The logging state is per process and set once, so every case runs in
 *    a child process whose standard error is captured.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/logging.h"

namespace {

struct LoggingEnv
{
    const char *color;   /* QZ_COLOR, or null for unset */
    const char *colors;  /* QZ_COLORS, or null for unset */
};

/* Reads everything from fd until end of file. */
std::string
logging_read_all(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0)
            text.append(buffer, (size_t) got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return text;
}

void
logging_child_setup(const LoggingEnv &env, int stderr_fd)
{
    if (env.color != nullptr)
        setenv("QZ_COLOR", env.color, 1);
    else
        unsetenv("QZ_COLOR");
    if (env.colors != nullptr)
        setenv("QZ_COLORS", env.colors, 1);
    else
        unsetenv("QZ_COLORS");
    dup2(stderr_fd, STDERR_FILENO);
    fe_logging_init("/usr/local/bin/tool");
}

/* Runs body in a child with standard error on a pipe; returns what it wrote there. */
std::string
logging_capture(const LoggingEnv &env, const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        logging_child_setup(env, fds[1]);
        close(fds[1]);
        body();
        _exit(0);
    }
    close(fds[1]);
    std::string text = logging_read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

/* As logging_capture, with standard error on a terminal (a pseudo-terminal in raw mode). */
std::string
logging_capture_on_terminal(const LoggingEnv &env, const std::function<void()> &body)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "no pseudo-terminal";
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return "no pseudo-terminal";
    struct termios modes;
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        logging_child_setup(env, slave);
        close(slave);
        body();
        _exit(0);
    }
    close(slave);
    int status = 0;
    waitpid(pid, &status, 0);
    /* Whatever the child wrote waits in the terminal; it is gone once both ends close. */
    std::string text;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[512];
    ssize_t got;
    while ((got = read(master, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t) got);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

const LoggingEnv logging_plain = {nullptr, nullptr};

const char *logging_locus_file = nullptr;
uint64 logging_locus_line = 0;

void
logging_test_locus(const char **filename, uint64 *lineno)
{
    *filename = logging_locus_file;
    *lineno = logging_locus_line;
}

}  // namespace

TEST(ClientLogging, LineShapeForEachLevelPartAndMode)
{
    struct Case
    {
        const char *what;
        std::function<void()> body;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"error", [] { fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "boom %d", 7); },
         "tool: error: boom 7\n"},
        {"warning, detail and hint",
         [] {
             fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, "careful");
             fe_log_message(QZ_LOG_WARNING, QZ_LOG_DETAIL, "why");
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, "try this");
         },
         "tool: warning: careful\ntool: detail: why\ntool: hint: try this\n"},
        {"info has no prefix", [] { fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "note"); },
         "tool: note\n"},
        {"a final newline is not doubled",
         [] { fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "line\n"); },
         "tool: error: line\n"},
        {"only one final newline is dropped",
         [] { fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "two\n\n"); },
         "tool: error: two\n\n"},
        {"empty message", [] { fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s", ""); },
         "tool: error: \n"},
        {"debug is dropped at the initial threshold",
         [] { fe_log_message(QZ_LOG_DEBUG, QZ_LOG_PRIMARY, "hidden"); }, ""},
        {"one more verbosity shows debug, and further calls stay at debug",
         [] {
             fe_log_increase_verbosity();
             fe_log_message(QZ_LOG_DEBUG, QZ_LOG_PRIMARY, "shown");
             fe_log_increase_verbosity();
             fe_log_increase_verbosity();
             fe_log_message(QZ_LOG_DEBUG, QZ_LOG_PRIMARY, "still shown");
         },
         "tool: shown\ntool: still shown\n"},
        {"a raised threshold drops warnings",
         [] {
             fe_set_log_level(QZ_LOG_ERROR);
             fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, "dropped");
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "kept");
         },
         "tool: error: kept\n"},
        {"terse without a locus is the bare text",
         [] {
             fe_log_set_flags(QZ_LOG_FLAG_TERSE);
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_DETAIL, "bare");
         },
         "bare\n"},
        {"terse with a locus keeps the locus only",
         [] {
             fe_log_set_flags(QZ_LOG_FLAG_TERSE);
             logging_locus_file = "script.sql";
             logging_locus_line = 12;
             fe_log_set_locus_callback(logging_test_locus);
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "bad");
         },
         "script.sql:12: bad\n"},
        {"a locus with line 0 has no number",
         [] {
             logging_locus_file = "script.sql";
             logging_locus_line = 0;
             fe_log_set_locus_callback(logging_test_locus);
             fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, "odd");
         },
         "tool:script.sql: warning: odd\n"},
        {"a locus callback without a file keeps the plain shape",
         [] {
             logging_locus_file = nullptr;
             logging_locus_line = 5;
             fe_log_set_locus_callback(logging_test_locus);
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "plain");
         },
         "tool: error: plain\n"},
        {"the pre-callback runs before the message is written",
         [] {
             fe_log_set_pre_callback([] { (void) !write(STDERR_FILENO, "[pre]", 5); });
             fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "after");
         },
         "[pre]tool: error: after\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logging_capture(logging_plain, c.body), c.expected) << c.what;
}

TEST(ClientLogging, ErrnoIsKeptForPercentMAndAcrossTheCall)
{
    std::string text = logging_capture(logging_plain, [] {
        /* A pre-callback that disturbs errno must not change what %m shows. */
        fe_log_set_pre_callback([] { errno = EACCES; });
        errno = ENOENT;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "open: %m");
        if (errno != ENOENT)
            _exit(3);
        /* Below the threshold errno is untouched as well. */
        fe_log_message(QZ_LOG_DEBUG, QZ_LOG_PRIMARY, "hidden");
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, "again: %m");
    });
    std::string missing = strerror(ENOENT);
    EXPECT_EQ(text, "tool: error: open: " + missing + "\ntool: warning: again: " + missing + "\n");
}

TEST(ClientLogging, ColoursFollowTheEnvironment)
{
    auto body = [] {
        logging_locus_file = "f";
        logging_locus_line = 3;
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "e");
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY, "w");
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, "h");
        fe_log_set_locus_callback(logging_test_locus);
        fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "i");
    };
    const std::string uncoloured = "tool: error: e\ntool: warning: w\ntool: hint: h\n"
                                   "tool:f:3: i\n";
    const std::string all_defaults =
        "\033[01mtool: \033[0m\033[01;31merror: \033[0me\n"
        "\033[01mtool: \033[0m\033[01;35mwarning: \033[0mw\n"
        "\033[01mtool: \033[0m\033[01;36mhint: \033[0mh\n"
        "\033[01mtool:f:3: \033[0mi\n";

    struct Case
    {
        LoggingEnv env;
        bool on_terminal;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{nullptr, nullptr}, true, uncoloured},
        {{"auto", nullptr}, false, uncoloured},
        {{"auto", nullptr}, true, all_defaults},
        {{"always", nullptr}, false, all_defaults},
        {{"never", nullptr}, true, uncoloured},
        {{"ALWAYS", nullptr}, true, uncoloured},
        {{"always", "error=01;32"},
         false,
         "tool: \033[01;32merror: \033[0me\ntool: warning: w\ntool: hint: h\ntool:f:3: i\n"},
        {{"always", "bogus=1:warning=33:note:locus=4=5::"},
         false,
         "\033[4=5mtool: \033[0merror: e\n"
         "\033[4=5mtool: \033[0m\033[33mwarning: \033[0mw\n"
         "\033[4=5mtool: \033[0mhint: h\n"
         "\033[4=5mtool:f:3: \033[0mi\n"},
        {{"always", ""}, false, uncoloured},
    };
    for (const Case &c : cases) {
        std::string got = c.on_terminal ? logging_capture_on_terminal(c.env, body)
                                        : logging_capture(c.env, body);
        EXPECT_EQ(got, c.expected)
            << "QZ_COLOR=" << (c.env.color ? c.env.color : "(unset)")
            << " QZ_COLORS=" << (c.env.colors ? c.env.colors : "(unset)")
            << (c.on_terminal ? " on a terminal" : " into a pipe");
    }
}

TEST(ClientLogging, ConsoleColoursOnlyOnATerminal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    bool on_pipe = enable_console_colors();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(on_pipe);
}
