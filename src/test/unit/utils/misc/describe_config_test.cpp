/*
 * describe_config_test.cpp
 *    The server program's two read-only answers about settings, run as the real program,
 *    as the administrator and as an unprivileged account: "--describe-config" (every listed
 *    setting, in name order, in its line format) and -C (one setting's value after the
 *    command line and the configuration files of a data directory).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "guc_test_support.h"
#include "test_install.h"

/* Runs the server program, as root or as the unprivileged account. */
class ServerSettingsTest : public ServerProgramTest
{
protected:
    ProgramResult run_server(const std::vector<std::string> &args, bool unprivileged,
                             const std::vector<std::string> &environment = {}) const
    {
        /* Start from neither variable; the case's own assignments come after and win. */
        std::vector<std::string> assignments = {"QZDATA", "QZPORT"};
        assignments.insert(assignments.end(), environment.begin(), environment.end());
        return run("norvex", args, assignments, unprivileged);
    }
};

static std::vector<std::string>
split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

class DescribeConfig : public ServerSettingsTest
{
};

TEST_F(DescribeConfig, EveryListedSettingInNameOrder)
{
    /* What the registry says should be listed. */
    fresh_settings();
    std::vector<std::string> expected_names;
    int num_vars;
    ConfigSettingRecord **vars = get_guc_variables(&num_vars);
    for (int i = 0; i < num_vars; i++)
        if ((vars[i]->flags & (GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_FILE_FORBIDDEN)) == 0)
            expected_names.push_back(vars[i]->name);
    pfree(vars);
    ASSERT_GT(expected_names.size(), 300u);

    const std::vector<std::string> expected_lines = {
        "enable_seqscan\tuser\tQuery Tuning / Planner Method Configuration\tBOOLEAN\tTRUE\t\t\t"
        "Enables the planner's use of sequential-scan plans.\t",
        "work_mem\tuser\tResource Usage / Memory\tINTEGER\t4096\t64\t2147483647\tSets the maximum "
        "memory to be used for query workspaces.\t",
        "seq_page_cost\tuser\tQuery Tuning / Planner Cost Constants\tREAL\t1\t0\t"
        "1.79769e+308\tSets the planner's estimate of the cost of a sequentially fetched disk "
        "page.\t",
        "log_line_prefix\tsighup\tReporting and Logging / What to Log\tSTRING\t%m [%p] \t\t\t"
        "Controls information prefixed to each log line.\tIf blank, no prefix is used.",
        "log_min_messages\tsuperuser\tReporting and Logging / When to Log\tENUM\twarning\t\t\t"
        "Sets the message levels that are logged.\tEach level includes all the levels that "
        "follow it. The later the level, the fewer messages are sent.",
        "max_stack_depth\tsuperuser\tResource Usage / Memory\tINTEGER\t100\t100\t2147483647\t"
        "Sets the maximum stack depth, in kilobytes.\t",
        "data_directory\toverhold\tFile Locations\tSTRING\t\t\t\tSets the server's data "
        "directory.\t",
    };

    for (bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "unprivileged" : "administrator");
        ProgramResult result = run_server({"--describe-config"}, unprivileged);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");

        std::vector<std::string> lines = split(result.out, '\n');
        std::vector<std::string> names;
        for (const std::string &line : lines) {
            std::vector<std::string> fields = split(line + "\n", '\t');
            EXPECT_EQ(fields.size(), 9u) << line;
            names.push_back(fields[0]);
        }
        EXPECT_EQ(names, expected_names);
        for (const std::string &line : expected_lines) {
            bool present = false;
            for (const std::string &output : lines)
                present |= output == line;
            EXPECT_TRUE(present) << line;
        }
        /* Settings that are not for the sample file or for files at all are left out. */
        std::set<std::string> listed(names.begin(), names.end());
        for (const char *hidden : {"vantix_version", "is_superuser", "transaction_isolation",
                                   "config_file", "seed", "trace_sort", "block_size"})
            EXPECT_EQ(listed.count(hidden), 0u) << hidden;
    }
}

