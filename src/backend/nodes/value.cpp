/*
 * value.cpp
 *    Constructors of the value nodes.
 *
 * Relies on makeNode; the text of Float, String and BitString is stored as passed, never
 * copied or converted, so a Float keeps its number exactly as written.
 */
#include "norvex.h"

#include "nodes/value.h"

Integer *
makeInteger(int32 i)
{
    Integer *v = makeNode(Integer);

    v->intval = i;
    return v;
}

Float *
makeFloat(char *numericStr)
{
    Float *v = makeNode(Float);

    v->floatstr = numericStr;
    return v;
}

Boolean *
makeBoolean(bool val)
{
    Boolean *v = makeNode(Boolean);

    v->boolval = val;
    return v;
}

String *
makeString(char *str)
{
    String *v = makeNode(String);

    v->strval = str;
    return v;
}

BitString *
makeBitString(char *str)
{
    BitString *v = makeNode(BitString);

    v->bitstr = str;
    return v;
}
