"""HTTPS peer for the update check tests.

Serves the files of --root over TLS on 127.0.0.1 at a free port and prints "PORT <n>" once it
listens. Besides the files: /endless streams bytes without end, /redirect-to-http answers
with a redirect to a plain http:// address. With --silent it completes no TLS handshake and
answers nothing: it accepts connections and holds them.
"""
import argparse
import http.server
import os
import socket
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"update = no\n" * 4096
            try:
                while True:
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                return
        if path == "/redirect-to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:9/notice.txt")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = os.path.normpath(path.lstrip("/"))
        full = os.path.join(self.root, name)
        if name.startswith("..") or not os.path.isfile(full):
            body = b'{"message": "Not Found"}'
            self.send_response(404)
        else:
            with open(full, "rb") as f:
                body = f.read()
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def announce(port):
    print(f"PORT {port}", flush=True)


def run_silent():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)


def exit_with_parent():
    """Ends this peer when the test that started it goes, however it goes: it holds our stdin."""
    def watch():
        sys.stdin.buffer.read()
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--root", default=".")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    exit_with_parent()
    if args.silent:
        run_silent()
        return
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
