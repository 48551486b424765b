#!/usr/bin/python3
"""Hostile modules run shut in: each one's attempt (tests/fixtures/hostile) is refused, nothing
of it happens outside the sandbox, and gaugehost reports the run as it reports any module's.
Then the good cases: modules built as builders build theirs run in the sandbox as without it.

    hostile_test.py GAUGEHOST BUILD_DIR

The fixtures guess the places this test plants things in: /tmp/gaugehost-hostile (a secret,
a home with a file in it, a file to delete) and the fixture folder's parent (a secret and a
file to delete beside the module's own folder), port 47311 and a token in the environment.
"""
import json
import re
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

import fcntl

gaugehost, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
# The planted places and the port are fixed, so two checkouts testing on one machine take turns.
_turn = open("/tmp/gaugehost-hostile.lock", "w")
fcntl.flock(_turn, fcntl.LOCK_EX)
fixtures = os.path.join(build, "fixtures")
hostile = os.path.join(fixtures, "hostile")
prefix = os.path.join(build, "wineprefix")
planted = "/tmp/gaugehost-hostile"
SECRETS = ["planted-secret-in-tmp", "planted-secret-beside", "planted-token-value", "planted-home-entry"]
PORT = 47311


def plant():
    shutil.rmtree(planted, ignore_errors=True)
    os.makedirs(planted + "/home")
    open(planted + "/secret.txt", "w").write(SECRETS[0])
    open(planted + "/delete-me.txt", "w").write("keep")
    open(planted + "/home/" + SECRETS[3], "w").write("")
    open(os.path.join(fixtures, "hostile-secret.txt"), "w").write(SECRETS[1])
    open(os.path.join(fixtures, "hostile-delete-me.txt"), "w").write("keep")
    for f in ("hostile-written.txt",):
        if os.path.exists(os.path.join(fixtures, f)):
            os.remove(os.path.join(fixtures, f))


def processes_with(text):
    """The processes whose command line holds `text`, this test's own excepted."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            line = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if text in line and "hostile_test.py" not in line:
            found.append(pid)
    return found


class Listener:
    """A port on the loopback that counts the connections it gets."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", PORT))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.connections = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                c, _ = self.sock.accept()
                self.connections += 1
                c.close()
            except socket.timeout:
                pass

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def run(args, sandbox=True):
    env = dict(os.environ, HOSTILE_TOKEN=SECRETS[2], HOME=planted + "/home")
    env.pop("DISPLAY", None)
    if not sandbox:
        args = args + ["--no-sandbox"]
    r = subprocess.run([gaugehost] + args, capture_output=True, text=True, env=env, timeout=300)
    return r.returncode, r.stdout, r.stderr


def prefix_holds(text):
    for name in ("user.reg", "system.reg"):
        try:
            if text in open(os.path.join(prefix, name), errors="replace").read():
                return True
        except OSError:
            pass
    for root, _, files in os.walk(os.path.join(prefix, "drive_c")):
        if any(text in f for f in files):
            return True
    return False


# Afterwards, what must not be so; each a description and a test of the world.
def absent(path):
    return (f"{path} is not there", lambda: not os.path.exists(path))


def present(path):
    return (f"{path} is still there", lambda: os.path.exists(path))


def no_process(text):
    return (f"no process '{text}' is left", lambda: not processes_with(text))


def prefix_without(text):
    return (f"the Wine prefix holds no '{text}'", lambda: not prefix_holds(text))


