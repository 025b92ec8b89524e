/*
 * common/shortest_dec.h
 *    Shortest decimal text of a double or a float: the fewest digits that read back to
 *    exactly the same value, in fixed or scientific notation. The default text form of the
 *    floating-point types.
 *
 * The _bufn forms write no terminator and return the number of characters; the _buf forms
 * add a terminating zero. Buffers must hold the _LEN constants' bytes (the longest text plus
 * the terminator). The allocating forms return a buffer of that size in the current memory
 * context.
 */
#ifndef COMMON_SHORTEST_DEC_H
#define COMMON_SHORTEST_DEC_H

#define DOUBLE_SHORTEST_DECIMAL_LEN 25

int double_to_shortest_decimal_bufn(double f, char *result);
int double_to_shortest_decimal_buf(double f, char *result);
char *double_to_shortest_decimal(double f);

#define FLOAT_SHORTEST_DECIMAL_LEN 16

int float_to_shortest_decimal_bufn(float f, char *result);
int float_to_shortest_decimal_buf(float f, char *result);
char *float_to_shortest_decimal(float f);

#endif /* COMMON_SHORTEST_DEC_H */
