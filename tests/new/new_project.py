#!/usr/bin/python3
"""`gaugehost new` as a builder meets it: the project it writes builds with its own toolchains
and passes its check script as written, finding gaugehost by itself; then the walk-through of
its README is followed step by step, with the README's own code and commands: a second needle,
a scale, a failure, a knob of two mouse areas, named states stored afresh, and a second gauge
whose picture, made with gaugehost picture and left out of the resource script, stops the
build by name, and whose own states file the check script stores and compares; then the
second needle's scale tested by value, a scale point moved failing the check script by value
and angle, and the README's RPM scale. After step 6 the check script passes with both
toolchains again.

    new_project.py GAUGEHOST WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

import project_steps
from project_steps import edit, expect, insert_after_record, insert_before, run, walk_through

gaugehost, work = sys.argv[1], sys.argv[2]
NAME = "ACME.test_dial"




def show(project, commands, skip=("gaugehost view",)):
    return project_steps.show(gaugehost, project, commands, skip)


def refused(args, status, says):
    """A command line `new` must refuse, with its status and a line that says why."""
    done = subprocess.run([gaugehost, "new", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != status or says not in done.stdout:
        sys.exit(f"FAILED: new {' '.join(args)} gave {done.returncode}, not {status} with {says!r}:\n{done.stdout}")


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
project = os.path.join(work, "project")

# Bad input: one line that names the fault, and nothing written over what is there.
occupied = os.path.join(work, "occupied")
os.makedirs(occupied)
open(os.path.join(occupied, "notes.txt"), "w").write("mine\n")
for args, status, says in [
    ([], 2, "new wants a NAME"),
    (["ACME.dial.gau"], 2, "gets \".gau\" added"),
    (["ACME dial"], 2, "may not hold ' '"),
    ([".dial"], 2, "dots only between"),
    (["ACME.dial", "--dir"], 2, "--dir needs a value"),
    (["ACME.dial", "--dir", occupied], 1, "is not empty; nothing written"),
]:
    refused(args, status, says)
if os.listdir(occupied) != ["notes.txt"]:
    sys.exit("FAILED: new wrote into a folder that was not empty")
run(gaugehost, "new", NAME, "--dir", project)

# The check script finds the gaugehost that wrote the project when none is on the PATH; where
# there is none at all it says in one line how to name one, before building anything.
alone = dict(os.environ, PATH="/usr/bin:/bin")
alone.pop("GAUGEHOST", None)
script = open(os.path.join(project, "ci", "check.sh")).read()
open(os.path.join(project, "ci", "nowhere.sh"), "w").write(script.replace(os.path.abspath(gaugehost), "/nowhere/gaugehost"))
said = run("sh", "ci/nowhere.sh", cwd=project, status=2, env=alone)
expect(said, "GAUGEHOST=/path/to/gaugehost sh ci/check.sh", "check.sh without a gaugehost")
os.remove(os.path.join(project, "ci", "nowhere.sh"))

# As it stands: built with both toolchains, tested, checked, its states stored on this first run.
said = run("sh", "ci/check.sh", cwd=project, env=alone)
expect(said, "wrote the states' pictures into tests/states/", "the first check.sh")
for build in ("mingw", "llvm-msvc"):
    if not os.path.exists(os.path.join(project, "build", build, NAME + ".gau")):
        sys.exit(f"FAILED: the {build} build wrote no {NAME}.gau")
# Each keeps the builder's names for crash reports: GNU ld the symbol table, lld-link a map.
with open(os.path.join(project, "build", "mingw", NAME + ".gau"), "rb") as f:
    pe = f.read()
at = int.from_bytes(pe[0x3C:0x40], "little")
if int.from_bytes(pe[at + 12:at + 16], "little") == 0:
    sys.exit("FAILED: the mingw module keeps no symbol table")
if "NeedleAngle" not in open(os.path.join(project, "build", "llvm-msvc", NAME + ".map")).read():
    sys.exit("FAILED: the llvm-msvc build wrote no map naming NeedleAngle")
# Its variable's names beside each module built, where gaugehost finds them by themselves.
for build in ("mingw", "llvm-msvc"):
    said = run(gaugehost, "info", os.path.join("build", build, NAME + ".gau"), cwd=project)
    expect(said, "source token 40 (dial reading),", f"info of the {build} build")
os.environ["GAUGEHOST"] = gaugehost

steps = walk_through(os.path.join(project, "README.md"))
dial = os.path.join(project, "src", "dial.cpp")
cases = os.path.join(project, "tests", "load_test.cpp")

# 1. A second needle: routine, declarations, record; its cases at the end of the table, the
# last a NaN it hands on, which the next gauge's life must not take for its own (step 6).
_, (routine, declarations, record), commands = steps[1]
insert_before(dial, "// The needle's value routine.", routine)
edit(dial, "extern NeedleElement Needle;\n\nElementHeader* RootList[2] = {&Background.header, nullptr};\n"
     "ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};\n", declarations)
insert_after_record(dial, "constinit NeedleElement Needle = {", record)
step = re.split(r"^### ", open(os.path.join(project, "README.md")).read(), flags=re.M)[1]
rows = re.findall(r"`(\{\"" + re.escape(NAME) + r"\", 1, [^`]*\},)`", step)
if rows != [f'{{"{NAME}", 1, 90.0, 90.0}},', f'{{"{NAME}", 1, NaN, NaN}},']:
    sys.exit(f"FAILED: step 1 gives the rows {rows}, not the second needle's 90 and NaN")
text = open(cases).read()
end = text.index("\n};\n", text.index("const ValueCase Cases[] = {"))
open(cases, "w").write(text[:end] + "".join("\n    " + r for r in rows) + text[end:])
show(project, commands)

# 2. Its scale.
_, (points, fields), commands = steps[2]
insert_before(dial, "constinit NeedleElement SecondNeedle = {", points)
edit(dial, "    .value_callback = SecondValue,\n    .reference = {190, 100},\n    .scale = nullptr,\n    .scale_count = 0,\n",
     "    .value_callback = SecondValue,\n" + fields)
expect(show(project, commands), "scale", "info after step 2")

# 3. A failure of the first needle.
_, (failures,), commands = steps[3]
insert_before(dial, "constinit NeedleElement Needle = {", failures)
text = open(dial).read()
first = text.index("constinit NeedleElement Needle = {")
at = text.index("        .failures = nullptr,", first)
open(dial, "w").write(text[:at] + "        .failures = NeedleFailures," + text[at + len("        .failures = nullptr,"):])
show(project, commands)

# 4. The knob's two halves: each click names its event.
_, (areas,), commands = steps[4]
text = open(dial).read()
old = re.search(r"constinit MouseArea MouseAreas\[3\] = \{.*?\n\};\n", text, re.S).group(0)
edit(dial, old, areas)
said = show(project, commands)
expect(said, "event    0x1007E", "the click on the knob's left half")
expect(said, "event    0x1007F", "the click on the knob's right half")

# 5. The stored states no longer match: check.sh names them; new states, looked at, stored
# afresh, so that a picture of a state since dropped (here retired.png) does not stay behind.
_, (states,), commands = steps[5]
said = run("sh", "ci/check.sh", cwd=project, status=6)
expect(said, "states: half (", "check.sh after the gauge changed")
if not os.path.exists(os.path.join(project, "build", "mingw", "states", "diff", "half.png")):
    sys.exit("FAILED: no difference picture of the state that differs")
shutil.copy(os.path.join(project, "tests", "states", "half.png"), os.path.join(project, "tests", "states", "retired.png"))
open(os.path.join(project, "tests", "states.csv"), "w").write(states)
said = show(project, commands)
expect(said, "states: all 4 states of", "check.sh after storing")
if "stored picture of no state" in said:
    sys.exit("FAILED: storing the states afresh as step 5 says left old pictures behind")

# 6. A second gauge, its picture first left out of the resource script.
_, (declaration, linkage, picture_line, clock_states), commands = steps[6]
src = os.path.join(project, "src")
clock = open(os.path.join(src, "dial.cpp")).read().replace("DialGauge", "ClockGauge")
clock = clock.replace(f'.gauge_name = "{NAME}"', f'.gauge_name = "{NAME}.clock"')
clock = clock.replace("constexpr uint32_t BackgroundImage = 0x1000;", "constexpr uint32_t BackgroundImage = 0x3000;")
open(os.path.join(src, "clock.cpp"), "w").write(clock)
edit(os.path.join(src, "gauges.h"), "extern GaugeHeader DialGauge;  // dial.cpp\n",
     "extern GaugeHeader DialGauge;  // dial.cpp\n" + declaration)
edit(os.path.join(src, "module.cpp"), "constinit ModuleLinkageOf<1> Linkage = LinkageOf(&DialGauge);\n", linkage)
pictures = [c for c in commands if c.startswith("gaugehost picture")]
if len(pictures) != 2:
    sys.exit("FAILED: step 6 no longer makes the clock's picture with gaugehost picture, there and back")
show(project, pictures)
said = run("cmake", "--build", "--preset", "mingw", cwd=project, status=1)
expect(said, "resources/clock.bmp:", "the build")
expect(said, '0x3000 BITMAP "clock.bmp"', "the build")
with open(os.path.join(project, "resources", "pictures.rc"), "a") as rc:
    rc.write(picture_line)
# The clock's states in a file of their own, which check.sh stores on its first run and compares
# as the clock's: the whole of it, by both toolchains, built, tested (each gauge's life, after
# the dial's cases), checked, each gauge's states as stored.
open(os.path.join(project, "tests", "clock-states.csv"), "w").write(clock_states)
said = show(project, [c for c in commands if c not in pictures])
expect(said, f'"{NAME}.clock"', "info after step 6")
if not os.path.exists(os.path.join(project, "clock.png")):
    sys.exit("FAILED: render --gauge wrote no clock.png")
expect(said, "wrote the states' pictures into tests/clock-states/", "check.sh with the clock's states")
for gauge, n, stored in ((NAME + ".clock", 2, "tests/clock-states"), (NAME, 4, "tests/states")):
    if said.count(f"states: all {n} states of {gauge} match the pictures in {stored}\n") != 2:
        sys.exit(f"FAILED: check.sh did not compare {gauge}'s states with {stored}/ for both toolchains")

# 7. The second needle's scale tested by value: its cases pass, with ci/check.sh too; a scale
# point moved fails ci/check.sh naming the value and both angles, as the README shows it; and
# the README's RPM scale passes its own cases.
step = re.split(r"^### ", open(os.path.join(project, "README.md")).read(), flags=re.M)[7]
_, (rows, rpm_points, rpm_rows), commands = steps[7]
scales = os.path.join(project, "tests", "scales.csv")
first_cases = open(scales).read()
open(scales, "w").write(first_cases + rows)
said = show(project, commands)
if said.count(f"scales: all 12 cases of 2 needles of {NAME} agree with tests/scales.csv\n") != 3:
    sys.exit("FAILED: scales and check.sh with both toolchains did not pass the second needle's cases")
point = "{.point = {100, 10}, .scale_value = 10}"
edit(dial, point, "{.point = {110, 10}, .scale_value = 10}")
said = run("sh", "ci/check.sh", cwd=project, status=6)
wrong = re.search(r"^scales: tests/scales.csv line \d+: needle2 \((.*?)\) at value 5 \(token 41\) stands at [\d.]+ degrees, not 202.5 .*$",
                  said, re.M)
if not wrong:
    sys.exit("FAILED: check.sh with a scale point moved did not name needle2's first case that differs")
shown = " ".join(re.search(r"`(scales: .*?)`", step, re.S).group(1).split())
if wrong.group(0).replace(wrong.group(1), "...") != shown:
    sys.exit(f"FAILED: step 7 shows {shown!r}, but check.sh said {wrong.group(0)!r}")
edit(dial, "{.point = {110, 10}, .scale_value = 10}", point)
edit(dial, points.rstrip("\n"), rpm_points.rstrip("\n"))
edit(dial, "    .reference = {36, 164},\n    .scale = SecondScale,\n    .scale_count = 3,\n",
     "    .reference = {20, 100},\n    .scale = SecondScale,\n    .scale_count = 6,\n")
open(scales, "w").write(first_cases + rpm_rows)
run("cmake", "--build", "--preset", "mingw", cwd=project)
said = run(gaugehost, "scales", os.path.join("build", "mingw", NAME + ".gau"), "--cases", os.path.join("tests", "scales.csv"), cwd=project)
expect(said, f"scales: all 14 cases of 2 needles of {NAME} agree", "scales with the README's RPM scale")
print("new-project: passed")
