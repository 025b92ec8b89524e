/*
 * array_test_support.h
 *    Element types for tests of the array functions: memory catalogs (CatalogFixture) holding
 *    qz_type rows with the real I/O functions of a few built-in types, and a type of our own
 *    whose array delimiter is a semicolon. The array functions find their element's I/O
 *    functions through these rows, as they do in a server.
 */
#ifndef TEST_ARRAY_TEST_SUPPORT_H
#define TEST_ARRAY_TEST_SUPPORT_H

#include <tuple>

#include "../cache/catalog_test_support.h"
#include "catalog/qz_type.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"

/* An integer type whose arrays separate elements by ";" (int4's own functions). */
constexpr Oid ARRAY_TEST_SEMICOLON_INT = 71501;
/* A type without binary input or output functions. */
constexpr Oid ARRAY_TEST_TEXT_ONLY = 71502;
/* The array types of int4 and text. */
constexpr Oid ARRAY_TEST_INT4_ARRAY = 1007;
constexpr Oid ARRAY_TEST_TEXT_ARRAY = 1009;

struct ArrayTestElementType
{
    Oid oid;
    const char *name;
    int16 length;
    bool by_value;
    char align;
    char delimiter;
    Oid input, output, receive, send;
    Oid array_type = InvalidOid; /* the array type over this one, when the test has it */
};

inline void
add_array_test_element_type(CatalogFixture &catalogs, const ArrayTestElementType &type)
{
    FormData_qz_type row = {};
    row.oid = type.oid;
    namestrcpy(&row.typname, type.name);
    row.typnamespace = 11;
    row.typlen = type.length;
    row.typbyval = type.by_value;
    row.typtype = TYPTYPE_BASE;
    row.typisdefined = true;
    row.typdelim = type.delimiter;
    row.typinput = type.input;
    row.typoutput = type.output;
    row.typreceive = type.receive;
    row.typsend = type.send;
    row.typarray = type.array_type;
    row.typalign = type.align;
    row.typstorage = type.length == -1 ? 'x' : 'p';
    row.typtypmod = -1;
    catalogs.add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
}

/* The element types of the array tests, in the catalogs of the session. */
inline void
add_array_test_element_types(CatalogFixture &catalogs)
{
    const ArrayTestElementType types[] = {
        {INT2OID, "int2", 2, true, 's', ',', F_INT2IN, F_INT2OUT, F_INT2RECV, F_INT2SEND},
        {INT4OID, "int4", 4, true, 'i', ',', F_INT4IN, F_INT4OUT, F_INT4RECV, F_INT4SEND,
         ARRAY_TEST_INT4_ARRAY},
        {OIDOID, "oid", 4, true, 'i', ',', F_OIDIN, F_OIDOUT, F_OIDRECV, F_OIDSEND},
        {TEXTOID, "text", -1, false, 'i', ',', F_TEXTIN, F_TEXTOUT, F_TEXTRECV, F_TEXTSEND,
         ARRAY_TEST_TEXT_ARRAY},
        {NAMEOID, "name", NAMEDATALEN, false, 'c', ',', F_NAMEIN, F_NAMEOUT, F_NAMERECV,
         F_NAMESEND},
        {TIDOID, "tid", 6, false, 's', ',', F_TIDIN, F_TIDOUT, F_TIDRECV, F_TIDSEND},
        {CSTRINGOID, "cstring", -2, false, 'c', ',', F_CSTRING_IN, F_CSTRING_OUT,
         F_CSTRING_RECV, F_CSTRING_SEND},
        {ARRAY_TEST_SEMICOLON_INT, "semicolon_int", 4, true, 'i', ';', F_INT4IN, F_INT4OUT,
         F_INT4RECV, F_INT4SEND},
        {ARRAY_TEST_TEXT_ONLY, "text_only", 4, true, 'i', ',', F_INT4IN, F_INT4OUT,
         InvalidOid, InvalidOid},
    };
    for (const ArrayTestElementType &type : types)
        add_array_test_element_type(catalogs, type);

    /* The array types over int4 and text. */
    for (auto [array_type, element_type, name] :
         {std::tuple{ARRAY_TEST_INT4_ARRAY, (Oid) INT4OID, "_int4"},
          std::tuple{ARRAY_TEST_TEXT_ARRAY, (Oid) TEXTOID, "_text"}}) {
        FormData_qz_type row = {};
        row.oid = array_type;
        namestrcpy(&row.typname, name);
        row.typnamespace = 11;
        row.typlen = -1;
        row.typtype = TYPTYPE_BASE;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typsubscript = F_ARRAY_SUBSCRIPT_HANDLER;
        row.typelem = element_type;
        row.typinput = F_ARRAY_IN;
        row.typoutput = F_ARRAY_OUT;
        row.typreceive = F_ARRAY_RECV;
        row.typsend = F_ARRAY_SEND;
        row.typalign = 'i';
        row.typstorage = 'x';
        row.typtypmod = -1;
        catalogs.add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }
}

/* A transaction with memory catalogs that know the element types above. */
class ArrayTestCatalogs
{
public:
    ArrayTestCatalogs() { add_array_test_element_types(session_.catalogs()); }
    CatalogFixture &catalogs() { return session_.catalogs(); }

private:
    CatalogSession session_;
};

#endif /* TEST_ARRAY_TEST_SUPPORT_H */
