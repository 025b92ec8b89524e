/*
 * storage_test_support.h
 *    Small fixtures of the storage tests: a scratch directory that the test works in (and
 *    that is removed afterwards), and a capture of the reports (warnings, log lines) that
 *    code under test emits without raising them.
 */
#ifndef STORAGE_TEST_SUPPORT_H
#define STORAGE_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "norvex.h"

#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/elog.h"
#include "utils/guc_vars.h"
#include "scratch_root.h"

/* File access, the storage manager and sync requests, set up once per test process. */
inline void
init_storage_access_once(void)
{
    static bool initialised = false;
    if (!initialised) {
        InitFileAccess();
        smgrinit();
        InitSync();
        initialised = true;
    }
}

/*
 * Carries out what a checkpoint would of the sync requests queued so far, without waiting
 * for the disk: the files are not synced, but files dropped by committed transactions are
 * unlinked now.
 */
inline void
process_sync_requests_without_fsync(void)
{
    bool saved_fsync = enableFsync;
    enableFsync = false;
    ProcessSyncRequests();
    enableFsync = saved_fsync;
    SyncPreCheckpoint();
    SyncPostCheckpoint();
}

/* A fresh scratch directory, made the working directory while the object lives. */
class ScratchWorkDir
{
public:
    ScratchWorkDir()
    {
        char made[256];
        make_scratch_dir_into("norvex_storage_", made, sizeof(made));
        path_ = made;
        char previous[MAXQZPATH];
        if (getcwd(previous, sizeof(previous)) == nullptr)
            abort();
        previous_ = previous;
        if (chdir(path_.c_str()) != 0)
            abort();
    }

    ~ScratchWorkDir()
    {
        if (chdir(previous_.c_str()) != 0)
            abort();
        std::string command = "rm -rf '" + path_ + "'";
        if (system(command.c_str()) != 0)
            abort();
    }

    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

/* One report that reached the server log. */
struct CapturedReport
{
    int level;
    int sqlstate;
    std::string message;
    std::string hint;
    std::string detail;
};

/*
 * Collects every report emitted while it lives (keeping them off stderr), with the levels
 * from min_level up reaching the log.
 */
class ReportCapture
{
public:
    explicit ReportCapture(int min_level = DEBUG5)
    {
        saved_hook_ = emit_log_hook;
        saved_min_messages_ = log_min_messages;
        log_min_messages = min_level;
        active_ = this;
        emit_log_hook = collect;
    }

    ~ReportCapture()
    {
        emit_log_hook = saved_hook_;
        log_min_messages = saved_min_messages_;
        active_ = nullptr;
    }

    const std::vector<CapturedReport> &reports() const { return reports_; }

    /* Reports at or above level, as "LEVEL-NUMBER: message" lines, for readable failures. */
    std::vector<std::string> at_least(int level) const
    {
        std::vector<std::string> lines;
        for (const CapturedReport &report : reports_)
            if (report.level >= level && report.level != LOG_SERVER_ONLY)
                lines.push_back(report.message);
        return lines;
    }

    /* Whether some report at the level has exactly this message. */
    bool has(int level, const std::string &message) const
    {
        for (const CapturedReport &report : reports_)
            if (report.level == level && report.message == message)
                return true;
        return false;
    }

    void clear() { reports_.clear(); }

private:
    static void collect(ErrorData *report)
    {
        active_->reports_.push_back({report->level, report->sqlstate,
                                     report->message ? report->message : "",
                                     report->hint ? report->hint : "",
                                     report->detail ? report->detail : ""});
        report->to_server_log = false;
    }

    static inline ReportCapture *active_ = nullptr;
    emit_log_hook_type saved_hook_;
    int saved_min_messages_;
    std::vector<CapturedReport> reports_;
};

#endif /* STORAGE_TEST_SUPPORT_H */
