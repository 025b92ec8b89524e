/*
 * sync_test.cpp
 *    Pending syncs and deferred removals, as a table of scenarios run through checkpoints:
 *    stamps of live and revived entries, forgetting, filtering by database, removals
 *    registered before and during a checkpoint, failures (a file gone once, gone twice,
 *    an I/O error, a forget absorbed between two tries), fsync off, and the statistics.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "norvex.h"

#include "../storage_test_support.h"
#include "access/xlog.h"
#include "error_capture.h"
#include "storage/fd.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"

namespace {

std::string scratch_prefix;

/* Files synced by the current run, relative to the scratch directory. */
std::vector<std::string> synced;
/* Called once at the first sync of a run, with the file being synced. */
std::function<void(const std::string &)> at_first_sync;

std::string
relative_path_of(int fd)
{
    char link[64], target[MAXQZPATH];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    std::string path(target, length > 0 ? length : 0);
    return path.substr(scratch_prefix.size() + 1);
}

int
recording_fsync(int fd)
{
    std::string path = relative_path_of(fd);
    if (synced.empty() && at_first_sync) {
        auto hook = at_first_sync;
        at_first_sync = nullptr;
        hook(path);
    }
    synced.push_back(path);
    return 0;
}

FileTag
tag_of(Oid database, RelFileNumber relation)
{
    FileTag tag;
    memset(&tag, 0, sizeof(tag));
    tag.handler = SYNC_HANDLER_MD;
    tag.fork = MAIN_FORKNUM;
    tag.rlocator = {DEFAULTTABLESPACE_OID, database, relation};
    tag.segment = 0;
    return tag;
}

std::string
path_of(Oid database, RelFileNumber relation)
{
    return "base/" + std::to_string(database) + "/" + std::to_string(relation);
}

void
make_file(Oid database, RelFileNumber relation)
{
    mkdir("base", 0700);
    mkdir(("base/" + std::to_string(database)).c_str(), 0700);
    std::ofstream(path_of(database, relation)) << "data";
}

bool
exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void
request(Oid database, RelFileNumber relation, SyncRequestType type)
{
    FileTag tag = tag_of(database, relation);
    ASSERT_TRUE(RegisterSyncRequest(&tag, type, true));
}

/* One sync run; the files it synced, sorted. */
std::vector<std::string>
run_syncs()
{
    synced.clear();
    ProcessSyncRequests();
    std::vector<std::string> result = synced;
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string>
checkpoint()
{
    SyncPreCheckpoint();
    std::vector<std::string> result = run_syncs();
    SyncPostCheckpoint();
    return result;
}

using Files = std::vector<std::string>;

class SyncRequests : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        init_storage_access_once();
    }

    void SetUp() override
    {
        scratch_prefix = scratch_.path();
        saved_retry_ = data_sync_retry;
        data_sync_retry = true;
        file_system_calls.fsync = recording_fsync;
        at_first_sync = nullptr;
        for (RelFileNumber relation : {100, 101, 102})
            make_file(5, relation);
        make_file(6, 200);
        make_file(6, 201);
    }

    void TearDown() override
    {
        file_system_calls = default_file_system_calls;
        smgrdestroyall();
        process_sync_requests_without_fsync();
        SyncPreCheckpoint();
        SyncPostCheckpoint();
        AtEOXact_Files(false);
        data_sync_retry = saved_retry_;
    }

    ScratchWorkDir scratch_;
    bool saved_retry_;
};

