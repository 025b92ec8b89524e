/*
 * oid.cpp
 *    The object identifier type oid and the catalogs' identifier vector oidvector: text and
 *    binary input and output, comparisons, and the routines other code uses to parse
 *    identifier constants, sort identifier arrays and build and check vectors.
 *
 * Relies on the unsigned identifier parser of numutils.cpp, the binary array form of the
 * array code and the B-tree comparison of oidvectors.
 *
 * Invariants: identifiers compare as unsigned 32-bit values everywhere; an oidvector is a
 * one-dimensional oid array with lower bound 0 and no nulls, so array code reads it as is.
 */
#include "norvex.h"

#include <cctype>

#include "catalog/qz_type.h"
#include "libzk/zkformat.h"
#include "nodes/miscnodes.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

/* ----------------------------------------------------------------
 * oid
 * ----------------------------------------------------------------
 */
Datum
oidin(QZ_FUNCTION_ARGS)
{
    char *s = QZ_GETARG_CSTRING(0);

    QZ_RETURN_OID(uint32in_subr(s, nullptr, "oid", fcinfo->context));
}

Datum
oidout(QZ_FUNCTION_ARGS)
{
    Oid o = QZ_GETARG_OID(0);
    char *result = (char *) palloc(12);

    qz_snprintf(result, 12, "%u", o);
    QZ_RETURN_CSTRING(result);
}

Datum
oidrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_OID((Oid) zk_getmsgint(buf, sizeof(Oid)));
}

Datum
oidsend(QZ_FUNCTION_ARGS)
{
    Oid arg1 = QZ_GETARG_OID(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, arg1);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Oid
oidparse(Node *node)
{
    switch (nodeTag(node)) {
        case T_Integer:
            /* A negative literal names the identifier with the same bits. */
            return (Oid) ((Integer *) node)->intval;
        case T_Float:
            /* Too large for an integer literal, so the parser kept the text. */
            return uint32in_subr(((Float *) node)->floatstr, nullptr, "oid", nullptr);
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
    return InvalidOid;
}

int
oid_cmp(const void *p1, const void *p2)
{
    Oid v1 = *((const Oid *) p1);
    Oid v2 = *((const Oid *) p2);

    if (v1 < v2)
        return -1;
    return v1 > v2 ? 1 : 0;
}

Datum
oideq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) == QZ_GETARG_OID(1));
}

Datum
oidne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) != QZ_GETARG_OID(1));
}

Datum
oidlt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) < QZ_GETARG_OID(1));
}

Datum
oidle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) <= QZ_GETARG_OID(1));
}

Datum
oidgt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) > QZ_GETARG_OID(1));
}

Datum
oidge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_OID(0) >= QZ_GETARG_OID(1));
}

Datum
oidlarger(QZ_FUNCTION_ARGS)
{
    Oid arg1 = QZ_GETARG_OID(0);
    Oid arg2 = QZ_GETARG_OID(1);

    QZ_RETURN_OID(arg1 > arg2 ? arg1 : arg2);
}

Datum
oidsmaller(QZ_FUNCTION_ARGS)
{
    Oid arg1 = QZ_GETARG_OID(0);
    Oid arg2 = QZ_GETARG_OID(1);

    QZ_RETURN_OID(arg1 < arg2 ? arg1 : arg2);
}

/* ----------------------------------------------------------------
 * oidvector
 * ----------------------------------------------------------------
 */
static inline Size
oidvector_size(int n)
{
    return offsetof(oidvector, values) + n * sizeof(Oid);
}

/* Fills in the array header of a vector of n identifiers. */
static void
set_oidvector_header(oidvector *result, int n)
{
    SET_VARSIZE(result, oidvector_size(n));
    result->ndim = 1;
    result->dataoffset = 0;
    result->elemtype = OIDOID;
    result->dim1 = n;
    result->lbound1 = 0;
}

oidvector *
buildoidvector(const Oid *oids, int n)
{
    oidvector *result = (oidvector *) palloc0(oidvector_size(n));

    if (n > 0 && oids != nullptr)
        memcpy(result->values, oids, n * sizeof(Oid));
    set_oidvector_header(result, n);
    return result;
}

void
check_valid_oidvector(const oidvector *oidArray)
{
    if (oidArray->ndim != 1 || oidArray->dataoffset != 0 || oidArray->elemtype != OIDOID)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("array is not a valid oidvector"));
}

Datum
oidvectorin(QZ_FUNCTION_ARGS)
{
    char *text = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    int room = 32;
    int n = 0;
    oidvector *result = (oidvector *) palloc0(oidvector_size(room));

    for (;;) {
        while (isspace((unsigned char) *text))
            text++;
        if (*text == '\0')
            break;

        if (n >= room) {
            result = (oidvector *) repalloc0(result, oidvector_size(room),
                                             oidvector_size(room * 2));
            room *= 2;
        }

        /*
         * With the end position the parser leaves what follows the number to us: a
         * character that is neither blank nor the end is reported by the next element's
         * parse, quoting the text from there on.
         */
        result->values[n] = uint32in_subr(text, &text, "oid", escontext);
        if (SOFT_ERROR_OCCURRED(escontext))
            QZ_RETURN_NULL();
        n++;
    }

    set_oidvector_header(result, n);
    QZ_RETURN_POINTER(result);
}

Datum
oidvectorout(QZ_FUNCTION_ARGS)
{
    oidvector *oidArray = (oidvector *) QZ_GETARG_POINTER(0);

    check_valid_oidvector(oidArray);

    int n = oidArray->dim1;
    char *result = (char *) palloc(n * 12 + 1); /* 10 digits and a blank each */
    char *position = result;

    *position = '\0';
    for (int i = 0; i < n; i++) {
        if (i > 0)
            *position++ = ' ';
        position = qz_ultostr(position, oidArray->values[i]);
    }
    *position = '\0';
    QZ_RETURN_CSTRING(result);
}

Datum
oidvectorrecv(QZ_FUNCTION_ARGS)
{
    LOCAL_FCINFO(array_fcinfo, 3);

    /* The generic array receiver, sharing this call's lookup for its element cache. */
    InitFunctionCallRecord(*array_fcinfo, fcinfo->lookup, 3, InvalidOid, nullptr, nullptr);
    array_fcinfo->args[0].value = QZ_GETARG_DATUM(0);
    array_fcinfo->args[0].is_null = false;
    array_fcinfo->args[1].value = ObjectIdGetDatum(OIDOID);
    array_fcinfo->args[1].is_null = false;
    array_fcinfo->args[2].value = Int32GetDatum(-1);
    array_fcinfo->args[2].is_null = false;

    oidvector *result = (oidvector *) DatumGetPointer(array_recv(array_fcinfo));
    Assert(!array_fcinfo->is_null);

    if (result->ndim != 1 || result->dataoffset != 0 || result->elemtype != OIDOID ||
        result->lbound1 != 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid oidvector data"));
    QZ_RETURN_POINTER(result);
}

Datum
oidvectorsend(QZ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

/* The six comparisons take the sign of the B-tree comparison. */
static int32
oidvector_compare(FunctionCallRecord *fcinfo)
{
    return DatumGetInt32(btoidvectorcmp(fcinfo));
}

Datum
oidvectoreq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) == 0);
}

Datum
oidvectorne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) != 0);
}

Datum
oidvectorlt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) < 0);
}

Datum
oidvectorle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) <= 0);
}

Datum
oidvectorgt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) > 0);
}

Datum
oidvectorge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(oidvector_compare(fcinfo) >= 0);
}
