#!/usr/bin/python3
"""The example panel is a panel project as `gaugehost new --panel` writes one: each file of
the template's layout under the example's name, its check script the template's own (the
gaugehost it falls back to the repository's), and, as stored, its check passes.

    example_panel.py SOURCE_DIR GAUGEHOST OUT_DIR
"""
import os
import subprocess
import sys

source, gaugehost, out = sys.argv[1], sys.argv[2], sys.argv[3]
NAME = "approach"
template = os.path.join(source, "templates", "panel")
example = os.path.join(source, "examples", "panels")

for folder, _, files in os.walk(template):
    for f in files:
        path = os.path.relpath(os.path.join(folder, f), template).replace("@NAME@", NAME)
        if not os.path.exists(os.path.join(example, path)):
            sys.exit(f"FAILED: the example panel has no {path}, which every panel project has")
for stored in ("states", NAME + ".trace.csv"):
    if not os.path.exists(os.path.join(example, stored)):
        sys.exit(f"FAILED: the example panel keeps no {stored}")
script = open(os.path.join(template, "ci", "check.sh")).read().replace("@NAME@", NAME).replace("@GAUGEHOST@", "../../gaugehost")
if open(os.path.join(example, "ci", "check.sh")).read() != script:
    sys.exit("FAILED: examples/panels/ci/check.sh is not the panel template's check script; write it from templates/panel/ci/check.sh")

done = subprocess.run(["sh", os.path.join(example, "ci", "check.sh")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                      env=dict(os.environ, GAUGEHOST=gaugehost, CHECK_OUT=out))
print(done.stdout)
if done.returncode != 0:
    sys.exit(f"FAILED: the example panel's ci/check.sh gave status {done.returncode}")
if "wrote" in done.stdout:
    sys.exit("FAILED: the example panel's check stored pictures or a trace it should have found stored")
print("example-panel: passed")
