#!/usr/bin/env python3
# Stands in for llama-server in the local engine's tests. It records how it was started in
# "launched.txt" beside it (one JSON line per start) and serves /health on the loopback port it was given. "fake.conf"
# beside it may hold "die" (exit at once) or a number of seconds to answer 503 before 200.
#
# It also answers the OpenAI-style streaming chat endpoint /v1/chat/completions from a script the
# test writes: every request is appended to "requests.jsonl" beside it, and is answered by the first
# unused entry of "replies.jsonl" (one JSON object a line, read again on every request) whose kind
# fits: "turn" (the default) for a request that declares tools, "complete" for one without (summaries
# and memory extraction). An entry holds
#   status   HTTP status (200 by default); with another status, "body" is sent as it stands
#   chunks   the stream: {"text": t} a text delta, {"tool": {index, id?, name?, arguments?}} a tool-call
#            fragment, {"finish": reason} the finish reason, {"raw": line} a line as it stands
#   pause    seconds between two chunks
#   wait     seconds before the first chunk, once the headers are out (a model's time to its first token)
#   stall    true: after the chunks, send nothing more until the client goes away
# "timing.jsonl" gets one line a request: when it arrived and when its first chunk left, in
# milliseconds since the epoch (for the benchmarks).
# The stream ends with a usage chunk and "data: [DONE]". A request with no entry left gets the text
# "好的" (a turn) or "无" (a completion). A new script starts again from its first entry; "used.txt"
# counts the entries of the current script taken so far.
import http.server
import json
import os
import select
import sys
import threading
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

lock = threading.Lock()
used = set()
script = {"text": None}


def pause(seconds):
    # Not time.sleep: under scripts/test-at (libfaketime, the monotonic clock left real) Python's
    # sleep, which waits for an absolute monotonic deadline, fails with EINVAL and the reply would
    # break off in the middle. A relative timeout of select() is left as it is.
    select.select([], [], [], seconds)


def take_reply(kind):
    """The first unused scripted entry of this kind, marked used; None when there is none."""
    with lock:
        try:
            text = open("replies.jsonl").read()
        except FileNotFoundError:
            return None
        if text != script["text"]:
            # A new script starts from its first entry.
            script["text"] = text
            used.clear()
        lines = text.splitlines()
        for number, line in enumerate(lines):
            if not line.strip() or number in used:
                continue
            entry = json.loads(line)
            if entry.get("kind", "turn") == kind:
                used.add(number)
                with open("used.txt", "w") as out:
                    out.write(str(len(used)))
                return entry
        return None


def chunk_payload(item):
    if "text" in item:
        return {"choices": [{"index": 0, "delta": {"content": item["text"]}, "finish_reason": None}]}
    if "tool" in item:
        t = item["tool"]
        call = {"index": t.get("index", 0)}
        if "id" in t:
            call["id"] = t["id"]
            call["type"] = "function"
        function = {}
        if "name" in t:
            function["name"] = t["name"]
        if "arguments" in t:
            function["arguments"] = t["arguments"]
        call["function"] = function
        return {"choices": [{"index": 0, "delta": {"tool_calls": [call]}, "finish_reason": None}]}
    if "finish" in item:
        return {"choices": [{"index": 0, "delta": {}, "finish_reason": item["finish"]}]}
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def do_GET(self):
        ok = self.path == "/health" and time.monotonic() >= healthy_at
        self.send_response(200 if ok else 503)
        self.cors()
        self.end_headers()
        self.wfile.write(b'{"status":"ok"}' if ok else b'{"status":"loading"}')

    def do_POST(self):
        if self.path != "/v1/chat/completions":
            self.send_response(404)
            self.end_headers()
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        arrived = time.time() * 1000
        request = json.loads(body)
        with lock:
            with open("requests.jsonl", "a") as out:
                out.write(json.dumps(request, ensure_ascii=False) + "\n")
        kind = "turn" if request.get("tools") else "complete"
        entry = take_reply(kind) or {"chunks": [{"text": "好的" if kind == "turn" else "无"}, {"finish": "stop"}]}
        status = entry.get("status", 200)
        if status != 200:
            payload = entry.get("body", "").encode()
            self.send_response(status)
            self.cors()
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        self.send_response(200)
        self.cors()
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        try:
            if entry.get("wait"):
                pause(entry["wait"])
            for i, item in enumerate(entry.get("chunks", [])):
                if i > 0 and entry.get("pause"):
                    pause(entry["pause"])
                payload = chunk_payload(item)
                line = item["raw"] if "raw" in item else "data: " + json.dumps(payload, ensure_ascii=False)
                self.wfile.write((line + "\n\n").encode())
                self.wfile.flush()
                if i == 0:
                    with lock:
                        with open("timing.jsonl", "a") as out:
                            out.write(json.dumps({"arrived": arrived, "firstByte": time.time() * 1000}) + "\n")
            if entry.get("stall"):
                # Nothing more: the client ends the request (a stop) or the test ends the server.
                while True:
                    pause(0.2)
                    self.wfile.write(b": still here\n\n")
                    self.wfile.flush()
            usage = {"prompt_tokens": 100, "completion_tokens": 10, "total_tokens": 110}
            self.wfile.write(("data: " + json.dumps({"choices": [], "usage": usage}) + "\n\n").encode())
            self.wfile.write(b"data: [DONE]\n\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *a):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
