/*
 * parse_relation.cpp
 *    The range table and the namespace of one query level: range-table entries of every
 *    kind with their permission records, the namespace items through which table and column
 *    names resolve, the lookups of table and column references with their errors and hints,
 *    the marking of Vars for SELECT privilege and outer-join nulling, and the expansion and
 *    inspection of entries (their columns as names, Vars or target entries; single columns;
 *    entries, items and CTEs by position).
 *
 * Relies on the relation cache and the catalogs for relations, their columns and system
 * columns, on the lock manager through relation opening, and on the query environment for
 * ephemeral named relations.
 *
 * Invariants:
 *  - an entry's position is its 1-based place in its level's range table and never changes;
 *    a namespace item's rtindex is that position;
 *  - an item has one NSColumn per name of its names->colnames, and a dropped column's
 *    descriptor has varno 0 and an empty name, so no reference resolves to it;
 *  - a relation entry that is checked for access has perminfoindex pointing at a record
 *    with the same relid; column sets hold column numbers offset by
 *    -FirstLowInvalidHeapAttributeNumber, so the whole row and system columns fit;
 *  - a relation opened here stays locked until the end of the transaction (analysis and
 *    execution must see the same definition), except for the short opens of expansion and
 *    inspection, which give their lock back.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/relation.h"
#include "access/table.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "parser/parse_enr.h"
#include "parser/parse_relation.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* The most columns a join can have: every column number must fit an AttrNumber. */
constexpr int kMaxJoinColumns = 32767;

/* Fuzzy matching accepts names at most this many edits away from the one written. */
constexpr int kMaxFuzzyDistance = 3;

/* ----------------------------------------------------------------
 * Small helpers
 * ----------------------------------------------------------------
 */

static const char *
name_at(const List *names, int index)
{
    return ((String *) list_nth(names, index))->strval;
}

static String *
fresh_name(const char *name)
{
    return makeString(pstrdup(name));
}

static RangeTblEntry *
entry_at(List *rtable, int rtindex)
{
    return (RangeTblEntry *) list_nth(rtable, rtindex - 1);
}

/* The parse state levels_up levels above pstate. */
static ParseState *
level_up(ParseState *pstate, int levels_up)
{
    while (levels_up-- > 0)
        pstate = pstate->parentState;
    return pstate;
}

/* Appends the entry to the level's range table and returns its position. */
static int
append_entry(ParseState *pstate, RangeTblEntry *rte)
{
    pstate->rangeTable = lappend(pstate->rangeTable, rte);
    return list_length(pstate->rangeTable);
}

/* A column number as a member of a permission record's column set. */
static int
column_set_member(AttrNumber attnum)
{
    return attnum - FirstLowInvalidHeapAttributeNumber;
}

/* The number of the system column of that name, or 0. */
static AttrNumber
system_column_number(const char *name)
{
    const FormData_qz_attribute *system = SystemAttributeByName(name);
    return system != nullptr ? system->attnum : InvalidAttrNumber;
}

/* ----------------------------------------------------------------
 * Namespace items
 * ----------------------------------------------------------------
 */

static NSItem *
make_nsitem(RangeTblEntry *rte, int rtindex, RTEPermissionInfo *perminfo, NSColumn *columns)
{
    NSItem *nsitem = (NSItem *) palloc(sizeof(NSItem));

    nsitem->names = rte->eref;
    nsitem->rte = rte;
    nsitem->rtindex = rtindex;
    nsitem->perminfo = perminfo;
    nsitem->columns = columns;
    nsitem->relVisible = true;
    nsitem->colsVisible = true;
    nsitem->lateralOnly = false;
    nsitem->lateralOk = true;
    nsitem->returningType = VAR_RETURNING_DEFAULT;
    return nsitem;
}

/* An item whose columns are the descriptor's; dropped columns get all-zero descriptors. */
static NSItem *
build_nsitem_from_tupdesc(RangeTblEntry *rte, int rtindex, RTEPermissionInfo *perminfo,
                          TupleDesc tupdesc)
{
    int count = tupdesc->attribute_count;
    NSColumn *columns = (NSColumn *) palloc0(Max(count, 1) * sizeof(NSColumn));

    for (int i = 0; i < count; i++) {
        const FormData_qz_attribute *attr = TupleDescAttr(tupdesc, i);
        if (attr->attisdropped)
            continue;
        NSColumn *column = &columns[i];
        column->varno = (Index) rtindex;
        column->varattno = (AttrNumber) (i + 1);
        column->vartype = attr->atttypid;
        column->vartypmod = attr->atttypmod;
        column->varcollid = attr->attcollation;
        column->varnosyn = (Index) rtindex;
        column->varattnosyn = (AttrNumber) (i + 1);
    }
    return make_nsitem(rte, rtindex, perminfo, columns);
}

/* An item whose columns are described by three parallel lists. */
static NSItem *
build_nsitem_from_lists(RangeTblEntry *rte, int rtindex, List *coltypes, List *coltypmods,
                        List *colcollations)
{
    int count = list_length(coltypes);
    NSColumn *columns = (NSColumn *) palloc0(Max(count, 1) * sizeof(NSColumn));

    Assert(list_length(coltypmods) == count && list_length(colcollations) == count);
    for (int i = 0; i < count; i++) {
        NSColumn *column = &columns[i];
        column->varno = (Index) rtindex;
        column->varattno = (AttrNumber) (i + 1);
        column->vartype = list_nth_oid(coltypes, i);
        column->vartypmod = list_nth_int(coltypmods, i);
        column->varcollid = list_nth_oid(colcollations, i);
        column->varnosyn = (Index) rtindex;
        column->varattnosyn = (AttrNumber) (i + 1);
    }
    return make_nsitem(rte, rtindex, nullptr, columns);
}

void
addNSItemToQuery(ParseState *pstate, NSItem *nsitem, bool addToJoinList,
                 bool addToRelNameSpace, bool addToVarNameSpace)
{
    if (addToJoinList) {
        RangeTblRef *ref = makeNode(RangeTblRef);
        ref->rtindex = nsitem->rtindex;
        pstate->joinList = lappend(pstate->joinList, ref);
    }
    if (addToRelNameSpace || addToVarNameSpace) {
        nsitem->relVisible = addToRelNameSpace;
        nsitem->colsVisible = addToVarNameSpace;
        nsitem->lateralOnly = false;
        nsitem->lateralOk = true;
        pstate->namespace_ = lappend(pstate->namespace_, nsitem);
    }
}

/* ----------------------------------------------------------------
 * Permission records
 * ----------------------------------------------------------------
 */

RTEPermissionInfo *
addRTEPermissionInfo(List **rteperminfos, RangeTblEntry *rte)
{
    Assert(rte->rtekind == RTE_RELATION && rte->perminfoindex == 0);

    RTEPermissionInfo *perminfo = makeNode(RTEPermissionInfo);
    perminfo->relid = rte->relid;
    perminfo->inh = rte->inh;
    *rteperminfos = lappend(*rteperminfos, perminfo);
    rte->perminfoindex = (Index) list_length(*rteperminfos);
    return perminfo;
}

RTEPermissionInfo *
getRTEPermissionInfo(List *rteperminfos, RangeTblEntry *rte)
{
    if (rte->perminfoindex == 0 || rte->perminfoindex > (Index) list_length(rteperminfos))
        elog(ERROR, "invalid perminfoindex %u in RTE with relid %u", rte->perminfoindex,
             rte->relid);

    RTEPermissionInfo *perminfo =
        (RTEPermissionInfo *) list_nth(rteperminfos, (int) rte->perminfoindex - 1);
    if (perminfo->relid != rte->relid)
        elog(ERROR,
             "permission info at index %u (with relid=%u) does not match provided RTE "
             "(with relid=%u)",
             rte->perminfoindex, perminfo->relid, rte->relid);
    return perminfo;
}

/* ----------------------------------------------------------------
 * Building entries
 * ----------------------------------------------------------------
 */

/*
 * Fills eref->colnames from the descriptor, taking the user's alias column names first.
 * The alias list is rebuilt so that it stays aligned with column numbers: a dropped column
 * contributes "" to both lists while user names remain.
 */
