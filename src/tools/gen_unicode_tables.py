#!/usr/bin/env python3
"""Writes the tables of the Unicode character services as four C++ sources.

Inputs, in this order, from the Unicode Character Database:
  UnicodeData.txt              categories, combining classes, decompositions, simple cases
  DerivedCoreProperties.txt    Alphabetic, Lowercase, Uppercase, Cased, Case_Ignorable
  PropList.txt                 White_Space, Hex_Digit, Join_Control
  SpecialCasing.txt            full case mappings (unconditional and Final_Sigma only)
  CaseFolding.txt              simple (C, S) and full (F) case folding
  DerivedNormalizationProps.txt  Full_Composition_Exclusion, NFC_QC, NFKC_QC

The SASLprep ranges are the stringprep tables (non-ASCII spaces, characters mapped to
nothing, prohibited output, unassigned code points, bidirectional R/AL and L). They are
fixed to Unicode 3.2 and are taken from Python's standard module `stringprep`, which
computes them from the Unicode 3.2 database the standard library carries for that purpose.

Outputs (written into OUTPUT_DIR; layout in src/include/common/unicode_tables.h):
  unicode_category_table.cpp   ASCII table, category ranges, property ranges
  unicode_case_table.cpp       case maps, special casing, sparse case index
  unicode_norm_table.cpp       decompositions, recomposition pairs, quick checks, hashes
  saslprep_table.cpp           the stringprep ranges

Any malformed line is refused with its file and line; so is data that breaks an invariant
the services rely on (for example a decomposition of an ASCII character).

Usage: gen_unicode_tables.py OUTPUT_DIR UNICODE_DATA DERIVED_CORE_PROPERTIES PROP_LIST
                             SPECIAL_CASING CASE_FOLDING DERIVED_NORMALIZATION_PROPS
"""

import os
import re
import sys

import perfect_hash

MAX_CODE_POINT = 0x10FFFF

# Category numbers; 0 (Cn) is the category of every code point that is not listed.
CATEGORIES = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs",
              "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc",
              "Sk", "So", "Pi", "Pf"]
CATEGORY_NUMBER = {name: number for number, name in enumerate(CATEGORIES)}

CORE_PROPERTIES = ["Alphabetic", "Lowercase", "Uppercase", "Cased", "Case_Ignorable"]
LIST_PROPERTIES = ["White_Space", "Hex_Digit", "Join_Control"]

# ASCII table bits, as in common/unicode_tables.h.
ASCII_PROPERTY_BITS = [("Alphabetic", 0x01), ("Lowercase", 0x02), ("Uppercase", 0x04),
                       ("Cased", 0x08), ("Case_Ignorable", 0x10), ("White_Space", 0x20),
                       ("Join_Control", 0x40), ("Hex_Digit", 0x80)]
RANGE_PROPERTIES = [("unicode_alphabetic", "Alphabetic"), ("unicode_lowercase", "Lowercase"),
                    ("unicode_uppercase", "Uppercase"),
                    ("unicode_case_ignorable", "Case_Ignorable"),
                    ("unicode_white_space", "White_Space"), ("unicode_hex_digit", "Hex_Digit"),
                    ("unicode_join_control", "Join_Control")]

CASE_KINDS = ["lower", "title", "upper", "fold"]
FINAL_SIGMA = 1
MAX_SPECIAL_LENGTH = 3
# A run of code points without case mappings longer than this starts a new slice of the
# sparse case index (each slot costs two bytes, each slice twelve and a comparison).
CASE_INDEX_GAP = 256

DECOMP_COMPAT = 0x20
DECOMP_INLINE = 0x40
DECOMP_NO_COMPOSE = 0x80
DECOMP_MAX_SIZE = 0x1F


class DataError(Exception):
    pass


def data_lines(path):
    """Yields (where, fields) for each data line: comment removed, fields split on ';'."""
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            text = line.split("#", 1)[0].strip()
            if text:
                yield "%s:%d" % (path, number), [field.strip() for field in text.split(";")]


