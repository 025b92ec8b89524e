/*
 * access/tupdesc.h
 *    Row descriptors: the columns of a row with their types, storage properties, defaults,
 *    check constraints and missing values.
 *
 * A descriptor is one allocation: the header, then one compact attribute per column, then
 * one 100-byte attribute row per column. The compact attributes summarise what the row
 * formers and deformers read in their loops (length, alignment, by-value flag, the offset
 * of the column when it is the same in every row); whoever changes an attribute row calls
 * populate_compact_attribute for it. Descriptors held by the caches are reference-counted
 * and each counted reference is tracked by the current resource owner.
 */
#ifndef ACCESS_TUPDESC_H
#define ACCESS_TUPDESC_H

#include "access/attnum.h"
#include "catalog/qz_attribute.h"

struct List;
struct Node;

/* A column's default: its expression tree in node text form. */
typedef struct ColumnDefault
{
    AttrNumber attnum;
    char *expression;
} ColumnDefault;

/* A check constraint: its name and expression tree in node text form. */
typedef struct CheckConstraint
{
    char *name;
    char *expression;
    bool enforced;
    bool valid;
    bool no_inherit;
} CheckConstraint;

/* The value a column added after a row was stored reads as in that row. */
typedef struct AttrMissing
{
    bool present;  /* false: the column reads as null */
    Datum value;   /* owned by the descriptor when the type is by reference */
} AttrMissing;

typedef struct TupleConstraints
{
    ColumnDefault *defaults;  /* default_count entries, or null */
    CheckConstraint *checks;  /* check_count entries, or null */
    AttrMissing *missing;     /* one entry per column, or null */
    uint16 default_count;
    uint16 check_count;
    bool has_not_null;
    bool has_generated_stored;
    bool has_generated_virtual;
} TupleConstraints;

/* Codes of compact_attribute.nullability. */
#define ATTNULLABLE_NONE 'f'    /* no not-null constraint */
#define ATTNULLABLE_UNKNOWN 'u' /* a not-null constraint whose validity is not known here */
#define ATTNULLABLE_VALID 'v'   /* a valid not-null constraint */
#define ATTNULLABLE_INVALID 'i' /* a not-null constraint not validated yet: nulls may exist */

/* The per-column summary the row-format loops read. */
typedef struct compact_attribute
{
    int32 cached_offset; /* offset in the data area when the same in every row, else -1 */
    int16 attlen;
    bool attbyval;
    bool packable;       /* storage is not plain: a 1-byte header may be used */
    bool atthasmissing;
    bool attisdropped;
    bool generated;
    char nullability;
    uint8 align_bytes;   /* 1, 2, 4 or 8 */
} compact_attribute;

typedef struct TupleDescData
{
    int32 attribute_count;                 /* number of columns */
    Oid row_type;                          /* composite type of the row; record when new */
    int32 row_typmod;                      /* -1, or the typmod of a registered record type */
    int32 reference_count;                 /* -1: not reference-counted */
    TupleConstraints *constraints;         /* defaults, checks and missing values, or null */
    compact_attribute compact_attributes[]; /* one per column, then the attribute rows */
} TupleDescData;

typedef TupleDescData *TupleDesc;

/* The attribute row of column i (0-based). */
static inline FormData_qz_attribute *
TupleDescAttr(TupleDesc desc, int i)
{
    return (FormData_qz_attribute *) &desc->compact_attributes[desc->attribute_count] + i;
}

/* The compact attribute of column i (0-based). */
static inline compact_attribute *
TupleDescCompactAttr(TupleDesc desc, int i)
{
    return &desc->compact_attributes[i];
}

/* Bytes of a descriptor of that many columns, constraints not included. */
#define TupleDescSizeFor(count) \
    (offsetof(TupleDescData, compact_attributes) + \
     (Size) (count) * (sizeof(compact_attribute) + sizeof(FormData_qz_attribute)))
#define TupleDescSize(desc) TupleDescSizeFor((desc)->attribute_count)

/* Whether the descriptor has a default, a check or a missing value of any column. */
#define TupleDescHasConstraints(desc) ((desc)->constraints != nullptr)

/* A new descriptor of count columns, of the anonymous record type; the caller fills them. */
TupleDesc CreateTemplateTupleDesc(int count);
/* A descriptor of count columns copied from the given attribute rows. */
TupleDesc CreateTupleDesc(int count, FormData_qz_attribute **attributes);
/* Copies without constraints: the columns lose their not-null, default and generation marks. */
TupleDesc CreateTupleDescCopy(TupleDesc desc);
TupleDesc CreateTupleDescTruncatedCopy(TupleDesc desc, int count);
/* A full copy, constraints and missing values included. */
TupleDesc CreateTupleDescCopyConstr(TupleDesc desc);
/* Copies into dst, which has TupleDescSize(src) bytes; no constraints. */
void TupleDescCopy(TupleDesc dst, TupleDesc src);
/* Copies one column into another descriptor as column dst_attnum. */
void TupleDescCopyEntry(TupleDesc dst, AttrNumber dst_attnum, TupleDesc src,
                        AttrNumber src_attnum);
void FreeTupleDesc(TupleDesc desc);

/* Reference counting through the current resource owner. */
void IncrTupleDescRefCount(TupleDesc desc);
void DecrTupleDescRefCount(TupleDesc desc);

/* Take and drop a reference when the descriptor is counted; do nothing otherwise. */
#define PinTupleDesc(desc)                    \
    do {                                      \
        if ((desc)->reference_count >= 0)     \
            IncrTupleDescRefCount(desc);      \
    } while (0)
#define ReleaseTupleDesc(desc)                \
    do {                                      \
        if ((desc)->reference_count >= 0)     \
            DecrTupleDescRefCount(desc);      \
    } while (0)

bool equalTupleDescs(TupleDesc a, TupleDesc b);
bool equalRowTypes(TupleDesc a, TupleDesc b);
uint32 hashRowType(TupleDesc desc);

/* Fills column attnum (1-based) from the type's catalog row. */
void TupleDescInitEntry(TupleDesc desc, AttrNumber attnum, const char *name, Oid type_id,
                        int32 typmod, int dimensions);
/* The same without catalog access, for the few types bootstrap and utility results use. */
void TupleDescInitBuiltinEntry(TupleDesc desc, AttrNumber attnum, const char *name,
                               Oid type_id, int32 typmod, int dimensions);
/* Overrides one column's collation. */
void TupleDescInitEntryCollation(TupleDesc desc, AttrNumber attnum, Oid collation);

/* A descriptor from parallel lists of name nodes, type, typmod and collation OIDs. */
TupleDesc BuildDescFromLists(const struct List *names, const struct List *types,
                             const struct List *typmods, const struct List *collations);

/* The default expression of a column, or null when it has none. */
struct Node *TupleDescGetDefault(TupleDesc desc, AttrNumber attnum);

/* Rebuilds compact attribute i (0-based) from attribute row i. */
void populate_compact_attribute(TupleDesc desc, int i);

#endif /* ACCESS_TUPDESC_H */