static void
build_relation_aliases(TupleDesc tupdesc, Alias *alias, Alias *eref)
{
    List *user_names = alias != nullptr ? alias->colnames : NIL;
    int user_count = list_length(user_names);
    int next_user = 0;
    int dropped = 0;

    Assert(eref->colnames == NIL);
    if (alias != nullptr)
        alias->colnames = NIL;

    for (int i = 0; i < tupdesc->attribute_count; i++) {
        const FormData_qz_attribute *attr = TupleDescAttr(tupdesc, i);
        String *name;

        if (attr->attisdropped) {
            name = fresh_name("");
            if (next_user < user_count)
                alias->colnames = lappend(alias->colnames, name);
            dropped++;
        } else if (next_user < user_count) {
            name = (String *) list_nth(user_names, next_user++);
            alias->colnames = lappend(alias->colnames, name);
        } else {
            name = fresh_name(NameStr(attr->attname));
        }
        eref->colnames = lappend(eref->colnames, name);
    }

    if (next_user < user_count)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("table \"%s\" has %d columns available but %d columns specified",
                       eref->aliasname, tupdesc->attribute_count - dropped, user_count));
}

/*
 * Appends to eref's names those of given beyond the user's own, or raises too_many (with the
 * available and given counts) when the user named more columns than there are.
 */
template <typename TooMany>
static void
complete_alias_names(Alias *eref, List *given, TooMany too_many)
{
    int user_count = list_length(eref->colnames);
    int available = list_length(given);

    if (user_count > available)
        too_many(available, user_count);
    if (user_count < available)
        eref->colnames = list_concat(eref->colnames, list_copy_tail(given, user_count));
}

/* The relation entry shared by both relation constructors; rel is open and locked. */
static NSItem *
add_relation_entry(ParseState *pstate, Relation rel, int lockmode, Alias *alias,
                   const char *refname, bool inh, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);

    rte->rtekind = RTE_RELATION;
    rte->alias = alias;
    rte->relid = RelationGetRelid(rel);
    rte->inh = inh;
    rte->relkind = RelationGetForm(rel)->relkind;
    rte->rellockmode = lockmode;
    rte->eref = makeAlias(refname, NIL);
    build_relation_aliases(RelationGetDescr(rel), alias, rte->eref);
    rte->lateral = false;
    rte->inFromCl = inFromCl;

    RTEPermissionInfo *perminfo = addRTEPermissionInfo(&pstate->permInfos, rte);
    perminfo->requiredPerms = ACL_SELECT;

    int rtindex = append_entry(pstate, rte);
    return build_nsitem_from_tupdesc(rte, rtindex, perminfo, RelationGetDescr(rel));
}

NSItem *
addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh,
                   bool inFromCl)
{
    const char *refname = alias != nullptr ? alias->aliasname : relation->relname;
    int lockmode = isLockedRefname(pstate, refname) ? RowShareLock : AccessShareLock;

    Relation rel = parserOpenTable(pstate, relation, lockmode);
    NSItem *nsitem = add_relation_entry(pstate, rel, lockmode, alias, refname, inh, inFromCl);
    /* The lock stays until the end of the transaction. */
    table_close(rel, NoLock);
    return nsitem;
}

NSItem *
addRangeTableEntryForRelation(ParseState *pstate, Relation rel, int lockmode, Alias *alias,
                              bool inh, bool inFromCl)
{
    const char *refname = alias != nullptr ? alias->aliasname : RelationGetRelationName(rel);
    return add_relation_entry(pstate, rel, lockmode, alias, refname, inh, inFromCl);
}

NSItem *
addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias, bool lateral,
                              bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : "unnamed_subquery";
    Alias *eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    int user_count = list_length(eref->colnames);
    List *coltypes = NIL;
    List *coltypmods = NIL;
    List *colcollations = NIL;
    int columns = 0;

    rte->rtekind = RTE_SUBQUERY;
    rte->subquery = subquery;
    rte->alias = alias;

    ListCell *cell;
    foreach (cell, subquery->targetList) {
        TargetEntry *te = (TargetEntry *) lfirst(cell);
        if (te->resjunk)
            continue;
        columns++;
        if (columns > user_count)
            eref->colnames = lappend(eref->colnames,
                                     fresh_name(te->resname != nullptr ? te->resname : "?column?"));
        coltypes = lappend_oid(coltypes, exprType((Node *) te->expr));
        coltypmods = lappend_int(coltypmods, exprTypmod((Node *) te->expr));
        colcollations = lappend_oid(colcollations, exprCollation((Node *) te->expr));
    }
    if (columns < user_count)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("table \"%s\" has %d columns available but %d columns specified",
                       refname, columns, user_count));

    rte->eref = eref;
    rte->lateral = lateral;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    NSItem *nsitem = build_nsitem_from_lists(rte, rtindex, coltypes, coltypmods, colcollations);
    /* Without an alias the sub-query's made-up name must not be usable as a reference. */
    nsitem->relVisible = alias != nullptr;
    return nsitem;
}

NSItem *
addRangeTableEntryForTableFunc(ParseState *pstate, Rowsets *tf, Alias *alias, bool lateral,
                               bool inFromCl)
{
    const bool is_xml = tf->functype == ROWSETS_XMLTABLE;

    if (list_length(tf->colnames) > MaxTupleAttributeNumber)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("functions in FROM can return at most %d columns",
                       MaxTupleAttributeNumber),
                parser_errposition(pstate, tf->location));

    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname =
        alias != nullptr ? alias->aliasname : (is_xml ? "xmltable" : "json_table");

    rte->rtekind = RTE_ROWSETS;
    rte->rowsets = tf;
    rte->coltypes = tf->coltypes;
    rte->coltypmods = tf->coltypmods;
    rte->colcollations = tf->colcollations;
    rte->alias = alias;
    rte->eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    complete_alias_names(rte->eref, tf->colnames, [&](int available, int given) {
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("%s function has %d columns available but %d columns specified",
                       is_xml ? "XMLTABLE" : "JSON_TABLE", available, given));
    });
    rte->lateral = lateral;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    return build_nsitem_from_lists(rte, rtindex, rte->coltypes, rte->coltypmods,
                                   rte->colcollations);
}

NSItem *
addRangeTableEntryForValues(ParseState *pstate, List *exprs, List *coltypes, List *coltypmods,
                            List *colcollations, Alias *alias, bool lateral, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : "*VALUES*";
    int column_count = exprs != NIL ? list_length((List *) linitial(exprs)) : 0;

    rte->rtekind = RTE_VALUES;
    rte->values_lists = exprs;
    rte->coltypes = coltypes;
    rte->coltypmods = coltypmods;
    rte->colcollations = colcollations;
    rte->alias = alias;

    Alias *eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    int named = list_length(eref->colnames);
    if (named > column_count)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("VALUES lists \"%s\" have %d columns available but %d columns specified",
                       refname, column_count, named));
    while (named < column_count) {
        named++;
        eref->colnames = lappend(eref->colnames, makeString(psprintf("column%d", named)));
    }
    rte->eref = eref;
    rte->lateral = lateral;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    return build_nsitem_from_lists(rte, rtindex, coltypes, coltypmods, colcollations);
}

NSItem *
addRangeTableEntryForJoin(ParseState *pstate, List *colnames, NSColumn *nscolumns,
                          JoinKind jointype, int nummergedcols, List *aliasvars, List *leftcols,
                          List *rightcols, Alias *join_using_alias, Alias *alias, bool inFromCl)
{
    /* Checked here because a join is the one entry whose width the user builds up freely. */
    if (list_length(aliasvars) > kMaxJoinColumns)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("joins can have at most %d columns", kMaxJoinColumns));

    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : "unnamed_join";

    rte->rtekind = RTE_JOIN;
    rte->relid = InvalidOid;
    rte->subquery = nullptr;
    rte->jointype = jointype;
    rte->joinmergedcols = nummergedcols;
    rte->joinaliasvars = aliasvars;
    rte->joinleftcols = leftcols;
    rte->joinrightcols = rightcols;
    rte->join_using_alias = join_using_alias;
    rte->alias = alias;
    rte->eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    complete_alias_names(rte->eref, colnames, [&](int available, int given) {
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("join expression \"%s\" has %d columns available but %d columns "
                       "specified",
                       refname, available, given));
    });
    rte->lateral = false;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    return make_nsitem(rte, rtindex, nullptr, nscolumns);
}

