/*
 * indexcmds.cpp
 *    Index definition commands and the operator-class lookups they share.
 *
 * PLACEHOLDER until the index definition commands exist: GetDefaultOpClass finds the class
 * marked default for the method whose input type is the type itself or the polymorphic
 * input that covers its kind (any array, any enum, any range, any multirange, record for
 * composite types); binary-coercible input types are not considered yet.
 * PLACEHOLDER for DefineIndex: only what the bootstrap script's index declarations need:
 * plain columns, each with an operator class of the catalog schema named explicitly, no
 * expressions, predicate, INCLUDE columns, options or constraints; no lock, rights or
 * in-use checks.
 *
 * makeObjectName, the name builder that constraint and type naming share, and
 * GetOperatorFromCompareType, the comparison-type operator lookup, are complete.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/index.h"
#include "catalog/qz_am.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_type.h"
#include "commands/defrem.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

/* The polymorphic input type whose classes also serve the type, or InvalidOid. */
static Oid
polymorphic_input_for(Oid type_id)
{
    switch (get_typtype(type_id)) {
    case TYPTYPE_ENUM:
        return ANYENUMOID;
    case TYPTYPE_RANGE:
        return ANYRANGEOID;
    case TYPTYPE_MULTIRANGE:
        return ANYMULTIRANGEOID;
    case TYPTYPE_COMPOSITE:
        return RECORDOID;
    default:
        return OidIsValid(get_element_type(type_id)) ? ANYARRAYOID : InvalidOid;
    }
}

Oid
GetDefaultOpClass(Oid type_id, Oid am_id)
{
    Oid base_type = getBaseType(type_id);
    Oid polymorphic = polymorphic_input_for(base_type);
    Oid exact = InvalidOid;
    Oid covering = InvalidOid;

    CatCacheList *classes = SearchSysCacheList1(CACHE_OPCLASS_BY_NAME, ObjectIdGetDatum(am_id));
    for (int i = 0; i < classes->n_members; i++) {
        Form_qz_opclass row = (Form_qz_opclass) GETSTRUCT(&classes->members[i]->tuple);
        if (!row->opcdefault)
            continue;
        if (row->opcintype == base_type)
            exact = row->oid;
        else if (OidIsValid(polymorphic) && row->opcintype == polymorphic)
            covering = row->oid;
    }
    ReleaseSysCacheList(classes);
    return OidIsValid(exact) ? exact : covering;
}

ObjectAddress
DefineIndex(Oid tableId, IndexStmt *stmt, Oid indexRelationId, Oid parentIndexId,
            Oid parentConstraintId, int total_parts, bool is_alter_table, bool check_rights,
            bool check_not_in_use, bool skip_build, bool quiet)
{
    Relation rel = table_open(tableId, IsBootstrapProcessingMode() ? NoLock : ShareLock);
    Oid accessMethodId = get_index_am_oid(stmt->accessMethod, false);
    int ncols = list_length(stmt->indexParams);

    if (ncols > INDEX_MAX_KEYS)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS));

    IndexInfo *indexInfo = makeIndexInfo(ncols, ncols, accessMethodId, NIL, NIL, stmt->unique,
                                         stmt->nulls_not_distinct, true, false, false, false);
    Oid *collations = (Oid *) palloc0(Max(ncols, 1) * sizeof(Oid));
    Oid *opclasses = (Oid *) palloc0(Max(ncols, 1) * sizeof(Oid));
    int16 *coloptions = (int16 *) palloc0(Max(ncols, 1) * sizeof(int16));
    List *colnames = NIL;
    TupleDesc desc = RelationGetDescr(rel);
    int i = 0;
    ListCell *cell;

    foreach(cell, stmt->indexParams) {
        IndexElem *elem = (IndexElem *) lfirst(cell);
        int attno = 0;
        for (int k = 0; k < desc->attribute_count; k++)
            if (strcmp(NameStr(TupleDescAttr(desc, k)->attname), elem->name) == 0)
                attno = k + 1;
        if (attno == 0)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" does not exist", elem->name));
        indexInfo->index_attr_numbers[i] = (int16) attno;
        collations[i] = TupleDescAttr(desc, attno - 1)->attcollation;

        const char *opcname = ((String *) linitial(elem->opclass))->strval;
        HeapTuple tuple = SearchSysCache3(CACHE_OPCLASS_BY_NAME, ObjectIdGetDatum(accessMethodId),
                                          CStringGetDatum(opcname),
                                          ObjectIdGetDatum(QZ_CATALOG_NAMESPACE));
        if ((tuple) == nullptr)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                           opcname, stmt->accessMethod));
        opclasses[i] = ((Form_qz_opclass) GETSTRUCT(tuple))->oid;
        ReleaseSysCache(tuple);
        colnames = lappend(colnames, elem->name);
        i++;
    }

    uint16 flags = skip_build ? CREATEIDX_SKIP_BUILD : 0;
    Oid indexOid = index_create(rel, stmt->idxname, indexRelationId, parentIndexId,
                                parentConstraintId, InvalidRelFileNumber, indexInfo, colnames,
                                accessMethodId, rel->class_row->reltablespace, collations,
                                opclasses, nullptr, coloptions, nullptr, (Datum) 0, flags, 0,
                                IsBootstrapProcessingMode(), false, nullptr);
    table_close(rel, NoLock);

    ObjectAddress address;
    ObjectAddressSet(address, RelationRelationId, indexOid);
    return address;
}

