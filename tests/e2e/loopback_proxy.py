"""A small HTTP proxy on 127.0.0.1 for the end-to-end tests.

It forwards absolute-form requests ("POST http://host:port/path HTTP/1.1") and tunnels CONNECT
requests, sending every one to `upstream` (host, port) whatever host was asked for, so tests can
use names that do not resolve and still reach the local service. `records` lists
(method, target) of every request it handled. With `tls` (certificate, key) it is an https://
proxy: clients talk TLS to it. With `auth` ("user:password") it answers 407 to requests
without those credentials in Proxy-Authorization; with `refuse` (a status) it answers that
status to every request. `headers` lists the request heads it received.
"""

import base64

import socket
import ssl
import threading
import urllib.parse


class LoopbackProxy:
    def __init__(self, upstream, tls=None, auth=None, refuse=None):
        self.upstream = upstream
        self.auth = auth
        self.refuse = refuse
        self.heads = []
        self._tls = None
        if tls:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(str(tls[0]), str(tls[1]))
        self.records = []
        self._lock = threading.Lock()
        self._sock = None

    def start(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self.url = "%s://127.0.0.1:%d" % ("https" if self._tls else "http", self.port)
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def stop(self):
        if self._sock:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _accept(self):
        while True:
            try:
                client, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            if self._tls:
                client = self._tls.wrap_socket(client, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = client.recv(65536)
                if not chunk:
                    return
                head += chunk
            head, rest = head.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method, target, version = lines[0].split(" ", 2)
            with self._lock:
                self.records.append((method, target))
                self.heads.append(head.decode("latin-1"))
            status = self.refuse
            if status is None and self.auth is not None:
                given = [l.split(":", 1)[1].strip() for l in lines[1:]
                         if l.lower().startswith("proxy-authorization:")]
                expected = "Basic " + base64.b64encode(self.auth.encode()).decode()
                if given != [expected]:
                    status = 407
            if status is not None:
                client.sendall(b"HTTP/1.1 %d Refused\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                               b"Content-Length: 0\r\nConnection: close\r\n\r\n" % status)
                return
            upstream = socket.create_connection(self.upstream)
            if method == "CONNECT":
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
            else:
                parts = urllib.parse.urlsplit(target)
                origin = parts.path + ("?" + parts.query if parts.query else "")
                headers = [l for l in lines[1:] if not l.lower().startswith("proxy-")]
                out = "\r\n".join(["%s %s %s" % (method, origin, version)] + headers) + "\r\n\r\n"
                upstream.sendall(out.encode("latin-1") + rest)
            self._pipe(client, upstream)
        except OSError:
            pass
        finally:
            client.close()

    @staticmethod
    def _pipe(a, b):
        def copy(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            finally:
                for s in (src, dst):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

        t = threading.Thread(target=copy, args=(b, a), daemon=True)
        t.start()
        copy(a, b)
        t.join()
        b.close()