/* A data directory readable by the unprivileged account too. */
class PrintSetting : public ServerSettingsTest
{
protected:
    void SetUp() override
    {
        ServerSettingsTest::SetUp();
        if (HasFatalFailure())
            return;
        chmod(dir_.path().c_str(), 0755);
        data_ = dir_.path() + "/data";
        write("data/norvexdb.conf", "work_mem = 64MB\nport = 5433\n"
                                    "include_if_exists 'extra.conf'\n");
        write("data/norvexdb.auto.conf", "# Do not edit this file manually!\n"
                                         "max_connections = '50'\n");
        write("noport/norvexdb.conf", "# only comments\n");
        write("bad/norvexdb.conf", "work_mem = 1MB\nwork_mem = = 2MB\n");
        write("elsewhere/norvexdb.auto.conf", "max_connections = '77'\n");
        write("conf/outside.conf", "data_directory = '" + dir_.path() + "/elsewhere'\n"
                                   "work_mem = 8MB\nconfig_file = '/ignored.conf'\n");
    }

    void write(const std::string &name, const std::string &contents)
    {
        std::string path = dir_.write(name, contents);
        chmod(path.c_str(), 0644);
        chmod(path.substr(0, path.rfind('/')).c_str(), 0755);
    }

    TempDir dir_;
    std::string data_;
};

TEST_F(PrintSetting, ValuesFromCommandLineEnvironmentAndFiles)
{
    const std::string d = data_;
    const std::string root = dir_.path();
    const std::string outside = root + "/conf/outside.conf";
    const std::string hba = "hba_file=" + root + "/conf/hba.conf";
    const std::string ident = "ident_file=" + root + "/conf/ident.conf";
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string out;
    } cases[] = {
        {{"-C", "work_mem", "-D", d}, {}, "65536\n"},
        {{"-C", "WORK_MEM", "-D", d}, {}, "65536\n"},
        {{"-C", "max_connections", "-D", d}, {}, "50\n"}, /* from the automatic file */
        {{"-C", "shared_buffers", "-D", d, "-c", "shared_buffers=1GB"}, {}, "131072\n"},
        {{"-C", "shared_buffers", "-D", d, "--shared-buffers=256MB"}, {}, "32768\n"},
        {{"-C", "shared_buffers", "-D", d, "-B", "200"}, {}, "200\n"},
        {{"-C", "work_mem", "-D", d, "-S", "128"}, {}, "128\n"}, /* the command line wins */
        {{"-C", "port", "-D", d}, {"QZPORT=6543"}, "5433\n"},    /* the file wins */
        {{"-C", "port", "-D", root + "/noport"}, {"QZPORT=6543"}, "6543\n"},
        {{"-C", "port", "-D", d, "-p", "7000"}, {}, "7000\n"},
        {{"-C", "work_mem"}, {"QZDATA=" + d}, "65536\n"},
        {{"-C", "data_directory", "-D", d}, {}, d + "\n"},
        {{"-C", "config_file", "-D", d}, {}, d + "/norvexdb.conf\n"},
        {{"-C", "hba_file", "-D", d}, {}, d + "/qz_hba.conf\n"},
        {{"-C", "timezone_abbreviations", "-D", d}, {}, "Default\n"},
        {{"-C", "max_stack_depth", "-D", d}, {}, "2048\n"},
        {{"-C", "application_name", "-D", d}, {}, "\n"},
        {{"-C", "enable_seqscan", "-D", d, "-f", "s"}, {}, "off\n"},
        {{"-C", "log_min_messages", "-D", d, "-d", "3"}, {}, "debug3\n"},
        {{"-C", "log_statement", "-D", d, "-d", "3"}, {}, "all\n"},
        {{"-C", "log_planner_stats", "-D", d, "-t", "pl"}, {}, "on\n"},
        {{"-C", "post_authpause", "-D", d, "-W", "5"}, {}, "5\n"},
        {{"-C", "listen_addresses", "-D", d, "-i"}, {}, "*\n"},
        {{"-C", "fsync", "-D", d, "-F"}, {}, "off\n"},
        /* Status-log buffer counts are multiples of 16, 0 (automatic) included. */
        {{"-C", "transaction_buffers", "-D", d, "-c", "transaction_buffers=0"}, {}, "0\n"},
        {{"-C", "transaction_buffers", "-D", d, "-c", "transaction_buffers=32"}, {}, "32\n"},
        /*
         * A configuration file outside: its data directory, and that one's automatic file.
         * Without -D the other two files must be named, there is no directory to find them in.
         */
        {{"-C", "data_directory", "--config-file=" + outside, "-c", hba, "-c", ident}, {},
         root + "/elsewhere\n"},
        {{"-C", "max_connections", "-c", "config_file=" + outside, "-c", hba, "-c", ident},
         {},
         "77\n"},
        {{"-C", "config_file", "--config-file=" + outside, "-c", hba, "-c", ident}, {},
         outside + "\n"},
    };

    for (bool unprivileged : {false, true}) {
        for (const Case &c : cases) {
            std::string trace = unprivileged ? "unprivileged:" : "administrator:";
            for (const std::string &arg : c.args)
                trace += " " + arg;
            SCOPED_TRACE(trace);
            ProgramResult result = run_server(c.args, unprivileged, c.environment);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.out, c.out);
        }
    }
}