def parse_code(text, where):
    if not re.fullmatch(r"[0-9A-Fa-f]{4,6}", text):
        raise DataError("%s: \"%s\" is not a code point" % (where, text))
    code = int(text, 16)
    if code > MAX_CODE_POINT:
        raise DataError("%s: code point %s is above U+10FFFF" % (where, text))
    return code


def parse_range(text, where):
    if ".." in text:
        first_text, last_text = text.split("..", 1)
        first, last = parse_code(first_text, where), parse_code(last_text, where)
        if first > last:
            raise DataError("%s: range %s ends before it starts" % (where, text))
        return first, last
    code = parse_code(text, where)
    return code, code


def parse_sequence(text, where):
    return [parse_code(part, where) for part in text.split()]


def expect_fields(fields, count, where, at_least=False):
    if len(fields) < count or (not at_least and len(fields) != count):
        raise DataError("%s: %d fields expected, found %d" % (where, count, len(fields)))


class UnicodeData:
    """The per-code-point columns of UnicodeData.txt that the services use."""

    def __init__(self):
        self.category = bytearray(MAX_CODE_POINT + 1)  # 0 (Cn) where not listed
        self.combining_class = {}
        self.decomposition = {}  # code -> (is_compatibility, [code points])
        self.simple = {kind: {} for kind in ("lower", "title", "upper")}


def read_unicode_data(path):
    data = UnicodeData()
    previous = -1
    range_start = None
    for where, fields in data_lines(path):
        expect_fields(fields, 15, where)
        code = parse_code(fields[0], where)
        if code <= previous:
            raise DataError("%s: U+%04X is out of order or repeated" % (where, code))
        previous = code
        name, category = fields[1], fields[2]
        if category not in CATEGORY_NUMBER or category == "Cn":
            raise DataError("%s: unknown general category \"%s\"" % (where, category))
        if not re.fullmatch(r"[0-9]{1,3}", fields[3]) or int(fields[3]) > 254:
            raise DataError("%s: bad canonical combining class \"%s\"" % (where, fields[3]))
        combining_class = int(fields[3])

        if name.endswith(", First>"):
            if range_start is not None:
                raise DataError("%s: range start inside another range" % where)
            range_start = (code, name[:-len(", First>")], category)
            continue
        if name.endswith(", Last>"):
            if range_start is None or range_start[1] != name[:-len(", Last>")]:
                raise DataError("%s: range end without its start" % where)
            if range_start[2] != category:
                raise DataError("%s: range ends with another category" % where)
            first = range_start[0]
            range_start = None
        else:
            if range_start is not None:
                raise DataError("%s: range start not followed by its end" % where)
            first = code
        for point in range(first, code + 1):
            data.category[point] = CATEGORY_NUMBER[category]
        if first != code:
            if combining_class or fields[5] or any(fields[12:15]):
                raise DataError("%s: a range carries per-character data" % where)
            continue

        if combining_class:
            data.combining_class[code] = combining_class
        if fields[5]:
            text = fields[5]
            compatibility = text.startswith("<")
            if compatibility:
                tag_end = text.find(">")
                if tag_end < 0:
                    raise DataError("%s: unterminated decomposition tag" % where)
                text = text[tag_end + 1:]
            sequence = parse_sequence(text, where)
            if not sequence:
                raise DataError("%s: empty decomposition" % where)
            if len(sequence) > DECOMP_MAX_SIZE:
                raise DataError("%s: decomposition of %d code points" % (where, len(sequence)))
            data.decomposition[code] = (compatibility, sequence)
        for kind, column in (("upper", 12), ("lower", 13), ("title", 14)):
            if fields[column]:
                data.simple[kind][code] = parse_code(fields[column], where)
    if range_start is not None:
        raise DataError("%s: range start at end of file" % path)
    return data


