/*
 * nbtcompare.cpp
 *    The B-tree comparison functions of the built-in types: negative, zero or positive as
 *    the first argument sorts before, equal to or after the second.
 *
 * PLACEHOLDER until the B-tree index exists: only btoidvectorcmp, which the oidvector
 * comparison operators take their answer from.
 */
#include "norvex.h"

#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

/* A shorter vector sorts first; equal lengths compare element by element, unsigned. */
Datum
btoidvectorcmp(QZ_FUNCTION_ARGS)
{
    oidvector *a = (oidvector *) QZ_GETARG_POINTER(0);
    oidvector *b = (oidvector *) QZ_GETARG_POINTER(1);

    check_valid_oidvector(a);
    check_valid_oidvector(b);

    if (a->dim1 != b->dim1)
        QZ_RETURN_INT32(a->dim1 - b->dim1);
    for (int i = 0; i < a->dim1; i++) {
        if (a->values[i] != b->values[i])
            QZ_RETURN_INT32(a->values[i] > b->values[i] ? 1 : -1);
    }
    QZ_RETURN_INT32(0);
}