char *
makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = (int) strlen(name1);
    int name2chars = name2 != nullptr ? (int) strlen(name2) : 0;
    int overhead = 0;
    if (name2 != nullptr)
        overhead++; /* the "_" before the second part */
    if (label != nullptr)
        overhead += (int) strlen(label) + 1;

    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);

    while (name1chars + name2chars > availchars) {
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
    name1chars = qz_mbcliplen(name1, name1chars, name1chars);
    if (name2 != nullptr)
        name2chars = qz_mbcliplen(name2, name2chars, name2chars);

    char *name = (char *) palloc(name1chars + name2chars + overhead + 1);
    memcpy(name, name1, name1chars);
    int ndx = name1chars;
    if (name2 != nullptr) {
        name[ndx++] = '_';
        memcpy(name + ndx, name2, name2chars);
        ndx += name2chars;
    }
    if (label != nullptr) {
        name[ndx++] = '_';
        strcpy(name + ndx, label);
    } else {
        name[ndx] = '\0';
    }
    return name;
}

/* The access method's name for messages; its number when the row is gone. */
static char *
access_method_name(Oid am_id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_AM_BY_OID, ObjectIdGetDatum(am_id));
    if (tuple == nullptr)
        return psprintf("%u", am_id);
    char *name = pstrdup(NameStr(((Form_qz_am) GETSTRUCT(tuple))->amname));
    ReleaseSysCache(tuple);
    return name;
}

/* ERROR 42704: no operator of that comparison for the type, with the detail given. */
[[noreturn]] static void
report_missing_compare_operator(CompareType cmptype, Oid type_id, const char *detail)
{
    const char *type_name = format_type_be(type_id);
    switch (cmptype) {
        case COMPARE_EQ:
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not identify an equality operator for type %s", type_name),
                    errdetail_internal("%s", detail));
            break;
        case COMPARE_OVERLAP:
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not identify an overlaps operator for type %s", type_name),
                    errdetail_internal("%s", detail));
            break;
        default:
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not identify a contained-by operator for type %s", type_name),
                    errdetail_internal("%s", detail));
            break;
    }
    qz_unreachable();
}

void
GetOperatorFromCompareType(Oid opclass, Oid rhstype, CompareType cmptype, Oid *opid,
                           StrategyNumber *strat)
{
    Assert(cmptype == COMPARE_EQ || cmptype == COMPARE_OVERLAP ||
           cmptype == COMPARE_CONTAINED_BY);
    Oid opfamily = InvalidOid;
    Oid opcintype = InvalidOid;
    if (!get_opclass_opfamily_and_input_type(opclass, &opfamily, &opcintype))
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    Oid am_id = get_opclass_method(opclass);
    if (!OidIsValid(rhstype))
        rhstype = opcintype;

    *opid = InvalidOid;
    *strat = IndexAmTranslateCompareType(cmptype, am_id, opfamily, true);
    if (*strat == InvalidStrategy)
        report_missing_compare_operator(
            cmptype, opcintype,
            psprintf("Could not translate compare type %d for operator family \"%s\" of access "
                     "method \"%s\".",
                     (int) cmptype, get_opfamily_name(opfamily, false),
                     access_method_name(am_id)));

    *opid = get_opfamily_member(opfamily, opcintype, rhstype, *strat);
    if (!OidIsValid(*opid))
        report_missing_compare_operator(
            cmptype, opcintype,
            psprintf("There is no suitable operator in operator family \"%s\" for access "
                     "method \"%s\".",
                     get_opfamily_name(opfamily, false), access_method_name(am_id)));
}
