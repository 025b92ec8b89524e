/*
 * mmgr_test_support.h
 *    Helpers shared by the memory-context tests: catching an ERROR with its message, making
 *    the C-library allocator fail, and capturing what goes to standard error.
 *
 * Include after <gtest/gtest.h> and norvex.h.
 */
#ifndef MMGR_TEST_SUPPORT_H
#define MMGR_TEST_SUPPORT_H

#include <string>

#include "utils/memutils_internal.h"

/* What an ERROR left behind, copied out of the report. */
struct CaughtError
{
    bool raised = false;
    std::string message;
    std::string detail;
    int sqlstate = 0;
};

/*
 * Runs body and returns the ERROR it raised, if any. The report is copied into a context of
 * its own, made with the C library's allocator even while a test makes that allocator fail,
 * so that the contexts under test see nothing of the copy.
 */
template <typename Body>
CaughtError
catch_error(Body &&body)
{
    CaughtError caught;
    MemoryContext old_context = CurrentMemoryContext;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        void *(*failing_malloc)(size_t) = memctx_system_malloc;
        void *(*failing_realloc)(void *, size_t) = memctx_system_realloc;
        memctx_system_malloc = malloc;
        memctx_system_realloc = realloc;
        MemoryContext copy_context =
            AllocSetContextCreate(TopMemoryContext, "caught error", MEMCTX_SIZES_SMALL);
        CurrentMemoryContext = copy_context;
        ErrorData *edata = CopyErrorData();
        caught.raised = true;
        caught.message = edata->message != nullptr ? edata->message : "";
        caught.detail = edata->detail != nullptr ? edata->detail : "";
        caught.sqlstate = edata->sqlstate;
        FlushErrorState();
        CurrentMemoryContext = old_context;
        MemoryContextDelete(copy_context);
        memctx_system_malloc = failing_malloc;
        memctx_system_realloc = failing_realloc;
    }
    QZ_END_TRY();
    return caught;
}

/*
 * While alive, every request of the memory-context kinds to the C library for more than
 * fail_above bytes fails (all of them with the default). Small-chunk paths that need no new
 * block are unaffected, as in a real exhaustion.
 */
class FailingSystemAllocator
{
public:
    explicit FailingSystemAllocator(size_t fail_above = 0)
    {
        threshold() = fail_above;
        saved_malloc_ = memctx_system_malloc;
        saved_realloc_ = memctx_system_realloc;
        memctx_system_malloc = failing_malloc;
        memctx_system_realloc = failing_realloc;
    }
    ~FailingSystemAllocator()
    {
        memctx_system_malloc = saved_malloc_;
        memctx_system_realloc = saved_realloc_;
    }
    FailingSystemAllocator(const FailingSystemAllocator &) = delete;
    FailingSystemAllocator &operator=(const FailingSystemAllocator &) = delete;

    /* Requests seen so far (failed or not). */
    static int &requests()
    {
        static int count = 0;
        return count;
    }

private:
    static size_t &threshold()
    {
        static size_t value = 0;
        return value;
    }
    static void *failing_malloc(size_t size)
    {
        requests()++;
        return size > threshold() ? nullptr : malloc(size);
    }
    static void *failing_realloc(void *pointer, size_t size)
    {
        requests()++;
        return size > threshold() ? nullptr : realloc(pointer, size);
    }

    void *(*saved_malloc_)(size_t);
    void *(*saved_realloc_)(void *, size_t);
};

/* Runs body with standard error captured and returns what was written. */
template <typename Body>
std::string
capture_stderr(Body &&body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

/* The lines of a text, without their newlines. */
inline std::vector<std::string>
split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/* The one-line statistics text the context's kind writes for it. */
inline std::string
stats_line_of(MemoryContext context)
{
    std::string captured =
        capture_stderr([&] { MemoryContextStatsDetail(context, 0, 0, true); });
    return split_lines(captured).at(0);
}

#endif /* MMGR_TEST_SUPPORT_H */
