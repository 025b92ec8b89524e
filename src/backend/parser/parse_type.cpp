/*
 * parse_type.cpp
 *    Type names of SQL text turned into types: a TypeName node (qualified or searched along
 *    the search path, with array bounds, as a %TYPE reference to a column, with modifiers
 *    written in parentheses) becomes a row of the type catalog and a type modifier computed
 *    by the type's own modifier-input function.
 *
 * Also: type names read from strings (through the raw parser's type-name mode), collations
 * named in COLLATE clauses and column definitions, and small accessors over a type row.
 *
 * Relies on the search path and schema lookups of catalog/namespace, the relation lookup for
 * %TYPE references, and the catalog cache. Every Type handed out is a cache reference the
 * receiver releases; a reference taken here is released before any error leaves, so a
 * failed lookup holds nothing. Errors about the name carry the position of the type name.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/miscnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

static const char *
name_part(const List *names, int n)
{
    return ((const String *) list_nth(names, n))->strval;
}

char *
TypeNameToString(const TypeName *typeName)
{
    StringInfoData text;

    initStringInfo(&text);
    if (typeName->names != NIL) {
        for (int i = 0; i < list_length(typeName->names); i++) {
            if (i > 0)
                appendStringInfoChar(&text, '.');
            appendStringInfoString(&text, name_part(typeName->names, i));
        }
    } else {
        appendStringInfoString(&text, format_type_be(typeName->typeOid));
    }
    if (typeName->pct_type)
        appendStringInfoString(&text, "%TYPE");
    if (typeName->arrayBounds != NIL)
        appendStringInfoString(&text, "[]");
    return text.data;
}

char *
TypeNameListToString(List *typenames)
{
    StringInfoData text;
    ListCell *cell;

    initStringInfo(&text);
    foreach(cell, typenames) {
        if (text.length > 0)
            appendStringInfoChar(&text, ',');
        appendStringInfoString(&text, TypeNameToString((const TypeName *) lfirst(cell)));
    }
    return text.data;
}

/*
 * The type of the column a %TYPE reference names, or 0 when the relation or the column is
 * missing and missing_ok. The relation is looked up without a lock: the reference is
 * resolved once, at definition time, and nothing here depends on the relation staying.
 */
static Oid
lookup_percent_type(ParseState *pstate, const TypeName *typeName, bool missing_ok)
{
    const List *names = typeName->names;
    RangeVar *relation = makeRangeVar(nullptr, nullptr, typeName->location);
    const char *field = nullptr;

    switch (list_length(names)) {
        case 1:
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper %%TYPE reference (too few dotted names): %s",
                           NameListToString(names)),
                    parser_errposition(pstate, typeName->location));
            break;
        case 2:
            relation->relname = (char *) name_part(names, 0);
            field = name_part(names, 1);
            break;
        case 3:
            relation->schemaname = (char *) name_part(names, 0);
            relation->relname = (char *) name_part(names, 1);
            field = name_part(names, 2);
            break;
        case 4:
            relation->catalogname = (char *) name_part(names, 0);
            relation->schemaname = (char *) name_part(names, 1);
            relation->relname = (char *) name_part(names, 2);
            field = name_part(names, 3);
            break;
        default:
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper %%TYPE reference (too many dotted names): %s",
                           NameListToString(names)),
                    parser_errposition(pstate, typeName->location));
            break;
    }

    Oid relid = RangeVarGetRelid(relation, NoLock, missing_ok);
    AttrNumber attnum = OidIsValid(relid) ? get_attnum(relid, field) : InvalidAttrNumber;
    if (attnum == InvalidAttrNumber) {
        if (missing_ok)
            return InvalidOid;
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                errmsg("column \"%s\" of relation \"%s\" does not exist", field,
                       relation->relname),
                parser_errposition(pstate, typeName->location));
    }
    Oid type_id = get_atttype(relid, attnum);
    ereport(NOTICE, errmsg("type reference %s converted to %s", TypeNameToString(typeName),
                           format_type_be(type_id)));
    return type_id;
}

/* The OID a written type name means, before array bounds; 0 when missing and allowed. */
static Oid
lookup_named_type(ParseState *pstate, const TypeName *typeName, bool temp_ok, bool missing_ok)
{
    char *schemaname;
    char *typname;
    Oid type_id = InvalidOid;
    ParseCallbackState position;

    /* Errors of the schema lookup point at the type name. */
    setup_parser_errposition_callback(&position, pstate, typeName->location);
    DeconstructQualifiedName(typeName->names, &schemaname, &typname);
    if (schemaname != nullptr) {
        Oid namespace_id = LookupExplicitNamespace(schemaname, missing_ok);
        if (OidIsValid(namespace_id))
            type_id = GetSysCacheOid2(CACHE_TYPE_BY_NAME, Anum_qz_type_oid,
                                      CStringGetDatum(typname), ObjectIdGetDatum(namespace_id));
    } else {
        type_id = TypenameGetTypidExtended(typname, temp_ok);
    }
    cancel_parser_errposition_callback(&position);
    return type_id;
}

