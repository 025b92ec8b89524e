/*
 * guc_exec_params_test.cpp
 *    The hand-off of settings: the file a child reads at start (values exact, nulls as empty
 *    strings, failures of the write and of the rename reported and cleaned up, malformed
 *    files fatal) and the state shipped to parallel workers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include <string>

#include "guc_test_support.h"
#include "storage/ipc.h"

class SettingsHandOff : public testing::Test
{
protected:
    void SetUp() override
    {
        fresh_settings();
        cwd_ = new WorkingDirectory(dir_.path());
        char global[MAXQZPATH];
        strlcpy(global, dir_.file("global").c_str(), sizeof(global));
        ASSERT_EQ(qz_mkdir_p(global, 0700), 0);
    }
    void TearDown() override
    {
        delete cwd_;
        IsUnderOverhold = false;
    }

    bool exists(const char *name) const
    {
        struct stat st;
        return stat(dir_.file(name).c_str(), &st) == 0;
    }

    TempDir dir_;
    WorkingDirectory *cwd_ = nullptr;
};

TEST_F(SettingsHandOff, ChildStartsWithTheOverholdsSettings)
{
    /* The overhold's non-default settings, of several sources and types. */
    SetConfigOption("shared_buffers", "1000", QZC_OVERHOLD, QZC_S_ARGV);
    SetConfigOption("seq_page_cost", "0.1", QZC_SIGHUP, QZC_S_FILE);
    SetConfigOption("work_mem", "12345", QZC_SIGHUP, QZC_S_FILE);
    remember_source_location(find_option("work_mem", false, false, ERROR), "/conf/file", 7);
    SetConfigOption("log_min_messages", "debug2", QZC_SUSET, QZC_S_FILE);
    SetConfigOption("my.custom", "text value", QZC_SIGHUP, QZC_S_FILE);
    SetConfigOption("ignore_system_indexes", "on", QZC_OVERHOLD, QZC_S_ARGV);
    /* A string setting that was set to nothing arrives as an empty string. */
    SetConfigOption("timezone_abbreviations", nullptr, QZC_OVERHOLD, QZC_S_FILE);
    write_nondefault_variables(QZC_OVERHOLD);
    EXPECT_TRUE(exists("global/config_exec_params"));
    EXPECT_FALSE(exists("global/config_exec_params.new"));

    /* A child: fresh settings, then the file. */
    fresh_settings();
    IsUnderOverhold = true;
    read_nondefault_variables();

    EXPECT_EQ(current_text("shared_buffers"), "1000");
    EXPECT_EQ(*((RealSettingRecord *) find_option("seq_page_cost", false, false, ERROR))->variable,
              0.1); /* bit for bit */
    EXPECT_EQ(current_text("work_mem"), "12345");
    EXPECT_EQ(current_text("log_min_messages"), "debug2");
    EXPECT_EQ(current_text("my.custom"), "text value");
    EXPECT_EQ(current_text("ignore_system_indexes"), "on");
    EXPECT_EQ(current_text("max_stack_depth"), "2048");

    ConfigSettingRecord *work_mem = find_option("work_mem", false, false, ERROR);
    EXPECT_EQ(work_mem->source, QZC_S_FILE);
    EXPECT_STREQ(work_mem->sourcefile, "/conf/file");
    EXPECT_EQ(work_mem->sourceline, 7);
    EXPECT_EQ(find_option("shared_buffers", false, false, ERROR)->source, QZC_S_ARGV);
    EXPECT_TRUE(find_option("my.custom", false, false, ERROR)->flags & GUC_PLACEHOLDER);
}

TEST_F(SettingsHandOff, MissingFileIsNothingToDo)
{
    read_nondefault_variables();
    EXPECT_EQ(current_text("work_mem"), "4096");
}

TEST_F(SettingsHandOff, FailedRenameIsReportedAndCleanedUp)
{
    ASSERT_EQ(mkdir("global/config_exec_params", 0700), 0);
    ASSERT_EQ(mkdir("global/config_exec_params/occupied", 0700), 0);

    /* At start the failure is an error... */
    ErrorData *edata = capture_error([] { write_nondefault_variables(QZC_OVERHOLD); });
    ASSERT_NE(edata, nullptr);
    EXPECT_NE(std::string(edata->message)
                  .find("could not rename file \"global/config_exec_params.new\" to "
                        "\"global/config_exec_params\""),
              std::string::npos)
        << edata->message;
    EXPECT_FALSE(exists("global/config_exec_params.new"));

    /* ...after a reload it is logged and the old state stays. */
    LogCapture log;
    write_nondefault_variables(QZC_SIGHUP);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].level, LOG);
    EXPECT_FALSE(exists("global/config_exec_params.new"));
}

