#!/usr/bin/env python3
"""Which folder of the program includes which, and which units include each other.

A unit is a header with the source file of the same name (framework/frame.h and
framework/frame.cpp). Prints the arrows between folders (with how many includes
make each), the includes that run against the layering, and every cycle of units.
Exits 1 when there is an upward include or a cycle.

    python3 tools/include-graph.py
"""
import os
import re
import sys

# Lower layers first; a folder may include its own layer and those before it. The
# plug-ins the program comes with (spi) and the 32-bit helper stand on the core beside
# files; milaro-tool and the scripts' helpers (tools) on the core alone; the
# benchmarks come last. Folders below a folder count as the folder (bench/files is
# bench); tests/ is not looked at.
LAYERS = [
    ["platform"],
    ["image"],
    ["plugins", "effects"],
    ["files", "spi", "pluginhelper"],
    ["tools"],
    ["framework"],
    ["docview"],
    ["app"],
    ["bench"],
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(folder):
    for i, names in enumerate(LAYERS):
        if folder in names:
            return i
    return None


def folder_of(path):
    return path.split("/")[0]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = [f for names in LAYERS for f in names]
    edges = {}  # unit -> set of units
    arrows = {}  # (from folder, to folder) -> count
    upward = []
    sources = []
    for folder in folders:
        for where, dirs, names in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    sources.append(os.path.relpath(os.path.join(where, name), root).replace(os.sep, "/"))
    for path in sources:
        unit = os.path.splitext(path)[0]
        here = folder_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if layer_of(target.split("/")[0]) is None:
                continue
            to_folder = folder_of(target)
            to_unit = os.path.splitext(target)[0]
            if to_unit != unit:
                edges.setdefault(unit, set()).add(to_unit)
            if to_folder != here:
                arrows[(here, to_folder)] = arrows.get((here, to_folder), 0) + 1
                if layer_of(to_folder) > layer_of(here):
                    upward.append(f"{path} includes {target}")

    print("folder arrows (includes):")
    for (a, b), n in sorted(arrows.items()):
        print(f"  {a} -> {b} ({n})")
    print("upward includes:" + ("" if upward else " none"))
    for line in upward:
        print("  " + line)

    # Strongly connected components (Tarjan) of the unit graph.
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    print("cycles of units:" + ("" if cycles else " none"))
    for component in cycles:
        print("  " + ", ".join(component))
    return 1 if upward or cycles else 0


if __name__ == "__main__":
    sys.exit(main())
