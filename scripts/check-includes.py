#!/usr/bin/env python3
"""Checks which way the includes of the program's sources point.

Fails (exit 1) when
  - folders include each other in a cycle that takes in a folder of app/ or of platform/report
    (the graph has one node per folder, an edge where a file includes a project header of
    another folder);
  - units include each other in a cycle, in any folder (a unit is a header with its source:
    Foo.h and Foo.cpp are one node; an edge where a file of one unit includes a header of another);
  - a file under platform/ includes a header of app/ or reportserver/.
Only #include "..." lines count; a name is looked for beside the including file first, then
from the top of the tree. Names found nowhere (generated ui_*.h, system headers) are skipped.
Usage: check-includes.py [top of the tree]
"""

import os
import re
import sys

TOP = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
ROOTS = ("app", "platform", "reportserver", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CYCLES_CHECKED = ("app", "platform/report")
NOT_FROM_PLATFORM = ("app", "reportserver")

# Unit cycles that are accepted: a cycle passes when all its units lie within one of these sets.
ALLOWED_UNIT_CYCLES = (
    # A VARIANT holds interfaces and an interface hands out VARIANTs, as in COM itself.
    {"platform/com/Unknown", "platform/com/Variant"},
)


def within(folder, prefix):
    return folder == prefix or folder.startswith(prefix + "/")


def sources():
    for root in ROOTS:
        for directory, _, files in os.walk(os.path.join(TOP, root)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), TOP).replace(os.sep, "/")


def resolve(including, name):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
    for candidate in (beside, os.path.normpath(name).replace(os.sep, "/")):
        if os.path.isfile(os.path.join(TOP, candidate)):
            return candidate
    return None


def include_lines(path):
    with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def strongly_connected(graph):
    """Tarjan's algorithm, without recursion so that deep trees cannot overflow the stack."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter
                    counter += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph.get(succ, ())))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                found.append(sorted(component))
    return found


def unit(path):
    return os.path.splitext(path)[0]


def cycles(graph, witness):
    """The strongly connected parts of more than one node, each with the include lines that close it."""
    for component in strongly_connected(graph):
        if len(component) < 2:
            continue
        members = set(component)
        edges = [witness[(a, b)] for a in component for b in sorted(graph[a]) if b in members]
        yield component, edges


def describe(kind, component, edges):
    return f"include cycle between {kind} " + ", ".join(component) + ":\n    " + "\n    ".join(edges)


def main():
    # One graph of folders and one of units; (from, to) -> the first include line making the edge.
    folders, folder_witness = {}, {}
    units, unit_witness = {}, {}
    problems = []
    for path in sources():
        folder = os.path.dirname(path)
        folders.setdefault(folder, set())
        units.setdefault(unit(path), set())
        for number, name in include_lines(path):
            target = resolve(path, name)
            if target is None:
                continue
            line = f"{path}:{number} includes {target}"
            to = os.path.dirname(target)
            if within(folder, "platform") and any(within(to, p) for p in NOT_FROM_PLATFORM):
                problems.append(f"{path}:{number}: platform code includes {target}")
            if to != folder:
                folders[folder].add(to)
                folder_witness.setdefault((folder, to), line)
            if unit(target) != unit(path):
                units[unit(path)].add(unit(target))
                unit_witness.setdefault((unit(path), unit(target)), line)
    for component, edges in cycles(folders, folder_witness):
        if any(within(f, p) for f in component for p in CYCLES_CHECKED):
            problems.append(describe("folders", component, edges))
    for component, edges in cycles(units, unit_witness):
        members = set(component)
        if any(members <= allowed for allowed in ALLOWED_UNIT_CYCLES):
            continue
        problems.append(describe("units", component, edges))
    for p in problems:
        print(p)
    if problems:
        print(f"check-includes: {len(problems)} problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
