#!/usr/bin/env python3
# Stands in for llama-server in the local engine's tests. It records how it was started in
# "launched.txt" beside it (one JSON line per start) and serves /health on the loopback port it was given. "fake.conf"
# beside it may hold "die" (exit at once) or a number of seconds to answer 503 before 200.
import http.server
import json
import os
import sys
import time

args = sys.argv[1:]
port = int(args[args.index("--port") + 1])
fds = sorted(int(fd) for fd in os.listdir("/proc/self/fd"))
with open("launched.txt", "a") as out:
    out.write(json.dumps({"argv": args, "cwd": os.getcwd(), "pid": os.getpid(), "fds": fds}) + "\n")

conf = open("fake.conf").read().strip() if os.path.exists("fake.conf") else "0"
if conf == "die":
    sys.exit(3)
healthy_at = time.monotonic() + float(conf)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        ok = self.path == "/health" and time.monotonic() >= healthy_at
        self.send_response(200 if ok else 503)
        self.end_headers()
        self.wfile.write(b'{"status":"ok"}' if ok else b'{"status":"loading"}')

    def log_message(self, *a):
        pass


http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
