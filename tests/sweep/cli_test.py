#!/usr/bin/env python3
"""linkinit-sim sweep and sweep-merge as a user runs them: every exit status
and error path, the same records whatever the thread count, shards merged
into the summary of the whole sweep, and the progress line on a terminal
only.

  cli_test.py LINKINIT_SIM
"""
import os
import pty
import resource
import signal
import subprocess
import sys
import tempfile

SIM = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOARDS = ["--board", "examples/two-hubs-two-sockets.toml", "--board", "examples/link-down.toml"]
VARY = ["--vary", "requestedSpeed=0,1,0x20", "--vary", "assumeRequestedSpeed=0,1", "--vary", "hub0.revision=0x0f,0x12"]
failures = []


def run(args, expect_status, stdout_has=(), stderr_has=(), stdout_lacks=(), stdin=None, file_limit=None):
    def limit():
        # Writes past the limit fail (EFBIG) as on a full disk, instead of
        # ending the process with a signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    p = subprocess.run([SIM] + args, cwd=ROOT, capture_output=True, text=True, stdin=stdin,
                       preexec_fn=limit if file_limit else None)
    name = " ".join(args)
    if p.returncode != expect_status:
        failures.append(f"{name}: status {p.returncode}, expected {expect_status}\n{p.stderr}")
    for s in stdout_has:
        if s not in p.stdout:
            failures.append(f"{name}: standard output lacks {s!r}:\n{p.stdout[:2000]}")
    for s in stderr_has:
        if s not in p.stderr:
            failures.append(f"{name}: standard error lacks {s!r}:\n{p.stderr}")
    for s in stdout_lacks:
        if s in p.stdout:
            failures.append(f"{name}: standard output has {s!r}")
    return p


