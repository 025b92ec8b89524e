/*
 * getopt_test.cpp
 *    qz_getopt and qz_getopt_long, table-driven: each case runs a whole scan over an argument
 *    vector and checks every return value, qz_optarg, qz_optind, the final order of argv and the
 *    diagnostics written to standard error.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "port/qz_getopt.h"

#include <string>
#include <vector>

namespace {

/* One call: its result, qz_optarg afterwards (null: must be null), qz_optind afterwards. */
struct Step
{
    int result;
    const char *arg;
    int index;
    int longindex = -2; /* -2: not checked */
};

struct Case
{
    const char *name;
    const char *optstring;
    std::vector<const char *> argv;
    std::vector<Step> steps;             /* the last one returns -1 */
    std::vector<const char *> final_argv; /* empty: argv unchanged */
    std::string diagnostics;
    int error_flag = 1;
};

int verbose_flag;

const struct option long_options[] = {
    {"verbose", no_argument, nullptr, 'v'},
    {"file", required_argument, nullptr, 'f'},
    {"opt", optional_argument, nullptr, 'o'},
    {"quiet", no_argument, &verbose_flag, 7},
    {"verbosely", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

void
run_case(const Case &c, bool use_long)
{
    SCOPED_TRACE(c.name);
    std::vector<std::string> storage(c.argv.begin(), c.argv.end());
    std::vector<char *> argv;
    for (std::string &text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = (int) c.argv.size();

    qz_optind = 1;
    qz_opterr = c.error_flag;
    verbose_flag = 0;
    testing::internal::CaptureStderr();
    size_t step = 0;
    for (; step < c.steps.size(); step++) {
        int longindex = -2;
        qz_optarg = (char *) "stale";
        int result = use_long ? qz_getopt_long(argc, argv.data(), c.optstring, long_options,
                                            &longindex)
                              : qz_getopt(argc, argv.data(), c.optstring);
        const Step &expected = c.steps[step];
        EXPECT_EQ(result, expected.result) << "step " << step;
        /* qz_optarg is only defined for options that were recognised. */
        if (result != -1 && result != '?' && result != ':') {
            if (expected.arg == nullptr)
                EXPECT_EQ(qz_optarg, nullptr) << "step " << step;
            else if (qz_optarg == nullptr)
                ADD_FAILURE() << "step " << step << ": qz_optarg null, expected " << expected.arg;
            else
                EXPECT_STREQ(qz_optarg, expected.arg) << "step " << step;
        }
        EXPECT_EQ(qz_optind, expected.index) << "step " << step;
        if (expected.longindex != -2) {
            EXPECT_EQ(longindex, expected.longindex) << "step " << step;
        }
        if (result == -1)
            break;
    }
    EXPECT_EQ(step + 1, c.steps.size()) << "scan ended early or late";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics);

    const std::vector<const char *> &expected_argv = c.final_argv.empty() ? c.argv : c.final_argv;
    ASSERT_EQ(expected_argv.size(), (size_t) argc);
    for (int i = 0; i < argc; i++)
        EXPECT_STREQ(argv[i], expected_argv[i]) << "argv[" << i << "]";
}

} // namespace

TEST(Getopt, Scans)
{
    const Case cases[] = {
        {"grouped letters, argument in the next word", "ab:", {"prog", "-ab", "x", "y"},
         {{'a', nullptr, 1}, {'b', "x", 3}, {-1, nullptr, 3}}},
        {"first non-option ends the scan", "ab", {"prog", "-a", "y", "-b"},
         {{'a', nullptr, 2}, {-1, nullptr, 2}}},
        {"argument in the same word", "b:", {"prog", "-bx"}, {{'b', "x", 2}, {-1, nullptr, 2}}},
        {"--name=value arrives as letter -", "c:-:", {"prog", "--port=5", "-c", "1"},
         {{'-', "port=5", 2}, {'c', "1", 4}, {-1, nullptr, 4}}},
        {"argument that looks like an option", "a:b", {"prog", "-a", "-b"},
         {{'a', "-b", 3}, {-1, nullptr, 3}}},
        {"-- ends the options", "a", {"prog", "-a", "--", "-a"},
         {{'a', nullptr, 2}, {-1, nullptr, 3}}},
        {"lone - stays", "a", {"prog", "-a", "-", "x"}, {{'a', nullptr, 2}, {-1, nullptr, 2}}},
        {"no arguments", "a", {"prog"}, {{-1, nullptr, 1}}},
        {"unknown letter", "a", {"prog", "-x", "-a"},
         {{'?', nullptr, 2}, {'a', nullptr, 3}, {-1, nullptr, 3}},
         {},
         "illegal option -- x\n"},
        {"unknown letter inside a group", "ab", {"prog", "-xa"},
         {{'?', nullptr, 1}, {'a', nullptr, 2}, {-1, nullptr, 2}},
         {},
         "illegal option -- x\n"},
        {"colon is never an option letter", "a:", {"prog", "-:"},
         {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {},
         "illegal option -- :\n"},
        {"missing argument", "a:", {"prog", "-a"}, {{'?', nullptr, 2}, {-1, nullptr, 2}}, {},
         "option requires an argument -- a\n"},
        {"missing argument, leading colon", ":a:", {"prog", "-a"},
         {{':', nullptr, 2}, {-1, nullptr, 2}}},
        {"unknown letter, leading colon: silent", ":a", {"prog", "-x"},
         {{'?', nullptr, 2}, {-1, nullptr, 2}}},
        {"qz_opterr 0: silent", "a:", {"prog", "-y", "-a"},
         {{'?', nullptr, 2}, {'?', nullptr, 3}, {-1, nullptr, 3}},
         {},
         "",
         0},
        {"unknown - inside a group ends the scan", "ab", {"prog", "-a-b"},
         {{'a', nullptr, 1}, {-1, nullptr, 1}}},
    };
    for (const Case &c : cases)
        run_case(c, false);
}

TEST(GetoptLong, Scans)
{
    const Case cases[] = {
        {"non-options move to the end", "xy", {"prog", "a", "-x", "b", "-y"},
         {{'x', nullptr, 2}, {'y', nullptr, 3}, {-1, nullptr, 3}},
         {"prog", "-x", "-y", "a", "b"}},
        {"-- makes the rest non-options", "xy", {"prog", "-x", "--", "-y", "z"},
         {{'x', nullptr, 2}, {-1, nullptr, 3}}},
        {"lone - is a non-option", "x", {"prog", "-", "-x"},
         {{'x', nullptr, 2}, {-1, nullptr, 2}},
         {"prog", "-x", "-"}},
        {"grouped letters and a separate argument", "ab:", {"prog", "-ab", "x", "y"},
         {{'a', nullptr, 1}, {'b', "x", 3}, {-1, nullptr, 3}}},
        {"option argument is not a non-option", "f:", {"prog", "a", "-f", "val", "b"},
         {{'f', "val", 3}, {-1, nullptr, 3}},
         {"prog", "-f", "val", "a", "b"}},
        {"kind none ignores =value", "", {"prog", "--verbose=1"},
         {{'v', nullptr, 2, 0}, {-1, nullptr, 2}}},
        {"required, in the next word", "", {"prog", "--file", "name", "rest"},
         {{'f', "name", 3, 1}, {-1, nullptr, 3}}},
        {"required, after =", "", {"prog", "--file=name"}, {{'f', "name", 2, 1}, {-1, nullptr, 2}}},
        {"required, empty after =", "", {"prog", "--file="}, {{'f', "", 2, 1}, {-1, nullptr, 2}}},
        {"optional, next word not taken", "", {"prog", "--opt", "next"},
         {{'o', nullptr, 2, 2}, {-1, nullptr, 2}}},
        {"optional, after =", "", {"prog", "--opt=val"}, {{'o', "val", 2, 2}, {-1, nullptr, 2}}},
        {"flag pointer", "", {"prog", "--quiet"}, {{0, nullptr, 2, 3}, {-1, nullptr, 2}}},
        {"exact names only", "", {"prog", "--verb", "--verbosely"},
         {{'?', nullptr, 2}, {'V', nullptr, 3, 4}, {-1, nullptr, 3}},
         {},
         "prog: illegal option -- verb\n"},
        {"unknown long option", "", {"prog", "--bogus=3"}, {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {},
         "prog: illegal option -- bogus=3\n"},
        {"required, missing", "", {"prog", "--file"}, {{'?', nullptr, 2}, {-1, nullptr, 2}}, {},
         "prog: option requires an argument -- file\n"},
        {"required, missing, leading colon", ":", {"prog", "--file"},
         {{':', nullptr, 2}, {-1, nullptr, 2}}},
        {"required, missing, qz_opterr 0", "", {"prog", "--file"},
         {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {},
         "",
         0},
        {"unknown letter", "a", {"prog", "-q"}, {{'?', nullptr, 2}, {-1, nullptr, 2}}, {},
         "prog: illegal option -- q\n"},
        {"letter, missing argument", "f:", {"prog", "-f"}, {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {},
         "prog: option requires an argument -- f\n"},
        {"letter never takes a moved non-option", "f:", {"prog", "file", "-f"},
         {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {"prog", "-f", "file"},
         "prog: option requires an argument -- f\n"},
        {"long option never takes a moved non-option", "", {"prog", "file", "--file"},
         {{'?', nullptr, 2}, {-1, nullptr, 2}},
         {"prog", "--file", "file"},
         "prog: option requires an argument -- file\n"},
        {"only non-options", "x", {"prog", "a", "b", "c"}, {{-1, nullptr, 1}}},
        {"letters and long options mixed", "x", {"prog", "in", "--opt=1", "-x", "out", "--verbose"},
         {{'o', "1", 2}, {'x', nullptr, 3}, {'v', nullptr, 4}, {-1, nullptr, 4}},
         {"prog", "--opt=1", "-x", "--verbose", "in", "out"}},
    };
    for (const Case &c : cases)
        run_case(c, true);
}
