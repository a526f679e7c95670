#!/usr/bin/env python3
"""A local stand-in for the monitoring service, for tests and demos.

Serves the five endpoints the client uses over HTTP/1.1 (keep-alive) or HTTPS on 127.0.0.1:

  POST /source-map-api/release/cli/new       JSON {releaseName, productType, appToken}
  GET  /source-map-api/release/cli/list?productType=..&appToken=..
  POST /source-map-api/release/cli/delete    JSON as for new
  POST /source-map-api/release/cli/upload    multipart: file, releaseName, productType,
                                             appToken, overwrite, jsName, filePath, size
  POST /app-api/symbol/appkey/<appToken>     multipart: file, buildVersion, shortVersion

Every request must carry "Authorization: token <token>" with the token given at start (else
401). What it receives is kept under the data directory:

  releases/<productType>/<appToken>/<name>/release.json
  releases/<productType>/<appToken>/<name>/files/<file name>/<filePath>/{content,fields.json}
  bundles/<appToken>/<file name>/{content,fields.json}
  requests.jsonl       one JSON line per service request (never the Authorization value),
                       with "in_flight", the requests being handled when it arrived, and
                       "arrived" and "answered", the service's monotonic clock then

Names are stored percent-encoded (every byte but letters, digits, "-" and "_"; "%" alone for
the empty name), so no received name can leave the data directory.

The first line written to standard output is the base URL, e.g. "http://127.0.0.1:41234".

Misbehaving on purpose: rules given with --rule JSON (repeatable) or posted to
/__control/rules (a JSON list, replacing the current rules) decide the replies. A rule
applies to requests whose path starts with "path" (default: all) and, if given, whose method is
"method"; with "times" it applies to that many requests only. Its effects, in this order:
"read_rate" (the request body is read at about that many bytes a second, a slow but
steady line; then the request is served on), "delay" (seconds to wait), "close" (drop the connection without replying), "body" (the exact
reply body, status "http_status" or 200), "http_status" (that status with a small JSON body),
"location" (a redirect: status "http_status" or 302 with that Location header),
"code"/"msg"/"data" (a release-endpoint reply with these values), "status"/"message" (a
bundle-endpoint reply). A rule with only "delay" delays and then serves normally.
Oversized replies: "fill" {"head": text, "unit": text, "count": n, "tail": text} replies
(status "http_status" or 200) with head + unit * count + tail, streamed in pieces so that
gigabytes cost the service no memory; with "gzip": true the body (also a "body" one) is sent
gzip-compressed with "Content-Encoding: gzip", and with "undeclared": true without a
Content-Length (the connection is closed after it).
A rule with "retry_after" adds that Retry-After header to its "http_status" reply.

Misbehaving at random: with --chaos SEED a share of the uploads (release files and bundles;
--chaos-rate, 0.3 by default) goes wrong in one of these ways: the connection is reset in the middle of the
request body; a 500, 502, 503 or 429 reply (429 and 503 half the time with a Retry-After of
one second or of a date a second ahead); a 200 reply whose body is not JSON, or whose body is
cut short (after the upload was stored); a 1005 reply; a stall of --chaos-stall seconds
(1.5 by default) before anything is read; and after a normal reply the kept-alive connection
is closed without notice. The choice for a request depends only on the seed, the method,
the path, the body's length and how many requests of that kind came before, so a run can be
replayed with the same seed whatever the order the requests arrive in. --chaos-log FILE
writes one JSON line per choice.
GET /__control/stats gives {"connections": n, "requests": n}: connections that carried at
least one service request, and service requests. DELETE /__control/rules clears the rules.
"""

import argparse
import datetime
import email.utils
import http.server
import json
import os
import random
import signal
import socket
import ssl
import sys
import threading
import time
import struct
import urllib.parse
import zlib
from pathlib import Path

RELEASE_PREFIX = "/source-map-api/release/cli/"
BUNDLE_PREFIX = "/app-api/symbol/appkey/"
CONTROL_PREFIX = "/__control/"


