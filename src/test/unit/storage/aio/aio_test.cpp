/*
 * aio_test.cpp
 *    Asynchronous I/O handles over a real segment: the handle count derived from the pool,
 *    one handle handed out at a time, wait references that outlive the use they name, the
 *    md read callback's result for a failed read, batch mode at transaction end, and a
 *    process that refuses io_max_concurrency = 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "norvex.h"

#include "../../utils/init/init_test_support.h"
#include "../storage_test_support.h"
#include "catalog/qz_database.h"
#include "error_capture.h"
#include "storage/aio_internal.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "test_shmem.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/resowner.h"

namespace {

TEST(AioSizing, MinusOneDerivesHandlesFromThePool)
{
    struct Case
    {
        int nbuffers;
        int max_backends; /* process slots: this + 38 */
        int expected;
    };
    const Case cases[] = {
        {16384, 24, 64},  /* 264 per slot, capped at 64 */
        {128, 162, 1},    /* fewer buffers than slots: at least 1 */
        {1000, 12, 20},   /* 1000 / 50 */
    };
    if (GetConfigOption("huge_pages_status", true, false) == nullptr)
        InitializeGUCOptions();
    int saved_nbuffers = NBuffers, saved_backends = MaxBackends;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.nbuffers);
        NBuffers = c.nbuffers;
        MaxBackends = c.max_backends;
        io_max_concurrency = -1;
        AioShmemSize();
        EXPECT_EQ(io_max_concurrency, c.expected);
        EXPECT_STREQ(GetConfigOption("io_max_concurrency", false, false),
                     std::to_string(c.expected).c_str());
    }
    /* An explicit value is kept. */
    io_max_concurrency = 7;
    AioShmemSize();
    EXPECT_EQ(io_max_concurrency, 7);

    int zero = 0;
    EXPECT_FALSE(check_io_max_concurrency(&zero, nullptr, QZC_S_FILE));
    int minus_one = -1;
    EXPECT_TRUE(check_io_max_concurrency(&minus_one, nullptr, QZC_S_FILE));

    NBuffers = saved_nbuffers;
    MaxBackends = saved_backends;
    io_max_concurrency = -1;
}

class AioHandles : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        init_storage_access_once();
    }

    void SetUp() override
    {
        ASSERT_EQ(mkdir("base", 0700), 0);
        /* Settings first, so that the segment's own set-up does not reset the pool size. */
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_nbuffers_ = NBuffers;
        NBuffers = 64;
        io_max_concurrency = -1;
        shmem_ = new TestSharedMemory();
        shmem_->take_process_entry();
        qzaio_init_backend();
        owner_ = ResourceOwnerCreate(nullptr, "aio test");
        CurrentResourceOwner = owner_;
    }

    void TearDown() override
    {
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(owner_, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner_);
        smgrdestroyall();
        AtEOXact_Files(false);
        delete shmem_;
        NBuffers = saved_nbuffers_;
        io_method = IOMETHOD_WORKER;
        assign_io_method(IOMETHOD_WORKER, nullptr);
    }

    /* One block of a fresh relation, read through a handle with the md callback only. */
    AioHandle *start_read(RelFileNumber number, char *page, AioReturn *ret)
    {
        RelFileLocator locator = {DEFAULTTABLESPACE_OID, 5, number};
        SMgrRelation reln = smgropen(locator, INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char written[BLCKSZ];
        PageInit(written, BLCKSZ, 0);
        smgrextend(reln, MAIN_FORKNUM, 0, written, true);

        AioHandle *ioh = qzaio_io_acquire(CurrentResourceOwner, ret);
        void *pages[1] = {page};
        smgrstartreadv(ioh, reln, MAIN_FORKNUM, 0, pages, 1);
        return ioh;
    }

    ScratchWorkDir scratch_;
    TestSharedMemory *shmem_ = nullptr;
    ResourceOwner owner_ = nullptr;
    int saved_nbuffers_ = 0;
};

