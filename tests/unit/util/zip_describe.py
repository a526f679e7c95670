#!/usr/bin/env python3
"""Describes a ZIP archive with Python's zipfile (an independent reader) for the unit tests.

Prints "entries=<n>" and "testzip=<first bad entry or None>", then one line per entry in
central-directory order:
  <name> method=<m> flags=0x<hex> version=<needed> system=<creator> mode=0o<unix mode>
  msdos=0x<low attrs> size=<n> crc=<hex> dos=<date time> extras=<ids> mtime=<central 0x5455>
  local=<check of the local header> dd=<check of the data descriptor> data=<hex of the bytes>
"""
import struct
import sys
import zipfile

LOCAL_SIG = 0x04034B50
DD_SIG = 0x08074B50


def extras(blob):
    out = []
    i = 0
    while i + 4 <= len(blob):
        hid, size = struct.unpack_from("<HH", blob, i)
        out.append((hid, blob[i + 4:i + 4 + size]))
        i += 4 + size
    return out


def ext_mtime(fields):
    for hid, body in fields:
        if hid == 0x5455 and len(body) >= 5 and body[0] & 1:
            return str(struct.unpack_from("<i", body, 1)[0])
    return "-"


def main():
    path = sys.argv[1]
    data_limit = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    sys.stdout.reconfigure(encoding="utf-8", errors="surrogateescape")
    raw = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        print(f"entries={len(infos)}")
        print(f"testzip={z.testzip()}")
        for info in infos:
            off = info.header_offset
            (sig, ver, flags, method, t, d, crc, csize, usize, nlen,
             xlen) = struct.unpack_from("<IHHHHHIIIHH", raw, off)
            lname = raw[off + 30:off + 30 + nlen]
            lfields = extras(raw[off + 30 + nlen:off + 30 + nlen + xlen])
            problems = []
            if sig != LOCAL_SIG:
                problems.append("sig")
            if flags != info.flag_bits:
                problems.append("flags")
            if lname != info.orig_filename.encode("utf-8" if flags & 0x800 else "cp437"):
                problems.append("name")
            y, mo, da, h, mi, se = info.date_time
            if (t, d) != ((h << 11) | (mi << 5) | (se // 2), ((y - 1980) << 9) | (mo << 5) | da):
                problems.append("time")
            if flags & 8 and (crc != 0 or (csize, usize) not in ((0, 0), (0xFFFFFFFF, 0xFFFFFFFF))):
                problems.append("sizes-not-deferred")
            if ext_mtime(lfields) != ext_mtime(extras(info.extra)):
                problems.append("mtime")
            local = "ok" if not problems else ",".join(problems)

            dd = "none"
            if flags & 8:
                pos = off + 30 + nlen + xlen + info.compress_size
                zip64 = any(hid == 1 for hid, _ in lfields)
                fmt = "<IIQQ" if zip64 else "<IIII"
                dsig, dcrc, dcs, dus = struct.unpack_from(fmt, raw, pos)
                good = (dsig == DD_SIG and dcrc == info.CRC and dcs == info.compress_size
                        and dus == info.file_size)
                dd = ("ok64" if zip64 else "ok32") if good else "BAD"

            body = z.read(info) if not info.is_dir() else b""
            shown = body.hex() if len(body) <= data_limit else f"len{len(body)}"
            ids = ",".join(f"{hid:04x}" for hid, _ in extras(info.extra)) or "-"
            dt = "%04d-%02d-%02dT%02d:%02d:%02d" % info.date_time
            print(f"{info.filename} method={info.compress_type} flags=0x{info.flag_bits:04x} "
                  f"version={info.extract_version} system={info.create_system} "
                  f"mode=0o{info.external_attr >> 16:o} msdos=0x{info.external_attr & 0xFFFF:02x} "
                  f"size={info.file_size} crc={info.CRC:08x} dos={dt} extras={ids} "
                  f"mtime={ext_mtime(extras(info.extra))} local={local} dd={dd} data={shown}")


if __name__ == "__main__":
    main()
