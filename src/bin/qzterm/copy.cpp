/*
 * copy.cpp -- PLACEHOLDER of client-side COPY, until the \copy command and its transfer
 * routines are built.
 *
 * Moves the data plainly: rows received are written to the stream as they come; data sent
 * is read in blocks from the stream, and from the terminal's own input it ends at a line
 * holding only a backslash and a period. No prompting, no line counting.
 */
#include "qz_frontend.h"

#include "copy.h"

#include <cstring>

#include "common/logging.h"
#include "settings.h"

/* Reads the COPY's end result; false (reported) unless the command succeeded. */
static bool
copy_final_result(ZkConn *connection, ZkResult **final_result)
{
    *final_result = ZKgetResult(connection);
    if (ZKresultStatus(*final_result) == ZKRES_COMMAND_OK && *final_result != nullptr)
        return true;
    fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", ZKconnErrorText(connection));
    return false;
}

bool
copy_result_to_stream(ZkConn *connection, FILE *stream, ZkResult **final_result)
{
    bool ok = true;
    char *row;
    int length;
    while ((length = ZKgetCopyData(connection, &row, 0)) > 0) {
        if (stream != nullptr && ok && fwrite(row, 1, (size_t) length, stream) != (size_t) length) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not write COPY data: %m"));
            ok = false;
        }
        ZKfreeMemory(row);
    }
    if (ok && stream != nullptr && fflush(stream) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not write COPY data: %m"));
        ok = false;
    }
    if (length == -2) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("COPY data transfer failed: %s"),
                       ZKconnErrorText(connection));
        ok = false;
    }
    return copy_final_result(connection, final_result) && ok;
}

bool
copy_stream_to_server(ZkConn *connection, FILE *stream, bool binary, ZkResult **final_result)
{
    bool ok = true;
    bool from_source = stream == terminal_settings.current_source;
    char line[8192];
    if (binary || !from_source) {
        size_t read;
        while ((read = fread(line, 1, sizeof(line), stream)) > 0)
            if (ZKputCopyData(connection, line, (int) read) <= 0) {
                ok = false;
                break;
            }
    } else {
        while (fgets(line, sizeof(line), stream) != nullptr) {
            if (strcmp(line, "\\.\n") == 0 || strcmp(line, "\\.\r\n") == 0)
                break;
            if (ZKputCopyData(connection, line, (int) strlen(line)) <= 0) {
                ok = false;
                break;
            }
        }
    }
    if (ferror(stream))
        ok = false;
    clearerr(stream);
    if (ZKputCopyEnd(connection, ok ? nullptr : _("aborted because of read failure")) <= 0)
        ok = false;
    return copy_final_result(connection, final_result) && ok;
}
