"""Cross-checks the ELF reader on every fixture against independent LLVM tools.

- The function list equals the defined FUNC symbols that `llvm-readelf -s` lists in .symtab.
- The merged line table equals the rows that `llvm-dwarfdump --debug-line` prints, merged by
  address in unit order, with file names joined from the raw directory and file entries
  (compilation directories from `llvm-dwarfdump --debug-info`).
"""

import os
import posixpath
import re
import shutil
import subprocess
import unittest

DUMP = os.environ.get("QUELORA_ELF_DUMP", "")
FIXTURES = os.environ.get("QUELORA_ELF_FIXTURE_DIR", "")
READELF = shutil.which("llvm-readelf-14")
DWARFDUMP = shutil.which("llvm-dwarfdump-14")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          errors="surrogateescape").stdout


def unescape(s):
    """Undoes raw_ostream::write_escaped."""
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = s[i + 1]
        if n in "01234567":
            out.append(chr(int(s[i + 1:i + 4], 8)))
            i += 4
            continue
        out.append({"n": "\n", "t": "\t"}.get(n, n))
        i += 2
    return "".join(out)


# --- path joining, written independently of the C++ code ---------------------------------

def split_drive(p):
    if len(p) >= 2 and p[1] == ":" and p[0].isascii() and p[0].isalpha():
        return p[:2], p[2:]
    if len(p) > 3 and p[0] in "/\\" and p[1] in "/\\":
        n = p.replace("/", "\\")
        s1 = n.find("\\", 2)
        if s1 > 2:
            s2 = n.find("\\", s1 + 1)
            if s2 == -1:
                s2 = len(n)
            if s2 > s1 + 1:
                return p[:s2], p[s2:]
    return "", p


def is_abs(p):
    rest = split_drive(p)[1]
    return rest[:1] in ("/", "\\") and rest != ""


def clean(p):
    out = posixpath.normpath(p)
    if out.startswith("//") and not out.startswith("///"):
        out = out[1:]
    return out


def join(d, name):
    if not d:
        return name
    drive, rest = split_drive(d)
    if not drive:
        return clean(d + "/" + name) if name else clean(d)
    drive2, rest2 = split_drive(name)
    if drive2:
        if drive2.lower() != drive.lower():
            return name
        name = rest2
    sep = "" if rest[-1:] in ("/", "\\") else "\\"
    return d + sep + name


# --- tool output ----------------------------------------------------------------------

def readelf_functions(path):
    funcs, in_symtab = [], False
    for line in run(READELF, "-s", "--wide", path).splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s+(\S+)\s?(.*)$", line)
        if in_symtab and m and m.group(3) == "FUNC" and m.group(4) != "UND":
            funcs.append((int(m.group(1), 16), int(m.group(2), 0), m.group(5)))
    return sorted(funcs)


def units(path):
    """(tag, comp_dir, stmt_list) of each unit's first entry, in file order."""
    result, pending = [], None
    for line in run(DWARFDUMP, "--debug-info", path).splitlines():
        if re.search(r"Unit: length = ", line):
            pending = {"tag": None, "comp_dir": "", "stmt": None}
            result.append(pending)
            continue
        if pending is None:
            continue
        m = re.match(r"0x[0-9a-f]+:\s+(DW_TAG_\w+)", line)
        if m:
            if pending["tag"] is None:
                pending["tag"] = m.group(1)
            else:
                pending = None  # only the unit entry matters
            continue
        m = re.match(r'\s+DW_AT_comp_dir\s+\((?:indexed \(\w+\) string = )?"(.*)"\)$', line)
        if m:
            pending["comp_dir"] = unescape(m.group(1))
        m = re.match(r"\s+DW_AT_stmt_list\s+\((0x[0-9a-f]+)\)", line)
        if m:
            pending["stmt"] = int(m.group(1), 16)
    return result


