/*
 * format_type.cpp
 *    The SQL names of types.
 *
 * PLACEHOLDER until the type catalog exists: a type registered with the placeholder catalog
 * rows (utils/lsyscache.h) is named by its row's name, without schema qualification; any
 * other type has no name to look up yet and is named by its identifier (format_type_extended
 * adds only the invalid-OID forms of its flags). The maximum size of a value is known for
 * the character, bit-string and numeric types.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "varatt.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"

char *
format_type_be(Oid type_id)
{
    const PlaceholderTypeRow *row = placeholder_catalog_type(type_id);
    if (row != nullptr)
        return pstrdup(row->name);
    return psprintf("%u", type_id);
}

char *
format_type_extended(Oid type_oid, int32 typemod, bits16 flags)
{
    (void) typemod;
    if (type_oid == InvalidOid && (flags & FORMAT_TYPE_ALLOW_INVALID) != 0)
        return pstrdup("-");
    return format_type_be(type_oid);
}

/* Character and bit-string types. */
#define BPCHAR_TYPE_OID 1042
#define VARCHAR_TYPE_OID 1043
#define BIT_TYPE_OID 1560
#define VARBIT_TYPE_OID 1562
#define NUMERIC_TYPE_OID 1700

int32
type_maximum_size(Oid type_oid, int32 typemod)
{
    if (typemod < 0)
        return -1;
    switch (type_oid) {
    case BPCHAR_TYPE_OID:
    case VARCHAR_TYPE_OID:
        /* typmod counts characters plus the length word; each may take the widest form. */
        return (typemod - VARHDRSZ) * qz_database_encoding_max_length() + VARHDRSZ;
    case BIT_TYPE_OID:
    case VARBIT_TYPE_OID:
        /* The bits, the length word and the bit count. */
        return (typemod + 7) / 8 + 2 * (int32) sizeof(int32);
    case NUMERIC_TYPE_OID:
        return numeric_maximum_size(typemod);
    default:
        return -1;
    }
}
