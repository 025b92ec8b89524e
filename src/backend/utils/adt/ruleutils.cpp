/*
 * ruleutils.cpp
 *    Deparsing: the SQL text of rules, views and expressions, and quoting of identifiers.
 *
 * PLACEHOLDER until the deparser exists: only identifier quoting. No catalog holds an operator class yet,
 * so naming one is the error of a missing catalog row; the key columns of an index are
 * deparsed from the relation cache's entries of the index and its table when they are plain
 * columns (expressions cannot be deparsed yet).
 */
#include "norvex.h"

#include "catalog/qz_index.h"
#include "common/keywords.h"
#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"

const char *
quote_identifier(const char *ident)
{
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int quotes = 0;

    for (const char *p = ident; *p != '\0'; p++) {
        char ch = *p;

        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
            safe = false;
        if (ch == '"')
            quotes++;
    }
    /* A plain lower-case name is still quoted when asked to, or when it is a keyword that
     * cannot stand everywhere a name may. */
    if (safe && !quote_all_identifiers) {
        int keyword = ScanKeywordLookup(ident, &ScanKeywords);
        if (keyword < 0 || ScanKeywordCategories[keyword] == UNRESERVED_KEYWORD)
            return ident;
    }

    char *result = (char *) palloc(strlen(ident) + quotes + 3);
    char *out = result;
    *out++ = '"';
    for (const char *p = ident; *p != '\0'; p++) {
        if (*p == '"')
            *out++ = '"';
        *out++ = *p;
    }
    *out++ = '"';
    *out = '\0';
    return result;
}

char *
quote_qualified_identifier(const char *qualifier, const char *ident)
{
    StringInfoData buf;

    initStringInfo(&buf);
    if (qualifier != nullptr)
        appendStringInfo(&buf, "%s.", quote_identifier(qualifier));
    appendStringInfoString(&buf, quote_identifier(ident));
    return buf.data;
}

char *
generate_opclass_name(Oid opclass_id)
{
    elog(ERROR, "cache lookup failed for opclass %u", opclass_id);
}

char *
qz_get_indexdef_columns(Oid index_id, bool pretty)
{
    Relation index = RelationIdGetRelation(index_id);
    if (index == nullptr || index->index_row == nullptr)
        elog(ERROR, "cache lookup failed for index %u", index_id);
    Oid table_id = index->index_row->indrelid;
    Relation table = RelationIdGetRelation(table_id);
    if (table == nullptr) {
        RelationClose(index);
        elog(ERROR, "cache lookup failed for relation %u", table_id);
    }

    StringInfoData text;
    initStringInfo(&text);
    for (int i = 0; i < index->index_row->indnkeyatts; i++) {
        AttrNumber attno = index->index_row->indkey.values[i];
        if (attno <= 0) {
            RelationClose(table);
            RelationClose(index);
            elog(ERROR, "index expressions cannot be deparsed yet");
        }
        if (i > 0)
            appendStringInfoString(&text, ", ");
        appendStringInfoString(
            &text, quote_identifier(NameStr(TupleDescAttr(RelationGetDescr(table), attno - 1)->attname)));
    }
    RelationClose(table);
    RelationClose(index);
    return text.data;
}
