/*
 * prompt_fe_test.cpp
 *    Prompting on the terminal: the answer comes from the controlling terminal even when
 *    standard input is redirected, echo is off for secrets and back on afterwards, and
 *    without a usable terminal standard input and standard error serve. Each case runs in a
 *    child process in a session of its own, with a pseudo-terminal as its controlling
 *    terminal when the case asks for one.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "client_support/prompt.h"

namespace {

struct PromptCase
{
    const char *what;
    bool with_terminal;
    const char *ostype;      /* OSTYPE, or null for unset */
    const char *stdin_text;  /* what standard input holds before it ends */
    bool keep_stdin_open;    /* standard input never ends (for an interrupted read) */
    const char *typed;       /* typed on the terminal once the prompt shows, or null */
    const char *prompt;
    bool echo;
    bool interrupt;          /* a timer interrupts the read through the context */
};

struct PromptOutcome
{
    std::string answer;
    bool canceled = false;
    std::string terminal_output;
    std::string stderr_output;
    bool echo_on_afterwards = false;
};

sigjmp_buf prompt_test_jump;
volatile sig_atomic_t prompt_test_enabled = false;

void
prompt_test_alarm(int)
{
    if (prompt_test_enabled)
        siglongjmp(prompt_test_jump, 1);
}

std::string
prompt_test_drain(int fd)
{
    std::string text;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t) got);
    return text;
}

