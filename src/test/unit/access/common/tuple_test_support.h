/*
 * tuple_test_support.h
 *    Hand-built row descriptors and values for the tests of the stored formats: columns are
 *    described by their storage properties alone (no catalog), values are built in the
 *    current memory context, and values of any form are compared by their contents.
 */
#ifndef TEST_TUPLE_TEST_SUPPORT_H
#define TEST_TUPLE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "norvex.h"

#include <random>
#include <string>
#include <vector>

#include "access/toast_compression.h"
#include "access/tupdesc.h"
#include "utils/expandeddatum.h"
#include "utils/memutils.h"
#include "varatt.h"

/* The storage properties of one column. */
struct ColumnKind
{
    const char *name;
    Oid type_id;
    int16 attlen;
    bool byval;
    char align;
    char storage;
};

inline const ColumnKind KIND_BOOL = {"bool", 16, 1, true, 'c', 'p'};
inline const ColumnKind KIND_INT2 = {"int2", 21, 2, true, 's', 'p'};
inline const ColumnKind KIND_INT4 = {"int4", 23, 4, true, 'i', 'p'};
inline const ColumnKind KIND_INT8 = {"int8", 20, 8, true, 'd', 'p'};
inline const ColumnKind KIND_NAME = {"name", 19, 64, false, 'c', 'p'};
inline const ColumnKind KIND_POINT = {"point", 600, 16, false, 'd', 'p'};
inline const ColumnKind KIND_CSTRING = {"cstring", 2275, -2, false, 'c', 'p'};
inline const ColumnKind KIND_TEXT = {"text", 25, -1, false, 'i', 'x'};
inline const ColumnKind KIND_TEXT_PLAIN = {"text plain", 25, -1, false, 'i', 'p'};
inline const ColumnKind KIND_ARRAY8 = {"int8 array", 1016, -1, false, 'd', 'x'};

inline const std::vector<ColumnKind> ALL_KINDS = {
    KIND_BOOL, KIND_INT2, KIND_INT4,    KIND_INT8,       KIND_NAME,
    KIND_POINT, KIND_CSTRING, KIND_TEXT, KIND_TEXT_PLAIN, KIND_ARRAY8,
};

/* Fills column i (0-based) of desc with a column of that kind. */
inline void
set_column(TupleDesc desc, int i, const ColumnKind &kind)
{
    FormData_qz_attribute *attribute = TupleDescAttr(desc, i);

    memset(attribute, 0, sizeof(*attribute));
    snprintf(NameStr(attribute->attname), NAMEDATALEN, "c%d", i + 1);
    attribute->atttypid = kind.type_id;
    attribute->attlen = kind.attlen;
    attribute->attnum = (int16) (i + 1);
    attribute->atttypmod = -1;
    attribute->attbyval = kind.byval;
    attribute->attalign = kind.align;
    attribute->attstorage = kind.storage;
    attribute->attislocal = true;
    populate_compact_attribute(desc, i);
}

/* A descriptor of columns of the given kinds. */
inline TupleDesc
make_desc(const std::vector<ColumnKind> &kinds)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) kinds.size());
    for (size_t i = 0; i < kinds.size(); i++)
        set_column(desc, (int) i, kinds[i]);
    return desc;
}

/* A plain 4-byte-header value of total size bytes, its data filled from text (repeated). */
inline struct varlena *
make_varlena(Size total, const std::string &text = "x")
{
    struct varlena *value = (struct varlena *) palloc(total);
    SET_VARSIZE(value, total);
    for (Size i = 0; i < total - VARHDRSZ; i++)
        VARDATA(value)[i] = text[i % text.size()];
    return value;
}

/* A plain value holding exactly these bytes. */
inline struct varlena *
varlena_of(const std::string &bytes)
{
    struct varlena *value = (struct varlena *) palloc(bytes.size() + VARHDRSZ);
    SET_VARSIZE(value, bytes.size() + VARHDRSZ);
    memcpy(VARDATA(value), bytes.data(), bytes.size());
    return value;
}

/* A 1-byte-header value holding these bytes (at most 126). */
inline struct varlena *
short_varlena_of(const std::string &bytes)
{
    struct varlena *value = (struct varlena *) palloc(bytes.size() + 1);
    SET_VARSIZE_SHORT(value, bytes.size() + 1);
    memcpy(VARDATA_SHORT(value), bytes.data(), bytes.size());
    return value;
}

/* The data of a 1-byte or plain 4-byte-header value. */
inline std::string
varlena_bytes(const void *value)
{
    return std::string(VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value));
}

/* Whether two values of a column kind are equal by contents (header forms may differ). */
inline bool
same_value(const ColumnKind &kind, Datum a, Datum b)
{
    if (kind.byval)
        return a == b;
    if (kind.attlen > 0)
        return memcmp(DatumGetPointer(a), DatumGetPointer(b), kind.attlen) == 0;
    if (kind.attlen == -2)
        return strcmp(DatumGetCString(a), DatumGetCString(b)) == 0;
    return varlena_bytes(DatumGetPointer(a)) == varlena_bytes(DatumGetPointer(b));
}

