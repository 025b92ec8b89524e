/*
 * zk_result.cpp
 *    Results: their storage, the accessors of the interface, and the text of errors and
 *    notices as the verbosity settings shape it.
 *
 * Relies on the C heap.
 *
 * Invariants: a result's storage is a chain of blocks that only grows until the result is
 * freed; every pointer a result hands out points into its blocks (or at a constant), so
 * freeing the blocks frees everything. Block sizes double from 2 kB up to 1 MB; a request
 * larger than half the next block gets a block of its own placed behind the current one,
 * so the free space of the current block is not wasted. The out-of-memory result is a
 * constant that ZKfreeResult leaves alone.
 */
#include "zk-int.h"

#define ZK_FIRST_BLOCK_SIZE 2048
#define ZK_LARGEST_BLOCK_SIZE (1024 * 1024)
#define ZK_ALIGNMENT 8

static const char empty_text[1] = "";

ZkResult zk_out_of_memory_result = {
    .status = ZKRES_FATAL_ERROR,
    .row_count = 0,
    .column_count = 0,
    .columns = nullptr,
    .rows = nullptr,
    .rows_allocated = 0,
    .param_count = 0,
    .param_types = nullptr,
    .command_tag = "",
    .binary = 0,
    .error_fields = nullptr,
    .error_text = (char *) "out of memory\n",
    .client_encoding = 0,
    .blocks = nullptr,
    .free_pointer = nullptr,
    .free_space = 0,
    .next_block_size = 0,
};

ZkResult *
zk_make_result(ZkConn *conn, ZkResultStatus status)
{
    ZkResult *res = (ZkResult *) calloc(1, sizeof(ZkResult));

    if (res == nullptr)
        return nullptr;
    res->status = status;
    res->error_text = (char *) empty_text;
    res->client_encoding = conn != nullptr ? conn->client_encoding : 0;
    res->next_block_size = ZK_FIRST_BLOCK_SIZE;
    return res;
}

static size_t
align_up(size_t size)
{
    return (size + ZK_ALIGNMENT - 1) & ~(size_t) (ZK_ALIGNMENT - 1);
}

/* Aligned storage of the result; null when out of memory. */
void *
zk_result_alloc(ZkResult *res, size_t size)
{
    size = align_up(size > 0 ? size : 1);
    if (size <= res->free_space) {
        void *space = res->free_pointer;
        res->free_pointer += size;
        res->free_space -= size;
        return space;
    }

    size_t header = align_up(sizeof(ZkResultBlock));
    if (size > SIZE_MAX - header)
        return nullptr;
    if (size > res->next_block_size / 2 && res->blocks != nullptr) {
        /* A block of its own, behind the current one, whose free space stays usable. */
        ZkResultBlock *block = (ZkResultBlock *) malloc(header + size);
        if (block == nullptr)
            return nullptr;
        block->next = res->blocks->next;
        res->blocks->next = block;
        return (char *) block + header;
    }

    size_t block_size = res->next_block_size;
    while (block_size < size)
        block_size *= 2;
    ZkResultBlock *block = (ZkResultBlock *) malloc(header + block_size);
    if (block == nullptr)
        return nullptr;
    block->next = res->blocks;
    res->blocks = block;
    res->free_pointer = (char *) block + header + size;
    res->free_space = block_size - size;
    if (res->next_block_size < ZK_LARGEST_BLOCK_SIZE)
        res->next_block_size *= 2;
    return (char *) block + header;
}

