/*
 * extensible_test.cpp
 *    Module-defined nodes and custom scan providers: the two registries (name limits,
 *    duplicates, lookups), and the text form of an extensible node, whose fields a module
 *    writes and reads with the exported building blocks of the writer and the reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "lib/stringinfo.h"
#include "nodes/bitmapset.h"
#include "nodes/extensible.h"
#include "nodes/qz_list.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

/* A module's node type: the extensible header, then its own fields. */
struct CounterNode
{
    ExtensibleNode header;
    int32 count;
    char *label;
    Node *child;
    Bitmapset *members;
    Node *nested; /* read from a second text in the middle of the read */
};

void write_counter(StringInfo str, const ExtensibleNode *node)
{
    const CounterNode *counter = (const CounterNode *) node;
    appendStringInfo(str, " :count %d", counter->count);
    appendStringInfoString(str, " :label ");
    outToken(str, counter->label);
    appendStringInfoString(str, " :child ");
    outNode(str, counter->child);
    appendStringInfoString(str, " :members ");
    outBitmapset(str, counter->members);
}

const char *next_value(int *length)
{
    qz_strtok(length); /* the field name */
    return qz_strtok(length);
}

void read_counter(ExtensibleNode *node)
{
    CounterNode *counter = (CounterNode *) node;
    int length;
    const char *token = next_value(&length);
    counter->count = atoi(std::string(token, length).c_str());
    token = next_value(&length);
    counter->label = length == 0 ? nullptr : debackslash(token, length);
    /* A read may start another read of its own text and then carry on with this one. */
    counter->nested = (Node *) stringToNode("(1 2 3)");
    qz_strtok(&length);
    counter->child = (Node *) nodeRead(nullptr, 0);
    qz_strtok(&length);
    counter->members = (Bitmapset *) nodeRead(nullptr, 0);
}

const ExtensibleNodeMethods counter_methods = {
    "CounterNode", sizeof(CounterNode), nullptr, nullptr, write_counter, read_counter,
};

void register_counter_once(void)
{
    if (GetExtensibleNodeMethods("CounterNode", true) == nullptr)
        RegisterExtensibleNodeMethods(&counter_methods);
}

CounterNode *make_counter(int count, const char *label)
{
    CounterNode *counter = (CounterNode *) newNode(sizeof(CounterNode), T_ExtensibleNode);
    counter->header.extnodename = pstrdup("CounterNode");
    counter->count = count;
    counter->label = label ? pstrdup(label) : nullptr;
    counter->child = (Node *) list_make1(makeInteger(count));
    counter->members = bms_make_singleton(count);
    return counter;
}

TEST(ExtensibleNodes, NameLengthLimit)
{
    static std::string name63(63, 'n');
    static std::string name64(64, 'm');
    static ExtensibleNodeMethods fits = {name63.c_str(), sizeof(ExtensibleNode)};
    static ExtensibleNodeMethods too_long = {name64.c_str(), sizeof(ExtensibleNode)};

    EXPECT_FALSE(catch_error([] { RegisterExtensibleNodeMethods(&fits); }).raised);
    EXPECT_EQ(GetExtensibleNodeMethods(name63.c_str(), false), &fits);

    RaisedError error = catch_error([] { RegisterExtensibleNodeMethods(&too_long); });
    EXPECT_EQ(error.message, "extensible node name is too long");
    EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);
    EXPECT_EQ(GetExtensibleNodeMethods(name64.c_str(), true), nullptr);
}

