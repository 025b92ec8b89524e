/*
 * value_test.cpp
 *    Value nodes keep what they were given: text is shared, never copied or converted.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "nodes/qz_list.h"
#include "nodes/value.h"

namespace {

TEST(ValueNodes, TextIsSharedAndNeverConverted)
{
    char text[] = "abc";
    String *string = makeString(text);
    text[0] = 'x';
    EXPECT_STREQ(string->strval, "xbc");

    char huge[] = "1e400";
    Float *number = makeFloat(huge);
    EXPECT_EQ(number->floatstr, huge);
    EXPECT_STREQ(number->floatstr, "1e400");

    char bits[] = "b101";
    EXPECT_EQ(makeBitString(bits)->bitstr, bits);
    EXPECT_TRUE(makeBoolean(true)->boolval);
    EXPECT_EQ(makeInteger(-7)->intval, -7);
}

TEST(ValueNodes, ListOfIntegerNodesIsAPointerList)
{
    List *list = list_make2(makeInteger(1), makeInteger(-2));
    EXPECT_EQ(list->type, T_List);
    EXPECT_TRUE(IsA(list_nth(list, 1), Integer));
    EXPECT_EQ(((Integer *) list_nth(list, 1))->intval, -2);
}

} // namespace
