#!/usr/bin/python3
"""The include-floors check finds each kind of breach, on small trees of two rooms that hold one
breach each, and passes the same tree without it; so a check that passes the host's tree has
looked."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of the run left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from include_floors import breaches  # noqa: E402

ROOMS = ["low", "high"]

# The tree every case starts from: a high room over a low one, a header and its .cpp in
# each, and a file outside the host below them.
CLEAN = {
    "framework/records.h": "",
    "host/low/text.h": '#include "framework/records.h"\n',
    "host/low/text.cpp": '#include "text.h"\n',
    "host/high/host.h": '#include "low/text.h"\n',
    "host/high/host.cpp": '#include "host.h"\n#include "low/text.h"\n',
}

# (what is wrong, the files that change, what the line that says so holds)
CASES = [
    ("an include reaching up a floor", {"host/low/text.cpp": '#include "text.h"\n#include "high/host.h"\n'},
     'host/low/text.cpp:2: includes "high/host.h": high/ is above low/'),
    ("a header outside every room", {"host/host_wide.h": ""}, "host/host_wide.h: lies in no room"),
    ("a bare name that is not beside the file", {"host/high/host.cpp": '#include "text.h"\n'},
     'host/high/host.cpp:1: includes "text.h", which is not beside it in high/'),
    ("an include of a room that does not exist", {"host/high/host.cpp": '#include "middle/thing.h"\n'},
     'host/high/host.cpp:1: includes "middle/thing.h", which is in no room'),
    ("an include of a file that is not there", {"host/high/host.cpp": '#include "low/gone.h"\n'},
     'host/high/host.cpp:1: includes "low/gone.h", which is not there'),
    ("two units of one room that include each other",
     {"host/low/other.h": "", "host/low/other.cpp": '#include "text.h"\n', "host/low/text.cpp": '#include "text.h"\n#include "other.h"\n'},
     "host: units include one another in a loop: "),
]


def tree(under, files):
    """A new folder in `under` holding `files`, and the path of its host/."""
    folder = tempfile.mkdtemp(dir=under)
    for path, text in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return os.path.join(folder, "host")


def main():
    with tempfile.TemporaryDirectory(prefix="include-floors-") as under:
        return run(under)


def run(under):
    failed = 0
    clean = breaches(tree(under, CLEAN), ROOMS)
    if clean:
        print("the clean tree is said to break the rules:", *clean, sep="\n  ")
        failed += 1
    for what, changed, expected in CASES:
        found = breaches(tree(under, {**CLEAN, **changed}), ROOMS)
        if not any(line.startswith(expected) for line in found):
            print(f"{what}: not told as '{expected}'; told:", *(found or ["nothing"]), sep="\n  ")
            failed += 1
    if not failed:
        print("include floors check: finds each kind of breach, and passes the tree without it")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
