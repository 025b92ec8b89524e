/*
 * standby_snapshot_program_test.cpp
 *    The background writer's standby snapshots, on the real server run as the unprivileged
 *    account: at wal_level replica it logs the running transactions within its 15-second
 *    interval (plus a few cycles), and at minimal it never does. Checkpoints are kept out of
 *    the window, so whatever snapshot the log holds is the background writer's; the records
 *    are read from the log files after a fast stop.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "../access/transam/wal_test_support.h"
#include "../utils/init/init_test_support.h"
#include "catalog/qz_control.h"
#include "cluster_server.h"
#include "storage/standbydefs.h"

namespace {

using SnapshotTestClock = std::chrono::steady_clock;

std::string
snapshot_test_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

/* A server of one data directory, started as the account in the background. */
class SnapshotTestServer
{
public:
    SnapshotTestServer(const std::string &program, const std::string &data_dir,
                       const std::string &log_path)
        : log_path_(log_path), pid_(start_server_process(program, {"-D", data_dir}, log_path))
    {
    }

    ~SnapshotTestServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGQUIT);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string log() const { return snapshot_test_read_file(log_path_); }

    bool wait_for_log(const std::string &text, int seconds = 30) const
    {
        auto deadline = SnapshotTestClock::now() + std::chrono::seconds(seconds);
        while (SnapshotTestClock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    /* A fast stop; the overhold's exit status, or -1 when it did not end in 30 seconds. */
    int fast_stop()
    {
        kill(pid_, SIGINT);
        auto deadline = SnapshotTestClock::now() + std::chrono::seconds(30);
        while (SnapshotTestClock::now() < deadline) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    std::string log_path_;
    int pid_ = -1;
};

ControlFile
snapshot_test_control_file(const std::string &data_dir)
{
    std::string contents = snapshot_test_read_file(data_dir + "/global/qz_control");
    ControlFile control = {};
    EXPECT_GE(contents.size(), sizeof(control));
    memcpy(&control, contents.data(), std::min(contents.size(), sizeof(control)));
    return control;
}

/*
 * The descriptions of the running-transaction records of the log from start through the
 * record at last (the shutdown checkpoint).
 */
std::vector<std::string>
running_xacts_records_between(const std::string &data_dir, XLogRecPtr start, XLogRecPtr last,
                              uint32 segment_size)
{
    std::vector<std::string> found;
    char saved_dir[MAXQZPATH];
    EXPECT_NE(getcwd(saved_dir, sizeof(saved_dir)), nullptr);
    EXPECT_EQ(chdir(data_dir.c_str()), 0);
    int saved_segment_size = wal_segment_size;
    wal_segment_size = (int) segment_size;

    SegmentReader reader;
    XLogRecPtr position = start;
    bool reached_last = false;
    while (!reached_last) {
        ReadRecord record;
        std::string problem = reader.read(position, &record);
        if (problem != "") {
            ADD_FAILURE() << problem;
            break;
        }
        reached_last = record.start == last;
        const XLogRecord *header = record.header();
        if (header->rmid == RM_STANDBY_ID &&
            (header->info & XLINFO_RMGR_MASK) == XLOG_RUNNING_XACTS) {
            DecodedTestRecord decoded(record);
            StringInfoData text;
            initStringInfo(&text);
            standby_desc(&text, decoded.reader());
            found.push_back(text.data);
            pfree(text.data);
        }
        position = SegmentReader::next_start(record.end);
    }
    wal_segment_size = saved_segment_size;
    EXPECT_EQ(chdir(saved_dir), 0);
    return found;
}

class StandbySnapshotProgram : public ServerStartTest
{
protected:
    /* A cluster at the level, with checkpoints far away and a busy background writer. */
    std::string make_cluster(const std::string &name, int port, const std::string &level)
    {
        std::string data_dir = make_data_dir(scratch_, name);
        std::string sockets = scratch_.file(name + "-sockets");
        EXPECT_EQ(mkdir(sockets.c_str(), 0777), 0);
        chmod(sockets.c_str(), 0777);
        std::ofstream(data_dir + "/norvexdb.conf", std::ios::trunc)
            << "port = " << port << "\nlisten_addresses = ''\nunix_socket_directories = '"
            << sockets << "'\nwal_level = " << level
            << "\nmax_wal_senders = 0\ncheckpoint_timeout = 3600\nmax_wal_size = 1GB\n"
               "bgwriter_delay = 10\nwal_writer_delay = 10\n";
        return data_dir;
    }

    ScratchDir scratch_;
};

TEST_F(StandbySnapshotProgram, BackgroundWriterLogsSnapshotsAtReplicaLevelOnly)
{
    struct LevelCase
    {
        const char *level;
        int port;
        bool snapshot_expected;
        std::string data_dir;
        XLogRecPtr start;
        std::unique_ptr<SnapshotTestServer> server;
    } cases[] = {{"replica", 5451, true, "", 0, nullptr}, {"minimal", 5452, false, "", 0, nullptr}};

    /* Both clusters run side by side through the one window. */
    for (LevelCase &c : cases) {
        c.data_dir = make_cluster(std::string("data-") + c.level, c.port, c.level);
        c.start = snapshot_test_control_file(c.data_dir).checkpoint_location;
        c.server = std::make_unique<SnapshotTestServer>(
            program(), c.data_dir, scratch_.file(std::string(c.level) + ".log"));
    }
    for (LevelCase &c : cases)
        ASSERT_TRUE(c.server->wait_for_log("database system is ready to accept connections"))
            << c.server->log();

    /* The interval, then a few cycles and a hibernation of the writer. */
    std::this_thread::sleep_for(std::chrono::milliseconds(15000 + 1500));

    for (LevelCase &c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(c.server->fast_stop(), 0) << c.server->log();
        ControlFile control = snapshot_test_control_file(c.data_dir);
        EXPECT_EQ(control.state, DB_SHUTDOWNED);
        std::vector<std::string> snapshots =
            running_xacts_records_between(c.data_dir, c.start, control.checkpoint_location,
                                          control.wal_segment_size);
        if (c.snapshot_expected) {
            ASSERT_FALSE(snapshots.empty()) << c.server->log();
            EXPECT_EQ(snapshots[0].rfind("nextXid ", 0), 0u) << snapshots[0];
        } else {
            EXPECT_TRUE(snapshots.empty()) << snapshots[0];
        }
    }
}

} // namespace
