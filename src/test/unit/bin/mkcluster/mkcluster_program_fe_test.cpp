/*
 * mkcluster_program_fe_test.cpp
 *    The cluster initialisation program run whole, as the unprivileged account, against the
 *    real server of the build: option errors, the checks made before anything is written,
 *    the locale and encoding decisions, and a cluster built through bootstrap mode with its
 *    configuration files, control values and clean-up.
 *
 * The server cannot run SQL statements yet, so the single-user step that completes the
 * catalogs fails; the tests check that this failure is reported with status 1 and that what
 * the run made is removed, or kept with --no-clean.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/controldata_utils.h"
#include "test_install.h"

namespace fs = std::filesystem;

namespace
{

void
mkcluster_expect_contains(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin: " << text;
}

} // namespace

class MkclusterProgram : public ServerProgramTest
{
protected:
    /* A directory the account owns, below which the program may create what it likes. */
    std::string owned_directory(const std::string &name)
    {
        std::string dir = scratch_.file(name);
        mkdir(dir.c_str(), 0700);
        chown(dir.c_str(), test_account().uid, test_account().gid);
        return dir;
    }

    ProgramResult mkcluster(const std::vector<std::string> &args,
                            const std::vector<std::string> &environment = {})
    {
        std::vector<std::string> env = {"QZDATA", "LANG=C", "LC_ALL", "TZ=Etc/UTC"};
        env.insert(env.end(), environment.begin(), environment.end());
        return run("mkcluster", args, env);
    }

    ScratchDir scratch_;
};

TEST_F(MkclusterProgram, OptionErrors)
{
    std::string work = owned_directory("work");
    std::string data = work + "/data";
    std::string pwfile = scratch_.write("empty_password", "");
    chmod(pwfile.c_str(), 0644);
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-c", "work_mem"}, "error: -c work_mem requires a value"},
        {{"--locale-provider=ICU", data}, "error: unrecognized locale provider: ICU"},
        {{"--wal-segsize=3", data}, "argument of --wal-segsize must be a power of two between 1 and 1024"},
        {{"--wal-segsize=2048", data}, "--wal-segsize must be in range 1..1024"},
        {{"--icu-rules=&a<b", data}, "--icu-rules cannot be specified unless locale provider \"icu\" is chosen"},
        {{"--builtin-locale=C", data}, "--builtin-locale cannot be specified unless locale provider \"builtin\" is chosen"},
        {{data, "extra"}, "too many command-line arguments (first is \"extra\")"},
        {{"-A", "md5", data}, "must specify a password for the superuser to enable password authentication"},
        {{"--auth-local=ident", data}, "invalid authentication method \"ident\" for \"local\" connections"},
        {{"--auth-host=Trust", data}, "invalid authentication method \"Trust\" for \"host\" connections"},
        {{"-W", "--pwfile", pwfile, data}, "password prompt and password file cannot be specified together"},
        {{"-U", "qz_admin", data}, "superuser name \"qz_admin\" is disallowed; role names cannot begin with \"qz_\""},
        {{}, "no data directory specified"},
        {{"-L", "share", data}, "input file location must be an absolute path"},
        {{"--sync-method=syncfs", data}, "this build does not support sync method \"syncfs\""},
        {{"-A", "md5", "--pwfile", pwfile, "--locale=C", data}, "password file \"" + pwfile + "\" is empty"},
        {{"-E", "NOPE", "--locale=C", data}, "\"NOPE\" is not a valid server encoding name"},
        {{"--locale=xx_NOWHERE", data}, "invalid locale name \"xx_NOWHERE\""},
        {{"--locale-provider=builtin", "--builtin-locale=C.UTF8", "--locale=C", "-E", "LATIN1",
          data},
         "builtin provider locale \"C.UTF-8\" requires encoding \"UTF-8\""},
        {{"--locale-provider=builtin", "--builtin-locale=en_US", "--locale=C", data},
         "invalid locale name \"en_US\" for builtin provider"},
        {{"--locale=en_US.utf8", "-E", "LATIN1", data}, "error: encoding mismatch"},
        {{"--locale-provider=icu", data}, "locale must be specified if provider is icu"},
    };
    for (const Case &c : cases) {
        std::string what;
        for (const std::string &arg : c.args)
            what += arg + " ";
        ProgramResult result = mkcluster(c.args);
        EXPECT_EQ(result.exit_status, 1) << what << "\n" << result.err;
        mkcluster_expect_contains(result.err, c.message);
        EXPECT_FALSE(fs::exists(data)) << what;
    }

    /* The help hint accompanies usage errors. */
    ProgramResult result = mkcluster({"--no-such-option"});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.err, "hint: Try \"mkcluster --help\" for more information.");
}