char *
zk_result_strdup(ZkResult *res, const char *text, size_t length)
{
    char *copy = (char *) zk_result_alloc(res, length + 1);

    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

bool
zk_result_add_row(ZkResult *res, ZkCell *row)
{
    if (res->row_count == res->rows_allocated) {
        if (res->rows_allocated >= INT_MAX / 2)
            return false;
        int wanted = res->rows_allocated > 0 ? res->rows_allocated * 2 : 128;
        ZkCell **rows = (ZkCell **) realloc(res->rows, sizeof(ZkCell *) * (size_t) wanted);
        if (rows == nullptr)
            return false;
        res->rows = rows;
        res->rows_allocated = wanted;
    }
    res->rows[res->row_count++] = row;
    return true;
}

bool
zk_result_set_error_text(ZkResult *res, const char *text)
{
    char *copy = zk_result_strdup(res, text, strlen(text));

    if (copy == nullptr)
        return false;
    res->error_text = copy;
    return true;
}

/* A fatal-error result carrying text; the out-of-memory result when that fails. */
ZkResult *
zk_make_error_result(ZkConn *conn, const char *text)
{
    ZkResult *res = zk_make_result(conn, ZKRES_FATAL_ERROR);

    if (res == nullptr)
        return &zk_out_of_memory_result;
    if (!zk_result_set_error_text(res, text)) {
        ZKfreeResult(res);
        return &zk_out_of_memory_result;
    }
    return res;
}

void
ZKfreeResult(ZkResult *res)
{
    if (res == nullptr || res == &zk_out_of_memory_result)
        return;
    ZkResultBlock *block = res->blocks;
    while (block != nullptr) {
        ZkResultBlock *next = block->next;
        free(block);
        block = next;
    }
    free(res->rows);
    free(res);
}

ZkResultStatus
ZKresultStatus(const ZkResult *res)
{
    return res != nullptr ? res->status : ZKRES_FATAL_ERROR;
}

const char *
ZKresultStatusName(ZkResultStatus status)
{
    static const char *const names[] = {
        "ZKRES_EMPTY_QUERY",    "ZKRES_COMMAND_OK",     "ZKRES_TUPLES_OK",
        "ZKRES_COPY_OUT",       "ZKRES_COPY_IN",        "ZKRES_BAD_RESPONSE",
        "ZKRES_NONFATAL_ERROR", "ZKRES_FATAL_ERROR",    "ZKRES_COPY_BOTH",
        "ZKRES_SINGLE_TUPLE",   "ZKRES_PIPELINE_SYNC",  "ZKRES_PIPELINE_ABORTED",
        "ZKRES_TUPLES_CHUNK",
    };

    if ((unsigned) status >= lengthof(names))
        return libzk_gettext("invalid ZkResultStatus code");
    return names[status];
}

int
ZKrowCount(const ZkResult *res)
{
    return res != nullptr ? res->row_count : 0;
}

int
ZKcolumnCount(const ZkResult *res)
{
    return res != nullptr ? res->column_count : 0;
}

static bool
valid_column(const ZkResult *res, int column)
{
    return res != nullptr && column >= 0 && column < res->column_count;
}

static bool
valid_cell(const ZkResult *res, int row, int column)
{
    return valid_column(res, column) && row >= 0 && row < res->row_count;
}

const char *
ZKcolumnName(const ZkResult *res, int column)
{
    return valid_column(res, column) ? res->columns[column].name : nullptr;
}

int
ZKcolumnNumber(const ZkResult *res, const char *name)
{
    if (res == nullptr || name == nullptr || res->column_count == 0)
        return -1;

    /* Unquoted parts are folded to lower case; a doubled quote inside quotes is one quote. */
    size_t length = strlen(name);
    char small[256];
    char *wanted = length < sizeof(small) ? small : (char *) malloc(length + 1);
    if (wanted == nullptr)
        return -1;
    bool in_quotes = false;
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c == '"') {
            if (in_quotes && name[i + 1] == '"') {
                wanted[out++] = '"';
                i++;
            } else
                in_quotes = !in_quotes;
            continue;
        }
        wanted[out++] = in_quotes ? c : (char) qz_tolower((unsigned char) c);
    }
    wanted[out] = '\0';

    int found = -1;
    for (int i = 0; i < res->column_count; i++) {
        if (strcmp(res->columns[i].name, wanted) == 0) {
            found = i;
            break;
        }
    }
    if (wanted != small)
        free(wanted);
    return found;
}

Oid
ZKcolumnType(const ZkResult *res, int column)
{
    return valid_column(res, column) ? res->columns[column].type : 0;
}

int
ZKcolumnTypeModifier(const ZkResult *res, int column)
{
    return valid_column(res, column) ? res->columns[column].type_modifier : 0;
}

int
ZKcolumnFormat(const ZkResult *res, int column)
{
    return valid_column(res, column) ? res->columns[column].format : 0;
}

int
ZKresultIsBinary(const ZkResult *res)
{
    return res != nullptr ? res->binary : 0;
}

