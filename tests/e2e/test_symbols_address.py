"""symbols --address: the function and source line of addresses, the same from a shared
object and from its .symbol file, checked against binutils' addr2line; and the facts a crash
needs (the build id as readelf -n prints it, DWARF version, stripping, compressed sections)."""

import json
import os
import re
import shutil
import subprocess
import unittest

from harness import BUILD_DIR, CliTestCase
from test_symbols import bundle_without_upload

FIXTURES = BUILD_DIR / "tests" / "fixtures" / "elf" / "out"
ADDR2LINE = shutil.which("addr2line")
READELF = shutil.which("readelf")
CXXFILT = shutil.which("c++filt")


def addr2line(path, addresses):
    """(file, line) per address as addr2line reads the line table; line 0 when it knows none."""
    out = subprocess.run([ADDR2LINE, "-e", str(path), *["%x" % a for a in addresses]],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    got = []
    for line in out:
        file, _, number = re.sub(r" \(discriminator \d+\)$", "", line).rpartition(":")
        got.append(("??" if file == "<unknown>" else file, int(number) if number.isdigit() else 0))
    return got


class SymbolsAddressTest(CliTestCase):
    def setUp(self):
        super().setUp()
        if not (FIXTURES / "x86_64-dwarf5.so").exists():
            self.skipTest("ELF fixtures are not built: %s" % FIXTURES)

    def records(self, symbol_file):
        rows = [l.split("\t") for l in symbol_file.read_text().splitlines()[6:]]
        return [(int(r[0], 16), int(r[1], 16)) for r in rows]

    @unittest.skipUnless(ADDR2LINE, "addr2line (binutils) is not installed")
    def test_object_and_symbol_file_answer_alike_and_as_addr2line(self):
        for fixture in ("x86_64-dwarf5.so", "x86_64-dwarf4-gz.so"):
            so = FIXTURES / fixture
            out = self.root / fixture
            run = self.run_cli("symbols", str(so), "--output", str(out))
            self.assertEqual(run.code, 0, run.stderr)
            symbol = out / fixture.replace(".so", ".symbol")
            ranges = self.records(symbol)
            # The first and a middle address of every record, and one past the last record.
            addresses = sorted({a for s, e in ranges for a in (s, (s + e) // 2)})
            outside = max(e for _, e in ranges) + 0x1000
            args = ["--address", ",".join("%x" % a for a in addresses), "--address", "0x%x" % outside, "--json"]
            from_so = json.loads(self.run_cli("symbols", str(so), *args).stdout)
            run = self.run_cli("symbols", str(symbol), *args)
            self.assertEqual((run.stderr, run.code), ("", 0))
            from_symbol = json.loads(run.stdout)
            strip = lambda rows: [{k: v for k, v in r.items() if k != "path"} for r in rows]
            self.assertEqual(strip(from_so), strip(from_symbol), fixture)
            self.assertEqual(from_symbol[-1], {"path": str(symbol), "address": "0x%x" % outside, "function": None,
                                               "name": None, "start": None, "offset": None, "file": None, "line": None})
            compared = 0
            for got, (file, line) in zip(from_symbol, addr2line(so, addresses), strict=False):
                if line == 0:
                    self.assertIsNone(got["line"], got)
                    continue
                if re.search(r"[A-Za-z]:", file):
                    continue  # drive paths (handmade.c) are joined by Windows rules, binutils does not
                first, _, last = got["line"].partition("-")
                # Symbol files clean paths, and join a directory with a drive by a backslash.
                self.assertEqual(os.path.normpath(got["file"].replace("\\", "/")),
                                 os.path.normpath(file.replace("\\", "/")), got)
                self.assertTrue(int(first) <= line <= int(last or first), (got, line))
                self.assertEqual(int(got["address"], 16) - int(got["start"], 16), got["offset"])
                compared += 1
            self.assertGreater(compared, 10, fixture)

    @unittest.skipUnless(CXXFILT, "c++filt (binutils) is not installed")
    def test_text_output_names_function_offset_and_line(self):
        so = FIXTURES / "x86_64-dwarf5.so"
        out = self.root / "sym"
        self.run_cli("symbols", str(so), "--output", str(out))
        rows = [l.split("\t") for l in (out / "x86_64-dwarf5.symbol").read_text().splitlines()[6:]]
        # A C++ function: its display name is demangled, as binutils' c++filt does.
        named = next(r for r in rows if r[2].startswith("_Z") and r[0] != r[1] and not r[3].startswith("??"))
        shown = subprocess.run([CXXFILT, named[2]], capture_output=True, text=True, check=True).stdout.strip()
        self.assertNotEqual(shown, named[2])
        start = int(named[0], 16)
        first = next(r for r in rows if r[2] == named[2])
        run = self.run_cli("symbols", str(so), "--address", "%X" % (start + 1), "--address", "0")
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(run.stdout, "%s\n  0x%x  %s (0x%x+0x%x)  %s\n  0x0  no function\n" % (
            so, start + 1, shown, int(first[0], 16), start + 1 - int(first[0], 16), named[3]))

        run = self.run_cli("symbols", str(so), "--address", "0xzz")
        self.assertEqual((run.stderr, run.code), ("Error: --address 0xzz is not a hexadecimal address\n", 1))
        (self.cwd / "notes.txt").write_text("hello\n")
        run = self.run_cli("symbols", "notes.txt", "--address", "10")
        self.assertEqual((run.stderr, run.code), ("Error: notes.txt: not a symbol file: line 1 is no header line\n", 1))
        run = self.run_cli("symbols", str(FIXTURES / "x86_64-nodebug.so"), "--address", "10")
        self.assertEqual(run.code, 1)
        self.assertIn("Error: %s: no symbol file can be made: " % (FIXTURES / "x86_64-nodebug.so"), run.stderr)

    @unittest.skipUnless(READELF, "readelf (binutils) is not installed")
    def test_facts_a_crash_needs_as_readelf_sees_them(self):
        names = ["x86_64-dwarf5.so", "x86_64-dwarf4-gz.so", "armv7-dwarf4.so", "x86_64-stripped.so", "x86_64-noid.so"]
        run = self.run_cli("symbols", "--json", *[str(FIXTURES / n) for n in names])
        self.assertEqual(run.code, 0, run.stderr)
        for name, item in zip(names, json.loads(run.stdout), strict=True):
            notes = subprocess.run([READELF, "-n", str(FIXTURES / name)], capture_output=True, text=True)
            m = re.search(r"Build ID: ([0-9a-f]+)", notes.stdout)
            # readelf refuses a note whose descriptor is not padded (lld writes the 5-byte id
            # of armv7-dwarf4 so); the id is read all the same.
            if "invalid namesz and/or descsz" not in notes.stderr:
                self.assertEqual(item["gnuBuildId"], m.group(1) if m else "", name)
            if m and len(m.group(1)) >= 32:
                self.assertEqual(item["buildId"], m.group(1)[-32:])
            info = subprocess.run([READELF, "--debug-dump=info", str(FIXTURES / name)], capture_output=True,
                                  text=True).stdout
            v = re.search(r"^\s+Version:\s+(\d+)", info, re.M)
            self.assertEqual(item["dwarfVersion"], int(v.group(1)) if v else 0, name)
            sections = subprocess.run([READELF, "-S", "-W", str(FIXTURES / name)], capture_output=True,
                                      text=True).stdout
            self.assertEqual(item["stripped"], " .symtab " not in sections, name)
            compressed = sorted(m.group(1) for m in re.finditer(
                r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+(?:[0-9a-f]+\s+){4}([A-Za-z]*)\s+\d+\s+\d+\s+\d+$", sections, re.M)
                if "C" in m.group(2))
            self.assertEqual(sorted(item["compressed"]), compressed, name)
        got = {n: i for n, i in zip(names, json.loads(run.stdout))}
        self.assertEqual(got["x86_64-dwarf5.so"]["gnuBuildId"], "00112233445566778899aabbccddeeff01020304")
        self.assertEqual(got["armv7-dwarf4.so"]["gnuBuildId"], "0a0b0c0d0e")
        self.assertEqual((got["x86_64-dwarf5.so"]["dwarfVersion"], got["x86_64-dwarf4-gz.so"]["dwarfVersion"]), (5, 4))
        self.assertTrue(got["x86_64-stripped.so"]["stripped"])
        self.assertIn(".debug_info", got["x86_64-dwarf4-gz.so"]["compressed"])

        run = self.run_cli("symbols", str(FIXTURES / "x86_64-dwarf4-gz.so"))
        lines = run.stdout.splitlines()
        self.assertEqual(lines[4:10], ["  GNU id:     ffeeddccbbaa99887766554433221100", "  DWARF:      4",
                                       "  line info:  yes", "  stripped:   no",
                                       "  compressed: " + ", ".join(got["x86_64-dwarf4-gz.so"]["compressed"]),
                                       "  functions:  %d" % got["x86_64-dwarf4-gz.so"]["functions"]])

    def test_upload_warns_once_per_object_without_line_information(self):
        plain = self.root / "plain"
        for arch, fixture, name in (("arm64-v8a", "aarch64-dwarf5-gz.so", "libgeo.so"),
                                    ("x86_64", "x86_64-nodebug.so", "libplain.so"),
                                    ("x86_64", "x86_64-stripped.so", "libstripped.so")):
            (plain / arch).mkdir(parents=True, exist_ok=True)
            shutil.copy(FIXTURES / fixture, plain / arch / name)
        run = bundle_without_upload(self, plain, self.root / "out")
        self.assertEqual(run.code, 0, run.stderr)
        warnings = [m for level, m in run.log() if level == "WRN"]
        self.assertEqual(sorted(warnings), sorted([
            "no line information in %s: build it with debug information and without stripping" % (plain / "x86_64" / n)
            for n in ("libplain.so", "libstripped.so")] + [
            "2 shared objects have no line information: no symbol file is in the bundle for them"]))
        self.assertTrue(warnings[-1].startswith("2 shared objects"), warnings)


if __name__ == "__main__":
    unittest.main()
