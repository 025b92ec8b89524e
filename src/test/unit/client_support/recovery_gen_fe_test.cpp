/*
 * recovery_gen_fe_test.cpp
 *    Standby settings: the connection string rebuilt from a live connection (quoting of
 *    values, then of the whole string inside the setting), the slot, the files written for
 *    old and new servers, and the database name taken from a connection string.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client_support/recovery_gen.h"
#include "scripted_connection.h"
#include "scratch_root.h"
#include "scoped_environment.h"

namespace
{

std::string
recovery_gen_read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool
recovery_gen_file_exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace

TEST(ClientRecoveryGen, ConnectionStringIsQuotedTwice)
{
    ScriptServer server;
    ZkConn *conn = scripted_connection(server, {{"server_version", "17.0"}},
                                       "user=u password='a\\'b' dbname=copied "
                                       "fallback_application_name=tool");
    ZkTextBuffer *contents = build_standby_config(conn, "s1", nullptr);
    /*
     * In the connection string the password is 'a\'b'; inside the setting's own quotes
     * every quote and backslash of that string is doubled once more.
     */
    std::string expected = "primary_conninfo = 'host=''" + server.host() +
                           "'' port=5432 user=u password=''a\\\\''b'''\n"
                           "primary_slot_name = 's1'\n";
    EXPECT_EQ(contents->data, expected);
    ZKbufferDestroy(contents);

    /* A database given by the caller is added; the connection's own is never copied. */
    contents = build_standby_config(conn, nullptr, "my db");
    EXPECT_NE(strstr(contents->data, " dbname=''my db'''\n"), nullptr) << contents->data;
    EXPECT_EQ(strstr(contents->data, "copied"), nullptr);
    EXPECT_EQ(strstr(contents->data, "primary_slot_name"), nullptr);
    ZKbufferDestroy(contents);
    EXPECT_EQ(close_scripted_connection(server, conn), "");
}

TEST(ClientRecoveryGen, FilesForOldAndNewServers)
{
    struct Case
    {
        const char *server_version;
        const char *file;
        bool appends;
        bool signal_file;
    };
    const Case cases[] = {
        {"11.0", "recovery.conf", false, false},
        {"12.0", "norvexdb.auto.conf", true, true},
        {"18.3", "norvexdb.auto.conf", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server_version);
        std::string directory = make_scratch_dir("standby.");
        ASSERT_FALSE(directory.empty());
        std::string path = directory + "/" + c.file;
        {
            std::ofstream earlier(path);
            earlier << "work_mem = '8MB'\n";
        }

        ScriptServer server;
        ZkConn *conn = scripted_connection(server, {{"server_version", c.server_version}});
        ZkTextBuffer *contents = build_standby_config(conn, nullptr, nullptr);
        bool old_server = strcmp(c.server_version, "12.0") < 0;
        EXPECT_EQ(strncmp(contents->data, "standby_mode = 'on'\n", 20) == 0, old_server);
        write_standby_config(conn, directory.c_str(), contents);

        std::string written = recovery_gen_read_file(path);
        EXPECT_EQ(written, (c.appends ? "work_mem = '8MB'\n" : "") + std::string(contents->data));
        EXPECT_EQ(recovery_gen_file_exists(directory + "/standby.signal"), c.signal_file);
        if (c.signal_file)
            EXPECT_EQ(recovery_gen_read_file(directory + "/standby.signal"), "");
        ZKbufferDestroy(contents);
        EXPECT_EQ(close_scripted_connection(server, conn), "");
        std::filesystem::remove_all(directory);
    }
}

TEST(ClientRecoveryGen, NewSettingsFilesAreOwnerOnly)
{
    std::string directory = make_scratch_dir("standby.");
    ASSERT_FALSE(directory.empty());
    ScriptServer server;
    ZkConn *conn = scripted_connection(server, {{"server_version", "18.3"}},
                                       "user=u password=secret");
    ZkTextBuffer *contents = build_standby_config(conn, nullptr, nullptr);
    write_standby_config(conn, directory.c_str(), contents);
    for (const char *file : {"norvexdb.auto.conf", "standby.signal"}) {
        struct stat status;
        ASSERT_EQ(stat((directory + "/" + file).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }
    ZKbufferDestroy(contents);
    EXPECT_EQ(close_scripted_connection(server, conn), "");
    std::filesystem::remove_all(directory);
}

TEST(ClientRecoveryGen, WriteFailuresEndTheProgram)
{
    /* The scripted server runs a thread: each death test runs in a fresh process. */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptServer server;
    ZkConn *conn = scripted_connection(server, {{"server_version", "18.3"}});
    ZkTextBuffer *contents = build_standby_config(conn, nullptr, nullptr);
    EXPECT_EXIT(write_standby_config(conn, "/nonexistent/data", contents),
                testing::ExitedWithCode(1),
                "error: could not open file \"/nonexistent/data/norvexdb.auto.conf\": No such "
                "file or directory");

    /* A full disk shows as a failed write. */
    if (recovery_gen_file_exists("/dev/full")) {
        std::string directory = make_scratch_dir("standby.");
        ASSERT_FALSE(directory.empty());
        ASSERT_EQ(symlink("/dev/full", (directory + "/norvexdb.auto.conf").c_str()), 0);
        EXPECT_EXIT(write_standby_config(conn, directory.c_str(), contents),
                    testing::ExitedWithCode(1),
                    "could not write to file \".*/norvexdb.auto.conf\": No space left on device");
        std::filesystem::remove_all(directory);
    }
    ZKbufferDestroy(contents);
    EXPECT_EQ(close_scripted_connection(server, conn), "");
}

TEST(ClientRecoveryGen, DatabaseNameFromConnectionString)
{
    /* Without a database name the library defaults to the user name. */
    ScopedEnvironment user("QZUSER", "owner");
    struct Case
    {
        const char *conninfo;
        const char *environment; /* QZDATABASE */
        const char *expected;
    };
    const Case cases[] = {
        {"dbname=sales host=h", nullptr, "sales"},
        {"dbname=sales", "fallback", "sales"},
        {"host=h", "fallback", "fallback"},
        {"dbname='' host=h", "fallback", "fallback"},
        {nullptr, "fallback", "fallback"},
        {"host=h", nullptr, "owner"},
        {nullptr, nullptr, "owner"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conninfo != nullptr ? c.conninfo : "(none)");
        ScopedEnvironment environment("QZDATABASE", c.environment);
        char *dbname = get_dbname_from_conninfo(c.conninfo);
        EXPECT_STREQ(dbname, c.expected);
        fe_free(dbname);
    }

    EXPECT_EXIT(get_dbname_from_conninfo("host=h nosuchoption=1"), testing::ExitedWithCode(1),
                "error: .*nosuchoption");
}
