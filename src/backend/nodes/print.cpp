/*
 * print.cpp
 *    Debug display of node trees: the node text form flowed into lines of at most 78
 *    characters or laid out one field per line with indentation by nesting, written to
 *    standard output or to the server log; and terse printers of range tables, simple
 *    expressions, path keys and target lists for use from a debugger.
 *
 * Relies on the node writer's display entry (nodeToStringForDisplay, which masks secrets,
 * so nothing shown here holds a password or a connection string), string buffers, the
 * catalog lookups of operator and function names and of type output functions, and the
 * range-table column names of parse analysis.
 *
 * The formatters only insert line breaks and indentation and drop blanks at a break: the
 * flowed form one blank where it breaks, the indented form the blanks after a closing brace
 * or a closing parenthesis that ends a line. No other character is lost. Every emitted line
 * ends in "\n". Output to standard output goes through qz_printf; print and pprint flush
 * it, the terse printers leave that to their caller.
 */
#include "norvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/expr_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/print.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "parser/parse_relation.h"
#include "utils/lsyscache.h"

/* Width of a formatted line, and the indentation step and limit of the indented form. */
#define LINE_WIDTH 78
#define INDENT_STEP 3
#define MAX_INDENT 60

/* ----------------------------------------------------------------
 * Formatting
 * ----------------------------------------------------------------
 */
static inline void
emit_line(StringInfo out, const char *line, int length)
{
    appendBinaryStringInfo(out, line, length);
    appendStringInfoChar(out, '\n');
}

/*
 * Cuts the text into lines of at most 78 characters, at the last blank of a full line
 * (which is dropped), or in the middle of a token that has no blank to break at.
 */
char *
format_node_dump(const char *dump)
{
    StringInfoData out;
    initStringInfo(&out);

    const char *rest = dump;
    for (;;) {
        size_t available = strnlen(rest, LINE_WIDTH);
        if (available < LINE_WIDTH || rest[LINE_WIDTH] == '\0') {
            /* The input ends within this line. */
            if (available > 0)
                emit_line(&out, rest, (int) available);
            break;
        }
        if (rest[LINE_WIDTH] == ' ') {
            emit_line(&out, rest, LINE_WIDTH);
            rest += LINE_WIDTH + 1;
            continue;
        }
        /* The last blank above position 0; what follows it starts the next line. */
        int blank = LINE_WIDTH - 1;
        while (blank > 0 && rest[blank] != ' ')
            blank--;
        if (blank > 0) {
            emit_line(&out, rest, blank);
            rest += blank + 1;
        } else {
            emit_line(&out, rest, LINE_WIDTH);
            rest += LINE_WIDTH;
        }
    }
    return out.data;
}

/* The line being built by the indented form: indentation, then copied characters. */
struct IndentedLine
{
    StringInfo out;
    char text[LINE_WIDTH];
    int length;
    int level;  /* nesting depth */
    int indent; /* blanks at the start of each line: INDENT_STEP per level, at most MAX_INDENT */
};

static void
start_line(IndentedLine *line)
{
    memset(line->text, ' ', line->indent);
    line->length = line->indent;
}

static void
end_line(IndentedLine *line)
{
    emit_line(line->out, line->text, line->length);
    start_line(line);
}

/* Emits the line if it holds anything beyond its indentation. */
static void
end_line_if_used(IndentedLine *line)
{
    if (line->length > line->indent)
        end_line(line);
}

static void
set_level(IndentedLine *line, int level)
{
    line->level = level;
    line->indent = Min(level * INDENT_STEP, MAX_INDENT);
}

/*
 * Lays the text out with each node's opening brace, each field and each closing brace on
 * a line of its own, indented by nesting; a line that reaches 78 characters goes on in
 * the next one.
 */
