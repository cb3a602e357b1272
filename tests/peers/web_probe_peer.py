#!/usr/bin/python3
"""Web server for the web probe's tests, on 127.0.0.1 and a free port.

Usage: web_probe_peer.py ROOT [--tls DIR]

With --tls it speaks https with a certificate for IP 127.0.0.1 signed by a certificate
authority of its own, both made with openssl in DIR (DIR/ca.pem is the authority).
Prints "READY <port>" once it listens, then "REQUEST GET <path>" for every request.

Paths:
  /fast                   200 with a short page
  /slow-head?ms=N         the answer starts after N ms
  /slow-body?ms=N         the header at once, the body after N ms
  /broken-body            a header for 1000 bytes, 10 of them, then the connection ends
  /status?code=N          status N with a short page
  /redirect?to=PATH       302 to PATH
  /redirect-loop          302 to itself
  /redirect-file          302 to a file: address
  /files/NAME             the file NAME under ROOT, 404 when there is none
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import urllib.parse

PAGE = b"<html><body>fast page</body></html>\n"


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, request = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, extensions = os.path.join(folder, "server.pem"), os.path.join(folder, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Web probe test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", *curve, "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extensions)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def do_GET(self):
        print("REQUEST GET " + self.path, flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        ms = int(query.get("ms", "0")) / 1000
        if url.path == "/fast":
            self.answer(200, PAGE)
        elif url.path == "/slow-head":
            threading.Event().wait(ms)
            self.answer(200, PAGE)
        elif url.path == "/slow-body":
            self.answer(200, PAGE, body_after=ms)
        elif url.path == "/broken-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.close_connection = True
        elif url.path == "/status":
            self.answer(int(query["code"]), PAGE)
        elif url.path == "/redirect":
            self.answer(302, b"", {"Location": query["to"]})
        elif url.path == "/redirect-loop":
            self.answer(302, b"", {"Location": "/redirect-loop"})
        elif url.path == "/redirect-file":
            self.answer(302, b"", {"Location": "file:///etc/hostname"})
        elif url.path.startswith("/files/"):
            path = os.path.join(self.root, url.path[len("/files/"):])
            try:
                with open(path, "rb") as f:
                    self.answer(200, f.read())
            except OSError:
                self.answer(404, b"missing")
        else:
            self.answer(404, b"unknown")

    def answer(self, status, body, headers=None, body_after=0):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body_after:
            self.wfile.flush()
            threading.Event().wait(body_after)
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    Handler.root = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 3 and sys.argv[2] == "--tls":
        cert, key = make_certificates(sys.argv[3])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY", server.server_address[1], flush=True)
    server.serve_forever()


main()
