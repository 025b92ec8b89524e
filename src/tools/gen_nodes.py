#!/usr/bin/env python3
"""Generates the node code from the node-definition table (src/include/nodes/nodedefs.txt).

The table is the one source of every node type: tag number, fields in memory order with
their kinds, and the places where the generic operations depart from their default rule.
Its format is documented at the top of the table itself; in short:

    enum <Name> group=<group>        members, one per indented line: NAME [= value]
    enum <Name> extern               defined elsewhere as "enum <Name> : int32"
    struct <Name> group=<group>      embedded record (a base such as Plan, or a small record)
    union <Name> group=<group>       embedded union
    node <tag> <Name> [group=<group>] [out=|read=|copy=|equal=|jumble= ...]
        <kind>[:<arg>] <name>[<capacity>] [count=... out=... copy=... equal=... jumble=...]

From it this script writes, into the output directory:

    nodes/nodetags.h         the NodeTag enumeration (every tag, 1 to the last, no gaps)
    nodes/<group>_defs.h     the enumerations and structs of one group, for the hand-written
                             nodes/<group>.h to include
    nodes/nodedefs_all.h     includes every group header (for the generic operations)
    nodes/outfuncs_gen.inc   per-type text writers and the writer's dispatch on the tag;
                             included by src/backend/nodes/outfuncs.cpp after its helpers
    nodes/readfuncs_gen.inc  per-label readers and the sorted label table; included by
                             src/backend/nodes/readfuncs.cpp after its helpers
    nodes/copyfuncs_funcs.inc, nodes/copyfuncs_switch.inc
                             per-type copiers of the deep copy and the cases of
                             copyObjectImpl's switch; included by copyfuncs.cpp
    nodes/equalfuncs_funcs.inc, nodes/equalfuncs_switch.inc
                             per-type comparers of equal and the cases of its switch;
                             included by equalfuncs.cpp
    nodes/queryjumblefuncs_funcs.inc, nodes/queryjumblefuncs_switch.inc
                             per-type jumbling routines and the cases of _jumbleNode's switch;
                             included by queryjumblefuncs.cpp
    nodes/nodetest_gen.inc   test fixtures: a builder that sets every field of every type that
                             is read back, copied or compared (and of the types their typed
                             pointer fields lead to), a field-by-field comparison of a node
                             read back, one-field mutators of the compared types and pointer
                             visitors of the copied types; included by the node tests only

The copy, equality and jumbling annotations decide, per type and per field, where the
generated code departs from its default rule (see the table's header). Output files are
rewritten only when their content changes, so an edit of one group does not recompile every
user of the others.

Usage:
    gen_nodes.py --list-outputs <table>          print the output paths (relative), one a line
    gen_nodes.py --output-dir <dir> <table>      write the outputs under <dir>
"""
import argparse
import copy
import os
import re
import sys

# Scalar field kinds: C++ type, writer helper, reader expression (taking the helper's value).
SCALAR_KINDS = {
    "int16": ("int16", "out_int32_field", "(int16) read_int32_field()"),
    "uint16": ("uint16", "out_int32_field", "(uint16) read_int32_field()"),
    "int32": ("int32", "out_int32_field", "read_int32_field()"),
    "uint32": ("uint32", "out_uint32_field", "read_uint32_field()"),
    "oid": ("Oid", "out_uint32_field", "read_uint32_field()"),
    "index": ("Index", "out_uint32_field", "read_uint32_field()"),
    "int64": ("int64", "out_int64_field", "read_int64_field()"),
    "uint64": ("uint64", "out_uint64_field", "read_uint64_field()"),
    "bool": ("bool", "out_bool_field", "read_bool_field()"),
    "char": ("char", "out_char_field", "read_char_field()"),
    "double": ("double", "out_double_field", "read_double_field()"),
    "location": ("int32", "out_location_field", "read_location_field()"),
    "string": ("char *", "out_string_field", "read_string_field()"),
    "bitmapset": ("Bitmapset *", "out_bitmapset_field", "read_bitmapset_field()"),
}
OTHER_KINDS = {"tag", "datum", "node", "enum", "struct", "union", "ptr", "array"}

# Array element kinds: C++ element type and the writer/reader helper suffix.
ARRAY_ELEMENTS = {
    "int16": ("int16", "int16"),
    "int32": ("int32", "int32"),
    "oid": ("Oid", "oid"),
    "index": ("Index", "index"),
    "bool": ("bool", "bool"),
    "node": (None, "node"),
}

NODE_OPERATIONS = {
    "out": {"gen", "custom", "bare", "none"},
    "read": {"gen", "custom", "bare", "none"},
    "copy": {"gen", "custom", "none"},
    "equal": {"gen", "custom", "none"},
    "jumble": {"gen", "custom", "none"},
}
FIELD_OPTIONS = {
    "out": {"gen", "custom", "none"},
    "copy": {"gen", "pointer", "reset", "custom"},
    "equal": {"gen", "ignore", "pointer", "zero_matches"},
    "jumble": {"gen", "ignore", "record_location", "custom"},
}

# The options an embedding field (struct:<Type>) may carry; they apply to the embedded leaves.
STRUCT_FIELD_OPTIONS = {"equal": {"ignore"}, "jumble": {"ignore"}}

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
GENERATED_NOTICE = "GENERATED by src/tools/gen_nodes.py from src/include/nodes/nodedefs.txt: do not edit."


class TableError(Exception):
    pass


class Field:
    def __init__(self, line, kind, arg, name, capacity, options, comment):
        self.line = line
        self.kind = kind          # one of SCALAR_KINDS or OTHER_KINDS
        self.arg = arg            # type argument (node:<Type>, enum:<E>, array:<elem>[:<Type>] ...)
        self.name = name
        self.capacity = capacity  # inline array capacity (text), or None
        self.options = options
        self.comment = comment
        self.count = options.get("count")
        # The C++ member; differs from the text name only where the name is taken (a
        # field called "type" would collide with the node's tag).
        self.member = options.get("cname", name)
        self.is_handle = False

    def option(self, key):
        return self.options.get(key, "gen")


class Record:
    """A node type, or an embedded struct or union."""

    def __init__(self, line, form, name, tag, options, comment):
        self.line = line
        self.form = form          # "node", "struct" or "union"
        self.name = name
        self.tag = tag
        self.options = options
        self.comment = comment
        self.group = options.get("group")
        self.fields = []

    def option(self, key):
        return self.options.get(key, "gen")

    @property
    def defined(self):
        return self.group is not None

    @property
    def label(self):
        return self.name.upper()


class Enum:
    def __init__(self, line, name, options):
        self.line = line
        self.name = name
        self.group = options.get("group")
        self.extern = "extern" in options
        self.members = []  # (name, value, comment)


class Table:
    def __init__(self):
        self.enums = {}
        self.records = {}   # name -> Record, every node, struct and union
        self.order = []     # records in table order
        self.nodes = {}     # tag -> Record

    def groups(self):
        names = {r.group for r in self.order if r.defined}
        names |= {e.group for e in self.enums.values() if not e.extern}
        return sorted(names)


# ----------------------------------------------------------------
# Parsing
# ----------------------------------------------------------------

def split_comment(text):
    code, _, comment = text.partition("#")
    return code.rstrip(), comment.strip()


def parse_options(words, allowed_flags, where):
    options = {}
    for word in words:
        if "=" in word:
            key, _, value = word.partition("=")
            if not key or not value:
                raise TableError(f"{where}: malformed option '{word}'")
        else:
            key, value = word, True
            if key not in allowed_flags:
                raise TableError(f"{where}: unknown flag '{word}'")
        if key in options:
            raise TableError(f"{where}: option '{key}' given twice")
        options[key] = value
    return options


