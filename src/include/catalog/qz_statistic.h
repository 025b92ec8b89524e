/*
 * catalog/qz_statistic.h
 *    Column statistics: null fraction, width, distinct count and five statistics slots.
 *
 * PLACEHOLDER until the system catalog exists: the fixed-width columns the caches read; the
 * five numbers arrays (float4[]) and the five values arrays follow, all nullable.
 */
#ifndef CATALOG_QZ_STATISTIC_H
#define CATALOG_QZ_STATISTIC_H

#define StatisticRelationId ((Oid) 2619)
#define STATISTIC_NUM_SLOTS 5

typedef struct FormData_qz_statistic
{
    Oid starelid;
    int16 staattnum;
    bool stainherit;
    float4 stanullfrac;
    int32 stawidth;
    float4 stadistinct;
    int16 stakind1;
    int16 stakind2;
    int16 stakind3;
    int16 stakind4;
    int16 stakind5;
    Oid staop1;
    Oid staop2;
    Oid staop3;
    Oid staop4;
    Oid staop5;
    Oid stacoll1;
    Oid stacoll2;
    Oid stacoll3;
    Oid stacoll4;
    Oid stacoll5;
} FormData_qz_statistic;

typedef FormData_qz_statistic *Form_qz_statistic;

/* Column numbers of the first numbers array and of the first values array. */
#define Anum_qz_statistic_stanumbers1 22
#define Anum_qz_statistic_stavalues1 27
#define Natts_qz_statistic 31

#endif /* CATALOG_QZ_STATISTIC_H */