NSItem *
addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte, Index levelsup, RangeVar *rv,
                         bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    Alias *alias = rv->alias;
    const char *refname = alias != nullptr ? alias->aliasname : cte->ctename;

    rte->rtekind = RTE_CTE;
    rte->ctename = cte->ctename;
    rte->ctelevelsup = levelsup;

    /* While a recursive CTE's own query is analysed, its query is still the raw statement. */
    rte->self_reference = cte->ctequery == nullptr || !IsA(cte->ctequery, Query);
    if (!rte->self_reference) {
        cte->cterefcount++;
        Query *query = (Query *) cte->ctequery;
        if (query->commandType != CMD_SELECT && query->returningList == NIL)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("WITH query \"%s\" does not have a RETURNING clause", cte->ctename),
                    parser_errposition(pstate, rv->location));
    }

    rte->coltypes = list_copy(cte->ctecoltypes);
    rte->coltypmods = list_copy(cte->ctecoltypmods);
    rte->colcollations = list_copy(cte->ctecolcollations);
    rte->alias = alias;
    rte->eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    complete_alias_names(rte->eref, cte->ctecolnames, [&](int available, int given) {
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("table \"%s\" has %d columns available but %d columns specified",
                       refname, available, given));
    });

    /* The columns that SEARCH and CYCLE add to the CTE's result come last. */
    int added_columns = 0;
    if (cte->search_clause != nullptr) {
        CTESearchClause *search = cte->search_clause;
        rte->eref->colnames = lappend(rte->eref->colnames, fresh_name(search->search_seq_column));
        rte->coltypes = lappend_oid(rte->coltypes,
                                    search->search_breadth_first ? RECORDOID : RECORDARRAYOID);
        rte->coltypmods = lappend_int(rte->coltypmods, -1);
        rte->colcollations = lappend_oid(rte->colcollations, InvalidOid);
        added_columns++;
    }
    if (cte->cycle_clause != nullptr) {
        CTECycleClause *cycle = cte->cycle_clause;
        rte->eref->colnames = lappend(rte->eref->colnames, fresh_name(cycle->cycle_mark_column));
        rte->coltypes = lappend_oid(rte->coltypes, cycle->cycle_mark_type);
        rte->coltypmods = lappend_int(rte->coltypmods, cycle->cycle_mark_typmod);
        rte->colcollations = lappend_oid(rte->colcollations, cycle->cycle_mark_collation);
        rte->eref->colnames = lappend(rte->eref->colnames, fresh_name(cycle->cycle_path_column));
        rte->coltypes = lappend_oid(rte->coltypes, RECORDARRAYOID);
        rte->coltypmods = lappend_int(rte->coltypmods, -1);
        rte->colcollations = lappend_oid(rte->colcollations, InvalidOid);
        added_columns += 2;
    }

    rte->lateral = false;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    NSItem *nsitem =
        build_nsitem_from_lists(rte, rtindex, rte->coltypes, rte->coltypmods, rte->colcollations);

    /*
     * Inside the CTE's own query the added columns do not exist yet (the rewriter adds them),
     * so a star there must not produce them; they can still be named explicitly.
     */
    if (levelsup > 0) {
        int count = list_length(rte->coltypes);
        for (int i = count - added_columns; i < count; i++)
            nsitem->columns[i].dontExpand = true;
    }
    return nsitem;
}

NSItem *
addRangeTableEntryForENR(ParseState *pstate, RangeVar *rv, bool inFromCl)
{
    ENRMetadata *enrmd = get_visible_ENR(pstate, rv->relname);
    if (enrmd == nullptr)
        elog(ERROR, "ephemeral named relation \"%s\" is not visible", rv->relname);

    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = rv->alias != nullptr ? rv->alias->aliasname : rv->relname;

    switch (enrmd->kind) {
        case ENR_NAMED_TUPLESTORE:
            rte->rtekind = RTE_NAMEDTUPLESTORE;
            break;
        default:
            elog(ERROR, "unexpected enrtype: %d", (int) enrmd->kind);
    }

    /* Plans that read a transition table must be invalidated when its relation changes. */
    rte->relid = enrmd->relation_id;

    TupleDesc tupdesc = ENRMetadataGetTupDesc(enrmd);
    rte->alias = rv->alias;
    rte->eref = makeAlias(refname, NIL);
    build_relation_aliases(tupdesc, rv->alias, rte->eref);
    rte->enrname = enrmd->name;
    rte->enrtuples = enrmd->tuple_count;

    for (int i = 0; i < tupdesc->attribute_count; i++) {
        const FormData_qz_attribute *attr = TupleDescAttr(tupdesc, i);
        if (attr->attisdropped) {
            rte->coltypes = lappend_oid(rte->coltypes, InvalidOid);
            rte->coltypmods = lappend_int(rte->coltypmods, 0);
            rte->colcollations = lappend_oid(rte->colcollations, InvalidOid);
            continue;
        }
        if (!OidIsValid(attr->atttypid))
            elog(ERROR, "atttypid is invalid for non-dropped column in \"%s\"", rv->relname);
        rte->coltypes = lappend_oid(rte->coltypes, attr->atttypid);
        rte->coltypmods = lappend_int(rte->coltypmods, attr->atttypmod);
        rte->colcollations = lappend_oid(rte->colcollations, attr->attcollation);
    }

    rte->lateral = false;
    rte->inh = false;
    rte->inFromCl = inFromCl;

    int rtindex = append_entry(pstate, rte);
    return build_nsitem_from_tupdesc(rte, rtindex, nullptr, tupdesc);
}

NSItem *
addRangeTableEntryForGroup(ParseState *pstate, List *groupClauses)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    List *colnames = NIL;
    List *coltypes = NIL;
    List *coltypmods = NIL;
    List *colcollations = NIL;

    rte->rtekind = RTE_GROUP;
    ListCell *cell;
    foreach (cell, groupClauses) {
        TargetEntry *te = (TargetEntry *) lfirst(cell);
        Node *expr = (Node *) te->expr;
        colnames = lappend(colnames, fresh_name(te->resname != nullptr ? te->resname : "?column?"));
        rte->groupexprs = lappend(rte->groupexprs, copyObject(expr));
        coltypes = lappend_oid(coltypes, exprType(expr));
        coltypmods = lappend_int(coltypmods, exprTypmod(expr));
        colcollations = lappend_oid(colcollations, exprCollation(expr));
    }
    rte->eref = makeAlias("*GROUP*", colnames);
    rte->lateral = false;
    rte->inFromCl = false;

    int rtindex = append_entry(pstate, rte);
    return build_nsitem_from_lists(rte, rtindex, coltypes, coltypmods, colcollations);
}

/* ----------------------------------------------------------------
 * Opening relations and row locks
 * ----------------------------------------------------------------
 */

/* Whether some level's WITH has an item of that name that is not visible yet. */
static bool
is_future_cte(ParseState *pstate, const char *refname)
{
    for (; pstate != nullptr; pstate = pstate->parentState) {
        ListCell *cell;
        foreach (cell, pstate->futureCtes) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
            if (strcmp(cte->ctename, refname) == 0)
                return true;
        }
    }
    return false;
}

Relation
parserOpenTable(ParseState *pstate, const RangeVar *relation, int lockmode)
{
    ParseCallbackState position;

    setup_parser_errposition_callback(&position, pstate, relation->location);
    Relation rel = table_openrv_extended(relation, lockmode, true);
    if (rel == nullptr) {
        if (relation->schemaname != nullptr)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                           relation->relname));
        if (is_future_cte(pstate, relation->relname))
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s\" does not exist", relation->relname),
                    errdetail("There is a WITH item named \"%s\", but it cannot be referenced "
                              "from this part of the query.",
                              relation->relname),
                    errhint("Use WITH RECURSIVE, or re-order the WITH items to remove forward "
                            "references."));
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation \"%s\" does not exist", relation->relname));
    }
    cancel_parser_errposition_callback(&position);
    return rel;
}

bool
isLockedRefname(ParseState *pstate, const char *refname)
{
    if (pstate->lockedFromParent)
        return true;

    ListCell *cell;
    foreach (cell, pstate->lockingClause) {
        LockingClause *clause = (LockingClause *) lfirst(cell);
        if (clause->lockedRels == NIL)
            return true;
        if (refname == nullptr)
            continue;
        ListCell *named;
        foreach (named, clause->lockedRels) {
            RangeVar *rv = (RangeVar *) lfirst(named);
            if (strcmp(refname, rv->relname) == 0)
                return true;
        }
    }
    return false;
}

/* ----------------------------------------------------------------
 * Table references
 * ----------------------------------------------------------------
 */