char *
pretty_format_node_dump(const char *dump)
{
    StringInfoData out;
    initStringInfo(&out);

    IndentedLine line;
    line.out = &out;
    set_level(&line, 0);
    start_line(&line);

    for (const char *p = dump; *p != '\0'; p++) {
        switch (*p) {
            case '{':
                end_line_if_used(&line);
                set_level(&line, line.level + 1);
                start_line(&line);
                line.text[line.length++] = '{';
                break;
            case ':':
                end_line_if_used(&line);
                line.text[line.length++] = ':';
                break;
            case '}':
                /* The closing brace stands at the indentation of the fields it closes. */
                end_line_if_used(&line);
                line.text[line.length++] = '}';
                emit_line(&out, line.text, line.length);
                if (line.level > 0)
                    set_level(&line, line.level - 1);
                start_line(&line);
                while (p[1] == ' ')
                    p++;
                break;
            case ')':
                line.text[line.length++] = ')';
                /* A run of closing parentheses stays on one line. */
                if (p[1] != ')') {
                    end_line(&line);
                    while (p[1] == ' ')
                        p++;
                }
                break;
            default:
                line.text[line.length++] = *p;
                break;
        }
        if (line.length >= LINE_WIDTH)
            end_line(&line);
    }
    if (line.length > 0)
        emit_line(&out, line.text, line.length);
    return out.data;
}

/* ----------------------------------------------------------------
 * Whole trees to standard output and to the log
 * ----------------------------------------------------------------
 */
static void
print_formatted(const void *obj, char *(*format)(const char *))
{
    char *text = nodeToStringForDisplay(obj);
    char *formatted = format(text);
    pfree(text);
    qz_printf("%s\n", formatted);
    pfree(formatted);
    fflush(stdout);
}

void
print(const void *obj)
{
    print_formatted(obj, format_node_dump);
}

void
pprint(const void *obj)
{
    print_formatted(obj, pretty_format_node_dump);
}

void
elog_node_display(int elevel, const char *title, const void *obj, bool pretty)
{
    /* Writing a large tree costs time; skip it when the report would go nowhere. */
    if (!message_level_is_interesting(elevel))
        return;

    char *text = nodeToStringForDisplay(obj);
    char *formatted = pretty ? pretty_format_node_dump(text) : format_node_dump(text);
    pfree(text);
    ereport(elevel, errmsg_internal("%s:", title), errdetail_internal("%s", formatted));
    pfree(formatted);
}

/* ----------------------------------------------------------------
 * Terse printers
 * ----------------------------------------------------------------
 */
void
print_rt(const List *rtable)
{
    qz_printf("resno\trefname  \trelid\tinFromCl\n");
    qz_printf("-----\t---------\t-----\t--------\n");

    int number = 0;
    ListCell *cell;
    foreach (cell, rtable) {
        const RangeTblEntry *rte = (const RangeTblEntry *) lfirst(cell);
        const char *name = rte->eref->aliasname;
        const char *kind = nullptr;

        number++;
        switch (rte->rtekind) {
            case RTE_RELATION:
                qz_printf("%d\t%s\t%u\t%c", number, name, rte->relid, rte->relkind);
                break;
            case RTE_SUBQUERY:
                kind = "[subquery]";
                break;
            case RTE_JOIN:
                kind = "[join]";
                break;
            case RTE_FUNCTION:
                kind = "[rangefunction]";
                break;
            case RTE_ROWSETS:
                kind = "[table function]";
                break;
            case RTE_VALUES:
                kind = "[values list]";
                break;
            case RTE_CTE:
                kind = "[cte]";
                break;
            case RTE_NAMEDTUPLESTORE:
                kind = "[tuplestore]";
                break;
            case RTE_RESULT:
                kind = "[result]";
                break;
            case RTE_GROUP:
                kind = "[group]";
                break;
            default:
                kind = "[unknown rtekind]";
                break;
        }
        if (kind != nullptr)
            qz_printf("%d\t%s\t%s", number, name, kind);
        qz_printf("\t%s\t%s\n", rte->inh ? "inh" : "", rte->inFromCl ? "inFromCl" : "");
    }
}

