/*
 * name_test.cpp
 *    The name type: truncation at a character boundary on input, the binary form with its
 *    length limit, comparison under the C and other collations with sort support, the
 *    name-building routines, and the role and schema functions over the search path.
 */
#include "../cache/catalog_test_support.h"
#include "adt_test_support.h"

#include <algorithm>

#include "catalog/namespace.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/sortsupport.h"

namespace {

class NameTest : public AdtTest
{
protected:
    int saved_encoding = 0;

    void SetUp() override
    {
        AdtTest::SetUp();
        saved_encoding = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
    }
    void TearDown() override
    {
        placeholder_catalog_clear();
        SetDatabaseEncoding(saved_encoding);
        AdtTest::TearDown();
    }
};

std::string
name_text(Datum name)
{
    return std::string(NameStr(*(Name) DatumGetPointer(name)));
}

/* The whole 64-byte buffer is text then zeros. */
void
expect_zero_filled(Datum name, size_t length)
{
    const char *data = NameStr(*(Name) DatumGetPointer(name));
    for (size_t i = length; i < NAMEDATALEN; i++)
        EXPECT_EQ(data[i], '\0') << i;
}

TEST_F(NameTest, InputCutsAtACharacterBoundary)
{
    std::string seventy(70, 'a');
    Datum name = DirectFunctionCall1(namein, CStringGetDatum(seventy.c_str()));
    EXPECT_EQ(name_text(name), std::string(63, 'a'));
    expect_zero_filled(name, 63);

    /* 62 letters and a two-byte character would need 64 bytes: the character goes. */
    std::string accented = std::string(62, 'b') + "\xc3\xa9" + "tail";
    name = DirectFunctionCall1(namein, CStringGetDatum(accented.c_str()));
    EXPECT_EQ(name_text(name), std::string(62, 'b'));
    expect_zero_filled(name, 62);

    EXPECT_EQ(output_text(nameout, DirectFunctionCall1(namein, CStringGetDatum("qz_class"))),
              "qz_class");
}

TEST_F(NameTest, BinaryFormRefusesWhatDoesNotFit)
{
    EXPECT_EQ(send_bytes(namesend, DirectFunctionCall1(namein, CStringGetDatum("abc"))),
              (std::vector<uint8>{'a', 'b', 'c'}));

    std::vector<uint8> fits(63, 'x');
    Datum name = DirectFunctionCall1(namerecv, PointerGetDatum(message_of(fits)));
    EXPECT_EQ(name_text(name), std::string(63, 'x'));
    expect_zero_filled(name, 63);

    std::vector<uint8> too_long(64, 'x');
    ErrorData *error = capture_error(
        [&] { DirectFunctionCall1(namerecv, PointerGetDatum(message_of(too_long))); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "identifier too long");
    EXPECT_STREQ(error->detail, "Identifier must be less than 64 characters.");
    EXPECT_EQ(error->sqlstate, ERRCODE_NAME_TOO_LONG);
}

TEST_F(NameTest, ComparisonAndSortSupport)
{
    Datum a = DirectFunctionCall1(namein, CStringGetDatum("abc"));
    Datum b = DirectFunctionCall1(namein, CStringGetDatum("abd"));
    Datum prefix = DirectFunctionCall1(namein, CStringGetDatum("ab"));
    Datum high = DirectFunctionCall1(namein, CStringGetDatum("\xc3\xa9"));

    for (Oid collation : {(Oid) C_COLLATION_OID, (Oid) DEFAULT_COLLATION_OID}) {
        EXPECT_LT(DatumGetInt32(DirectFunctionCall2Coll(btnamecmp, collation, a, b)), 0);
        EXPECT_GT(DatumGetInt32(DirectFunctionCall2Coll(btnamecmp, collation, a, prefix)), 0);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2Coll(btnamecmp, collation, a, a)), 0);
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(namelt, collation, a, b)));
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(namele, collation, a, a)));
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(namegt, collation, high, a)));
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(namege, collation, b, a)));
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(nameeq, collation, a, a)));
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(namene, collation, a, prefix)));

        SortSupportData ssup = {};
        ssup.memoryContext = CurrentMemoryContext;
        ssup.collation = collation;
        DirectFunctionCall1(btnamesortsupport, PointerGetDatum(&ssup));
        ASSERT_NE(ssup.comparator, nullptr);
        std::vector<Datum> names = {high, b, prefix, a};
        std::sort(names.begin(), names.end(),
                  [&](Datum x, Datum y) { return ssup.comparator(x, y, &ssup) < 0; });
        EXPECT_EQ(name_text(names[0]), "ab");
        EXPECT_EQ(name_text(names[1]), "abc");
        EXPECT_EQ(name_text(names[2]), "abd");
        EXPECT_EQ(name_text(names[3]), "\xc3\xa9");
    }
}