/* One modifier expression as the text the modifier-input function receives. */
static char *
modifier_text(ParseState *pstate, Node *modifier)
{
    if (IsA(modifier, A_Const)) {
        A_Const *constant = (A_Const *) modifier;
        if (!constant->isnull) {
            switch (nodeTag(&constant->val)) {
                case T_Integer:
                    return psprintf("%d", constant->val.ival.intval);
                case T_Float:
                    return constant->val.fval.floatstr;
                case T_String:
                    return constant->val.sval.strval;
                default:
                    break;
            }
        }
    } else if (IsA(modifier, ColumnRef)) {
        ColumnRef *column = (ColumnRef *) modifier;
        if (list_length(column->fields) == 1 && IsA(linitial(column->fields), String))
            return (char *) name_part(column->fields, 0);
    }
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
            errmsg("type modifiers must be simple constants or identifiers"),
            parser_errposition(pstate, exprLocation(modifier)));
    return nullptr;
}

/* The typmod the written modifiers give under the type's modifier-input function. */
static int32
typenameTypeMod(ParseState *pstate, const TypeName *typeName, Type type)
{
    if (typeName->typmods == NIL)
        return typeName->typemod;

    Form_qz_type row = (Form_qz_type) GETSTRUCT(type);
    if (!row->typisdefined)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("type modifier cannot be specified for shell type \"%s\"",
                       TypeNameToString(typeName)),
                parser_errposition(pstate, typeName->location));
    Oid modifier_input = row->typmodin;
    if (!OidIsValid(modifier_input))
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("type modifier is not allowed for type \"%s\"", TypeNameToString(typeName)),
                parser_errposition(pstate, typeName->location));

    int count = list_length(typeName->typmods);
    Datum *texts = (Datum *) palloc(count * sizeof(Datum));
    for (int i = 0; i < count; i++)
        texts[i] = CStringGetDatum(modifier_text(pstate, (Node *) list_nth(typeName->typmods, i)));
    ArrayType *modifiers = construct_array(texts, count, CSTRINGOID, -2, false, 'c');

    /* The function knows nothing of the statement: its errors point at the type name. */
    ParseCallbackState position;
    setup_parser_errposition_callback(&position, pstate, typeName->location);
    int32 result = DatumGetInt32(OidFunctionCall1(modifier_input, PointerGetDatum(modifiers)));
    cancel_parser_errposition_callback(&position);

    pfree(modifiers);
    pfree(texts);
    return result;
}

Type
LookupTypeNameExtended(ParseState *pstate, const TypeName *typeName, int32 *typmod_p,
                       bool temp_ok, bool missing_ok)
{
    Oid type_id;

    if (typeName->names == NIL) {
        type_id = typeName->typeOid;
    } else if (typeName->pct_type) {
        type_id = lookup_percent_type(pstate, typeName, missing_ok);
    } else {
        type_id = lookup_named_type(pstate, typeName, temp_ok, missing_ok);
        if (typeName->arrayBounds != NIL && OidIsValid(type_id))
            type_id = get_array_type(type_id);
    }

    if (!OidIsValid(type_id)) {
        if (typmod_p != nullptr)
            *typmod_p = -1;
        return nullptr;
    }

    Type type = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_id));
    if (type == nullptr)
        elog(ERROR, "cache lookup failed for type %u", type_id);

    /* The modifier-input function may raise: release the row before passing the error on. */
    int32 typmod = -1;
    QZ_TRY();
    {
        typmod = typenameTypeMod(pstate, typeName, type);
    }
    QZ_CATCH();
    {
        ReleaseSysCache(type);
        qz_re_throw();
    }
    QZ_END_TRY();
    if (typmod_p != nullptr)
        *typmod_p = typmod;
    return type;
}

Type
LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p, bool missing_ok)
{
    return LookupTypeNameExtended(pstate, typeName, typmod_p, true, missing_ok);
}

Oid
LookupTypeNameOid(ParseState *pstate, const TypeName *typeName, bool missing_ok)
{
    Type type = LookupTypeName(pstate, typeName, nullptr, missing_ok);
    if (type == nullptr) {
        if (!missing_ok)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("type \"%s\" does not exist", TypeNameToString(typeName)),
                    parser_errposition(pstate, typeName->location));
        return InvalidOid;
    }
    Oid type_id = typeTypeId(type);
    ReleaseSysCache(type);
    return type_id;
}

Type
typenameType(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
    Type type = LookupTypeName(pstate, typeName, typmod_p, false);
    if (type == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type \"%s\" does not exist", TypeNameToString(typeName)),
                parser_errposition(pstate, typeName->location));
    if (!((Form_qz_type) GETSTRUCT(type))->typisdefined) {
        ReleaseSysCache(type);
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type \"%s\" is only a shell", TypeNameToString(typeName)),
                parser_errposition(pstate, typeName->location));
    }
    return type;
}

Oid
typenameTypeId(ParseState *pstate, const TypeName *typeName)
{
    Type type = typenameType(pstate, typeName, nullptr);
    Oid type_id = typeTypeId(type);
    ReleaseSysCache(type);
    return type_id;
}

