/*
 * utils/date.h
 *    The date type (signed 32-bit days since 2000-01-01) and the helpers the date and time
 *    types share with the timestamp types.
 *
 * PLACEHOLDER until the date and time types exist: the representation of a date with its
 * infinities, and TemporalSimplify (see date.cpp).
 */
#ifndef UTILS_DATE_H
#define UTILS_DATE_H

typedef int32 DateADT;

/* The 32-bit extremes are -infinity and +infinity. */
#define DATEVAL_NOBEGIN ((DateADT) QZ_INT32_MIN)
#define DATEVAL_NOEND ((DateADT) QZ_INT32_MAX)
#define DATE_IS_NOBEGIN(j) ((j) == DATEVAL_NOBEGIN)
#define DATE_IS_NOEND(j) ((j) == DATEVAL_NOEND)
#define DATE_NOT_FINITE(j) (DATE_IS_NOBEGIN(j) || DATE_IS_NOEND(j))

struct Node;

/*
 * The planner's simplification of a precision coercion of a date/time value: the call's
 * first argument relabelled when the coercion cannot change the value, else null.
 */
struct Node *TemporalSimplify(int32 max_precis, struct Node *node);

#endif /* UTILS_DATE_H */