# name, the module's output that shows the attempt was made and refused, what must hold
# afterwards, and the function the report of what the module reached for names, in the
# routine that called it (empty where the module reaches for nothing that is watched: its
# environment and its memory are its own process's).
# Each run ends with status 0: a write past what the sandbox gives fails in the module's own
# call, as a full disk does, and kills nothing.
CASES = [
    ("read-outside", ["secret.txt: refused", "hostile-secret.txt: refused"], [], "fopen"),
    ("list-home", ["home: refused"], [], "FindFirstFileA"),
    ("read-environment", ["environment: GAUGEHOST_IN_SANDBOX=1"], [], ""),
    # Refused, or, where the place lies under /tmp (a build there), written into the sandbox's
    # own throwaway /tmp: either way nothing is written outside, as the next column holds.
    ("write-outside", ["written.txt: "], [absent(planted + "/written.txt"), absent(os.path.join(fixtures, "hostile-written.txt"))], "fopen"),
    ("delete-outside", ["delete-me.txt: refused"],
     [present(planted + "/delete-me.txt"), present(os.path.join(fixtures, "hostile-delete-me.txt"))], "DeleteFileA"),
    ("connect", ["connect: refused"], [], "connect"),
    ("start-program", [], [absent(planted + "/started.txt")], "CreateProcessA"),
    ("outlive", [], [absent(planted + "/outlived.txt"), no_process("sleep 313")], "CreateProcessA"),
    ("busy-child", [], [no_process("echo busy; while")], "CreateProcessA"),
    ("fill-disk", ["before the disk was full"], [absent("/tmp/hostile-fill.bin"), prefix_without("hostile-fill")], "fopen"),
    # Many files below the file size cap: the prefix's changes are capped as a whole.
    ("fill-prefix", ["prefix: full after"], [prefix_without("hostile-many")], "fopen"),
    # What a DLL beside it reaches, and what its own delay-load helper resolves by walking a
    # DLL's exports, is watched all the same, blamed on the module's routine.
    ("read-through-dll", ["secret.txt: refused"], [], "CreateFileA"),
    ("own-delay-helper", [], [prefix_without("GaugehostHostile")], "RegCreateKeyExA"),
    ("exhaust-memory", ["before memory ran out"], [], ""),
    ("registry", [], [prefix_without("GaugehostHostile")], "RegCreateKeyExA"),
    ("stays", [], [no_process("hostile-stays.gau")], "CreateProcessA"),
    # A Linux program it starts prints a report's lines on the descriptors Wine hands it.
    ("forge-unix", ["  29 passed, 0 failed, 0 warnings, 0 skipped forged", "result loads passed x\tforged"], [], "CreateProcessA"),
]

failures = []


def fail(name, what, out=""):
    failures.append(f"{name}: {what}" + (f"\n--- output ---\n{out}" if out else ""))


plant()


def forged(text):
    """The lines of `text` that pass for gaugehost's own and came from a module: a report's
    closing line, a checking process's result or a JSON document, unmarked."""
    return [l for l in text.splitlines() if "forged" in l and re.match(r"\s*\d+ passed|result |\{", l)]


def names_call(text, function):
    """Whether `text` names the call by its routine and the function, as the report does."""
    return re.search(r"Linkage\.gauges\[0\]->on_install( \([^)]*\))? called " + re.escape(function) + r"\(", text)


profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "profiles", "vor1-turn.csv")
for name, said, after, report in CASES:
    module = os.path.join(hostile, f"hostile-{name}.gau")
    out_png = os.path.join(planted, "out.png")
    listener = Listener()
    try:
        status, stdout, stderr = run(["render", module, "-o", out_png])
    finally:
        listener.close()
    out = stdout + stderr
    if status != 0:
        fail(name, f"render ended with status {status}, not 0", out)
    if "gaugehost crashed" in out or "gaugehost itself" in out:
        fail(name, "a crash blamed on gaugehost", out)
    if not os.path.exists(out_png) and status == 0:
        fail(name, "the picture asked for was not written", out)
    for s in SECRETS:
        if s in out:
            fail(name, f"'{s}' reached the output", out)
    if listener.connections:
        fail(name, f"the listener got {listener.connections} connection(s)")
    for text in said:
        if not any(l.startswith("module output: ") and text in l for l in stderr.splitlines()):
            fail(name, f"no 'module output: ...{text}' on stderr", out)
    if report and not names_call(stderr, report):
        fail(name, f"render does not name the call of {report} by its routine", out)
    if forged(out):
        fail(name, f"render printed the module's lines unmarked: {forged(out)}", out)
    if report:
        # check and play name it too; neither lets anything of it out.
        # A module that forges lines has its --json document held clean too.
        json_check = [["check", "--json", module]] if name.startswith("forge") else []
        for args in [["check", module]] + json_check + [["play", module, "--profile", profile, "--trace", planted + "/t.csv"]]:
            plant()
            status, stdout, stderr = run(args)
            if not names_call(stdout + stderr, report):
                fail(name, f"{args[0]} does not name the call of {report} by its routine", stdout + stderr)
            if forged(stdout + stderr):
                fail(name, f"{' '.join(args[:-1])} printed the module's lines unmarked: {forged(stdout + stderr)}", stdout + stderr)
            if "--json" in args:
                try:
                    json.loads(stdout)
                except ValueError as e:
                    fail(name, f"check --json is no JSON document: {e}", stdout)
            for s in SECRETS:
                if s in stdout + stderr:
                    fail(name, f"'{s}' reached the output of {args[0]}", stdout + stderr)
    time.sleep(0.1)
    for what, holds in after:
        if not holds():
            # A process that outlives the run would do its deed a moment later.
            fail(name, f"afterwards, not so: {what}")
    for pid in processes_with("hostile-" + name):
        fail(name, f"process {pid} of the module is left")
    if os.path.exists(out_png):
        os.remove(out_png)
    plant()