def line_tables(path):
    """offset -> {version, dirs, files: [(name, dir_index)], rows: [(address, file, line)]}"""
    tables, t, entry = {}, None, None
    for line in run(DWARFDUMP, "--debug-line", path).splitlines():
        m = re.match(r"debug_line\[(0x[0-9a-f]+)\]", line)
        if m:
            t = {"version": 0, "dirs": [], "files": [], "rows": []}
            tables[int(m.group(1), 16)] = t
            continue
        if t is None:
            continue
        m = re.match(r"\s+version: (\d+)", line)
        if m:
            t["version"] = int(m.group(1))
        m = re.match(r'include_directories\[\s*\d+\] = "(.*)"$', line)
        if m:
            t["dirs"].append(unescape(m.group(1)))
        if re.match(r"file_names\[\s*\d+\]:", line):
            entry = ["", 0]
            t["files"].append(entry)
        m = re.match(r'\s+name: "(.*)"$', line)
        if m and entry is not None:
            entry[0] = unescape(m.group(1))
        m = re.match(r"\s+dir_index: (\d+)", line)
        if m and entry is not None:
            entry[1] = int(m.group(1))
        m = re.match(r"0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+(\d+)", line)
        if m:
            t["rows"].append((int(m.group(1), 16), int(m.group(3)), int(m.group(2))))
    return tables


def file_name(table, comp_dir, index):
    v5 = table["version"] >= 5
    slot = index if v5 else index - 1
    if slot < 0 or slot >= len(table["files"]):
        return ""
    name, d = table["files"][slot]
    if is_abs(name):
        return name
    if not v5 and d == 0:
        directory = comp_dir
    else:
        directory = table["dirs"][d if v5 else d - 1]
        if not is_abs(directory):
            directory = join(comp_dir, directory)
    return join(directory, name)


def expected_lines(path):
    tables = line_tables(path)
    merged = {}
    for u in units(path):
        if u["tag"] != "DW_TAG_compile_unit" or u["stmt"] is None:
            continue
        table = tables[u["stmt"]]
        for address, index, line in table["rows"]:
            name = file_name(table, u["comp_dir"], index)
            old = merged.get(address)
            if old is None or old[0] != name:
                merged[address] = (name, line, line)
            else:
                merged[address] = (name, min(old[1], line), max(old[2], line))
    return merged


def reader_output(path):
    status, funcs, lines = None, [], {}
    for line in run(DUMP, path).splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "status":
            status = rest
        elif kind == "func":
            start, size, name = (rest.split(" ", 2) + [""])[:3]
            funcs.append((int(start, 16), int(size), name))
        elif kind == "line":
            address, first, last, name = (rest.split(" ", 3) + [""])[:4]
            lines[int(address, 16)] = (name, int(first), int(last))
    return status, sorted(funcs), lines


@unittest.skipUnless(DUMP and FIXTURES and READELF and DWARFDUMP and os.path.isdir(FIXTURES),
                     "needs the dump tool, the ELF fixtures, llvm-readelf-14 and llvm-dwarfdump-14")
class CrossCheck(unittest.TestCase):
    def fixtures(self):
        names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".so"))
        self.assertGreaterEqual(len(names), 10)
        return [os.path.join(FIXTURES, n) for n in names]

    def test_functions_equal_readelf(self):
        for path in self.fixtures():
            with self.subTest(path=os.path.basename(path)):
                status, funcs, _ = reader_output(path)
                if status.startswith("error no buildId section"):
                    continue  # stops before the symbols
                want = readelf_functions(path)
                if status.startswith("error no symbol section"):
                    self.assertEqual(want, [])
                    continue
                self.assertEqual(funcs, want)

    def test_line_table_equals_dwarfdump_rows(self):
        checked = 0
        for path in self.fixtures():
            status, _, lines = reader_output(path)
            if status != "ok":
                continue
            with self.subTest(path=os.path.basename(path)):
                want = expected_lines(path)
                self.assertEqual(lines, want)
                checked += 1
        self.assertGreaterEqual(checked, 6)


if __name__ == "__main__":
    unittest.main()