TEST_F(SettingsHandOff, UnwritableDirectoryIsReported)
{
    ASSERT_EQ(rmdir("global"), 0);
    LogCapture log;
    write_nondefault_variables(QZC_SIGHUP);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].message,
              "could not write to file \"global/config_exec_params.new\": No such file or "
              "directory");
}

TEST_F(SettingsHandOff, MalformedFileIsFatal)
{
    struct Case
    {
        std::string contents;
        const char *message;
    } cases[] = {
        {std::string("work_mem\0" "4096\0", 14), "invalid format of exec config params file"},
        {std::string("work_mem\0" "4096\0\0" "\1\0", 18), "invalid format of exec config params file"},
        {std::string("no_such_setting\0" "1\0\0", 19),
         "failed to locate variable \"no_such_setting\" in exec config params file"},
        {std::string("work_mem", 8), "invalid format of exec config params file"},
    };
    for (const Case &c : cases) {
        dir_.write("global/config_exec_params", c.contents);
        EXPECT_EXIT(
            {
                MyProcPid = getpid();
                read_nondefault_variables();
                proc_exit(0);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(SettingsHandOff, WorkerStateRoundTrip)
{
    ASSERT_EQ(session_set("work_mem", "3MB"), 1);
    ASSERT_EQ(session_set("seq_page_cost", "0.30000000000000004"), 1);
    ASSERT_EQ(session_set("my.text", "shipped"), 1);
    SetConfigOption("shared_buffers", "1000", QZC_OVERHOLD, QZC_S_ARGV); /* never shipped */
    SetConfigOption("statement_timeout", "5s", QZC_SIGHUP, QZC_S_FILE);
    remember_source_location(find_option("statement_timeout", false, false, ERROR), "/f", 3);

    Size size = EstimateGUCStateSpace();
    std::vector<char> buffer(size);
    SerializeGUCState(size, buffer.data());

    /* A worker with settings of its own, which the leader's replace. */
    fresh_settings();
    ASSERT_EQ(session_set("enable_seqscan", "off"), 1);
    RestoreGUCState(buffer.data());

    EXPECT_EQ(current_text("work_mem"), "3072");
    EXPECT_EQ(*((RealSettingRecord *) find_option("seq_page_cost", false, false, ERROR))->variable,
              0.30000000000000004);
    EXPECT_EQ(current_text("my.text"), "shipped");
    EXPECT_EQ(current_text("shared_buffers"), "16384");
    EXPECT_EQ(current_text("enable_seqscan"), "on");
    ConfigSettingRecord *timeout = find_option("statement_timeout", false, false, ERROR);
    EXPECT_EQ(current_text("statement_timeout"), "5000");
    EXPECT_STREQ(timeout->sourcefile, "/f");
    EXPECT_EQ(timeout->sourceline, 3);
    EXPECT_EQ(timeout->source, QZC_S_FILE);
}

TEST_F(SettingsHandOff, WorkerStateBoundsAreChecked)
{
    ASSERT_EQ(session_set("work_mem", "3MB"), 1);
    ASSERT_EQ(session_set("application_name", "a name long enough"), 1);
    Size size = EstimateGUCStateSpace();
    std::vector<char> buffer(size + 64);

    /* Serializing into one byte less than the content needs fails. */
    SerializeGUCState(size, buffer.data());
    Size used;
    memcpy(&used, buffer.data(), sizeof(used));
    Size needed = used + sizeof(Size);
    ErrorData *edata =
        capture_error([&] { SerializeGUCState(needed - 1, buffer.data()); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "not enough space to serialize GUC state");

    /* A state cut short is refused, with the setting named in the context. */
    SerializeGUCState(size, buffer.data());
    Size cut = used - 3;
    memcpy(buffer.data(), &cut, sizeof(cut));
    edata = capture_error([&] { RestoreGUCState(buffer.data()); });
    ASSERT_NE(edata, nullptr);
    EXPECT_TRUE(strcmp(edata->message, "incomplete GUC state") == 0 ||
                strcmp(edata->message, "could not find null terminator in GUC state") == 0)
        << edata->message;

    /* A value the worker refuses names the setting and the value. */
    fresh_settings();
    ASSERT_EQ(session_set("work_mem", "3MB"), 1);
    size = EstimateGUCStateSpace();
    std::vector<char> state(size);
    SerializeGUCState(size, state.data());
    std::string text(state.data(), size);
    size_t at = text.find("3072");
    ASSERT_NE(at, std::string::npos);
    memcpy(state.data() + at, "xx72", 4);
    edata = capture_error([&] { RestoreGUCState(state.data()); });
    ASSERT_NE(edata, nullptr);
    EXPECT_STREQ(edata->message, "invalid value for parameter \"work_mem\": \"xx72\"");
    ASSERT_NE(edata->context, nullptr);
    EXPECT_NE(std::string(edata->context).find("while setting parameter \"work_mem\" to \"xx72\""),
              std::string::npos);
}