TEST(ExtensibleNodes, DuplicatesAndSeparateRegistries)
{
    static ExtensibleNodeMethods first = {"dup_name", sizeof(ExtensibleNode)};
    static ExtensibleNodeMethods second = {"dup_name", sizeof(ExtensibleNode)};
    static CustomScanMethods scan = {"dup_name", nullptr};
    static CustomScanMethods scan_again = {"dup_name", nullptr};

    RegisterExtensibleNodeMethods(&first);
    RaisedError error = catch_error([] { RegisterExtensibleNodeMethods(&second); });
    EXPECT_EQ(error.message, "extensible node type \"dup_name\" already exists");
    EXPECT_EQ(error.sqlstate, MAKE_SQLSTATE('4', '2', '7', '1', '0'));
    EXPECT_EQ(GetExtensibleNodeMethods("dup_name", false), &first);

    /* The same name in the other registry is no conflict. */
    RegisterCustomScanMethods(&scan);
    EXPECT_EQ(GetCustomScanMethods("dup_name", false), &scan);
    EXPECT_EQ(error_message_of([] { RegisterCustomScanMethods(&scan_again); }),
              "extensible node type \"dup_name\" already exists");
}

TEST(ExtensibleNodes, LookupOfUnregisteredNames)
{
    EXPECT_EQ(GetExtensibleNodeMethods("never_registered", true), nullptr);
    EXPECT_EQ(GetCustomScanMethods("never_registered", true), nullptr);

    RaisedError node_error = catch_error([] { GetExtensibleNodeMethods("x", false); });
    EXPECT_EQ(node_error.message, "ExtensibleNodeMethods \"x\" was not registered");
    EXPECT_EQ(node_error.sqlstate, MAKE_SQLSTATE('4', '2', '7', '0', '4'));
    RaisedError scan_error = catch_error([] { GetCustomScanMethods("y", false); });
    EXPECT_EQ(scan_error.message, "ExtensibleNodeMethods \"y\" was not registered");
    EXPECT_EQ(scan_error.sqlstate, MAKE_SQLSTATE('4', '2', '7', '0', '4'));
}

TEST(ExtensibleNodes, TextFormRoundTrip)
{
    register_counter_once();
    CounterNode *counter = make_counter(7, "a b");
    std::string text = nodeToString(counter);
    EXPECT_EQ(text, "{EXTENSIBLENODE :extnodename CounterNode :count 7 :label a\\ b "
                    ":child (7) :members (b 7)}");

    CounterNode *back = (CounterNode *) stringToNode(text.c_str());
    ASSERT_TRUE(IsA(back, ExtensibleNode));
    EXPECT_STREQ(back->header.extnodename, "CounterNode");
    EXPECT_EQ(back->count, 7);
    EXPECT_STREQ(back->label, "a b");
    EXPECT_TRUE(bms_is_member(7, back->members));
    EXPECT_EQ(nodeToString(back->nested), std::string("(1 2 3)"));
    EXPECT_EQ(nodeToString(back), text);

    /* Inside other nodes, next to further items: the outer read continues correctly. */
    List *outer = list_make3(make_counter(1, nullptr), makeInteger(5), make_counter(2, "x(y)"));
    std::string outer_text = nodeToString(outer);
    EXPECT_EQ(nodeToString(stringToNode(outer_text.c_str())), outer_text);
}

TEST(ExtensibleNodes, UnregisteredOrMissingNamesFail)
{
    ExtensibleNode *stranger = (ExtensibleNode *) newNode(sizeof(ExtensibleNode), T_ExtensibleNode);
    stranger->extnodename = pstrdup("Stranger");
    EXPECT_EQ(error_message_of([&] { nodeToString(stranger); }),
              "ExtensibleNodeMethods \"Stranger\" was not registered");
    EXPECT_EQ(error_message_of([] { stringToNode("{EXTENSIBLENODE :extnodename Stranger}"); }),
              "ExtensibleNodeMethods \"Stranger\" was not registered");
    EXPECT_EQ(error_message_of([] { stringToNode("{EXTENSIBLENODE :extnodename <>}"); }),
              "extnodename has to be supplied");
    /* Only a missing name is refused before the lookup; an empty one is looked up. */
    EXPECT_EQ(error_message_of([] { stringToNode("{EXTENSIBLENODE :extnodename \"\"}"); }),
              "ExtensibleNodeMethods \"\" was not registered");
}

} // namespace
