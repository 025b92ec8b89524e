/*
 * guc_test_support.h
 *    Helpers of the settings tests: a fresh set of settings per test, transactions and their
 *    nesting levels without a transaction manager, captured log reports, temporary
 *    directories with configuration files, and a test run inside a directory.
 *
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef TEST_GUC_TEST_SUPPORT_H
#define TEST_GUC_TEST_SUPPORT_H

#include <fstream>
#include <string>
#include <vector>

#include "catalog/qz_authid.h"
#include "common/dirutils.h"
#include "error_capture.h"
#include "../../storage/storage_test_support.h"
#include "miscadmin.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "scratch_root.h"

/* Reports (CapturedReport) that reached the server log while a LogCapture was alive, kept
 * out of the log. */

class LogCapture
{
public:
    LogCapture()
    {
        previous_ = emit_log_hook;
        current_ = this;
        emit_log_hook = hook;
    }
    ~LogCapture()
    {
        emit_log_hook = previous_;
        current_ = nullptr;
    }

    std::vector<CapturedReport> reports;

    /* Whether some report's message equals text. */
    bool has(const std::string &text) const
    {
        for (const CapturedReport &r : reports)
            if (r.message == text)
                return true;
        return false;
    }
    int count(const std::string &text) const
    {
        int n = 0;
        for (const CapturedReport &r : reports)
            n += r.message == text;
        return n;
    }
    std::string all() const
    {
        std::string text;
        for (const CapturedReport &r : reports)
            text += r.message + "\n";
        return text;
    }

private:
    static void hook(ErrorData *edata)
    {
        CapturedReport report;
        report.level = edata->level;
        report.sqlstate = edata->sqlstate;
        report.message = edata->message ? edata->message : "";
        report.detail = edata->detail ? edata->detail : "";
        report.hint = edata->hint ? edata->hint : "";
        current_->reports.push_back(report);
        edata->to_server_log = false;
    }
    static inline LogCapture *current_ = nullptr;
    emit_log_hook_type previous_;
};

/* Every setting back in its boot state, as a new process starts. */
static inline void
fresh_settings(void)
{
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    IsUnderOverhold = false;
    InitializeGUCOptions();
}

/* Transactions as the transaction manager will drive the settings. */
static inline void
begin_transaction(void)
{
    ASSERT_EQ(TopTransactionContext, nullptr);
    TopTransactionContext =
        AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", MEMCTX_SIZES_DEFAULT);
    AtStart_GUC();
}

static inline void
end_transaction(bool commit)
{
    AtEOXact_GUC(commit, 1);
    MemoryContextDelete(TopTransactionContext);
    TopTransactionContext = nullptr;
}

/* A subtransaction or function level; returns its level for end_level. */
static inline int
begin_level(void)
{
    return NewGUCNestLevel();
}

static inline void
end_level(int level, bool commit)
{
    AtEOXact_GUC(commit, level);
}

/* SET and SET LOCAL as a superuser's session does them. */
static inline int
session_set(const char *name, const char *value, GucAction action = ACTION_SET)
{
    return set_config_option(name, value, QZC_SUSET, QZC_S_SESSION, action, true, 0, false);
}

static inline std::string
current_text(const char *name)
{
    const char *value = GetConfigOption(name, false, false);
    return value ? value : "";
}

/* A temporary directory removed with the object. */
class TempDir
{
public:
    TempDir()
    {
        path_ = make_scratch_dir("guc_test_");
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir()
    {
        if (!path_.empty())
            rmtree(path_.c_str(), true);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    /* Writes a file below the directory (making its directory), returns its path. */
    std::string write(const std::string &name, const std::string &contents) const
    {
        std::string full = file(name);
        std::string dir = full.substr(0, full.rfind('/'));
        std::string command_dir = dir;
        char buffer[MAXQZPATH];
        strlcpy(buffer, command_dir.c_str(), sizeof(buffer));
        qz_mkdir_p(buffer, 0700);
        std::ofstream out(full, std::ios::binary);
        out << contents;
        return full;
    }

    std::string read(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

/* Runs the test body with the working directory changed, restoring it afterwards. */
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::string &dir)
    {
        EXPECT_NE(getcwd(saved_, sizeof(saved_)), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~WorkingDirectory() { EXPECT_EQ(chdir(saved_), 0); }

private:
    char saved_[MAXQZPATH];
};

#endif /* TEST_GUC_TEST_SUPPORT_H */
