#!/usr/bin/env python3
"""Checks rules that every source file of the tree keeps.

- Text is formatted with the system's own printf family (qz_snprintf and relatives), never
  the C library's: the two differ in positional arguments, "%m" and special values. A line
  that must call the C library (the formatting engine itself, for floating-point digits)
  carries the marker "libc-format-ok" in a comment.

- Sources speak for themselves: no file, tests included, refers to the design documents,
  neither to their numbering of chapters and sections ("piece-NN", "Part N.NNN") nor to
  their sections by name; comments and test names say what the system does, in its own
  words.

Usage: check_sources.py <source root>; exits 1 and lists the offending lines on failure.
"""
import os
import re
import sys

LIBC_FORMAT = re.compile(
    r'(?<![\w.>:])(printf|fprintf|sprintf|snprintf|vsnprintf|vsprintf|vfprintf|vprintf|'
    r'asprintf|vasprintf|dprintf|vdprintf)\s*\(')
DOCUMENT_REFERENCE = re.compile(
    r'\bpiece-[0-9]+|\bPart [0-9]+\.[0-9]+'
    r'|\b(?:[Aa]|[Tt]he|[Tt]his|[Tt]hat|[Ee]ach|[Ee]very|[Ii]ts|[Oo]ther|[Tt]hese|[Tt]hose'
    r'|[Ww]hich|[Ll]ater|[Ee]arlier)\s+Parts?\b'
    r'|\bParts?\s+(?:that|which|says?|gives?|speaks?|specif(?:y|ies)|describes?|asks?)\b'
    r'|\b[Tt]he spec\b')
SCANNED_DIRECTORIES = ["src", "contrib", "cmake", "bench", "scripts"]
EXTENSIONS = (".cpp", ".h", ".c", ".py", ".cmake", ".txt", ".dat", ".in", ".inc", ".y", ".l")
# Tests may format with the C library; they keep every other rule.
LIBC_FORMAT_EXEMPT_DIRECTORIES = {"test"}


def strip_comments_and_strings(line, in_block_comment):
    """Returns the code part of a line (comments and string literals blanked)."""
    result = []
    i = 0
    while i < len(line):
        if in_block_comment:
            end = line.find("*/", i)
            if end < 0:
                return "".join(result), True
            i = end + 2
            in_block_comment = False
            continue
        if line.startswith("/*", i):
            in_block_comment = True
            i += 2
            continue
        if line.startswith("//", i):
            break
        if line[i] == '"':
            j = i + 1
            while j < len(line) and line[j] != '"':
                j += 2 if line[j] == "\\" else 1
            result.append('""')
            i = j + 1
            continue
        result.append(line[i])
        i += 1
    return "".join(result), in_block_comment


def check_file(path, problems, may_format_with_libc):
    in_block_comment = False
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.readlines()
    for number, line in enumerate(lines, 1):
        if DOCUMENT_REFERENCE.search(line):
            problems.append(f"{path}:{number}: refers to a design document: "
                            f"{line.strip()}")
        if may_format_with_libc or not path.endswith((".cpp", ".h", ".c")):
            continue
        code, in_block_comment = strip_comments_and_strings(line, in_block_comment)
        if "libc-format-ok" in line:
            continue
        if LIBC_FORMAT.search(code):
            problems.append(f"{path}:{number}: C library printf family: {line.strip()}")


def main():
    root = sys.argv[1]
    problems = []
    for top in SCANNED_DIRECTORIES:
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            parts = set(os.path.relpath(directory, root).split(os.sep))
            exempt = bool(parts & LIBC_FORMAT_EXEMPT_DIRECTORIES)
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    check_file(os.path.join(directory, name), problems, exempt)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
