/*
 * node_reader_fuzz_test.cpp
 *    A bounded mutation fuzz of the node-text reader: valid texts (every readable node type
 *    populated by the fixture, every kind of range-table entry, constants of every shape) are
 *    changed item by item and token by token, read, and what reads without an ERROR is
 *    copied, compared and written back. Every step must end in a result or an ERROR: a crash,
 *    a failed assertion or a sanitizer report fails the test program. The seed is fixed, so a
 *    failure reproduces; the run stops at its count or its time limit, whichever comes first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "nodes/expr_nodes.h"
#include "nodes/nodedefs_all.h"
#include "nodes/query_nodes.h"
#include "utils/memutils.h"
#include "node_fixture.h"
#include "node_test_support.h"

namespace {

/* One token of a text: where it starts and how long it is. */
struct Token
{
    size_t start;
    size_t length;
};

/* The tokens of a text as the reader splits them (a backslash protects the next character). */
std::vector<Token> tokens_of(const std::string &text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            i++;
            continue;
        }
        size_t start = i;
        if (c == '(' || c == ')' || c == '{' || c == '}') {
            i++;
        } else {
            while (i < text.size() && (text[i] == '\0' || strchr(" \t\n(){}", text[i]) == nullptr))
                i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
        }
        tokens.push_back({start, i - start});
    }
    return tokens;
}

/* The end of the item that starts at token index: a bracketed item up to its match. */
size_t item_end(const std::string &text, const std::vector<Token> &tokens, size_t index)
{
    char open = text[tokens[index].start];
    if (tokens[index].length != 1 || (open != '(' && open != '{'))
        return tokens[index].start + tokens[index].length;
    int depth = 0;
    for (size_t i = index; i < tokens.size(); i++) {
        char c = text[tokens[i].start];
        if (tokens[i].length == 1 && (c == '(' || c == '{'))
            depth++;
        else if (tokens[i].length == 1 && (c == ')' || c == '}') && --depth == 0)
            return tokens[i].start + 1;
    }
    return text.size();
}

/* Values that stand for a field of another kind, or for an edge of a field's range. */
const char *const stand_ins[] = {
    "<>", "0", "-1", "-2", "1", "8", "9", "2147483648", "true", "false", "\"abc\"", "\"\"",
    "()", "(1 2)", "(i 1)", "(o 1)", "(x 1)", "(b)", "(b 1)", "b101", "1.5", "nan", "inf",
    "{ALIAS :aliasname a :colnames <>}", "[", "]", "0 [ ]", "1 [ 0 ]",
};

class Mutator
{
public:
    Mutator(const std::vector<std::string> &corpus, uint32 seed) : corpus(corpus), random(seed) {}

    std::string mutate(std::string text)
    {
        int changes = 1 + (int) (random() % 3);
        for (int i = 0; i < changes; i++)
            text = mutate_once(text);
        return text;
    }

private:
    size_t below(size_t bound) { return bound == 0 ? 0 : random() % bound; }

    /* A whole item of some text of the corpus. */
    std::string item_of_corpus()
    {
        const std::string &text = corpus[below(corpus.size())];
        std::vector<Token> tokens = tokens_of(text);
        size_t index = below(tokens.size());
        size_t start = tokens[index].start;
        return text.substr(start, item_end(text, tokens, index) - start);
    }

    /* A token that follows a field's name: the start of the field's value. */
    size_t field_value(const std::string &text, const std::vector<Token> &tokens)
    {
        std::vector<size_t> values;
        for (size_t i = 1; i < tokens.size(); i++) {
            if (text[tokens[i - 1].start] == ':')
                values.push_back(i);
        }
        return values.empty() ? below(tokens.size()) : values[below(values.size())];
    }

    std::string mutate_once(const std::string &text)
    {
        std::vector<Token> tokens = tokens_of(text);
        if (tokens.empty())
            return item_of_corpus();
        /* Most changes hit a field's value, where a value of the wrong kind is misread. */
        size_t index = random() % 4 != 0 ? field_value(text, tokens) : below(tokens.size());
        size_t start = tokens[index].start;
        size_t end = item_end(text, tokens, index);
        std::string before = text.substr(0, start);
        std::string after = text.substr(end);
        std::string item = text.substr(start, end - start);

        switch (random() % 7) {
            case 0: /* another item of the corpus in its place */
                return before + item_of_corpus() + after;
            case 1: /* a value of another kind, or at a range's edge */
                return before + stand_ins[below(lengthof(stand_ins))] + after;
            case 2: /* the item left out */
                return before + after;
            case 3: /* the item twice */
                return before + item + " " + item + after;
            case 4: { /* one character changed */
                static const char characters[] = " (){}<>\"\\:-0123456789abtx";
                std::string changed = text;
                changed[below(changed.size())] = characters[below(sizeof(characters) - 1)];
                return changed;
            }
            case 5: /* cut short */
                return text.substr(0, below(text.size()));
            default: { /* two items exchanged */
                size_t other = below(tokens.size());
                if (tokens[other].start < end)
                    return before + item + item + after;
                size_t other_end = item_end(text, tokens, other);
                std::string second = text.substr(tokens[other].start,
                                                 other_end - tokens[other].start);
                return before + second + text.substr(end, tokens[other].start - end) + item +
                       text.substr(other_end);
            }
        }
    }

