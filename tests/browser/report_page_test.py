#!/usr/bin/env python3
"""The sweep report page in a real browser: headless Chromium loads the page
that `linkinit-sim sweep --html` wrote and the test checks what it rendered:
every map cell of the records, with the class the records give it (worked
out here from the JSON Lines, not from the page) written in it, a mixed
cell shaded by the share that failed with the count, on a page with a map
per board (boards in the sweep's order, the sweep's title above) and on one
whose map has the board as an axis, the causes table grouped by root cause
with a reproducing command per cause, the topology drawing, a screenshot
that is not blank and shows the colours of the classes and shades on the
map, and a 256 by 256 map binned to fit a screen.

  report_page_test.py LINKINIT_SIM

Chromium is required (scripts/ensure-deps installs it): without it the test
fails.
"""
import collections
import html.parser
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import browser_args, chromium, png_pixels  # noqa: E402

SIM = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []

# Completed, fatal and did-not-converge cells (the assumed speed on an old
# hub loops; the board with a link down stops), and one mixed cell: with
# requestedSpeed 3 assumed, one of the two hub frequencies loops.
ARGS = ["sweep", "--board", "examples/two-hubs-two-sockets.toml", "--board", "examples/link-down.toml",
        "--vary", "requestedSpeed=0..3,0x20", "--vary", "assumeRequestedSpeed=0,1", "--vary", "hub0.revision=0x0f",
        "--vary", "hub0.frequency=0,2", "--map", "requestedSpeed,assumeRequestedSpeed"]
COLOURS = {"completed": (0x66, 0xBB, 0x6A), "fatal": (0xE5, 0x73, 0x73), "did-not-converge": (0xFF, 0xA7, 0x26)}
FEW_FAILED, ALL_FAILED = (0xFF, 0xF5, 0x9D), (0xEF, 0x53, 0x50)  # a mixed cell's shade runs between these


def shade(failed, count):
    """The background of a mixed cell of which `failed` of `count` did not complete."""
    return tuple(int(a + (b - a) * failed / count + 0.5) for a, b in zip(FEW_FAILED, ALL_FAILED))


class Page(html.parser.HTMLParser):
    """The rendered DOM: map cells, the causes table's rows, SVG shapes."""

    def __init__(self):
        super().__init__()
        self.cells = {}  # (board, x, y) -> class
        self.texts = {}  # (board, x, y) -> (text written in the cell, its style)
        self.in_cell = None
        self.boards = []  # sections in page order
        self.h1 = None
        self.roots = []  # root-cause rows of the causes table
        self.board = None
        self.causes = []  # [class, cells text]
        self.in_causes = False
        self.row = None
        self.cell_text = None
        self.shapes = collections.Counter()
        self.labels = {}  # a header's title (a board file) -> its text
        self.labelled = None
        self.header_text = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "section" and "data-board" in a:
            self.board = a["data-board"]
            self.boards.append(self.board)
        if tag == "h1":
            self.h1 = ""
        if tag == "td" and "cell" in a.get("class", "").split():
            classes = [c for c in a["class"].split() if c != "cell"]
            key = (self.board, a["data-x"], a["data-y"])
            self.cells[key] = classes[0] if classes else ""
            self.in_cell = key
            self.texts[key] = ["", a.get("style", "")]
        if tag == "br" and self.in_cell:
            self.texts[self.in_cell][0] += "\n"
        if tag == "tr" and a.get("class") == "root":
            self.roots.append(a.get("data-root"))
        if tag == "th" and "title" in a:
            self.labelled = a["title"]
            self.header_text = ""
        if tag == "table" and a.get("id") == "causes":
            self.in_causes = True
        if self.in_causes and tag == "tr":
            self.row = [a.get("class", "")]
        if self.row is not None and tag == "td":
            self.cell_text = ""
        if tag in ("rect", "line"):
            self.shapes[tag] += 1

    def handle_endtag(self, tag):
        if tag == "td":
            self.in_cell = None
        if tag == "h1" and self.h1 is not None and not self.h1.endswith("\0"):
            self.h1 += "\0"
        if tag == "th" and self.labelled is not None:
            self.labels[self.labelled] = self.header_text
            self.labelled = self.header_text = None
        if tag == "table":
            self.in_causes = False
        if tag == "td" and self.cell_text is not None and self.row is not None:
            self.row.append(self.cell_text)
            self.cell_text = None
        if tag == "tr" and self.row is not None:
            if len(self.row) > 1:
                self.causes.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.in_cell:
            self.texts[self.in_cell][0] += data
        if self.h1 is not None and not self.h1.endswith("\0"):
            self.h1 += data
        if self.header_text is not None:
            self.header_text += data
        if self.cell_text is not None:
            self.cell_text += data


