/*
 * varchar_test.cpp
 *    character(n) and character varying(n): the length rule on input, receive and coercion
 *    (only blanks may be cut, characters counted in the database encoding), type-modifier
 *    input and output, bpchar comparison, hashing and lengths that ignore trailing blanks,
 *    the conversions to and from name and char, and the planner support of varchar.
 */
#include "adt_test_support.h"

#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/varlena.h"
#include "varatt.h"

namespace {

class VarcharTest : public AdtTest
{
protected:
    int saved_encoding = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding);
        AdtTest::TearDown();
    }
};

/* The type modifier of a declared length. */
int32
varchar_typmod(int length)
{
    return length + (int32) VARHDRSZ;
}

Datum
varchar_text(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

std::string
varchar_bytes(Datum value)
{
    const struct varlena *v = (const struct varlena *) DatumGetPointer(value);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

TEST_F(VarcharTest, TypeModifiersCountCharactersPlusTheHeader)
{
    auto typmodin = [](QzFunction function, std::vector<const char *> elements) {
        return DatumGetInt32(
            DirectFunctionCall1(function, PointerGetDatum(typmod_cstring_array(elements))));
    };
    EXPECT_EQ(typmodin(bpchartypmodin, {"4"}), 8);
    EXPECT_EQ(typmodin(varchartypmodin, {"10485760"}), 10485764);
    EXPECT_EQ(output_text(bpchartypmodout, Int32GetDatum(8)), "(4)");
    EXPECT_EQ(output_text(varchartypmodout, Int32GetDatum(5)), "(1)");
    EXPECT_EQ(output_text(varchartypmodout, Int32GetDatum(4)), "");
    EXPECT_EQ(output_text(bpchartypmodout, Int32GetDatum(-1)), "");

    struct Case
    {
        QzFunction function;
        std::vector<const char *> elements;
        const char *message;
    };
    const Case cases[] = {
        {bpchartypmodin, {"0"}, "length for type char must be at least 1"},
        {varchartypmodin, {"-3"}, "length for type varchar must be at least 1"},
        {bpchartypmodin, {"10485761"}, "length for type char cannot exceed 10485760"},
        {varchartypmodin, {"1", "2"}, "invalid type modifier"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        auto [sqlstate, message] = error_of([&] { typmodin(c.function, c.elements); });
        EXPECT_EQ(sqlstate, "22023");
        EXPECT_EQ(message, c.message);
    }
}

/*
 * Input pads character(n) with blanks and never pads character varying(n); both cut excess
 * blanks and refuse any other excess, counting characters, not bytes.
 */
TEST_F(VarcharTest, InputAppliesTheLengthRule)
{
    struct Case
    {
        bool blank_padded;
        const char *text;
        int length; /* declared length, -1 for none */
        const char *result; /* null: the too-long error */
    };
    const Case cases[] = {
        {true, "ab", 4, "ab  "},
        {false, "ab", 4, "ab"},
        {true, "abc  ", 3, "abc"},
        {false, "abc  ", 3, "abc"},
        {true, "abcd", 3, nullptr},
        {false, "abcd", 3, nullptr},
        /* Only the blank counts as a blank. */
        {true, "ab\t", 2, nullptr},
        {false, "ab\t", 2, nullptr},
        {true, "  ", -1, "  "},
        {false, "abc  ", -1, "abc  "},
        {true, "", 2, "  "},
        /* Three two-byte characters fit three characters. */
        {true, "\xc3\xa9\xc3\xa8\xc3\xaa", 3, "\xc3\xa9\xc3\xa8\xc3\xaa"},
        {false, "\xc3\xa9\xc3\xa8\xc3\xaa", 3, "\xc3\xa9\xc3\xa8\xc3\xaa"},
        {true, "\xc3\xa9\xc3\xa8", 3, "\xc3\xa9\xc3\xa8 "},
        {false, "\xc3\xa9\xc3\xa8  ", 2, "\xc3\xa9\xc3\xa8"},
        {true, "\xc3\xa9\xc3\xa8\xc3\xaa", 2, nullptr},
        {false, "\xc3\xa9\xc3\xa8\xc3\xaa", 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " (" + std::to_string(c.length) + ")");
        int32 typmod = c.length < 0 ? -1 : varchar_typmod(c.length);
        InputResult in = read_input(c.blank_padded ? bpcharin : varcharin, c.text,
                                    c.blank_padded ? BPCHAROID : VARCHAROID, typmod);
        if (c.result == nullptr) {
            ASSERT_FALSE(in.ok);
            EXPECT_EQ(in.sqlstate, "22001");
            std::string type = c.blank_padded ? "character" : "character varying";
            EXPECT_EQ(in.message,
                      "value too long for type " + type + "(" + std::to_string(c.length) + ")");
            continue;
        }
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(varchar_bytes(in.value), c.result);
        EXPECT_EQ(output_text(c.blank_padded ? bpcharout : varcharout, in.value), c.result);
    }
}

/* Receive applies the same rule, but its refusal is thrown; send is the stored bytes. */
TEST_F(VarcharTest, BinaryFormsKeepTheRule)
{
    auto receive = [](QzFunction function, const char *bytes, int length) -> Datum {
        StringInfo buf = makeStringInfo();
        appendBinaryStringInfo(buf, bytes, (int) strlen(bytes));
        return DirectFunctionCall3(function, PointerGetDatum(buf), ObjectIdGetDatum(InvalidOid),
                                   Int32GetDatum(varchar_typmod(length)));
    };
    Datum padded = receive(bpcharrecv, "ab", 4);
    EXPECT_EQ(varchar_bytes(padded), "ab  ");
    EXPECT_EQ(send_bytes(bpcharsend, padded), (std::vector<uint8>{'a', 'b', ' ', ' '}));
    Datum cut = receive(varcharrecv, "abc   ", 3);
    EXPECT_EQ(send_bytes(varcharsend, cut), (std::vector<uint8>{'a', 'b', 'c'}));

    EXPECT_EQ(error_of([&] { receive(varcharrecv, "abcd", 3); }),
              std::make_pair(std::string("22001"),
                             std::string("value too long for type character varying(3)")));
    EXPECT_EQ(error_of([&] { receive(bpcharrecv, "abcd", 3); }),
              std::make_pair(std::string("22001"),
                             std::string("value too long for type character(3)")));
}

/* An explicit coercion cuts whatever stands beyond the length; an implicit one only blanks. */
TEST_F(VarcharTest, CoercionsPadOrCut)
{
    struct Case
    {
        bool blank_padded;
        const char *text;
        int length; /* -1 for none */
        bool is_explicit;
        const char *result; /* null: the too-long error */
    };
    const Case cases[] = {
        {true, "ab", 4, false, "ab  "},
        {true, "abc  ", 3, false, "abc"},
        {true, "abcd", 3, false, nullptr},
        {true, "abcd", 3, true, "abc"},
        {true, "abc", 3, false, "abc"},
        {true, "abcd", -1, false, "abcd"},
        {true, "\xc3\xa9", 2, false, "\xc3\xa9 "},
        {false, "ab", 4, false, "ab"},
        {false, "abc  ", 3, false, "abc"},
        {false, "abcd", 3, false, nullptr},
        {false, "abcd", 3, true, "abc"},
        {false, "abcd", -1, false, "abcd"},
        /* Six bytes, three characters: more bytes than the length, yet it fits. */
        {false, "\xc3\xa9\xc3\xa8\xc3\xaa", 3, false, "\xc3\xa9\xc3\xa8\xc3\xaa"},
        {false, "\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", 3, true, "\xc3\xa9\xc3\xa8\xc3\xaa"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " (" + std::to_string(c.length) + ")" +
                     (c.is_explicit ? " explicit" : ""));
        QzFunction coerce = c.blank_padded ? bpchar : varchar;
        int32 typmod = c.length < 0 ? -1 : varchar_typmod(c.length);
        auto call = [&] {
            return DirectFunctionCall3(coerce, varchar_text(c.text), Int32GetDatum(typmod),
                                       BoolGetDatum(c.is_explicit));
        };
        if (c.result == nullptr) {
            std::string type = c.blank_padded ? "character" : "character varying";
            EXPECT_EQ(error_of(call),
                      std::make_pair(std::string("22001"),
                                     "value too long for type " + type + "(" +
                                         std::to_string(c.length) + ")"));
            continue;
        }
        EXPECT_EQ(varchar_bytes(call()), c.result);
    }
}

TEST_F(VarcharTest, LengthsIgnoreTrailingBlanksButOctetsCountThem)
{
    InputResult padded = read_input(bpcharin, "ab", BPCHAROID, varchar_typmod(4));
    ASSERT_TRUE(padded.ok);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharoctetlen, padded.value)), 4);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, padded.value)), 2);

    /* Characters, not bytes, in a multibyte encoding; inner blanks count. */
    Datum accented = varchar_text("\xc3\xa9 \xc3\xa8  ");
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, accented)), 3);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharoctetlen, accented)), 7);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, varchar_text("   "))), 0);

    SetDatabaseEncoding(QZ_LATIN1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, varchar_text("\xe9\xe8  "))), 2);
}