def parse_field(where, line, text, comment):
    # "count=list_length(x)" holds no blanks, so a plain split keeps it together.
    words = text.split()
    if len(words) < 2:
        raise TableError(f"{where}: a field needs a kind and a name")
    kind_text, name_text = words[0], words[1]
    kind, _, arg = kind_text.partition(":")
    # A handle is a ptr whose target the holder may change (a private hash table): it is
    # handled as a ptr everywhere but in its C++ type.
    is_handle = kind == "handle"
    if is_handle:
        kind = "ptr"
    if kind not in SCALAR_KINDS and kind not in OTHER_KINDS:
        raise TableError(f"{where}: unknown field kind '{kind}'")
    capacity = None
    match = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\[([A-Za-z0-9_]+)\])?$", name_text)
    if not match:
        raise TableError(f"{where}: bad field name '{name_text}'")
    name, capacity = match.group(1), match.group(2)
    options = parse_options(words[2:], set(), where)
    for key, value in options.items():
        if key == "count":
            continue
        if key == "cname":
            if not IDENTIFIER.match(value):
                raise TableError(f"{where}: bad cname '{value}'")
            continue
        if key not in FIELD_OPTIONS:
            raise TableError(f"{where}: unknown field option '{key}'")
        if value not in FIELD_OPTIONS[key]:
            raise TableError(f"{where}: {key}={value} is not one of {sorted(FIELD_OPTIONS[key])}")
    if capacity is not None and kind != "array":
        raise TableError(f"{where}: only arrays have a capacity")
    field = Field(line, kind, arg or None, name, capacity, options, comment)
    field.is_handle = is_handle
    return field


def parse_table(path):
    table = Table()
    current = None  # the Record or Enum whose indented lines follow
    with open(path, encoding="utf-8") as source:
        lines = source.readlines()
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        text, comment = split_comment(raw.rstrip("\n"))
        if not text.strip():
            continue
        if text[0] in " \t":
            if current is None:
                raise TableError(f"{where}: indented line outside an entry")
            if isinstance(current, Enum):
                parse_enum_member(where, current, text.strip(), comment)
            else:
                current.fields.append(parse_field(where, number, text.strip(), comment))
            continue
        words = text.split()
        if words[0] == "enum":
            if len(words) < 2 or not IDENTIFIER.match(words[1]):
                raise TableError(f"{where}: enum needs a name")
            options = parse_options(words[2:], {"extern"}, where)
            current = Enum(number, words[1], options)
            if current.extern == bool(current.group):
                raise TableError(f"{where}: an enum has either group= or extern")
            if set(options) - {"group", "extern"}:
                raise TableError(f"{where}: enum options are group= and extern")
            add_name(table, where, current.name)
            table.enums[current.name] = current
        elif words[0] in ("struct", "union"):
            if len(words) < 2 or not IDENTIFIER.match(words[1]):
                raise TableError(f"{where}: {words[0]} needs a name")
            options = parse_options(words[2:], set(), where)
            if set(options) != {"group"}:
                raise TableError(f"{where}: {words[0]} takes exactly group=")
            current = Record(number, words[0], words[1], None, options, comment)
            add_record(table, where, current)
        elif words[0] == "node":
            if len(words) < 3 or not words[1].isdigit() or not IDENTIFIER.match(words[2]):
                raise TableError(f"{where}: expected 'node <tag> <Name>'")
            options = parse_options(words[3:], set(), where)
            for key, value in options.items():
                if key == "group":
                    continue
                if key not in NODE_OPERATIONS:
                    raise TableError(f"{where}: unknown node option '{key}'")
                if value not in NODE_OPERATIONS[key]:
                    raise TableError(
                        f"{where}: {key}={value} is not one of {sorted(NODE_OPERATIONS[key])}")
            current = Record(number, "node", words[2], int(words[1]), options, comment)
            if current.tag in table.nodes:
                raise TableError(f"{where}: tag {current.tag} given twice")
            table.nodes[current.tag] = current
            add_record(table, where, current)
        else:
            raise TableError(f"{where}: unknown entry '{words[0]}'")
    return table


def parse_enum_member(where, enum, text, comment):
    match = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\s*=\s*(-?\d+))?$", text)
    if not match:
        raise TableError(f"{where}: bad enum member '{text}'")
    if match.group(2) is not None:
        value = int(match.group(2))
    else:
        value = enum.members[-1][1] + 1 if enum.members else 0
    enum.members.append((match.group(1), value, comment))


def add_name(table, where, name):
    if name in table.enums or name in table.records:
        raise TableError(f"{where}: '{name}' defined twice")


def add_record(table, where, record):
    add_name(table, where, record.name)
    table.records[record.name] = record
    table.order.append(record)


# ----------------------------------------------------------------
# Checking
# ----------------------------------------------------------------

# Types that the hand-written headers define and that generated fields may point to.
HANDWRITTEN_POINTEES = {"Node", "List", "Bitmapset"}


def check_table(path, table):
    tags = sorted(table.nodes)
    if tags != list(range(1, len(tags) + 1)):
        missing = sorted(set(range(1, max(tags) + 1)) - set(tags))
        raise TableError(f"{path}: tags must run from 1 without gaps; missing {missing[:10]}")
    for record in table.order:
        where = f"{path}:{record.line}"
        if not record.defined:
            if record.fields:
                raise TableError(f"{where}: {record.name} has fields but no group=")
            if set(record.options) - {"group"}:
                raise TableError(f"{where}: a tag-only node takes no options")
            continue
        if not IDENTIFIER.match(record.group):
            raise TableError(f"{where}: bad group name '{record.group}'")
        names = set()
        members = set()
        for index, field in enumerate(record.fields):
            fwhere = f"{path}:{field.line}"
            if field.name in names:
                raise TableError(f"{fwhere}: field '{field.name}' given twice")
            names.add(field.name)
            if field.member in members:
                raise TableError(f"{fwhere}: member '{field.member}' given twice")
            members.add(field.member)
            if field.member == "type" and record.form == "node" and index > 0:
                raise TableError(f"{fwhere}: a node's member 'type' is its tag; give cname=")
            check_field(fwhere, table, record, index, field)
    for record in table.order:
        if record.defined:
            check_record_operations(f"{path}:{record.line}", table, record)
    for enum in table.enums.values():
        if not enum.extern and not enum.members:
            raise TableError(f"{path}:{enum.line}: enum {enum.name} has no members")
    embedding_order(path, table)


def check_field(where, table, record, index, field):
    kind = field.kind
    if kind == "tag":
        if index != 0 or record.form != "struct":
            raise TableError(f"{where}: only a struct's first field may be its tag")
        if field.arg:
            raise TableError(f"{where}: a tag field takes no type")
    elif kind in SCALAR_KINDS or kind == "datum":
        if field.arg:
            raise TableError(f"{where}: kind {kind} takes no type")
    elif kind == "node":
        if field.arg and not pointee_known(table, field.arg):
            raise TableError(f"{where}: unknown node type '{field.arg}'")
    elif kind == "enum":
        if field.arg not in table.enums and field.arg != "NodeTag":
            raise TableError(f"{where}: unknown enum '{field.arg}'")
    elif kind == "struct" and field.arg == "Node":
        if record.form != "union":
            raise TableError(f"{where}: only a union embeds a bare Node header")
    elif kind in ("struct", "union"):
        for key, value in field.options.items():
            if key == "cname":
                continue
            if kind == "union" or value not in STRUCT_FIELD_OPTIONS.get(key, ()):
                raise TableError(f"{where}: an embedded record takes only "
                                 "equal=ignore and jumble=ignore")
        target = table.records.get(field.arg)
        if target is None or not target.defined:
            raise TableError(f"{where}: {kind}:{field.arg} names no defined record")
        if kind == "union" and target.form != "union":
            raise TableError(f"{where}: {field.arg} is not a union")
        if kind == "struct" and target.form == "union":
            raise TableError(f"{where}: {field.arg} is a union")
        if target is record:
            raise TableError(f"{where}: a record cannot embed itself")
    elif kind == "ptr":
        if not field.arg or not IDENTIFIER.match(field.arg):
            raise TableError(f"{where}: ptr needs a type name")
        if field.option("out") == "gen":
            raise TableError(f"{where}: a ptr field needs out=custom or out=none")
    elif kind == "array":
        check_array(where, table, record, index, field)
    if field.option("jumble") == "record_location" and kind != "location":
        raise TableError(f"{where}: jumble=record_location is for location fields")
    if field.option("copy") in ("pointer", "reset") and kind not in ("node", "ptr", "string",
                                                                      "bitmapset", "array"):
        raise TableError(f"{where}: copy={field.option('copy')} is for pointer fields")


def pointee_known(table, name):
    if name in HANDWRITTEN_POINTEES:
        return True
    record = table.records.get(name)
    return record is not None and record.form != "union"


