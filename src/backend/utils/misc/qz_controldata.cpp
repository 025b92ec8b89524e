/*
 * qz_controldata.cpp
 *    The control-data SQL functions: one row each of the control file's system identity,
 *    latest checkpoint, recovery state and compile-time constants.
 *
 * Relies on: get_controlfile (the file's record and whether its checksum matches), the
 * control-file lock, the function's declared row type for the result's columns.
 * Invariants: the file is read under the lock in shared mode, so a row never mixes two
 * versions of the record; a record whose checksum does not match is never shown.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "common/controldata_utils.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/qz_controldata.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

ControlFile *
qz_control_read_checked(void)
{
    bool crc_ok;

    LWLockAcquire(ControlFileLock, LWMODE_SHARED);
    ControlFile *control = get_controlfile(DataDir, &crc_ok);
    LWLockRelease(ControlFileLock);

    if (!crc_ok)
        ereport(ERROR, errmsg("calculated CRC checksum does not match value stored in file"));
    return control;
}

void
qz_control_wal_file_name(char *name, TimeLineID timeline, XLogRecPtr location,
                         uint32 segment_size)
{
    uint64 segment = location / segment_size;
    uint64 segments_per_4gb = UINT64CONST(0x100000000) / segment_size;

    qz_snprintf(name, QZ_WAL_FILE_NAME_SIZE, "%08X%08X%08X", timeline,
                (uint32) (segment / segments_per_4gb), (uint32) (segment % segments_per_4gb));
}

/* The row descriptor the function's catalog entry declares. */
static TupleDesc
result_row_descriptor(FunctionCallRecord *fcinfo)
{
    TupleDesc descriptor;

    if (get_call_result_type(fcinfo, nullptr, &descriptor) != RESULT_COMPOSITE)
        elog(ERROR, "return type must be a row type");
    return descriptor;
}

static Datum
form_result_row(TupleDesc descriptor, const Datum *values, const bool *nulls)
{
    return HeapTupleGetDatum(heap_form_tuple(descriptor, values, nulls));
}

static inline Datum
log_position_datum(XLogRecPtr position)
{
    return Int64GetDatum((int64) position);
}

Datum
qz_control_system(QZ_FUNCTION_ARGS)
{
    TupleDesc descriptor = result_row_descriptor(fcinfo);
    ControlFile *control = qz_control_read_checked();
    Datum values[4];
    bool nulls[4] = {false, false, false, false};

    values[0] = Int32GetDatum((int32) control->control_version);
    values[1] = Int32GetDatum((int32) control->catalog_version);
    values[2] = Int64GetDatum((int64) control->system_identifier);
    values[3] = TimestampTzGetDatum(time_t_to_timestamptz(control->time));
    return form_result_row(descriptor, values, nulls);
}

Datum
qz_control_checkpoint(QZ_FUNCTION_ARGS)
{
    TupleDesc descriptor = result_row_descriptor(fcinfo);
    ControlFile *control = qz_control_read_checked();
    const CheckPoint *checkpoint = &control->checkpoint_copy;
    Datum values[18];
    bool nulls[18];
    char wal_file_name[QZ_WAL_FILE_NAME_SIZE];
    char next_xid[32];

    memset(nulls, 0, sizeof(nulls));
    qz_control_wal_file_name(wal_file_name, checkpoint->timeline, checkpoint->redo,
                             (uint32) wal_segment_size);
    qz_snprintf(next_xid, sizeof(next_xid), "%u:%u",
                (uint32) (checkpoint->next_xid.value >> 32), (uint32) checkpoint->next_xid.value);

    values[0] = log_position_datum(control->checkpoint_location);
    values[1] = log_position_datum(checkpoint->redo);
    values[2] = CStringGetTextDatum(wal_file_name);
    values[3] = Int32GetDatum((int32) checkpoint->timeline);
    values[4] = Int32GetDatum((int32) checkpoint->prev_timeline);
    values[5] = BoolGetDatum(checkpoint->full_page_writes);
    values[6] = CStringGetTextDatum(next_xid);
    /* The ten 32-bit identifiers; object and transaction identifiers share one form. */
    values[7] = ObjectIdGetDatum(checkpoint->next_oid);
    values[8] = UInt32GetDatum(checkpoint->next_multi);
    values[9] = UInt32GetDatum(checkpoint->next_multi_offset);
    values[10] = UInt32GetDatum(checkpoint->oldest_xid);
    values[11] = ObjectIdGetDatum(checkpoint->oldest_xid_db);
    values[12] = UInt32GetDatum(checkpoint->oldest_active_xid);
    values[13] = UInt32GetDatum(checkpoint->oldest_multi);
    values[14] = ObjectIdGetDatum(checkpoint->oldest_multi_db);
    values[15] = UInt32GetDatum(checkpoint->oldest_commit_ts_xid);
    values[16] = UInt32GetDatum(checkpoint->newest_commit_ts_xid);
    values[17] = TimestampTzGetDatum(time_t_to_timestamptz(checkpoint->time));
    return form_result_row(descriptor, values, nulls);
}

Datum
qz_control_recovery(QZ_FUNCTION_ARGS)
{
    TupleDesc descriptor = result_row_descriptor(fcinfo);
    ControlFile *control = qz_control_read_checked();
    Datum values[5];
    bool nulls[5] = {false, false, false, false, false};

    values[0] = log_position_datum(control->min_recovery_point);
    values[1] = Int32GetDatum((int32) control->min_recovery_point_tli);
    values[2] = log_position_datum(control->backup_start_point);
    values[3] = log_position_datum(control->backup_end_point);
    values[4] = BoolGetDatum(control->backup_end_required);
    return form_result_row(descriptor, values, nulls);
}

Datum
qz_control_init(QZ_FUNCTION_ARGS)
{
    TupleDesc descriptor = result_row_descriptor(fcinfo);
    ControlFile *control = qz_control_read_checked();
    Datum values[12];
    bool nulls[12];

    memset(nulls, 0, sizeof(nulls));
    values[0] = Int32GetDatum((int32) control->max_align);
    values[1] = Int32GetDatum((int32) control->block_size);
    values[2] = Int32GetDatum((int32) control->relseg_size);
    values[3] = Int32GetDatum((int32) control->wal_block_size);
    values[4] = Int32GetDatum((int32) control->wal_segment_size);
    values[5] = Int32GetDatum((int32) control->name_data_len);
    values[6] = Int32GetDatum((int32) control->index_max_keys);
    values[7] = Int32GetDatum((int32) control->toast_max_chunk_size);
    values[8] = Int32GetDatum((int32) control->large_object_chunk_size);
    values[9] = BoolGetDatum(control->float8_by_value);
    values[10] = Int32GetDatum((int32) control->data_checksum_version);
    values[11] = BoolGetDatum(control->default_char_signedness);
    return form_result_row(descriptor, values, nulls);
}