TEST_F(PrintSetting, Failures)
{
    const std::string d = data_;
    const std::string root = dir_.path();
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string err; /* must appear on standard error */
    } cases[] = {
        {{"-C", "no_such", "-D", d}, 1, "unrecognized configuration parameter \"no_such\""},
        /* computed at start-up: the server would have to start first */
        {{"-C", "data_directory_mode", "-D", d}, 1, "FATAL:"},
        {{"-C", "work_mem", "-D", root + "/missing"}, 2,
         "norvex: could not access directory \"" + root +
             "/missing\": No such file or directory\n"
             "Run mkcluster or qz_basebackup to initialize a NorvexDB data directory.\n"},
        {{"-C", "work_mem"}, 2,
         "norvex does not know where to find the server configuration file.\n"
         "You must specify the --config-file or -D invocation option or set the QZDATA "
         "environment variable.\n"},
        {{"-C", "work_mem", "-D", root + "/elsewhere"}, 2,
         "norvex: could not access the server configuration file \"" + root +
             "/elsewhere/norvexdb.conf\": No such file or directory\n"},
        {{"-C", "work_mem", "-D", root + "/bad"}, 1,
         "syntax error in file \"" + root + "/bad/norvexdb.conf\" line 2, near token \"=\""},
        {{"-C", "work_mem", "-D", root + "/bad"}, 1,
         "configuration file \"" + root + "/bad/norvexdb.conf\" contains errors"},
        {{"-C", "work_mem", "--config-file=" + root + "/conf/outside.conf"}, 2,
         "norvex does not know where to find the \"hba\" configuration file.\n"},
        {{"-C", "work_mem", "-D", d, "--boot"}, 1, "--boot must be first argument"},
        {{"-C", "work_mem", "-D", d, "extra"}, 1,
         "norvex: invalid argument: \"extra\"\nTry \"norvex --help\" for more information.\n"},
        {{"-C", "work_mem", "-D", d, "-f", "x"}, 1,
         "norvex: invalid argument for option -f: \"x\"\n"},
        {{"-C", "work_mem", "-D", d, "-t", "x"}, 1,
         "norvex: invalid argument for option -t: \"x\"\n"},
        {{"-C", "work_mem", "-D", d, "-c", "work_mem"}, 1, "-c work_mem requires a value"},
        {{"-C", "work_mem", "-D", d, "--work_mem"}, 1, "--work_mem requires a value"},
        {{"-C", "work_mem", "-D", d, "-c", "work_mem=lots"}, 1,
         "invalid value for parameter \"work_mem\": \"lots\""},
        {{"-C", "work_mem", "-D", d, "-c", "server_version=1"}, 1,
         "parameter \"server_version\" cannot be changed"},
        {{"-C", "work_mem", "-D", d, "-Z"}, 1, "Try \"norvex --help\" for more information.\n"},
        {{"-C", "transaction_buffers", "-c", "transaction_buffers=24", "-D", d}, 1,
         "DETAIL:  \"transaction_buffers\" must be a multiple of 16."},
        {{"-C", "transaction_buffers", "-c", "transaction_buffers=24", "-D", d}, 1,
         "invalid value for parameter \"transaction_buffers\": 24"},
    };

    for (bool unprivileged : {false, true}) {
        for (const Case &c : cases) {
            std::string trace = unprivileged ? "unprivileged:" : "administrator:";
            for (const std::string &arg : c.args)
                trace += " " + arg;
            SCOPED_TRACE(trace);
            ProgramResult result = run_server(c.args, unprivileged);
            EXPECT_EQ(result.exit_status, c.status);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        }
    }
}

/* Without -C the start goes on to the data directory's checks (this one is root's). */
TEST_F(PrintSetting, WithoutMinusCTheDataDirectoryIsChecked)
{
    ProgramResult result = run_server({"-D", data_}, true);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("FATAL:  data directory \"" + data_ + "\" has wrong ownership"),
              std::string::npos)
        << result.err;
}
