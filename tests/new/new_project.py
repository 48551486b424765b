#!/usr/bin/python3
"""`gaugehost new` as a builder meets it: a new project builds with its own toolchains and
passes `gaugehost check` as written; and with a second needle added, then a second gauge,
by editing the sources as a builder would, it still builds with both, passes its own test
and check, and gaugehost draws the second gauge by name.

    new_project.py GAUGEHOST WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

gaugehost, work = sys.argv[1], sys.argv[2]
NAME = "ACME.test_dial"


def run(*args, cwd=None):
    print("$", " ".join(args), flush=True)
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(done.stdout, flush=True)
    if done.returncode != 0:
        sys.exit(f"FAILED ({done.returncode}): {' '.join(args)}")
    return done.stdout


def edit(path, old, new, count=1):
    text = open(path).read()
    if text.count(old) < 1:
        sys.exit(f"FAILED: {path} no longer holds {old!r}; the edit below needs updating")
    open(path, "w").write(text.replace(old, new, count))


def add_second_needle(path):
    """A second needle over the first, driven by host variable 41 through a value routine of
    its own that turns twice as far."""
    text = open(path).read()
    edit(path, "extern NeedleElement Needle;", "extern NeedleElement Needle;\nextern NeedleElement SecondNeedle;")
    edit(path, "ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};",
         "ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};\n"
         "ElementHeader* NeedleChildren[2] = {&SecondNeedle.header, nullptr};")
    edit(path, "double GAUGE_CALL NeedleAngle(", "double GAUGE_CALL SecondAngle(const ModuleVariable* source) {\n"
         "    double a = source->value.f64 * 2.0;\n    return a;\n}\n\ndouble GAUGE_CALL NeedleAngle(")
    needle = re.search(r"constinit NeedleElement Needle = \{.*?\n\};\n", text, re.S).group(0)
    second = (needle.replace("NeedleElement Needle", "NeedleElement SecondNeedle")
              .replace(".token = ShownToken", ".token = 41").replace("NeedleAngle", "SecondAngle"))
    edit(path, needle, needle.replace(".children = nullptr", ".children = NeedleChildren") + "\n" + second)


def add_cases(project, gauge):
    edit(os.path.join(project, "tests", "load_test.cpp"), "const ValueCase Cases[] = {",
         "const ValueCase Cases[] = {\n"
         f'    {{"{gauge}", 1, 50.0, 100.0}},\n'
         f'    {{"{gauge}", 1, -50.0, -100.0}},')


def add_second_gauge(project):
    """A second gauge in the module: dial.cpp copied, its header renamed and given a name of
    its own, declared, listed in Linkage and built."""
    src = os.path.join(project, "src")
    twin = os.path.join(src, "twin.cpp")
    text = open(os.path.join(src, "dial.cpp")).read().replace("DialGauge", "TwinGauge")
    open(twin, "w").write(text.replace(f'.gauge_name = "{NAME}"', f'.gauge_name = "{NAME}.twin"'))
    edit(os.path.join(src, "gauges.h"), "extern GaugeHeader DialGauge;",
         "extern GaugeHeader DialGauge;\nextern GaugeHeader TwinGauge;")
    edit(os.path.join(src, "module.cpp"), "ModuleLinkageOf<1> Linkage = LinkageOf(&DialGauge);",
         "ModuleLinkageOf<2> Linkage = LinkageOf(&DialGauge, &TwinGauge);")
    edit(os.path.join(project, "CMakeLists.txt"), "src/dial.cpp", "src/dial.cpp src/twin.cpp")
    add_cases(project, NAME + ".twin")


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
    (["ACME.dial", "--dir"], 2, "--dir needs a folder"),
    (["ACME.dial", "--dir", occupied], 1, "is not empty; nothing written"),
]:
    refused(args, status, says)
if os.listdir(occupied) != ["notes.txt"]:
    sys.exit("FAILED: new wrote into a folder that was not empty")
run(gaugehost, "new", NAME, "--dir", project)
os.environ["GAUGEHOST"] = gaugehost

# check.sh stops at the first build, test or check that fails.
run("sh", "ci/check.sh", cwd=project)
for build in ("mingw", "llvm-msvc"):
    if not os.path.exists(os.path.join(project, "build", build, NAME + ".gau")):
        sys.exit(f"FAILED: the {build} build wrote no {NAME}.gau")

module = os.path.join(project, "build", "mingw", NAME + ".gau")

add_second_needle(os.path.join(project, "src", "dial.cpp"))
add_cases(project, NAME)
run("sh", "ci/check.sh", cwd=project)

# A second gauge: built by both toolchains, driven through its own life by the project's
# test and by check, and drawn by gaugehost by name.
add_second_gauge(project)
run("sh", "ci/check.sh", cwd=project)
run(gaugehost, "render", module, "--gauge", NAME + ".twin", "--set", "40=50", "--set", "41=45",
    "-o", os.path.join(work, "twin.png"))
print("new-project: passed")
