#!/usr/bin/python3
"""HTTP server for the tests, on 127.0.0.1 and a free port.

Prints "READY <port>" once it listens, then "REQUEST <method> <path>" for every request.
Paths: /redirect-to-file answers with a redirect to a file: address, /silent never
answers, /missing answers 404; every other path answers 200 "ok".
"""
import http.server
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        print("REQUEST GET " + self.path, flush=True)
        if self.path.startswith("/redirect-to-file"):
            self.answer(302, {"Location": "file:///etc/hostname"})
        elif self.path.startswith("/silent"):
            threading.Event().wait()
        elif self.path.startswith("/missing"):
            self.answer(404)
        else:
            self.answer(200)

    def answer(self, status, headers=None):
        body = b"ok" if status == 200 else b""
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("READY", server.server_address[1], flush=True)
server.serve_forever()
