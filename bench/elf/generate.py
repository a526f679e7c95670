#!/usr/bin/env python3
"""Generates a large C++ shared object with DWARF 5 line tables for the ELF benchmarks.

The sources are written and compiled in chunks (clang-14 -O1 -gdwarf-5 -fPIC, several chunks
at once) and linked with lld. Function names are long and mangled: templates instantiated over
class types, nested namespaces, reference and pointer parameters. The result is cached: the
output path gets a ".key" file beside it that records the generator version and parameters, and
a later call with the same key does nothing.

    generate.py --out big.so --functions 200000 --jobs 2
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

GENERATOR_VERSION = "1"
# Functions per source file. Each file holds one namespace with a handful of class templates;
# every class template is instantiated for several element types, each instantiation giving
# METHODS functions.
PER_CHUNK = 2000
METHODS = 4
COMPILE_FLAGS = ["-std=c++17", "-O1", "-gdwarf-5", "-fPIC"]
LINK_FLAGS = ["-shared", "-fuse-ld=lld", "-Wl,--build-id=sha1"]
TYPES = ["int", "long", "double", "Pt<{c}>", "Row<{c}, 3>"]


def chunk_source(chunk: int, count: int) -> str:
    c = chunk
    out = [
        f"// Generated benchmark source, chunk {c}.",
        f"namespace qb {{ namespace mod{c:04d} {{ namespace impl {{",
        f"template <int N> struct Pt {{ long x[N]; double w; }};",
        f"template <int N, int M> struct Row {{ Pt<N> p[M]; long tag; }};",
        "template <class T> inline long weight(const T& t) { return (long)sizeof(t); }",
        "inline long weight(int v) { return v; }",
        "inline long weight(long v) { return v; }",
        "inline long weight(double v) { return (long)v; }",
    ]
    per_class = METHODS * len(TYPES)
    classes = (count + per_class - 1) // per_class
    emitted = 0
    for k in range(classes):
        name = f"Stage{k}"
        out.append(f"template <class Elem, int Scale> struct {name} {{")
        for m in range(METHODS):
            out.append(
                f"  __attribute__((noinline)) static long method{m}_acc(const Elem* items, long n, long& state, const char* tag);"
            )
        out.append("};")
        for m in range(METHODS):
            out += [
                "template <class Elem, int Scale>",
                f"long {name}<Elem, Scale>::method{m}_acc(const Elem* items, long n, long& state, const char* tag) {{",
                f"  long s = state + {m + 1} * Scale;",
                f"  s += weight(items[n & 3]) * {m + 2};",
                "  s ^= tag[n & 7];",
                f"  return s + {k};",
                "}",
            ]
        for t in TYPES:
            if emitted >= count:
                break
            ty = t.format(c=(k % 5) + 1)
            out.append(f"template struct {name}<{ty}, {k % 7 + 1}>;")
            emitted += METHODS
    out.append("}}}")
    return "\n".join(out) + "\n"


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.stderr.write(" ".join(cmd) + "\n" + r.stdout)
        raise SystemExit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--functions", type=int, default=200000)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--cxx", default="clang++-14")
    args = ap.parse_args()

    # The key covers what shapes the output (not this file's comments), so editing the script
    # does not force a rebuild of minutes unless the generated code or the flags change.
    key = hashlib.sha256(
        f"{GENERATOR_VERSION} {args.functions} {PER_CHUNK} {args.cxx} {COMPILE_FLAGS} {LINK_FLAGS}".encode()
        + chunk_source(0, PER_CHUNK).encode()
    ).hexdigest()
    key_path = args.out + ".key"
    if os.path.exists(args.out) and os.path.exists(key_path):
        if open(key_path).read().strip() == key:
            print(f"up to date: {args.out}")
            return

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    work = tempfile.mkdtemp(prefix="quelora-bench-gen-", dir=os.path.dirname(os.path.abspath(args.out)))
    try:
        chunks = (args.functions + PER_CHUNK - 1) // PER_CHUNK
        objects = []
        jobs = []
        for c in range(chunks):
            count = min(PER_CHUNK, args.functions - c * PER_CHUNK)
            src = os.path.join(work, f"chunk_{c:04d}.cpp")
            obj = src[:-4] + ".o"
            with open(src, "w") as f:
                f.write(chunk_source(c, count))
            objects.append(obj)
            jobs.append([args.cxx] + COMPILE_FLAGS + ["-c", src, "-o", obj])
        done = 0
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for _ in pool.map(run, jobs):
                done += 1
                if done % 10 == 0 or done == chunks:
                    print(f"compiled {done}/{chunks}", flush=True)
        tmp_out = args.out + ".tmp"
        run([args.cxx] + LINK_FLAGS + ["-o", tmp_out] + objects)
        os.replace(tmp_out, args.out)
        with open(key_path, "w") as f:
            f.write(key + "\n")
        print(f"wrote {args.out} ({os.path.getsize(args.out)} bytes)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