/* Items hidden while no LATERAL item is being analysed. */
static bool
hidden_by_lateral_rule(const ParseState *pstate, const NSItem *nsitem)
{
    return nsitem->lateralOnly && !pstate->lateralActive;
}

/*
 * An item that is visible only to LATERAL references cannot be reached from every kind of
 * join: a reference from the wrong side of a join is an error, not a miss.
 */
static void
check_lateral_ref_ok(ParseState *pstate, NSItem *nsitem, int location)
{
    if (!nsitem->lateralOnly || nsitem->lateralOk)
        return;

    const char *refname = nsitem->names->aliasname;
    if (pstate->targetNsItem != nullptr && pstate->targetNsItem->rte == nsitem->rte)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("invalid reference to FROM-clause entry for table \"%s\"", refname),
                errhint("There is an entry for table \"%s\", but it cannot be referenced from "
                        "this part of the query.",
                        refname),
                parser_errposition(pstate, location));
    ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
            errmsg("invalid reference to FROM-clause entry for table \"%s\"", refname),
            errdetail("The combining JOIN type must be INNER or LEFT for a LATERAL reference."),
            parser_errposition(pstate, location));
}

static NSItem *
scan_level_for_refname(ParseState *pstate, const char *refname, int location)
{
    NSItem *result = nullptr;
    ListCell *cell;

    foreach (cell, pstate->namespace_) {
        NSItem *nsitem = (NSItem *) lfirst(cell);
        if (!nsitem->relVisible || hidden_by_lateral_rule(pstate, nsitem))
            continue;
        if (strcmp(nsitem->names->aliasname, refname) != 0)
            continue;
        if (result != nullptr)
            ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_ALIAS),
                    errmsg("table reference \"%s\" is ambiguous", refname),
                    parser_errposition(pstate, location));
        check_lateral_ref_ok(pstate, nsitem, location);
        result = nsitem;
    }
    return result;
}

/* A schema-qualified reference matches only unaliased entries of that very relation. */
static NSItem *
scan_level_for_relid(ParseState *pstate, Oid relid, int location)
{
    NSItem *result = nullptr;
    ListCell *cell;

    foreach (cell, pstate->namespace_) {
        NSItem *nsitem = (NSItem *) lfirst(cell);
        RangeTblEntry *rte = nsitem->rte;
        if (!nsitem->relVisible || hidden_by_lateral_rule(pstate, nsitem))
            continue;
        if (nsitem->returningType != VAR_RETURNING_DEFAULT)
            continue;
        if (rte->rtekind != RTE_RELATION || rte->relid != relid || rte->alias != nullptr)
            continue;
        if (result != nullptr)
            ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_ALIAS),
                    errmsg("table reference %u is ambiguous", relid),
                    parser_errposition(pstate, location));
        check_lateral_ref_ok(pstate, nsitem, location);
        result = nsitem;
    }
    return result;
}

NSItem *
refnameNamespaceItem(ParseState *pstate, const char *schemaname, const char *refname,
                     int location, int *sublevels_up)
{
    Oid relid = InvalidOid;

    if (sublevels_up != nullptr)
        *sublevels_up = 0;

    if (schemaname != nullptr) {
        /* Neither a missing schema nor one without USAGE is this lookup's error. */
        Oid namespace_id = LookupNamespaceNoError(schemaname);
        if (!OidIsValid(namespace_id))
            return nullptr;
        relid = get_relname_relid(refname, namespace_id);
        if (!OidIsValid(relid))
            return nullptr;
    }

    while (pstate != nullptr) {
        NSItem *result = OidIsValid(relid) ? scan_level_for_relid(pstate, relid, location)
                                           : scan_level_for_refname(pstate, refname, location);
        if (result != nullptr)
            return result;
        if (sublevels_up == nullptr)
            break;
        (*sublevels_up)++;
        pstate = pstate->parentState;
    }
    return nullptr;
}

void
checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2)
{
    ListCell *cell1;

    (void) pstate;
    foreach (cell1, namespace1) {
        NSItem *item1 = (NSItem *) lfirst(cell1);
        if (!item1->relVisible)
            continue;
        const char *name = item1->names->aliasname;
        ListCell *cell2;
        foreach (cell2, namespace2) {
            NSItem *item2 = (NSItem *) lfirst(cell2);
            if (!item2->relVisible || strcmp(item2->names->aliasname, name) != 0)
                continue;
            RangeTblEntry *rte1 = item1->rte;
            RangeTblEntry *rte2 = item2->rte;
            /* Two unaliased tables of one name in different schemas can be told apart. */
            if (rte1->rtekind == RTE_RELATION && rte1->alias == nullptr &&
                rte2->rtekind == RTE_RELATION && rte2->alias == nullptr &&
                rte1->relid != rte2->relid)
                continue;
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_ALIAS),
                    errmsg("table name \"%s\" specified more than once", name));
        }
    }
}

/* ----------------------------------------------------------------
 * Column references
 * ----------------------------------------------------------------
 */

namespace {

/* The best guesses for a column name nobody can reach, gathered over all range tables. */
struct FuzzyAttrMatchState
{
    int distance; /* the best total distance so far */
    RangeTblEntry *first;
    AttrNumber first_column;
    RangeTblEntry *second;
    AttrNumber second_column;
    RangeTblEntry *exact1; /* exact matches in entries the reference cannot see */
    AttrNumber exact1_column;
    RangeTblEntry *exact2;
    AttrNumber exact2_column;
};

}  // namespace

static int
fuzzy_distance(const char *a, const char *b, int max_distance)
{
    return varstr_levenshtein_less_equal(a, (int) strlen(a), b, (int) strlen(b), 1, 1, 1,
                                         max_distance, true);
}

/* Scores one column name of an entry against the name that was written. */
static void
update_fuzzy_match(int rte_penalty, FuzzyAttrMatchState *state, RangeTblEntry *rte,
                   const char *actual, const char *wanted, AttrNumber attnum)
{
    if (rte_penalty > state->distance || actual[0] == '\0')
        return;

    int wanted_length = (int) strlen(wanted);
    int distance = fuzzy_distance(actual, wanted, state->distance + 1 - rte_penalty);
    /* A name that shares less than half its letters with the wanted one is no suggestion. */
    if (distance > wanted_length / 2)
        return;
    distance += rte_penalty;

    if (distance < state->distance) {
        state->distance = distance;
        state->first = rte;
        state->first_column = attnum;
        state->second = nullptr;
        state->second_column = InvalidAttrNumber;
    } else if (distance == state->distance) {
        if (state->second != nullptr) {
            /*
             * A third equally good guess makes every guess doubtful. The distance stays, so
             * only a strictly better name can become a suggestion again.
             */
            state->first = nullptr;
            state->first_column = InvalidAttrNumber;
            state->second = nullptr;
            state->second_column = InvalidAttrNumber;
        } else if (state->first != nullptr) {
            state->second = rte;
            state->second_column = attnum;
        }
    }
}

/*
 * The number of the column colname names in the entry, or 0. Names are compared exactly;
 * a user column hides a system column of the same name.
 */
static AttrNumber
scan_rte_for_column(ParseState *pstate, RangeTblEntry *rte, Alias *eref, const char *colname,
                    int location, int fuzzy_rte_penalty, FuzzyAttrMatchState *fuzzystate)
{
    AttrNumber result = InvalidAttrNumber;
    int count = list_length(eref->colnames);

    for (int i = 0; i < count; i++) {
        const char *name = name_at(eref->colnames, i);
        AttrNumber attnum = (AttrNumber) (i + 1);
        if (strcmp(name, colname) == 0) {
            if (result != InvalidAttrNumber)
                ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_COLUMN),
                        errmsg("column reference \"%s\" is ambiguous", colname),
                        parser_errposition(pstate, location));
            result = attnum;
        }
        if (fuzzystate != nullptr)
            update_fuzzy_match(fuzzy_rte_penalty, fuzzystate, rte, name, colname, attnum);
    }
    if (result != InvalidAttrNumber)
        return result;

    /* Composite types have no system columns; other relations have those their catalog lists. */
    if (rte->rtekind == RTE_RELATION && rte->relkind != RELKIND_COMPOSITE_TYPE) {
        AttrNumber attnum = system_column_number(colname);
        if (attnum != InvalidAttrNumber &&
            SearchSysCacheExists2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(rte->relid),
                                  Int16GetDatum(attnum)))
            result = attnum;
    }
    return result;
}

