#!/usr/bin/python3
"""`gaugehost new --panel` as a builder meets it: the panel project it writes passes its check
script as written, storing its states' pictures and its flight's trace on the first run and
comparing them from then on; a placement moved by one pixel fails it, naming every state and
that placement; then the walk-through of its README is followed step by step, with the
README's own blocks and commands: a gauge project of one's own written into gauges/, placed
on the panel, named, given states and a flight, stored afresh, and the check passes again.

    new_panel.py GAUGEHOST WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

import project_steps
from project_steps import edit, expect, run, walk_through

gaugehost, work = sys.argv[1], sys.argv[2]
NAME = "ACME.cockpit"


def refused(args, status, says):
    """A command line `new --panel` must refuse, with its status and a line that says why."""
    done = subprocess.run([gaugehost, "new", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != status or says not in done.stdout:
        sys.exit(f"FAILED: new {' '.join(args)} gave {done.returncode}, not {status} with {says!r}:\n{done.stdout}")


def show(project, commands):
    return project_steps.show(gaugehost, project, commands)


def differing_states(said):
    """Each state the states command names as differing, with the placements it names."""
    return {m.group(1): m.group(2) for m in re.finditer(r"^states: (\S+) \(states\.csv, line \d+\) differs: .*?"
                                                         r"placements changed: (.*?); stored", said, re.M)}


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
project = os.path.join(work, "project")
empty = os.path.join(work, "no-modules")
os.makedirs(empty)
for args, status, says in [
    (["--panel"], 2, "new --panel wants a NAME"),
    (["--panel", "States", "--dir", project], 2, "would be the panel's states file"),
    (["--panel", NAME, "--modules", empty, "--dir", project], 1, "name the folder that holds them with --modules DIR"),
    ([NAME, "--modules", empty], 2, "give it with --panel"),
]:
    refused(args, status, says)
if os.path.exists(project):
    sys.exit("FAILED: new --panel wrote a project without the modules it places")
# The modules found by themselves: the dist/ folder of the repository gaugehost runs from.
said = run(gaugehost, "new", "--panel", NAME, "--dir", project)
expect(said, "wrote the panel project " + NAME, "new --panel")

# As it stands: the first run stores, the second compares what the first stored.
alone = dict(os.environ, PATH="/usr/bin:/bin")
alone.pop("GAUGEHOST", None)
said = run("sh", "ci/check.sh", cwd=project, env=alone)
expect(said, "wrote the states' pictures into states/", "the first check.sh")
expect(said, f"wrote the flight's trace into {NAME}.trace.csv", "the first check.sh")
said = run("sh", "ci/check.sh", cwd=project, env=alone)
expect(said, f"states: all 5 states of {NAME}.json match the pictures in states\n", "the second check.sh")
expect(said, f"agree with {NAME}.trace.csv", "the second check.sh")

# One placement moved by a pixel: every state differs, and each names that placement alone.
panel = os.path.join(project, NAME + ".json")
stored = open(panel).read()
edit(panel, '"position": [286, 53]', '"position": [287, 53]')
said = run("sh", "ci/check.sh", cwd=project, env=alone, status=6)
named = differing_states(said)
if sorted(named) != ["cruise", "failed", "final", "flag", "turning"]:
    sys.exit(f"FAILED: the moved placement made these states differ: {sorted(named)}, not all five")
for state, places in named.items():
    if not places.startswith("'radalt' (") or "'vor1'" in places:
        sys.exit(f"FAILED: state {state} names the placements {places}, not the moved 'radalt' alone")
open(panel, "w").write(stored)
os.environ["GAUGEHOST"] = gaugehost

steps = walk_through(os.path.join(project, "README.md"))

# 1. A gauge project of one's own, in gauges/, built and checked by its own script.
_, _, commands = steps[1]
show(project, commands)
module = os.path.join(project, "gauges", "ACME.fuel", "build", "mingw", "ACME.fuel.gau")
if not os.path.exists(module):
    sys.exit("FAILED: step 1 built no gauges/ACME.fuel/build/mingw/ACME.fuel.gau")

# 2. Placed after the radar altimeter's placement, the last.
_, (placement,), commands = steps[2]
text = open(panel).read()
last = re.search(r'\{"id": "radalt".*?\}', text).group(0)
edit(panel, last, last + ",\n" + placement.rstrip("\n"))
said = show(project, commands)
expect(said, "'fuel'", "click on the placed gauge")
expect(said, "ACME.fuel.gau (1 gauge", "check of the panel")

# 3. Its variable named by the panel, over the gauge project's own name for it.
_, (row,), commands = steps[3]
with open(os.path.join(project, "names.csv"), "a") as f:
    f.write(row)
expect(show(project, commands), "token 40 (fuel, percent)", "check of the panel after naming its variable")

# 4. The stored states no longer show the panel: each names the new placement; the trace has
# no column of its needle.
_, (states,), _ = steps[4]
said = run("sh", "ci/check.sh", cwd=project, status=6)
named = differing_states(said)
if sorted(named) != ["cruise", "failed", "final", "flag", "turning"] or any("'fuel' (" not in p for p in named.values()):
    sys.exit(f"FAILED: with the new placement the states name {named}, not every state with 'fuel'")
expect(said, "its columns are", "play --expect of the stored trace, which lacks the new needle")
if not os.path.exists(os.path.join(project, "build", "states", "diff", "cruise.png")):
    sys.exit("FAILED: no difference picture of a state that differs")
open(os.path.join(project, "states.csv"), "w").write(states)

# 5. Its flight; both stored afresh, and the whole check passes.
_, (flight,), commands = steps[5]
open(os.path.join(project, NAME + ".csv"), "w").write(flight)
said = show(project, commands)
expect(said, f"states: all 6 states of {NAME}.json match the pictures in states\n", "check.sh after storing")
expect(said, "agree with", "check.sh after storing")
trace = open(os.path.join(project, NAME + ".trace.csv")).readline()
if "fuel." not in trace:
    sys.exit(f"FAILED: the stored trace has no column of the placed gauge: {trace}")
print("new-panel: passed")
