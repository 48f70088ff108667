"""A local HTTPS server for the dataset download tests (never the network).

Run as `python _dataset_server.py CONFIG CERT KEY PARENT`, where PARENT is the id of the process
that starts it; prints its port and serves until ended, at the latest when PARENT ends.
CONFIG is a JSON file, read again for every request, mapping a path to a response:
  {"status": 200, "body": "<file>", "length": "auto" | null | "<header text>",
   "chunk": 4096, "delay": 0.0, "stall": 0.0, "location": "<url>"}
Every request's path is appended as a line to CONFIG + ".log".
"""

import ctypes
import http.server
import json
import os
import signal
import ssl
import sys
import time

PR_SET_PDEATHSIG = 1


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        config_path = self.server.config_path
        with open(config_path + ".log", "a") as log:
            log.write(self.path + "\n")
        with open(config_path) as f:
            routes = json.load(f)
        route = routes.get(self.path, {"status": 404})
        body = b""
        if "body" in route:
            with open(route["body"], "rb") as f:
                body = f.read()
        try:
            self.send_response(route.get("status", 200))
            length = route.get("length", "auto")
            if length == "auto":
                self.send_header("Content-Length", str(len(body)))
            elif length is not None:
                self.send_header("Content-Length", length)
            if "location" in route:
                self.send_header("Location", route["location"])
            self.end_headers()
            self.wfile.flush()
            time.sleep(route.get("stall", 0.0))
            chunk = route.get("chunk", 1 << 16)
            for start in range(0, len(body), chunk):
                self.wfile.write(body[start : start + chunk])
                self.wfile.flush()
                time.sleep(route.get("delay", 0.0))
        except OSError:
            pass  # the client went away


def end_with(parent):
    """Has the kernel kill this process when `parent` ends, however it ends (a crashed test run
    cleans nothing up). The signal comes when the thread that started this process ends: the
    test fixtures run on the main thread."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    if prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))
    if os.getppid() != parent:
        sys.exit("the process that started the server has already ended")


def main():
    config_path, cert, key, parent = sys.argv[1:5]
    end_with(int(parent))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.config_path = config_path
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
