/*
 * utils/enum.h
 *    Enumerated types: labels added in the current transaction.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef UTILS_ENUM_H
#define UTILS_ENUM_H

/* Forgets the enum labels and types created by the transaction. */
void AtEOXact_Enum(void);

#endif /* UTILS_ENUM_H */