/* A random value of a column kind; by-value integers include negative numbers. */
inline Datum
random_value(const ColumnKind &kind, std::mt19937 &random)
{
    std::uniform_int_distribution<int64> any(INT64_MIN, INT64_MAX);
    if (kind.byval) {
        switch (kind.attlen) {
            case 1:
                return BoolGetDatum(random() % 2);
            case 2:
                return Int16GetDatum((int16) any(random));
            case 4:
                return Int32GetDatum((int32) any(random));
            default:
                return Int64GetDatum(any(random));
        }
    }
    if (kind.attlen > 0) {
        char *bytes = (char *) palloc(kind.attlen);
        for (int i = 0; i < kind.attlen; i++)
            bytes[i] = (char) random();
        return PointerGetDatum(bytes);
    }
    /* Lengths around the 1-byte-header limit, and some longer ones. */
    Size length = random() % 3 == 0 ? 120 + random() % 20 : random() % 300;
    std::string text;
    for (Size i = 0; i < length; i++)
        text.push_back((char) ('a' + random() % 26));
    if (kind.attlen == -2)
        return CStringGetDatum(pstrdup(text.c_str()));
    if (length <= 126 && random() % 4 == 0)
        return PointerGetDatum(short_varlena_of(text));
    return PointerGetDatum(varlena_of(text));
}

/* An expanded object whose flat form is a plain value holding its bytes. */
struct TestExpandedObject
{
    ExpandedObjectHeader header;
    bool fail_to_flatten; /* raise an ERROR when asked for the flat form */
    Size length;
    char data[];
};

inline Size
test_expanded_flat_size(ExpandedObjectHeader *header)
{
    return VARHDRSZ + ((TestExpandedObject *) header)->length;
}

inline void
test_expanded_flatten(ExpandedObjectHeader *header, void *result, Size size)
{
    const TestExpandedObject *object = (const TestExpandedObject *) header;
    if (object->fail_to_flatten)
        elog(ERROR, "cannot flatten this object");
    /* Flat forms are written into maximally aligned buffers of exactly the flat size. */
    EXPECT_EQ((uintptr_t) result % MAXIMUM_ALIGNOF, 0u);
    EXPECT_EQ(size, VARHDRSZ + object->length);
    SET_VARSIZE(result, size);
    memcpy(VARDATA(result), object->data, object->length);
}

inline const ExpandedObjectOps test_expanded_methods = {test_expanded_flat_size,
                                                        test_expanded_flatten};

/*
 * An expanded object holding bytes, in its own context under the current one; the Datum of
 * its read-write or read-only pointer.
 */
inline Datum
make_expanded(const std::string &bytes, bool read_write = false, bool fail_to_flatten = false)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "expanded object",
                                                  MEMCTX_SIZES_SMALL);
    TestExpandedObject *object = (TestExpandedObject *) MemoryContextAlloc(
        context, sizeof(TestExpandedObject) + bytes.size());
    EOH_init_header(&object->header, &test_expanded_methods, context);
    object->fail_to_flatten = fail_to_flatten;
    object->length = bytes.size();
    memcpy(object->data, bytes.data(), bytes.size());
    return read_write ? EOHPGetRWDatum(&object->header) : EOHPGetRODatum(&object->header);
}

/* An indirect pointer (10 bytes) to a value in memory. */
inline struct varlena *
make_indirect(struct varlena *target)
{
    varatt_indirect body;
    body.pointer = target;
    struct varlena *pointer = (struct varlena *) palloc(VARHDRSZ_EXTERNAL + sizeof(body));
    SET_VARTAG_1B_E(pointer, VARTAG_INDIRECT);
    memcpy(VARDATA_EXTERNAL(pointer), &body, sizeof(body));
    return pointer;
}

/* An on-disk pointer (18 bytes) with the given sizes, method and identifiers. */
inline struct varlena *
make_ondisk(int32 raw_size, uint32 stored_size, uint32 method = 0, Oid value_id = 5000,
            Oid toast_relation = 16999)
{
    ToastPointer body;
    body.raw_size = raw_size;
    body.stored_info = stored_size | (method << VARLENA_EXTSIZE_BITS);
    body.value_id = value_id;
    body.toast_relation = toast_relation;
    struct varlena *pointer = (struct varlena *) palloc(VARHDRSZ_EXTERNAL + sizeof(body));
    SET_VARTAG_1B_E(pointer, VARTAG_ONDISK);
    memcpy(VARDATA_EXTERNAL(pointer), &body, sizeof(body));
    return pointer;
}

/* The bytes of a memory range, for comparisons. */
inline std::string
bytes_of(const void *start, Size length)
{
    return std::string((const char *) start, length);
}

/* A value compressed with the method of a code ('p' or 'l'); the test fails when the
 * compressor declines it. */
static inline struct varlena *
compressed(const std::string &bytes, char code)
{
    struct varlena *value = toast_compress_datum(varlena_of(bytes), code);
    EXPECT_NE(value, nullptr);
    return value;
}

#endif /* TEST_TUPLE_TEST_SUPPORT_H */
