/*
 * simple_list_fe_test.cpp
 *    The client programs' lists: insertion order, duplicates, marking, and release.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>
#include <vector>

#include "client_support/simple_list.h"

static std::vector<std::string>
simple_list_texts(const StringList &list)
{
    std::vector<std::string> texts;
    for (const StringListCell *cell = list.head; cell != nullptr; cell = cell->next)
        texts.push_back(cell->text);
    return texts;
}

TEST(ClientSimpleList, StringsKeepOrderAndDuplicatesAndMarkOnlyTheFirstMatch)
{
    StringList list = {};

    EXPECT_FALSE(string_list_find_and_mark(&list, "a"));
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(string_list_not_touched(&list), nullptr);

    string_list_append(&list, "a");
    string_list_append(&list, "b");
    string_list_append(&list, "a");
    EXPECT_EQ(simple_list_texts(list), (std::vector<std::string>{"a", "b", "a"}));

    EXPECT_TRUE(string_list_find_and_mark(&list, "a"));
    EXPECT_TRUE(list.head->touched);
    EXPECT_FALSE(list.tail->touched);
    EXPECT_STREQ(string_list_not_touched(&list), "b");
    EXPECT_FALSE(string_list_find_and_mark(&list, "ab"));

    EXPECT_TRUE(string_list_find_and_mark(&list, "b"));
    EXPECT_TRUE(string_list_find_and_mark(&list, "a"));  /* finds the first again */
    EXPECT_STREQ(string_list_not_touched(&list), "a");   /* the second "a" */
    EXPECT_EQ(string_list_not_touched(&list), list.tail->text);

    StringListCell *head = list.head;
    list_cells_free(&list);
    EXPECT_EQ(list.head, head);  /* the header is the caller's to reset */
}

TEST(ClientSimpleList, EmptyStringAndOidAndPointerLists)
{
    StringList strings = {};
    string_list_append(&strings, "");
    EXPECT_TRUE(string_list_find_and_mark(&strings, ""));
    EXPECT_EQ(string_list_not_touched(&strings), nullptr);
    list_cells_free(&strings);

    OidList oids = {};
    EXPECT_FALSE(oid_list_member(&oids, 0));
    oid_list_append(&oids, 16384);
    oid_list_append(&oids, 4294967295U);
    EXPECT_TRUE(oid_list_member(&oids, 4294967295U));
    EXPECT_FALSE(oid_list_member(&oids, 16385));
    EXPECT_EQ(oids.head->value, 16384U);
    EXPECT_EQ(oids.tail->value, 4294967295U);
    list_cells_free(&oids);

    int first = 1, second = 2;
    PtrList pointers = {};
    ptr_list_append(&pointers, &first);
    ptr_list_append(&pointers, &second);
    ptr_list_append(&pointers, nullptr);
    EXPECT_EQ(pointers.head->pointer, &first);
    EXPECT_EQ(pointers.head->next->pointer, &second);
    EXPECT_EQ(pointers.tail->pointer, nullptr);
    list_cells_free(&pointers);
}
