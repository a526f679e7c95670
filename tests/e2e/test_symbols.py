"""symbols: what shared objects hold, checked against an independent reading of the ELF
fixtures (header, section table, symbol table; line rows from llvm-dwarfdump); --json; the
--output symbol file byte for byte the one an `upload --no-upload` bundle holds; files that
are not ELF or are cut short."""

import json
import os
import re
import shutil
import struct
import subprocess
import zipfile
from pathlib import Path

from harness import BUILD_DIR, CliTestCase

FIXTURES = BUILD_DIR / "tests" / "fixtures" / "elf" / "out"
DWARFDUMP = shutil.which("llvm-dwarfdump-14")
MACHINES = {62: "x86-64", 183: "AArch64", 40: "ARM"}


def read_elf(path):
    """class, machine, build id, defined function symbols of the first .symtab."""
    data = Path(path).read_bytes()
    cls, order = data[4], "<" if data[5] == 1 else ">"
    if cls == 2:
        machine, = struct.unpack_from(order + "H", data, 18)
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x3A)
        fmt, sym_size = order + "IIQQQQIIQQ", 24
    else:
        machine, = struct.unpack_from(order + "H", data, 18)
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x2E)
        fmt, sym_size = order + "IIIIIIIIII", 16
    sections = [struct.unpack_from(fmt, data, shoff + i * shentsize) for i in range(shnum)]
    names = sections[shstrndx][4]

    def name(sec):
        start = names + sec[0]
        return data[start:data.index(b"\0", start)]

    build_id = ""
    functions = 0
    for sec in sections:
        offset, size = sec[4], sec[5]
        if name(sec) == b".note.gnu.build-id" and not build_id and size >= 16:
            build_id = data[offset + size - 16:offset + size].hex()
        if sec[1] == 2 and not functions:  # SHT_SYMTAB
            for i in range(1, size // sym_size):
                at = offset + i * sym_size
                if cls == 2:
                    _, info, _, shndx = struct.unpack_from(order + "IBBH", data, at)
                else:
                    _, _, _, info, _, shndx = struct.unpack_from(order + "IIIBBH", data, at)
                functions += (info & 0xF) == 2 and shndx != 0
    return {"class": "ELFCLASS%d" % (32 * cls), "machine": MACHINES[machine], "buildId": build_id,
            "functions": functions}


def line_addresses(path):
    """Distinct addresses of the line rows llvm-dwarfdump prints."""
    out = subprocess.run([DWARFDUMP, "--debug-line", str(path)], capture_output=True, text=True,
                         errors="replace", check=True).stdout
    return len({m.group(1) for m in re.finditer(r"^0x([0-9a-f]{16}) ", out, re.M)})


def bundle_without_upload(case, plain, out):
    """`upload --no-upload` of the plain folder `plain` into `out` (module m, package p)."""
    return case.run_cli("upload", "--platform", "harmonyosnext", "--no-upload", "--output", str(out),
                        "--app-version", "1.0", "--build-id", "b1", "--module", "m", "--package", "p",
                        "--product-type", "app", "--app-token", "a", "--token", "t", "--beacon",
                        "http://127.0.0.1:9", str(plain))


class SymbolsTest(CliTestCase):
    def setUp(self):
        super().setUp()
        if not (FIXTURES / "x86_64-dwarf5.so").exists():
            self.skipTest("ELF fixtures are not built: %s" % FIXTURES)

    def test_fixtures_as_independent_readers_see_them(self):
        names = ["x86_64-dwarf5.so", "aarch64-dwarf5-gz.so", "armv7-dwarf4.so", "aarch64be-dwarf4.so",
                 "x86_64-nodebug.so", "x86_64-stripped.so", "x86_64-noid.so"]
        run = self.run_cli("symbols", "--json", *[str(FIXTURES / n) for n in names])
        self.assertEqual((run.stderr, run.code), ("", 0))
        got = json.loads(run.stdout)
        for name, item in zip(names, got, strict=True):
            want = {"path": str(FIXTURES / name), **read_elf(FIXTURES / name)}
            lines = item.pop("lines")
            has_lines = item.pop("hasLines")
            for fact in ("gnuBuildId", "dwarfVersion", "stripped", "compressed"):  # checked in test_symbols_address
                item.pop(fact)
            self.assertEqual(item, want)
            self.assertEqual(has_lines, lines > 0, name)
            if DWARFDUMP:
                self.assertEqual(lines, line_addresses(FIXTURES / name), name)
        self.assertEqual([g["hasLines"] for g in json.loads(run.stdout)],
                         [True, True, True, True, False, False, True])

        run = self.run_cli("symbols", str(FIXTURES / "armv7-dwarf4.so"))
        arm = read_elf(FIXTURES / "armv7-dwarf4.so")
        shown = [l for l in run.stdout.splitlines() if not l.startswith(("  GNU id:", "  DWARF:", "  stripped:", "  compressed:"))]
        self.assertEqual(shown[:6], [
            str(FIXTURES / "armv7-dwarf4.so"), "  class:      ELFCLASS32", "  machine:    ARM",
            "  build id:   " + arm["buildId"], "  line info:  yes", "  functions:  %d" % arm["functions"]])

    def test_files_that_are_not_elf_or_are_cut_short(self):
        good = str(FIXTURES / "x86_64-dwarf5.so")
        (self.cwd / "notes.txt").write_text("not an object\n")
        (self.cwd / "cut.so").write_bytes(Path(good).read_bytes()[:4096])
        run = self.run_cli("symbols", "notes.txt", good, "cut.so")
        self.assertEqual(run.code, 1)
        errors = run.stderr.splitlines()
        self.assertEqual(errors[0], "Error: notes.txt: not an ELF file")
        self.assertRegex(errors[1], r"^Error: cut\.so: (truncated|not a readable) ELF file: ")
        self.assertEqual(len(errors), 2, run.stderr)
        self.assertTrue(run.stdout.startswith(good + "\n  class:      ELFCLASS64\n"), run.stdout)

        run = self.run_cli("symbols", "--json", "notes.txt", good)
        self.assertEqual(run.code, 1)
        got = json.loads(run.stdout)
        self.assertEqual(got[0], {"path": "notes.txt", "error": "notes.txt: not an ELF file"})
        self.assertEqual(got[1]["path"], good)

    def test_output_is_the_symbol_file_of_the_upload_bundle(self):
        plain = self.root / "plain"
        for arch, fixture in (("arm64-v8a", "aarch64-dwarf5-gz.so"), ("armeabi-v7a", "armv7-dwarf5-gz.so")):
            (plain / arch).mkdir(parents=True)
            shutil.copy(FIXTURES / fixture, plain / arch / "libgeo.so")
        out = self.root / "out"
        run = bundle_without_upload(self, plain, out)
        self.assertEqual(run.code, 0, run.stderr)
        with zipfile.ZipFile(out / "QueloraSymbol&1.0&b1.zip") as z:
            bundled = {arch: z.read("hSymbol/m&p&%s&libgeo.symbol" % arch)
                       for arch in ("arm64-v8a", "armeabi-v7a")}
        for arch in bundled:
            # The architecture comes from the machine; --arch names it explicitly.
            for extra in ([], ["--arch", arch]):
                sym = self.root / ("sym-" + arch + "-" + str(len(extra)))
                run = self.run_cli("symbols", str(plain / arch / "libgeo.so"), "--output", str(sym), *extra)
                self.assertEqual((run.stderr, run.code), ("", 0))
                self.assertIn("  symbol file: %s\n" % (sym / "libgeo.symbol"), run.stdout)
                self.assertEqual((sym / "libgeo.symbol").read_bytes(), bundled[arch], arch)

        # An object upload would make no symbol file from: none here either, and an error.
        run = self.run_cli("symbols", str(FIXTURES / "x86_64-nodebug.so"), "--output", str(self.root / "none"))
        self.assertEqual(run.code, 1)
        self.assertIn("Error: %s: no symbol file written: " % (FIXTURES / "x86_64-nodebug.so"), run.stderr)
        self.assertEqual(os.listdir(self.root / "none"), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