    const std::vector<std::string> &corpus;
    std::mt19937 random;
};

/* The valid texts the mutations start from. */
std::vector<std::string> valid_texts(void)
{
    std::vector<std::string> texts;
    for (NodeTag tag : node_fixture_readable_tags())
        texts.push_back(nodeToString(node_fixture_build(tag)));
    for (int kind = RTE_RELATION; kind <= RTE_GROUP; kind++)
        texts.push_back(nodeToString(node_fixture_rte(kind)));
    for (int kind = AEXPR_OP; kind <= AEXPR_NOT_BETWEEN_SYM; kind++)
        texts.push_back(nodeToString(node_fixture_a_expr(kind)));

    static const unsigned char varlena[] = {28, 0, 0, 0, 0xff, 0x80, 0x7f};
    struct
    {
        int32 constlen;
        bool byval;
        Datum value;
    } consts[] = {
        {4, true, Int32GetDatum(-42)},
        {8, true, Int64GetDatum(INT64_MIN)},
        {-1, false, PointerGetDatum(varlena)},
        {-2, false, CStringGetDatum("a b")},
        {7, false, PointerGetDatum(varlena)},
    };
    for (auto &c : consts) {
        Const *node = makeNode(Const);
        node->consttype = 25;
        node->constlen = c.constlen;
        node->constbyval = c.byval;
        node->constvalue = c.value;
        texts.push_back(nodeToString(node));
    }
    return texts;
}

/* Reads the text; what reads is copied, compared with its copy and written back. */
void read_and_use(const std::string &text)
{
    void *read = stringToNode(text.c_str());
    if (read == nullptr)
        return;
    void *copy = copyObjectImpl(read);
    (void) equal(read, copy);
    (void) nodeToString(read);
}

TEST(NodeReaderFuzz, MutatedTextsEndInANodeOrAnError)
{
    const int mutations = 8000;
    const auto time_limit = std::chrono::seconds(10);

    node_fixture_register_providers();
    MemoryContext fuzz_context =
        AllocSetContextCreate(CurrentMemoryContext, "node reader fuzz", MEMCTX_SIZES_DEFAULT);
    MemoryContext caller_context = MemoryContextSwitchTo(fuzz_context);
    std::vector<std::string> corpus = valid_texts();
    Mutator mutator(corpus, 20260613);

    auto started = std::chrono::steady_clock::now();
    int done = 0, read_back = 0;
    for (; done < mutations && std::chrono::steady_clock::now() - started < time_limit; done++) {
        std::string text = mutator.mutate(corpus[done % corpus.size()]);
        MemoryContext case_context =
            AllocSetContextCreate(fuzz_context, "fuzz case", MEMCTX_SIZES_DEFAULT);
        MemoryContextSwitchTo(case_context);
        RaisedError error = catch_error([&] { read_and_use(text); });
        MemoryContextSwitchTo(fuzz_context);
        MemoryContextDelete(case_context);
        if (!error.raised)
            read_back++;
        /*
         * A text that reads must also copy and write back; the reader's own errors are all
         * internal errors (or the stack-depth and registry errors).
         */
        else if (error.sqlstate != ERRCODE_INTERNAL_ERROR &&
                 error.sqlstate != ERRCODE_STATEMENT_TOO_COMPLEX &&
                 error.sqlstate != ERRCODE_UNDEFINED_OBJECT)
            ADD_FAILURE() << error.message << "\n" << text;
    }
    MemoryContextSwitchTo(caller_context);
    MemoryContextDelete(fuzz_context);

    /* The mutations must leave some texts readable, or the later steps were never run. */
    EXPECT_GT(done, 0);
    EXPECT_GT(read_back, done / 20) << "of " << done;
}

} // namespace
