#!/usr/bin/env python3
"""Generates the benchmark tree: about 2,000 files and 500 MB in nested directories.

Deterministic (fixed seed) and skipped when a complete tree with the same parameters exists.
"""
import os
import random
import shutil
import sys

FILES = 2000
TOTAL = 500 * 1000 * 1000
VERSION = f"v1 files={FILES} total={TOTAL}"


def main():
    root = sys.argv[1]
    stamp = root + ".stamp"
    if os.path.isdir(root) and os.path.exists(stamp) and open(stamp).read() == VERSION:
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(20240501)
    dirs = [""]
    for i in range(60):
        parent = rng.choice(dirs)
        if parent.count("/") < 3:
            dirs.append(os.path.join(parent, f"dir{i:02d}"))
    # Mostly small and medium files (source maps, name caches, symbol files) and a few large
    # ones; sizes are scaled to the total.
    weights = [rng.lognormvariate(10.5, 1.6) for _ in range(FILES)]
    scale = TOTAL / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += TOTAL - sum(sizes)
    pool = rng.randbytes(8 * 1000 * 1000)
    for i, size in enumerate(sizes):
        d = os.path.join(root, rng.choice(dirs))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"file{i:04d}.bin"), "wb") as f:
            off = rng.randrange(len(pool))
            left = size
            while left > 0:
                chunk = pool[off:off + left]
                f.write(chunk)
                left -= len(chunk)
                off = 0
    with open(stamp, "w") as f:
        f.write(VERSION)


if __name__ == "__main__":
    main()
