/*
 * printtup_test.cpp
 *    Result rows to the client and to the debug console, byte for byte: RowDescription with
 *    origins from target lists (junk entries skipped), domains described by their base type,
 *    DataRow in text and binary format with nulls, zero columns, a bad format code at the
 *    first row (and a receiver that still works after it), the simple receiver's fixed types,
 *    and the debug receiver's lines.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "access/printtup.h"
#include "catalog/qz_type.h"
#include "tuple_test_support.h"
#include "error_capture.h"
#include "executor/tuptable.h"
#include "libzk/zkcomm.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/portal.h"

namespace {

constexpr Oid INT4OUT_OID = 43;
constexpr Oid INT4SEND_OID = 2407;
constexpr Oid TEXTOUT_OID = 47;
constexpr Oid DOMAIN_OID = 90001;

/* A transport that keeps every message it is given, framed as the socket would send it. */
std::string captured_output;

int
capture_put_message(char msgtype, const char *body, size_t length)
{
    uint32 framed_length = htonl((uint32) length + 4);
    captured_output += msgtype;
    captured_output.append((const char *) &framed_length, 4);
    captured_output.append(body, length);
    return 0;
}

void
capture_put_message_noblock(char msgtype, const char *body, size_t length)
{
    (void) capture_put_message(msgtype, body, length);
}

void
capture_reset(void)
{
}

int
capture_flush(void)
{
    return 0;
}

bool
capture_is_send_pending(void)
{
    return false;
}

const ZkCommMethodTable capture_methods = {capture_reset, capture_flush, capture_flush,
                                           capture_is_send_pending, capture_put_message,
                                           capture_put_message_noblock};

class PrinttupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "printtup test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        placeholder_catalog_add_type(&int4_row);
        placeholder_catalog_add_type(&text_row);
        placeholder_catalog_add_type(&domain_row);
        saved_methods_ = ZkCommMethods;
        ZkCommMethods = &capture_methods;
        captured_output.clear();
    }
    void TearDown() override
    {
        ZkCommMethods = saved_methods_;
        captured_output.clear();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* The framed messages sent so far, and forgets them. */
    static std::string sent()
    {
        std::string result = captured_output;
        captured_output.clear();
        return result;
    }

    /* A descriptor of int4 columns with the given names. */
    static TupleDesc desc_of(const std::vector<std::string> &names)
    {
        TupleDesc desc = make_desc(std::vector<ColumnKind>(names.size(), KIND_INT4));
        for (size_t i = 0; i < names.size(); i++)
            namestrcpy(&TupleDescAttr(desc, (int) i)->attname, names[i].c_str());
        return desc;
    }

    /* A virtual slot holding int4 values (nullopt-like: INT32_MIN stands for null). */
    static TupleTableSlot *row_of(TupleDesc desc, const std::vector<int32> &values)
    {
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
        for (size_t i = 0; i < values.size(); i++) {
            slot->isnull[i] = values[i] == INT32_MIN;
            slot->values[i] = Int32GetDatum(values[i]);
        }
        return ExecStoreVirtualTuple(slot);
    }

    static Portal portal_with_formats(std::vector<int16> formats)
    {
        Portal portal = (Portal) palloc0(sizeof(PortalData));
        if (!formats.empty()) {
            portal->formats = (int16 *) palloc(formats.size() * sizeof(int16));
            memcpy(portal->formats, formats.data(), formats.size() * sizeof(int16));
        }
        return portal;
    }

    PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                   .typbyval = true, .typtype = 'b', .typisdefined = true,
                                   .typoutput = INT4OUT_OID, .typsend = INT4SEND_OID};
    PlaceholderTypeRow text_row = {.oid = TEXTOID, .name = "text", .typlen = -1,
                                   .typbyval = false, .typtype = 'b', .typisdefined = true,
                                   .typoutput = TEXTOUT_OID};
    PlaceholderTypeRow domain_row = {.oid = DOMAIN_OID, .name = "small_int", .typlen = 4,
                                     .typbyval = true, .typtype = 'd', .typisdefined = true,
                                     .typbasetype = INT4OID, .typoutput = INT4OUT_OID,
                                     .typtypmod = 7};
    MemoryContext context_;
    MemoryContext saved_;
    const ZkCommMethodTable *saved_methods_ = nullptr;
};

