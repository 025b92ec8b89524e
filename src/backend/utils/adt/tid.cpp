/*
 * tid.cpp
 *    The row identifier type tid, the (block, offset) address of a row version: text and
 *    binary input and output, ordering and hashing, and currtid_byrelname, which follows a
 *    row's update chain to its newest visible version, also through a simple view that
 *    exposes a table's row identifier column.
 *
 * Relies on the table access method for following update chains, the snapshot manager for
 * the snapshot it follows them under, and the relation's rules for views.
 *
 * Invariants: addresses order by block number, then offset, both unsigned; every relation
 * opened here is closed again with the lock mode it was opened with.
 */
#include "norvex.h"

#include "access/table.h"
#include "access/tableam.h"
#include "catalog/namespace.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/query_nodes.h"
#include "rewrite/rewrite_rules.h"
#include "storage/itemptr.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#define QZ_GETARG_ITEMPOINTER(n) ((ItemPointer) QZ_GETARG_POINTER(n))
#define QZ_RETURN_ITEMPOINTER(x) QZ_RETURN_POINTER(x)

/* The column number of the row identifier system column, ctid. */
#define ROW_IDENTIFIER_ATTRIBUTE_NUMBER (-1)

/* The stored bytes of an address: block halves and offset, no padding. */
#define TID_BYTES (sizeof(BlockIdData) + sizeof(OffsetNumber))

/* Block number, then offset, both unsigned. */
static int
tid_compare(const ItemPointerData *a, const ItemPointerData *b)
{
    BlockNumber block_a = ItemPointerGetBlockNumberNoCheck(a);
    BlockNumber block_b = ItemPointerGetBlockNumberNoCheck(b);

    if (block_a != block_b)
        return block_a < block_b ? -1 : 1;
    if (a->ip_posid != b->ip_posid)
        return a->ip_posid < b->ip_posid ? -1 : 1;
    return 0;
}

/* ----------------------------------------------------------------
 * Input and output
 * ----------------------------------------------------------------
 */

/*
 * "(block,offset)". Text before the opening parenthesis and after the closing one is not
 * examined; each field is read as the C library's unsigned conversion at 32 bits, so a
 * minus sign wraps.
 */
Datum
tidin(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    char *fields[2];
    int found = 0;

    for (char *p = str; *p != '\0' && *p != ')' && found < 2; p++) {
        if (*p == ',' || (*p == '(' && found == 0))
            fields[found++] = p + 1;
    }
    if (found < 2)
        ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "tid", str));

    uint32 block;
    uint32 offset;
    bool out_of_range;
    char *end = qz_strtou32(fields[0], 10, &block, &out_of_range);
    if (out_of_range || *end != ',')
        ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "tid", str));

    end = qz_strtou32(fields[1], 10, &offset, &out_of_range);
    if (out_of_range || *end != ')' || offset > QZ_UINT16_MAX)
        ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "tid", str));

    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));
    ItemPointerSet(result, block, (OffsetNumber) offset);
    QZ_RETURN_ITEMPOINTER(result);
}

Datum
tidout(QZ_FUNCTION_ARGS)
{
    ItemPointer pointer = QZ_GETARG_ITEMPOINTER(0);

    QZ_RETURN_CSTRING(psprintf("(%u,%u)", ItemPointerGetBlockNumberNoCheck(pointer),
                               (unsigned int) ItemPointerGetOffsetNumberNoCheck(pointer)));
}

Datum
tidrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    BlockNumber block = (BlockNumber) zk_getmsgint(buf, sizeof(block));
    OffsetNumber offset = (OffsetNumber) zk_getmsgint(buf, sizeof(offset));
    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));

    ItemPointerSet(result, block, offset);
    QZ_RETURN_ITEMPOINTER(result);
}

Datum
tidsend(QZ_FUNCTION_ARGS)
{
    ItemPointer pointer = QZ_GETARG_ITEMPOINTER(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, ItemPointerGetBlockNumberNoCheck(pointer));
    zk_sendint16(&buf, ItemPointerGetOffsetNumberNoCheck(pointer));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Ordering and hashing
 * ----------------------------------------------------------------
 */
Datum
tideq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) == 0);
}

Datum
tidne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) != 0);
}

Datum
tidlt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) < 0);
}

Datum
tidle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) <= 0);
}

Datum
tidgt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) > 0);
}

Datum
tidge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)) >= 0);
}

Datum
bttidcmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(tid_compare(QZ_GETARG_ITEMPOINTER(0), QZ_GETARG_ITEMPOINTER(1)));
}

/* On a tie the first argument is returned. */
Datum
tidlarger(QZ_FUNCTION_ARGS)
{
    ItemPointer arg1 = QZ_GETARG_ITEMPOINTER(0);
    ItemPointer arg2 = QZ_GETARG_ITEMPOINTER(1);

    QZ_RETURN_ITEMPOINTER(tid_compare(arg1, arg2) >= 0 ? arg1 : arg2);
}

