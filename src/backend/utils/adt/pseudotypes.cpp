/*
 * pseudotypes.cpp
 *    The input and output functions of the pseudo-types, which may be declared as a
 *    function's argument or result type but never as a column's. Most refuse every call, so
 *    that no value of such a type can be typed in or displayed; those whose values do reach
 *    the client (arrays, ranges and enums seen through a polymorphic type, node trees)
 *    delegate to the real type's function; cstring and void have real, trivial forms.
 *
 * Relies on the array, range, multirange, enum and text output and send functions it
 * delegates to, and on the protocol layer's text conversion for cstring.
 */
#include "norvex.h"

#include "libzk/zkformat.h"
#include "utils/fmgrprotos.h"

qz_noreturn static void
refuse_input(const char *type_name)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot accept a value of type %s", type_name));
    qz_unreachable();
}

qz_noreturn static void
refuse_output(const char *type_name)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot display a value of type %s", type_name));
    qz_unreachable();
}

/* ----------------------------------------------------------------
 * cstring: a NUL-terminated string
 * ----------------------------------------------------------------
 */
Datum
cstring_in(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(QZ_GETARG_CSTRING(0)));
}

Datum
cstring_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(QZ_GETARG_CSTRING(0)));
}

/* The rest of the message, converted from the client encoding. */
Datum
cstring_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int nbytes;

    QZ_RETURN_CSTRING(zk_getmsgtext(buf, buf->length - buf->cursor, &nbytes));
}

/* The text converted to the client encoding, without a length word. */
Datum
cstring_send(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendtext(&buf, str, (int) strlen(str));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * void: the result of functions that return nothing; shown as an empty column
 * ----------------------------------------------------------------
 */
Datum
void_in(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_VOID();
}

Datum
void_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(""));
}

Datum
void_recv(QZ_FUNCTION_ARGS)
{
    /* Nothing is read: a void value has no bytes. */
    QZ_RETURN_VOID();
}

Datum
void_send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Shell types: declared by name before their definition
 * ----------------------------------------------------------------
 */
Datum
shell_in(QZ_FUNCTION_ARGS)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot accept a value of a shell type"));
    QZ_RETURN_VOID();
}

Datum
shell_out(QZ_FUNCTION_ARGS)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot display a value of a shell type"));
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * The refusing and delegating pseudo-types
 * ----------------------------------------------------------------
 */
Datum
any_in(QZ_FUNCTION_ARGS)
{
    refuse_input("any");
}

Datum
any_out(QZ_FUNCTION_ARGS)
{
    refuse_output("any");
}

Datum
anycompatible_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatible");
}

Datum
anycompatible_out(QZ_FUNCTION_ARGS)
{
    refuse_output("anycompatible");
}

Datum
anycompatiblenonarray_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatiblenonarray");
}

Datum
anycompatiblenonarray_out(QZ_FUNCTION_ARGS)
{
    refuse_output("anycompatiblenonarray");
}

Datum
anyelement_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anyelement");
}

Datum
anyelement_out(QZ_FUNCTION_ARGS)
{
    refuse_output("anyelement");
}

Datum
anynonarray_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anynonarray");
}

Datum
anynonarray_out(QZ_FUNCTION_ARGS)
{
    refuse_output("anynonarray");
}

Datum
event_trigger_in(QZ_FUNCTION_ARGS)
{
    refuse_input("event_trigger");
}

Datum
event_trigger_out(QZ_FUNCTION_ARGS)
{
    refuse_output("event_trigger");
}

Datum
fdw_handler_in(QZ_FUNCTION_ARGS)
{
    refuse_input("fdw_handler");
}

Datum
fdw_handler_out(QZ_FUNCTION_ARGS)
{
    refuse_output("fdw_handler");
}

Datum
index_am_handler_in(QZ_FUNCTION_ARGS)
{
    refuse_input("index_am_handler");
}

Datum
index_am_handler_out(QZ_FUNCTION_ARGS)
{
    refuse_output("index_am_handler");
}

Datum
internal_in(QZ_FUNCTION_ARGS)
{
    refuse_input("internal");
}

Datum
internal_out(QZ_FUNCTION_ARGS)
{
    refuse_output("internal");
}

Datum
language_handler_in(QZ_FUNCTION_ARGS)
{
    refuse_input("language_handler");
}

Datum
language_handler_out(QZ_FUNCTION_ARGS)
{
    refuse_output("language_handler");
}

Datum
table_am_handler_in(QZ_FUNCTION_ARGS)
{
    refuse_input("table_am_handler");
}

Datum
table_am_handler_out(QZ_FUNCTION_ARGS)
{
    refuse_output("table_am_handler");
}

Datum
trigger_in(QZ_FUNCTION_ARGS)
{
    refuse_input("trigger");
}

Datum
trigger_out(QZ_FUNCTION_ARGS)
{
    refuse_output("trigger");
}

Datum
tsm_handler_in(QZ_FUNCTION_ARGS)
{
    refuse_input("tsm_handler");
}

Datum
tsm_handler_out(QZ_FUNCTION_ARGS)
{
    refuse_output("tsm_handler");
}

Datum
anyarray_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anyarray");
}

Datum
anyarray_out(QZ_FUNCTION_ARGS)
{
    return array_out(fcinfo);
}

Datum
anyarray_recv(QZ_FUNCTION_ARGS)
{
    refuse_input("anyarray");
}

Datum
anyarray_send(QZ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

Datum
anycompatiblearray_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatiblearray");
}

Datum
anycompatiblearray_out(QZ_FUNCTION_ARGS)
{
    return array_out(fcinfo);
}

Datum
anycompatiblearray_recv(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatiblearray");
}

Datum
anycompatiblearray_send(QZ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

Datum
anycompatiblemultirange_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatiblemultirange");
}

Datum
anycompatiblemultirange_out(QZ_FUNCTION_ARGS)
{
    return multirange_out(fcinfo);
}

Datum
anycompatiblerange_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anycompatiblerange");
}

Datum
anycompatiblerange_out(QZ_FUNCTION_ARGS)
{
    return range_out(fcinfo);
}

Datum
anyenum_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anyenum");
}

Datum
anyenum_out(QZ_FUNCTION_ARGS)
{
    return enum_out(fcinfo);
}

Datum
anymultirange_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anymultirange");
}

Datum
anymultirange_out(QZ_FUNCTION_ARGS)
{
    return multirange_out(fcinfo);
}

Datum
anyrange_in(QZ_FUNCTION_ARGS)
{
    refuse_input("anyrange");
}

Datum
anyrange_out(QZ_FUNCTION_ARGS)
{
    return range_out(fcinfo);
}

Datum
qz_node_tree_in(QZ_FUNCTION_ARGS)
{
    refuse_input("qz_node_tree");
}

Datum
qz_node_tree_out(QZ_FUNCTION_ARGS)
{
    return textout(fcinfo);
}

Datum
qz_node_tree_recv(QZ_FUNCTION_ARGS)
{
    refuse_input("qz_node_tree");
}

Datum
qz_node_tree_send(QZ_FUNCTION_ARGS)
{
    return textsend(fcinfo);
}

Datum
qz_ddl_command_in(QZ_FUNCTION_ARGS)
{
    refuse_input("qz_ddl_command");
}

Datum
qz_ddl_command_out(QZ_FUNCTION_ARGS)
{
    refuse_output("qz_ddl_command");
}

Datum
qz_ddl_command_recv(QZ_FUNCTION_ARGS)
{
    refuse_input("qz_ddl_command");
}

Datum
qz_ddl_command_send(QZ_FUNCTION_ARGS)
{
    refuse_output("qz_ddl_command");
}
