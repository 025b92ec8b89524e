/*
 * nodes/value.h
 *    Value nodes: the leaves of raw parse trees, option lists and name lists, carrying an
 *    integer (Integer), a number's text exactly as written (Float), a truth value (Boolean),
 *    a string (String) or a bit-string literal's text (BitString). Their structs are generated
 *    from nodes/nodedefs.txt; each holds its tag and one field.
 *
 * The constructors store text arguments as passed, without copying: the caller keeps the text
 * alive as long as the node.
 */
#ifndef NODES_VALUE_H
#define NODES_VALUE_H

#include "nodes/value_defs.h"

Integer *makeInteger(int32 i);
Float *makeFloat(char *numericStr);
Boolean *makeBoolean(bool val);
String *makeString(char *str);
BitString *makeBitString(char *str);

#endif /* NODES_VALUE_H */
