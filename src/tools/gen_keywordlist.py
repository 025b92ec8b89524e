#!/usr/bin/env python3
"""Writes a keyword list and its perfect hash function as a C++ header.

Input: a keyword list file, one keyword per line, in lower case and ascending byte order.
Text after the keyword on the same line (further columns such as a category) is left to
other generators that read the same file; '#' starts a comment line; blank lines are
skipped.

Output: a header meant to be included by exactly one source file. It defines the
concatenated keyword texts, their 16-bit offsets, the hash function and
`const KeywordList <name>` (external linkage) for common/kwlookup.h.

The hash function folds case by OR-ing 0x20 into every byte and computes two multiplicative
hashes of the folded bytes in unsigned 32-bit arithmetic (one from 0 with multiplier 257,
one from 1 with multiplier 127). Each, modulo the table size, names a vertex of a graph in
which every keyword is an edge. When that graph has no cycle, the table values can be
chosen so that the two entries of each keyword's edge add up to its index (modulo 2^16,
as the generated code adds them); the table size grows from 2n + 1 until the graph is
acyclic.

Usage: gen_keywordlist.py --varname NAME --output HEADER LISTFILE
"""

import argparse
import collections
import os
import sys

MULTIPLIERS = ((257, 0), (127, 1))  # (multiplier, starting value) of the two hashes
MAX_TOTAL_TEXT = 65536  # offsets are 16-bit


class ListError(Exception):
    pass


def read_keywords(path):
    keywords = []
    with open(path, encoding="ascii") as source:
        for number, line in enumerate(source, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            keyword = stripped.split()[0]
            where = "%s:%d" % (path, number)
            if any(not ("!" <= ch <= "~") or ch in "\"\\" for ch in keyword):
                raise ListError("%s: keyword \"%s\" has a character that is not allowed"
                                % (where, keyword))
            if keyword != keyword.lower():
                raise ListError("%s: keyword \"%s\" is not in lower case" % (where, keyword))
            if keywords and keyword.encode() <= keywords[-1].encode():
                raise ListError("%s: keyword \"%s\" is out of order or repeated"
                                % (where, keyword))
            keywords.append(keyword)
    return keywords


def folded_hashes(keyword):
    values = []
    for multiplier, start in MULTIPLIERS:
        value = start
        for byte in keyword.encode():
            value = (value * multiplier + (byte | 0x20)) & 0xFFFFFFFF
        values.append(value)
    return values


def assign_table(hashes, size):
    """Table values for a graph of `size` vertices, or None when the graph has a cycle."""
    parent = list(range(size))

    def find(vertex):
        while parent[vertex] != vertex:
            parent[vertex] = parent[parent[vertex]]
            vertex = parent[vertex]
        return vertex

    neighbours = collections.defaultdict(list)
    for index, (first, second) in enumerate(hashes):
        u, v = first % size, second % size
        root_u, root_v = find(u), find(v)
        if root_u == root_v:  # also catches u == v and repeated edges
            return None
        parent[root_u] = root_v
        neighbours[u].append((v, index))
        neighbours[v].append((u, index))

    table = [None] * size
    for start in range(size):
        if table[start] is not None:
            continue
        table[start] = 0
        queue = collections.deque([start])
        while queue:
            u = queue.popleft()
            for v, index in neighbours[u]:
                if table[v] is None:
                    table[v] = (index - table[u]) & 0xFFFF
                    queue.append(v)
    return [value - 0x10000 if value >= 0x8000 else value for value in table]


def build_table(keywords):
    folded = [keyword.encode() for keyword in keywords]
    folded = [bytes(b | 0x20 for b in text) for text in folded]
    if len(set(folded)) != len(folded):
        raise ListError("two keywords are equal once 0x20 is OR-ed into every byte")
    hashes = [folded_hashes(keyword) for keyword in keywords]
    size = 2 * len(keywords) + 1
    limit = 64 * len(keywords) + 1024
    while size <= limit:
        table = assign_table(hashes, size)
        if table is not None:
            return table
        size += 1
    raise ListError("no perfect hash found up to a table of %d entries" % limit)


def c_string_lines(keywords):
    return ["    \"%s\\0\"" % keyword for keyword in keywords]


def render(keywords, table, varname, source_name):
    offsets = []
    offset = 0
    for keyword in keywords:
        offsets.append(offset)
        offset += len(keyword) + 1
    if offset > MAX_TOTAL_TEXT:
        raise ListError("the keyword texts need %d bytes; offsets are 16-bit" % offset)

    guard = "KWLIST_%s_D_H" % varname.upper()
    max_length = max((len(keyword) for keyword in keywords), default=0)
    lines = [
        "/* Generated by src/tools/gen_keywordlist.py from %s; do not edit. */" % source_name,
        "#ifndef %s" % guard,
        "#define %s" % guard,
        "",
        "#include \"common/kwlookup.h\"",
        "",
        "static const char %s_kw_string[] =" % varname,
    ]
    lines += c_string_lines(keywords) or ["    \"\""]
    lines[-1] += ";"
    lines += ["", "static const uint16 %s_kw_offsets[] = {" % varname]
    for row in range(0, len(offsets), 10):
        lines.append("    %s," % ", ".join(str(value) for value in offsets[row:row + 10]))
    if not offsets:
        lines.append("    0,")
    lines += [
        "};",
        "",
        "static int",
        "%s_hash_func(const void *key, size_t keylen)" % varname,
        "{",
        "    static const int16 table[%d] = {" % len(table),
    ]
    for row in range(0, len(table), 12):
        lines.append("        %s," % ", ".join(str(value) for value in table[row:row + 12]))
    lines += [
        "    };",
        "    const unsigned char *k = (const unsigned char *) key;",
        "    uint32 a = %d;" % MULTIPLIERS[0][1],
        "    uint32 b = %d;" % MULTIPLIERS[1][1],
        "",
        "    while (keylen--) {",
        "        const unsigned char c = *k++ | 0x20;",
        "",
        "        a = a * %d + c;" % MULTIPLIERS[0][0],
        "        b = b * %d + c;" % MULTIPLIERS[1][0],
        "    }",
        "    return (uint16) (table[a %% %d] + table[b %% %d]);" % (len(table), len(table)),
        "}",
        "",
        "extern const KeywordList %s;" % varname,
        "const KeywordList %s = {" % varname,
        "    %s_kw_string," % varname,
        "    %s_kw_offsets," % varname,
        "    %s_hash_func," % varname,
        "    %d," % len(keywords),
        "    %d," % max_length,
        "};",
        "",
        "#endif /* %s */" % guard,
        "",
    ]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varname", required=True, help="C name of the KeywordList")
    parser.add_argument("--output", required=True, help="header to write")
    parser.add_argument("listfile", help="keyword list file")
    args = parser.parse_args(argv[1:])

    try:
        keywords = read_keywords(args.listfile)
        table = build_table(keywords)
        text = render(keywords, table, args.varname, os.path.basename(args.listfile))
    except ListError as error:
        sys.stderr.write("gen_keywordlist.py: %s\n" % error)
        return 1

    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="ascii", newline="\n") as output:
        output.write(text)
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