def check_array(where, table, record, index, field):
    element, _, node_type = (field.arg or "").partition(":")
    if element not in ARRAY_ELEMENTS:
        raise TableError(f"{where}: array element kind must be one of {sorted(ARRAY_ELEMENTS)}")
    if node_type and (element != "node" or not pointee_known(table, node_type)):
        raise TableError(f"{where}: bad array element type '{field.arg}'")
    if field.count is None:
        raise TableError(f"{where}: an array needs count=")
    target, by_length = count_target(field.count)
    if target is None:
        raise TableError(f"{where}: count= takes a field or list_length(<field>)")
    positions = {f.name: i for i, f in enumerate(record.fields)}
    if target not in positions:
        raise TableError(f"{where}: count field '{target}' is not in {record.name}")
    counted = record.fields[positions[target]]
    if by_length and counted.kind != "node":
        raise TableError(f"{where}: list_length() needs a node field")
    if not by_length and counted.kind not in ("int16", "int32", "uint16", "uint32", "index"):
        raise TableError(f"{where}: count field '{target}' is not an integer")
    field.count_target = target
    field.count_member = counted.member
    field.count_by_length = by_length
    field.count_position = positions[target]


def count_target(text):
    match = re.match(r"^list_length\(([A-Za-z_][A-Za-z0-9_]*)\)$", text)
    if match:
        return match.group(1), True
    if IDENTIFIER.match(text):
        return text, False
    return None, False


def check_record_operations(where, table, record):
    if record.form != "node":
        for key in NODE_OPERATIONS:
            if key in record.options:
                raise TableError(f"{where}: only nodes take {key}=")
        return
    out, read = record.option("out"), record.option("read")
    if read in ("gen", "custom") and out == "none":
        raise TableError(f"{where}: a node read back must be written")
    if (out == "bare") != (read == "bare"):
        raise TableError(f"{where}: out=bare and read=bare go together")
    for field, _, _, _, _ in flatten(table, record):
        if field.option("out") != "gen":
            continue
        if field.kind in ("union", "datum", "ptr") and (out == "gen" or read == "gen"):
            raise TableError(f"{where}: the generated text form cannot handle the {field.kind} "
                             f"field '{field.name}'; give it out=custom or out=none")
    if read in ("gen", "custom"):
        for field, text_name, _, _, _ in flatten(table, record):
            type_name = node_field_type(field)
            if type_name and field.option("out") != "none" and not accepted_tags(table, type_name):
                raise TableError(f"{where}: no node type is a {type_name}, so the field "
                                 f"'{text_name}' cannot be read back")
    if read == "gen":
        for field, _, _, _, _ in flatten(table, record):
            if field.kind == "array" and field.option("out") == "gen":
                if field.count_position > field.position_in_record:
                    raise TableError(
                        f"{where}: array '{field.name}' is written before its count; "
                        "it cannot be read back")
    check_copy_equal_jumble(where, table, record)


def check_copy_equal_jumble(where, table, record):
    """The generated copy, equality and jumbling handle every field kind but a few; a field
    they cannot handle needs an option that says what to do with it."""
    copy, equal, jumble = record.option("copy"), record.option("equal"), record.option("jumble")
    for field, text_name, _, _, _ in flatten(table, record):
        kind = field.kind
        if kind == "tag":
            continue
        if copy == "gen" and kind in ("datum", "union") and field.option("copy") != "custom":
            raise TableError(f"{where}: the generated copy cannot handle the {kind} field "
                             f"'{text_name}'; give it copy=custom")
        if copy == "gen" and kind == "ptr" and field.option("copy") == "gen":
            raise TableError(f"{where}: the ptr field '{text_name}' needs copy=pointer, "
                             "reset or custom")
        if equal == "gen" and kind in ("datum", "union"):
            raise TableError(f"{where}: the generated equality cannot handle the {kind} field "
                             f"'{text_name}'; give the node equal=custom")
        if equal == "gen" and kind == "ptr" and field.option("equal") not in ("pointer", "ignore"):
            raise TableError(f"{where}: the ptr field '{text_name}' needs equal=pointer or "
                             "equal=ignore")
        if field.option("equal") == "zero_matches" and kind not in ("oid", "index", "uint32",
                                                                     "int32"):
            raise TableError(f"{where}: equal=zero_matches is for identifier fields")
        if jumble == "gen" and jumbled(field) and kind in ("datum", "union", "ptr", "array",
                                                           "double"):
            raise TableError(f"{where}: query jumbling cannot append the {kind} field "
                             f"'{text_name}'; give it jumble=ignore or jumble=custom")


def jumbled(field):
    """Whether the default jumbling rule appends the field: the fields of the text form,
    locations excepted, unless the field says otherwise."""
    option = field.option("jumble")
    if option in ("ignore", "record_location"):
        return False
    if option == "custom":
        return True
    return field.kind not in ("tag", "location") and field.option("out") != "none"


def embedding_order(path, table):
    """Records in an order where every by-value embedded record precedes its user."""
    done, busy, result = set(), set(), []

    def visit(record):
        if record.name in done:
            return
        if record.name in busy:
            raise TableError(f"{path}:{record.line}: {record.name} embeds itself")
        busy.add(record.name)
        for field in record.fields:
            if field.kind in ("struct", "union") and field.arg != "Node":
                visit(table.records[field.arg])
        busy.discard(record.name)
        done.add(record.name)
        result.append(record)

    for record in table.order:
        if record.defined:
            visit(record)
    return result


# ----------------------------------------------------------------
# Field walk shared by the writer and the reader
# ----------------------------------------------------------------

def flatten(table, record, text_prefix="", access_prefix="", inherited=None):
    """Yields (field, text name, C++ member path, declaring record, path of that record)
    for every leaf field of a record in memory order, embedded records expanded. Options
    given on an embedding field (equal=ignore ...) apply to every leaf below it that does not
    set the option itself: the leaf is then yielded as a copy carrying them."""
    for position, field in enumerate(record.fields):
        field.position_in_record = position
        if field.kind == "struct" and field.arg == "Node":
            continue  # a bare node header: the tag, not written
        if field.kind == "struct":
            inner = table.records[field.arg]
            passed = dict(inherited or {})
            passed.update({key: value for key, value in field.options.items()
                           if key in STRUCT_FIELD_OPTIONS})
            yield from flatten(table, inner, f"{text_prefix}{field.name}.",
                               f"{access_prefix}{field.member}.", passed)
            continue
        leaf = field
        missing = {key: value for key, value in (inherited or {}).items()
                   if key not in field.options}
        if missing:
            leaf = copy.copy(field)
            leaf.options = {**field.options, **missing}
        yield leaf, text_prefix + field.name, access_prefix + field.member, record, access_prefix


def first_field_carries_tag(table, record):
    if not record.fields:
        return False
    first = record.fields[0]
    if first.kind == "tag":
        return True
    if first.kind == "struct":
        if first.arg == "Node":
            return True
        inner = table.records[first.arg]
        return inner.form == "node" or first_field_carries_tag(table, inner)
    return False


# ----------------------------------------------------------------
# Headers
# ----------------------------------------------------------------

def file_header(name, purpose):
    lines = [f"/*", f" * {name}", f" *    {GENERATED_NOTICE}", " *"]
    lines += [f" *    {line}" if line else " *" for line in purpose]
    lines.append(" */")
    return "\n".join(lines) + "\n"


def guard(name):
    return re.sub(r"[^A-Z0-9]", "_", name.upper())


def emit_tags(table):
    out = [file_header("nodes/nodetags.h", [
        "The NodeTag of every node type. The numbers are an interface with loadable modules:",
        "dense, from 1, and never changed."])]
    out.append("#ifndef NODES_NODETAGS_H\n#define NODES_NODETAGS_H\n\n")
    out.append("enum NodeTag : int\n{\n    T_Invalid = 0,\n")
    for tag in sorted(table.nodes):
        out.append(f"    T_{table.nodes[tag].name} = {tag},\n")
    out.append("};\n\n")
    out.append(f"#define NODETAG_COUNT {len(table.nodes)}\n\n")
    out.append("#endif /* NODES_NODETAGS_H */\n")
    return "".join(out)


def c_type(table, field):
    kind = field.kind
    if kind == "tag":
        return "NodeTag"
    if kind in SCALAR_KINDS:
        return SCALAR_KINDS[kind][0]
    if kind == "datum":
        return "Datum"
    if kind == "node":
        return f"{field.arg or 'Node'} *"
    if kind in ("enum", "struct", "union"):
        return field.arg
    if kind == "ptr":
        return f"{field.arg} *" if field.is_handle else f"const {field.arg} *"
    if kind == "array":
        element = array_element_type(field)
        if field.capacity:
            return element
        return element + ("*" if element.endswith("*") else " *")
    raise AssertionError(kind)


