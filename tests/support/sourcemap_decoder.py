"""A small source-map decoder of its own, to check what quelora-cli resolves: version 3
maps and index maps (`sections`), Python's standard library only."""

import json

_DIGITS = {c: i for i, c in enumerate(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")}


def _vlq_values(segment):
    values, value, shift = [], 0, 0
    for c in segment:
        digit = _DIGITS[c]
        value += (digit & 31) << shift
        if digit & 32:
            shift += 5
            continue
        values.append(-(value >> 1) if value & 1 else value >> 1)
        value, shift = 0, 0
    if shift:
        raise ValueError("value cut short in %r" % segment)
    return values


def _decode(doc, line_offset=0, column_offset=0):
    """(sources, names, mappings) of a map that is not an index map; each mapping is
    (generated line, generated column, source index or None, line, column, name index or None),
    counted from 0."""
    root = doc.get("sourceRoot") or ""
    sources = [(root.rstrip("/") + "/" if root else "") + (s or "") for s in doc.get("sources", [])]
    names = list(doc.get("names", []))
    mappings = []
    src = src_line = src_col = name = 0
    for line_no, line in enumerate(doc["mappings"].split(";")):
        col = 0
        for segment in filter(None, line.split(",")):
            v = _vlq_values(segment)
            col += v[0]
            gen_col = col + (column_offset if line_no == 0 else 0)
            if len(v) == 1:
                mappings.append((line_no + line_offset, gen_col, None, 0, 0, None))
                continue
            src += v[1]
            src_line += v[2]
            src_col += v[3]
            if len(v) == 5:
                name += v[4]
            mappings.append((line_no + line_offset, gen_col, src, src_line, src_col,
                             name if len(v) == 5 else None))
    return sources, names, mappings


def load(text):
    """(sources, names, mappings sorted by generated position) of a map's text."""
    doc = json.loads(text)
    if "sections" not in doc:
        sources, names, mappings = _decode(doc)
    else:
        sources, names, mappings = [], [], []
        for section in doc["sections"]:
            s, n, m = _decode(section["map"], section["offset"]["line"], section["offset"]["column"])
            for g_line, g_col, si, line, col, ni in m:
                mappings.append((g_line, g_col, None if si is None else si + len(sources), line, col,
                                 None if ni is None else ni + len(names)))
            sources += s
            names += n
    mappings.sort(key=lambda m: (m[0], m[1]))
    return sources, names, mappings


def resolve(text, line, column):
    """(source, line, column, name) of a frame counted from 1, or None without a mapping: the
    mapping at or before the column on that line."""
    sources, names, mappings = load(text)
    best = None
    for m in mappings:
        if m[0] == line - 1 and m[1] <= column - 1:
            best = m
    if best is None or best[2] is None:
        return None
    return (sources[best[2]], best[3] + 1, best[4] + 1,
            None if best[5] is None else names[best[5]])
