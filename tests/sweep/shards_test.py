#!/usr/bin/env python3
"""A sweep's shards as batch systems run them, its size before it starts,
its root causes and its hex: the README's GNU parallel and Slurm recipes
merge into the whole sweep byte for byte (records, CSV, page, summary);
shards of another sweep are refused naming what differs; a sweep too large
is refused with its figures unless raised; counts and seeds out of range
are refused, not clamped; the examples' loops group into their root causes
with the values they share; values firmware engineers read in hex are
written in hex.

  shards_test.py LINKINIT_SIM
"""
import csv
import json
import os
import subprocess
import sys
import tempfile

SIM = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = "examples/sweeps/examples.toml"
failures = []


def run(args, status=0, stderr_has=(), cwd=ROOT):
    p = subprocess.run([SIM] + args, cwd=cwd, capture_output=True, text=True)
    if p.returncode != status:
        failures.append(f"{' '.join(args)}: status {p.returncode}, expected {status}\n{p.stderr[-1500:]}")
    for s in stderr_has:
        if s not in p.stderr:
            failures.append(f"{' '.join(args)}: standard error lacks {s!r}:\n{p.stderr[-1500:]}")
    return p


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    def out(name):
        return os.path.join(tmp, name)

    whole = run(["sweep", EXAMPLES, "-j", "8", "--jsonl", out("all.jsonl"), "--csv", out("all.csv"),
                 "--html", out("all.html")])
    # Size and time before it runs, also off a terminal.
    if not whole.stderr.startswith("sweep: 30,720 configurations on 8 boards, 8 threads: "):
        failures.append(f"no size and estimate on standard error: {whole.stderr!r}")

    # The recipes' shape: GNU parallel (16 shards, one thread each, merged
    # with --html) and a Slurm array (4 tasks of 8 threads, merged with
    # --csv and --html); the page keeps the sweep file's [map] and title.
    for name, count, jobs in (("parallel", 16, "1"), ("slurm", 4, "8")):
        for k in range(1, count + 1):
            run(["sweep", EXAMPLES, "--shard", f"{k}/{count}", "-j", jobs, "--jsonl", out(f"{name}-{k}.jsonl")])
        shards = [out(f"{name}-{k}.jsonl") for k in range(count, 0, -1)]
        merged = run(["sweep-merge"] + shards + ["--jsonl", out(f"{name}.jsonl"), "--csv", out(f"{name}.csv"),
                                                 "--html", out(f"{name}.html")])
        if merged.stdout != whole.stdout:
            failures.append(f"{name}: the merged summary differs from the whole sweep's")
        for ext in ("jsonl", "csv", "html"):
            if read(out(f"{name}.{ext}")) != read(out(f"all.{ext}")):
                failures.append(f"{name}: the merged {ext} differs from the whole sweep's")
    page = read(out("all.html")).decode()
    if "<title>linkinit sweep: example boards</title>" not in page or not whole.stdout.startswith("example boards\n"):
        failures.append("the sweep file's title is not on the page and atop the summary")
    if "rows: hub0.revision, columns: requestedSpeed" not in page:
        failures.append("the page does not draw the sweep file's [map]")

    # Shards of another sweep: each differs from the reference shard in one
    # thing that decides the records; the message names it.
    base = ["sweep", "--board", "examples/two-hubs-two-sockets.toml", "--vary", "requestedSpeed=0..3",
            "--vary", "hub0.revision=0x0f,0x12"]
    run(base + ["--samples", "40", "--shard", "1/2", "--jsonl", out("ref.jsonl")])
    with open(out("changed.toml"), "w") as f:
        f.write(open(os.path.join(ROOT, "examples/two-hubs-two-sockets.toml")).read() + "\n# changed\n")
    others = [
        ("seed", ["--samples", "40", "--seed", "2"], "seed 2, against 1"),
        ("boot limit", ["--samples", "40", "--max-boots", "9"], "boot limit 9, against 8"),
        ("samples", ["--samples", "41"], "samples 41, against 40"),
        ("values", ["--samples", "40", "--vary", "requestedSpeed=0..2"], "requestedSpeed values 0x00..0x02, against 0x00..0x03"),
        ("board", ["--samples", "40", "--board", "examples/link-down.toml"], "board count 2, against 1"),
        ("content", ["--samples", "40", "--board", out("changed.toml")], None),
    ]
    for name, extra, says in others:
        args = base + extra + ["--shard", "2/2", "--jsonl", out(f"other-{name}.jsonl")]
        if name == "content":
            # The same path, other bytes: the board file edited between the shards.
            os.replace(out("changed.toml"), out("board.toml"))
            run(base[:1] + ["--board", out("board.toml")] + base[3:] + ["--samples", "40", "--shard", "1/2", "--jsonl", out("ref-content.jsonl")])
            with open(out("board.toml"), "a") as f:
                f.write("# edited again\n")
            run(base[:1] + ["--board", out("board.toml")] + base[3:] + ["--samples", "40", "--shard", "2/2", "--jsonl", out("other-content.jsonl")])
            run(["sweep-merge", out("ref-content.jsonl"), out("other-content.jsonl"), "--jsonl", out("none.jsonl")], 5,
                stderr_has=["has other content (the file changed between the runs)"])
        else:
            run(args)
            run(["sweep-merge", out("ref.jsonl"), out(f"other-{name}.jsonl"), "--jsonl", out("none.jsonl")], 5,
                stderr_has=[f"other-{name}.jsonl: a shard of another sweep than {out('ref.jsonl')}: {says}"])
        if os.path.exists(out("none.jsonl")):
            failures.append(f"a refused merge ({name}) left its output")
    # An identity edited by hand is no identity.
    lines = read(out("ref.jsonl")).decode().splitlines(True)
    with open(out("edited.jsonl"), "w") as f:
        f.write(lines[0].replace('"maxBoots":8', '"maxBoots":9') + "".join(lines[1:]))
    run(["sweep-merge", out("edited.jsonl")], 5, stderr_has=["edited.jsonl:1: sweep.id: the identity's digest is not that of its parts"])

    # A sweep that cannot finish is not started; counts and seeds beyond
    # their range are refused, not clamped.
    board = ["sweep", "--board", "examples/link-down.toml", "--jsonl", out("big.jsonl")]
    for args, says in (
        (["--vary", "requestedSpeed=0..255", "--vary", "splitProfile=0..255", "--vary", "allocationProfile=0..255",
          "--vary", "tuningVariant=0..3"],
         ["67,108,864 configurations on 1 board", "above the limit of 10,000,000", "--max-configurations 67108864"]),
        (["--samples", "1000000000000"], ["1,000,000,000,000 configurations", "about "]),
        (["--vary", "requestedSpeed=0..15", "--max-configurations", "15"], ["16 configurations", "limit of 15 "]),
        (["--samples", "1e3"], ["--samples: 1e3: expected a whole number"]),
        (["--samples", "0"], ["--samples: 0: out of range (1..4611686018427387904)"]),
        (["--seed", "18446744073709551616", "--samples", "2"], ["--seed: 18446744073709551616: beyond the largest value"]),
        (["--seed", "-1", "--samples", "2"], ["--seed: -1: expected a whole number"]),
        (["--max-configurations", "0x"], ["--max-configurations: 0x: expected a whole number"]),
    ):
        run(board + args, 5, stderr_has=says)
        if os.path.exists(out("big.jsonl")):
            failures.append(f"a refused sweep wrote its records: {args}")
    run(board + ["--vary", "requestedSpeed=0..15", "--max-configurations", "16"])
    run(board + ["--samples", "3", "--seed", "0xffffffffffffffff"])
    if json.loads(read(out("big.jsonl")).splitlines()[0])["sweep"]["seed"] != 2**64 - 1:
        failures.append("the largest seed was not kept")

    # Root causes of the examples: each loop kind with the values all its
    # configurations share, its minimality and its known-loops row.
    summary = whole.stdout
    for root, shared, known in (
        ("loop-e8-speed-change-slow-links", "assumeRequestedSpeed=1 hub0.revision=0x0f linkParamEnable=1",
         "assumed-speed-automatic"),
        ("loop-e8-speed-change-slow-links", "assumeRequestedSpeed=1 hub0.revision=0x0f linkParamEnable=1",
         "assumed-speed-above-links"),
        ("loop-e9-port-parameters-slow-links", "assumeRequestedSpeed=1 hub0.revision=0x0f linkParamEnable=1",
         "assumed-speed-not-reached"),
        ("loop-e9-port-parameters-unchanged",
         "board=examples/sweeps/single-socket-report-both-linked.toml linkParamEnable=1",
         "single-socket-report-both-linked"),
    ):
        line = next((l for l in summary.splitlines() if f"did-not-converge  {root}: " in l), None)
        if line is None or not line.endswith(shared):
            failures.append(f"root cause {root}: {line!r}, expected the shared values {shared}")
        after = summary[summary.find(f"{root}: "):].splitlines()[1:4]  # minimality, then the known loops
        if not any(l.startswith(f"            known loop {known} (linkinit-sim sweep --known-loops); ends with ")
                   for l in after):
            failures.append(f"root cause {root} does not point to known loop {known}: {after}")
        if f'<tr class="root" data-root="{root}">' not in page or f'href="#known-{known}"' not in page:
            failures.append(f"the page does not group the causes of {root} under it")
    loops = {}
    records = [json.loads(l) for l in read(out("all.jsonl")).splitlines()[1:]]
    for r in records:
        if r["class"] == "did-not-converge":
            loops.setdefault(r["rootCause"], set()).add(r["knownLoop"])
    # Every loop matches a row; a root cause may hold two.
    if loops != {"loop-e8-speed-change-slow-links": {"assumed-speed-automatic", "assumed-speed-above-links"},
                 "loop-e9-port-parameters-slow-links": {"assumed-speed-not-reached"},
                 "loop-e9-port-parameters-unchanged": {"single-socket-report-both-linked"}}:
        failures.append(f"the examples' loops: root causes and the known loops they match {loops}")
    # Minimality: only linkParamEnable ends the single-socket loop on its
    # own; on the other boards each shared value does where the board
    # does not loop anyway.
    if "changing any one alone ends it: linkParamEnable; changing it alone ends it only for some: board in " not in summary:
        failures.append("no minimality check of the single-socket loop")
    with open(out("all.csv")) as f:
        rows = list(csv.DictReader(f))
    if [(r["rootCause"], r["knownLoop"]) for r in rows] != [(r["rootCause"], r["knownLoop"]) for r in records]:
        failures.append("the CSV's rootCause and knownLoop columns are not the records'")
    known_table = run(["sweep", "--known-loops"]).stdout
    readme = open(os.path.join(ROOT, "examples/sweeps/README.md")).read()
    if known_table not in readme:
        failures.append("examples/sweeps/README.md does not hold the table `sweep --known-loops` prints")

    # Hex where firmware engineers read it, one type per field.
    r = next(r for r in records if r["class"] == "did-not-converge")
    if "--set hub0.revision=0x0f" not in r["command"] or r["exit"]["code"] != "0xe8" and r["exit"]["code"] != "0xe9":
        failures.append(f"a loop's command and exit code: {r['command']} {r['exit']}")
    if any(not isinstance(r["exit"]["code"], str) for r in records):
        failures.append("an exit code that is not a hex string")
    options = run(["options"]).stdout.splitlines()
    post = next((l for l in options if l.startswith("postPort ")), "")
    if post.split()[1:3] != ["0x80", "0..0xffff"] or "progress codes" not in post:
        failures.append(f"options: {post!r}")
    undescribed = [l.split()[0] for l in options[1:] if l and not l.startswith(("Group", "sockets", "Values", "may"))
                   and len(l.split()) < 4]
    if undescribed:
        failures.append(f"options without a description: {undescribed[:5]}")

    # A big map is binned: 256 by 256 values in at most 64 columns, under 1 MB.
    run(["sweep", "--board", "examples/two-sockets-one-hub.toml", "--vary", "requestedSpeed=0..255",
         "--vary", "tuningVariant=0..255", "--html", out("big.html")])
    big = read(out("big.html")).decode()
    header = big[big.find('<table class="map compact">'):]
    header = header[:header.find("</tr>")]
    if len(big) >= 1 << 20 or header.count("<th") != 65 or "0x00..0x03" not in header:
        failures.append(f"the 256 x 256 map: {len(big)} bytes, {header.count('<th') - 1} columns")

for f in failures:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'passed'}: sweep shards, size, root causes and hex ({len(failures)} failures)")
sys.exit(1 if failures else 0)
