#!/usr/bin/python3
"""Paths as a Linux user writes them: every command run through ./gaugehost shows each path
as it was given (an absolute Linux path stays one, a relative path stays relative), in its
messages, its files and its JSON, and never as Wine's Z: form.

    linux_paths.py GAUGEHOST BUILD_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

gaugehost, build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "folder"))
fixtures = os.path.join(build, "fixtures")
modules = os.path.join(build, "modules")
for f in ("good.gau", "two-gauges.gau"):
    shutil.copy(os.path.join(fixtures, f if f != "two-gauges.gau" else "contract/two-gauges.gau"), os.path.join(work, "folder", f))
good = os.path.join(work, "folder", "good.gau")
two = os.path.join(work, "folder", "two-gauges.gau")
vor1 = os.path.join(modules, "QEL_M9R.vor1.gau")
profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "profiles", "vor1-turn.csv")
profile = os.path.normpath(profile)
missing = os.path.join(work, "no-such.gau")
open(os.path.join(work, "states.csv"), "w").write("state,84\na,10\n")

# name, arguments, the text that must name the path as given, and where to look: "out" (stdout
# and stderr) or a file the command writes.
CASES = [
    ("new prints where to go next", ["new", "ACME.paths", "--dir", work + "/project"], [f"next: cd {work}/project && sh ci/check.sh"], "out"),
    ("new refuses a folder that is a file", ["new", "ACME.paths", "--dir", good], [f"new: {good} is a file"], "out"),
    ("a module that is not there", ["render", missing, "-o", work + "/x.png"], [f"{missing}: cannot be opened"], "out"),
    ("an output that cannot be written", ["render", good, "-o", work + "/no/such/x.png"], [f"cannot write {work}/no/such/x.png"], "out"),
    ("a crash names the module", ["render", os.path.join(fixtures, "crash.gau"), "-o", work + "/x.png"],
     [os.path.join(fixtures, "crash.gau") + ": crashed"], "out"),
    ("check's text", ["check", two], [two + " (2 gauges", f"{two}: UnregisterMouseAreas"], "out"),
    ("check of a folder", ["check", "--checks", "module-format", work + "/folder"], [work + "/folder/good.gau", work + "/folder/two-gauges.gau"], "out"),
    ("check's JSON", ["check", "--json", two], [f'"path": "{two}"'], "out"),
    ("check's JUnit", ["check", "--junit", work + "/report.xml", two], [f'<testsuite name="{two}"'], work + "/report.xml"),
    ("a picture that is not there", ["picture", work + "/none.png", "-o", work + "/x.bmp"], [f"{work}/none.png"], "out"),
    ("the folders searched for a DLL", ["check", "--checks", "imports", os.path.join(fixtures, "contract", "helper-missing-dll.gau")],
     [f"(searched: {fixtures}/contract; "], "out"),
    ("info", ["info", vor1], [f"module {vor1}, image"], "out"),
    ("play's plot title", ["play", vor1, "--profile", profile, "--plot", work + "/plot.svg"], [f"playing {profile}"], work + "/plot.svg"),
    ("a profile that is not there", ["play", vor1, "--profile", work + "/none.csv", "--plot", work + "/p.svg"],
     [f"cannot read profile {work}/none.csv"], "out"),
    ("a trace that is not there", ["play", vor1, "--profile", profile, "--expect", work + "/none-trace.csv"],
     [f"cannot read the expected trace {work}/none-trace.csv"], "out"),
    ("states against pictures that are not there",
     ["states", vor1, "--states", work + "/states.csv", "--expect", work + "/none", "-o", work + "/states"],
     [f"a ({work}/states.csv, line 2)", f"no stored picture {work}/none/a.png", f"drawn in {work}/states/gallery.png"], "out"),
]


def run(args, cwd=None):
    """stdout and stderr together. Through a file, not a pipe: Wine's server, started by the
    first run, keeps the pipe open for seconds after the program has ended."""
    with open(os.path.join(work, "output.txt"), "w+") as out:
        subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
        out.seek(0)
        return out.read()


failed = []
for name, args, says, where in CASES:
    for f in (work + "/report.xml", work + "/plot.svg"):
        if os.path.exists(f):
            os.remove(f)
    output = run([gaugehost] + args)
    text = output if where == "out" else (open(where).read() if os.path.exists(where) else "")
    for s in says:
        if s not in text:
            failed.append(f"{name}: no '{s}' in:\n{text}")
    for t in (output, text):
        if "Z:" in t:
            failed.append(f"{name}: a Z: path in:\n{t}")

# A relative path stays relative, in the user's own separators.
rel = os.path.relpath(good, work)
output = run([gaugehost, "check", "--checks", "module-format", rel], cwd=work)
if output.splitlines()[:1] != [rel]:
    failed.append(f"a relative path: not '{rel}' first in:\n{output}")

for f in failed:
    print("FAILED", f)
print(f"{len(CASES) + 1} cases, {len(failed)} failures")
sys.exit(1 if failed else 0)
