/*
 * arrayfuncs_binary_test.cpp
 *    The binary form of arrays through array_recv and array_send with element types found
 *    in memory catalogs: the exact bytes, the flags word against the bitmap, element types
 *    that differ between sender and receiver, each malformed message with its SQLSTATE,
 *    messages cut short anywhere, and the lookup record's cache surviving an ERROR.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include <memory>
#include <string>
#include <vector>

#include "utils/array.h"

namespace {

/* Big-endian 32-bit words and raw bytes of a message. */
class BinaryMessage
{
public:
    BinaryMessage &word(int64 value)
    {
        uint32 v = (uint32) value;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back((uint8) (v >> shift));
        return *this;
    }
    BinaryMessage &raw(std::initializer_list<uint8> values)
    {
        bytes_.insert(bytes_.end(), values);
        return *this;
    }
    const std::vector<uint8> &bytes() const { return bytes_; }

private:
    std::vector<uint8> bytes_;
};

class ArrayBinaryTest : public AdtTest
{
protected:
    std::unique_ptr<ArrayTestCatalogs> catalogs_;
    FunctionLookup recv_ = {};
    FunctionLookup send_ = {};
    FunctionLookup in_ = {};
    FunctionLookup out_ = {};

    void SetUp() override
    {
        AdtTest::SetUp();
        catalogs_ = std::make_unique<ArrayTestCatalogs>();
        fmgr_info(F_ARRAY_RECV, &recv_);
        fmgr_info(F_ARRAY_SEND, &send_);
        fmgr_info(F_ARRAY_IN, &in_);
        fmgr_info(F_ARRAY_OUT, &out_);
    }
    void TearDown() override
    {
        catalogs_.reset();
        AdtTest::TearDown();
    }

    ArrayType *receive(const std::vector<uint8> &bytes, Oid element_type = INT4OID)
    {
        StringInfo buf = message_of(bytes);
        Datum value = ReceiveFunctionCall(&recv_, buf, element_type, -1);
        EXPECT_EQ(buf->cursor, buf->length);
        return DatumGetArrayTypeP(value);
    }
    std::pair<std::string, std::string> receive_error(const std::vector<uint8> &bytes,
                                                      Oid element_type = INT4OID)
    {
        return error_of([&] { receive(bytes, element_type); });
    }
    std::vector<uint8> send(ArrayType *array)
    {
        bytea *result = SendFunctionCall(&send_, PointerGetDatum(array));
        const uint8 *data = (const uint8 *) VARDATA(result);
        return std::vector<uint8>(data, data + VARSIZE(result) - VARHDRSZ);
    }
    ArrayType *text_in(const char *text, Oid element_type)
    {
        return DatumGetArrayTypeP(InputFunctionCall(&in_, (char *) text, element_type, -1));
    }
    std::string text_out(ArrayType *array)
    {
        return OutputFunctionCall(&out_, PointerGetDatum(array));
    }
};

TEST_F(ArrayBinaryTest, EmptyArrays)
{
    ArrayType *empty = receive(BinaryMessage().word(0).word(0).word(INT4OID).bytes());
    EXPECT_EQ(VARSIZE(empty), 16u);
    EXPECT_EQ(ARR_NDIM(empty), 0);
    EXPECT_EQ(ARR_ELEMTYPE(empty), (Oid) INT4OID);
    EXPECT_EQ(send(empty), BinaryMessage().word(0).word(0).word(INT4OID).bytes());

    /* A dimension of length 0 is the empty array as well. */
    ArrayType *zero_length =
        receive(BinaryMessage().word(1).word(0).word(INT4OID).word(0).word(1).bytes());
    EXPECT_EQ(VARSIZE(zero_length), 16u);

    /* The element type needs a receive function even when nothing is read with it. */
    auto [sqlstate, message] = receive_error(
        BinaryMessage().word(0).word(0).word(ARRAY_TEST_TEXT_ONLY).bytes(), ARRAY_TEST_TEXT_ONLY);
    EXPECT_EQ(sqlstate, "42883");
    EXPECT_EQ(message, std::string("no binary input function available for type ") +
                           format_type_be(ARRAY_TEST_TEXT_ONLY));
    auto [send_state, send_message] =
        error_of([&] { send(construct_empty_array(ARRAY_TEST_TEXT_ONLY)); });
    EXPECT_EQ(send_state, "42883");
    EXPECT_EQ(send_message, std::string("no binary output function available for type ") +
                                format_type_be(ARRAY_TEST_TEXT_ONLY));
}