/* Type byte, 4-byte length counting itself, body. */
std::string
frame(char type, const std::string &body)
{
    uint32 length = (uint32) body.size() + 4;
    std::string result(1, type);
    for (int shift = 24; shift >= 0; shift -= 8)
        result.push_back((char) (length >> shift));
    return result + body;
}

std::string
bytes(std::initializer_list<int> values)
{
    std::string result;
    for (int value : values)
        result.push_back((char) value);
    return result;
}

/* The description of one int4 column "a" without origin, text format. */
const std::string column_a = bytes({'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 0, 4, 0xff, 0xff,
                                    0xff, 0xff, 0, 0});

TEST_F(PrinttupTest, OneIntegerColumnInTextFormat)
{
    TupleDesc desc = desc_of({"a"});
    DestReceiver *receiver = printtup_create_DR(dest_remote);
    SetRemoteDestReceiverParams(receiver, portal_with_formats({}));

    receiver->startup(receiver, 1, desc);
    EXPECT_EQ(sent(), frame('T', bytes({0, 1}) + column_a));

    EXPECT_TRUE(receiver->receive_slot(row_of(desc, {1}), receiver));
    EXPECT_EQ(sent(), frame('D', bytes({0, 1, 0, 0, 0, 1, '1'})));

    /* A null is a length of -1 with no bytes, in either format. */
    EXPECT_TRUE(receiver->receive_slot(row_of(desc, {INT32_MIN}), receiver));
    EXPECT_EQ(sent(), frame('D', bytes({0, 1, 0xff, 0xff, 0xff, 0xff})));

    EXPECT_TRUE(receiver->receive_slot(row_of(desc, {-2147483647}), receiver));
    EXPECT_EQ(sent(), frame('D', bytes({0, 1, 0, 0, 0, 11}) + "-2147483647"));

    receiver->shutdown(receiver);
    receiver->destroy(receiver);
}

TEST_F(PrinttupTest, BinaryFormatSendsTheSendFormWithoutItsHeader)
{
    TupleDesc desc = desc_of({"a"});
    DestReceiver *receiver = printtup_create_DR(dest_remote);
    SetRemoteDestReceiverParams(receiver, portal_with_formats({1}));

    receiver->startup(receiver, 1, desc);
    std::string binary_column = column_a;
    binary_column.back() = 1;
    EXPECT_EQ(sent(), frame('T', bytes({0, 1}) + binary_column));

    receiver->receive_slot(row_of(desc, {1}), receiver);
    EXPECT_EQ(sent(), frame('D', bytes({0, 1, 0, 0, 0, 4, 0, 0, 0, 1})));
    receiver->receive_slot(row_of(desc, {INT32_MIN}), receiver);
    EXPECT_EQ(sent(), frame('D', bytes({0, 1, 0xff, 0xff, 0xff, 0xff})));

    receiver->shutdown(receiver);
    receiver->destroy(receiver);
}

TEST_F(PrinttupTest, ZeroColumns)
{
    TupleDesc desc = desc_of({});
    DestReceiver *receiver = printtup_create_DR(dest_remote);
    SetRemoteDestReceiverParams(receiver, portal_with_formats({}));

    receiver->startup(receiver, 1, desc);
    EXPECT_EQ(sent(), frame('T', bytes({0, 0})));
    receiver->receive_slot(row_of(desc, {}), receiver);
    receiver->receive_slot(row_of(desc, {}), receiver);
    EXPECT_EQ(sent(), frame('D', bytes({0, 0})) + frame('D', bytes({0, 0})));
    receiver->shutdown(receiver);
    receiver->destroy(receiver);
}