TEST_F(SyncRequests, Scenarios)
{
    struct Case
    {
        const char *what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"an entry registered again while live keeps its stamp: synced in the same run",
         [] {
             request(5, 100, SYNC_REQUEST);
             request(5, 101, SYNC_REQUEST);
             at_first_sync = [](const std::string &first) {
                 request(5, first == path_of(5, 100) ? 101 : 100, SYNC_REQUEST);
             };
             EXPECT_EQ(run_syncs(), (Files{"base/5/100", "base/5/101"}));
             EXPECT_EQ(run_syncs(), Files{});
         }},
        {"a canceled entry revived during a run gets the new stamp: synced in the next run",
         [] {
             request(5, 100, SYNC_REQUEST);
             request(5, 101, SYNC_REQUEST);
             static std::string revived;
             at_first_sync = [](const std::string &first) {
                 RelFileNumber other = first == path_of(5, 100) ? 101 : 100;
                 revived = path_of(5, other);
                 request(5, other, SYNC_FORGET_REQUEST);
                 request(5, other, SYNC_REQUEST);
             };
             EXPECT_EQ(run_syncs().size(), 1u);
             EXPECT_EQ(run_syncs(), Files{revived});
         }},
        {"a canceled entry revived between runs is synced",
         [] {
             request(5, 100, SYNC_REQUEST);
             request(5, 100, SYNC_FORGET_REQUEST);
             request(5, 100, SYNC_REQUEST);
             EXPECT_EQ(run_syncs(), Files{"base/5/100"});
         }},
        {"forgetting cancels; forgetting what is not pending does nothing",
         [] {
             request(5, 100, SYNC_REQUEST);
             request(5, 101, SYNC_REQUEST);
             request(5, 101, SYNC_FORGET_REQUEST);
             request(5, 102, SYNC_FORGET_REQUEST);
             EXPECT_EQ(run_syncs(), Files{"base/5/100"});
         }},
        {"a filter for database 5 cancels its syncs and removals only",
         [] {
             request(5, 100, SYNC_REQUEST);
             request(6, 200, SYNC_REQUEST);
             request(5, 101, SYNC_UNLINK_REQUEST);
             request(6, 201, SYNC_UNLINK_REQUEST);
             ForgetDatabaseSyncRequests(5);
             EXPECT_EQ(checkpoint(), Files{"base/6/200"});
             EXPECT_TRUE(exists("base/5/101"));
             EXPECT_FALSE(exists("base/6/201"));
             checkpoint();
             EXPECT_TRUE(exists("base/5/101")) << "canceled for good";
         }},
        {"a removal registered before a checkpoint is carried out after it",
         [] {
             request(5, 100, SYNC_UNLINK_REQUEST);
             SyncPreCheckpoint();
             EXPECT_TRUE(exists("base/5/100"));
             run_syncs();
             SyncPostCheckpoint();
             EXPECT_FALSE(exists("base/5/100"));
         }},
        {"a removal registered during a checkpoint waits for the following one",
         [] {
             request(5, 100, SYNC_UNLINK_REQUEST);
             SyncPreCheckpoint();
             request(5, 101, SYNC_UNLINK_REQUEST);
             run_syncs();
             SyncPostCheckpoint();
             EXPECT_FALSE(exists("base/5/100"));
             EXPECT_TRUE(exists("base/5/101"));
             checkpoint();
             EXPECT_FALSE(exists("base/5/101"));
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture capture(WARNING);
        c.run();
        EXPECT_TRUE(capture.at_least(WARNING).empty());
        TearDown();
        SetUp();
    }
}

TEST_F(SyncRequests, Failures)
{
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
        const char *error; /* raised by the run, or null */
        bool retried;      /* a DEBUG1 line announced a second try */
    };
    const Case cases[] = {
        {"a file gone for good: the second failure is reported",
         [] { unlink("base/5/100"); },
         "could not fsync file \"base/5/100\": No such file or directory", true},
        {"a file gone, its forget absorbed between the tries: nothing above DEBUG1",
         [] {
             unlink("base/5/100");
             /* The retry absorbs the queue; the forget is delivered at the first try. */
             file_system_calls.open = [](const char *path, int flags, mode_t mode) {
                 if (strcmp(path, "base/5/100") == 0) {
                     FileTag tag = tag_of(5, 100);
                     RememberSyncRequest(&tag, SYNC_FORGET_REQUEST);
                 }
                 return default_file_system_calls.open(path, flags, mode);
             };
         },
         nullptr, true},
        {"an I/O error is reported at once",
         [] {
             file_system_calls.fsync = [](int fd) {
                 if (relative_path_of(fd) != "base/5/100")
                     return recording_fsync(fd);
                 errno = EIO;
                 return -1;
             };
         },
         "could not fsync file \"base/5/100\": Input/output error", false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        request(5, 100, SYNC_REQUEST);
        request(5, 101, SYNC_REQUEST);
        c.prepare();

        ReportCapture capture(DEBUG1);
        ErrorData *error = capture_error([] { run_syncs(); });
        if (c.error == nullptr) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, c.error);
        }
        EXPECT_EQ(capture.has(DEBUG1, "could not fsync file \"base/5/100\" but retrying: No such "
                                      "file or directory"),
                  c.retried);
        EXPECT_EQ(capture.at_least(WARNING).size(), 0u);
        bool other_synced = std::find(synced.begin(), synced.end(), "base/5/101") != synced.end();

        /*
         * A failed run leaves the failing entry and those it did not reach, and the next run
         * takes them all whatever their stamps.
         */
        file_system_calls = default_file_system_calls;
        file_system_calls.fsync = recording_fsync;
        make_file(5, 100);
        Files expected;
        if (error != nullptr) {
            expected.push_back("base/5/100");
            if (!other_synced)
                expected.push_back("base/5/101");
        }
        EXPECT_EQ(run_syncs(), expected);
        EXPECT_EQ(run_syncs(), Files{}) << "nothing is left";
        TearDown();
        SetUp();
    }
}

