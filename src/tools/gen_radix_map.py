#!/usr/bin/env python3
"""Writes radix-tree character maps (EncodingRadixMap, mb/radixmap.h) for the conversions
between UTF-8 and other encodings, with the combined-character maps of local codes that
stand for two Unicode characters.

A map's keys are whole characters packed into one 32-bit code (bytes big-endian, no
leading zero bytes: U+00E9 in UTF-8 is 0xC3A9); its values are codes of the other side.
For each key length (1 to 4 bytes) the map has one table per byte position: a table covers
that position's accepted byte range, inner entries hold the index of the next position's
table, last-position entries hold the converted code (0: no mapping). All tables live in
one array; index 0 starts an all-zero table that every empty subtree shares, and identical
tables are stored once. The array is 16-bit when every entry and root fits, else 32-bit
(or as the manifest says).

Manifest (one map per line; '#' starts a comment):
    NAME DIRECTION SOURCE WIDTH SHAPE...
  NAME       the C name of the map; its entry array is NAME_values and, when the source has
             pairs, its combined map NAME_combined with NAME_combined_count rows
  DIRECTION  to-utf8 (keys are local codes) or from-utf8 (keys are UTF-8 codes)
  SOURCE     codec:NAME  a character set of Python's codec library: every local byte
                         sequence of the SHAPEs that decodes to one or two characters
             file:PATH   lines "0xLOCAL 0xCODEPOINT [0xCODEPOINT]" (relative to the
                         manifest); the first line naming a code point wins when inverted
  WIDTH      16, 32 or auto
  SHAPE      the local sequences to try with a codec: byte ranges per position joined by
             ':', e.g. 80-FF or 8F:A1-FE:A1-FE (files give their codes and take "-")

Usage: gen_radix_map.py <manifest> <output header>
"""
import codecs
import os
import sys


class ManifestError(Exception):
    pass


def code_length(code):
    if code < 0x100:
        return 1
    if code < 0x10000:
        return 2
    if code < 0x1000000:
        return 3
    return 4


def code_bytes(code):
    return tuple(code.to_bytes(code_length(code), "big"))


def pack(byte_values):
    return int.from_bytes(bytes(byte_values), "big")


def utf8_code(text):
    return pack(text.encode("utf-8"))


def parse_shape(shape):
    positions = []
    for part in shape.split(":"):
        low, _, high = part.partition("-")
        low_value = int(low, 16)
        high_value = int(high or low, 16)
        if not 0 <= low_value <= high_value <= 0xFF:
            raise ManifestError(f"bad byte range {part!r}")
        positions.append(range(low_value, high_value + 1))
    if not 1 <= len(positions) <= 4:
        raise ManifestError(f"a shape has 1 to 4 positions: {shape!r}")
    return positions


def shape_sequences(positions):
    sequences = [()]
    for position in positions:
        sequences = [s + (b,) for s in sequences for b in position]
    return sequences


def decode_whole(codec_name, sequence):
    """The text of exactly one character sequence, or None when the bytes do not form one
    (a shorter prefix already decodes, or the codec refuses them)."""
    decoder = codecs.getincrementaldecoder(codec_name)("strict")
    try:
        if decoder.decode(bytes(sequence[:-1]), final=False) != "":
            return None
        text = decoder.decode(bytes(sequence[-1:]), final=True)
    except UnicodeDecodeError:
        return None
    return text if 1 <= len(text) <= 2 else None


def codec_chart(codec_name, shapes):
    """(local code, code points) for every sequence of the shapes that decodes."""
    try:
        codecs.lookup(codec_name)
    except LookupError:
        raise ManifestError(f"unknown codec {codec_name!r}")
    chart = []
    for shape in shapes:
        for sequence in shape_sequences(parse_shape(shape)):
            text = decode_whole(codec_name, sequence)
            if text is None or any(ord(c) < 0x80 for c in text):
                continue
            # Keep only what the codec also encodes back to the same bytes.
            try:
                if text.encode(codec_name) != bytes(sequence):
                    continue
            except UnicodeEncodeError:
                continue
            chart.append((pack(sequence), tuple(ord(c) for c in text)))
    return chart


def file_chart(path):
    chart = []
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            try:
                values = [int(v, 16) for v in line]
            except ValueError:
                raise ManifestError(f"{path}:{number}: hexadecimal codes expected")
            if not 2 <= len(values) <= 3:
                raise ManifestError(f"{path}:{number}: a local code and one or two code points")
            chart.append((values[0], tuple(values[1:])))
    return chart


def to_utf8_mapping(chart):
    singles, pairs = {}, []
    for local, points in chart:
        words = [utf8_code(chr(p)) for p in points]
        if len(words) == 1:
            singles.setdefault(local, words[0])
        else:
            pairs.append((local, words[0], words[1]))
    return singles, sorted(pairs)


def from_utf8_mapping(chart):
    singles, pairs = {}, []
    for local, points in chart:
        words = [utf8_code(chr(p)) for p in points]
        if len(words) == 1:
            singles.setdefault(words[0], local)
        else:
            pairs.append((words[0], words[1], local))
    return singles, sorted(pairs)