TEST_F(ArrayBinaryTest, FlagsFollowTheBitmapNotTheMessage)
{
    /* Length 3, lower bound 0, elements 4 bytes, null, 4 bytes; sent without the flag. */
    BinaryMessage with_null;
    with_null.word(1).word(0).word(INT4OID).word(3).word(0);
    with_null.word(4).word(10).word(-1).word(4).word(-7);
    ArrayType *array = receive(with_null.bytes());
    ASSERT_TRUE(ARR_HASNULL(array));
    EXPECT_EQ(ARR_LBOUND(array)[0], 0);
    EXPECT_EQ(text_out(array), "[0:2]={10,NULL,-7}");
    std::vector<uint8> expected = with_null.bytes();
    expected[7] = 1;
    EXPECT_EQ(send(array), expected);

    /* Flag 1 without any null: no bitmap, and sent back with flag 0. */
    BinaryMessage flagged;
    flagged.word(1).word(1).word(INT4OID).word(2).word(1).word(4).word(1).word(4).word(2);
    ArrayType *plain = receive(flagged.bytes());
    EXPECT_FALSE(ARR_HASNULL(plain));
    expected = flagged.bytes();
    expected[7] = 0;
    EXPECT_EQ(send(plain), expected);

    /*
     * An array carrying an all-set bitmap is sent with flag 1. Construction never makes one,
     * so it is laid out by hand: the plain array's header and data around a bitmap.
     */
    Datum values[2] = {Int32GetDatum(1), Int32GetDatum(2)};
    int dims[1] = {2}, lbs[1] = {1};
    ArrayType *no_bitmap = construct_md_array(values, nullptr, 1, dims, lbs, INT4OID, 4, true, 'i');
    int data_offset = (int) ARR_OVERHEAD_WITHNULLS(1, 2);
    Size data_size = VARSIZE(no_bitmap) - ARR_OVERHEAD_NONULLS(1);
    ArrayType *all_set = (ArrayType *) palloc0(data_offset + data_size);
    memcpy(all_set, no_bitmap, sizeof(ArrayType) + 2 * sizeof(int));
    SET_VARSIZE(all_set, data_offset + data_size);
    all_set->dataoffset = data_offset;
    array_bitmap_set(ARR_NULLBITMAP(all_set), 0, false);
    array_bitmap_set(ARR_NULLBITMAP(all_set), 1, false);
    memcpy(ARR_DATA_PTR(all_set), ARR_DATA_PTR(no_bitmap), data_size);
    ASSERT_TRUE(ARR_HASNULL(all_set));
    std::vector<uint8> sent = send(all_set);
    EXPECT_EQ(sent[7], 1);
    /* Both values follow, each as a length word and four bytes. */
    ASSERT_EQ(sent.size(), (size_t) (20 + 2 * 8));
    EXPECT_EQ(sent[27], 1);
    EXPECT_EQ(sent[35], 2);
}

TEST_F(ArrayBinaryTest, RoundTripsOfEveryElementLayout)
{
    const struct
    {
        Oid type;
        const char *text;
    } cases[] = {
        {INT4OID, "[1:2][-1:1]={{1,NULL,3},{4,5,NULL}}"},
        {INT2OID, "{-32768,32767,NULL}"},
        {NAMEOID, "{abc,NULL,\"x y\"}"},
        {TIDOID, "{\"(1,2)\",NULL,\"(4294967295,65535)\"}"},
        {CSTRINGOID, "{\"\",a,NULL,\"b c\"}"},
        {ARRAY_TEST_SEMICOLON_INT, "{1;2;3}"},
    };
    for (const auto &c : cases) {
        ArrayType *array = text_in(c.text, c.type);
        std::vector<uint8> bytes = send(array);
        ArrayType *back = receive(bytes, c.type);
        EXPECT_EQ(text_out(back), c.text) << c.text;
        EXPECT_EQ(VARSIZE(back), VARSIZE(array)) << c.text;
        EXPECT_EQ(memcmp(back, array, VARSIZE(array)), 0) << c.text;
    }
}

TEST_F(ArrayBinaryTest, ElementTypesOfSenderAndReceiver)
{
    BinaryMessage int4_message;
    int4_message.word(1).word(0).word(INT4OID).word(1).word(1).word(4).word(42);
    auto [sqlstate, message] = receive_error(int4_message.bytes(), INT8OID);
    EXPECT_EQ(sqlstate, "42804");
    EXPECT_EQ(message, std::string("binary data has array element type 23 (") +
                           format_type_extended(INT4OID, -1, FORMAT_TYPE_ALLOW_INVALID) +
                           ") instead of expected 20 (" +
                           format_type_extended(INT8OID, -1, FORMAT_TYPE_ALLOW_INVALID) + ")");

    /* A type of the sender's own: the expected one is used. */
    BinaryMessage user_type;
    user_type.word(1).word(0).word(16384).word(1).word(1).word(4).word(42);
    ArrayType *array = receive(user_type.bytes(), INT4OID);
    EXPECT_EQ(ARR_ELEMTYPE(array), (Oid) INT4OID);
    EXPECT_EQ(text_out(array), "{42}");
}