/*
 * Every comparison, the bytewise ones included, ignores trailing blanks and nothing else;
 * the hash agrees with equality.
 */
TEST_F(VarcharTest, ComparisonsIgnoreTrailingBlanks)
{
    struct Case
    {
        const char *left;
        const char *right;
        int sign;
    };
    const Case cases[] = {
        {"ab", "ab  ", 0},
        {"", "   ", 0},
        {"ab", "ab\t", -1},
        {"ab ", "abc", -1},
        {"b", "a   ", 1},
        /* Bytes compare unsigned. */
        {"a", "\xc3\xa9", -1},
    };
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        Datum left = varchar_text(c.left);
        Datum right = varchar_text(c.right);
        auto call = [&](QzFunction function) {
            return DirectFunctionCall2Coll(function, C_COLLATION_OID, left, right);
        };
        EXPECT_EQ(sign(DatumGetInt32(call(bpcharcmp))), c.sign);
        EXPECT_EQ(sign(DatumGetInt32(call(btbpchar_pattern_cmp))), c.sign);
        EXPECT_EQ(DatumGetBool(call(bpchareq)), c.sign == 0);
        EXPECT_EQ(DatumGetBool(call(bpcharne)), c.sign != 0);
        EXPECT_EQ(DatumGetBool(call(bpcharlt)), c.sign < 0);
        EXPECT_EQ(DatumGetBool(call(bpcharle)), c.sign <= 0);
        EXPECT_EQ(DatumGetBool(call(bpchargt)), c.sign > 0);
        EXPECT_EQ(DatumGetBool(call(bpcharge)), c.sign >= 0);
        EXPECT_EQ(DatumGetBool(call(bpchar_pattern_lt)), c.sign < 0);
        EXPECT_EQ(DatumGetBool(call(bpchar_pattern_le)), c.sign <= 0);
        EXPECT_EQ(DatumGetBool(call(bpchar_pattern_gt)), c.sign > 0);
        EXPECT_EQ(DatumGetBool(call(bpchar_pattern_ge)), c.sign >= 0);

        /* The greater (lesser) argument; the first one when they are equal. */
        Datum larger = call(bpchar_larger);
        Datum smaller = call(bpchar_smaller);
        EXPECT_EQ(larger, c.sign >= 0 ? left : right);
        EXPECT_EQ(smaller, c.sign <= 0 ? left : right);

        auto hash = [&](Datum value) {
            return DatumGetUInt32(DirectFunctionCall1Coll(hashbpchar, C_COLLATION_OID, value));
        };
        auto hash_seeded = [&](Datum value) {
            return DatumGetInt64(DirectFunctionCall2Coll(hashbpcharextended, C_COLLATION_OID,
                                                         value, Int64GetDatum(42)));
        };
        if (c.sign == 0) {
            EXPECT_EQ(hash(left), hash(right));
            EXPECT_EQ(hash_seeded(left), hash_seeded(right));
        } else {
            EXPECT_NE(hash(left), hash(right));
            EXPECT_NE(hash_seeded(left), hash_seeded(right));
        }
    }
    /* The seed changes the extended hash. */
    EXPECT_NE(DatumGetInt64(DirectFunctionCall2Coll(hashbpcharextended, C_COLLATION_OID,
                                                    varchar_text("ab"), Int64GetDatum(1))),
              DatumGetInt64(DirectFunctionCall2Coll(hashbpcharextended, C_COLLATION_OID,
                                                    varchar_text("ab"), Int64GetDatum(2))));
}