def read(path):
    with open(path) as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    def out(name):
        return os.path.join(tmp, name)

    # A sweep that finds every common class: completed, fatal (the board
    # with a link down), and reset loops (the assumed speed on an old hub).
    whole = run(["sweep"] + BOARDS + VARY + ["-j", "1", "--jsonl", out("j1.jsonl"), "--csv", out("all.csv"),
                                             "--html", out("all.html")], 0,
                stdout_has=["sweep: 24 configurations on 2 boards\n", "  completed ", "  fatal                     12\n",
                            "  did-not-converge ", "fatal 0xe1/2: a present socket has a port whose link is not up",
                            "linkinit-sim run examples/link-down.toml --set requestedSpeed=0", "fastest ", "slowest "])
    # Off a terminal: the size and estimate, and no progress line.
    if whole.stderr != "sweep: 24 configurations on 2 boards, 1 thread: under a second (timed on 24)\n":
        failures.append("a progress line or message although standard error is not a terminal:\n" + whole.stderr)
    run(["sweep"] + BOARDS + VARY + ["-j", "5", "--jsonl", out("j5.jsonl")], 0)
    if read(out("j1.jsonl")) != read(out("j5.jsonl")):
        failures.append("-j 1 and -j 5 wrote different records")
    lines = read(out("j1.jsonl")).splitlines()[1:]  # the sweep's identity first
    if len(lines) != 24 or len(read(out("all.csv")).splitlines()) != 25:
        failures.append(f"{len(lines)} records, expected 24 (and a CSV header and 24 lines)")

    # Records on standard output: nothing else there.
    p = run(["sweep"] + BOARDS + VARY + ["--jsonl", "-"], 0, stdout_lacks=["sweep: "])
    if p.stdout != read(out("j1.jsonl")):
        failures.append("--jsonl - did not write exactly the records")

    # Shards: three fixed thirds, merged in any order, give the whole sweep.
    for k in (1, 2, 3):
        run(["sweep"] + BOARDS + VARY + ["--shard", f"{k}/3", "-j", "2", "--jsonl", out(f"s{k}.jsonl")], 0)
    # One shard from standard input; every output the same as the whole
    # sweep's, the page too.
    with open(out("s1.jsonl")) as shard:
        merged = run(["sweep-merge", out("s3.jsonl"), "-", out("s2.jsonl"), "--jsonl", out("m.jsonl"),
                      "--csv", out("m.csv"), "--html", out("m.html")], 0, stdin=shard)
    if merged.stdout != whole.stdout:
        failures.append("the merged summary differs from the whole sweep's:\n" + merged.stdout + "\n---\n" + whole.stdout)
    if read(out("m.jsonl")) != read(out("j1.jsonl")):
        failures.append("the merged records differ from the whole sweep's")
    if read(out("m.csv")) != read(out("all.csv")):
        failures.append("the merged CSV differs from the whole sweep's")
    page, merged_page = read(out("all.html")), read(out("m.html"))
    if "<td class=\"cell" not in merged_page or merged_page != page:
        failures.append("the merged page differs from the whole sweep's")

    # The board as a map axis, in the sweep and in the merge: one map across the boards.
    for args in (["sweep"] + BOARDS + VARY, ["sweep-merge", out("s1.jsonl"), out("s2.jsonl"), out("s3.jsonl")]):
        run(args + ["--map", "hub0.revision,board", "--html", out("b.html")], 0)
        page = read(out("b.html"))
        if page.count("<table class=\"map\">") != 1 or 'data-y="examples/link-down.toml"' not in page or \
                ">a socket link that does not come up (fatal 0xE1/2)</th>" not in page:
            failures.append(f"{args[0]} --map hub0.revision,board: no map across the boards")

    # A refused merge leaves an earlier merge's files as they were and adds
    # none; a shard is never an output.
    with open(out("old.jsonl"), "w") as f:
        f.write("an older merge\n")
    run(["sweep-merge", out("s1.jsonl"), out("s3.jsonl"), "--jsonl", out("old.jsonl"), "--csv", out("new.csv")], 5)
    if read(out("old.jsonl")) != "an older merge\n" or os.path.exists(out("new.csv")):
        failures.append("a refused merge changed an earlier merge's file or left its outputs")
    shards = [out("s1.jsonl"), out("s2.jsonl"), out("s3.jsonl")]
    s1, s2 = read(out("s1.jsonl")), read(out("s2.jsonl"))
    run(["sweep-merge"] + shards + ["--jsonl", out("s1.jsonl")], 5, stderr_has=["s1.jsonl (FILE): an output never replaces an input"])
    run(["sweep-merge"] + shards + ["--html", out("s2.jsonl")], 5, stderr_has=["s2.jsonl (FILE): an output never replaces an input"])
    if read(out("s1.jsonl")) != s1 or read(out("s2.jsonl")) != s2:
        failures.append("a merge into one of its shards changed the shard")

    # A file that cannot be written part way (a full disk): status 7, and
    # the files stand or fall together: none is left, also those complete
    # when the page failed at the end.
    for args, limit, failed in (
            (["sweep"] + BOARDS + VARY, 4096, "w.jsonl"),
            (["sweep-merge"] + shards, 4096, "w.jsonl"),
            (["sweep-merge"] + shards, 8192, "w.html")):
        written = ["--csv", out("w.csv"), "--html", out("w.html")] + (["--jsonl", out("w.jsonl")] if limit < 8192 else [])
        run(args + written, 7, stderr_has=["cannot write " + out(failed)], file_limit=limit)
        left = [f for f in ("w.jsonl", "w.csv", "w.html") if os.path.exists(out(f))]
        if left:
            failures.append(f"{args[0]} that could not write {failed} left {left}")

    # Bad input: status 5, one line naming what is wrong.
    identity = read(out("j1.jsonl")).splitlines()[0]
    with open(out("bad.jsonl"), "w") as f:
        f.write(identity + "\n" + lines[0] + "\nnot json\n")
    with open(out("partial.jsonl"), "w") as f:
        f.write('{"index": 0, "board": "x"}\n')
    with open(out("cat.jsonl"), "w") as f:
        f.write(read(out("s2.jsonl")) + read(out("s1.jsonl")))
    with open(out("long.jsonl"), "w") as f:
        f.write(identity + "\n" + lines[0] + "\n" + "x" * ((16 << 20) + 1) + "\n")
    with open(out("bad.toml"), "w") as f:
        f.write("[vary]\nrequestedSpeed = \"4..2\"\n")
    # Shards of two sweeps whose numbers fit together; four configurations in
    # eight shards, of which the three that hold any but the last; a record
    # as written before records carried the sweep's size.
    run(["sweep", "--vary", "requestedSpeed=0..3", "--shard", "1/2", "--jsonl", out("speed-1.jsonl")], 0)
    run(["sweep", "--vary", "splitProfile=0..3", "--shard", "2/2", "--jsonl", out("split-2.jsonl")], 0)
    for k in (1, 2, 3):
        run(["sweep", "--vary", "requestedSpeed=0..3", "--shard", f"{k}/8", "--jsonl", out(f"e{k}.jsonl")], 0)
    with open(out("sizeless.jsonl"), "w") as f:
        f.write(identity + "\n" + lines[0].replace('"configurations":24,', "") + "\n")
    bad = [
        (["sweep", "--vary", "requestedSpeed"], "--vary: requestedSpeed: expected NAME=LIST"),
        (["sweep", "--vary", "colour=1"], "colour: neither an option nor a board value"),
        (["sweep", "--vary", "hub0.frequency=0..4"], "hub0.frequency: value 4 out of range (0..3)"),
        (["sweep", "--vary", "requestedSpeed=0,1", "--shard", "0/2"], "--shard: 0/2: expected K/N with 1 <= K <= N"),
        (["sweep", "--vary", "requestedSpeed=0,1", "--shard", "3/2"], "--shard: 3/2: expected K/N"),
        (["sweep", "--vary", "requestedSpeed=0,1", "--map", "altRouteLayout"],
         "map: altRouteLayout is not a dimension of the sweep"),
        (["sweep", out("none.toml")], "cannot open"),
        (["sweep", out("bad.toml")], "bad.toml:2: vary.requestedSpeed: the range 4..2 runs backwards"),
        (["sweep", "--board", out("none.toml")], "none.toml"),
        (["sweep", "-j", "0"], "-j"),
        (["sweep-merge", out("s1.jsonl"), out("s1.jsonl")], "is in more than one record"),
        (["sweep-merge", out("s1.jsonl"), out("s3.jsonl")], "8 of configurations 0..23 have no record (the first: 1); "
                                                            "a shard is missing"),
        (["sweep-merge", out("e1.jsonl"), out("e2.jsonl"), out("e3.jsonl")],
         "1 of configurations 0..3 have no record (the first: 3); a shard is missing"),
        (["sweep-merge", out("speed-1.jsonl"), out("split-2.jsonl")],
         f"{out('split-2.jsonl')}: a shard of another sweep than {out('speed-1.jsonl')}: dimensions splitProfile, "
         "against requestedSpeed"),
        (["sweep-merge", out("sizeless.jsonl")], "sizeless.jsonl:2: configurations: no sweep size in the record"),
        (["sweep-merge"] + shards + ["--jsonl", out("one"), "--csv", out("one")],
         "one\" is also the output of --csv"),
        (["sweep", "--vary", "requestedSpeed=0,1", "--jsonl", out("one"), "--html", os.path.join(tmp, ".", "one")],
         "one\" is also the output of --html"),
        (["sweep", "--vary", "requestedSpeed=0,1", "--jsonl", "-", "--csv", "-"],
         "--csv: \"-\": standard output is already written by --jsonl"),
        (["sweep-merge", out("bad.jsonl")], "bad.jsonl:3: not a JSON object"),
        (["sweep-merge", out("partial.jsonl")], "partial.jsonl:1: no sweep identity before the records"),
        (["sweep-merge", out("none.jsonl")], "none.jsonl"),
        (["sweep-merge", out("cat.jsonl"), out("s3.jsonl")], "cat.jsonl:10: a second sweep identity: give the shard "
                                                             "files themselves, not their concatenation"),
        (["sweep-merge", out("long.jsonl")], "long.jsonl:3: a line longer than 16384 KiB"),
        (["sweep-merge", "-", "-"], "standard input is already read as FILE"),
        (["sweep-merge", out("s1.jsonl"), "--map", "requestedSpeed,colour"], "map: colour is not a dimension of the sweep"),
        (["sweep-merge"], "files is required"),
    ]
    for args, message in bad:
        p = run(args, 5, stderr_has=[message])
        if p.stdout:
            failures.append(f"{' '.join(args)}: wrote to standard output on bad input:\n{p.stdout}")

    if os.path.exists(out("one")):
        failures.append("outputs refused for sharing a file wrote it")
    # A device takes any number of outputs.
    run(["sweep-merge"] + shards + ["--jsonl", os.devnull, "--csv", os.devnull, "--html", os.devnull], 0)

    # An output that cannot be written: status 7.
    for args in (["--html", "/nonexistent/dir/p.html"], ["--jsonl", "/nonexistent/dir/r.jsonl"],
                 ["--csv", "/nonexistent/dir/r.csv"]):
        run(["sweep", "--vary", "requestedSpeed=0,1"] + args, 7, stderr_has=["cannot write /nonexistent/dir/"])
    run(["sweep-merge", out("j1.jsonl"), "--html", "/nonexistent/dir/p.html"], 7, stderr_has=["cannot write"])

    # On a terminal, standard error carries the progress line, and clears it.
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(ROOT)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.execv(SIM, [SIM, "sweep", "--vary", "requestedSpeed=0..255", "-j", "2"])
    seen = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0 or b"/256 configurations" not in seen or not seen.endswith(b"\r\x1b[K"):
        failures.append(f"progress on a terminal: status {status}, saw {seen[-300:]!r}")

for f in failures:
    print("FAIL:", f)
print(f"{'FAILED' if failures else 'passed'}: sweep command ({len(failures)} failures)")
sys.exit(1 if failures else 0)