TEST_F(ArrayBinaryTest, MalformedMessages)
{
    const struct
    {
        const char *what;
        std::vector<uint8> bytes;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"negative dimension count", BinaryMessage().word(-1).word(0).word(23).bytes(), "22P03",
         "invalid number of dimensions: -1"},
        {"seven dimensions", BinaryMessage().word(7).word(0).word(23).bytes(), "54000",
         "number of array dimensions (7) exceeds the maximum allowed (6)"},
        {"flags 2", BinaryMessage().word(1).word(2).word(23).bytes(), "22P03",
         "invalid array flags"},
        {"negative length", BinaryMessage().word(1).word(0).word(23).word(-1).word(1).bytes(),
         "54000", "array size exceeds the maximum allowed (134217727)"},
        {"too many elements",
         BinaryMessage().word(2).word(0).word(23).word(65536).word(1).word(65536).word(1).bytes(),
         "54000", "array size exceeds the maximum allowed (134217727)"},
        {"upper bound overflows",
         BinaryMessage().word(1).word(0).word(23).word(1).word(2147483647).bytes(), "54000",
         "array lower bound is too large: 2147483647"},
        {"element of 5 bytes",
         BinaryMessage().word(1).word(0).word(23).word(1).word(1).word(5).raw({0, 0, 0, 1, 0})
             .bytes(),
         "22P03", "improper binary format in array element 1"},
        /* The element's receive function reads only its own bytes. */
        {"second element of 3 bytes",
         BinaryMessage().word(1).word(0).word(23).word(2).word(1).word(4).word(1).word(3)
             .raw({0, 0, 0})
             .bytes(),
         "08P01", "insufficient data left in message"},
        {"element longer than the message",
         BinaryMessage().word(1).word(0).word(23).word(1).word(1).word(8).word(1).bytes(),
         "22P03", "insufficient data left in message"},
        {"byte count -2",
         BinaryMessage().word(1).word(0).word(23).word(1).word(1).word(-2).bytes(), "22P03",
         "insufficient data left in message"},
    };
    for (const auto &c : cases) {
        auto [sqlstate, message] = receive_error(c.bytes);
        EXPECT_EQ(sqlstate, c.sqlstate) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }

    /* Cut anywhere, a valid message fails cleanly. */
    std::vector<uint8> full = send(text_in("{{1,NULL},{3,4}}", INT4OID));
    for (size_t length = 0; length < full.size(); length++) {
        std::vector<uint8> cut(full.begin(), full.begin() + length);
        EXPECT_NE(receive_error(cut).first, "") << length;
    }
}

TEST_F(ArrayBinaryTest, TheCacheSurvivesErrorsInTheMiddleOfACall)
{
    BinaryMessage good;
    good.word(1).word(0).word(INT4OID).word(2).word(1).word(4).word(8).word(4).word(9);
    BinaryMessage bad_element;
    bad_element.word(1).word(0).word(INT4OID).word(2).word(1).word(4).word(8).word(2).raw({0, 1});

    EXPECT_EQ(receive_error(bad_element.bytes()).second, "insufficient data left in message");
    EXPECT_EQ(text_out(receive(good.bytes())), "{8,9}");

    /* A type without a receive function, then an unknown type: nothing half cached. */
    EXPECT_EQ(receive_error(BinaryMessage().word(0).word(0).word(ARRAY_TEST_TEXT_ONLY).bytes(),
                            ARRAY_TEST_TEXT_ONLY)
                  .first,
              "42883");
    EXPECT_EQ(receive_error(BinaryMessage().word(0).word(0).word(99999).bytes(), 99999).second,
              "cache lookup failed for type 99999");
    EXPECT_EQ(text_out(receive(good.bytes())), "{8,9}");
    ArrayElemIOCache *cache = (ArrayElemIOCache *) recv_.extra;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->element_type, (Oid) INT4OID);
    EXPECT_EQ(cache->io_function, (Oid) F_INT4RECV);

    /* The send side likewise. */
    EXPECT_EQ(error_of([&] { send(construct_empty_array(ARRAY_TEST_TEXT_ONLY)); }).first,
              "42883");
    EXPECT_EQ(send(receive(good.bytes())), good.bytes());
}

} // namespace