def array_element_type(field):
    element, _, node_type = field.arg.partition(":")
    c_element = ARRAY_ELEMENTS[element][0]
    return c_element if c_element else f"{node_type or 'Node'} *"


def declaration(table, field):
    ctype = c_type(table, field)
    spacer = "" if ctype.endswith("*") else " "
    suffix = f"[{field.capacity}]" if field.capacity else ""
    return f"{ctype}{spacer}{field.member}{suffix};"


def pointees(table, record):
    names = set()
    for field in record.fields:
        if field.kind == "node":
            names.add(field.arg or "Node")
        elif field.kind == "ptr":
            names.add(field.arg)
        elif field.kind == "array" and field.arg.startswith("node"):
            names.add(field.arg.partition(":")[2] or "Node")
        elif field.kind == "bitmapset":
            names.add("Bitmapset")
    return names


def group_dependencies(table, group):
    """Groups whose definitions this group needs complete (embedded records, enums)."""
    needed = set()
    for record in table.order:
        if record.group != group:
            continue
        for field in record.fields:
            if field.kind in ("struct", "union") and field.arg != "Node":
                needed.add(table.records[field.arg].group)
            elif field.kind == "enum" and field.arg != "NodeTag":
                enum = table.enums[field.arg]
                if not enum.extern:
                    needed.add(enum.group)
    needed.discard(group)
    return sorted(needed)


def check_group_cycles(path, table):
    graph = {group: group_dependencies(table, group) for group in table.groups()}
    state = {}

    def visit(group, trail):
        if state.get(group) == "done":
            return
        if state.get(group) == "busy":
            raise TableError(f"{path}: groups include each other: {' -> '.join(trail + [group])}")
        state[group] = "busy"
        for other in graph[group]:
            visit(other, trail + [group])
        state[group] = "done"

    for group in graph:
        visit(group, [])


def emit_group_header(table, group, ordered):
    name = f"nodes/{group}_defs.h"
    out = [file_header(name, [
        f"Enumerations and structs of the node group \"{group}\"; included by the",
        f"hand-written nodes/{group}.h."])]
    out.append(f"#ifndef {guard(name)}\n#define {guard(name)}\n\n")
    out.append('#include "nodes/nodes.h"\n')
    for other in group_dependencies(table, group):
        out.append(f'#include "nodes/{other}_defs.h"\n')
    out.append("\n")

    records = [r for r in ordered if r.group == group]
    declared = set()
    for record in records:
        declared |= pointees(table, record)
    declared -= {"Node"}
    unions = {name for name in declared if table.records.get(name, None) is not None
              and table.records[name].form == "union"}
    for pointee in sorted(declared - unions):
        out.append(f"struct {pointee};\n")
    extern_enums = sorted({f.arg for r in records for f in r.fields
                           if f.kind == "enum" and f.arg != "NodeTag" and table.enums[f.arg].extern})
    for enum_name in extern_enums:
        out.append(f"enum {enum_name} : int32;\n")
    out.append("\n")

    for enum in sorted((e for e in table.enums.values() if e.group == group),
                       key=lambda e: e.line):
        out.append(f"enum {enum.name} : int32\n{{\n")
        for member, value, comment in enum.members:
            text = f"    {member} = {value},"
            out.append(with_comment(text, comment))
        out.append("};\n\n")

    for record in records:
        if record.comment:
            out.append(f"/* {record.comment} */\n")
        keyword = "union" if record.form == "union" else "struct"
        out.append(f"{keyword} {record.name}\n{{\n")
        if record.form == "node" and not first_field_carries_tag(table, record):
            out.append("    NodeTag type;\n")
        for field in record.fields:
            out.append(with_comment("    " + declaration(table, field), field.comment))
        out.append("};\n\n")
    out.append(f"#endif /* {guard(name)} */\n")
    return "".join(out)


def with_comment(text, comment):
    if not comment:
        return text + "\n"
    return f"{text.ljust(40)} /* {comment} */\n"


def emit_all_header(table):
    out = [file_header("nodes/nodedefs_all.h", [
        "Every generated group header: what the generic node operations include."])]
    out.append("#ifndef NODES_NODEDEFS_ALL_H\n#define NODES_NODEDEFS_ALL_H\n\n")
    for group in table.groups():
        out.append(f'#include "nodes/{group}_defs.h"\n')
    out.append("\n#endif /* NODES_NODEDEFS_ALL_H */\n")
    return "".join(out)


# ----------------------------------------------------------------
# Text writer
# ----------------------------------------------------------------

def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def field_head(text_name):
    head = f" :{text_name} "
    return f"{c_string(head)}, {len(head)}"


def count_expression(field, record_path, node_name):
    base = f"{node_name}->{record_path}"
    if field.count_by_length:
        return f"list_length({base}{field.count_member})"
    return f"(int) {base}{field.count_member}"


def emit_out_field(table, lines, field, text_name, member, declaring, record_path):
    option = field.option("out")
    if option == "none" or field.kind == "tag":
        return
    if option == "custom":
        target = f"&node->{record_path[:-1]}" if record_path else "node"
        lines.append(f"    _out{declaring.name}_{field.name}(str, {target}, "
                     f"{c_string(record_path)});")
        return
    value = f"node->{member}"
    kind = field.kind
    if kind in SCALAR_KINDS:
        helper = SCALAR_KINDS[kind][1]
        if helper == "out_int32_field" and kind != "int32":
            value = f"(int32) {value}"
        lines.append(f"    {helper}(str, {field_head(text_name)}, {value});")
    elif kind == "enum":
        lines.append(f"    out_int32_field(str, {field_head(text_name)}, (int32) {value});")
    elif kind == "node":
        lines.append(f"    out_node_field(str, {field_head(text_name)}, {value});")
    elif kind == "array":
        helper = ARRAY_ELEMENTS[field.arg.partition(":")[0]][1]
        count = count_expression(field, record_path, "node")
        array = f"(const void *const *) {value}" if helper == "node" else value
        lines.append(f"    out_{helper}_array_field(str, {field_head(text_name)}, {array}, {count});")
    else:
        raise AssertionError(kind)


def emit_out(table):
    out = [file_header("nodes/outfuncs_gen.inc", [
        "Per-type writers of the node text form and the dispatch on the tag. Included by",
        "outfuncs.cpp after the field writers and the hand-written special cases."])]
    dispatch = []
    for record in table.order:
        if record.form != "node" or not record.defined:
            continue
        mode = record.option("out")
        if mode == "gen":
            lines = [f"static void\n_out{record.name}(StringInfo str, const {record.name} *node)\n{{",
                     f"    out_label(str, {c_string(record.label)}, {len(record.label)});"]
            for field, text_name, member, declaring, record_path in flatten(table, record):
                emit_out_field(table, lines, field, text_name, member, declaring, record_path)
            lines.append("}\n")
            out.append("\n".join(lines) + "\n")
        if mode in ("gen", "custom"):
            dispatch.append(record)

    out.append("/* Writes the label and fields of a labelled node; false when the tag has no writer. */\n")
    out.append("static bool\nout_labelled_node(StringInfo str, const Node *obj)\n{\n")
    out.append("    switch (nodeTag(obj)) {\n")
    for record in dispatch:
        out.append(f"        case T_{record.name}:\n")
        out.append(f"            _out{record.name}(str, (const {record.name} *) obj);\n")
        out.append("            return true;\n")
    out.append("        default:\n            return false;\n    }\n}\n")
    return "".join(out)


# ----------------------------------------------------------------
# Label reader
# ----------------------------------------------------------------

# The tags a field of type List may hold: the pointer list and the three scalar lists.
LIST_TAGS = ["List", "IntegerList", "ObjectIdList", "TransactionIdList"]


def embedded_bases(table, record):
    """The record and the records it starts with, each embedded as the first field of the
    one before: a node of the record is also one of each of them (a SeqScan is a Scan and a
    Plan)."""
    names = [record.name]
    while record.fields and record.fields[0].kind == "struct" and record.fields[0].arg != "Node":
        record = table.records[record.fields[0].arg]
        names.append(record.name)
    return names


