#!/usr/bin/env python3
"""gen_timezonesets_test.py: the abbreviation-set generator, run on hand-made zone files,
gives each abbreviation the meaning most zones use, names a zone where the offset changed
over time, leaves out numeric and historic abbreviations, and writes regional sets that
override Default where their zones disagree with it.

Usage: gen_timezonesets_test.py PATH_OF_gen_timezonesets.py
"""
import os
import struct
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]


def tzif(types, transitions, footer):
    """A version-2 zone file: types are (offset, is_daylight, abbreviation), transitions
    (time, type index)."""
    characters = b""
    positions = {}
    for _, _, abbreviation in types:
        if abbreviation not in positions:
            positions[abbreviation] = len(characters)
            characters += abbreviation.encode() + b"\0"

    def header(time_count):
        return (b"TZif2" + b"\0" * 15 +
                struct.pack(">6l", 0, 0, 0, time_count, len(types), len(characters)))

    def body(time_format):
        data = b"".join(struct.pack(time_format, t) for t, _ in transitions)
        data += bytes(i for _, i in transitions)
        for offset, is_daylight, abbreviation in types:
            data += struct.pack(">lBB", offset, int(is_daylight), positions[abbreviation])
        return data + characters

    v1 = [(t, i) for t, i in transitions if -2**31 <= t < 2**31]
    assert v1 == transitions
    return (header(len(transitions)) + body(">l") + header(len(transitions)) + body(">q") +
            b"\n" + footer.encode() + b"\n")


HOUR = 3600
YEAR = 365 * 24 * HOUR

ZONES = {
    # Two zones say XST is UTC-5; one says UTC+8. Most zones win.
    "America/Alpha": ([(-5 * HOUR, False, "XST"), (-4 * HOUR, True, "XDT")],
                      [(YEAR, 0), (YEAR + 100, 1), (2 * YEAR, 0)], "XST5XDT,M3.2.0,M11.1.0"),
    "America/Beta": ([(-5 * HOUR, False, "XST")], [(YEAR, 0)], "XST5"),
    "Asia/Gamma": ([(8 * HOUR, False, "XST"), (9 * HOUR, False, "+09")],
                   [(YEAR, 1), (2 * YEAR, 0)], "XST-8"),
    # QMT changed its offset in 1980: the entry names the zone.
    "Europe/Delta": ([(HOUR, False, "QMT"), (2 * HOUR, False, "QMT")],
                     [(YEAR, 0), (10 * YEAR, 1)], "QMT-2"),
    # LMT only before 1970.
    "Africa/Epsilon": ([(1234, False, "LMT"), (0, False, "GMT")], [(-YEAR, 0), (-100, 1)],
                       "GMT0"),
}


def main():
    with tempfile.TemporaryDirectory() as directory:
        zoneinfo = os.path.join(directory, "zoneinfo")
        listing = []
        for name, (types, transitions, footer) in ZONES.items():
            path = os.path.join(zoneinfo, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as stream:
                stream.write(tzif(types, transitions, footer))
            listing.append(f"Z {name} 0 - UTC\n")
        with open(os.path.join(zoneinfo, "tzdata.zi"), "w") as stream:
            stream.writelines(listing)

        output = os.path.join(directory, "sets")
        stamp = os.path.join(directory, "stamp")
        result = subprocess.run([sys.executable, GENERATOR, zoneinfo, output, stamp],
                                capture_output=True, text=True)
        failures = []
        if result.returncode != 0:
            failures.append(f"generator failed: {result.stderr}")
        else:
            def entries(name):
                with open(os.path.join(output, name)) as stream:
                    return [line.split("#")[0].split() for line in stream
                            if line.strip() and not line.startswith("#")]

            default = entries("Default")
            expected_default = [["GMT", "0"], ["QMT", "Europe/Delta"], ["XDT", "-14400", "D"],
                                ["XST", "-18000"]]
            if default != expected_default:
                failures.append(f"Default: {default}")
            asia = entries("Asia")
            if asia != [["@INCLUDE", "Default"], ["@OVERRIDE"], ["XST", "28800"]]:
                failures.append(f"Asia: {asia}")
            america = entries("America")
            if america != [["@INCLUDE", "Default"], ["@OVERRIDE"]]:
                failures.append(f"America: {america}")
            names = sorted(os.listdir(output))
            if names != ["Africa", "America", "Asia", "Default", "Europe"]:
                failures.append(f"sets: {names}")
            if not os.path.exists(stamp):
                failures.append("no stamp written")

        for failure in failures:
            print("FAILED:", failure)
        print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
