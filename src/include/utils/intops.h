/*
 * utils/intops.h
 *    The errors of the integer types, shared by their hand-written functions (int.cpp,
 *    int8.cpp) and the operators generated from utils/adt/int_operators.txt.
 *
 * Each raises an ERROR and does not return; they are kept out of line so that the checked
 * operators stay a few instructions on their common path.
 */
#ifndef UTILS_INTOPS_H
#define UTILS_INTOPS_H

/* SQLSTATE 22003 "smallint out of range", "integer out of range", "bigint out of range". */
qz_noreturn void int2_out_of_range_error(void);
qz_noreturn void int4_out_of_range_error(void);
qz_noreturn void int8_out_of_range_error(void);

/* SQLSTATE 22012 "division by zero". */
qz_noreturn void int_division_by_zero_error(void);

/*
 * The planner's row estimate of an integer series call (int.cpp); is_bigint selects the
 * width of the constant arguments.
 */
struct FunctionCallRecord;
Datum generate_series_int_support(struct FunctionCallRecord *fcinfo, bool is_bigint);

#endif /* UTILS_INTOPS_H */
