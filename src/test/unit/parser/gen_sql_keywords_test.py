#!/usr/bin/env python3
"""Checks of the SQL keyword generator (src/tools/gen_sql_keywords.py).

1. Malformed keyword lists are refused with the offending line.
2. A grammar template whose precedence declarations name an undeclared symbol is refused:
   bison would take such a name for a new token that the scanner never returns.
3. The real list and grammar template go through, and every keyword ends up in exactly one
   category rule of the grammar.

Usage: gen_sql_keywords_test.py <source root>
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
GENERATOR = os.path.join(ROOT, "src/tools/gen_sql_keywords.py")
LIST = os.path.join(ROOT, "src/include/parser/kwlist.txt")
TEMPLATE = os.path.join(ROOT, "src/backend/parser/gram.y")

BAD_LISTS = [
    ("abort ABORT unreserved bare\nabc ABC unreserved\n",
     ":2: expected keyword, token, category and label"),
    ("b B unreserved bare\na A unreserved bare\n", ":2: keyword \"a\" is out of order"),
    ("a A unreserved bare\na A2 unreserved bare\n", ":2: keyword \"a\" is out of order"),
    ("Ab AB unreserved bare\n", ":1: keyword \"Ab\" is not a lower-case word"),
    ("a A_X unreserved bare\n", ":1: token \"A_X\" is not the keyword in capitals"),
    ("a A sometimes bare\n", ":1: unknown category \"sometimes\""),
    ("a A reserved maybe\n", ":1: label must be \"bare\" or \"as\""),
    ("# only a comment\n", "no keywords"),
]

TEMPLATE_TEXT = """%token IDENTIFIER
@keyword_tokens@
%nonassoc {symbols}
%%
start: IDENTIFIER ;
@keyword_rules@
%%
"""


def run(arguments):
    return subprocess.run([sys.executable, GENERATOR] + arguments, capture_output=True,
                          text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        list_path = os.path.join(work, "kwlist.txt")
        out_path = os.path.join(work, "out.h")
        for text, expected in BAD_LISTS:
            with open(list_path, "w") as f:
                f.write(text)
            result = run([list_path, "--categories", out_path])
            if result.returncode == 0 or expected not in result.stderr:
                failures.append("list %r: expected %r, got %r" % (text, expected, result.stderr))

        with open(list_path, "w") as f:
            f.write("abort ABORT_P unreserved bare\nselect SELECT reserved as\n")
        template_path = os.path.join(work, "gram.y")
        for symbols, expected in (("SELECT ABORT_P IDENTIFIER", None),
                                  ("SELECT ABORTT", "precedence symbol \"ABORTT\"")):
            with open(template_path, "w") as f:
                f.write(TEMPLATE_TEXT.format(symbols=symbols))
            result = run([list_path, "--grammar", template_path, out_path])
            if expected is None and result.returncode != 0:
                failures.append("template with %s refused: %s" % (symbols, result.stderr))
            if expected is not None and (result.returncode == 0 or expected not in result.stderr):
                failures.append("template with %s: expected %r, got %r"
                                % (symbols, expected, result.stderr))

        grammar = os.path.join(work, "real.y")
        result = run([LIST, "--grammar", TEMPLATE, grammar])
        if result.returncode != 0:
            failures.append("the real grammar is refused: %s" % result.stderr)
        else:
            with open(grammar) as f:
                text = f.read()
            tokens = [line.split()[1] for line in open(LIST)
                      if line.strip() and not line.startswith("#")]
            counts = {}
            for rule in ("unreserved_keyword", "col_name_keyword", "type_func_name_keyword",
                         "reserved_keyword"):
                body = re.search(r"^%s:\n(.*?)^        ;" % rule, text, re.M | re.S).group(1)
                for token in re.findall(r"[A-Z][A-Z0-9_]*", body):
                    counts[token] = counts.get(token, 0) + 1
            for token in tokens:
                if counts.get(token) != 1:
                    failures.append("keyword token %s is in %s category rules"
                                    % (token, counts.get(token, 0)))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
