#!/usr/bin/env python3
"""Fails when a file under src/ includes a header from a folder above its own.

The folders are layered, each one using only those below it:
    cmd -> cli, config, net, release, sourcemaps, symbols, harmony, bundle, logger -> util -> platform -> base
The subsystems of the middle layer may use one another, but not in a circle.

Usage: check_includes.py [SRC_DIR]   (default: the src/ beside this script's folder)
"""
import pathlib
import re
import sys

LAYERS = {
    "base": 0,
    "platform": 1,
    "util": 2,
    "cli": 3, "config": 3, "net": 3, "release": 3, "sourcemaps": 3, "symbols": 3, "harmony": 3,
    "bundle": 3,
    "logger": 3,
    "cmd": 4,
    "main.cpp": 5,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(relative):
    """The top-level folder (or main.cpp) that a path below src/ belongs to."""
    return relative.split("/", 1)[0]


def check(src):
    problems = []
    edges = {}  # folder -> {folder: an example "file -> header"}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        here = folder_of(relative)
        if here not in LAYERS:
            problems.append(f"{relative}: folder '{here}' has no place in the layer order")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if "/" not in header:
                continue  # a header beside the file
            there = folder_of(header)
            if there not in LAYERS or there == here:
                continue
            if LAYERS[there] > LAYERS[here]:
                problems.append(f"{relative}: includes {header}, from the layer above ({there})")
            elif LAYERS[there] == LAYERS[here]:
                edges.setdefault(here, {}).setdefault(there, f"{relative} -> {header}")

    # Circles among the subsystems of one layer.
    def circle_from(start):
        stack, seen = [(start, [start])], set()
        while stack:
            node, trail = stack.pop()
            for nxt in edges.get(node, {}):
                if nxt == start:
                    return trail + [start]
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append((nxt, trail + [nxt]))
        return None

    reported = set()
    for folder in sorted(edges):
        trail = circle_from(folder)
        if trail and frozenset(trail) not in reported:
            reported.add(frozenset(trail))
            steps = [edges[a][b] for a, b in zip(trail, trail[1:])]
            problems.append("circle " + " -> ".join(trail) + ": " + "; ".join(steps))
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = check(src)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