class RadixTree:
    """The table array and the per-length roots and byte ranges of one map."""

    def __init__(self, mapping):
        by_length = {length: {} for length in range(1, 5)}
        for key, value in mapping.items():
            if value == 0 or value > 0xFFFFFFFF:
                raise ManifestError(f"value 0x{value:X} cannot be stored")
            by_length[code_length(key)][code_bytes(key)] = value
        self.ranges = {}
        for length, keys in by_length.items():
            if keys:
                self.ranges[length] = [(min(k[i] for k in keys), max(k[i] for k in keys))
                                       for i in range(length)]
            else:
                self.ranges[length] = [(0, 0)] * length
        widest = max(high - low + 1 for ranges in self.ranges.values() for low, high in ranges)
        self.values = [0] * widest
        self.stored = {}
        self.roots = {}
        for length, keys in by_length.items():
            self.roots[length] = self._build(length, keys, (), 0) if keys else 0

    def _store(self, entries):
        entries = tuple(entries)
        if not any(entries):
            return 0
        index = self.stored.get(entries)
        if index is None:
            index = len(self.values)
            self.values.extend(entries)
            self.stored[entries] = index
        return index

    def _build(self, length, keys, prefix, position):
        low, high = self.ranges[length][position]
        if position == length - 1:
            return self._store(keys.get(prefix + (b,), 0) for b in range(low, high + 1))
        return self._store(self._build(length, keys, prefix + (b,), position + 1)
                           for b in range(low, high + 1))

    def fits_16_bits(self):
        return (len(self.values) <= 0x10000 and max(self.values) <= 0xFFFF
                and max(self.roots.values()) <= 0xFFFF)


def format_values(values, digits):
    lines = []
    for start in range(0, len(values), 8):
        row = ", ".join(f"0x{v:0{digits}X}" for v in values[start:start + 8])
        lines.append(f"    {row},")
    return "\n".join(lines)


def emit_map(name, tree, width):
    if width == "auto":
        width = "16" if tree.fits_16_bits() else "32"
    if width == "16" and not tree.fits_16_bits():
        raise ManifestError(f"{name}: does not fit 16-bit entries")
    element = "uint16" if width == "16" else "uint32"
    digits = 4 if width == "16" else 8
    out = [f"static const {element} {name}_values[{len(tree.values)}] = {{",
           format_values(tree.values, digits), "};", ""]
    fields = []
    for length in range(1, 5):
        bounds = ", ".join(f"0x{low:02X}, 0x{high:02X}" for low, high in tree.ranges[length])
        fields.append(f"    {tree.roots[length]}, {bounds},")
    arrays = (f"{name}_values, nullptr" if width == "16" else f"nullptr, {name}_values")
    out += [f"static const EncodingRadixMap {name} = {{", f"    {arrays},"] + fields + ["};", ""]
    return "\n".join(out)


def emit_pairs(name, direction, pairs):
    row_type = "LocalToUtf8Pair" if direction == "to-utf8" else "Utf8PairToLocal"
    rows = "\n".join(f"    {{0x{a:X}, 0x{b:X}, 0x{c:X}}}," for a, b, c in pairs)
    return (f"static const {row_type} {name}_combined[{len(pairs)}] = {{\n{rows}\n}};\n"
            f"static const int {name}_combined_count = {len(pairs)};\n")


def generate(manifest_path):
    parts = []
    base = os.path.dirname(os.path.abspath(manifest_path))
    with open(manifest_path, encoding="utf-8") as manifest:
        for number, line in enumerate(manifest, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 5:
                raise ManifestError(f"{manifest_path}:{number}: NAME DIRECTION SOURCE WIDTH SHAPE...")
            name, direction, source, width, shapes = fields[0], fields[1], fields[2], fields[3], fields[4:]
            if direction not in ("to-utf8", "from-utf8"):
                raise ManifestError(f"{manifest_path}:{number}: unknown direction {direction!r}")
            if width not in ("16", "32", "auto"):
                raise ManifestError(f"{manifest_path}:{number}: unknown width {width!r}")
            kind, _, argument = source.partition(":")
            if kind == "codec":
                chart = codec_chart(argument, shapes)
            elif kind == "file":
                chart = file_chart(os.path.join(base, argument))
            else:
                raise ManifestError(f"{manifest_path}:{number}: unknown source {source!r}")
            if not chart:
                raise ManifestError(f"{manifest_path}:{number}: {name} maps nothing")
            make = to_utf8_mapping if direction == "to-utf8" else from_utf8_mapping
            singles, pairs = make(chart)
            parts.append(emit_map(name, RadixTree(singles), width))
            if pairs:
                parts.append(emit_pairs(name, direction, pairs))
    return parts


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_radix_map.py <manifest> <output header>")
    manifest_path, output = sys.argv[1:]
    try:
        parts = generate(manifest_path)
    except (ManifestError, OSError) as error:
        sys.exit(f"gen_radix_map.py: {error}")
    guard = "GENERATED_" + "".join(c if c.isalnum() else "_"
                                   for c in os.path.basename(output)).upper()
    text = (f"/* Generated by src/tools/gen_radix_map.py from "
            f"{os.path.basename(manifest_path)}; do not edit. */\n"
            f"#ifndef {guard}\n#define {guard}\n\n#include \"mb/radixmap.h\"\n\n"
            + "\n".join(parts) + f"\n#endif /* {guard} */\n")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="ascii") as stream:
        stream.write(text)


if __name__ == "__main__":
    main()