static void
print_var(const Var *var, const List *rtable)
{
    const char *relation_name;
    const char *column_name;

    switch (var->varno) {
        case INNER_VAR:
            relation_name = "INNER";
            column_name = "?";
            break;
        case OUTER_VAR:
            relation_name = "OUTER";
            column_name = "?";
            break;
        case INDEX_VAR:
            relation_name = "INDEX";
            column_name = "?";
            break;
        default: {
            Assert(var->varno > 0 && var->varno <= list_length(rtable));
            RangeTblEntry *rte = (RangeTblEntry *) list_nth(rtable, var->varno - 1);
            relation_name = rte->eref->aliasname;
            column_name = get_rte_attribute_name(rte, var->varattno);
            break;
        }
    }
    qz_printf("%s.%s", relation_name, column_name);
}

static void
print_const(const Const *constant)
{
    if (constant->constisnull) {
        qz_printf("NULL");
        return;
    }
    Oid output_function;
    bool is_varlena;
    getTypeOutputInfo(constant->consttype, &output_function, &is_varlena);
    char *text = OidOutputFunctionCall(output_function, constant->constvalue);
    qz_printf("%s", text);
    pfree(text);
}

static void
print_op_expr(const OpExpr *expr, const List *rtable)
{
    char *name = get_opname(expr->opno);
    const char *shown = name != nullptr ? name : "(invalid operator)";

    if (list_length(expr->args) > 1) {
        print_expr((const Node *) linitial(expr->args), rtable);
        qz_printf(" %s ", shown);
        print_expr((const Node *) list_nth(expr->args, 1), rtable);
    } else {
        qz_printf("%s ", shown);
        print_expr(expr->args != NIL ? (const Node *) linitial(expr->args) : nullptr, rtable);
    }
    if (name != nullptr)
        pfree(name);
}

static void
print_func_expr(const FuncExpr *expr, const List *rtable)
{
    char *name = get_func_name(expr->funcid);
    qz_printf("%s(", name != nullptr ? name : "(invalid function)");
    ListCell *cell;
    foreach (cell, expr->args) {
        print_expr((const Node *) lfirst(cell), rtable);
        if (list_cell_number(expr->args, cell) < list_length(expr->args) - 1)
            qz_printf(",");
    }
    qz_printf(")");
    if (name != nullptr)
        pfree(name);
}

void
print_expr(const Node *expr, const List *rtable)
{
    if (expr == nullptr) {
        qz_printf("<>");
        return;
    }
    switch (nodeTag(expr)) {
        case T_Var:
            print_var((const Var *) expr, rtable);
            break;
        case T_Const:
            print_const((const Const *) expr);
            break;
        case T_OpExpr:
            print_op_expr((const OpExpr *) expr, rtable);
            break;
        case T_FuncExpr:
            print_func_expr((const FuncExpr *) expr, rtable);
            break;
        default:
            qz_printf("unknown expr");
            break;
    }
}

void
print_pathkeys(const List *pathkeys, const List *rtable)
{
    qz_printf("(");
    ListCell *cell;
    foreach (cell, pathkeys) {
        const PathKey *pathkey = (const PathKey *) lfirst(cell);
        /* A class merged into another is shown as the class that absorbed it. */
        const EquivalenceClass *eclass = pathkey->pk_eclass;
        while (eclass->ec_merged_into != nullptr)
            eclass = eclass->ec_merged_into;

        qz_printf("(");
        ListCell *member_cell;
        foreach (member_cell, eclass->ec_members) {
            if (list_cell_number(eclass->ec_members, member_cell) > 0)
                qz_printf(", ");
            print_expr(((const EquivalenceMember *) lfirst(member_cell))->em_expr, rtable);
        }
        qz_printf(")");
        if (list_cell_number(pathkeys, cell) < list_length(pathkeys) - 1)
            qz_printf(", ");
    }
    qz_printf(")\n");
}

void
print_tl(const List *tlist, const List *rtable)
{
    qz_printf("(\n");
    ListCell *cell;
    foreach (cell, tlist) {
        const TargetEntry *entry = (const TargetEntry *) lfirst(cell);

        qz_printf("\t%d %s\t", entry->resno, entry->resname != nullptr ? entry->resname : "<null>");
        if (entry->ressortgroupref != 0)
            qz_printf("(%u):\t", entry->ressortgroupref);
        else
            qz_printf("    :\t");
        print_expr((const Node *) entry->expr, rtable);
        qz_printf("\n");
    }
    qz_printf(")\n");
}