TEST_F(SyncRequests, FsyncOffStatisticsAndLogLines)
{
    request(5, 100, SYNC_REQUEST);
    request(5, 101, SYNC_REQUEST);
    bool saved_fsync = enableFsync;
    enableFsync = false;
    EXPECT_EQ(run_syncs(), Files{}) << "with fsync off nothing is opened";
    enableFsync = saved_fsync;
    EXPECT_EQ(run_syncs(), Files{}) << "and the entries are gone";

    request(5, 100, SYNC_REQUEST);
    request(6, 200, SYNC_REQUEST);
    bool saved_log = log_checkpoints;
    log_checkpoints = true;
    ReportCapture capture(DEBUG1);
    EXPECT_EQ(run_syncs(), (Files{"base/5/100", "base/6/200"}));
    log_checkpoints = saved_log;
    EXPECT_EQ(CheckpointStats.ckpt_sync_rels, 2);
    EXPECT_GE(CheckpointStats.ckpt_agg_sync_time, CheckpointStats.ckpt_longest_sync);

    std::vector<std::string> lines;
    for (const CapturedReport &report : capture.reports())
        if (report.level == DEBUG1 && report.message.rfind("checkpoint sync: ", 0) == 0)
            lines.push_back(report.message.substr(0, report.message.find(" time=")));
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].rfind("checkpoint sync: number=1 file=base/", 0) == 0) << lines[0];
    EXPECT_TRUE(lines[1].rfind("checkpoint sync: number=2 file=base/", 0) == 0) << lines[1];
}

TEST_F(SyncRequests, FailedRemovalWarns)
{
    ASSERT_EQ(unlink("base/5/102"), 0);
    ASSERT_EQ(mkdir("base/5/102", 0700), 0);
    request(5, 102, SYNC_UNLINK_REQUEST);
    request(5, 101, SYNC_UNLINK_REQUEST);
    unlink("base/5/101"); /* already gone: no message */
    ReportCapture capture(WARNING);
    checkpoint();
    EXPECT_EQ(capture.at_least(WARNING),
              std::vector<std::string>{"could not remove file \"base/5/102\": Is a directory"});
}

} // namespace