const char *
ZKcellText(const ZkResult *res, int row, int column)
{
    if (!valid_cell(res, row, column))
        return nullptr;
    const ZkCell *cells = res->rows[row];
    if (cells[column].length < 0)
        return empty_text;
    return (const char *) cells + cells[column].offset;
}

int
ZKcellLength(const ZkResult *res, int row, int column)
{
    if (!valid_cell(res, row, column))
        return 0;
    int length = res->rows[row][column].length;
    return length >= 0 ? length : 0;
}

int
ZKcellIsNull(const ZkResult *res, int row, int column)
{
    return valid_cell(res, row, column) ? res->rows[row][column].length < 0 : 1;
}

int
ZKparamCount(const ZkResult *res)
{
    return res != nullptr ? res->param_count : 0;
}

Oid
ZKparamType(const ZkResult *res, int param)
{
    if (res == nullptr || param < 0 || param >= res->param_count)
        return 0;
    return res->param_types[param];
}

const char *
ZKcommandTag(const ZkResult *res)
{
    return res != nullptr ? res->command_tag : nullptr;
}

/* The row count of tags that carry one: "INSERT <oid> <rows>" and "<word> <rows>". */
const char *
ZKaffectedRows(const ZkResult *res)
{
    static const char *const counting_tags[] = {"DELETE ", "UPDATE ", "SELECT ", "MOVE ",
                                                "FETCH ",  "COPY ",   "MERGE "};

    if (res == nullptr || (res->status != ZKRES_COMMAND_OK && res->status != ZKRES_TUPLES_OK))
        return empty_text;
    const char *tag = res->command_tag;
    const char *count = nullptr;
    if (strncmp(tag, "INSERT ", 7) == 0) {
        const char *space = strchr(tag + 7, ' ');
        count = space != nullptr ? space + 1 : nullptr;
    } else {
        for (const char *prefix : counting_tags) {
            if (strncmp(tag, prefix, strlen(prefix)) == 0) {
                count = tag + strlen(prefix);
                break;
            }
        }
    }
    if (count == nullptr || *count == '\0')
        return empty_text;
    for (const char *p = count; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return empty_text;
    }
    return count;
}

Oid
ZKinsertedOid(const ZkResult *res)
{
    if (res == nullptr || strncmp(res->command_tag, "INSERT ", 7) != 0)
        return 0;
    const char *p = res->command_tag + 7;
    unsigned long value = 0;
    if (*p < '0' || *p > '9')
        return 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (unsigned long) (*p - '0');
        if (value > UINT_MAX)
            return 0;
    }
    return *p == ' ' ? (Oid) value : 0;
}

const char *
ZKresultErrorText(const ZkResult *res)
{
    return res != nullptr ? res->error_text : empty_text;
}

const char *
ZKresultErrorField(const ZkResult *res, int field_code)
{
    if (res == nullptr)
        return nullptr;
    for (const ZkErrorField *field = res->error_fields; field != nullptr; field = field->next) {
        if (field->code == field_code)
            return field->value;
    }
    return nullptr;
}

static void
append_field_line(ZkTextBuffer *buffer, const ZkResult *res, int code, const char *label)
{
    const char *value = ZKresultErrorField(res, code);

    if (value != nullptr)
        ZKbufferAppendPrintf(buffer, "%s:  %s\n", label, value);
}

/*
 * The text of an error or notice:
 *   terse     "SEVERITY:  message"
 *   sqlstate  "SEVERITY:  SQLSTATE"
 *   default   the terse line (with " at character N" for a statement position), then
 *             DETAIL, HINT, QUERY and, when shown, CONTEXT lines;
 *   verbose   the SQLSTATE before the message, the lines of the default form, the names of
 *             schema, table, column, data type and constraint, and LOCATION.
 */