/*
 * Execute's receiver does not describe rows (Describe did); an unknown format code fails at
 * the first row, and a row after the failure fails the same way instead of using half-made
 * column information.
 */
TEST_F(PrinttupTest, BadFormatCodeFailsAtTheFirstRow)
{
    TupleDesc desc = desc_of({"a", "b"});
    DestReceiver *receiver = printtup_create_DR(dest_remote_execute);
    SetRemoteDestReceiverParams(receiver, portal_with_formats({0, 2}));

    receiver->startup(receiver, 1, desc);
    EXPECT_EQ(sent(), "");

    for (int attempt = 0; attempt < 2; attempt++) {
        ErrorData *error =
            capture_error([&] { receiver->receive_slot(row_of(desc, {1, 2}), receiver); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "unsupported format code: 2");
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_EQ(sent(), "");
    }
    receiver->shutdown(receiver);
    receiver->destroy(receiver);
}

/*
 * An output function that raises in the middle of a row leaves the receiver able to send
 * the next row whole. The failing "output function" is amvalidate, which raises for the
 * operator class 0 that never exists.
 */
TEST_F(PrinttupTest, RowAfterAFailedOutputFunction)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    PlaceholderTypeRow failing = {.oid = 90002, .name = "failing", .typlen = 4,
                                  .typbyval = true, .typtype = 'b', .typisdefined = true,
                                  .typoutput = 338};
    placeholder_catalog_add_type(&failing);
    TupleDesc desc = desc_of({"a", "b"});
    TupleDescAttr(desc, 1)->atttypid = 90002;
    DestReceiver *receiver = printtup_create_DR(dest_remote_execute);
    SetRemoteDestReceiverParams(receiver, portal_with_formats({}));
    receiver->startup(receiver, 1, desc);

    ErrorData *error =
        capture_error([&] { receiver->receive_slot(row_of(desc, {1, 0}), receiver); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for operator class 0");
    EXPECT_EQ(sent(), "");

    receiver->receive_slot(row_of(desc, {5, INT32_MIN}), receiver);
    EXPECT_EQ(sent(), frame('D', bytes({0, 2, 0, 0, 0, 1, '5', 0xff, 0xff, 0xff, 0xff})));
    receiver->shutdown(receiver);
    receiver->destroy(receiver);
}

/* Origins come from the visible target entries in order; missing ones are 0. */
TEST_F(PrinttupTest, RowDescriptionOriginsAndDomains)
{
    TupleDesc desc = desc_of({"x", "y", "z"});
    TupleDescAttr(desc, 1)->atttypid = DOMAIN_OID;

    auto target = [](Oid table, int16 column, bool junk) {
        TargetEntry *entry = makeNode(TargetEntry);
        entry->resorigtbl = table;
        entry->resorigcol = column;
        entry->resjunk = junk;
        return entry;
    };
    List *targets = list_make3(target(5000, 2, false), target(6000, 9, true),
                               target(7000, 3, false));
    int16 formats[] = {1, 0, 1};

    StringInfoData buf;
    initStringInfo(&buf);
    SendRowDescriptionMessage(&buf, desc, targets, formats);
    std::string expected = bytes({0, 3}) +
                           bytes({'x', 0, 0, 0, 0x13, 0x88, 0, 2, 0, 0, 0, 23, 0, 4, 0xff, 0xff,
                                  0xff, 0xff, 0, 1}) +
                           bytes({'y', 0, 0, 0, 0x1b, 0x58, 0, 3, 0, 0, 0, 23, 0, 4, 0, 0, 0, 7,
                                  0, 0}) +
                           bytes({'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 0, 4, 0xff, 0xff, 0xff,
                                  0xff, 0, 1});
    EXPECT_EQ(sent(), frame('T', expected));

    /* The buffer is kept for the next message. */
    EXPECT_NE(buf.data, nullptr);
    SendRowDescriptionMessage(&buf, desc_of({}), NIL, nullptr);
    EXPECT_EQ(sent(), frame('T', bytes({0, 0})));
}

TEST_F(PrinttupTest, SimpleReceiver)
{
    TupleDesc desc = make_desc({KIND_INT8, KIND_INT4, KIND_TEXT, KIND_INT4});
    TupleDescAttr(desc, 3)->atttypid = OIDOID;
    TupleDescAttr(desc, 3)->atttypmod = 12;
    for (int i = 0; i < 4; i++)
        namestrcpy(&TupleDescAttr(desc, i)->attname, std::string(1, (char) ('p' + i)).c_str());

    printsimple_startup(nullptr, 1, desc);
    EXPECT_EQ(sent(), frame('T', bytes({0, 4}) +
                                     bytes({'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 8, 0xff,
                                            0xff, 0xff, 0xff, 0, 0}) +
                                     bytes({'q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 0, 4, 0xff,
                                            0xff, 0xff, 0xff, 0, 0}) +
                                     bytes({'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0, 0}) +
                                     bytes({'s', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 4, 0, 0,
                                            0, 12, 0, 0})));

    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsVirtual);
    slot->values[0] = Int64GetDatum(-9000000000LL);
    slot->values[1] = Int32GetDatum(-5);
    /* A short-header text value is sent without being expanded. */
    slot->values[2] = PointerGetDatum(short_varlena_of("hi"));
    slot->values[3] = ObjectIdGetDatum(4000000000U);
    ExecStoreVirtualTuple(slot);
    EXPECT_TRUE(printsimple(slot, nullptr));
    EXPECT_EQ(sent(), frame('D', bytes({0, 4, 0, 0, 0, 11}) + "-9000000000" +
                                     bytes({0, 0, 0, 2}) + "-5" + bytes({0, 0, 0, 2}) + "hi" +
                                     bytes({0, 0, 0, 10}) + "4000000000"));

    slot_clear(slot);
    slot->isnull[0] = slot->isnull[1] = slot->isnull[2] = slot->isnull[3] = true;
    ExecStoreVirtualTuple(slot);
    printsimple(slot, nullptr);
    std::string null = bytes({0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(sent(), frame('D', bytes({0, 4}) + null + null + null + null));

    TupleDesc other = make_desc({KIND_BOOL});
    TupleTableSlot *bool_slot = MakeSingleTupleTableSlot(other, &TTSOpsVirtual);
    bool_slot->values[0] = BoolGetDatum(true);
    ExecStoreVirtualTuple(bool_slot);
    ErrorData *error = capture_error([&] { printsimple(bool_slot, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported type OID: 16");
    sent();

    /* Unlike RowDescription for portals, a domain is described as declared. */
    TupleDesc domain = desc_of({"d"});
    TupleDescAttr(domain, 0)->atttypid = DOMAIN_OID;
    printsimple_startup(nullptr, 1, domain);
    EXPECT_EQ(sent(), frame('T', bytes({0, 1, 'd', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x5f, 0x91, 0, 4,
                                        0xff, 0xff, 0xff, 0xff, 0, 0})));
}

TEST_F(PrinttupTest, DebugReceiverPrintsColumnsAndValues)
{
    TupleDesc desc = desc_of({"a", "b"});

    testing::internal::CaptureStdout();
    debugStartup(nullptr, 1, desc_of({"a"}));
    debugtup(row_of(desc_of({"a"}), {1}), nullptr);
    /* A null column prints nothing. */
    debugtup(row_of(desc, {INT32_MIN, 42}), nullptr);
    fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "\t 1: a\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
                      "\t----\n"
                      "\t 1: a = \"1\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
                      "\t----\n"
                      "\t 2: b = \"42\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
                      "\t----\n");
}

} // namespace