Datum
tidsmaller(QZ_FUNCTION_ARGS)
{
    ItemPointer arg1 = QZ_GETARG_ITEMPOINTER(0);
    ItemPointer arg2 = QZ_GETARG_ITEMPOINTER(1);

    QZ_RETURN_ITEMPOINTER(tid_compare(arg1, arg2) <= 0 ? arg1 : arg2);
}

/* The six stored bytes; the struct has no padding to leave out. */
StaticAssertDecl(sizeof(ItemPointerData) == TID_BYTES, "a tid has no padding");

Datum
hashtid(QZ_FUNCTION_ARGS)
{
    ItemPointer key = QZ_GETARG_ITEMPOINTER(0);

    QZ_RETURN_UINT32(hash_bytes((const unsigned char *) key, (int) TID_BYTES));
}

Datum
hashtidextended(QZ_FUNCTION_ARGS)
{
    ItemPointer key = QZ_GETARG_ITEMPOINTER(0);
    uint64 seed = (uint64) QZ_GETARG_INT64(1);

    QZ_RETURN_DATUM(UInt64GetDatum(hash_bytes_extended((const unsigned char *) key,
                                                       (int) TID_BYTES, seed)));
}

/* ----------------------------------------------------------------
 * The newest visible version of a row
 * ----------------------------------------------------------------
 */
static ItemPointer currtid_internal(Relation rel, ItemPointer tid);

/* The relation's "schema.name" parts for messages. */
static const char *
relation_name(Relation rel)
{
    return NameStr(rel->class_row->relname);
}

/*
 * A view qualifies when its first column named exactly "ctid" is of type tid and its one
 * SELECT rule computes that column as a plain reference to the row identifier of a table
 * in its range table: the latest version is then looked up in that table.
 */
static ItemPointer
currtid_for_view(Relation viewrel, ItemPointer tid)
{
    TupleDesc desc = RelationGetDescr(viewrel);
    int ctid_column = -1;

    for (int i = 0; i < desc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);

        if (strcmp(NameStr(attribute->attname), "ctid") == 0) {
            if (attribute->atttypid != TIDOID)
                ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("ctid isn't of type TID"));
            ctid_column = i;
            break;
        }
    }
    if (ctid_column < 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("currtid cannot handle views with no CTID"));

    RewriteRuleSet *rules = viewrel->rule_set;
    if (rules == nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("the view has no rules"));

    for (int i = 0; i < rules->count; i++) {
        RewriteRule *rule = rules->rules[i];

        if (rule->event != RULE_EVENT_SELECT)
            continue;
        if (list_length(rule->actions) != 1)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("only one select rule is allowed in views"));

        Query *query = (Query *) list_nth(rule->actions, 0);
        TargetEntry *entry = nullptr;
        ListCell *cell;
        foreach(cell, query->targetList) {
            TargetEntry *candidate = (TargetEntry *) lfirst(cell);
            if (candidate->resno == ctid_column + 1) {
                entry = candidate;
                break;
            }
        }
        if (entry != nullptr && entry->expr != nullptr && IsA(entry->expr, Var)) {
            Var *var = (Var *) entry->expr;

            /* A special executor reference has a negative range-table index. */
            if (var->varno > 0 && var->varno <= list_length(query->rtable) &&
                var->varattno == ROW_IDENTIFIER_ATTRIBUTE_NUMBER) {
                RangeTblEntry *rte = (RangeTblEntry *) list_nth(query->rtable, var->varno - 1);
                Relation rel = table_open(rte->relid, AccessShareLock);
                ItemPointer result = currtid_internal(rel, tid);

                table_close(rel, AccessShareLock);
                return result;
            }
        }
        break;
    }
    elog(ERROR, "currtid cannot handle this view");
    return nullptr;
}

static ItemPointer
currtid_internal(Relation rel, ItemPointer tid)
{
    AclResult aclresult = qz_class_aclcheck(rel->rd_id, GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, get_relkind_objtype(rel->class_row->relkind),
                       relation_name(rel));

    char relkind = rel->class_row->relkind;
    if (relkind == RELKIND_VIEW)
        return currtid_for_view(rel, tid);
    if (!RELKIND_HAS_STORAGE(relkind)) {
        char *schema = get_namespace_name(rel->class_row->relnamespace);
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot look at latest visible tid for relation \"%s.%s\"",
                       schema != nullptr ? schema : "", relation_name(rel)));
    }

    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));
    *result = *tid;

    Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
    TableScanDescriptor scan = table_beginscan_tid(rel, snapshot);
    table_tuple_get_latest_tid(scan, result);
    table_endscan(scan);
    UnregisterSnapshot(snapshot);
    return result;
}

Datum
currtid_byrelname(QZ_FUNCTION_ARGS)
{
    text *relname = QZ_GETARG_TEXT_PP(0);
    ItemPointer tid = QZ_GETARG_ITEMPOINTER(1);
    RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(relname));
    Relation rel = table_openrv(relrv, AccessShareLock);
    ItemPointer result = currtid_internal(rel, tid);

    table_close(rel, AccessShareLock);
    QZ_RETURN_ITEMPOINTER(result);
}