TEST_F(VarcharTest, MissingCollationIsRefused)
{
    struct Case
    {
        QzFunction function;
        int arguments;
        const char *message;
    };
    const Case cases[] = {
        {bpchareq, 2, "could not determine which collation to use for string comparison"},
        {bpcharne, 2, "could not determine which collation to use for string comparison"},
        {hashbpchar, 1, "could not determine which collation to use for string hashing"},
        {hashbpcharextended, 2, "could not determine which collation to use for string hashing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ErrorData *error = capture_error([&] {
            if (c.arguments == 1)
                DirectFunctionCall1Coll(c.function, InvalidOid, varchar_text("a"));
            else
                DirectFunctionCall2Coll(c.function, InvalidOid, varchar_text("a"),
                                        varchar_text("a"));
        });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_INDETERMINATE_COLLATION);
        EXPECT_STREQ(error->message, c.message);
        EXPECT_STREQ(error->hint, "Use the COLLATE clause to set the collation explicitly.");
    }
    /* The bytewise comparisons need none. */
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btbpchar_pattern_cmp, varchar_text("a "),
                                                varchar_text("a"))),
              0);
}

TEST_F(VarcharTest, ConversionsToAndFromNameAndChar)
{
    auto name_of = [](const std::string &s) {
        Name name = (Name) DatumGetPointer(DirectFunctionCall1(bpchar_name, varchar_text(s)));
        for (size_t i = strlen(NameStr(*name)); i < NAMEDATALEN; i++)
            EXPECT_EQ(NameStr(*name)[i], '\0') << i;
        return std::string(NameStr(*name));
    };
    EXPECT_EQ(name_of(std::string(70, 'a')), std::string(63, 'a'));
    EXPECT_EQ(name_of("abc    "), "abc");
    /* Clipped to 63 bytes first, then the blanks go. */
    EXPECT_EQ(name_of("abc" + std::string(70, ' ') + "x"), "abc");
    /* A two-byte character that would end at byte 64 is left out whole. */
    EXPECT_EQ(name_of(std::string(62, 'b') + "\xc3\xa9"), std::string(62, 'b'));
    EXPECT_EQ(name_of(" a b "), " a b");

    NameData name;
    namestrcpy(&name, "qz_class");
    EXPECT_EQ(varchar_bytes(DirectFunctionCall1(name_bpchar, PointerGetDatum(&name))),
              "qz_class");

    EXPECT_EQ(varchar_bytes(DirectFunctionCall1(char_bpchar, CharGetDatum('x'))), "x");
    /* Whatever the byte, a zero byte included. */
    EXPECT_EQ(varchar_bytes(DirectFunctionCall1(char_bpchar, CharGetDatum('\0'))),
              std::string(1, '\0'));
}

