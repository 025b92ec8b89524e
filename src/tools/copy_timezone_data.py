#!/usr/bin/env python3
"""Copies the compiled zone files (TZif) of the system's time-zone data into the tree that
the server's time-zone library reads ("timezone" under the share directory).

Only zone files are copied: tables and text files of the data package (zone.tab,
leapseconds, tzdata.zi, ...) are left out, and so are the "posix" and "right" trees (the
first only repeats every zone under another name, the second keeps leap seconds, which the
library refuses) and the host-specific "localtime" and "posixrules". Links become plain
copies, so the result holds no link that could lead out of the tree or loop.

Usage: copy_timezone_data.py <source directory> <destination directory> <stamp file>
The destination is rebuilt from scratch each time; the stamp is written last.
"""
import os
import shutil
import sys

SKIPPED_TOP_LEVEL = {"posix", "right", "localtime", "posixrules"}
TZIF_MAGIC = b"TZif"


def is_zone_file(path):
    try:
        with open(path, "rb") as stream:
            return stream.read(4) == TZIF_MAGIC
    except OSError:
        return False


def copy_tree(source, destination):
    count = 0
    for directory, subdirectories, files in os.walk(source, followlinks=False):
        relative = os.path.relpath(directory, source)
        if relative == ".":
            subdirectories[:] = [d for d in subdirectories if d not in SKIPPED_TOP_LEVEL]
            files = [f for f in files if f not in SKIPPED_TOP_LEVEL]
        # A link to a directory is not followed: every zone it names exists elsewhere.
        subdirectories[:] = sorted(d for d in subdirectories if not d.startswith(".")
                                   and not os.path.islink(os.path.join(directory, d)))
        for name in sorted(files):
            if name.startswith("."):
                continue
            path = os.path.join(directory, name)
            if not os.path.isfile(path) or not is_zone_file(path):
                continue
            target_directory = os.path.normpath(os.path.join(destination, relative))
            os.makedirs(target_directory, exist_ok=True)
            shutil.copyfile(path, os.path.join(target_directory, name))
            count += 1
    return count


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: copy_timezone_data.py <source> <destination> <stamp>")
    source, destination, stamp = sys.argv[1:]
    if not os.path.isdir(source):
        sys.exit(f"copy_timezone_data.py: time-zone data directory {source} not found "
                 "(install the tzdata package)")

    staging = destination + ".new"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    count = copy_tree(source, staging)
    if count == 0:
        sys.exit(f"copy_timezone_data.py: no zone files found in {source}")

    shutil.rmtree(destination, ignore_errors=True)
    os.rename(staging, destination)
    with open(stamp, "w") as stream:
        stream.write(f"{count} zone files from {source}\n")


if __name__ == "__main__":
    main()