def accepted_tags(table, type_name):
    """The node types a pointer field of type_name may point to."""
    if type_name == "List":
        return LIST_TAGS
    return [r.name for r in sorted(table.nodes.values(), key=lambda r: r.tag)
            if type_name in embedded_bases(table, r)]


def node_field_type(field):
    """The pointee type a node field or node array of a read node must have, or None."""
    if field.kind == "node":
        name = field.arg
    elif field.kind == "array" and field.arg.startswith("node"):
        name = field.arg.partition(":")[2]
    else:
        return None
    return name if name and name != "Node" else None


def type_test(type_name):
    return f"node_is_{type_name}" if type_name else "nullptr"


def emit_read_field(table, lines, field, member, declaring, record_path):
    option = field.option("out")
    if option == "none" or field.kind == "tag":
        return
    if option == "custom":
        target = f"&local_node->{record_path[:-1]}" if record_path else "local_node"
        lines.append(f"    _read{declaring.name}_{field.name}({target});")
        return
    target = f"local_node->{member}"
    kind = field.kind
    if kind in SCALAR_KINDS:
        lines.append(f"    {target} = {SCALAR_KINDS[kind][2]};")
    elif kind == "enum":
        lines.append(f"    {target} = ({field.arg}) read_int32_field();")
    elif kind == "node":
        cast = f"({field.arg} *) " if field.arg else "(Node *) "
        test = type_test(node_field_type(field))
        lines.append(f"    {target} = {cast}read_node_field({test});")
    elif kind == "array":
        helper = ARRAY_ELEMENTS[field.arg.partition(":")[0]][1]
        count = count_expression(field, record_path, "local_node")
        test = f", {type_test(node_field_type(field))}" if helper == "node" else ""
        if field.capacity:
            array = f"(void **) {target}" if helper == "node" else target
            lines.append(f"    read_{helper}_array_into_field({array}, {count}, "
                         f"{field.capacity}{test});")
        else:
            element = array_element_type(field)
            lines.append(f"    {target} = ({element} *) read_{helper}_array_field({count}{test});")
    else:
        raise AssertionError(kind)


def emit_type_tests(table, records):
    """One test per pointee type that a read field names: the reader refuses a node of any
    other type there, since the code that follows the pointer relies on its type."""
    names = set()
    for record in records:
        for field, _, _, _, _ in flatten(table, record):
            if field.option("out") != "none":
                name = node_field_type(field)
                if name:
                    names.add(name)
    out = ["/* Whether a node read for a field has the field's type. */\n"]
    for name in sorted(names):
        tags = accepted_tags(table, name)
        out.append(f"static inline bool\nnode_is_{name}(const Node *node)\n{{\n")
        if len(tags) == 1:
            out.append(f"    return IsA(node, {tags[0]});\n}}\n\n")
            continue
        out.append("    switch (nodeTag(node)) {\n")
        for tag in tags:
            out.append(f"        case T_{tag}:\n")
        out.append("            return true;\n        default:\n            return false;\n")
        out.append("    }\n}\n\n")
    return "".join(out)


def emit_read(table):
    out = [file_header("nodes/readfuncs_gen.inc", [
        "Per-label readers of the node text form, the tests of the types their node fields",
        "must have, and the sorted label table. Included by readfuncs.cpp after the field",
        "readers; the hand-written readers it names are defined after it and use its tests."])]
    read_records = [r for r in table.order
                    if r.form == "node" and r.defined and r.option("read") in ("gen", "custom")]
    out.append(emit_type_tests(table, read_records))

    out.append("/* Hand-written readers of whole nodes and of single fields. */\n")
    for record in read_records:
        if record.option("read") == "custom":
            out.append(f"static Node *_read{record.name}(void);\n")
    declared = set()
    for record in read_records:
        if record.option("read") != "gen":
            continue
        for field, _, _, declaring, _ in flatten(table, record):
            name = f"_read{declaring.name}_{field.name}"
            if field.option("out") == "custom" and name not in declared:
                declared.add(name)
                out.append(f"static void {name}({declaring.name} *node);\n")
    out.append("\n")

    entries = []
    for record in read_records:
        mode = record.option("read")
        if mode == "gen":
            lines = [f"static Node *\n_read{record.name}(void)\n{{",
                     f"    {record.name} *local_node = makeNode({record.name});\n"]
            for field, _, member, declaring, record_path in flatten(table, record):
                emit_read_field(table, lines, field, member, declaring, record_path)
            lines.append("    return (Node *) local_node;\n}\n")
            out.append("\n".join(lines) + "\n")
        entries.append(record)

    entries.sort(key=lambda r: r.label.encode())
    out.append("/* Labels in byte order, for a binary search by the label reader. */\n")
    out.append("static const NodeLabelReader node_label_readers[] = {\n")
    for record in entries:
        out.append(f"    {{{c_string(record.label)}, {len(record.label)}, _read{record.name}}},\n")
    out.append("};\n")
    return "".join(out)



# ----------------------------------------------------------------
# Deep copy: one copier per type and the cases of copyObjectImpl's switch. The macros are
# defined by copyfuncs.cpp; "from" is the source, "newnode" the zero-filled copy.
# ----------------------------------------------------------------

def holder_expression(node_name, record_path):
    """The address of the record that declares a field reached through record_path."""
    return f"&{node_name}->{record_path[:-1]}" if record_path else node_name


def emit_copy_field(table, lines, field, member, declaring, record_path):
    kind = field.kind
    option = field.option("copy")
    if kind == "tag":
        return
    if option == "custom":
        lines.append(f"    _copy{declaring.name}_{field.name}({holder_expression('newnode', record_path)}, "
                     f"{holder_expression('from', record_path)});")
        return
    if option == "pointer":
        lines.append(f"    COPY_SCALAR_FIELD({member});")
        return
    if option == "reset":
        lines.append(f"    /* {member}: left empty in the copy */")
        return
    if kind in SCALAR_KINDS and kind not in ("string", "bitmapset", "location"):
        lines.append(f"    COPY_SCALAR_FIELD({member});")
    elif kind == "enum":
        lines.append(f"    COPY_SCALAR_FIELD({member});")
    elif kind == "location":
        lines.append(f"    COPY_LOCATION_FIELD({member});")
    elif kind == "string":
        lines.append(f"    COPY_STRING_FIELD({member});")
    elif kind == "bitmapset":
        lines.append(f"    COPY_BITMAPSET_FIELD({member});")
    elif kind == "node":
        lines.append(f"    COPY_NODE_FIELD({member});")
    elif kind == "array":
        element = field.arg.partition(":")[0]
        count = count_expression(field, record_path, "from")
        if field.capacity:
            if element == "node":
                lines.append(f"    COPY_INLINE_NODE_ARRAY_FIELD({member});")
            else:
                lines.append(f"    COPY_INLINE_ARRAY_FIELD({member});")
        elif element == "node":
            lines.append(f"    COPY_NODE_ARRAY_FIELD({member}, {count});")
        else:
            lines.append(f"    COPY_ARRAY_FIELD({member}, {count});")
    else:
        raise AssertionError(f"{declaring.name}.{field.name}: no copy rule for {kind}")


def copied_nodes(table):
    return [r for r in table.order
            if r.form == "node" and r.defined and r.option("copy") in ("gen", "custom")]


def emit_copy(table):
    funcs = [file_header("nodes/copyfuncs_funcs.inc", [
        "Per-type copiers of the deep copy. Included by copyfuncs.cpp after its macros and",
        "the hand-written copiers."])]
    switch = [file_header("nodes/copyfuncs_switch.inc", [
        "The cases of copyObjectImpl's switch on the tag, one per copied type of the table."])]
    for record in copied_nodes(table):
        if record.option("copy") == "gen":
            lines = [f"static {record.name} *\n_copy{record.name}(const {record.name} *from)\n{{",
                     f"    {record.name} *newnode = makeNode({record.name});\n"]
            for field, _, member, declaring, record_path in flatten(table, record):
                emit_copy_field(table, lines, field, member, declaring, record_path)
            lines.append("\n    return newnode;\n}\n")
            funcs.append("\n".join(lines) + "\n")
        switch.append(f"        case T_{record.name}:\n"
                      f"            return _copy{record.name}((const {record.name} *) from);\n")
    return "".join(funcs), "".join(switch)


# ----------------------------------------------------------------
# Equality: one comparer per type and the cases of equal's switch. The macros are defined by
# equalfuncs.cpp; "a" and "b" are the two nodes, already known to share their tag.
# ----------------------------------------------------------------

