#!/usr/bin/env python3
"""Checks that no symbol of ours carries the name of a C library function or variable.

The server exports every symbol of its library to the modules it loads, so a function or
variable of ours under a C library name (getopt, optarg, inet_aton ...) would replace the
library's own in every module and every library the server loads; in a client program it
would replace it for the whole program. Our routines that stand in for a C library routine
therefore have names of their own (qz_getopt, qz_inet_aton ...).

A shared library given with --shared carries an interface of its own: every name it exports
must begin with the interface's prefix (so that it exports nothing but its interface) and
none may be a C library name.

Usage: check_exports.py <server program> [<static library> ...] [--shared <library> <prefix>]...
The C library is taken from what the server program is linked with (libc and libm). Exits 1
and lists every clash on failure.
"""
import re
import subprocess
import sys

C_LIBRARY = re.compile(r"/lib(c|m)\.so(\.[0-9]+)*$")

# Symbols that the linker defines in every program and every shared library.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start", "_IO_stdin_used",
                  "__data_start", "data_start", "__dso_handle", "_DYNAMIC",
                  "_GLOBAL_OFFSET_TABLE_"}


def defined_names(arguments, versioned=True):
    """The defined global names nm reports, without symbol versions. With versioned false,
    names bound to a library's symbol version are left out: in a program they are the
    library's own variables copied into it (stdout, stderr), not definitions of ours."""
    output = subprocess.run(["nm", "--defined-only"] + arguments, check=True,
                            capture_output=True, text=True).stdout
    names = set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        name, _, version = fields[2].partition("@")
        if version and not versioned:
            continue
        names.add(name)
    return names


def c_library_paths(program):
    output = subprocess.run(["ldd", program], check=True, capture_output=True,
                            text=True).stdout
    paths = []
    for line in output.splitlines():
        match = re.search(r"=>\s*(\S+)", line)
        if match and C_LIBRARY.search(match.group(1)):
            paths.append(match.group(1))
    return paths


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program, arguments = sys.argv[1], sys.argv[2:]
    libraries = []
    shared = []
    while arguments:
        if arguments[0] == "--shared":
            if len(arguments) < 3:
                print(__doc__)
                return 2
            shared.append((arguments[1], arguments[2]))
            arguments = arguments[3:]
        else:
            libraries.append(arguments[0])
            arguments = arguments[1:]
    paths = c_library_paths(program)
    if not paths:
        print(f"{program}: found no C library among the libraries it is linked with")
        return 1
    c_names = set()
    for path in paths:
        c_names |= defined_names(["-D", path])
    c_names -= LINKER_SYMBOLS

    clashes = []
    for name in sorted(defined_names(["-D", program], versioned=False) & c_names):
        clashes.append(f"{program}: exports {name}, a name of the C library")
    for library in libraries:
        for name in sorted(defined_names(["-g", library]) & c_names):
            clashes.append(f"{library}: defines {name}, a name of the C library")
    for library, prefix in shared:
        exported = defined_names(["-D", library], versioned=False) - LINKER_SYMBOLS
        for name in sorted(exported & c_names):
            clashes.append(f"{library}: exports {name}, a name of the C library")
        for name in sorted(name for name in exported if not name.startswith(prefix)):
            clashes.append(f"{library}: exports {name}, which is not part of its interface "
                           f"(names beginning {prefix})")
        if not exported:
            clashes.append(f"{library}: exports nothing")
    for clash in clashes:
        print(clash)
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
