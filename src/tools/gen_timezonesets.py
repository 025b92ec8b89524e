#!/usr/bin/env python3
"""Writes the time-zone abbreviation sets of the installation ("timezonesets" under the
share directory) from the system's compiled zone files (Debian package tzdata).

What an abbreviation means is read from the zones that use it since 1970: for each zone,
every local-time type in force from 1970 on (and the rule of its TZ footer, which covers the
future) gives the abbreviation an (offset, daylight) pair. Abbreviations are kept when they
are alphabetic and at most 10 characters long; numeric ones such as "+03" are left to the
date/time input, which reads offsets directly.

  Default   every abbreviation once. An abbreviation with several meanings takes the one
            used by the most zones (ties: the group holding the alphabetically first zone).
            When all those zones gave it one fixed pair the entry is "ABBR offset [D]";
            otherwise it names one of the zones ("ABBR Zone/Name"), so that the offset is
            found for each date.
  <Region>  one set per zone region (Africa, America, Asia, ...): the Default set, then
            "@OVERRIDE" and the meanings that the region's own zones prefer where they
            differ from Default's.

Every file name is letters only, as the loader requires.

Usage: gen_timezonesets.py <zoneinfo directory> <destination directory> <stamp file>
The destination is rebuilt from scratch; the stamp is written last.
"""
import os
import re
import shutil
import struct
import sys

START_OF_RANGE = 0            # 1970-01-01 00:00 UTC
MAX_ABBREVIATION_LENGTH = 10
MAX_OFFSET_SECONDS = 14 * 3600
ABBREVIATION = re.compile(r"^[A-Za-z]+$")
SHOWN_ZONES = 3               # zones named in an entry's comment


class ZoneFileError(Exception):
    pass


def read_tzif(path):
    """Returns (transition times, type indexes, types, abbreviation bytes, footer) of the
    64-bit part of a TZif file; types are (offset, is_daylight, abbreviation index)."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[:4] != b"TZif":
        raise ZoneFileError(f"{path}: not a zone file")

    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    isut, isstd, leap, time_count, type_count, char_count = counts(0)
    version = data[4:5]
    if version == b"\0":
        raise ZoneFileError(f"{path}: version 1 zone files are not supported")
    at = 44 + time_count * 5 + type_count * 6 + char_count + leap * 8 + isstd + isut
    isut, isstd, leap, time_count, type_count, char_count = counts(at)
    at += 44
    times = struct.unpack(f">{time_count}q", data[at:at + time_count * 8])
    at += time_count * 8
    indexes = data[at:at + time_count]
    at += time_count
    types = []
    for i in range(type_count):
        offset, is_daylight, abbreviation_index = struct.unpack(">lBB", data[at:at + 6])
        types.append((offset, bool(is_daylight), abbreviation_index))
        at += 6
    characters = data[at:at + char_count]
    at += char_count + leap * 12 + isstd + isut
    footer = data[at:].strip(b"\n").decode("ascii", "replace")
    return times, indexes, types, characters, footer


def abbreviation_at(characters, index):
    end = characters.index(b"\0", index)
    return characters[index:end].decode("ascii", "replace")


POSIX_NAME = r"(<[^>]+>|[A-Za-z]+)"
POSIX_OFFSET = r"([+-]?\d+(?::\d+){0,2})"
POSIX_TZ = re.compile(rf"^{POSIX_NAME}{POSIX_OFFSET}(?:{POSIX_NAME}{POSIX_OFFSET}?)?(?:,.*)?$")


def posix_offset_seconds(text):
    """A POSIX TZ offset is hours west of Greenwich; returns seconds east."""
    sign = -1
    if text[0] in "+-":
        sign = -1 if text[0] == "+" else 1
        text = text[1:]
    parts = [int(p) for p in text.split(":")] + [0, 0]
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def footer_uses(footer):
    """(abbreviation, offset, is_daylight) pairs of the footer rule, the zone's future."""
    match = POSIX_TZ.match(footer)
    if not match:
        return []
    standard_name, standard_offset, daylight_name, daylight_offset = match.groups()
    standard = posix_offset_seconds(standard_offset)
    uses = [(standard_name.strip("<>"), standard, False)]
    if daylight_name:
        daylight = (posix_offset_seconds(daylight_offset) if daylight_offset
                    else standard + 3600)
        uses.append((daylight_name.strip("<>"), daylight, True))
    return uses


def zone_uses(path):
    """{abbreviation: (pairs in use since 1970, latest pair)} of one zone."""
    times, indexes, types, characters, footer = read_tzif(path)
    in_force = []
    # The type in force when the range starts, then every later transition's type.
    before = [i for i, t in enumerate(times) if t < START_OF_RANGE]
    if before:
        in_force.append(indexes[before[-1]])
    elif types:
        in_force.append(0)
    in_force.extend(indexes[i] for i, t in enumerate(times) if t >= START_OF_RANGE)

    uses = {}
    ordered = [(abbreviation_at(characters, types[i][2]), types[i][0], types[i][1])
               for i in in_force]
    ordered.extend(footer_uses(footer))
    for abbreviation, offset, is_daylight in ordered:
        pairs, _ = uses.get(abbreviation, (set(), None))
        pairs.add((offset, is_daylight))
        uses[abbreviation] = (pairs, (offset, is_daylight))
    return uses


