/*
 * single_user_program_test.cpp
 *    The single-user server run as a program on a cluster made from the installed bootstrap
 *    template: its banner and prompt on standard output, and its end at the end of input.
 *    Statements cannot run yet, so only the console around them is checked here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../utils/init/init_test_support.h"

namespace {

class SingleUserProgram : public ServerProgramTest
{
protected:
    /* Runs norvex --single as the account with the given standard input. */
    ProgramResult single(const std::vector<std::string> &args, const std::string &input)
    {
        ProgramOptions options;
        options.environment = {"QZDATA", "QZ_GRANDPARENT_PID"};
        options.input_file = scratch_.write("input", input);
        if (geteuid() == 0) {
            options.uid = test_account().uid;
            options.gid = test_account().gid;
        }
        std::vector<std::string> words = {"--single"};
        words.insert(words.end(), args.begin(), args.end());
        return run_program(program(), words, options);
    }

    ScratchDir scratch_;
};

TEST_F(SingleUserProgram, BannerPromptAndEndOfInput)
{
    std::string data = make_cluster_dir(scratch_, "data");

    /* No input: the banner, one prompt, and a clean end. */
    ProgramResult result = single({"-D", data, "template1"}, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "\nNorvexDB stand-alone backend 18.3\nbackend> ") << result.err;
    EXPECT_EQ(result.err.find("FATAL"), std::string::npos) << result.err;

    /* The mode that reads statements up to a semicolon and an empty line greets alike. */
    result = single({"-j", "-D", data, "template1"}, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "\nNorvexDB stand-alone backend 18.3\nbackend> ") << result.err;

    /* A database that does not exist ends the process before the banner. */
    result = single({"-D", data, "nosuchdb"}, "");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out.find("stand-alone backend"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("FATAL:  database \"nosuchdb\" does not exist"), std::string::npos)
        << result.err;
}

} // namespace
