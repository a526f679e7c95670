#!/usr/bin/env python3
"""Compares what two builds of quelora-cli send with `release upload`: every file the local
service stored, by its form fields (release name, product type, app token, overwrite, jsName,
filePath, size) and the checksum of its bytes, for each command line given.

  bench/compare_release_upload.py <old quelora-cli> <new quelora-cli> <path>...

Each path is uploaded with --sourcemap, with --ext .js,.map and, after being packed into a
mini-program ZIP, with --sourcemap and the product type mp. Prints one line per case and exits
with status 1 when any case differs.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(os.path.dirname(HERE), "tools", "local-service", "local_service.py")
TOKEN = "compare-token"


def stored(data_dir):
    """Every stored release file: (relative place, fields, sha256 of the content)."""
    out = []
    root = os.path.join(data_dir, "releases")
    for dirpath, _, files in os.walk(root):
        if "fields.json" not in files:
            continue
        with open(os.path.join(dirpath, "fields.json")) as f:
            fields = json.load(f)
        with open(os.path.join(dirpath, "content"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        out.append((os.path.relpath(dirpath, root), json.dumps(fields, sort_keys=True), digest))
    return sorted(out)


def run(cli, args, work, product_type):
    data = tempfile.mkdtemp(dir=work)
    service = subprocess.Popen([sys.executable, SERVICE, "--token", TOKEN, "--data-dir", data],
                               stdout=subprocess.PIPE, text=True)
    try:
        url = service.stdout.readline().strip()
        env = dict(os.environ, NO_COLOR="1")
        common = [cli, "--beacon", url, "--token", TOKEN, "--app-token", "app-1",
                  "--product-type", product_type, "release"]
        subprocess.run(common + ["new", "r1"], env=env, capture_output=True, check=True)
        r = subprocess.run(common + ["upload", "r1"] + args, env=env, capture_output=True,
                           text=True, cwd=work)
        return r.returncode, stored(data)
    finally:
        service.terminate()
        service.wait()


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    old, new, paths = os.path.abspath(argv[0]), os.path.abspath(argv[1]), argv[2:]
    work = tempfile.mkdtemp(prefix="quelora-compare-upload-")
    differ = 0
    try:
        cases = []
        for p in paths:
            p = os.path.abspath(p)
            cases.append((f"{p} --sourcemap", [p, "--sourcemap"], "web"))
            cases.append((f"{p} --ext .js,.map", [p, "--ext", ".js,.map"], "web"))
            # The same tree as a mini-program package: unpacked beside itself, then walked.
            packed = os.path.join(work, os.path.basename(p) + "-mp")
            os.makedirs(packed)
            with zipfile.ZipFile(os.path.join(packed, "app.zip"), "w") as z:
                for dirpath, _, files in os.walk(p):
                    for name in sorted(files):
                        full = os.path.join(dirpath, name)
                        z.write(full, os.path.relpath(full, p))
            cases.append((f"{p} as a mini-program ZIP", [packed, "--sourcemap"], "mp"))
        for label, args, product_type in cases:
            status_a, a = run(old, args, work, product_type)
            status_b, b = run(new, args, work, product_type)
            if a == b and status_a == status_b:
                print(f"same  {label}: {len(a)} files, status {status_a}")
                continue
            differ += 1
            print(f"DIFF  {label}: status {status_a} / {status_b}")
            for x in sorted(set(a) ^ set(b)):
                print(f"  {'old' if x in a else 'new'}: {x}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