def read_properties(path, wanted):
    """{name: set of code points} for the wanted binary properties of a property file."""
    result = {name: set() for name in wanted}
    for where, fields in data_lines(path):
        expect_fields(fields, 2, where, at_least=True)
        first, last = parse_range(fields[0], where)
        if fields[1] in result:
            expect_fields(fields, 2, where)
            result[fields[1]].update(range(first, last + 1))
    for name, points in result.items():
        if not points:
            raise DataError("%s: property %s is missing" % (path, name))
    return result


def read_special_casing(path):
    """{code: (condition, {kind: sequence})}: unconditional and Final_Sigma rules only."""
    rules = {}
    for where, fields in data_lines(path):
        # lower; title; upper; [conditions;] and the empty field after the last ';'
        if fields and fields[-1] == "":
            fields = fields[:-1]
        if len(fields) not in (4, 5):
            raise DataError("%s: 4 or 5 fields expected, found %d" % (where, len(fields)))
        code = parse_code(fields[0], where)
        conditions = fields[4].split() if len(fields) == 5 else []
        if any(re.fullmatch(r"[a-z]{2,3}", condition) for condition in conditions):
            continue  # language-specific rules are not carried
        if conditions == ["Final_Sigma"]:
            condition = FINAL_SIGMA
        elif not conditions:
            condition = 0
        else:
            raise DataError("%s: unknown casing condition \"%s\"" % (where, fields[4]))
        mapping = {}
        for kind, column in (("lower", 1), ("title", 2), ("upper", 3)):
            sequence = parse_sequence(fields[column], where)
            if not 1 <= len(sequence) <= MAX_SPECIAL_LENGTH:
                raise DataError("%s: a mapping of %d code points" % (where, len(sequence)))
            mapping[kind] = sequence
        if code in rules:
            raise DataError("%s: a second rule for U+%04X" % (where, code))
        rules[code] = (condition, mapping)
    return rules


def read_case_folding(path):
    """(simple: {code: code}, full: {code: sequence}); Turkic (T) foldings are skipped."""
    simple, full = {}, {}
    for where, fields in data_lines(path):
        if fields and fields[-1] == "":
            fields = fields[:-1]
        expect_fields(fields, 3, where)
        code = parse_code(fields[0], where)
        status = fields[1]
        sequence = parse_sequence(fields[2], where)
        if status in ("C", "S"):
            if len(sequence) != 1:
                raise DataError("%s: a simple folding must be one code point" % where)
            if code in simple:
                raise DataError("%s: a second simple folding for U+%04X" % (where, code))
            simple[code] = sequence[0]
        elif status == "F":
            if not 1 <= len(sequence) <= MAX_SPECIAL_LENGTH:
                raise DataError("%s: a folding of %d code points" % (where, len(sequence)))
            full[code] = sequence
        elif status != "T":
            raise DataError("%s: unknown folding status \"%s\"" % (where, status))
    return simple, full


def read_normalization_props(path):
    """(full composition exclusions, {code: 'N'|'M'} for NFC_QC, the same for NFKC_QC)."""
    exclusions = set()
    quick_checks = {"NFC_QC": {}, "NFKC_QC": {}}
    for where, fields in data_lines(path):
        expect_fields(fields, 2, where, at_least=True)
        first, last = parse_range(fields[0], where)
        if fields[1] == "Full_Composition_Exclusion":
            expect_fields(fields, 2, where)
            exclusions.update(range(first, last + 1))
        elif fields[1] in quick_checks:
            expect_fields(fields, 3, where)
            if fields[2] not in ("N", "M"):
                raise DataError("%s: quick-check value \"%s\"" % (where, fields[2]))
            for point in range(first, last + 1):
                quick_checks[fields[1]][point] = fields[2]
    if not exclusions or not all(quick_checks.values()):
        raise DataError("%s: composition exclusions or quick checks are missing" % path)
    return exclusions, quick_checks["NFC_QC"], quick_checks["NFKC_QC"]


