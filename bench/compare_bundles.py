#!/usr/bin/env python3
"""Compares the bundles two builds of quelora-cli make of the same inputs: entry names and
order, sizes, CRCs, attributes, flags and header versions (everything but the times), with no
demangler, the in-process one (QUELORA_DEMANGLER=llvm) and the external llvm-cxxfilt-14 (when
installed; COMPARE_DEMANGLERS="none,llvm" picks others).

  bench/compare_bundles.py <old quelora-cli> <new quelora-cli> <case>...

A case is a directory: a HarmonyOS NEXT project or module, or a plain folder (collected with
--module m --package p). `--elf DIR` instead builds a plain folder from the ELF files in DIR,
each placed in every architecture folder. Prints one line per case and demangler, and exits
with status 1 when any bundle differs.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DESCRIBE = os.path.join(os.path.dirname(HERE), "tests", "unit", "util", "zip_describe.py")
ARCHS = ["arm64-v8a", "armeabi-v7a", "x86_64"]
CXXFILT = "/usr/bin/llvm-cxxfilt-14"
DEMANGLERS = [("" if d == "none" else d) for d in os.environ.get(
    "COMPARE_DEMANGLERS", "none,llvm" + ("," + CXXFILT if os.path.exists(CXXFILT) else "")).split(",")]


def describe(zip_path):
    out = subprocess.run([sys.executable, DESCRIBE, zip_path, "0"], check=True, capture_output=True,
                         text=True).stdout
    return re.sub(r" dos=\S+ \S+| mtime=\d+", "", out)


def bundle(cli, case, out, demangler):
    env = dict(os.environ)
    env.pop("QUELORA_DEMANGLER", None)
    if demangler:
        env["QUELORA_DEMANGLER"] = demangler
    argv = [cli, "upload", "--platform", "harmonyosnext", "--no-upload", "--output", out,
            "--app-version", "1", "--build-id", "b", "--log-level", "error", case]
    if not os.path.exists(os.path.join(case, "build-profile.json5")) and not os.path.exists(
            os.path.join(case, "oh-package.json5")):
        argv += ["--module", "m", "--package", "p"]
    r = subprocess.run(argv, env=env, capture_output=True, text=True)
    zips = [f for f in os.listdir(out) if f.endswith(".zip")] if os.path.isdir(out) else []
    if len(zips) != 1:
        return None, r.stderr[-2000:]
    return describe(os.path.join(out, zips[0])), ""


def elf_case(src, work):
    root = os.path.join(work, "elf-case")
    for arch in ARCHS:
        os.makedirs(os.path.join(root, arch), exist_ok=True)
        for f in sorted(os.listdir(src)):
            p = os.path.join(src, f)
            if os.path.isfile(p) and f.endswith(".so"):
                shutil.copy(p, os.path.join(root, arch, f))
    return root


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    old, new, rest = argv[0], argv[1], argv[2:]
    work = tempfile.mkdtemp(prefix="quelora-compare-")
    differ = 0
    try:
        cases = []
        while rest:
            a = rest.pop(0)
            cases.append(elf_case(rest.pop(0), work) if a == "--elf" else a)
        for case in cases:
            for demangler in DEMANGLERS:
                got = []
                for name, cli in (("old", old), ("new", new)):
                    out = os.path.join(work, name)
                    shutil.rmtree(out, ignore_errors=True)
                    got.append(bundle(cli, case, out, demangler))
                (a, err_a), (b, err_b) = got
                label = f"{case} ({'demangler ' + demangler if demangler else 'no demangler'})"
                if a is None or b is None:
                    same = a is None and b is None
                    print(f"{'same' if same else 'DIFF'}  {label}: no bundle from "
                          f"{'both' if same else ('old' if a is None else 'new')}")
                    differ += 0 if same else 1
                    continue
                entries = a.count("\n") - 2
                if a == b:
                    print(f"same  {label}: {entries} entries")
                else:
                    differ += 1
                    print(f"DIFF  {label}")
                    for la, lb in zip(a.splitlines(), b.splitlines()):
                        if la != lb:
                            print(f"  old: {la}\n  new: {lb}")
                            break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