def canonical_zones(zoneinfo):
    """Zone names of the data's own zone list (links excluded), else every zone file."""
    listing = os.path.join(zoneinfo, "tzdata.zi")
    names = []
    if os.path.exists(listing):
        with open(listing, encoding="utf-8") as stream:
            for line in stream:
                if line.startswith("Z "):
                    names.append(line.split()[1])
    if not names:
        raise ZoneFileError(f"{listing}: no zone list found (install the tzdata package)")
    return sorted(name for name in names
                  if os.path.isfile(os.path.join(zoneinfo, name)))


def region_of(zone):
    return zone.split("/")[0] if "/" in zone else "Etc"


def is_usable(abbreviation, pairs):
    return (ABBREVIATION.match(abbreviation) is not None
            and len(abbreviation) <= MAX_ABBREVIATION_LENGTH
            and all(abs(offset) <= MAX_OFFSET_SECONDS for offset, _ in pairs))


def collect(zoneinfo):
    """{abbreviation: [(zone, pairs, latest pair)]} over every zone."""
    users = {}
    for zone in canonical_zones(zoneinfo):
        for abbreviation, (pairs, latest) in zone_uses(os.path.join(zoneinfo, zone)).items():
            if is_usable(abbreviation, pairs):
                users.setdefault(abbreviation, []).append((zone, pairs, latest))
    return users


def choose_meaning(zone_uses_list):
    """The entry for an abbreviation from the zones that use it: ('fixed', offset,
    is_daylight, zones) or ('zone', zone name, None, zones)."""
    groups = {}
    for zone, pairs, latest in zone_uses_list:
        groups.setdefault(latest, []).append((zone, pairs))
    latest, members = min(groups.items(),
                          key=lambda item: (-len(item[1]), min(z for z, _ in item[1])))
    members.sort()
    zones = [zone for zone, _ in members]
    if all(pairs == {latest} for _, pairs in members):
        return ("fixed", latest[0], latest[1], zones)
    varying = [zone for zone, pairs in members if pairs != {latest}]
    return ("zone", varying[0], None, zones)


def entry_line(abbreviation, meaning):
    kind, value, is_daylight, zones = meaning
    shown = ", ".join(zones[:SHOWN_ZONES])
    if len(zones) > SHOWN_ZONES:
        shown += f" and {len(zones) - SHOWN_ZONES} more"
    if kind == "fixed":
        body = f"{abbreviation:<10} {value:>6}{' D' if is_daylight else '  '}"
    else:
        body = f"{abbreviation:<10} {value}"
    return f"{body:<40} # {shown}\n"


def same_meaning(a, b):
    return a[:3] == b[:3]


def write_file(path, header, lines):
    with open(path, "w", encoding="ascii") as stream:
        stream.write(header)
        stream.writelines(lines)


def generate(zoneinfo, destination):
    users = collect(zoneinfo)
    default = {abbreviation: choose_meaning(uses)
               for abbreviation, uses in users.items()}

    header = ("# Time-zone abbreviations accepted in date/time input, written at build time\n"
              "# from the compiled zone files. Each line: abbreviation, then either the\n"
              "# offset east of Greenwich in seconds (D marks daylight-saving time) or the\n"
              "# zone whose rules give the offset; the comment names the zones using it.\n"
              "#\n")
    write_file(os.path.join(destination, "Default"),
               header + "# The Default set: every abbreviation, with the meaning most zones use.\n\n",
               [entry_line(a, default[a]) for a in sorted(default)])

    regions = sorted({region_of(zone) for uses in users.values() for zone, _, _ in uses})
    for region in regions:
        lines = []
        for abbreviation in sorted(users):
            regional = [use for use in users[abbreviation] if region_of(use[0]) == region]
            if not regional:
                continue
            meaning = choose_meaning(regional)
            if not same_meaning(meaning, default[abbreviation]):
                lines.append(entry_line(abbreviation, meaning))
        write_file(os.path.join(destination, region),
                   header + f"# The {region} set: the Default set, with the meanings that zones of\n"
                   f"# the {region} region give where they differ from Default's.\n\n"
                   "@INCLUDE Default\n@OVERRIDE\n\n",
                   lines)
    return 1 + len(regions)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: gen_timezonesets.py <zoneinfo directory> <destination> <stamp>")
    zoneinfo, destination, stamp = sys.argv[1:]
    if not os.path.isdir(zoneinfo):
        sys.exit(f"gen_timezonesets.py: time-zone data directory {zoneinfo} not found "
                 "(install the tzdata package)")
    if os.path.isdir(destination):
        shutil.rmtree(destination)
    os.makedirs(destination)
    try:
        count = generate(zoneinfo, destination)
    except (ZoneFileError, OSError) as error:
        sys.exit(f"gen_timezonesets.py: {error}")
    with open(stamp, "w", encoding="ascii") as stream:
        stream.write(f"{count} abbreviation sets\n")


if __name__ == "__main__":
    main()