def read_version(path):
    with open(path, encoding="utf-8") as source:
        match = re.search(r"-([0-9]+\.[0-9]+\.[0-9]+)\.txt", source.readline())
    return match.group(1) if match else "unknown"


# ------------------------------------------------------------------------------------------
# Table construction
# ------------------------------------------------------------------------------------------

def runs(points):
    """Maximal runs of consecutive code points of a sorted iterable, as (first, last)."""
    result = []
    for point in points:
        if result and result[-1][1] == point - 1:
            result[-1] = (result[-1][0], point)
        else:
            result.append((point, point))
    return result


def category_ranges(data):
    result = []  # [first, last, category]
    category = data.category
    for point in range(0x80, MAX_CODE_POINT + 1):
        value = category[point]
        if value == 0:
            continue
        if result and result[-1][1] == point - 1 and result[-1][2] == value:
            result[-1][1] = point
        else:
            result.append([point, point, value])
    return result


def check_cased_rule(data, properties):
    """The services compute Cased as Lt, Lowercase or Uppercase; the data must agree."""
    lt = CATEGORY_NUMBER["Lt"]
    computed = {point for point in range(MAX_CODE_POINT + 1) if data.category[point] == lt}
    computed |= properties["Lowercase"] | properties["Uppercase"]
    if computed != properties["Cased"]:
        different = sorted(computed ^ properties["Cased"])
        raise DataError("Cased is not Lt, Lowercase or Uppercase for U+%04X" % different[0])


def ascii_table(data, properties):
    table = []
    for code in range(128):
        bits = 0
        for name, bit in ASCII_PROPERTY_BITS:
            if code in properties[name]:
                bits |= bit
        table.append((data.category[code], bits))
    return table


class CaseTables:
    def __init__(self):
        self.entries = [(0, 0, 0, 0)]  # simple (lower, title, upper, fold) by entry number
        self.special_of_entry = [0]
        self.specials = [(0, [[0, 0, 0]] * 4)]
        self.index_ranges = []  # (first, last, offset)
        self.index = []


def build_case_tables(data, special_casing, simple_fold, full_fold):
    tables = CaseTables()

    def simple(code):
        return (data.simple["lower"].get(code, code), data.simple["title"].get(code, code),
                data.simple["upper"].get(code, code), simple_fold.get(code, code))

    for code in range(128):
        if code in special_casing or code in full_fold:
            raise DataError("U+%04X has a full case mapping; ASCII maps only simply" % code)
        tables.entries.append(simple(code))
        tables.special_of_entry.append(0)

    mapped = set(special_casing) | set(full_fold) | set(simple_fold)
    for kind in ("lower", "title", "upper"):
        mapped |= set(data.simple[kind])
    mapped = sorted(point for point in mapped
                    if point >= 0x80 and (simple(point) != (point,) * 4
                                          or point in special_casing or point in full_fold))

    entry_of = {}
    for code in mapped:
        entry_of[code] = len(tables.entries)
        tables.entries.append(simple(code))
        special = 0
        if code in special_casing or code in full_fold:
            condition, mapping = special_casing.get(code, (0, {}))
            if condition and code in full_fold:
                raise DataError("U+%04X has a conditional mapping and a full folding" % code)
            sequences = []
            for kind_number, kind in enumerate(CASE_KINDS):
                if kind == "fold":
                    sequence = full_fold.get(code, [simple(code)[kind_number]])
                else:
                    sequence = mapping.get(kind, [simple(code)[kind_number]])
                sequences.append(sequence + [0] * (MAX_SPECIAL_LENGTH - len(sequence)))
            special = len(tables.specials)
            tables.specials.append((condition, sequences))
        tables.special_of_entry.append(special)
    if len(tables.entries) > 0xFFFF:
        raise DataError("%d case-map entries; the index is 16-bit" % len(tables.entries))
    if len(tables.specials) > 0xFF:
        raise DataError("%d special mappings; the entry byte is 8-bit" % len(tables.specials))

    # The sparse index: slices of consecutive code points, split at long unmapped gaps.
    slices = []
    for code in mapped:
        if slices and code - slices[-1][1] <= CASE_INDEX_GAP:
            slices[-1][1] = code
        else:
            slices.append([code, code])
    for first, last in slices:
        tables.index_ranges.append((first, last, len(tables.index)))
        tables.index.extend(entry_of.get(point, 0) for point in range(first, last + 1))
    return tables


