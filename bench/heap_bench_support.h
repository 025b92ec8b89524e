/*
 * heap_bench_support.h
 *    The table of the heap benchmarks: a two-column row (an integer and a short text), new
 *    empty heap tables over real relation files, and rows to put in them. Include after
 *    norvex.h, in a process set up by bench_storage.h.
 */
#ifndef BENCH_HEAP_BENCH_SUPPORT_H
#define BENCH_HEAP_BENCH_SUPPORT_H

#include <cstring>

#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/tupdesc.h"
#include "catalog/qz_type.h"
#include "storage/smgr.h"
#include "utils/rel.h"

inline TupleDesc
row_desc()
{
    static TupleDesc desc = [] {
        TupleDesc made = CreateTemplateTupleDesc(2);
        struct Column
        {
            Oid type;
            int16 length;
            bool byval;
            char align;
            char storage;
        } columns[2] = {{INT4OID, 4, true, 'i', 'p'}, {TEXTOID, -1, false, 'i', 'x'}};
        for (int i = 0; i < 2; i++) {
            FormData_qz_attribute *attribute = TupleDescAttr(made, i);
            memset(attribute, 0, sizeof(*attribute));
            qz_snprintf(NameStr(attribute->attname), NAMEDATALEN, "c%d", i + 1);
            attribute->atttypid = columns[i].type;
            attribute->attlen = columns[i].length;
            attribute->attnum = (int16) (i + 1);
            attribute->atttypmod = -1;
            attribute->attbyval = columns[i].byval;
            attribute->attalign = columns[i].align;
            attribute->attstorage = columns[i].storage;
            attribute->attislocal = true;
            populate_compact_attribute(made, i);
        }
        return made;
    }();
    return desc;
}

/* A new empty table each time (a benchmark function runs several times). */
inline Relation
make_table()
{
    static Oid next_oid = 20000;
    Oid oid = next_oid++;
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->rd_id = oid;
    relation->rd_att = row_desc();
    relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    qz_snprintf(NameStr(relation->class_row->relname), NAMEDATALEN, "t%u", oid);
    relation->class_row->relkind = RELKIND_RELATION;
    relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
    relation->owner_proc = INVALID_PROC_NUMBER;
    relation->locator = {DEFAULTTABLESPACE_OID, 5, oid};
    relation->table_methods = GetHeapamTableAmRoutine();
    smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);
    return relation;
}

inline HeapTuple
make_row(int32 id)
{
    static struct varlena *payload = [] {
        struct varlena *value = (struct varlena *) palloc(VARHDRSZ + 8);
        SET_VARSIZE(value, VARHDRSZ + 8);
        memset(VARDATA(value), 'x', 8);
        return value;
    }();
    Datum values[2] = {Int32GetDatum(id), PointerGetDatum(payload)};
    bool nulls[2] = {false, false};
    return heap_form_tuple(row_desc(), values, nulls);
}

#endif /* BENCH_HEAP_BENCH_SUPPORT_H */