/* Some expression kinds must not depend on where a row is stored or who wrote it. */
static void
check_system_column_allowed(ParseState *pstate, const char *colname, int location)
{
    if (pstate->exprKind == EXPR_KIND_CHECK_CONSTRAINT)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("system column \"%s\" reference in check constraint is invalid", colname),
                parser_errposition(pstate, location));
    if (pstate->exprKind == EXPR_KIND_GENERATED_COLUMN)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("cannot use system column \"%s\" in column generation expression",
                       colname),
                parser_errposition(pstate, location));
    if (pstate->exprKind == EXPR_KIND_MERGE_WHEN)
        ereport(ERROR, errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("cannot use system column \"%s\" in MERGE WHEN condition", colname),
                parser_errposition(pstate, location));
}

Node *
scanNSItemForColumn(ParseState *pstate, NSItem *nsitem, int sublevels_up, const char *colname,
                    int location)
{
    AttrNumber attnum =
        scan_rte_for_column(pstate, nsitem->rte, nsitem->names, colname, location, 0, nullptr);
    if (attnum == InvalidAttrNumber)
        return nullptr;

    Var *var;
    if (attnum > 0) {
        const NSColumn *column = &nsitem->columns[attnum - 1];
        if (column->varno == 0)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", colname,
                           nsitem->names->aliasname),
                    parser_errposition(pstate, location));
        var = makeVar((int32) column->varno, column->varattno, column->vartype,
                      column->vartypmod, column->varcollid, (Index) sublevels_up);
        var->varnosyn = column->varnosyn;
        var->varattnosyn = column->varattnosyn;
    } else {
        if (attnum != TableOidAttributeNumber)
            check_system_column_allowed(pstate, colname, location);
        const FormData_qz_attribute *system = SystemAttributeDefinition(attnum);
        var = makeVar(nsitem->rtindex, attnum, system->atttypid, system->atttypmod,
                      system->attcollation, (Index) sublevels_up);
    }
    var->location = location;
    var->varreturningtype = nsitem->returningType;

    markNullableIfNeeded(pstate, var);
    markVarForSelectPriv(pstate, var);
    return (Node *) var;
}

Node *
colNameToVar(ParseState *pstate, const char *colname, bool localonly, int location)
{
    ParseState *origin = pstate;
    Node *result = nullptr;
    int levels_up = 0;

    while (pstate != nullptr) {
        ListCell *cell;
        foreach (cell, pstate->namespace_) {
            NSItem *nsitem = (NSItem *) lfirst(cell);
            if (!nsitem->colsVisible || hidden_by_lateral_rule(pstate, nsitem))
                continue;
            Node *found = scanNSItemForColumn(origin, nsitem, levels_up, colname, location);
            if (found == nullptr)
                continue;
            if (result != nullptr)
                ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_COLUMN),
                        errmsg("column reference \"%s\" is ambiguous", colname),
                        parser_errposition(pstate, location));
            check_lateral_ref_ok(pstate, nsitem, location);
            result = found;
        }
        /* The nearest level that knows the name wins, even over an outer ambiguity. */
        if (result != nullptr || localonly)
            break;
        pstate = pstate->parentState;
        levels_up++;
    }
    return result;
}

/* The first namespace item of the entry, from this level outward. */
static NSItem *
find_nsitem_for_rte(ParseState *pstate, RangeTblEntry *rte)
{
    for (; pstate != nullptr; pstate = pstate->parentState) {
        ListCell *cell;
        foreach (cell, pstate->namespace_) {
            NSItem *nsitem = (NSItem *) lfirst(cell);
            if (nsitem->rte == rte)
                return nsitem;
        }
    }
    return nullptr;
}

/* Whether marking the sub-query LATERAL would make the entry reachable. */
static bool
rte_visible_if_lateral(ParseState *pstate, RangeTblEntry *rte)
{
    if (pstate->lateralActive)
        return false;
    NSItem *nsitem = find_nsitem_for_rte(pstate, rte);
    return nsitem != nullptr && nsitem->lateralOnly && nsitem->lateralOk;
}

/* Whether the entry's columns are reachable through its name only. */
static bool
rte_visible_if_qualified(ParseState *pstate, RangeTblEntry *rte)
{
    NSItem *nsitem = find_nsitem_for_rte(pstate, rte);
    return nsitem != nullptr && nsitem->relVisible && !nsitem->colsVisible;
}

/*
 * The entry a missing table reference most likely meant: one of that relation, CTE,
 * tuplestore or name anywhere in the range tables, nearest level first.
 */
static RangeTblEntry *
search_range_table_for_rel(ParseState *pstate, RangeVar *relation)
{
    const char *refname = relation->relname;
    Oid relid = InvalidOid;
    CommonTableExpr *cte = nullptr;
    Index cte_levels_up = 0;
    bool is_enr = false;

    if (relation->schemaname == nullptr) {
        cte = scanNameSpaceForCTE(pstate, refname, &cte_levels_up);
        if (cte == nullptr)
            is_enr = scanNameSpaceForENR(pstate, refname);
    }
    if (cte == nullptr && !is_enr)
        relid = RangeVarGetRelid(relation, NoLock, true);

    for (Index levels_up = 0; pstate != nullptr; pstate = pstate->parentState, levels_up++) {
        ListCell *cell;
        foreach (cell, pstate->rangeTable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
            if (rte->rtekind == RTE_RELATION && OidIsValid(relid) && rte->relid == relid)
                return rte;
            if (rte->rtekind == RTE_CTE && cte != nullptr &&
                rte->ctelevelsup + levels_up == cte_levels_up &&
                strcmp(rte->ctename, refname) == 0)
                return rte;
            if (rte->rtekind == RTE_NAMEDTUPLESTORE && is_enr &&
                strcmp(rte->enrname, refname) == 0)
                return rte;
            if (strcmp(rte->eref->aliasname, refname) == 0)
                return rte;
        }
    }
    return nullptr;
}

void
errorMissingRTE(ParseState *pstate, RangeVar *relation)
{
    RangeTblEntry *rte = search_range_table_for_rel(pstate, relation);
    const char *bad_alias = nullptr;

    /* The table was given an alias and then referenced by its own name. */
    if (rte != nullptr && rte->alias != nullptr &&
        strcmp(rte->eref->aliasname, relation->relname) != 0) {
        int sublevels_up;
        NSItem *nsitem = refnameNamespaceItem(pstate, nullptr, rte->eref->aliasname,
                                              relation->location, &sublevels_up);
        if (nsitem != nullptr && nsitem->rte == rte)
            bad_alias = rte->eref->aliasname;
    }

    if (bad_alias != nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("invalid reference to FROM-clause entry for table \"%s\"",
                       relation->relname),
                errhint("Perhaps you meant to reference the table alias \"%s\".", bad_alias),
                parser_errposition(pstate, relation->location));
    if (rte != nullptr) {
        if (rte_visible_if_lateral(pstate, rte))
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("invalid reference to FROM-clause entry for table \"%s\"",
                           relation->relname),
                    errdetail("There is an entry for table \"%s\", but it cannot be referenced "
                              "from this part of the query.",
                              rte->eref->aliasname),
                    errhint("To reference that table, you must mark this subquery with "
                            "LATERAL."),
                    parser_errposition(pstate, relation->location));
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("invalid reference to FROM-clause entry for table \"%s\"",
                       relation->relname),
                errdetail("There is an entry for table \"%s\", but it cannot be referenced from "
                          "this part of the query.",
                          rte->eref->aliasname),
                parser_errposition(pstate, relation->location));
    }
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
            errmsg("missing FROM-clause entry for table \"%s\"", relation->relname),
            parser_errposition(pstate, relation->location));
    qz_unreachable();
}

/*
 * Searches every range table, nearest level first, for columns like colname. An entry whose
 * name differs from the qualifier costs the distance between the two names.
 */
static void
search_range_tables_for_column(ParseState *pstate, const char *qualifier, const char *colname,
                               int location, FuzzyAttrMatchState *state)
{
    ParseState *origin = pstate;

    for (; pstate != nullptr; pstate = pstate->parentState) {
        ListCell *cell;
        foreach (cell, pstate->rangeTable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
            /* A join's columns are its inputs' columns: they are found there. */
            if (rte->rtekind == RTE_JOIN)
                continue;
            int penalty = qualifier != nullptr
                              ? fuzzy_distance(qualifier, rte->eref->aliasname,
                                               kMaxFuzzyDistance + 1)
                              : 0;
            AttrNumber attnum = scan_rte_for_column(origin, rte, rte->eref, colname, location,
                                                    penalty, state);
            if (attnum == InvalidAttrNumber || penalty != 0)
                continue;
            if (state->exact1 == nullptr) {
                state->exact1 = rte;
                state->exact1_column = attnum;
            } else {
                state->exact2 = rte;
                state->exact2_column = attnum;
            }
        }
    }
}

