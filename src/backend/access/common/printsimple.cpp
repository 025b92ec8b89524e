/*
 * printsimple.cpp
 *    The simple client receiver of built-in commands (replication commands, SHOW of a few
 *    kinds), whose results use only 8- and 4-byte integers, object identifiers and text.
 *
 * Columns are described by their declared types (no domain resolution) and always sent as
 * text; the conversions are done here, without the types' output functions.
 */
#include "norvex.h"

#include "access/printtup.h"
#include "catalog/qz_type.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "libzk/zkformat.h"

void
printsimple_startup(DestReceiver *self, int operation, TupleDesc tupdesc)
{
    StringInfoData buf;

    zk_beginmessage(&buf, 'T');
    zk_sendint16(&buf, (uint16) tupdesc->attribute_count);
    for (int i = 0; i < tupdesc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(tupdesc, i);

        zk_sendstring(&buf, NameStr(attribute->attname));
        zk_sendint32(&buf, 0); /* table oid */
        zk_sendint16(&buf, 0); /* column number */
        zk_sendint32(&buf, attribute->atttypid);
        zk_sendint16(&buf, (uint16) attribute->attlen);
        zk_sendint32(&buf, (uint32) attribute->atttypmod);
        zk_sendint16(&buf, 0); /* format: text */
    }
    zk_endmessage(&buf);
}

bool
printsimple(TupleTableSlot *slot, DestReceiver *self)
{
    TupleDesc tupdesc = slot->tupdesc;
    StringInfoData buf;
    char text[32];

    slot_ensureallattrs(slot);

    zk_beginmessage(&buf, 'D');
    zk_sendint16(&buf, (uint16) tupdesc->attribute_count);
    for (int i = 0; i < tupdesc->attribute_count; i++) {
        const FormData_qz_attribute *attribute = TupleDescAttr(tupdesc, i);
        Datum value = slot->values[i];

        if (slot->isnull[i]) {
            zk_sendint32(&buf, (uint32) -1);
            continue;
        }
        switch (attribute->atttypid) {
            case INT8OID:
                qz_snprintf(text, sizeof(text), "%lld", (long long) DatumGetInt64(value));
                zk_sendcountedtext(&buf, text, (int) strlen(text));
                break;
            case INT4OID:
                qz_snprintf(text, sizeof(text), "%d", DatumGetInt32(value));
                zk_sendcountedtext(&buf, text, (int) strlen(text));
                break;
            case OIDOID:
                qz_snprintf(text, sizeof(text), "%u", DatumGetObjectId(value));
                zk_sendcountedtext(&buf, text, (int) strlen(text));
                break;
            case TEXTOID: {
                /* A short value is sent as it is stored, without expanding its header. */
                struct varlena *t = qz_detoast_datum_packed((struct varlena *) DatumGetPointer(value));
                zk_sendcountedtext(&buf, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
                break;
            }
            default:
                elog(ERROR, "unsupported type OID: %u", attribute->atttypid);
        }
    }
    zk_endmessage(&buf);
    return true;
}