browser = chromium()
if not browser:
    print("FAIL: chromium is not installed (scripts/ensure-deps installs it)")
    sys.exit(1)

with tempfile.TemporaryDirectory() as tmp:
    page, records = os.path.join(tmp, "sweep.html"), os.path.join(tmp, "sweep.jsonl")
    subprocess.run([SIM] + ARGS + ["--html", page, "--jsonl", records], cwd=ROOT, check=True, capture_output=True)

    def record_lines():
        with open(records) as f:
            next(f)  # the sweep's identity
            for line in f:
                yield json.loads(line)

    def cell_counts(key):
        """Each map cell's classes and their counts, from the records: key(record) -> (section board, x, y)."""
        counts = collections.defaultdict(collections.Counter)
        for r in record_lines():
            counts[tuple(str(k) if isinstance(k, int) else k for k in key(r))][r["class"]] += 1
        return counts

    def expected_cells(key):
        """Each map cell's class, from the records."""
        return {k: (next(iter(v)) if len(v) == 1 else "mixed") for k, v in cell_counts(key).items()}

    def rendered(url, profile):
        dom = subprocess.run([browser] + browser_args(os.path.join(tmp, profile)) + ["--dump-dom", url],
                             capture_output=True, text=True, timeout=120)
        if dom.returncode != 0 or "<table" not in dom.stdout:
            failures.append(f"chromium --dump-dom: status {dom.returncode}\n{dom.stderr[-2000:]}")
        parsed = Page()
        parsed.feed(dom.stdout)
        return parsed

    # What the map must show, from the records: one map per board.
    want = expected_cells(lambda r: (r["board"], r["values"]["requestedSpeed"], r["values"]["assumeRequestedSpeed"]))
    causes, roots = {}, collections.Counter()
    for r in record_lines():
        if r["cause"]:
            causes.setdefault(r["cause"], r["class"])
        if r["rootCause"]:
            roots[r["rootCause"]] += 1

    url = "file://" + page
    parsed = rendered(url, "profile1")
    if parsed.cells != want:
        failures.append(f"map cells as rendered {sorted(parsed.cells.items())}\n  expected {sorted(want.items())}")
    for cls in ("completed", "fatal", "did-not-converge", "mixed"):
        if cls not in parsed.cells.values():
            failures.append(f"the fixture has no {cls} cell: it no longer shows that class")
    # What each cell writes: a uniform cell its class, a mixed one how many
    # of how many failed, shaded by that share.
    shades = set()
    for key, counts in cell_counts(lambda r: (r["board"], r["values"]["requestedSpeed"],
                                              r["values"]["assumeRequestedSpeed"])).items():
        text, style = parsed.texts.get(key, ("", ""))
        total, failed = sum(counts.values()), sum(n for c, n in counts.items() if c != "completed")
        if len(counts) == 1:
            if text.split("\n")[0] != next(iter(counts)) or style:
                failures.append(f"cell {key}: {text!r} {style!r}, expected its class written and no shade")
        else:
            colour = shade(failed, total)
            shades.add(colour)
            want = "background:#%02x%02x%02x" % colour
            if not text.startswith(f"mixed: {failed} of {total} failed\n") or style != want:
                failures.append(f"mixed cell {key}: {text!r} {style!r}, expected {failed} of {total} failed, {want}")
    if parsed.h1 != "linkinit sweep: two-hubs-two-sockets.toml, link-down.toml: requestedSpeed=0x00..0x03,0x20 " \
                    "assumeRequestedSpeed=0,1 hub0.revision=0x0f hub0.frequency=0,2\0":
        failures.append(f"the page's title: {parsed.h1!r}")
    if parsed.boards != ["examples/two-hubs-two-sockets.toml", "examples/link-down.toml"]:
        failures.append(f"boards in the order {parsed.boards}, not the sweep's")
    if sorted(parsed.roots) != sorted(roots):
        failures.append(f"root causes as rendered {parsed.roots}, expected {sorted(roots)}")
    rendered_causes = {row[3]: row for row in parsed.causes}
    if set(rendered_causes) != set(causes):
        failures.append(f"causes as rendered {sorted(rendered_causes)}\n  expected {sorted(causes)}")
    for text, row in rendered_causes.items():
        if row[0] != causes.get(text) or not row[4].startswith("linkinit-sim run "):
            failures.append(f"cause row {row}")
    if parsed.shapes["rect"] < 7 or parsed.shapes["line"] < 5:  # 4 + 3 nodes, 4 + 1 links
        failures.append(f"topology drawings: {dict(parsed.shapes)}")

    # The board as the map's rows: one map across the boards (outside every
    # board's section), its cells aggregated over the other dimensions, its
    # rows named by the boards' titles.
    board_page = os.path.join(tmp, "boards.html")
    subprocess.run([SIM] + ARGS[:-1] + ["assumeRequestedSpeed,board", "--html", board_page], cwd=ROOT, check=True,
                   capture_output=True)
    board_parsed = rendered("file://" + board_page, "profile3")
    board_want = expected_cells(lambda r: (None, r["values"]["assumeRequestedSpeed"], r["board"]))
    if board_parsed.cells != board_want:
        failures.append(f"board map cells as rendered {sorted(board_parsed.cells.items())}\n"
                        f"  expected {sorted(board_want.items())}")
    if {"completed", "fatal", "mixed"} - set(board_parsed.cells.values()):
        failures.append(f"the board map lacks a class the fixture has: {sorted(set(board_parsed.cells.values()))}")
    want_labels = {"examples/two-hubs-two-sockets.toml": "two sockets, two hubs",
                   "examples/link-down.toml": "a socket link that does not come up (fatal 0xE1/2)"}
    if board_parsed.labels != want_labels:
        failures.append(f"board labels as rendered {board_parsed.labels}, expected {want_labels}")

    shot = os.path.join(tmp, "shot.png")
    s = subprocess.run([browser] + browser_args(os.path.join(tmp, "profile2")) +
                       [f"--screenshot={shot}", "--window-size=1400,2400", url],
                       capture_output=True, text=True, timeout=120)
    if s.returncode != 0 or not os.path.exists(shot):
        failures.append(f"chromium --screenshot: status {s.returncode}\n{s.stderr[-2000:]}")
    else:
        width, height, rows = png_pixels(shot)
        counts = collections.Counter(p for row in rows for p in row)
        if len(counts) < 20:
            failures.append(f"the screenshot is blank or nearly so: {len(counts)} colours")
        for cls, colour in list(COLOURS.items()) + [("mixed", c) for c in shades]:
            if counts[colour] < 400:  # a cell is far larger than 20 x 20 pixels
                failures.append(f"{cls} colour {colour} covers {counts[colour]} pixels of the screenshot")

    # A 256 by 256 map: binned to 64 by 64, under 1 MB, and as wide as a
    # screen: at 1920 pixels, nothing of the map reaches the right edge.
    big = os.path.join(tmp, "big.html")
    subprocess.run([SIM, "sweep", "--board", "examples/two-sockets-one-hub.toml", "--vary", "requestedSpeed=0..255",
                    "--vary", "tuningVariant=0..255", "--html", big], cwd=ROOT, check=True, capture_output=True)
    big_parsed = rendered("file://" + big, "profile4")
    columns = {x for (_, x, _) in big_parsed.cells}
    rows = {y for (_, _, y) in big_parsed.cells}
    if os.path.getsize(big) >= 1 << 20 or len(columns) != 64 or len(rows) != 64:
        failures.append(f"the 256 x 256 map: {os.path.getsize(big)} bytes, {len(columns)} x {len(rows)} cells")
    shot = os.path.join(tmp, "big.png")
    s = subprocess.run([browser] + browser_args(os.path.join(tmp, "profile5")) +
                       [f"--screenshot={shot}", "--window-size=1920,1600", "file://" + big],
                       capture_output=True, text=True, timeout=120)
    if s.returncode != 0 or not os.path.exists(shot):
        failures.append(f"chromium --screenshot of the big map: status {s.returncode}\n{s.stderr[-2000:]}")
    else:
        width, height, rows = png_pixels(shot)
        green = COLOURS["completed"]
        inside = sum(p == green for row in rows for p in row)
        at_edge = sum(p == green for row in rows for p in row[width - 8:])
        if inside < 100000 or at_edge:
            failures.append(f"the big map: {inside} green pixels, {at_edge} of them at the right edge of 1920")

for f in failures:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'passed'}: report page in Chromium ({len(failures)} failures)")
sys.exit(1 if failures else 0)