/* The message of a missing column, with the qualifier it was written with. */
static int
missing_column_message(const char *relname, const char *colname)
{
    if (relname != nullptr)
        return errmsg("column %s.%s does not exist", relname, colname);
    return errmsg("column \"%s\" does not exist", colname);
}

void
errorMissingColumn(ParseState *pstate, const char *relname, const char *colname, int location)
{
    FuzzyAttrMatchState state = {};
    state.distance = kMaxFuzzyDistance + 1;

    search_range_tables_for_column(pstate, relname, colname, location, &state);

    if (state.exact1 != nullptr && state.exact2 != nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN), missing_column_message(relname, colname),
                errdetail("There are columns named \"%s\", but they are in tables that cannot "
                          "be referenced from this part of the query.",
                          colname),
                relname == nullptr ? errhint("Try using a table-qualified name.") : 0,
                parser_errposition(pstate, location));

    if (state.exact1 != nullptr) {
        RangeTblEntry *rte = state.exact1;
        bool lateral_helps = rte_visible_if_lateral(pstate, rte);
        bool qualifier_helps =
            !lateral_helps && relname == nullptr && rte_visible_if_qualified(pstate, rte);
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN), missing_column_message(relname, colname),
                errdetail("There is a column named \"%s\" in table \"%s\", but it cannot be "
                          "referenced from this part of the query.",
                          colname, rte->eref->aliasname),
                lateral_helps ? errhint("To reference that column, you must mark this subquery "
                                        "with LATERAL.")
                              : 0,
                qualifier_helps
                    ? errhint("To reference that column, you must use a table-qualified name.")
                    : 0,
                parser_errposition(pstate, location));
    }

    if (state.first == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN), missing_column_message(relname, colname),
                parser_errposition(pstate, location));

    const char *first_name = name_at(state.first->eref->colnames, state.first_column - 1);
    if (state.second == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN), missing_column_message(relname, colname),
                errhint("Perhaps you meant to reference the column \"%s.%s\".",
                        state.first->eref->aliasname, first_name),
                parser_errposition(pstate, location));

    const char *second_name = name_at(state.second->eref->colnames, state.second_column - 1);
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN), missing_column_message(relname, colname),
            errhint("Perhaps you meant to reference the column \"%s.%s\" or the column "
                    "\"%s.%s\".",
                    state.first->eref->aliasname, first_name, state.second->eref->aliasname,
                    second_name),
            parser_errposition(pstate, location));
    qz_unreachable();
}

/* ----------------------------------------------------------------
 * Marking Vars
 * ----------------------------------------------------------------
 */

static void mark_rte_for_select_priv(ParseState *pstate, int rtindex, AttrNumber col);

/* Marks one input of a join for a whole-row reference to the join. */
static void
mark_join_input_for_select_priv(ParseState *pstate, Node *input)
{
    if (IsA(input, RangeTblRef))
        mark_rte_for_select_priv(pstate, ((RangeTblRef *) input)->rtindex, InvalidAttrNumber);
    else if (IsA(input, JoinExpr))
        mark_rte_for_select_priv(pstate, ((JoinExpr *) input)->rtindex, InvalidAttrNumber);
    else
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(input));
}

static void
mark_rte_for_select_priv(ParseState *pstate, int rtindex, AttrNumber col)
{
    RangeTblEntry *rte = entry_at(pstate->rangeTable, rtindex);

    if (rte->rtekind == RTE_RELATION) {
        RTEPermissionInfo *perminfo = getRTEPermissionInfo(pstate->permInfos, rte);
        perminfo->requiredPerms |= ACL_SELECT;
        perminfo->selectedCols = bms_add_member(perminfo->selectedCols, column_set_member(col));
        return;
    }
    /*
     * A join's ordinary columns are reached through its join condition and alias Vars; only
     * its whole row stands for all of its inputs' columns.
     */
    if (rte->rtekind != RTE_JOIN || col != InvalidAttrNumber)
        return;

    JoinExpr *join = rtindex <= list_length(pstate->joinExprs)
                         ? (JoinExpr *) list_nth(pstate->joinExprs, rtindex - 1)
                         : nullptr;
    if (join == nullptr)
        elog(ERROR, "could not find JoinExpr for whole-row reference");
    check_stack_depth();
    mark_join_input_for_select_priv(pstate, join->larg);
    mark_join_input_for_select_priv(pstate, join->rarg);
}

void
markVarForSelectPriv(ParseState *pstate, Var *var)
{
    Assert(IsA(var, Var));
    pstate = level_up(pstate, (int) var->varlevelsup);
    mark_rte_for_select_priv(pstate, var->varno, var->varattno);
}

void
markNullableIfNeeded(ParseState *pstate, Var *var)
{
    int varno = var->varno;

    pstate = level_up(pstate, (int) var->varlevelsup);
    if (varno <= 0 || varno > list_length(pstate->nullingRels))
        return;
    Bitmapset *relids = (Bitmapset *) list_nth(pstate->nullingRels, varno - 1);
    if (relids != nullptr)
        var->varnullingrels = bms_add_members(var->varnullingrels, relids);
}

/* ----------------------------------------------------------------
 * Expansion
 * ----------------------------------------------------------------
 */

/* What a dropped column expands to when the caller keeps positions aligned. */
static void
append_dropped_column(List **colnames, List **colvars)
{
    if (colnames != nullptr)
        *colnames = lappend(*colnames, fresh_name(""));
    if (colvars != nullptr)
        /* The type means nothing; the constant only holds the place. */
        *colvars = lappend(*colvars, makeNullConst(INT4OID, -1, InvalidOid));
}

static Var *
make_column_var(int rtindex, int attnum, Oid type, int32 typmod, Oid collation,
                int sublevels_up, VarReturningKind returning_type, int location)
{
    Var *var = makeVar(rtindex, (AttrNumber) attnum, type, typmod, collation,
                       (Index) sublevels_up);
    var->varreturningtype = returning_type;
    var->location = location;
    return var;
}

/*
 * Expands count columns of a descriptor, taking names from eref from position offset on
 * and numbering the Vars from offset + 1.
 */
static void
expand_tuple_desc(TupleDesc tupdesc, Alias *eref, int count, int offset, int rtindex,
                  int sublevels_up, VarReturningKind returning_type, int location,
                  bool include_dropped, List **colnames, List **colvars)
{
    int alias_count = list_length(eref->colnames);

    Assert(count <= tupdesc->attribute_count);
    for (int i = 0; i < count; i++) {
        const FormData_qz_attribute *attr = TupleDescAttr(tupdesc, i);
        int alias_index = offset + i;
        if (attr->attisdropped) {
            if (include_dropped)
                append_dropped_column(colnames, colvars);
            continue;
        }
        if (colnames != nullptr) {
            const char *label = alias_index < alias_count ? name_at(eref->colnames, alias_index)
                                                          : NameStr(attr->attname);
            *colnames = lappend(*colnames, fresh_name(label));
        }
        if (colvars != nullptr)
            *colvars = lappend(*colvars, make_column_var(rtindex, offset + i + 1, attr->atttypid,
                                                         attr->atttypmod, attr->attcollation,
                                                         sublevels_up, returning_type,
                                                         location));
    }
}

static void
expand_relation(Oid relid, Alias *eref, int rtindex, int sublevels_up,
                VarReturningKind returning_type, int location, bool include_dropped,
                List **colnames, List **colvars)
{
    Relation rel = relation_open(relid, AccessShareLock);
    expand_tuple_desc(RelationGetDescr(rel), eref, RelationGetNumberOfAttributes(rel), 0,
                      rtindex, sublevels_up, returning_type, location, include_dropped, colnames,
                      colvars);
    relation_close(rel, AccessShareLock);
}