def emit_equal_field(table, lines, field, member, declaring, record_path):
    kind = field.kind
    option = field.option("equal")
    if kind == "tag" or kind == "location":
        return
    if option == "ignore":
        lines.append(f"    /* {member}: not compared */")
        return
    if option == "pointer":
        lines.append(f"    COMPARE_POINTER_IDENTITY({member});")
        return
    if option == "zero_matches":
        lines.append(f"    COMPARE_ZERO_MATCHES_FIELD({member});")
        return
    if kind in SCALAR_KINDS and kind not in ("string", "bitmapset"):
        lines.append(f"    COMPARE_SCALAR_FIELD({member});")
    elif kind == "enum":
        lines.append(f"    COMPARE_SCALAR_FIELD({member});")
    elif kind == "string":
        lines.append(f"    COMPARE_STRING_FIELD({member});")
    elif kind == "bitmapset":
        lines.append(f"    COMPARE_BITMAPSET_FIELD({member});")
    elif kind == "node":
        lines.append(f"    COMPARE_NODE_FIELD({member});")
    elif kind == "array":
        element = field.arg.partition(":")[0]
        count_a = count_expression(field, record_path, "a")
        count_b = count_expression(field, record_path, "b")
        macro = "COMPARE_NODE_ARRAY_FIELD" if element == "node" else "COMPARE_ARRAY_FIELD"
        if field.capacity:
            count_a = f"Min({count_a}, (int) lengthof(a->{member}))"
            count_b = f"Min({count_b}, (int) lengthof(b->{member}))"
        lines.append(f"    {macro}({member}, {count_a}, {count_b});")
    else:
        raise AssertionError(f"{declaring.name}.{field.name}: no equality rule for {kind}")


def equal_nodes(table):
    return [r for r in table.order
            if r.form == "node" and r.defined and r.option("equal") in ("gen", "custom")]


def emit_equal(table):
    funcs = [file_header("nodes/equalfuncs_funcs.inc", [
        "Per-type comparers of the equality. Included by equalfuncs.cpp after its macros and",
        "the hand-written comparers."])]
    switch = [file_header("nodes/equalfuncs_switch.inc", [
        "The cases of equal's switch on the tag, one per compared type of the table."])]
    for record in equal_nodes(table):
        if record.option("equal") == "gen":
            lines = [f"static bool\n_equal{record.name}(const {record.name} *a, const {record.name} *b)\n{{"]
            compared = False
            for field, _, member, declaring, record_path in flatten(table, record):
                before = len(lines)
                emit_equal_field(table, lines, field, member, declaring, record_path)
                compared |= any("COMPARE_" in line for line in lines[before:])
            if not compared:
                lines.append("    (void) a;\n    (void) b;")
            lines.append("    return true;\n}\n")
            funcs.append("\n".join(lines) + "\n")
        switch.append(f"        case T_{record.name}:\n"
                      f"            return _equal{record.name}((const {record.name} *) a, "
                      f"(const {record.name} *) b);\n")
    return "".join(funcs), "".join(switch)


# ----------------------------------------------------------------
# Query jumbling: one routine per type that appends the type's fields after its tag, and the
# cases of _jumbleNode's switch. The macros are defined by queryjumblefuncs.cpp.
# ----------------------------------------------------------------

def emit_jumble_field(table, lines, field, member, declaring, record_path):
    kind = field.kind
    option = field.option("jumble")
    if option == "record_location":
        lines.append(f"    JUMBLE_LOCATION({member});")
        return
    if not jumbled(field):
        return
    if option == "custom":
        lines.append(f"    _jumble{declaring.name}_{field.name}(jstate, "
                     f"{holder_expression('node', record_path)});")
        return
    if kind in SCALAR_KINDS and kind not in ("string", "bitmapset", "location", "double"):
        lines.append(f"    JUMBLE_FIELD({member});")
    elif kind == "enum":
        lines.append(f"    JUMBLE_FIELD({member});")
    elif kind == "string":
        lines.append(f"    JUMBLE_STRING({member});")
    elif kind in ("node", "bitmapset"):
        lines.append(f"    JUMBLE_NODE({member});")
    else:
        raise AssertionError(f"{declaring.name}.{field.name}: no jumbling rule for {kind}")


def jumbled_nodes(table):
    return [r for r in table.order
            if r.form == "node" and r.defined and r.option("jumble") in ("gen", "custom")]


def emit_jumble(table):
    funcs = [file_header("nodes/queryjumblefuncs_funcs.inc", [
        "Per-type routines of query jumbling: the fields each type appends after its tag.",
        "Included by queryjumblefuncs.cpp after its macros and the hand-written routines."])]
    switch = [file_header("nodes/queryjumblefuncs_switch.inc", [
        "The cases of _jumbleNode's switch on the tag, one per jumbled type of the table."])]
    for record in jumbled_nodes(table):
        if record.option("jumble") == "gen":
            lines = [f"static void\n_jumble{record.name}(QueryJumbleState *jstate, const Node *node_arg)\n{{",
                     f"    const {record.name} *node = (const {record.name} *) node_arg;\n"]
            before = len(lines)
            for field, _, member, declaring, record_path in flatten(table, record):
                emit_jumble_field(table, lines, field, member, declaring, record_path)
            if len(lines) == before:
                lines.append("    (void) jstate;\n    (void) node;")
            lines.append("}\n")
            funcs.append("\n".join(lines) + "\n")
        switch.append(f"        case T_{record.name}:\n"
                      f"            _jumble{record.name}(jstate, node);\n"
                      f"            break;\n")
    return "".join(funcs), "".join(switch)

# ----------------------------------------------------------------
# Test fixtures: a populated instance of every readable node type and a field-by-field
# comparison, so that a round-trip test covers every field the table holds, new ones too
# ----------------------------------------------------------------

FIXTURE_CHARS = ["x", "(", "7", " ", "\\\\", "p", "<", "}"]
FIXTURE_STRINGS = ["a b", "12abc", "<>", "x\\\"y", "tab\\there", "plain", "", "(paren)"]


def readable_nodes(table):
    return [r for r in table.order
            if r.form == "node" and r.defined and r.option("read") in ("gen", "custom")]


def fixture_stand_in(table, type_name, readable, built):
    """The node type built for a pointer to type_name: the type itself when the fixture
    builds it, or for an embedded base (Plan) the first readable node that starts with it."""
    if type_name in built:
        return type_name
    for record in readable.values():
        inner = record
        while inner.fields and inner.fields[0].kind == "struct" and inner.fields[0].arg != "Node":
            inner = table.records[inner.fields[0].arg]
            if inner.name == type_name:
                return record.name
    return None


def fixture_node_value(table, type_name, readable, built, ordinal):
    """The value the fixture gives a pointer to a node of type_name."""
    if type_name == "List":
        return f"fixture_list({ordinal})"
    if type_name == "Node":
        return f"fixture_any_node({ordinal}, depth)"
    if table.records[type_name].option("read") == "bare":
        return f"({type_name} *) fixture_value_node(T_{type_name}, {ordinal})"
    stand_in = fixture_stand_in(table, type_name, readable, built)
    if stand_in is None:
        raise TableError(f"no readable node stands in for '{type_name}' in the fixture")
    return f"depth == 0 ? ({type_name} *) fixture_build_{stand_in}(depth + 1) : nullptr"


def fixture_enum_value(table, field):
    if field.arg == "NodeTag":
        return "T_Integer"
    enum = table.enums[field.arg]
    if enum.extern:
        return f"({field.arg}) 3"
    # The member farthest from zero: never the default.
    member = max(enum.members, key=lambda m: (abs(m[1]), m[1]))
    return member[0]


def count_fields(record_fields):
    """Members (paths) of integer fields that count arrays: they are set to 2."""
    counts = set()
    for field, _, member, _, record_path in record_fields:
        if field.kind == "array" and not field.count_by_length:
            counts.add(record_path + field.count_member)
    return counts