class NormTables:
    def __init__(self):
        self.main = []  # (code, class, size_flags, index)
        self.chars = []
        self.recomp = []  # main-table entry numbers
        self.recomp_keys = []
        self.quick_checks = {}  # form -> [(code, answer)]


def code_key(code):
    return code.to_bytes(4, "big")


def build_norm_tables(data, exclusions, nfc_qc, nfkc_qc):
    tables = NormTables()
    codes = sorted(set(data.decomposition) | set(data.combining_class))
    if codes and codes[0] < 0x80:
        raise DataError("U+%04X has a decomposition or a combining class" % codes[0])
    sequence_index = {}
    for code in codes:
        compatibility, sequence = data.decomposition.get(code, (False, []))
        flags = len(sequence)
        if compatibility:
            flags |= DECOMP_COMPAT
        if code in exclusions:
            flags |= DECOMP_NO_COMPOSE
        if len(sequence) == 1 and sequence[0] <= 0xFFFF:
            flags |= DECOMP_INLINE
            index = sequence[0]
        elif sequence:
            key = tuple(sequence)
            if key not in sequence_index:
                sequence_index[key] = len(tables.chars)
                tables.chars.extend(sequence)
            index = sequence_index[key]
            if index > 0xFFFF:
                raise DataError("the decomposition array outgrows its 16-bit index")
        else:
            index = 0
        tables.main.append((code, data.combining_class.get(code, 0), flags, index))

    for number, code in enumerate(codes):
        compatibility, sequence = data.decomposition.get(code, (True, []))
        if compatibility or len(sequence) != 2 or code in exclusions:
            continue
        if sequence[1] < 0x80:
            raise DataError("U+%04X composes with an ASCII character" % code)
        tables.recomp.append(number)
        tables.recomp_keys.append(code_key(sequence[0]) + code_key(sequence[1]))

    for form, values in (("nfc", nfc_qc), ("nfkc", nfkc_qc)):
        entries = [(code, 0 if values[code] == "N" else -1) for code in sorted(values)]
        if entries and entries[0][0] < 0x80:
            raise DataError("U+%04X has a quick-check answer" % entries[0][0])
        tables.quick_checks[form] = entries
    return tables


def stringprep_tables():
    """The stringprep ranges, from the standard library's Unicode 3.2 tables."""
    import stringprep

    prohibited_tests = [stringprep.in_table_c12, stringprep.in_table_c21_c22,
                        stringprep.in_table_c3, stringprep.in_table_c4, stringprep.in_table_c5,
                        stringprep.in_table_c6, stringprep.in_table_c7, stringprep.in_table_c8,
                        stringprep.in_table_c9]
    tables = {name: [] for name in ("non_ascii_space", "mapped_to_nothing", "prohibited",
                                    "unassigned", "bidi_ral", "bidi_l")}
    for point in range(MAX_CODE_POINT + 1):
        character = chr(point)
        if stringprep.in_table_c12(character):
            tables["non_ascii_space"].append(point)
        if stringprep.in_table_b1(character):
            tables["mapped_to_nothing"].append(point)
        if any(test(character) for test in prohibited_tests):
            tables["prohibited"].append(point)
        if stringprep.in_table_a1(character):
            tables["unassigned"].append(point)
        if stringprep.in_table_d1(character):
            tables["bidi_ral"].append(point)
        if stringprep.in_table_d2(character):
            tables["bidi_l"].append(point)
    return {name: runs(points) for name, points in tables.items()}


