/*
 * name.cpp
 *    The fixed-size identifier type.
 *
 * PLACEHOLDER until the scalar types exist: only the copying of a string into a name.
 */
#include "norvex.h"

#include "utils/builtins.h"

void
namestrcpy(Name name, const char *string)
{
    memset(NameStr(*name), 0, NAMEDATALEN);
    strlcpy(NameStr(*name), string, NAMEDATALEN);
}
