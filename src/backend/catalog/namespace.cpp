/*
 * namespace.cpp
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: there is no conversion catalog, so no
 * default conversion exists between any two encodings.
 */
#include "norvex.h"

#include "catalog/namespace.h"

Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    return InvalidOid;
}