static void
expand_subquery(RangeTblEntry *rte, int rtindex, int sublevels_up,
                VarReturningKind returning_type, int location, List **colnames, List **colvars)
{
    int names = list_length(rte->eref->colnames);
    int attnum = 0;
    ListCell *cell;

    foreach (cell, rte->subquery->targetList) {
        TargetEntry *te = (TargetEntry *) lfirst(cell);
        if (te->resjunk)
            continue;
        attnum++;
        if (colnames != nullptr) {
            if (attnum > names)
                elog(ERROR, "too few column names for subquery %s", rte->eref->aliasname);
            *colnames = lappend(*colnames, fresh_name(name_at(rte->eref->colnames, attnum - 1)));
        }
        if (colvars != nullptr) {
            Node *expr = (Node *) te->expr;
            *colvars = lappend(*colvars, make_column_var(rtindex, attnum, exprType(expr),
                                                         exprTypmod(expr), exprCollation(expr),
                                                         sublevels_up, returning_type,
                                                         location));
        }
    }
}

static void
expand_join(RangeTblEntry *rte, int rtindex, int sublevels_up, VarReturningKind returning_type,
            int location, bool include_dropped, List **colnames, List **colvars)
{
    int count = Min(list_length(rte->eref->colnames), list_length(rte->joinaliasvars));

    for (int i = 0; i < count; i++) {
        Node *alias_var = (Node *) list_nth(rte->joinaliasvars, i);
        /* A column dropped from an input after the tree was stored. */
        if (alias_var == nullptr) {
            if (include_dropped)
                append_dropped_column(colnames, colvars);
            continue;
        }
        if (colnames != nullptr)
            *colnames = lappend(*colnames, fresh_name(name_at(rte->eref->colnames, i)));
        if (colvars == nullptr)
            continue;
        Var *var;
        if (IsA(alias_var, Var)) {
            var = (Var *) copyObject(alias_var);
            var->varlevelsup = (Index) sublevels_up;
        } else {
            /* A merged column has no single input column: it is the join's own. */
            var = makeVar(rtindex, (AttrNumber) (i + 1), exprType(alias_var),
                          exprTypmod(alias_var), exprCollation(alias_var), (Index) sublevels_up);
        }
        var->varreturningtype = returning_type;
        var->location = location;
        *colvars = lappend(*colvars, var);
    }
}

static void
expand_function(RangeTblEntry *rte, int rtindex, int sublevels_up,
                VarReturningKind returning_type, int location, bool include_dropped,
                List **colnames, List **colvars)
{
    int done = 0;
    ListCell *cell;

    foreach (cell, rte->functions) {
        RangeTblFunction *rtfunc = (RangeTblFunction *) lfirst(cell);

        if (rtfunc->funccolnames != NIL) {
            /* A column definition list describes the function's record result. */
            for (int i = 0; i < rtfunc->funccolcount; i++) {
                if (colnames != nullptr)
                    *colnames =
                        lappend(*colnames, fresh_name(name_at(rte->eref->colnames, done + i)));
                if (colvars != nullptr)
                    *colvars = lappend(
                        *colvars,
                        make_column_var(rtindex, done + i + 1,
                                        list_nth_oid(rtfunc->funccoltypes, i),
                                        list_nth_int(rtfunc->funccoltypmods, i),
                                        list_nth_oid(rtfunc->funccolcollations, i),
                                        sublevels_up, returning_type, location));
            }
        } else {
            Oid result_type;
            TupleDesc tupdesc;
            ResultTypeClass result_class =
                get_expr_result_type(rtfunc->funcexpr, &result_type, &tupdesc);
            if (result_class == RESULT_COMPOSITE || result_class == RESULT_COMPOSITE_DOMAIN) {
                expand_tuple_desc(tupdesc, rte->eref, rtfunc->funccolcount, done, rtindex,
                                  sublevels_up, returning_type, location, include_dropped,
                                  colnames, colvars);
            } else if (result_class == RESULT_SCALAR) {
                if (colnames != nullptr)
                    *colnames = lappend(*colnames, fresh_name(name_at(rte->eref->colnames, done)));
                if (colvars != nullptr)
                    *colvars = lappend(
                        *colvars, make_column_var(rtindex, done + 1, result_type,
                                                  exprTypmod(rtfunc->funcexpr),
                                                  exprCollation(rtfunc->funcexpr), sublevels_up,
                                                  returning_type, location));
            } else {
                elog(ERROR, "function in FROM has unsupported return type");
            }
        }
        done += rtfunc->funccolcount;
    }

    if (!rte->funcordinality)
        return;
    if (colnames != nullptr)
        *colnames = lappend(*colnames, fresh_name(((String *) llast(rte->eref->colnames))->strval));
    if (colvars != nullptr)
        /* The ordinality column is made by the scan, not written anywhere: no location. */
        *colvars = lappend(*colvars, make_column_var(rtindex, done + 1, INT8OID, -1, InvalidOid,
                                                     sublevels_up, returning_type, -1));
}

/* Entries whose columns are described by eref and the three column lists. */
static void
expand_column_lists(RangeTblEntry *rte, int rtindex, int sublevels_up,
                    VarReturningKind returning_type, int location, bool include_dropped,
                    List **colnames, List **colvars)
{
    int count = list_length(rte->coltypes);

    Assert(list_length(rte->eref->colnames) >= count);
    for (int i = 0; i < count; i++) {
        Oid type = list_nth_oid(rte->coltypes, i);
        if (!OidIsValid(type)) {
            if (include_dropped)
                append_dropped_column(colnames, colvars);
            continue;
        }
        if (colnames != nullptr)
            *colnames = lappend(*colnames, fresh_name(name_at(rte->eref->colnames, i)));
        if (colvars != nullptr)
            *colvars = lappend(*colvars, make_column_var(rtindex, i + 1, type,
                                                         list_nth_int(rte->coltypmods, i),
                                                         list_nth_oid(rte->colcollations, i),
                                                         sublevels_up, returning_type,
                                                         location));
    }
}

void
expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, VarReturningKind returning_type,
          int location, bool include_dropped, List **colnames, List **colvars)
{
    if (colnames != nullptr)
        *colnames = NIL;
    if (colvars != nullptr)
        *colvars = NIL;

    switch (rte->rtekind) {
        case RTE_RELATION:
            expand_relation(rte->relid, rte->eref, rtindex, sublevels_up, returning_type,
                            location, include_dropped, colnames, colvars);
            break;
        case RTE_SUBQUERY:
            expand_subquery(rte, rtindex, sublevels_up, returning_type, location, colnames,
                            colvars);
            break;
        case RTE_JOIN:
            expand_join(rte, rtindex, sublevels_up, returning_type, location, include_dropped,
                        colnames, colvars);
            break;
        case RTE_FUNCTION:
            expand_function(rte, rtindex, sublevels_up, returning_type, location,
                            include_dropped, colnames, colvars);
            break;
        case RTE_ROWSETS:
        case RTE_VALUES:
        case RTE_CTE:
        case RTE_NAMEDTUPLESTORE:
            expand_column_lists(rte, rtindex, sublevels_up, returning_type, location,
                                include_dropped, colnames, colvars);
            break;
        case RTE_RESULT:
        case RTE_GROUP:
            break;
        default:
            elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
    }
}

List *
expandNSItemVars(ParseState *pstate, NSItem *nsitem, int sublevels_up, int location,
                 List **colnames)
{
    List *result = NIL;
    int count = list_length(nsitem->names->colnames);

    if (colnames != nullptr)
        *colnames = NIL;
    for (int i = 0; i < count; i++) {
        String *name = (String *) list_nth(nsitem->names->colnames, i);
        const NSColumn *column = &nsitem->columns[i];
        if (column->dontExpand || name->strval[0] == '\0')
            continue;
        Var *var = makeVar((int32) column->varno, column->varattno, column->vartype,
                           column->vartypmod, column->varcollid, (Index) sublevels_up);
        var->varnosyn = column->varnosyn;
        var->varattnosyn = column->varattnosyn;
        var->varreturningtype = column->varreturningtype;
        var->location = location;
        markNullableIfNeeded(pstate, var);
        result = lappend(result, var);
        if (colnames != nullptr)
            *colnames = lappend(*colnames, name);
    }
    return result;
}

