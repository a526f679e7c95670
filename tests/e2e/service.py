"""Starts and drives tools/local-service for the end-to-end tests.

    with LocalService(token="t0k") as svc:
        svc.url                      # "http://127.0.0.1:<port>"
        svc.set_rules({"path": "/source-map-api/release/cli/new", "http_status": 500})
        svc.requests()               # what it received, one dict per request
        svc.stats()                  # {"connections": n, "requests": n}

`make_self_signed_cert(directory)` makes a certificate for 127.0.0.1/localhost with the
openssl tool and returns (cert path, key path). `free_port()` gives a loopback port that nothing
listens on (for "connection refused" cases).
"""

import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import urllib.parse
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("QUELORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SCRIPT = SOURCE_DIR / "tools" / "local-service" / "local_service.py"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_self_signed_cert(directory):
    directory = Path(directory)
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(
        [
            "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=localhost",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
            "-keyout", str(key), "-out", str(cert),
        ],
        check=True,
        capture_output=True,
    )
    return cert, key


class LocalService:
    def __init__(self, token="service-token", data_dir=None, tls=None, rules=(), args=()):
        self.token = token
        self.args = list(args)
        self._own_dir = data_dir is None
        self.data_dir = Path(data_dir or tempfile.mkdtemp(prefix="quelora-service-"))
        self.tls = tls
        self.rules = list(rules)
        self.proc = None
        self.url = None

    def start(self):
        # --exit-with-stdin: the server also ends when this test process dies.
        cmd = [sys.executable, str(SCRIPT), "--token", self.token, "--data-dir", str(self.data_dir),
               "--exit-with-stdin"]
        if self.tls:
            cmd += ["--tls-cert", str(self.tls[0]), "--tls-key", str(self.tls[1])]
        for r in self.rules:
            cmd += ["--rule", json.dumps(r)]
        cmd += self.args
        self._log = open(self.data_dir / "service.log", "wb")
        self.proc = subprocess.Popen(
            cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log, text=True
        )
        line = self.proc.stdout.readline().strip()
        if not line.startswith(("http://", "https://")):
            self.stop()
            raise RuntimeError("local service did not start: %r" % line)
        self.url = line
        parts = urllib.parse.urlsplit(line)
        self.host, self.port = parts.hostname, parts.port
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdin.close()
            self.proc.stdout.close()
            self._log.close()
        self.proc = None
        if self._own_dir:
            shutil.rmtree(self.data_dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- control ----------------------------------------------------------------------

    def _control(self, method, what, body=None):
        if self.tls:
            conn = http.client.HTTPSConnection(
                self.host, self.port, context=ssl._create_unverified_context(), timeout=10
            )
        else:
            conn = http.client.HTTPConnection(self.host, self.port, timeout=10)
        try:
            data = json.dumps(body).encode() if body is not None else None
            conn.request(method, "/__control/" + what, body=data)
            resp = conn.getresponse()
            return json.loads(resp.read())
        finally:
            conn.close()

    def set_rules(self, *rules):
        """Replaces the misbehaviour rules (see tools/local-service/local_service.py)."""
        return self._control("POST", "rules", list(rules))

    def clear_rules(self):
        return self._control("DELETE", "rules")

    def stats(self):
        return self._control("GET", "stats")

    # --- what it received ---------------------------------------------------------------

    def requests(self):
        path = self.data_dir / "requests.jsonl"
        if not path.exists():
            return []
        return [json.loads(l) for l in path.read_text(encoding="utf-8").splitlines() if l]

    def release_names(self, product_type, app_token):
        """Names of the releases stored for the product type and app token, in creation order."""
        from_dir = self.data_dir / "releases" / encode(product_type) / encode(app_token)
        if not from_dir.is_dir():
            return []
        metas = [json.loads((d / "release.json").read_text()) for d in from_dir.iterdir()
                 if (d / "release.json").exists()]
        return [m["name"] for m in sorted(metas, key=lambda m: m["seq"])]

    def create_release(self, name, product_type, app_token):
        """Creates a release directly, as if an earlier run had."""
        conn = (http.client.HTTPSConnection(self.host, self.port, context=ssl._create_unverified_context())
                if self.tls else http.client.HTTPConnection(self.host, self.port))
        try:
            body = json.dumps({"releaseName": name, "productType": product_type, "appToken": app_token})
            conn.request("POST", "/source-map-api/release/cli/new", body=body.encode(),
                         headers={"Authorization": "token " + self.token,
                                  "Content-Type": "application/json"})
            return json.loads(conn.getresponse().read())
        finally:
            conn.close()


def encode(name):
    sys.path.insert(0, str(SCRIPT.parent))
    try:
        import local_service
    finally:
        sys.path.pop(0)
    return local_service.encode_name(name)


def shared_service_case(base):
    """A test-case class on `base` with one local service per class (token `service_token`);
    each test starts with no rules and has its own app token, so stored data never mixes."""

    class SharedServiceCase(base):
        service_token = "service-token"

        @classmethod
        def setUpClass(cls):
            cls.service = LocalService(token=cls.service_token).start()

        @classmethod
        def tearDownClass(cls):
            cls.service.stop()

        def setUp(self):
            super().setUp()
            self.service.clear_rules()
            self.app_token = "app-" + self.id().rsplit(".", 1)[-1]

    return SharedServiceCase
