#!/usr/bin/env python3
"""Checks that every library of the tree stands only on the ones below it, and
that every source includes its own header first.

The libraries, lowest first:
    common <- dst_codec <- sacd-core <- sacd-desktop <- velnomar <- velnomar-gui <- tools
and above them all the benchmarks and the fuzz targets, which nothing uses.

Three views are checked:
  - the include lines: no source or header of a library includes a header of a
    higher one. A quoted or angled include is resolved to the files of the tree
    whose path ends with it (the include folders are not listed here, so a new
    one needs no edit); it breaks the order when every file it can name lies in
    a higher library. Tests are left out: those of every library may use the
    shared test kit of tools/ and the fixtures of higher libraries.
  - with --links FILE, the link graph CMake wrote at configure time (one line a
    target: its library folder, "test" or "-", and the folders of the targets it
    links): no target other than a test links a target of a higher library.
  - the first include of every source, tests included: a source that includes
    its own header (one of its library named as the source is, foo.h for
    foo.cpp) includes it first, so that the header is compiled with nothing
    before it and is seen to stand alone.

usage: check_include_order.py [--root DIR] [--links FILE]
Prints every include and every link that runs upward and every own header
included after another header, and exits 1 when there is one; exits 0 with a
one-line count otherwise.
"""

import argparse
import os
import re
import sys

ORDER = ["common", "dst_codec", "sacd-core", "sacd-desktop", "velnomar", "velnomar-gui", "tools", "bench", "fuzz"]
RANK = {name: i for i, name in enumerate(ORDER)}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
COMPILED_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def library_files(root):
    """(library, path relative to root) of every source and header of the libraries."""
    for library in ORDER:
        top = os.path.join(root, library)
        for folder, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if d != "node_modules"]
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield library, os.path.relpath(os.path.join(folder, name), root)


def is_test(path):
    return "tests" in path.split(os.sep)


def includes_of(root, path):
    """(line number, included name) of every include line of a file, in order."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return [(number, m.group(1)) for number, line in enumerate(f, 1) if (m := INCLUDE.match(line))]


def check_includes(root):
    files = list(library_files(root))
    # Every path suffix of every file ("a/b/c.h", "b/c.h", "c.h") to the libraries holding such a file.
    owners = {}
    for library, path in files:
        parts = path.split(os.sep)
        for i in range(1, len(parts)):
            owners.setdefault("/".join(parts[i:]), set()).add(library)

    def libraries_of(path, included):
        """The libraries an include line of a file may name; empty for a system or generated header."""
        here = os.path.dirname(os.path.join(root, path))
        name = os.path.normpath(included).replace(os.sep, "/")
        if os.path.isfile(os.path.join(here, name)):
            return {os.path.relpath(os.path.normpath(os.path.join(here, name)), root).split(os.sep)[0]}
        return owners.get(name, set())

    faults = []
    checked = 0
    for library, path in files:
        includes = includes_of(root, path)
        if path.endswith(COMPILED_SUFFIXES):
            stem = os.path.splitext(os.path.basename(path))[0]
            own = [(number, included) for number, included in includes
                   if os.path.basename(included) in {stem + s for s in HEADER_SUFFIXES}
                   and library in libraries_of(path, included)]
            if own and own[0] != includes[0]:
                faults.append(f"{path}:{own[0][0]}: includes its own header {own[0][1]} after {includes[0][1]}")
        if is_test(path):
            continue
        checked += 1
        for number, included in includes:
            candidates = libraries_of(path, included)
            if not candidates:
                continue  # a system or generated header
            lowest = min(candidates, key=lambda c: RANK.get(c, len(ORDER)))
            if RANK.get(lowest, len(ORDER)) > RANK[library]:
                faults.append(f"{path}:{number}: {library} includes {included} of {lowest}")
    return checked, faults


def check_links(links_file):
    upward = []
    checked = 0
    with open(links_file, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            target, library, kind, deps = fields[0], fields[1], fields[2], fields[3:]
            if kind == "test" or library not in RANK:
                continue
            checked += 1
            for dep in deps:
                dep_target, _, dep_library = dep.partition("=")
                if dep_library in RANK and RANK[dep_library] > RANK[library]:
                    upward.append(f"target {target} of {library} links {dep_target} of {dep_library}")
    return checked, upward


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
    parser.add_argument("--links")
    args = parser.parse_args()
    files, faults = check_includes(args.root)
    summary = f"{files} sources and headers"
    if args.links:
        targets, links_upward = check_links(args.links)
        faults += links_upward
        summary += f", {targets} targets"
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} out of order (libraries, lowest first: {' <- '.join(ORDER)}; a source's own header first)")
        return 1
    print(f"in order: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