/* Calls varchar_support for a coercion of source to the given second argument. */
Node *
varchar_simplify(Node *source, Node *typmod_argument)
{
    List *args = list_make2(source, typmod_argument);
    FuncExpr *call = makeFuncExpr(F_VARCHAR, VARCHAROID, args, InvalidOid, InvalidOid,
                                  COERCE_IMPLICIT_CAST);
    SimplifySupportRequest request = {};
    request.type = T_SimplifySupportRequest;
    request.fcall = call;
    return (Node *) DatumGetPointer(DirectFunctionCall1(varchar_support,
                                                        PointerGetDatum(&request)));
}

TEST_F(VarcharTest, SupportDropsCoercionsThatCannotChangeTheValue)
{
    auto column = [](int32 typmod) {
        return (Node *) makeVar(1, 1, VARCHAROID, typmod, DEFAULT_COLLATION_OID, 0);
    };
    auto length = [](int32 typmod) {
        return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(typmod), false, true);
    };
    struct Case
    {
        int32 old_typmod;
        int32 new_typmod;
        bool relabeled;
    };
    const Case cases[] = {
        {varchar_typmod(5), varchar_typmod(10), true},
        {varchar_typmod(5), varchar_typmod(5), true},
        {varchar_typmod(10), varchar_typmod(5), false},
        {-1, varchar_typmod(5), false},
        {varchar_typmod(10), -1, true},
        {-1, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.old_typmod) + " -> " + std::to_string(c.new_typmod));
        Node *result = varchar_simplify(column(c.old_typmod), length(c.new_typmod));
        if (!c.relabeled) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(exprTypmod(result), c.new_typmod);
    }

    /* A length that is not a constant, or a null one, keeps the call. */
    EXPECT_EQ(varchar_simplify(column(varchar_typmod(5)), column(-1)), nullptr);
    EXPECT_EQ(varchar_simplify(column(varchar_typmod(5)), (Node *) makeConst(INT4OID, -1, InvalidOid, 4,
                                                                              (Datum) 0, true, true)),
              nullptr);

    /* Other requests get no answer. */
    RowsSupportRequest rows = {};
    rows.type = T_RowsSupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(varchar_support, PointerGetDatum(&rows))),
              nullptr);
}

} // namespace
