"""A local HTTPS server for the dataset download tests (never the network).

Run as `python _dataset_server.py CONFIG CERT KEY`; prints its port and serves until ended.
CONFIG is a JSON file, read again for every request, mapping a path to a response:
  {"status": 200, "body": "<file>", "length": "auto" | null | "<header text>",
   "chunk": 4096, "delay": 0.0, "stall": 0.0, "location": "<url>"}
Every request's path is appended as a line to CONFIG + ".log".
"""

import http.server
import json
import ssl
import sys
import time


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


def main():
    config_path, cert, key = sys.argv[1:4]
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
