/*
 * qz_config.cpp
 *    qz_config(): the build-configuration list as rows of (name, setting).
 *
 * Relies on: get_configdata for the list (computed from the server program's own path),
 * the materialising set-returning protocol for the result.
 */
#include "norvex.h"

#include "common/config_info.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

Datum
qz_config(QZ_FUNCTION_ARGS)
{
    InitMaterializedSRF(fcinfo, 0);
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;

    size_t count;
    ConfigDataItem *items = get_configdata(my_exec_path, &count);
    for (size_t i = 0; i < count; i++) {
        Datum values[2];
        bool nulls[2] = {false, false};

        values[0] = CStringGetTextDatum(items[i].name);
        values[1] = CStringGetTextDatum(items[i].setting);
        tuplestore_putvalues(result_info->set_result, result_info->set_desc, values, nulls);
    }
    return (Datum) 0;
}