def emit_fixture_fill(table, record, readable, built, lines):
    fields = list(flatten(table, record))
    counts = count_fields(fields)
    lines.append(f"[[maybe_unused]] static void\nfixture_fill_{record.name}({record.name} *node, int depth)\n{{")
    lines.append("    (void) depth;")
    for ordinal, (field, text_name, member, declaring, record_path) in enumerate(fields):
        target = f"node->{member}"
        kind = field.kind
        if kind == "tag":
            continue
        if kind in ("datum", "union", "ptr"):
            holder = f"&node->{record_path[:-1]}" if record_path else "node"
            lines.append(f"    fixture_fill_{declaring.name}_{field.name}({holder}, depth);")
            continue
        if member in counts:
            lines.append(f"    {target} = 2;")
            continue
        if kind in ("int16",):
            value = f"(int16) -{ordinal + 2}"
        elif kind in ("int32",):
            value = f"{'-' if ordinal % 2 else ''}{100000 + ordinal}"
        elif kind == "uint16":
            value = f"(uint16) {60000 + ordinal}"
        elif kind in ("uint32", "oid", "index"):
            value = f"{4000000000 + ordinal}U"
        elif kind == "int64":
            value = f"-INT64CONST({1 << 40}) - {ordinal}"
        elif kind == "uint64":
            value = f"(UINT64CONST(1) << 63) + {ordinal}"
        elif kind == "bool":
            value = "true"
        elif kind == "char":
            value = f"'{FIXTURE_CHARS[ordinal % len(FIXTURE_CHARS)]}'"
        elif kind == "double":
            value = f"{ordinal} + 1.0 / 3"
        elif kind == "location":
            value = f"{10 + ordinal}"
        elif kind == "string":
            value = f"pstrdup(\"{FIXTURE_STRINGS[ordinal % len(FIXTURE_STRINGS)]}\")"
        elif kind == "bitmapset":
            value = f"bms_add_member(bms_make_singleton({ordinal}), {70 + ordinal})"
        elif kind == "enum":
            value = fixture_enum_value(table, field)
        elif kind == "node":
            value = fixture_node_value(table, field.arg or "Node", readable, built, ordinal)
        elif kind == "array":
            element, _, node_type = field.arg.partition(":")
            c_element = array_element_type(field)
            count = "2"
            if element == "node":
                item = fixture_node_value(table, node_type or "Node", readable, built, ordinal)
                if not field.capacity:
                    lines.append(f"    {target} = ({c_element} *) palloc0({count} * sizeof({c_element}));")
                lines.append(f"    for (int i = 0; i < {count}; i++)")
                lines.append(f"        {target}[i] = {item};")
                continue
            if field.capacity:
                lines.append(f"    for (int i = 0; i < {count}; i++)")
                lines.append(f"        {target}[i] = fixture_array_element<{c_element}>({ordinal}, i);")
                continue
            value = f"fixture_array<{c_element}>({ordinal}, {count})"
        else:
            raise AssertionError(kind)
        lines.append(f"    {target} = {value};")
    lines.append("}\n")


def emit_fixture_compare(table, record, lines):
    lines.append(f"[[maybe_unused]] static void\nfixture_compare_{record.name}(const {record.name} *expected, "
                 f"const {record.name} *actual, const std::string &path)\n{{")
    for field, text_name, member, declaring, record_path in flatten(table, record):
        kind = field.kind
        if kind == "tag":
            continue
        where = f"path + \".{text_name}\""
        e, a = f"expected->{member}", f"actual->{member}"
        if kind in ("datum", "union", "ptr"):
            holder = f"->{record_path[:-1]}" if record_path else ""
            ex = f"&expected{holder}" if holder else "expected"
            ac = f"&actual{holder}" if holder else "actual"
            lines.append(f"    fixture_compare_{declaring.name}_{field.name}({ex}, {ac}, {where});")
        elif field.option("out") == "none":
            lines.append(f"    FIXTURE_EXPECT_ZERO({a}, {where});")
        elif kind == "location":
            lines.append(f"    FIXTURE_EXPECT_EQ(-1, {a}, {where});")
        elif kind == "string":
            lines.append(f"    fixture_compare_string({e}, {a}, {where});")
        elif kind == "bitmapset":
            lines.append(f"    fixture_compare_bitmapset({e}, {a}, {where});")
        elif kind == "node":
            lines.append(f"    fixture_compare_node({e}, {a}, {where});")
        elif kind == "enum":
            lines.append(f"    FIXTURE_EXPECT_EQ((int) {e}, (int) {a}, {where});")
        elif kind == "array":
            element = field.arg.partition(":")[0]
            ce = count_expression(field, record_path, "expected")
            ca = count_expression(field, record_path, "actual")
            if field.capacity:
                lines.append(f"    fixture_compare_array({e}, {a}, {ce}, {ca}, {where});")
            elif element == "node":
                lines.append(f"    fixture_compare_node_array((const void *const *) {e}, "
                             f"(const void *const *) {a}, {ce}, {ca}, {where});")
            else:
                lines.append(f"    fixture_compare_array({e}, {a}, {ce}, {ca}, {where});")
        else:
            lines.append(f"    FIXTURE_EXPECT_EQ({e}, {a}, {where});")
    lines.append("}\n")


def typed_pointee(field):
    """The node type a typed pointer field (node:<Type>, array:node:<Type>) leads to."""
    if field.kind == "node":
        return field.arg
    if field.kind == "array":
        element, _, node_type = field.arg.partition(":")
        if element == "node":
            return node_type or None
    return None


def fixture_nodes(table):
    """The node types the fixture builds: those read back and those copied or compared, and
    the node types their typed pointer fields lead to (a path key's equivalence class), so
    that every such field holds a node of its own type."""
    def buildable(record):
        return record.form == "node" and record.defined and record.option("out") != "bare"

    names = {r.name for r in table.order
             if buildable(r)
             and (r.option("read") in ("gen", "custom") or r.option("copy") in ("gen", "custom")
                  or r.option("equal") in ("gen", "custom"))}
    pending = sorted(names)
    while pending:
        for field, _, _, _, _ in flatten(table, table.records[pending.pop()]):
            target = table.records.get(typed_pointee(field) or "")
            if target is not None and buildable(target) and target.name not in names:
                names.add(target.name)
                pending.append(target.name)
    return [r for r in table.order if r.name in names]


def emit_fixture_mutate(table, record, lines):
    """fixture_mutate_<Name>(node, which): changes the which-th field (tags not counted);
    returns 1 when equality must notice, 0 when it ignores the field, -1 past the last."""
    lines.append(f"[[maybe_unused]] static int\nfixture_mutate_{record.name}({record.name} *node, int which)\n{{")
    lines.append("    switch (which) {")
    which = 0
    for field, text_name, member, declaring, record_path in flatten(table, record):
        kind = field.kind
        if kind == "tag":
            continue
        target = f"node->{member}"
        noticed = 0 if kind == "location" or field.option("equal") == "ignore" else 1
        lines.append(f"        case {which}: /* {text_name} */")
        which += 1
        if kind in ("datum", "union", "ptr"):
            holder = f"&node->{record_path[:-1]}" if record_path else "node"
            lines.append(f"            return fixture_mutate_{declaring.name}_{field.name}({holder});")
            continue
        if kind == "bool":
            lines.append(f"            {target} = !{target};")
        elif kind in ("int16", "uint16", "char"):
            lines.append(f"            {target} = (decltype({target})) ({target} + 1);")
        elif kind in ("int32", "uint32", "oid", "index", "int64", "uint64", "location"):
            lines.append(f"            {target} = {target} + 1;")
        elif kind == "double":
            lines.append(f"            {target} = {target} + 1.0;")
        elif kind == "enum":
            lines.append(f"            {target} = (decltype({target})) ((int) {target} + 1);")
        elif kind == "string":
            lines.append(f"            {target} = fixture_changed_string({target});")
        elif kind == "bitmapset":
            lines.append(f"            {target} = bms_add_member(bms_copy({target}), 999);")
        elif kind == "node":
            lines.append(f"            {target} = (decltype({target})) fixture_changed_node((Node *) {target});")
        elif kind == "array":
            if field.capacity:
                lines.append(f"            {target}[0] = fixture_changed_element({target}[0]);")
            else:
                count = count_expression(field, record_path, "node")
                lines.append(f"            {target} = fixture_changed_array({target}, {count});")
        else:
            raise AssertionError(kind)
        lines.append(f"            return {noticed};")
    lines.append("        default:\n            return -1;\n    }\n}\n")