# ------------------------------------------------------------------------------------------
# Output
# ------------------------------------------------------------------------------------------

def prologue(what, version):
    return [
        "/* Generated by src/tools/gen_unicode_tables.py; do not edit. */",
        "/* %s */" % what,
        "/* Unicode %s */" % version,
        "#ifndef QZ_FRONTEND",
        "#include \"norvex.h\"",
        "#else",
        "#include \"qz_frontend.h\"",
        "#endif",
        "",
        "#include \"common/unicode_tables.h\"",
        "",
    ]


def rows(values, per_row, indent="    "):
    return ["%s%s," % (indent, ", ".join(values[start:start + per_row]))
            for start in range(0, len(values), per_row)]


def hexes(values):
    return ["0x%04X" % value for value in values]


def range_table(name, ranges):
    lines = ["static const UnicodeRange %s_ranges[] = {" % name]
    lines += rows(["{0x%04X, 0x%04X}" % (first, last) for first, last in ranges], 4)
    lines += ["};",
              "const UnicodeRangeTable %s = {%s_ranges, %d};" % (name, name, len(ranges)), ""]
    return lines


def category_source(version, data, properties):
    lines = prologue("General categories and binary properties.", version)
    # The version the server reports: major.minor of the data the tables were built from.
    lines += ["#include \"common/unicode_category.h\"", "",
              "const char unicode_tables_version[] = \"%s\";" % ".".join(version.split(".")[:2]),
              ""]
    lines.append("const UnicodeAsciiEntry unicode_ascii_table[128] = {")
    lines += rows(["{%d, 0x%02X}" % entry for entry in ascii_table(data, properties)], 8)
    lines += ["};", ""]
    ranges = category_ranges(data)
    lines.append("const UnicodeCategoryRange unicode_category_ranges[] = {")
    lines += rows(["{0x%04X, 0x%04X, %d}" % tuple(entry) for entry in ranges], 4)
    lines += ["};", "const int unicode_category_range_count = %d;" % len(ranges), ""]
    for name, property_name in RANGE_PROPERTIES:
        points = sorted(point for point in properties[property_name] if point >= 0x80)
        lines += range_table(name, runs(points))
    return lines


def case_source(version, tables):
    lines = prologue("Case maps and special casing.", version)
    for number, kind in enumerate(CASE_KINDS):
        lines.append("static const qz_wchar case_map_%s[%d] = {" % (kind, len(tables.entries)))
        lines += rows(hexes([entry[number] for entry in tables.entries]), 10)
        lines += ["};", ""]
    lines.append("const qz_wchar *const unicode_case_map[UNICODE_CASE_KINDS] = {")
    lines.append("    %s," % ", ".join("case_map_%s" % kind for kind in CASE_KINDS))
    lines += ["};", ""]
    lines.append("const uint8 unicode_case_special[%d] = {" % len(tables.special_of_entry))
    lines += rows([str(value) for value in tables.special_of_entry], 20)
    lines += ["};", ""]
    lines.append("const UnicodeSpecialCase unicode_special_cases[%d] = {" % len(tables.specials))
    for condition, sequences in tables.specials:
        maps = ", ".join("{%s}" % ", ".join(hexes(sequence)) for sequence in sequences)
        lines.append("    {%d, {%s}}," % (condition, maps))
    lines += ["};", ""]
    lines.append("const UnicodeCaseIndexRange unicode_case_index_ranges[] = {")
    lines += ["    {0x%04X, 0x%04X, %d}," % entry for entry in tables.index_ranges]
    lines += ["};",
              "const int unicode_case_index_range_count = %d;" % len(tables.index_ranges), ""]
    lines.append("const uint16 unicode_case_index[%d] = {" % len(tables.index))
    lines += rows([str(value) for value in tables.index], 16)
    lines += ["};", ""]
    return lines