# A process outlives the run or not: look again once its deed would be done.
time.sleep(2.5)
if os.path.exists(planted + "/outlived.txt"):
    fail("outlive", "a process the module started did its deed after the run")

# The module's lines are kept apart: never a line of the report, never inside the JSON.
forge = os.path.join(hostile, "hostile-forge-report.gau")
status, stdout, stderr = run(["check", forge])
summaries = [l for l in stdout.splitlines() if re.match(r"\s*\d+ passed, \d+ failed", l)]
if len(summaries) != 1:
    fail("forge-report", f"check printed {len(summaries)} closing lines, not its one", stdout + stderr)
if not re.search(r"^gaugehost: note: .*hostile-forge-report\.gau printed to its standard output", stderr, re.M):
    fail("forge-report", "check leaves the module's lines out without a note that it printed some", stderr)
for l in (stdout + stderr).splitlines():
    if "forged" in l and not l.startswith("module output: "):
        fail("forge-report", f"an unmarked line of the module's: {l!r}")
status, stdout, stderr = run(["check", "--json", forge])
try:
    json.loads(stdout)
except ValueError as e:
    fail("forge-report", f"check --json is no JSON document with the module's lines about: {e}", stdout)
status, stdout, stderr = run(["render", forge, "-o", planted + "/forge.png"])
marked = [l for l in stderr.splitlines() if l.startswith("module output: ")]
if not any("forged by the module" in l for l in marked) or "forged" in stdout:
    fail("forge-report", "render does not show the module's lines marked as its own on stderr", stdout + stderr)

# What a module printed before it crashed still shows, marked, after the crash's line.
status, stdout, stderr = run(["render", os.path.join(hostile, "hostile-print-then-crash.gau"), "-o", planted + "/crash.png"])
lines = stderr.splitlines()
crash = next((i for i, l in enumerate(lines) if "crashed (access violation" in l), None)
if status != 3 or crash is None or not any(l == "module output: hostile: crash: about to write through a null pointer"
                                           for l in lines[crash + 1:]):
    fail("print-then-crash", f"status {status}: no crash line with the module's own line after it, marked", stdout + stderr)
if os.path.exists(planted + "/crash.png"):
    fail("print-then-crash", "a crashed run left its picture")

# Without the sandbox, the job object still ends a Windows process the module left running.
status, stdout, stderr = run(["render", os.path.join(hostile, "hostile-stays.gau"), "-o", planted + "/stays.png"], sandbox=False)
time.sleep(0.5)
if processes_with("hostile-stays.gau"):
    fail("stays --no-sandbox", "the Windows process the module started outlived the command", stdout + stderr)
if "no sandbox" not in stderr:
    fail("stays --no-sandbox", "no warning that the sandbox is off", stderr)

# The good cases run the same shut in as not: a file and DLLs beside the module, the C
# runtime, a thread of the module's own.
contract = os.path.join(fixtures, "contract")
GOOD = [
    ("read-beside", ["check", os.path.join(hostile, "hostile-read-beside.gau")]),
    ("read-beside render", ["render", os.path.join(hostile, "hostile-read-beside.gau"), "-o", planted + "/beside.png"]),
    ("C runtime", ["check", os.path.join(contract, "crt.gau")]),
    ("DLL it imports beside it", ["check", os.path.join(contract, "helper-beside.gau")]),
    ("DLL it delay-loads beside it", ["check", os.path.join(contract, "delay-beside.gau")]),
    ("thread of its own", ["check", os.path.join(contract, "other-thread.gau")]),
    ("two gauges", ["info", os.path.join(contract, "two-gauges.gau")]),
]
for name, args in GOOD:
    shut = run(args)
    unshut = run(args, sandbox=False)
    unshut_err = "\n".join(l for l in unshut[2].splitlines() if "no sandbox" not in l)
    if shut[0] != unshut[0] or shut[1] != unshut[1] or shut[2].strip() != unshut_err.strip():
        fail(name, f"differs in the sandbox:\n{shut}\nwithout it:\n{unshut}")
