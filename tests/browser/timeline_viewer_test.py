#!/usr/bin/env python3
"""A timeline in a viewer people use: speedscope (the npm package, which
works offline) in headless Chromium draws one boot of `run --timeline` and
the test checks what it shows: the track's name in the toolbar, and a flame
chart as deep as the status register nests (the call, phase, step, sub-step
and detail: five rows), not a staircase of slices that never close. The
same file with its end events stripped of their names (what the writer
gave before) is drawn too, as the staircase it is, so the check is known to
tell the two apart.

  timeline_viewer_test.py LINKINIT_SIM NPM_DIR

speedscope is installed by npm into NPM_DIR (in the build tree) when it is
not there yet; Chromium and npm come from scripts/ensure-deps. Without
either the test fails.
"""
import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import browser_args, chromium, png_pixels  # noqa: E402

SIM = os.path.abspath(sys.argv[1])
NPM_DIR = os.path.abspath(sys.argv[2])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SPEEDSCOPE = "speedscope@1.25.0"
RELEASE = os.path.join(NPM_DIR, "node_modules", "speedscope", "dist", "release")
ROW = 20          # speedscope's flame chart row, in pixels
CHART_TOP = 142   # where the chart's rows begin below the overview and the second ruler
failures = []


def install_speedscope():
    if os.path.exists(os.path.join(RELEASE, "index.html")):
        return True
    os.makedirs(NPM_DIR, exist_ok=True)
    r = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--ignore-scripts", "--prefix", NPM_DIR,
                        SPEEDSCOPE], capture_output=True, text=True, timeout=300)
    if r.returncode != 0 or not os.path.exists(os.path.join(RELEASE, "index.html")):
        failures.append(f"npm install {SPEEDSCOPE}: status {r.returncode}\n{r.stderr[-2000:]}")
        return False
    return True


def one_track(doc, tid):
    """The document with one boot's track: speedscope shows one track at a time, the first."""
    events = [e for e in doc["traceEvents"] if e.get("tid") == tid or (e["ph"] == "M" and "tid" not in e)]
    return {"traceEvents": events, "displayTimeUnit": doc.get("displayTimeUnit", "ns")}


def chart_depth(shot):
    """Rows of the flame chart that hold a coloured slice."""
    width, height, rows = png_pixels(shot)
    deepest = CHART_TOP
    for y in range(CHART_TOP, height):
        coloured = sum(1 for (r, g, b) in rows[y] if max(r, g, b) - min(r, g, b) > 24)
        if coloured > 40:
            deepest = y
    return (deepest - CHART_TOP) // ROW + 1


browser = chromium()
if not browser:
    print("FAIL: chromium is not installed (scripts/ensure-deps installs it)")
    sys.exit(1)

with tempfile.TemporaryDirectory() as tmp:
    if install_speedscope():
        timeline = os.path.join(tmp, "t.json")
        subprocess.run([SIM, "run", "examples/two-sockets-one-hub.toml", "--timeline", timeline], cwd=ROOT,
                       check=True, capture_output=True)
        with open(timeline) as f:
            boot = one_track(json.load(f), 1)
        with open(os.path.join(tmp, "boot1.json"), "w") as f:
            json.dump(boot, f)
        for e in boot["traceEvents"]:
            if e["ph"] == "E":
                e.pop("name", None)
                e.pop("cat", None)
        with open(os.path.join(tmp, "nameless.json"), "w") as f:
            json.dump(boot, f)
        os.symlink(RELEASE, os.path.join(tmp, "speedscope"))

        # speedscope fetches the profile: serve both from this machine's loopback.
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=tmp)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{server.server_address[1]}"
        try:
            def show(name, what):
                url = f"{base}/speedscope/index.html#profileURL={base}/{name}"
                args = [browser] + browser_args(os.path.join(tmp, "profile-" + name + what)) + [
                    "--enable-unsafe-swiftshader", "--virtual-time-budget=5000", "--window-size=1200,800"]
                if what == "dom":
                    r = subprocess.run(args + ["--dump-dom", url], capture_output=True, text=True, timeout=120)
                    return r.stdout
                shot = os.path.join(tmp, name + ".png")
                r = subprocess.run(args + [f"--screenshot={shot}", url], capture_output=True, text=True, timeout=120)
                if r.returncode != 0 or not os.path.exists(shot):
                    failures.append(f"chromium --screenshot of {name}: status {r.returncode}\n{r.stderr[-2000:]}")
                    return None
                return chart_depth(shot)

            dom = show("boot1.json", "dom")
            if "boot 1 (tid 1)" not in dom or "<canvas" not in dom:
                failures.append("speedscope does not show the track 'boot 1': " + dom[-1500:])
            depth = show("boot1.json", "shot")
            if depth is not None and not 4 <= depth <= 5:
                failures.append(f"the flame chart of boot 1 is {depth} rows deep, not the 4 or 5 of the status levels")
            stair = show("nameless.json", "shot")
            print(f"speedscope: boot 1 drawn {depth} rows deep; with nameless end events {stair} rows")
            if stair is not None and stair < 20:
                failures.append(f"nameless end events drew {stair} rows: the check cannot tell a staircase")
        finally:
            server.shutdown()

for f in failures:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'passed'}: timeline in speedscope ({len(failures)} failures)")
sys.exit(1 if failures else 0)
