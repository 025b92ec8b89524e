/*
 * qz_conversion.cpp
 *    Encoding conversion rows.
 *
 * PLACEHOLDER until conversion rows exist: no schema holds a default conversion.
 */
#include "norvex.h"

#include "catalog/qz_conversion.h"

Oid
FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding)
{
    return InvalidOid;
}