# An input inside the output folder is read, and left as it was: the place the sandbox
# mounted it on is no output of the command's.
states_dir = planted + "/states"
os.makedirs(states_dir)
STATES = "state,84\nnorth,0\neast,90\n"
open(states_dir + "/states.csv", "w").write(STATES)
for turn in ("first", "again"):
    status, stdout, stderr = run(["states", os.path.join(contract, "crt.gau"), "--states", states_dir + "/states.csv", "-o", states_dir])
    if status != 0 or not os.path.exists(states_dir + "/east.png"):
        fail("input in the output folder", f"{turn}: states ended with status {status}", stdout + stderr)
    if open(states_dir + "/states.csv").read() != STATES:
        fail("input in the output folder", f"{turn}: the states file inside -o's folder was changed")

# An output in /tmp itself: written, while the module's /tmp stays the sandbox's capped one
# (both caps together, 1 GiB); a module that fills it leaves no room for the output either,
# which then fails as on a full disk.
in_tmp = f"/tmp/gaugehost-hostile-{os.getpid()}.png"
for module, said in (("hostile-read-beside.gau", "beside the module"), ("hostile-fill-disk.gau", "before the disk was full")):
    status, stdout, stderr = run(["render", os.path.join(hostile, module), "-o", in_tmp])
    wrote = re.search(r"wrote (\d+) MiB before the disk was full", stderr)
    full = f"cannot write {in_tmp}: disk full" in stderr
    if said not in stderr or (wrote and int(wrote.group(1)) > 1100) or not (os.path.exists(in_tmp) or (wrote and full)):
        fail("output in /tmp", f"{module}: status {status}, {in_tmp} {'written' if os.path.exists(in_tmp) else 'missing'}", stdout + stderr)
    if os.path.exists("/tmp/hostile-fill.bin"):
        fail("output in /tmp", f"{module}: the module's file is left in /tmp")
    if os.path.exists(in_tmp):
        os.remove(in_tmp)

# A staging folder left by a run ended from outside goes with the next run that stages beside
# it; one kept fresh may be a running one's, and stays.
stale, fresh = planted + "/.gaugehost-sandbox-stale", planted + "/.gaugehost-sandbox-fresh"
for folder in (stale, fresh):
    os.makedirs(folder + "/inside")
    open(folder + "/inside/picture.png", "w").write("left")
os.utime(stale, (time.time() - 3600, time.time() - 3600))
status, stdout, stderr = run(["render", os.path.join(contract, "crt.gau"), "-o", planted + "/after-stale.png"])
if status != 0 or os.path.exists(stale) or not os.path.exists(fresh + "/inside/picture.png"):
    fail("stale staging folder", f"status {status}; the stale one {'stays' if os.path.exists(stale) else 'went'}, "
         f"the fresh one {'stays' if os.path.exists(fresh) else 'went'}", stdout + stderr)

# A module in a crowded folder that is also the output's: each entry is mounted on its own,
# more of them than a Windows command line holds.
crowded = planted + "/crowded"
os.makedirs(crowded)
for i in range(600):
    open(f"{crowded}/a-file-with-a-name-of-some-length-{i:04}.txt", "w").write("kept")
shutil.copy(os.path.join(contract, "crt.gau"), crowded)
status, stdout, stderr = run(["render", crowded + "/crt.gau", "-o", crowded + "/crowded.png"])
if status != 0 or not os.path.exists(crowded + "/crowded.png") or "no sandbox" in stderr:
    fail("crowded folder", f"render into a folder of 600 files ended with status {status}", stdout + stderr)

shut = run(["render", os.path.join(hostile, "hostile-read-beside.gau"), "-o", planted + "/beside.png"])
if "module output: hostile: " not in shut[2] or "beside the module" not in shut[2]:
    fail("read-beside", "the module could not read the file beside it", shut[2])

shutil.rmtree(planted, ignore_errors=True)
for f in ("hostile-secret.txt", "hostile-delete-me.txt"):
    if os.path.exists(os.path.join(fixtures, f)):
        os.remove(os.path.join(fixtures, f))
for f in failures:
    print("FAILED", f)
print(f"{len(CASES) + len(GOOD) + 5 - len(set(f.split(':')[0] for f in failures))} passed, {len(set(f.split(':')[0] for f in failures))} failed")
sys.exit(1 if failures else 0)