TEST_F(MkclusterProgram, HelpVersionAndShow)
{
    ProgramResult result = mkcluster({"--version"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "mkcluster (NorvexDB) 18.3\n");

    result = mkcluster({"-?"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out.rfind("mkcluster initializes a NorvexDB database cluster.\n\nUsage:\n", 0),
              0u);
    mkcluster_expect_contains(result.out, "  -S, --sync-only           only sync database files to disk, then exit\n");

    /* --show prints the settings before the input files are looked at. */
    std::string empty_share = owned_directory("noshare");
    result = mkcluster({"-s", "-L", empty_share, "-U", "boss", "somewhere/../data"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    mkcluster_expect_contains(result.err, "VERSION=18.3\nQZDATA=data\nshare_path=" + empty_share +
                                              "\nQZPATH=");
    mkcluster_expect_contains(result.err, "NORVEX_SUPERUSERNAME=boss\nNORVEX_BKI=" +
                                              empty_share + "/norvex.bki\n");

    /* --debug says so and prints the same settings, then goes on. */
    result = mkcluster({"-d", "-L", empty_share, scratch_.file("work/data")});
    mkcluster_expect_contains(result.out, "Running in debug mode.\n");
    mkcluster_expect_contains(result.err, "NORVEX_SUPERUSERNAME=");

    result = mkcluster({"-L", empty_share, scratch_.file("work/data")});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.err, "error: file \"" + empty_share +
                                              "/norvex.bki\" does not exist");
    mkcluster_expect_contains(result.err, "hint: This might mean you have a corrupted installation");
}

TEST_F(MkclusterProgram, DirectoriesThatCannotBeUsed)
{
    struct Case
    {
        const char *what;
        const char *entry;
        bool entry_is_directory;
        const char *detail;
        const char *hint;
    } cases[] = {
        {"other content", "file", false, nullptr,
         "If you want to create a new database system, either remove or empty the directory"},
        {"a dot file", ".snapshot", false,
         "It contains a dot-prefixed/invisible file, perhaps due to it being a mount point.",
         "Using a mount point directly as the data directory is not recommended."},
        {"lost+found", "lost+found", true,
         "It contains a lost+found directory, perhaps due to it being a mount point.",
         "Using a mount point directly as the data directory is not recommended."},
    };
    int number = 0;
    for (const Case &c : cases) {
        std::string data = owned_directory("data" + std::to_string(number++));
        std::string entry = data + "/" + c.entry;
        if (c.entry_is_directory)
            mkdir(entry.c_str(), 0700);
        else
            scratch_.write(entry.substr(scratch_.path().size() + 1), "x");
        ProgramResult result = mkcluster({"--locale=C", "-N", data});
        EXPECT_EQ(result.exit_status, 1) << c.what;
        mkcluster_expect_contains(result.err, "directory \"" + data + "\" exists but is not empty");
        if (c.detail != nullptr)
            mkcluster_expect_contains(result.err, std::string("detail: ") + c.detail);
        else
            EXPECT_EQ(result.err.find("detail:"), std::string::npos) << c.what;
        mkcluster_expect_contains(result.err, c.hint);
        /* What was there before the run stays. */
        EXPECT_TRUE(fs::exists(entry)) << c.what;
        EXPECT_EQ(result.err.find("removing"), std::string::npos) << c.what;
    }

    ProgramResult result = mkcluster({"-S", scratch_.file("missing")});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.err, "could not access directory \"" +
                                              scratch_.file("missing") + "\"");
    EXPECT_EQ(result.err.find("removing"), std::string::npos);
}

TEST_F(MkclusterProgram, LocaleChoicesAreReported)
{
    /* A data directory in use stops each run right after the locale decisions. */
    std::string busy = owned_directory("busy");
    scratch_.write("busy/file", "x");
    struct Case
    {
        std::vector<std::string> args;
        std::vector<const char *> expected;
    } cases[] = {
        {{"--locale=C"},
         {"The database cluster will be initialized with locale \"C\".",
          "The default database encoding has accordingly been set to \"SQL_ASCII\".",
          "The default text search configuration will be set to \"english\".",
          "Data page checksums are enabled."}},
        {{"--locale=en_US.iso88591", "--lc-messages=C", "--no-data-checksums"},
         {"  locale provider:   libc\n", "  LC_MESSAGES: C\n", "  LC_CTYPE:    en_US.iso88591\n",
          "encoding has accordingly been set to \"LATIN1\"", "Data page checksums are disabled."}},
        {{"--locale-provider=builtin", "--locale=C.UTF8", "-E", "UTF8"},
         {"  locale provider:   builtin\n", "  default collation: C.UTF-8\n"}},
        {{"--locale-provider=icu", "--icu-locale=en_US", "--locale=C"},
         {"Using language tag \"en-US\" for ICU locale \"en_US\".",
          "  default collation: en-US\n",
          "The default database encoding has accordingly been set to \"UTF8\"."}},
        {{"--locale-provider=icu", "--icu-locale=und", "--locale=C"},
         {"  default collation: und\n"}},
        {{"--locale=tr_TR.utf8", "-T", "english"},
         {"warning: specified text search configuration \"english\" might not match locale "
          "\"tr_TR.utf8\"",
          "The default text search configuration will be set to \"english\"."}},
        {{"--locale=C", "-E", "UTF8", "-T", "turkish"},
         {"specified text search configuration \"turkish\" might not match locale \"C\""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(busy);
        ProgramResult result = mkcluster(args);
        std::string both = result.out + result.err;
        EXPECT_EQ(result.exit_status, 1);
        mkcluster_expect_contains(result.err, "exists but is not empty");
        for (const char *text : c.expected)
            mkcluster_expect_contains(both, text);
    }

    /* A locale whose language has no configuration gets "simple", with a message. */
    ProgramResult result = mkcluster({"--locale=C", "--lc-ctype=tr_TR.utf8", busy});
    mkcluster_expect_contains(result.out, "configuration will be set to \"turkish\"");
}

TEST_F(MkclusterProgram, FailedCatalogSetUpRemovesTheNewCluster)
{
    std::string work = owned_directory("work");
    std::string data = work + "/new/data";
    ProgramResult result = mkcluster({"--locale=C", "-E", "UTF8", "-N", data});

    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    for (const char *step : {
             "creating directory ",
             "creating subdirectories ... ok\n",
             "selecting dynamic shared memory implementation ... windows\n",
             "selecting default \"max_connections\" ... ",
             "selecting default \"shared_buffers\" ... ",
             "selecting default time zone ... Etc/UTC\n",
             "creating configuration files ... ok\n",
             "running bootstrap script ... ok\n",
             "performing post-bootstrap initialization ... ",
         })
        mkcluster_expect_contains(result.out, step);
    EXPECT_EQ(result.out.find("performing post-bootstrap initialization ... ok"),
              std::string::npos);
    mkcluster_expect_contains(result.err, "removing data directory \"" + data + "\"");
    EXPECT_FALSE(fs::exists(data));
    /* Parents made on the way stay: only the data directory itself is this run's. */
    EXPECT_TRUE(fs::exists(work + "/new"));

    /* An existing empty directory is emptied, not removed; its mode is fixed. */
    std::string existing = owned_directory("existing");
    chmod(existing.c_str(), 0755);
    result = mkcluster({"--locale=C", "-N", existing});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.out, "fixing permissions on existing directory " + existing +
                                              " ... ok\n");
    mkcluster_expect_contains(result.err, "removing contents of data directory \"" + existing +
                                              "\"");
    ASSERT_TRUE(fs::exists(existing));
    EXPECT_TRUE(fs::is_empty(existing));
    struct stat status;
    ASSERT_EQ(stat(existing.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(MkclusterProgram, WalDirectoryMustBeAbsoluteAndIsCleanedUp)
{
    std::string work = owned_directory("work");
    ProgramResult result = mkcluster({"--locale=C", "-N", "-X", "relative/wal", work + "/data"});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.err, "WAL directory location must be an absolute path");
    EXPECT_FALSE(fs::exists(work + "/relative"));
    EXPECT_FALSE(fs::exists(work + "/data"));

    std::string wal = owned_directory("wal");
    result = mkcluster({"--locale=C", "-N", "-X", wal, work + "/data"});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.out, "fixing permissions on existing directory " + wal);
    mkcluster_expect_contains(result.err, "removing contents of WAL directory \"" + wal + "\"");
    EXPECT_TRUE(fs::exists(wal));
    EXPECT_TRUE(fs::is_empty(wal));
    EXPECT_FALSE(fs::exists(work + "/data"));
}

TEST_F(MkclusterProgram, NoCleanKeepsTheBootstrappedCluster)
{
    std::string work = owned_directory("work");
    std::string data = work + "/data";
    std::string wal = work + "/wal";
    std::string pwfile = scratch_.write("password", "se'cr\\et\r\n");
    chmod(pwfile.c_str(), 0644);
    ProgramResult result = mkcluster({"-n", "-N", "--locale=C", "-E", "UTF8", "-k",
                                      "--wal-segsize=64", "-X", wal, "-U", "o'b\\rien",
                                      "--auth-local=peer", "--auth-host=md5", "--pwfile", pwfile,
                                      "-c", "work_mem=8MB", "-c", "max_connections=33",
                                      "-c", "cluster_name=it's mine", "-D", data},
                                     {"TZ=Europe/Berlin"});

    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    mkcluster_expect_contains(result.out, "Running in no-clean mode.  Mistakes will not be cleaned up.\n");
    mkcluster_expect_contains(result.out, "running bootstrap script ... ok\n");
    mkcluster_expect_contains(result.err, "data directory \"" + data + "\" not removed at user's request");
    mkcluster_expect_contains(result.err, "WAL directory \"" + wal + "\" not removed at user's request");

    /* The layout, the version files and the link to the separate log directory. */
    for (const char *sub : {"global", "qz_wal/archive_status", "qz_wal/summaries", "qz_multixact/offsets",
                            "base/1", "qz_tblspc", "qz_logical/mappings"})
        EXPECT_TRUE(fs::is_directory(data + "/" + sub)) << sub;
    EXPECT_TRUE(fs::is_symlink(data + "/qz_wal"));
    EXPECT_EQ(fs::read_symlink(data + "/qz_wal"), wal);
    EXPECT_EQ(scratch_.read("work/data/QZ_VERSION"), "18\n");
    EXPECT_EQ(scratch_.read("work/data/base/1/QZ_VERSION"), "18\n");
    struct stat status;
    ASSERT_EQ(stat((data + "/base").c_str(), &status), 0);
    EXPECT_EQ((int) status.st_uid, test_account().uid);

    /* The server's configuration: probed values, sizes for 64 MB segments, overrides. */
    std::string conf = scratch_.read("work/data/norvexdb.conf");
    mkcluster_expect_contains(conf, "\nmax_connections = 33\t");
    EXPECT_EQ(conf.find("\nmax_connections = 100"), std::string::npos);
    mkcluster_expect_contains(conf, "\nmin_wal_size = 320MB\t");
    mkcluster_expect_contains(conf, "\nmax_wal_size = 4GB\t");
    mkcluster_expect_contains(conf, "\nwork_mem = 8MB\t");
    mkcluster_expect_contains(conf, "\ncluster_name = 'it''s mine'");
    mkcluster_expect_contains(conf, "\nTimeZone = 'Europe/Berlin'");
    mkcluster_expect_contains(conf, "\nlog_timezone = 'Europe/Berlin'");
    mkcluster_expect_contains(conf, "\nDateStyle = 'iso, mdy'");
    mkcluster_expect_contains(conf, "\ndefault_text_search_config = 'qz_catalog.english'");
    mkcluster_expect_contains(conf, "\n#port = 5432\t");
    mkcluster_expect_contains(conf, "\n#unix_socket_directories = ''\t");
    mkcluster_expect_contains(conf, "\npassword_encryption = md5\t");
    mkcluster_expect_contains(conf, "\nlog_file_mode = 0640\t");
    mkcluster_expect_contains(conf, "\nshared_buffers = ");
    EXPECT_EQ(scratch_.read("work/data/norvexdb.auto.conf"),
              "# Do not edit this file manually!\n"
              "# It will be overwritten by the ALTER SYSTEM command.\n");

    std::string hba = scratch_.read("work/data/qz_hba.conf");
    EXPECT_EQ(hba.find("@auth"), std::string::npos);
    EXPECT_EQ(hba.find("@remove-line-for-nolocal@"), std::string::npos);
    mkcluster_expect_contains(hba, "\nlocal   all             all                                     peer\n");
    mkcluster_expect_contains(hba, "\nhost    all             all             127.0.0.1/32            md5\n");
    EXPECT_EQ(hba.find("CAUTION"), std::string::npos);
    EXPECT_TRUE(fs::exists(data + "/qz_ident.conf"));
    ASSERT_EQ(stat((data + "/qz_hba.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    /* Bootstrap mode received the segment size and the checksum switch. */
    bool crc_ok = false;
    ControlFile *control = get_controlfile(data.c_str(), &crc_ok);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(crc_ok);
    EXPECT_EQ(control->wal_segment_size, 64u * 1024 * 1024);
    EXPECT_EQ(control->data_checksum_version, 1u);
    fe_free(control);
}

TEST_F(MkclusterProgram, AuthenticationMethodsInTheAccessFile)
{
    std::string pwfile = scratch_.write("pw", "secret\n");
    chmod(pwfile.c_str(), 0644);
    struct Case
    {
        std::vector<std::string> args;
        const char *local_method;
        const char *host_method;
        bool caution;
        bool md5_passwords;
    } cases[] = {
        {{"-A", "ident"}, "peer", "ident", false, false},
        {{"-A", "peer"}, "peer", "ident", false, false},
        {{}, "trust", "trust", true, false},
        {{"--auth-host=reject"}, "trust", "reject", true, false},
        {{"--auth-local=md5", "--auth-host=scram-sha-256", "--pwfile", pwfile}, "md5",
         "scram-sha-256", false, false},
        {{"--auth-local=password", "--auth-host=md5", "--pwfile", pwfile}, "password", "md5",
         false, true},
    };
    int number = 0;
    for (const Case &c : cases) {
        std::string work = owned_directory("auth" + std::to_string(number++));
        std::vector<std::string> args = {"-n", "-N", "--locale=C", work + "/data"};
        args.insert(args.begin(), c.args.begin(), c.args.end());
        ProgramResult result = mkcluster(args);
        EXPECT_EQ(result.exit_status, 1);
        std::string hba = scratch_.read(work.substr(scratch_.path().size() + 1) +
                                        "/data/qz_hba.conf");
        mkcluster_expect_contains(hba, std::string("\nlocal   all             all                                     ") +
                                           c.local_method + "\n");
        mkcluster_expect_contains(hba, std::string("\nhost    replication     all             127.0.0.1/32            ") +
                                           c.host_method + "\n");
        EXPECT_EQ(hba.find("# CAUTION: Configuring the system for local \"trust\""
                           " authentication\n") != std::string::npos,
                  c.caution)
            << c.local_method << " " << c.host_method;
        std::string conf = scratch_.read(work.substr(scratch_.path().size() + 1) +
                                         "/data/norvexdb.conf");
        EXPECT_EQ(conf.find("\npassword_encryption = md5") != std::string::npos,
                  c.md5_passwords)
            << c.local_method << " " << c.host_method;
    }
}

TEST_F(MkclusterProgram, SyncOnlyFlushesAnExistingDirectory)
{
    std::string data = owned_directory("synced");
    scratch_.write("synced/file", "x");
    chown(scratch_.file("synced/file").c_str(), test_account().uid, test_account().gid);
    ProgramResult result = mkcluster({"-S", "--sync-method=fsync", data});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "syncing data to disk ... ok\n");
    EXPECT_TRUE(fs::exists(data + "/file"));
}

TEST_F(MkclusterProgram, NoServerStartGivesTheSmallestLimits)
{
    /* An override the server refuses makes every trial start fail. */
    std::string work = owned_directory("limits");
    ProgramResult result = mkcluster({"-n", "-N", "--locale=C", "-c", "max_wal_senders=-5",
                                      work + "/data"});
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.out, "selecting default \"max_connections\" ... 20\n");
    mkcluster_expect_contains(result.out, "selecting default \"shared_buffers\" ... 400kB\n");
    std::string conf = scratch_.read("limits/data/norvexdb.conf");
    mkcluster_expect_contains(conf, "\nmax_connections = 20\t");
    mkcluster_expect_contains(conf, "\nautovacuum_worker_slots = 3\t");
    mkcluster_expect_contains(conf, "\nshared_buffers = 400kB\t");
    mkcluster_expect_contains(conf, "\nmax_wal_senders = '-5'\t");
}

TEST_F(MkclusterProgram, PasswordPromptAnswersMustMatch)
{
    FILE *terminal = fopen("/dev/tty", "r");
    if (terminal != nullptr) {
        fclose(terminal);
        GTEST_SKIP() << "a terminal is attached: the prompt would read from it";
    }
    std::string answers = scratch_.write("answers", "first\nsecond\n");
    chmod(answers.c_str(), 0644);
    std::string work = owned_directory("prompted");
    std::vector<std::string> env = {"QZDATA", "LANG=C", "LC_ALL"};
    ProgramOptions options;
    options.uid = test_account().uid;
    options.gid = test_account().gid;
    options.environment = env;
    options.input_file = answers;
    ProgramResult result = run_program(program("mkcluster"),
                                       {"-W", "--locale=C", "-N", work + "/data"}, options);
    EXPECT_EQ(result.exit_status, 1);
    mkcluster_expect_contains(result.err, "Enter new superuser password: ");
    mkcluster_expect_contains(result.err, "Enter it again: ");
    mkcluster_expect_contains(result.err, "Passwords didn't match.\n");
    EXPECT_FALSE(fs::exists(work + "/data"));
}

TEST_F(MkclusterProgram, OverridesCannotChangeTheTrialCommands)
{
    /* Name and value reach the server as one argument, whatever shell syntax they hold. */
    std::string work = owned_directory("inject");
    std::string marker = work + "/ran";
    ProgramResult result = mkcluster({"-n", "-N", "--locale=C", "-c",
                                      "x;touch " + marker + ";y=1", "-c",
                                      "cluster_name=$(touch " + marker + ")", work + "/data"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(fs::exists(marker));
    mkcluster_expect_contains(scratch_.read("inject/data/norvexdb.conf"),
                              "\ncluster_name = '$(touch " + marker + ")'");
}