void
zk_format_error_fields(ZkTextBuffer *buffer, const ZkResult *res, ZkErrorVerbosity verbosity,
                       ZkContextVisibility show_context)
{
    const char *severity = ZKresultErrorField(res, ZK_DIAG_SEVERITY);
    const char *sqlstate = ZKresultErrorField(res, ZK_DIAG_SQLSTATE);
    const char *message = ZKresultErrorField(res, ZK_DIAG_MESSAGE_PRIMARY);
    const char *position = ZKresultErrorField(res, ZK_DIAG_STATEMENT_POSITION);
    const char *internal_position = ZKresultErrorField(res, ZK_DIAG_INTERNAL_POSITION);

    if (severity != nullptr)
        ZKbufferAppendPrintf(buffer, "%s:  ", severity);
    if (verbosity == ZK_ERRORS_SQLSTATE) {
        if (sqlstate != nullptr)
            ZKbufferAppendPrintf(buffer, "%s\n", sqlstate);
        else if (message != nullptr)
            ZKbufferAppendPrintf(buffer, "%s\n", message);
        else
            ZKbufferAppendText(buffer, libzk_gettext("no error message available\n"));
        return;
    }
    if (verbosity == ZK_ERRORS_VERBOSE && sqlstate != nullptr)
        ZKbufferAppendPrintf(buffer, "%s: ", sqlstate);
    if (message != nullptr)
        ZKbufferAppendText(buffer, message);
    else
        ZKbufferAppendText(buffer, libzk_gettext("no error message available"));
    if (position != nullptr)
        ZKbufferAppendPrintf(buffer, libzk_gettext(" at character %s"), position);
    else if (internal_position != nullptr)
        ZKbufferAppendPrintf(buffer, libzk_gettext(" at character %s"), internal_position);
    ZKbufferAppendChar(buffer, '\n');
    if (verbosity == ZK_ERRORS_TERSE)
        return;

    append_field_line(buffer, res, ZK_DIAG_MESSAGE_DETAIL, libzk_gettext("DETAIL"));
    append_field_line(buffer, res, ZK_DIAG_MESSAGE_HINT, libzk_gettext("HINT"));
    append_field_line(buffer, res, ZK_DIAG_INTERNAL_QUERY, libzk_gettext("QUERY"));
    bool is_error = res->status == ZKRES_FATAL_ERROR;
    if (show_context == ZK_SHOW_CONTEXT_ALWAYS ||
        (show_context == ZK_SHOW_CONTEXT_ERRORS && is_error))
        append_field_line(buffer, res, ZK_DIAG_CONTEXT, libzk_gettext("CONTEXT"));
    if (verbosity != ZK_ERRORS_VERBOSE)
        return;

    append_field_line(buffer, res, ZK_DIAG_SCHEMA_NAME, libzk_gettext("SCHEMA NAME"));
    append_field_line(buffer, res, ZK_DIAG_TABLE_NAME, libzk_gettext("TABLE NAME"));
    append_field_line(buffer, res, ZK_DIAG_COLUMN_NAME, libzk_gettext("COLUMN NAME"));
    append_field_line(buffer, res, ZK_DIAG_DATATYPE_NAME, libzk_gettext("DATATYPE NAME"));
    append_field_line(buffer, res, ZK_DIAG_CONSTRAINT_NAME, libzk_gettext("CONSTRAINT NAME"));
    const char *file = ZKresultErrorField(res, ZK_DIAG_SOURCE_FILE);
    const char *line = ZKresultErrorField(res, ZK_DIAG_SOURCE_LINE);
    const char *function = ZKresultErrorField(res, ZK_DIAG_SOURCE_FUNCTION);
    if (file != nullptr || function != nullptr) {
        ZKbufferAppendPrintf(buffer, "%s:  ", libzk_gettext("LOCATION"));
        if (function != nullptr)
            ZKbufferAppendPrintf(buffer, "%s, ", function);
        if (file != nullptr)
            ZKbufferAppendPrintf(buffer, "%s:%s", file, line != nullptr ? line : "");
        ZKbufferAppendChar(buffer, '\n');
    }
}

char *
ZKresultVerboseErrorText(const ZkResult *res, ZkErrorVerbosity verbosity,
                         ZkContextVisibility show_context)
{
    ZkTextBuffer buffer;

    ZKbufferInit(&buffer);
    if (res == nullptr || (res->status != ZKRES_FATAL_ERROR && res->status != ZKRES_NONFATAL_ERROR))
        ZKbufferAppendText(&buffer, libzk_gettext("result is not an error result\n"));
    else if (res->error_fields == nullptr)
        ZKbufferAppendText(&buffer, res->error_text); /* the library's own error */
    else
        zk_format_error_fields(&buffer, res, verbosity, show_context);
    if (ZKbufferBroken(&buffer))
        return nullptr;
    return buffer.data;
}
