/*
 * access/attnum.h
 *    Column numbers: 1-based for user columns, 0 for none, negative for system columns.
 */
#ifndef ACCESS_ATTNUM_H
#define ACCESS_ATTNUM_H

typedef int16 AttrNumber;

#define InvalidAttrNumber 0

#endif /* ACCESS_ATTNUM_H */