void
typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p,
                     int32 *typmod_p)
{
    Type type = typenameType(pstate, typeName, typmod_p);
    *typeid_p = typeTypeId(type);
    ReleaseSysCache(type);
}

Oid
typeTypeId(Type tp)
{
    if (tp == nullptr)
        elog(ERROR, "typeTypeId() called with NULL type struct");
    return ((Form_qz_type) GETSTRUCT(tp))->oid;
}

int16
typeLen(Type t)
{
    return ((Form_qz_type) GETSTRUCT(t))->typlen;
}

bool
typeByVal(Type t)
{
    return ((Form_qz_type) GETSTRUCT(t))->typbyval;
}

char *
typeTypeName(Type t)
{
    return pstrdup(NameStr(((Form_qz_type) GETSTRUCT(t))->typname));
}

Oid
typeTypeRelid(Type typ)
{
    return ((Form_qz_type) GETSTRUCT(typ))->typrelid;
}

Oid
typeTypeCollation(Type typ)
{
    return ((Form_qz_type) GETSTRUCT(typ))->typcollation;
}

Datum
stringTypeDatum(Type tp, char *string, int32 atttypmod)
{
    Form_qz_type row = (Form_qz_type) GETSTRUCT(tp);
    return OidInputFunctionCall(row->typinput, string, getTypeIOParam(tp), atttypmod);
}

Type
typeidType(Oid id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for type %u", id);
    return (Type) tuple;
}

Oid
typeidTypeRelid(Oid type_id)
{
    Type type = typeidType(type_id);
    Oid result = typeTypeRelid(type);
    ReleaseSysCache(type);
    return result;
}

Oid
typeOrDomainTypeRelid(Oid type_id)
{
    for (;;) {
        Type type = typeidType(type_id);
        Form_qz_type row = (Form_qz_type) GETSTRUCT(type);
        if (row->typtype != TYPTYPE_DOMAIN) {
            Oid result = row->typrelid;
            ReleaseSysCache(type);
            return result;
        }
        type_id = row->typbasetype;
        ReleaseSysCache(type);
    }
}

Oid
LookupCollation(ParseState *pstate, List *collnames, int location)
{
    ParseCallbackState position;

    if (pstate != nullptr)
        setup_parser_errposition_callback(&position, pstate, location);
    Oid collation = get_collation_oid(collnames, false);
    if (pstate != nullptr)
        cancel_parser_errposition_callback(&position);
    return collation;
}

Oid
GetColumnDefCollation(ParseState *pstate, const ColumnDef *coldef, Oid typeOid)
{
    Oid collation;
    int location = coldef->location;

    if (coldef->collClause != nullptr) {
        location = coldef->collClause->location;
        collation = LookupCollation(pstate, coldef->collClause->collname, location);
    } else if (OidIsValid(coldef->collOid)) {
        collation = coldef->collOid;
    } else {
        collation = get_typcollation(typeOid);
    }

    if (OidIsValid(collation) && !type_is_collatable(typeOid))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("collations are not supported by type %s", format_type_be(typeOid)),
                parser_errposition(pstate, location));
    return collation;
}

/* Whether the string holds nothing but white space (which the grammar would not refuse). */
static bool
only_white_space(const char *string)
{
    for (const char *cursor = string; *cursor != '\0'; cursor++) {
        if (strchr(" \t\n\r\f\v", *cursor) == nullptr)
            return false;
    }
    return true;
}

/* While a type string is parsed, errors say which string it was. */
static void
type_string_error_callback(void *arg)
{
    errcontext("invalid type name \"%s\"", (const char *) arg);
}

TypeName *
typeStringToTypeName(const char *str, Node *escontext)
{
    if (only_white_space(str))
        ereturn(escontext, nullptr, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("invalid type name \"%s\"", str));

    ErrorContextFrame frame;
    frame.callback = type_string_error_callback;
    frame.arg = (void *) str;
    frame.previous = error_context_stack;
    error_context_stack = &frame;
    List *trees = raw_parser(str, PARSE_MODE_TYPE_NAME);
    error_context_stack = frame.previous;

    /* The grammar may stop without a tree; SETOF is grammatical but no type of a value. */
    if (list_length(trees) != 1 || !IsA(linitial(trees), TypeName) ||
        ((TypeName *) linitial(trees))->setof)
        ereturn(escontext, nullptr, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("invalid type name \"%s\"", str));
    return (TypeName *) linitial(trees);
}

bool
parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p, Node *escontext)
{
    TypeName *type_name = typeStringToTypeName(str, escontext);
    if (type_name == nullptr)
        return false;

    /* Only a caller that takes soft errors learns of a missing type without an ERROR. */
    Type type = LookupTypeName(nullptr, type_name, typmod_p, escontext != nullptr);
    if (type == nullptr)
        ereturn(escontext, false, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type \"%s\" does not exist", TypeNameToString(type_name)));
    Form_qz_type row = (Form_qz_type) GETSTRUCT(type);
    if (!row->typisdefined) {
        ReleaseSysCache(type);
        ereturn(escontext, false, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("type \"%s\" is only a shell", TypeNameToString(type_name)));
    }
    *typeid_p = row->oid;
    ReleaseSysCache(type);
    return true;
}