def hashed(name, keys, key_length):
    try:
        table = perfect_hash.build_table(keys)
    except perfect_hash.PerfectHashError as error:
        raise DataError("%s: %s" % (name, error))
    return perfect_hash.c_function(name, table, key_length=key_length, storage="",
                                   result_type="uint32") + [""]


def norm_source(version, tables):
    lines = prologue("Decompositions, recomposition pairs and quick checks.", version)
    lines.append("const UnicodeDecomposition unicode_decomp_main[%d] = {" % len(tables.main))
    lines += rows(["{0x%04X, %d, 0x%02X, 0x%04X}" % entry for entry in tables.main], 3)
    lines += ["};", "const int unicode_decomp_main_count = %d;" % len(tables.main), ""]
    lines.append("const uint32 unicode_decomp_chars[%d] = {" % max(len(tables.chars), 1))
    lines += rows(hexes(tables.chars or [0]), 10)
    lines += ["};", ""]
    lines += hashed("unicode_decomp_hash", [code_key(entry[0]) for entry in tables.main], 4)

    lines.append("const uint16 unicode_recomp_entries[%d] = {" % len(tables.recomp))
    lines += rows([str(value) for value in tables.recomp], 16)
    lines += ["};", "const int unicode_recomp_count = %d;" % len(tables.recomp), ""]
    lines += hashed("unicode_recomp_hash", tables.recomp_keys, 8)

    for form, entries in tables.quick_checks.items():
        name = "unicode_%s_quickcheck" % form
        lines.append("const UnicodeNormQuickCheck %s[%d] = {" % (name, len(entries)))
        lines += rows(["{0x%04X, %d}" % entry for entry in entries], 6)
        lines += ["};", "const int %s_count = %d;" % (name, len(entries)), ""]
        lines += hashed(name + "_hash", [code_key(code) for code, _ in entries], 4)
    return lines


def saslprep_source(tables):
    lines = prologue("The stringprep tables used by SASLprep.", "3.2 (fixed by stringprep)")
    for name in ("non_ascii_space", "mapped_to_nothing", "prohibited", "unassigned",
                 "bidi_ral", "bidi_l"):
        lines += range_table("saslprep_" + name, tables[name])
    return lines


def write(directory, name, lines):
    path = os.path.join(directory, name)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii", newline="\n") as output:
        output.write("\n".join(lines) + "\n")
    os.replace(temporary, path)


def main(argv):
    if len(argv) != 8:
        sys.stderr.write(__doc__[__doc__.index("Usage:"):])
        return 2
    output_dir = argv[1]
    (unicode_data, core_properties, prop_list, special_casing, case_folding,
     normalization_props) = argv[2:]
    try:
        version = read_version(core_properties)
        data = read_unicode_data(unicode_data)
        properties = read_properties(core_properties, CORE_PROPERTIES)
        properties.update(read_properties(prop_list, LIST_PROPERTIES))
        special = read_special_casing(special_casing)
        simple_fold, full_fold = read_case_folding(case_folding)
        exclusions, nfc_qc, nfkc_qc = read_normalization_props(normalization_props)

        check_cased_rule(data, properties)
        outputs = {
            "unicode_category_table.cpp": category_source(version, data, properties),
            "unicode_case_table.cpp":
                case_source(version, build_case_tables(data, special, simple_fold, full_fold)),
            "unicode_norm_table.cpp":
                norm_source(version, build_norm_tables(data, exclusions, nfc_qc, nfkc_qc)),
            "saslprep_table.cpp": saslprep_source(stringprep_tables()),
        }
    except (DataError, OSError, UnicodeDecodeError) as error:
        sys.stderr.write("gen_unicode_tables.py: %s\n" % error)
        return 1
    for name, lines in outputs.items():
        write(output_dir, name, lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