# Compressed "fill" bodies, made once per rule: a gigabyte takes seconds to pack.
GZIP_CACHE = {}


def fill_pieces(fill):
    """head, unit * count (in pieces of about 1 MiB) and tail, as bytes."""
    unit = str(fill.get("unit", "")).encode("utf-8")
    count = int(fill.get("count", 0))
    yield str(fill.get("head", "")).encode("utf-8")
    if unit:
        per_piece = max(1, (1 << 20) // len(unit))
        block = unit * per_piece
        while count >= per_piece:
            yield block
            count -= per_piece
        yield unit * count
    yield str(fill.get("tail", "")).encode("utf-8")


def gzip_pieces(pieces):
    """One gzip member of the pieces' bytes. Equal pieces in a row are packed once: after a
    full flush the compressor starts afresh, so the same input gives the same output."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = [b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"]
    crc, size = 0, 0
    last, last_out = None, None
    for p in pieces:
        crc, size = zlib.crc32(p, crc), size + len(p)
        if p == last and len(p) > 4096:
            out.append(last_out)
            continue
        packed = packer.compress(p) + packer.flush(zlib.Z_FULL_FLUSH)
        out.append(packed)
        last, last_out = p, packed
    out.append(packer.flush())
    out.append(struct.pack("<II", crc & 0xFFFFFFFF, size & 0xFFFFFFFF))
    return b"".join(out)


def fill_length(fill):
    return sum(len(str(fill.get(k, "")).encode("utf-8")) for k in ("head", "tail")) + len(
        str(fill.get("unit", "")).encode("utf-8")) * int(fill.get("count", 0))


def encode_name(name):
    """A file-system-safe, reversible name."""
    if name == "":
        return "%"
    out = []
    for b in name.encode("utf-8", "surrogateescape"):
        c = chr(b)
        out.append(c if (c.isascii() and (c.isalnum() or c in "-_")) else "%%%02X" % b)
    return "".join(out)


def decode_name(stored):
    if stored == "%":
        return ""
    return urllib.parse.unquote(stored, errors="surrogateescape")


def write_json(path, value):
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(json.dumps(value, ensure_ascii=False, indent=1))
    os.replace(tmp, path)


def parse_multipart(content_type, body):
    """Parses a multipart/form-data body strictly. Returns a list of parts
    {"name", "filename" (or None), "headers", "content"}; raises ValueError on bad framing."""
    params = {}
    kind, _, rest = content_type.partition(";")
    if kind.strip().lower() != "multipart/form-data":
        raise ValueError("not multipart/form-data")
    for item in rest.split(";"):
        k, _, v = item.strip().partition("=")
        params[k.lower()] = v.strip('"')
    boundary = params.get("boundary", "")
    if not boundary:
        raise ValueError("no boundary")
    delim = b"--" + boundary.encode()
    if not body.startswith(delim + b"\r\n"):
        if body == delim + b"--\r\n":
            return []
        raise ValueError("body does not start with the boundary")
    closing = b"\r\n" + delim + b"--\r\n"
    if not body.endswith(closing):
        raise ValueError("body does not end with the closing boundary")
    inner = body[len(delim) + 2 : -len(closing)]
    parts = []
    for raw in inner.split(b"\r\n" + delim + b"\r\n"):
        head, sep, content = raw.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("part without header end")
        headers = {}
        for line in head.split(b"\r\n"):
            k, _, v = line.decode("utf-8", "surrogateescape").partition(":")
            headers[k.strip().lower()] = v.strip()
        disp = headers.get("content-disposition", "")
        parts.append(
            {
                "name": disposition_param(disp, "name"),
                "filename": disposition_param(disp, "filename"),
                "headers": headers,
                "content": content,
            }
        )
    return parts


def disposition_param(disposition, key):
    """The quoted parameter `key` of a Content-Disposition value, unescaped, or None."""
    i = 0
    text = disposition
    while True:
        j = text.find(key + '="', i)
        if j < 0:
            return None
        if j == 0 or text[j - 1] in " ;":
            break
        i = j + 1
    k = j + len(key) + 2
    out = []
    while k < len(text):
        c = text[k]
        if c == "\\" and k + 1 < len(text):
            out.append(text[k + 1])
            k += 2
            continue
        if c == '"':
            return "".join(out)
        out.append(c)
        k += 1
    return None


class State:
    def __init__(self, data_dir, token, rules):
        self.data = Path(data_dir)
        self.token = token
        self.rules = rules
        self.lock = threading.RLock()
        self.connections = 0
        self.requests = 0
        self.seq = 0
        self.in_flight = 0  # service requests being handled
        self.chaos = None  # (seed, rate, stall seconds, log file) with --chaos
        self.chaos_seen = {}

    def chaos_choice(self, method, path, length):
        """The misbehaviour for this request ("ok" for none), from the seed alone."""
        if self.chaos is None:
            return "ok"
        seed, rate, _, log = self.chaos
        key = "%s %s %s" % (method, path, length)
        with self.lock:
            n = self.chaos_seen.get(key, 0)
            self.chaos_seen[key] = n + 1
        rng = random.Random("%s|%s|%d" % (seed, key, n))
        choice = "ok"
        if rng.random() < rate:
            choice = rng.choice(
                ["reset", "500", "502", "503", "429", "503-retry-after", "429-retry-date",
                 "not-json", "cut-short", "1005", "stall", "close-after"]
            )
        if log:
            with self.lock:
                with open(log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"key": key, "n": n, "choice": choice}) + "\n")
        return choice

    def take_rule(self, method, path):
        with self.lock:
            for rule in self.rules:
                if not path.startswith(rule.get("path", "")):
                    continue
                if rule.get("method") and rule["method"] != method:
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return dict(rule)
        return None

    def log_request(self, record):
        with self.lock:
            with open(self.data / "requests.jsonl", "a", encoding="utf-8") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "quelora-local-service"
    timeout = 120  # idle keep-alive connections end after this
    # A reply goes out in two writes (head, then body); with Nagle's algorithm the body would wait
    # for the client's delayed acknowledgement of the head, about 40 ms per request.
    disable_nagle_algorithm = True

    def setup(self):
        ctx = self.server.ssl_context
        if ctx is not None:
            self.request = ctx.wrap_socket(self.request, server_side=True)
        super().setup()
        self.counted = False

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("local-service: " + (fmt % args) + "\n")

    # --- plumbing -----------------------------------------------------------------------

    def read_body(self, rule=None):
        rate = float((rule or {}).get("read_rate") or 0)
        if rate > 0 and "chunked" not in self.headers.get("Transfer-Encoding", "").lower():
            return self.read_slowly(int(self.headers.get("Content-Length") or 0), rate)
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def read_slowly(self, length, rate):
        """The body read at about `rate` bytes a second, in pieces of a tenth of that. Paced by
        the clock, so a busy machine that wakes this thread late does not slow the line down."""
        piece = max(1, int(rate / 10))
        # A receive buffer of about one piece: what the sender has handed over is then nearly
        # what was read, not megabytes more that a slow line drains long after the last write.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, max(65536, piece))
        chunks = []
        start = time.monotonic()
        done = 0
        while length > 0:
            data = self.rfile.read(min(piece, length))
            if not data:
                break
            chunks.append(data)
            length -= len(data)
            done += len(data)
            time.sleep(max(0.0, start + done / rate - time.monotonic()))
        return b"".join(chunks)

    def reset_midway(self):
        """Reads about half of the request body, then resets the connection."""
        length = int(self.headers.get("Content-Length") or 0)
        if length > 1:
            self.rfile.read(length // 2)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    def misbehave(self, chaos):
        if chaos == "not-json":
            return self.reply(200, "<html>service unavailable</html>", content_type="text/html")
        if chaos == "1005":
            return self.reply(200, {"code": 1005, "msg": "file server error"})
        status, _, extra = chaos.partition("-")
        headers = {}
        if extra == "retry-after":
            headers["Retry-After"] = "1"
        elif extra == "retry-date":
            headers["Retry-After"] = email.utils.formatdate(time.time() + 1, usegmt=True)
        return self.reply(int(status), {"code": int(status), "msg": "chaos"}, headers=headers)

    def reply(self, status, body, content_type="application/json; charset=utf-8", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False)
        if isinstance(body, str):
            body = body.encode("utf-8")
        if getattr(self, "chaos", None) == "cut-short" and status == 200:
            # Stored already; the reply promises more than it sends.
            self.chaos = None
            self.log_record(status)
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body) + 100))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        # Logged before the reply leaves, so a client that has its answer finds it logged.
        self.log_record(status)
        self.send_response(status)
        # A 204 or 304 reply ends at its headers: a body sent anyway would stay on the kept-alive
        # connection and be read as the start of the next reply.
        if status in (204, 304):
            self.end_headers()
            return
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def reply_stream(self, status, rule):
        """A reply body built from the rule's "fill" or "body", optionally gzip-compressed."""
        fill = rule.get("fill")
        if fill is None:
            pieces = [str(rule["body"]).encode("utf-8")]
            key = None
        else:
            key = json.dumps([fill, bool(rule.get("gzip"))], sort_keys=True)
            pieces = fill_pieces(fill)
        body = None
        if rule.get("gzip"):
            body = GZIP_CACHE.get(key) if key else None
            if body is None:
                body = gzip_pieces(pieces)
                if key:
                    GZIP_CACHE[key] = body
            pieces = [body]
        self.log_record(status)
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        if rule.get("gzip"):
            self.send_header("Content-Encoding", "gzip")
        if rule.get("undeclared"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            total = len(body) if body is not None else fill_length(fill)
            self.send_header("Content-Length", str(total))
        self.end_headers()
        try:
            for p in pieces:
                self.wfile.write(p)
        except OSError:
            # The client gave up reading: what the test wanted to see.
            self.close_connection = True

    def log_record(self, status):
        record, self.record = getattr(self, "record", None), None
        if record is not None:
            record["reply_status"] = status
            record["answered"] = time.monotonic()
            self.server.state.log_request(record)

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def dispatch(self):
        self.chaos = None
        # The target as sent: http.server folds a leading "//" in self.path, and urlsplit
        # would take "//x/y" for a host; both would hide what the client really sent.
        words = self.requestline.split(" ")
        target = words[1] if len(words) >= 3 else self.path
        path, _, query = target.partition("?")
        path = path.partition("#")[0]
        if path.startswith(CONTROL_PREFIX):
            return self.control(path[len(CONTROL_PREFIX) :], self.read_body())

        state = self.server.state
        with state.lock:
            state.in_flight += 1
            arrived_with = state.in_flight
        try:
            self.serve_request(state, path, query, target, arrived_with)
        finally:
            with state.lock:
                state.in_flight -= 1

    def serve_request(self, state, path, query, target, in_flight):
        arrived = time.monotonic()
        # Taken before the body is read, which a rule may slow down.
        rule = state.take_rule(self.command, path)
        chaos = "ok"
        if self.command == "POST" and (path == RELEASE_PREFIX + "upload" or path.startswith(BUNDLE_PREFIX)):
            chaos = state.chaos_choice(self.command, path, self.headers.get("Content-Length") or "0")
        if chaos == "stall":
            time.sleep(state.chaos[2])
        if chaos == "reset":
            return self.reset_midway()
        body = self.read_body(rule)
        with state.lock:
            state.requests += 1
            if not self.counted:
                self.counted = True
                state.connections += 1
        record = {
            "method": self.command,
            "path": path,
            "query": query,
            "target": target,
            "headers": {k: v for k, v in self.headers.items() if k.lower() != "authorization"},
            "authorized": self.headers.get("Authorization") == "token " + state.token,
            "body_size": len(body),
            "in_flight": in_flight,
            "arrived": arrived,
        }
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("application/json"):
            record["body"] = body.decode("utf-8", "replace")
        elif ctype.startswith("multipart/form-data"):
            try:
                parts = parse_multipart(ctype, body)
                record["parts"] = [
                    {
                        "name": p["name"],
                        "filename": p["filename"],
                        "content_type": p["headers"].get("content-type"),
                        "size": len(p["content"]),
                        **({} if p["filename"] is not None else {"value": p["content"].decode("utf-8", "replace")}),
                    }
                    for p in parts
                ]
            except ValueError as e:
                record["multipart_error"] = str(e)
        self.record = record
        try:
            if chaos not in ("ok", "stall", "cut-short", "close-after"):
                return self.misbehave(chaos)
            self.chaos = chaos
            self.serve(path, query, ctype, body, rule)
            if chaos == "close-after":
                self.close_connection = True
        finally:
            self.log_record(None)  # no reply was sent

    def serve(self, path, query, ctype, body, rule):
        state = self.server.state
        if rule:
            if rule.get("delay"):
                time.sleep(float(rule["delay"]))
            if rule.get("close"):
                self.log_record(None)
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if "fill" in rule or ("body" in rule and rule.get("gzip")):
                return self.reply_stream(int(rule.get("http_status", 200)), rule)
            if "body" in rule:
                return self.reply(int(rule.get("http_status", 200)), rule["body"])
            if "location" in rule:
                return self.reply(int(rule.get("http_status", 302)), {"code": 302, "msg": "moved"},
                                  headers={"Location": rule["location"]})
            if "http_status" in rule:
                headers = {"Retry-After": str(rule["retry_after"])} if "retry_after" in rule else None
                return self.reply(int(rule["http_status"]), {"code": int(rule["http_status"]), "msg": "injected"},
                                  headers=headers)
            if any(k in rule for k in ("code", "msg", "data")):
                reply = {"code": rule.get("code", 200), "msg": rule.get("msg", "injected")}
                if "data" in rule:
                    reply["data"] = rule["data"]
                return self.reply(200, reply)
            if any(k in rule for k in ("status", "message")):
                return self.reply(200, {"status": rule.get("status", ""), "message": rule.get("message", "")})

        if self.headers.get("Authorization") != "token " + state.token:
            return self.reply(401, {"code": 401, "msg": "unauthorized"})

        if path == RELEASE_PREFIX + "new" and self.command == "POST":
            return self.release_new(body)
        if path == RELEASE_PREFIX + "delete" and self.command == "POST":
            return self.release_delete(body)
        if path == RELEASE_PREFIX + "list" and self.command == "GET":
            return self.release_list(query)
        if path == RELEASE_PREFIX + "upload" and self.command == "POST":
            return self.release_upload(ctype, body)
        if path.startswith(BUNDLE_PREFIX) and self.command == "POST":
            return self.bundle_upload(path[len(BUNDLE_PREFIX) :], ctype, body)
        return self.reply(404, {"code": 404, "msg": "not found"})

    # --- endpoints ----------------------------------------------------------------------

    def release_dir(self, product_type, app_token, name):
        return (
            self.server.state.data
            / "releases"
            / encode_name(product_type)
            / encode_name(app_token)
            / encode_name(name)
        )

    def release_option(self, body):
        try:
            value = json.loads(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None
        if not isinstance(value, dict):
            return None
        fields = [value.get(k) for k in ("releaseName", "productType", "appToken")]
        if not all(isinstance(f, str) for f in fields):
            return None
        return fields

    def release_new(self, body):
        option = self.release_option(body)
        if option is None:
            return self.reply(400, {"code": 400, "msg": "bad request body"})
        state = self.server.state
        d = self.release_dir(option[1], option[2], option[0])
        with state.lock:
            if (d / "release.json").exists():
                return self.reply(200, {"code": 1001, "msg": "release already exists"})
            state.seq = max(state.seq + 1, time.time_ns())
            d.mkdir(parents=True, exist_ok=True)
            write_json(
                d / "release.json",
                {
                    "name": option[0],
                    "productType": option[1],
                    "appToken": option[2],
                    "ctime": datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S"),
                    "seq": state.seq,
                },
            )
        return self.reply(200, {"code": 200, "msg": "success"})

    def release_delete(self, body):
        option = self.release_option(body)
        if option is None:
            return self.reply(400, {"code": 400, "msg": "bad request body"})
        state = self.server.state
        d = self.release_dir(option[1], option[2], option[0])
        with state.lock:
            if not (d / "release.json").exists():
                return self.reply(200, {"code": 1001, "msg": "release does not exist"})
            remove_tree(d)
        return self.reply(200, {"code": 200, "msg": "success"})

    def release_list(self, query):
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        product_type = params.get("productType", [""])[0]
        app_token = params.get("appToken", [""])[0]
        base = self.server.state.data / "releases" / encode_name(product_type) / encode_name(app_token)
        releases = []
        if base.is_dir():
            for d in base.iterdir():
                meta = d / "release.json"
                if meta.exists():
                    releases.append(json.loads(meta.read_text()))
        releases.sort(key=lambda r: r["seq"])
        data = [{"name": r["name"], "ctime": r["ctime"]} for r in releases]
        return self.reply(200, {"code": 200, "msg": "success", "data": data})

    def form(self, ctype, body):
        """(file part, {field: value}) or an error text."""
        try:
            parts = parse_multipart(ctype, body)
        except ValueError as e:
            return None, None, str(e)
        files = [p for p in parts if p["name"] == "file" and p["filename"] is not None]
        fields = {p["name"]: p["content"].decode("utf-8", "replace") for p in parts if p["filename"] is None}
        if len(files) != 1:
            return None, None, "exactly one file part is required"
        return files[0], fields, None

    def release_upload(self, ctype, body):
        file, fields, error = self.form(ctype, body)
        if error:
            return self.reply(400, {"code": 400, "msg": error})
        missing = [k for k in ("releaseName", "productType", "appToken") if k not in fields]
        if missing:
            return self.reply(200, {"code": 400, "msg": "missing " + ",".join(missing)})
        state = self.server.state
        d = self.release_dir(fields["productType"], fields["appToken"], fields["releaseName"])
        with state.lock:
            if not (d / "release.json").exists():
                return self.reply(200, {"code": 1002, "msg": "release does not exist"})
            # Files are told apart by name and local path ("filePath"), so two source maps of
            # the same name from different folders are both kept.
            target = d / "files" / encode_name(file["filename"]) / encode_name(fields.get("filePath", ""))
            if target.exists() and fields.get("overwrite") == "false":
                return self.reply(200, {"code": 1003, "msg": "file already exists"})
            target.mkdir(parents=True, exist_ok=True)
            (target / "content").write_bytes(file["content"])
            write_json(target / "fields.json", {"filename": file["filename"], **fields})
        return self.reply(200, {"code": 200, "msg": "success"})

    def bundle_upload(self, segment, ctype, body):
        if "/" in segment or segment == "":
            return self.reply(404, {"status": "FAIL", "message": "app token must be one path segment"})
        app_token = urllib.parse.unquote(segment)
        file, fields, error = self.form(ctype, body)
        if error:
            return self.reply(400, {"status": "FAIL", "message": error})
        missing = [k for k in ("buildVersion", "shortVersion") if k not in fields]
        if missing:
            return self.reply(200, {"status": "FAIL", "message": "missing " + ",".join(missing)})
        state = self.server.state
        target = state.data / "bundles" / encode_name(app_token) / encode_name(file["filename"])
        with state.lock:
            target.mkdir(parents=True, exist_ok=True)
            (target / "content").write_bytes(file["content"])
            write_json(target / "fields.json", {"filename": file["filename"], "appToken": app_token, **fields})
        return self.reply(200, {"status": "SUCCESS", "message": "bundle received"})

    # --- control ------------------------------------------------------------------------

    def control(self, what, body):
        state = self.server.state
        if what == "stats" and self.command == "GET":
            with state.lock:
                return self.reply(200, {"connections": state.connections, "requests": state.requests})
        if what == "rules" and self.command == "POST":
            try:
                rules = json.loads(body.decode("utf-8"))
            except ValueError as e:
                return self.reply(400, {"error": str(e)})
            if isinstance(rules, dict):
                rules = [rules]
            with state.lock:
                state.rules[:] = rules
            return self.reply(200, {"rules": len(rules)})
        if what == "rules" and self.command == "DELETE":
            with state.lock:
                state.rules[:] = []
            return self.reply(200, {"rules": 0})
        return self.reply(404, {"error": "unknown control request"})


def remove_tree(path):
    for child in sorted(path.rglob("*"), key=lambda p: len(p.parts), reverse=True):
        if child.is_dir() and not child.is_symlink():
            child.rmdir()
        else:
            child.unlink()
    path.rmdir()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # TLS handshakes refused by clients and dropped connections are normal in tests.
        if self.verbose:
            super().handle_error(request, client_address)


def main(argv=None):
    p = argparse.ArgumentParser(
        description="Local stand-in for the monitoring service. Its first line on standard output "
        "is its address, such as http://127.0.0.1:41234: that address is the beacon (--beacon, "
        "or beacon in .queloraclirc.toml) and --token the access token for quelora-cli; any app "
        "token is accepted. It runs until interrupted.",
        epilog="example: %(prog)s --token my-token --data-dir /tmp/my-service, then "
        "quelora-cli init -y --beacon <the address> --token my-token --app-token my-app "
        "--product-type web",
    )
    p.add_argument("--token", required=True, help="access token every request must carry")
    p.add_argument("--data-dir", required=True, help="where received data is kept")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default: %(default)s)")
    p.add_argument("--port", type=int, default=0,
                   help="port to listen on; 0 picks a free port (default: %(default)s)")
    p.add_argument("--port-file", help="also write the port number to this file")
    p.add_argument("--tls-cert", help="PEM certificate: serve HTTPS")
    p.add_argument("--tls-key", help="PEM private key for --tls-cert")
    p.add_argument("--rule", action="append", default=[], help="misbehaviour rule as JSON")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    p.add_argument("--chaos", help="misbehave at random, from this seed")
    p.add_argument("--chaos-rate", type=float, default=0.3, help="share of requests that go wrong")
    p.add_argument("--chaos-stall", type=float, default=1.5, help="seconds a stall lasts")
    p.add_argument("--chaos-log", help="one JSON line per choice made")
    p.add_argument(
        "--exit-with-stdin",
        action="store_true",
        help="stop when standard input closes (so a crashed test leaves no server behind)",
    )
    args = p.parse_args(argv)

    data = Path(args.data_dir)
    data.mkdir(parents=True, exist_ok=True)
    rules = [json.loads(r) for r in args.rule]

    server = Server((args.host, args.port), Handler)
    server.state = State(data, args.token, rules)
    if args.chaos is not None:
        server.state.chaos = (args.chaos, args.chaos_rate, args.chaos_stall, args.chaos_log)
    server.verbose = args.verbose
    server.ssl_context = None
    scheme = "http"
    if args.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        server.ssl_context = ctx
        scheme = "https"

    port = server.server_address[1]
    if args.port_file:
        Path(args.port_file).write_text(str(port))
    print("%s://%s:%d" % (scheme, args.host, port), flush=True)

    if args.exit_with_stdin:

        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)

        threading.Thread(target=watch_stdin, daemon=True).start()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