List *
expandNSItemAttrs(ParseState *pstate, NSItem *nsitem, int sublevels_up, bool require_col_privs,
                  int location)
{
    List *names;
    List *vars = expandNSItemVars(pstate, nsitem, sublevels_up, location, &names);
    List *result = NIL;

    /* Even a table without visible columns needs SELECT when its row is read. */
    if (nsitem->rte->rtekind == RTE_RELATION && nsitem->perminfo != nullptr)
        nsitem->perminfo->requiredPerms |= ACL_SELECT;

    int count = list_length(vars);
    for (int i = 0; i < count; i++) {
        Var *var = (Var *) list_nth(vars, i);
        TargetEntry *te = makeTargetEntry((Node *) var, (int16) pstate->nextResno++,
                                          ((String *) list_nth(names, i))->strval, false);
        result = lappend(result, te);
        if (require_col_privs)
            markVarForSelectPriv(pstate, var);
    }
    return result;
}

/* ----------------------------------------------------------------
 * Inspection
 * ----------------------------------------------------------------
 */

char *
get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum)
{
    if (attnum == InvalidAttrNumber)
        return (char *) "*";

    /* A column alias the user wrote wins over every other name. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return ((String *) list_nth(rte->alias->colnames, attnum - 1))->strval;

    /* A stored tree must show a column renamed since under its present name. */
    if (rte->rtekind == RTE_RELATION)
        return get_attname(rte->relid, attnum, false);

    if (attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return ((String *) list_nth(rte->eref->colnames, attnum - 1))->strval;

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum, rte->eref->aliasname);
}

[[noreturn]] static void
report_no_such_column(RangeTblEntry *rte, AttrNumber attnum)
{
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
            errmsg("column %d of relation \"%s\" does not exist", attnum,
                   rte->eref->aliasname));
    qz_unreachable();
}

static bool
function_column_is_dropped(RangeTblEntry *rte, AttrNumber attnum)
{
    int done = 0;
    ListCell *cell;

    foreach (cell, rte->functions) {
        RangeTblFunction *rtfunc = (RangeTblFunction *) lfirst(cell);
        if (attnum > done && attnum <= done + rtfunc->funccolcount) {
            /* Columns of a definition list cannot be dropped. */
            if (rtfunc->funccolnames != NIL)
                return false;
            TupleDesc tupdesc = get_expr_result_tupdesc(rtfunc->funcexpr, true);
            if (tupdesc == nullptr)
                return false;
            return TupleDescAttr(tupdesc, attnum - done - 1)->attisdropped;
        }
        done += rtfunc->funccolcount;
    }
    if (rte->funcordinality && attnum == done + 1)
        return false;
    report_no_such_column(rte, attnum);
}

bool
get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum)
{
    switch (rte->rtekind) {
        case RTE_RELATION: {
            HeapTuple tuple = SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER,
                                              ObjectIdGetDatum(rte->relid), Int16GetDatum(attnum));
            if (tuple == nullptr)
                elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum,
                     rte->relid);
            bool dropped = ((Form_qz_attribute) GETSTRUCT(tuple))->attisdropped;
            ReleaseSysCache(tuple);
            return dropped;
        }
        case RTE_JOIN:
            if (attnum <= 0 || attnum > list_length(rte->joinaliasvars))
                elog(ERROR, "invalid varattno %d", attnum);
            return list_nth(rte->joinaliasvars, attnum - 1) == nullptr;
        case RTE_NAMEDTUPLESTORE:
            if (attnum <= 0 || attnum > list_length(rte->coltypes))
                elog(ERROR, "invalid varattno %d", attnum);
            return !OidIsValid(list_nth_oid(rte->coltypes, attnum - 1));
        case RTE_FUNCTION:
            return function_column_is_dropped(rte, attnum);
        case RTE_RESULT:
            report_no_such_column(rte, attnum);
        case RTE_SUBQUERY:
        case RTE_ROWSETS:
        case RTE_VALUES:
        case RTE_CTE:
        case RTE_GROUP:
            return false;
    }
    elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
}

int
attnameAttNum(Relation rd, const char *attname, bool sysColOK)
{
    TupleDesc tupdesc = RelationGetDescr(rd);

    for (int i = 0; i < tupdesc->attribute_count; i++) {
        FormData_qz_attribute *attr = TupleDescAttr(tupdesc, i);
        if (!attr->attisdropped && namestrcmp(&attr->attname, attname) == 0)
            return i + 1;
    }
    if (sysColOK)
        return system_column_number(attname);
    return InvalidAttrNumber;
}

/* The descriptor entry of user column attid, which must exist. */
static const FormData_qz_attribute *
user_attribute(Relation rd, int attid)
{
    if (attid > RelationGetNumberOfAttributes(rd))
        elog(ERROR, "invalid attribute number %d", attid);
    return TupleDescAttr(RelationGetDescr(rd), attid - 1);
}

const NameData *
attnumAttName(Relation rd, int attid)
{
    if (attid <= 0)
        return &SystemAttributeDefinition((AttrNumber) attid)->attname;
    return &user_attribute(rd, attid)->attname;
}

Oid
attnumTypeId(Relation rd, int attid)
{
    if (attid <= 0)
        return SystemAttributeDefinition((AttrNumber) attid)->atttypid;
    return user_attribute(rd, attid)->atttypid;
}

Oid
attnumCollationId(Relation rd, int attid)
{
    /* System columns are never collatable. */
    if (attid <= 0)
        return InvalidOid;
    return user_attribute(rd, attid)->attcollation;
}

RangeTblEntry *
GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
    pstate = level_up(pstate, sublevels_up);
    Assert(pstate != nullptr && varno > 0 && varno <= list_length(pstate->rangeTable));
    return entry_at(pstate->rangeTable, varno);
}

NSItem *
GetNSItemByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
    pstate = level_up(pstate, sublevels_up);
    ListCell *cell;
    foreach (cell, pstate->namespace_) {
        NSItem *nsitem = (NSItem *) lfirst(cell);
        if (nsitem->rtindex == varno)
            return nsitem;
    }
    elog(ERROR, "nsitem not found (internal error)");
}

CommonTableExpr *
GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup)
{
    Assert(rte->rtekind == RTE_CTE);
    Index levels_up = rte->ctelevelsup + (Index) rtelevelsup;

    while (levels_up-- > 0) {
        pstate = pstate->parentState;
        if (pstate == nullptr)
            elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    }
    ListCell *cell;
    foreach (cell, pstate->cteNamespace) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
        if (strcmp(cte->ctename, rte->ctename) == 0)
            return cte;
    }
    elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
}

CommonTableExpr *
scanNameSpaceForCTE(ParseState *pstate, const char *refname, Index *ctelevelsup)
{
    for (Index levels_up = 0; pstate != nullptr; pstate = pstate->parentState, levels_up++) {
        ListCell *cell;
        foreach (cell, pstate->cteNamespace) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);
            if (strcmp(cte->ctename, refname) == 0) {
                *ctelevelsup = levels_up;
                return cte;
            }
        }
    }
    return nullptr;
}

bool
scanNameSpaceForENR(ParseState *pstate, const char *refname)
{
    return name_matches_visible_ENR(pstate, refname);
}

TargetEntry *
get_tle_by_resno(List *tlist, AttrNumber resno)
{
    ListCell *cell;
    foreach (cell, tlist) {
        TargetEntry *te = (TargetEntry *) lfirst(cell);
        if (te->resno == resno)
            return te;
    }
    return nullptr;
}

RowMarkClause *
get_parse_rowmark(Query *qry, Index rtindex)
{
    ListCell *cell;
    foreach (cell, qry->rowMarks) {
        RowMarkClause *rc = (RowMarkClause *) lfirst(cell);
        if (rc->rti == rtindex)
            return rc;
    }
    return nullptr;
}

static bool
is_temp_relation(Oid relid)
{
    Relation rel = relation_open(relid, AccessShareLock);
    char persistence = RelationGetForm(rel)->relpersistence;
    relation_close(rel, AccessShareLock);
    return persistence == RELPERSISTENCE_TEMP;
}

static bool
uses_temp_relation_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (!IsA(node, Query))
        return expression_tree_walker(node, uses_temp_relation_walker, context);

    Query *query = (Query *) node;
    ListCell *cell;
    foreach (cell, query->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
        if (rte->rtekind == RTE_RELATION && is_temp_relation(rte->relid))
            return true;
    }
    return query_tree_walker(query, uses_temp_relation_walker, context,
                             WALK_SKIP_JOIN_ALIAS_VARS);
}

bool
isQueryUsingTempRelation(Query *query)
{
    return uses_temp_relation_walker((Node *) query, nullptr);
}