TEST_F(AioHandles, OneHandleAtATimeAndReleaseReturnsIt)
{
    AioBackend *backend = qzaio_my_backend;
    uint32 idle = dring_counted_count(&backend->idle);
    EXPECT_EQ(idle, (uint32) io_max_concurrency);

    AioHandle *ioh = qzaio_io_acquire_nb(CurrentResourceOwner, nullptr);
    ASSERT_NE(ioh, nullptr);
    EXPECT_STREQ(qzaio_io_get_state_name(ioh), "HANDED_OUT");
    ErrorData *error = capture_error([] { qzaio_io_acquire_nb(nullptr, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "API violation: Only one IO can be handed out");

    uint64 generation = ioh->generation;
    qzaio_io_release(ioh);
    EXPECT_STREQ(qzaio_io_get_state_name(ioh), "IDLE");
    EXPECT_EQ(ioh->generation, generation + 1);
    EXPECT_EQ(dring_counted_count(&backend->idle), idle);

    error = capture_error([&] { qzaio_io_release(ioh); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "release in unexpected state");

    error = capture_error([&] {
        AioHandle *other = qzaio_io_acquire(nullptr, nullptr);
        struct Release
        {
            AioHandle *h;
            ~Release() { qzaio_io_release(h); }
        } release{other};
        qzaio_io_register_callbacks(other, (AioCallbackId) 9, 0);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "callback 9 is out of range");
}

TEST_F(AioHandles, ReadsCompleteAndWaitReferencesOutliveTheirUse)
{
    for (int method : {IOMETHOD_SYNC, IOMETHOD_WORKER}) {
        SCOPED_TRACE(method);
        io_method = method;
        assign_io_method(method, nullptr);
        alignas(4096) char page[BLCKSZ];
        memset(page, 0x7F, BLCKSZ);
        AioReturn ret;
        AioHandle *ioh = start_read(800 + method, page, &ret);

        /* Run and reclaimed before the start returned: the generation moved on. */
        AioWaitRef iow;
        iow.aio_index = (uint32) qzaio_io_get_id(ioh);
        uint64 previous = ioh->generation - 1;
        iow.generation_upper = (uint32) (previous >> 32);
        iow.generation_lower = (uint32) previous;
        EXPECT_STREQ(qzaio_io_get_state_name(ioh), "IDLE");
        EXPECT_TRUE(qzaio_wref_check_done(&iow));
        qzaio_wref_wait(&iow);
        EXPECT_EQ(ret.result.status, AIO_RS_OK);
        EXPECT_EQ(ret.result.result, 1); /* blocks, after the md callback */
        EXPECT_EQ(ret.target_data.smgr.block, 0u);
        EXPECT_EQ(ret.target_data.smgr.nblocks, 1u);
        EXPECT_TRUE(PageIsVerified(page, 0, 0, nullptr));
        EXPECT_EQ(dring_counted_count(&qzaio_my_backend->in_flight), 0u);
    }
}

TEST_F(AioHandles, AFailedReadBecomesAnErrorResultOfTheMdCallback)
{
    struct Case
    {
        int raw;
        int status;
        int error_data;
        int result;
    };
    const Case cases[] = {
        {-5, AIO_RS_ERROR, 5, 0},        /* EIO */
        {0, AIO_RS_ERROR, 0, 0},         /* end of file */
        {BLCKSZ, AIO_RS_PARTIAL, 0, 1},  /* one of two blocks */
        {2 * BLCKSZ, AIO_RS_OK, 0, 2},
    };
    ReportCapture reports;
    AioHandle *ioh = qzaio_io_acquire(nullptr, nullptr);
    RelFileLocator locator = {DEFAULTTABLESPACE_OID, 5, 810};
    SMgrRelation reln = smgropen(locator, INVALID_PROC_NUMBER);
    qzaio_io_set_target_smgr(ioh, reln, MAIN_FORKNUM, 4, 2, false);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        AioResult prior = {};
        prior.status = AIO_RS_OK;
        prior.result = c.raw;
        AioResult result = aio_md_readv_cb.complete_shared(ioh, prior, 0);
        EXPECT_EQ((int) result.status, c.status);
        if (c.status != AIO_RS_OK) {
            EXPECT_EQ((int) result.id, AIO_CB_MD_READV);
        }
        EXPECT_EQ((int) result.error_data, c.error_data);
        EXPECT_EQ(result.result, c.result);
    }
    EXPECT_TRUE(reports.has(LOG_SERVER_ONLY,
                            "could not read blocks 4..5 in file \"base/5/810\": Input/output error"));
    EXPECT_TRUE(reports.has(LOG_SERVER_ONLY, "could not read blocks 4..5 in file \"base/5/810\": "
                                             "read only 0 of 16384 bytes"));
    EXPECT_STREQ(qzaio_io_get_target_description(ioh), "blocks 4..5 in file \"base/5/810\"");
    qzaio_io_release(ioh);
}

TEST_F(AioHandles, TransactionEndInBatchModeSubmitsAndWarnsOnce)
{
    ReportCapture reports;
    qzaio_enter_batchmode();
    ErrorData *error = capture_error([] { qzaio_enter_batchmode(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "starting batch while batch already in progress");

    alignas(4096) char page[BLCKSZ];
    AioReturn ret;
    AioHandle *ioh = start_read(820, page, &ret);
    EXPECT_TRUE(qzaio_have_staged());
    EXPECT_STREQ(qzaio_io_get_state_name(ioh), "STAGED");

    AtEOXact_Aio(true);
    EXPECT_FALSE(qzaio_have_staged());
    EXPECT_FALSE(qzaio_my_backend->batching);
    EXPECT_EQ(ret.result.status, AIO_RS_OK);
    AtEOXact_Aio(true);
    int warnings = 0;
    for (const CapturedReport &report : reports.reports())
        if (report.message == "open AIO batch at end of (sub-)transaction")
            warnings++;
    EXPECT_EQ(warnings, 1);
}

/* The server program, run as the unprivileged account from the staged copy. */
class AioSettingProgram : public ServerStartTest
{
};

TEST_F(AioSettingProgram, ZeroHandlesPerProcessIsRefused)
{
    ScratchDir scratch;
    std::string dir = make_data_dir(scratch, "data");
    ProgramResult result = run_server_unprivileged(
        {"-C", "io_max_concurrency", "-c", "io_max_concurrency=0", "-D", dir});
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.err.find("invalid value for parameter \"io_max_concurrency\": 0"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Only -1 or values bigger than 0 are valid."), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");

    result = run_server_unprivileged({"-C", "io_max_concurrency", "-D", dir});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "-1\n");
}

} // namespace
