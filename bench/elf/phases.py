#!/usr/bin/env python3
"""Splits a `perf record -g` profile of the symbol job into its phases, by the frames of each
sample (a sample counts once, for the first phase whose marks its stack shows):

    perf record -o job.perf -F 4000 -g build-bench/quelora-cli upload --platform harmonyosnext \\
        --symbol --no-upload ... <dir>
    bench/elf/phases.py job.perf

Release builds keep no frame pointers, so user-space stacks are often cut short; kernel stacks
are whole, which is what tells the system calls apart. Samples are taken at a fixed rate, so
their counts compare CPU time between two builds.
"""

import collections
import subprocess
import sys

PHASES = [
    ("CRC-32", ("crc32",)),
    ("bundle: copy_file_range", ("copy_file_range", "splice")),
    ("bundle: read the symbol file again", ("ksys_read", "vfs_read")),
    ("write(): symbol file and bundle", ("ksys_write", "vfs_write")),
    ("demangling", ("itanium_demangle", "Demangle", "demangle")),
    ("DWARF line tables", ("DWARF", "DataExtractor", "WalkUnit", "FileNames", "ReadDwarfLines",
                           "checkV5", "Walker")),
    ("line table fold and merge", ("Fold", "mergeByAddress", "LineTable::append")),
    ("formatting records", ("AppendLine", "FormatSymbolPiece",
                            "walk<", "writeSymbolFile", "to_chars", "appendDecimal",
                            "appendAddress", "writeLine")),
    ("memcpy", ("memmove", "memcpy")),
    ("removing files (clean-up)", ("find_lock_entries", "filemap_remove_folio", "uncharge_folio",
                                   "unlink", "truncate")),
    ("start-up (dynamic loader)", ("_dl_",)),
    ("ELF: function symbols, sorting", ("FuncInfo", "readFunctions", "ELFFile", "ELFObjectFile")),
    ("page faults, mappings", ("page_fault", "mmap", "munmap", "madvise")),
]


def main():
    out = subprocess.run(["perf", "script", "-i", sys.argv[1], "-F", "comm,tid,ip,sym"],
                         capture_output=True, text=True, check=True).stdout
    counts = collections.Counter()
    total = 0
    for sample in out.split("\n\n"):
        lines = [l.strip() for l in sample.strip().split("\n") if l.strip()]
        if len(lines) < 2:
            continue
        stack = " ".join(" ".join(l.split()[1:]) for l in lines[1:])
        phase = next((name for name, marks in PHASES if any(m in stack for m in marks)), "other")
        counts[phase] += 1
        total += 1
    for name, n in counts.most_common():
        print(f"{name:<36} {n:6d} {100 * n / total:5.1f} %")
    print(f"{'samples':<36} {total:6d}")


if __name__ == "__main__":
    main()
