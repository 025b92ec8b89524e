/*
 * help_output_fe_test.cpp
 *    Help texts reach the pager only with the pager flag: with it and both standard input
 *    and output on a terminal the whole text goes to the pager command; with flag 0 it
 *    goes to standard output however long it is. Each case runs in a child process whose
 *    controlling terminal is a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client_support/print.h"
#include "help.h"
#include "test_install.h"

namespace {

struct HelpOutputResult
{
    std::string terminal;  /* what reached standard output */
    std::string paged;     /* what the pager command received */
    bool pager_ran = false;
};

std::string
help_output_variables_text()
{
    ZkTextBuffer buf;
    ZKbufferInit(&buf);
    build_variables_help(&buf);
    std::string text(buf.data, buf.len);
    ZKbufferTerm(&buf);
    return text;
}

HelpOutputResult
help_output_run(uint16 pager_flag, const std::string &paged_file)
{
    HelpOutputResult result;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    std::string terminal_name = ptsname(master);
    /* Kept open here so that what the child wrote stays readable after it ended. */
    int keep = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
    struct termios modes;
    tcgetattr(keep, &modes);
    cfmakeraw(&modes);
    tcsetattr(keep, TCSANOW, &modes);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        int terminal = open(terminal_name.c_str(), O_RDWR);
        if (terminal < 0)
            _exit(10);
        dup2(terminal, STDIN_FILENO);
        dup2(terminal, STDOUT_FILENO);
        setenv("QZTERM_PAGER", ("cat > " + paged_file).c_str(), 1);
        PrintTableOptions options = {};
        options.pager = PAGER_ON;
        show_variables_help(pager_flag, &options);
        fflush(stdout);
        _exit(0);
    }

    std::string terminal;
    int status = 0;
    char buffer[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    /* Drain while the child writes: a terminal holds only a few kilobytes. */
    for (;;) {
        ssize_t got = read(master, buffer, sizeof(buffer));
        if (got > 0) {
            terminal.append(buffer, (size_t) got);
            continue;
        }
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        usleep(2000);
    }
    ssize_t got;
    while ((got = read(master, buffer, sizeof(buffer))) > 0)
        terminal.append(buffer, (size_t) got);
    close(keep);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    result.terminal = terminal;
    std::ifstream in(paged_file, std::ios::binary);
    result.pager_ran = in.good();
    std::stringstream contents;
    contents << in.rdbuf();
    result.paged = contents.str();
    return result;
}

}  // namespace

TEST(QztermHelpOutput, OnlyThePagerFlagSendsHelpThroughThePager)
{
    ScratchDir scratch;
    std::string text = help_output_variables_text();

    HelpOutputResult paged = help_output_run(PAGER_ON, scratch.file("paged"));
    EXPECT_TRUE(paged.pager_ran);
    EXPECT_EQ(paged.paged, text);
    EXPECT_EQ(paged.terminal, "");

    HelpOutputResult direct = help_output_run(0, scratch.file("direct"));
    EXPECT_FALSE(direct.pager_ran);
    EXPECT_EQ(direct.terminal, text);
}
