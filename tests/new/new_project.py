#!/usr/bin/python3
"""`gaugehost new` as a builder meets it: a new project builds with its own toolchains and
passes `gaugehost check` as written; then a second gauge, of two needles, added by editing
the sources as a builder would, still builds, passes its own test and check, and the host
drives it by name.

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


def add_twin_gauge(project):
    """A second gauge in the module: dial.cpp copied, its header renamed, a second needle
    (host variable 41, turning twice as far) added over the first."""
    src = os.path.join(project, "src")
    twin = os.path.join(src, "twin.cpp")
    shutil.copy(os.path.join(src, "dial.cpp"), twin)
    text = open(twin).read().replace("DialGauge", "TwinGauge")
    text = text.replace(f'.gauge_name = "{NAME}"', f'.gauge_name = "{NAME}.twin"')
    open(twin, "w").write(text)
    edit(twin, "extern NeedleElement Needle;", "extern NeedleElement Needle;\nextern NeedleElement SecondNeedle;")
    edit(twin, "ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};",
         "ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};\n"
         "ElementHeader* NeedleChildren[2] = {&SecondNeedle.header, nullptr};")
    edit(twin, "double GAUGE_CALL NeedleAngle(", "double GAUGE_CALL SecondAngle(const ModuleVariable* source) {\n"
         "    double a = source->value.f64 * 2.0;\n    return a;\n}\n\ndouble GAUGE_CALL NeedleAngle(")
    needle = re.search(r"constinit NeedleElement Needle = \{.*?\n\};\n", text, re.S).group(0)
    second = (needle.replace("NeedleElement Needle", "NeedleElement SecondNeedle")
              .replace(".token = ShownToken", ".token = 41").replace("NeedleAngle", "SecondAngle"))
    edit(twin, needle, needle.replace(".children = nullptr", ".children = NeedleChildren") + "\n" + second)
    edit(os.path.join(src, "gauges.h"), "extern GaugeHeader DialGauge;",
         "extern GaugeHeader DialGauge;\nextern GaugeHeader TwinGauge;")
    edit(os.path.join(src, "module.cpp"), "ModuleLinkageOf<1> Linkage = LinkageOf(&DialGauge);",
         "ModuleLinkageOf<2> Linkage = LinkageOf(&DialGauge, &TwinGauge);")
    edit(os.path.join(project, "CMakeLists.txt"), "src/dial.cpp", "src/dial.cpp src/twin.cpp")
    edit(os.path.join(project, "tests", "load_test.cpp"), "const ValueCase Cases[] = {",
         "const ValueCase Cases[] = {\n"
         f'    {{"{NAME}.twin", 0, 50.0, 270.0}},\n'
         f'    {{"{NAME}.twin", 1, 50.0, 100.0}},\n'
         f'    {{"{NAME}.twin", 1, -50.0, -100.0}},')


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
project = os.path.join(work, "project")
run(gaugehost, "new", NAME, "--dir", project)
os.environ["GAUGEHOST"] = gaugehost

# check.sh stops at the first build, test or check that fails.
run("sh", "ci/check.sh", cwd=project)
for build in ("mingw", "llvm-msvc"):
    if not os.path.exists(os.path.join(project, "build", build, NAME + ".gau")):
        sys.exit(f"FAILED: the {build} build wrote no {NAME}.gau")

add_twin_gauge(project)
run("sh", "ci/check.sh", cwd=project)
run(gaugehost, "render", os.path.join(project, "build", "mingw", NAME + ".gau"), "--gauge", NAME + ".twin",
    "--set", "40=50", "--set", "41=45", "-o", os.path.join(work, "twin.png"))
print("new-project: passed")
