/*
 * datatype/timestamp.h
 *    The stored form of an interval: three independent units, because a month and a day have
 *    no fixed length in microseconds. Signs of the fields may differ; nothing is normalised
 *    into another field except by the justify functions.
 *
 * 16 bytes, passed by reference, 8-byte aligned. Infinite values have all three fields at
 * the same extreme of their types.
 */
#ifndef DATATYPE_TIMESTAMP_H
#define DATATYPE_TIMESTAMP_H

typedef struct Interval
{
    int64 interval_micros; /* time part in microseconds */
    int32 interval_days;   /* whole days */
    int32 interval_months; /* whole months; years are stored as 12 months */
} Interval;

#endif /* DATATYPE_TIMESTAMP_H */
