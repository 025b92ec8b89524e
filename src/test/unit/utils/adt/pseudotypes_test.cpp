/*
 * pseudotypes_test.cpp
 *    The pseudo-types: every refusing function with the type it names, the delegating
 *    output and send functions, and the real forms of cstring and void.
 */
#include "adt_test_support.h"
#include "array_test_support.h"

#include "catalog/qz_type.h"
#include "utils/builtins.h"
#include "utils/varlena.h"

namespace {

class PseudoTypeTest : public AdtTest
{
};

TEST_F(PseudoTypeTest, RefusalsNameTheirType)
{
    struct
    {
        QzFunction function;
        const char *message;
    } cases[] = {
        {any_in, "cannot accept a value of type any"},
        {any_out, "cannot display a value of type any"},
        {anyelement_in, "cannot accept a value of type anyelement"},
        {anyelement_out, "cannot display a value of type anyelement"},
        {anyarray_in, "cannot accept a value of type anyarray"},
        {anyarray_recv, "cannot accept a value of type anyarray"},
        {anycompatible_in, "cannot accept a value of type anycompatible"},
        {anycompatiblearray_recv, "cannot accept a value of type anycompatiblearray"},
        {anycompatiblemultirange_in, "cannot accept a value of type anycompatiblemultirange"},
        {anycompatiblenonarray_out, "cannot display a value of type anycompatiblenonarray"},
        {anycompatiblerange_in, "cannot accept a value of type anycompatiblerange"},
        {anyenum_in, "cannot accept a value of type anyenum"},
        {anymultirange_in, "cannot accept a value of type anymultirange"},
        {anynonarray_in, "cannot accept a value of type anynonarray"},
        {anyrange_in, "cannot accept a value of type anyrange"},
        {event_trigger_in, "cannot accept a value of type event_trigger"},
        {fdw_handler_out, "cannot display a value of type fdw_handler"},
        {index_am_handler_in, "cannot accept a value of type index_am_handler"},
        {internal_in, "cannot accept a value of type internal"},
        {internal_out, "cannot display a value of type internal"},
        {language_handler_in, "cannot accept a value of type language_handler"},
        {table_am_handler_out, "cannot display a value of type table_am_handler"},
        {trigger_in, "cannot accept a value of type trigger"},
        {tsm_handler_out, "cannot display a value of type tsm_handler"},
        {qz_ddl_command_in, "cannot accept a value of type qz_ddl_command"},
        {qz_ddl_command_out, "cannot display a value of type qz_ddl_command"},
        {qz_ddl_command_recv, "cannot accept a value of type qz_ddl_command"},
        {qz_ddl_command_send, "cannot display a value of type qz_ddl_command"},
        {qz_node_tree_in, "cannot accept a value of type qz_node_tree"},
        {qz_node_tree_recv, "cannot accept a value of type qz_node_tree"},
        {shell_in, "cannot accept a value of a shell type"},
        {shell_out, "cannot display a value of a shell type"},
    };
    for (const auto &c : cases) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall1(c.function, CStringGetDatum("1"));
        });
        EXPECT_EQ(sqlstate, "0A000") << c.message;
        EXPECT_EQ(message, c.message);
    }

    /*
     * Casting a text literal to anyelement: the input function refuses, and a soft-error
     * area does not soften it (the refusal is no bad input but a type that has none).
     */
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    Datum value;
    auto [sqlstate, message] = error_of([&] {
        DirectInputFunctionCallSafe(anyelement_in, (char *) "42", InvalidOid, -1, (Node *) &area,
                                    &value);
    });
    EXPECT_EQ(message, "cannot accept a value of type anyelement");
    EXPECT_FALSE(area.failed);
}

TEST_F(PseudoTypeTest, DelegatingFunctions)
{
    /* A node tree prints and sends as its text. */
    Datum tree = CStringGetTextDatum("{CONST :consttype 23}");
    EXPECT_EQ(output_text(qz_node_tree_out, tree), "{CONST :consttype 23}");
    std::vector<uint8> sent = send_bytes(qz_node_tree_send, tree);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "{CONST :consttype 23}");

    /* An array seen as anyarray sends as the array does. */
    ArrayTestCatalogs catalogs;
    int16 values[] = {4, 5};
    Datum vector = PointerGetDatum(buildint2vector(values, 2));
    EXPECT_EQ(send_bytes(anyarray_send, vector), send_bytes(array_send, vector));
    EXPECT_EQ(send_bytes(anycompatiblearray_send, vector), send_bytes(array_send, vector));
}

TEST_F(PseudoTypeTest, CstringAndVoid)
{
    EXPECT_EQ(output_text(cstring_out, DirectFunctionCall1(cstring_in, CStringGetDatum("abc"))),
              "abc");
    std::vector<uint8> sent = send_bytes(cstring_send, CStringGetDatum("xyz"));
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "xyz");
    StringInfo message = message_of({'h', 'i', '!'});
    message->cursor = 1;
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(cstring_recv, PointerGetDatum(message))),
                 "i!");
    EXPECT_EQ(message->cursor, 3);

    EXPECT_EQ(output_text(void_out, (Datum) 0), "");
    EXPECT_EQ(send_bytes(void_send, (Datum) 0), std::vector<uint8>{});
    StringInfo empty = message_of({9});
    DirectFunctionCall1(void_recv, PointerGetDatum(empty));
    EXPECT_EQ(empty->cursor, 0); /* reads nothing */
    EXPECT_EQ(DirectFunctionCall1(void_in, CStringGetDatum("anything")), (Datum) 0);
}

} // namespace