TEST_F(NameTest, BuildingAndMatchingNames)
{
    NameData name;
    std::string long_text(80, 'z');
    memset(&name, 'q', sizeof(name));
    namestrcpy(&name, long_text.c_str());
    EXPECT_EQ(std::string(NameStr(name)), std::string(63, 'z'));
    namestrcpy(&name, "short");
    EXPECT_EQ(std::string(NameStr(name)), "short");
    for (int i = 5; i < NAMEDATALEN; i++)
        EXPECT_EQ(NameStr(name)[i], '\0');

    EXPECT_EQ(namestrcmp(nullptr, nullptr), 0);
    EXPECT_LT(namestrcmp(nullptr, "a"), 0);
    EXPECT_GT(namestrcmp(&name, nullptr), 0);
    EXPECT_EQ(namestrcmp(&name, "short"), 0);
    EXPECT_LT(namestrcmp(&name, "shorter"), 0);

    /* The suffix is kept whole; the name gives way. */
    std::string full(63, 'n');
    Datum result = DirectFunctionCall2(nameconcatoid, DirectFunctionCall1(namein, CStringGetDatum(full.c_str())),
                                       ObjectIdGetDatum(16384));
    EXPECT_EQ(name_text(result), std::string(57, 'n') + "_16384");
    result = DirectFunctionCall2(nameconcatoid, DirectFunctionCall1(namein, CStringGetDatum("t")),
                                 ObjectIdGetDatum(4294967295u));
    EXPECT_EQ(name_text(result), "t_4294967295");
    /* The cut keeps whole characters. */
    std::string accented = std::string(56, 'm') + "\xc3\xa9";
    result = DirectFunctionCall2(nameconcatoid,
                                 DirectFunctionCall1(namein, CStringGetDatum(accented.c_str())),
                                 ObjectIdGetDatum(16384));
    EXPECT_EQ(name_text(result), std::string(56, 'm') + "_16384");
    expect_zero_filled(result, 62);
}

/* The names of a name array, in order. */
std::vector<std::string>
array_names(Datum array)
{
    ArrayType *names = (ArrayType *) DatumGetPointer(array);
    std::vector<std::string> result;
    if (ARR_NDIM(names) == 0)
        return result;
    EXPECT_EQ(ARR_ELEMTYPE(names), (Oid) NAMEOID);
    for (int i = 0; i < ARR_DIMS(names)[0]; i++)
        result.push_back(ARR_DATA_PTR(names) + i * NAMEDATALEN);
    return result;
}

TEST_F(NameTest, SchemasOfTheSearchPath)
{
    bool is_null = false;
    FunctionLookup lookup = {};
    auto call = [&](QzFunction function, std::vector<Datum> arguments) {
        lookup.entry = function;
        lookup.function_id = 99000;
        LOCAL_FCINFO(fcinfo, 1);
        InitFunctionCallRecord(*fcinfo, &lookup, (int16) arguments.size(), InvalidOid, nullptr,
                               nullptr);
        for (size_t i = 0; i < arguments.size(); i++) {
            fcinfo->args[i].value = arguments[i];
            fcinfo->args[i].is_null = false;
        }
        Datum result = FunctionCallInvoke(fcinfo);
        is_null = fcinfo->is_null;
        return result;
    };

    /* The path is read from memory catalogs, as a superuser sees it. */
    CatalogSession catalog_session;
    char *saved_path = namespace_search_path;
    NameLookupRows lookup_rows(catalog_session.catalogs(),
                               {{11, "qz_catalog"}, {2200, "public"}, {3000, "app"}});
    auto use_path = [](const char *text) {
        namespace_search_path = (char *) text;
        assign_search_path(text, nullptr);
    };

    /* An empty path: no current schema, no schemas but the implicit one. */
    use_path("");
    call(current_schema, {});
    EXPECT_TRUE(is_null);
    EXPECT_TRUE(array_names(call(current_schemas, {BoolGetDatum(false)})).empty());
    EXPECT_EQ(array_names(call(current_schemas, {BoolGetDatum(true)})),
              (std::vector<std::string>{"qz_catalog"}));

    /* A schema that does not exist is left out. */
    use_path("app, gone, public");
    Datum schema = call(current_schema, {});
    ASSERT_FALSE(is_null);
    EXPECT_EQ(name_text(schema), "app");
    EXPECT_EQ(array_names(call(current_schemas, {BoolGetDatum(false)})),
              (std::vector<std::string>{"app", "public"}));

    /* Only absent schemas: no current schema. */
    use_path("gone");
    call(current_schema, {});
    EXPECT_TRUE(is_null);

    /* The rows' end recomputes the path from the saved setting. */
    namespace_search_path = saved_path;
}

TEST_F(NameTest, RolesMustExist)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    SetUserIdAndSecContext(424242, 0);
    auto [sqlstate, message] = error_of([] { DirectFunctionCall1(current_user, 0); });
    EXPECT_EQ(message, "invalid role OID: 424242");
    SetUserIdAndSecContext(InvalidOid, 0);
}

} // namespace