[[noreturn]] void
prompt_test_child(const PromptCase &c, const char *terminal_name, int stdin_fd, int stderr_fd,
                  int result_fd)
{
    setsid();
    if (terminal_name != nullptr) {
        /* The first terminal a session leader opens becomes its controlling terminal. */
        int terminal = open(terminal_name, O_RDWR);
        if (terminal < 0)
            _exit(10);
        close(terminal);
    }
    if (c.ostype != nullptr)
        setenv("OSTYPE", c.ostype, 1);
    else
        unsetenv("OSTYPE");
    dup2(stdin_fd, STDIN_FILENO);
    dup2(stderr_fd, STDERR_FILENO);

    PromptInterruptContext context = {&prompt_test_jump, &prompt_test_enabled, false};
    if (c.interrupt) {
        struct sigaction action = {};
        action.sa_handler = prompt_test_alarm;
        sigaction(SIGALRM, &action, nullptr);
        struct itimerval timer = {{0, 0}, {0, 100000}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    char *answer = prompt_user_input_ext(c.prompt, c.echo, c.interrupt ? &context : nullptr);
    if (answer == nullptr)
        _exit(11);
    std::string result = std::string(context.canceled ? "1" : "0") + answer;
    if (write(result_fd, result.data(), result.size()) != (ssize_t) result.size())
        _exit(12);
    fe_free(answer);
    _exit(0);
}

/* Waits until the terminal shows text, collecting what it wrote meanwhile. */
bool
prompt_test_wait_for(int master, const std::string &text, std::string &seen)
{
    for (int round = 0; round < 100 && seen.find(text) == std::string::npos; round++) {
        struct pollfd poll_fd = {master, POLLIN, 0};
        if (poll(&poll_fd, 1, 50) > 0) {
            char buffer[256];
            ssize_t got = read(master, buffer, sizeof(buffer));
            if (got > 0)
                seen.append(buffer, (size_t) got);
        }
    }
    return seen.find(text) != std::string::npos;
}

PromptOutcome
prompt_test_run(const PromptCase &c)
{
    PromptOutcome outcome;
    int master = -1;
    int slave = -1;
    const char *terminal_name = nullptr;
    if (c.with_terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        terminal_name = ptsname(master);
        /* Kept open here to read the modes the child leaves behind. */
        slave = open(terminal_name, O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
    }

    int stdin_pipe[2], stderr_pipe[2], result_pipe[2];
    EXPECT_EQ(pipe(stdin_pipe), 0);
    EXPECT_EQ(pipe(stderr_pipe), 0);
    EXPECT_EQ(pipe(result_pipe), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(stdin_pipe[1]);
        close(stderr_pipe[0]);
        close(result_pipe[0]);
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        prompt_test_child(c, terminal_name, stdin_pipe[0], stderr_pipe[1], result_pipe[1]);
    }
    close(stdin_pipe[0]);
    close(stderr_pipe[1]);
    close(result_pipe[1]);
    if (c.stdin_text != nullptr) {
        EXPECT_EQ(write(stdin_pipe[1], c.stdin_text, strlen(c.stdin_text)),
                  (ssize_t) strlen(c.stdin_text));
    }
    if (!c.keep_stdin_open)
        close(stdin_pipe[1]);

    std::string shown;
    if (c.typed != nullptr) {
        /* Typing before the prompt shows could be echoed before echo is switched off. */
        EXPECT_TRUE(prompt_test_wait_for(master, c.prompt, shown)) << shown;
        EXPECT_EQ(write(master, c.typed, strlen(c.typed)), (ssize_t) strlen(c.typed));
    }

    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (c.keep_stdin_open)
        close(stdin_pipe[1]);

    std::string result = prompt_test_drain(result_pipe[0]);
    if (!result.empty()) {
        outcome.canceled = result[0] == '1';
        outcome.answer = result.substr(1);
    }
    outcome.stderr_output = prompt_test_drain(stderr_pipe[0]);
    close(result_pipe[0]);
    close(stderr_pipe[0]);

    if (c.with_terminal) {
        outcome.terminal_output = shown + prompt_test_drain(master);
        struct termios modes;
        outcome.echo_on_afterwards = tcgetattr(slave, &modes) == 0 && (modes.c_lflag & ECHO);
        close(slave);
        close(master);
    }
    return outcome;
}

}  // namespace

TEST(ClientPrompt, TerminalEchoAndFallbacks)
{
    struct Expected
    {
        PromptCase input;
        const char *answer;
        const char *terminal_output;
        const char *stderr_output;
    };
    const std::vector<Expected> cases = {
        {{"a secret is read from the terminal, not the redirected input, with one newline",
          true, nullptr, "from-stdin\n", false, "s3cret\n", "Password: ", false, false},
         "s3cret", "Password: \r\n", ""},
        {{"an echoed answer shows as typed and gets no extra newline", true, nullptr, "",
          false, "alice\n", "Name: ", true, false},
         "alice", "Name: alice\r\n", ""},
        {{"a carriage return typed before the newline is dropped", true, nullptr, "", false,
          "x y\r\n", "Name: ", true, false},
         "x y", nullptr, ""},
        {{"OSTYPE msys uses standard input and standard error", true, "msys", "bob\r\n",
          false, nullptr, "Password: ", false, false},
         "bob", "", "Password: \n"},
        {{"other OSTYPE values keep the terminal", true, "linux-gnu", "", false, "eve\n",
          "Password: ", false, false},
         "eve", "Password: \r\n", ""},
        {{"without a terminal standard input and standard error serve", false, nullptr,
          "carol\n", false, nullptr, "Password: ", false, false},
         "carol", nullptr, "Password: \n"},
        {{"end of input is the empty answer", false, nullptr, "", false, nullptr,
          "Password: ", false, false},
         "", nullptr, "Password: \n"},
        {{"a last line without newline counts; no prompt writes nothing", false, nullptr,
          "dave", false, nullptr, nullptr, true, false},
         "dave", nullptr, ""},
    };
    for (const Expected &e : cases) {
        PromptOutcome outcome = prompt_test_run(e.input);
        EXPECT_EQ(outcome.answer, e.answer) << e.input.what;
        EXPECT_FALSE(outcome.canceled) << e.input.what;
        if (e.terminal_output != nullptr) {
            EXPECT_EQ(outcome.terminal_output, e.terminal_output) << e.input.what;
        }
        EXPECT_EQ(outcome.stderr_output, e.stderr_output) << e.input.what;
        if (e.input.with_terminal) {
            EXPECT_TRUE(outcome.echo_on_afterwards) << e.input.what;
        }
    }
}

TEST(ClientPrompt, InterruptedReadGivesEmptyAnswerAndRestoresEcho)
{
    /* Echo on: the newline the user never typed is written for them. */
    PromptOutcome echoed = prompt_test_run(
        {"interrupted", false, nullptr, "", true, nullptr, "Name: ", true, true});
    EXPECT_TRUE(echoed.canceled);
    EXPECT_EQ(echoed.answer, "");
    EXPECT_EQ(echoed.stderr_output, "Name: \n");

    /* Echo off on a terminal: one newline, and echo is back on after the interrupt. */
    PromptOutcome secret = prompt_test_run(
        {"interrupted secret", true, nullptr, "", false, nullptr, "Password: ", false, true});
    EXPECT_TRUE(secret.canceled);
    EXPECT_EQ(secret.answer, "");
    EXPECT_EQ(secret.terminal_output, "Password: \r\n");
    EXPECT_TRUE(secret.echo_on_afterwards);
}