def emit_fixture_visit(table, record, lines):
    """fixture_visit_<Name>(node, path): hands every pointer the node holds to the visitor:
    storage the node owns, storage it shares by design, and child nodes."""
    lines.append(f"[[maybe_unused]] static void\nfixture_visit_{record.name}(const {record.name} *node, "
                 f"const std::string &path)\n{{")
    lines.append("    (void) node;\n    (void) path;")
    for field, text_name, member, declaring, record_path in flatten(table, record):
        kind = field.kind
        target = f"node->{member}"
        where = f"path + \".{text_name}\""
        if kind in ("datum", "union", "ptr"):
            holder = f"&node->{record_path[:-1]}" if record_path else "node"
            lines.append(f"    fixture_visit_{declaring.name}_{field.name}({holder}, {where});")
            continue
        if kind not in ("string", "bitmapset", "node", "array"):
            continue
        option = field.option("copy")
        if option == "pointer":
            lines.append(f"    fixture_visit_shared({target}, {where});")
            continue
        if option == "reset":
            lines.append(f"    fixture_visit_reset({target}, {where});")
            continue
        if kind in ("string", "bitmapset"):
            lines.append(f"    fixture_visit_owned({target}, {where});")
        elif kind == "node":
            lines.append(f"    fixture_visit_node({target}, {where});")
        else:
            element = field.arg.partition(":")[0]
            if not field.capacity:
                lines.append(f"    fixture_visit_owned({target}, {where});")
            if element == "node":
                count = (f"(int) lengthof({target})" if field.capacity
                         else count_expression(field, record_path, "node"))
                lines.append(f"    for (int i = 0; {target} != nullptr && i < {count}; i++)")
                lines.append(f"        fixture_visit_node({target}[i], {where} + \"[\" + std::to_string(i) + \"]\");")
    lines.append("}\n")


def emit_fixture_switch(lines, name, signature, records, call, fallback):
    lines.append(f"[[maybe_unused]] static {signature}\n{{")
    lines.append("    switch (nodeTag(node)) {")
    for record in records:
        lines.append(f"        case T_{record.name}:")
        lines.append(f"            {call(record)}")
    lines.append(f"        default:\n            {fallback}\n    }}\n}}\n")


def emit_fixture(table):
    out = [file_header("nodes/nodetest_gen.inc", [
        "Test fixtures of the node operations. For every node type that is read back, copied",
        "or compared, and every type their typed pointer fields lead to: a builder that sets",
        "every field to a value other than its zero; for the",
        "types read back, a comparison of a node read back with the one written, field by",
        "field; for the types compared by equal, a mutator that changes one field at a time;",
        "for the copied types, a visitor of every pointer a node holds. Included by the node",
        "tests after the helpers they use (fixture_list, fixture_any_node, fixture_array,",
        "fixture_compare_node, fixture_changed_*, fixture_visit_* ... and the FIXTURE_EXPECT",
        "macros) and the hooks of the fields and node types the table cannot handle itself."])]
    nodes = fixture_nodes(table)
    built = {r.name for r in nodes}
    readable_list = readable_nodes(table)
    readable = {r.name: r for r in readable_list}
    copied = [r for r in nodes if r.option("copy") in ("gen", "custom")]
    compared = [r for r in nodes if r.option("equal") in ("gen", "custom")]
    out.append("/* Builders: generated, except for the types read by hand-written readers. */\n")
    for record in nodes:
        out.append(f"static {record.name} *fixture_build_{record.name}(int depth);\n")
    out.append("\n")
    for record in nodes:
        lines = []
        emit_fixture_fill(table, record, readable, built, lines)
        if record.option("read") != "custom":
            lines.append(f"[[maybe_unused]] static {record.name} *\nfixture_build_{record.name}(int depth)\n{{")
            lines.append(f"    {record.name} *node = makeNode({record.name});\n")
            lines.append(f"    fixture_fill_{record.name}(node, depth);")
            lines.append("    return node;\n}\n")
        out.append("\n".join(lines) + "\n")
    for title, name, records in (
            ("Every node type read back by its label", "fixture_readable_tags", readable_list),
            ("Every node type of the table that the deep copy handles", "fixture_copied_tags", copied),
            ("Every node type of the table that equality handles", "fixture_compared_tags", compared)):
        out.append(f"/* {title}, in table order. */\n")
        out.append(f"[[maybe_unused]] static const NodeTag {name}[] = {{\n")
        for record in records:
            out.append(f"    T_{record.name},\n")
        if not records:
            out.append("    T_Invalid,\n")
        out.append("};\n\n")
    out.append("static Node *\nfixture_build_node(NodeTag tag, int depth)\n{\n")
    out.append("    switch (tag) {\n")
    for record in nodes:
        out.append(f"        case T_{record.name}:\n")
        out.append(f"            return (Node *) fixture_build_{record.name}(depth);\n")
    out.append("        default:\n            return nullptr;\n    }\n}\n\n")
    for record in readable_list:
        lines = []
        emit_fixture_compare(table, record, lines)
        out.append("\n".join(lines) + "\n")
    out.append("/* Compares two labelled nodes of the same tag; false for a tag read by no label. */\n")
    lines = []
    emit_fixture_switch(
        lines, "fixture_compare_labelled",
        "bool\nfixture_compare_labelled(const Node *node, const Node *actual, const std::string &path)",
        readable_list,
        lambda r: f"fixture_compare_{r.name}((const {r.name} *) node, (const {r.name} *) actual, "
                  "path);\n            return true;",
        "return false;")
    out.append("\n".join(lines) + "\n")
    for record in compared:
        lines = []
        emit_fixture_mutate(table, record, lines)
        out.append("\n".join(lines) + "\n")
    out.append("/* Changes one field of a compared node; -1 for a tag or index with no field. */\n")
    lines = []
    emit_fixture_switch(
        lines, "fixture_mutate_labelled", "int\nfixture_mutate_labelled(Node *node, int which)",
        compared, lambda r: f"return fixture_mutate_{r.name}(({r.name} *) node, which);",
        "return -1;")
    out.append("\n".join(lines) + "\n")
    for record in copied:
        lines = []
        emit_fixture_visit(table, record, lines)
        out.append("\n".join(lines) + "\n")
    out.append("/* Visits the pointers of a copied node's fields; false for a tag of no such type. */\n")
    lines = []
    emit_fixture_switch(
        lines, "fixture_visit_labelled",
        "bool\nfixture_visit_labelled(const Node *node, const std::string &path)",
        copied,
        lambda r: f"fixture_visit_{r.name}((const {r.name} *) node, path);\n            return true;",
        "return false;")
    out.append("\n".join(lines) + "\n")
    return "".join(out)

# ----------------------------------------------------------------
# Driver
# ----------------------------------------------------------------

def outputs(table):
    names = ["nodes/nodetags.h", "nodes/nodedefs_all.h"]
    names += [f"nodes/{group}_defs.h" for group in table.groups()]
    names += ["nodes/outfuncs_gen.inc", "nodes/readfuncs_gen.inc", "nodes/nodetest_gen.inc"]
    for operation in ("copyfuncs", "equalfuncs", "queryjumblefuncs"):
        names += [f"nodes/{operation}_funcs.inc", f"nodes/{operation}_switch.inc"]
    return names


def generate(path, table):
    ordered = embedding_order(path, table)
    check_group_cycles(path, table)
    files = {
        "nodes/nodetags.h": emit_tags(table),
        "nodes/nodedefs_all.h": emit_all_header(table),
        "nodes/outfuncs_gen.inc": emit_out(table),
        "nodes/readfuncs_gen.inc": emit_read(table),
        "nodes/nodetest_gen.inc": emit_fixture(table),
    }
    for operation, emitter in (("copyfuncs", emit_copy), ("equalfuncs", emit_equal),
                               ("queryjumblefuncs", emit_jumble)):
        funcs, switch = emitter(table)
        files[f"nodes/{operation}_funcs.inc"] = funcs
        files[f"nodes/{operation}_switch.inc"] = switch
    for group in table.groups():
        files[f"nodes/{group}_defs.h"] = emit_group_header(table, group, ordered)
    return files


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == content:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as target:
        target.write(content)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--output-dir")
    arguments = parser.parse_args()
    try:
        table = parse_table(arguments.table)
        check_table(arguments.table, table)
        if arguments.list_outputs:
            print("\n".join(outputs(table)))
            return 0
        if not arguments.output_dir:
            parser.error("--output-dir is required")
        files = generate(arguments.table, table)
    except TableError as error:
        print(f"gen_nodes.py: {error}", file=sys.stderr)
        return 1
    for name, content in files.items():
        write_if_changed(os.path.join(arguments.output_dir, name), content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
