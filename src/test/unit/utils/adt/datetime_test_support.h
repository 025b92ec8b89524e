/*
 * datetime_test_support.h
 *    Shared fixture of the date/time tests: pinned settings (DateStyle, DateOrder,
 *    IntervalStyle, the session zone, the installed abbreviations) restored after every
 *    test, the abbreviation set the tests install, and helpers that run the type input and
 *    output functions through the function manager.
 */
#ifndef TEST_DATETIME_SUPPORT_H
#define TEST_DATETIME_SUPPORT_H

#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "access/xact.h"
#include "miscadmin.h"
#include "nodes/miscnodes.h"
#include "qztime.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "adt_test_support.h"
#include "error_capture.h"

/* The zone of a name from the build tree's zone files; the test fails when it is missing. */
static inline qz_tz *
pinned_zone(const char *name)
{
    qz_tz *zone = qz_tzset(name);
    EXPECT_NE(zone, nullptr) << name;
    return zone;
}

/*
 * A small abbreviation set: fixed EST and EDT, the dynamic MSK of Europe/Moscow, and a
 * dynamic abbreviation whose configured zone does not exist. Rows sorted by abbreviation.
 */
static inline AbbrevSetBlock *
test_abbreviation_set(void)
{
    static TzAbbrevEntry entries[] = {
        {(char *) "badzone", (char *) "Mars/Olympus", 0, false, 1, (char *) "test"},
        {(char *) "edt", nullptr, -4 * 3600, true, 2, (char *) "test"},
        {(char *) "est", nullptr, -5 * 3600, false, 3, (char *) "test"},
        {(char *) "lmt", nullptr, 12345, false, 4, (char *) "test"},
        {(char *) "msk", (char *) "Europe/Moscow", 0, false, 5, (char *) "test"},
    };
    return ConvertTimeZoneAbbrevs(entries, lengthof(entries));
}

class DateTimeTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_date_style_ = DateStyle;
        saved_date_order_ = DateOrder;
        saved_interval_style_ = IntervalStyle;
        saved_zone_ = session_timezone;
        DateStyle = USE_ISO_DATES;
        DateOrder = DATEORDER_MDY;
        IntervalStyle = INTSTYLE_NORVEX;
        set_zone("UTC");
        abbreviations_ = test_abbreviation_set();
        InstallTimeZoneAbbrevs(abbreviations_);
        context_ = AllocSetContextCreate(TopMemoryContext, "datetime test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
        InstallTimeZoneAbbrevs(nullptr);
        guc_free(abbreviations_);
        DateStyle = saved_date_style_;
        DateOrder = saved_date_order_;
        IntervalStyle = saved_interval_style_;
        session_timezone = saved_zone_;
        ClearTimeZoneAbbrevCache();
    }

    /* What the TimeZone setting does: the zone, and cached abbreviations forgotten. */
    static void set_zone(const char *name)
    {
        session_timezone = pinned_zone(name);
        ClearTimeZoneAbbrevCache();
    }

    AbbrevSetBlock *abbreviations_ = nullptr;

  private:
    int saved_date_style_ = 0;
    int saved_date_order_ = 0;
    int saved_interval_style_ = 0;
    qz_tz *saved_zone_ = nullptr;
    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
};

/*
 * The result of a type input function, or of its soft error (named apart from
 * adt_test_support.h's InputResult: the two share a test program).
 */
struct SoftInputResult
{
    bool ok = false;
    Datum value = 0;
    int sqlstate = 0;
    std::string message;
    std::string detail;
    std::string hint;
};

/* Runs an input function with an error-save context, as a soft caller would. */
static inline SoftInputResult
soft_input(QzFunction input, const char *text, int32 typmod = -1)
{
    SoftInputResult result;
    ErrorSaveArea *escontext = (ErrorSaveArea *) palloc0(sizeof(ErrorSaveArea));
    escontext->type = T_ErrorSaveArea;
    escontext->want_details = true;

    result.ok = DirectInputFunctionCallSafe(input, (char *) text, InvalidOid, typmod,
                                            (Node *) escontext, &result.value);
    if (!result.ok) {
        result.sqlstate = escontext->report->sqlstate;
        result.message = escontext->report->message;
        result.detail = escontext->report->detail ? escontext->report->detail : "";
        result.hint = escontext->report->hint ? escontext->report->hint : "";
    }
    return result;
}

#endif /* TEST_DATETIME_SUPPORT_H */
