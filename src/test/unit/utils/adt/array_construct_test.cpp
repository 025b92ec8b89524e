/*
 * array_construct_test.cpp
 *    One-dimensional arrays built from element values of any kind of type: each element
 *    starts at its type's alignment after an element of another size (values with short
 *    headers are stored with full ones), and reads back equal.
 */
#include "adt_test_support.h"

#include <string>
#include <vector>

#include "catalog/qz_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/varlena.h"

namespace {

class ArrayConstructTest : public AdtTest
{
};

/* A text value with the one-byte header that values read from a row may carry. */
Datum
short_header_text(const std::string &word)
{
    char *value = (char *) palloc(VARHDRSZ_SHORT + word.size());
    SET_VARSIZE_SHORT(value, VARHDRSZ_SHORT + word.size());
    memcpy(value + VARHDRSZ_SHORT, word.data(), word.size());
    return PointerGetDatum(value);
}

/* Element kinds as a type describes them: length, by-value flag, alignment. */
struct ArrayElementKind
{
    const char *what;
    Oid type;
    int length;
    bool by_value;
    char align;
};

TEST_F(ArrayConstructTest, ElementsOfEveryLayoutReadBack)
{
    const ArrayElementKind kinds[] = {
        {"smallint", INT2OID, 2, true, 's'},
        {"bigint after nothing smaller", INT8OID, 8, true, 'd'},
        {"text of odd lengths", TEXTOID, -1, false, 'i'},
        {"name, fixed length by reference", NAMEOID, NAMEDATALEN, false, 'c'},
    };
    const std::vector<std::string> words = {"a", "abcde", "", "xyz"};
    for (const ArrayElementKind &kind : kinds) {
        std::vector<Datum> elems;
        for (size_t i = 0; i < words.size(); i++) {
            switch (kind.type) {
                case INT2OID: elems.push_back(Int16GetDatum((int16) (i * 1000 - 1))); break;
                case INT8OID: elems.push_back(Int64GetDatum((int64) i << 40)); break;
                case TEXTOID:
                    elems.push_back(i == 1 ? short_header_text(words[i])
                                           : CStringGetTextDatum(words[i].c_str()));
                    break;
                default: {
                    NameData *name = (NameData *) palloc0(sizeof(NameData));
                    namestrcpy(name, words[i].c_str());
                    elems.push_back(PointerGetDatum(name));
                }
            }
        }
        ArrayType *array = construct_array(elems.data(), (int) elems.size(), kind.type,
                                           kind.length, kind.by_value, kind.align);
        EXPECT_EQ(ARR_ELEMTYPE(array), kind.type) << kind.what;
        EXPECT_EQ(ARR_NDIM(array), 1) << kind.what;
        EXPECT_FALSE(ARR_HASNULL(array)) << kind.what;

        Datum *values;
        bool *nulls;
        int count;
        deconstruct_array(array, kind.type, kind.length, kind.by_value, kind.align, &values,
                          &nulls, &count);
        ASSERT_EQ(count, (int) words.size()) << kind.what;
        for (int i = 0; i < count; i++) {
            switch (kind.type) {
                case INT2OID:
                case INT8OID:
                    EXPECT_EQ(values[i], elems[i]) << kind.what << " " << i;
                    break;
                case TEXTOID:
                    EXPECT_EQ(TextDatumGetCString(values[i]), words[i]) << kind.what << " " << i;
                    break;
                default:
                    EXPECT_STREQ(NameStr(*(NameData *) DatumGetPointer(values[i])),
                                 words[i].c_str())
                        << kind.what << " " << i;
            }
        }
    }

    /* No elements: an empty array of the type. */
    ArrayType *empty = construct_array(nullptr, 0, INT4OID, 4, true, 'i');
    EXPECT_EQ(ARR_NDIM(empty), 0);
    EXPECT_EQ(ARR_ELEMTYPE(empty), (Oid) INT4OID);
}

} // namespace
