#!/usr/bin/env python3
"""gen_lwlocknames_test.py: the lightweight-lock table generator writes the lock macros,
tranche constants and names of the real table, and refuses malformed tables with the file's
line.

Usage: gen_lwlocknames_test.py SOURCE_ROOT
Runs the generator as a program on small tables in a temporary directory.
"""

import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
GENERATOR = os.path.join(ROOT, "src", "tools", "gen_lwlocknames.py")
TABLE = os.path.join(ROOT, "src", "include", "storage", "lwlocklist.txt")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(table_text, directory):
    path = os.path.join(directory, "table.txt")
    with open(path, "w", encoding="ascii") as table:
        table.write(table_text)
    return subprocess.run([sys.executable, GENERATOR, path, os.path.join(directory, "out")],
                          capture_output=True, text=True)


def read_real_table():
    with open(TABLE, encoding="ascii") as table:
        return [line for line in table if line.strip() and not line.startswith("#")]


with tempfile.TemporaryDirectory() as directory:
    # The real table: 43 individual locks, tranches 54-94, the constants spelled as used.
    result = subprocess.run([sys.executable, GENERATOR, TABLE, directory],
                            capture_output=True, text=True)
    check(result.returncode == 0, f"the real table is refused: {result.stderr}")
    with open(os.path.join(directory, "lwlocknames.h"), encoding="ascii") as header:
        text = header.read()
    check("#define ShmemIndexLock (&MainLWLockArray[1].lock)" in text, "ShmemIndexLock")
    check("#define AioWorkerSubmissionQueueLock (&MainLWLockArray[53].lock)" in text,
          "the last individual lock")
    check(text.count("(&MainLWLockArray[") == 43, "43 individual locks")
    for constant in ["LWTRANCHE_SHARED_TID_BITMAP = 76,", "LWTRANCHE_BUFFER_MAPPING = 66,",
                     "LWTRANCHE_WAL_INSERT = 61,", "LWTRANCHE_QZ_STATS_DSA = 79,",
                     "LWTRANCHE_DSM_REGISTRY_HASH = 85,", "LWTRANCHE_COMMIT_TS_SLRU = 86,",
                     "LWTRANCHE_FIRST_USER_DEFINED = 95,"]:
        check(constant in text, f"missing constant {constant}")
    with open(os.path.join(directory, "lwlocknames.inc"), encoding="ascii") as names:
        entries = [line.strip() for line in names if line.startswith("    ")]
    check(len(entries) == 95, f"{len(entries)} names instead of 95")
    check(entries[0] == "nullptr," and entries[1] == '"ShmemIndex",', "names 0 and 1")
    check(entries[10] == "nullptr," and entries[94] == '"AioUringCompletion",',
          "names 10 and 94")
    check(sum(1 for entry in entries if entry != "nullptr,") == 84, "84 named tranches")

    real = read_real_table()
    tranches = [line for line in real if line.split()[1] == "tranche"]
    refused = [
        ("1 lock ShmemIndex\n2 lock ShmemIndex\n" + "".join(tranches), ":2: duplicate name"),
        ("2 lock OidGen\n1 lock ShmemIndex\n" + "".join(tranches), ":2: id 1 is not above"),
        ("54 lock XactBuffer\n" + "".join(tranches[1:]), "not below 54"),
        ("1 tranche ShmemIndex\n" + "".join(tranches), "an individual lock's id"),
        ("1 lock ShmemIndex\n" + "".join(tranches[:3] + tranches[4:]), "tranche id 58 where 57 belongs"),
        ("1 lock ShmemIndex\n" + "".join(tranches[:-1]), "the last id is 93"),
        ("1 lock ShmemIndex extra\n" + "".join(tranches), ":1: expected three columns"),
        ("1 latch ShmemIndex\n" + "".join(tranches), ":1: unknown kind"),
        ("1 lock shmem_index\n" + "".join(tranches), ":1: invalid name"),
    ]
    for table_text, message in refused:
        outcome = run(table_text, directory)
        check(outcome.returncode != 0 and message in outcome.stderr,
              f"expected refusal \"{message}\", got {outcome.returncode}: {outcome.stderr}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
