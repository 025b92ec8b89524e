/*
 * catalog/qz_enum.h
 *    Enum labels: one row per label of an enum type.
 *
 * PLACEHOLDER until the system catalog exists: the row layout the caches read.
 */
#ifndef CATALOG_QZ_ENUM_H
#define CATALOG_QZ_ENUM_H

#define EnumRelationId ((Oid) 3501)
/* The index on (type, label). */
#define EnumTypIdLabelIndexId ((Oid) 3503)

typedef struct FormData_qz_enum
{
    Oid oid;             /* the label's identifier, the value stored for it */
    Oid enumtypid;       /* the enum type */
    float4 enumsortorder; /* labels of one type sort by this */
    NameData enumlabel;
} FormData_qz_enum;

typedef FormData_qz_enum *Form_qz_enum;

#endif /* CATALOG_QZ_ENUM_H */
