#!/usr/bin/python3
"""The docs check finds each kind of drift, on a small tree that holds one drift each, and
passes the same tree without it; so a check that passes the project's tree has looked."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing of the run left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from docs_match_tree import CHECKS  # noqa: E402

LAYOUT = """# Working on it

## Layout

    framework/   records (records.h)
    host/        the host, in rooms
      read/      the module file (image.h)
      format/    the panel file (panel_json.cpp)
      check/     the checks (check.h)
      tool/      the command table (commands.cpp) and one file per command (render)
    tests/       the tests
    docs/        this file

### Adding a command, a check, a service, a panel field or a file format

- **A command**: a file `host/tool/NAME.cpp`, and its row in `Commands`
  (`host/tool/commands.cpp`).
- **A check**: its id in `CheckId` (`host/check/check.h`).
- **A service**: its slot in `PanelServiceSlot` (`framework/records.h`).
- **A panel field**: its reading in `ParsePanel` (`host/format/panel_json.cpp`), its row in
  `docs/gaugehost.md`.
- **A file format**: one header in `host/format/`.
"""

TESTING = """# Tests

## The host's rules and their tests

| rule | tests |
|---|---|
| Loading | `Loading.RefusesA64BitModule` |
"""

GAUGEHOST = """## Panels: several

| field | what it holds |
|---|---|
| `width` | the panel's width |
| `placements[i].id` | the placement's name |
"""

CLEAN = {
    "docs/development.md": LAYOUT,
    "docs/testing.md": TESTING,
    "docs/gaugehost.md": GAUGEHOST,
    "framework/records.h": "enum PanelServiceSlot {};\n",
    "host/rules.md": "# Rules\n\n## Loading\n\nOnly 32-bit modules.\n",
    "host/read/image.h": "",
    "host/read/image.cpp": "",
    "host/tool/render.cpp": "",
    "host/tool/commands.cpp": "const Command Commands[] = {};\n",
    "host/check/check.h": "enum class CheckId {};\n",
    "host/format/panel_json.cpp": 'PanelFile ParsePanel() {\n    only(doc, "", {"width"});\n    only(v, p.field, {"id"});\n}\n',
    "tests/loading_test.cpp": "TEST(Loading, RefusesA64BitModule) {}\n",
}

# (what is wrong, the files that change (None: removed), the check, what its line holds)
CASES = [
    ("a folder the layout does not name", {"scripts/build": ""}, "layout", "scripts/ has no entry in the layout"),
    ("a folder the layout names that is gone", {"framework/records.h": None}, "layout", "the layout names framework/"),
    ("a room of host/ the layout does not name", {"host/draw/raster.h": ""}, "layout", "host/draw/ has no entry in the layout"),
    ("a file of a room its entry does not name", {"host/read/bitmap.h": ""}, "layout",
     "host/read/bitmap.h is not named in the layout's entry for host/read/"),
    ("a file an entry names that is gone", {"host/read/image.h": None}, "layout", "the layout's host/read/ names image.h, which is not in it"),
    ("a recipe that is missing", {"docs/development.md": LAYOUT.replace("- **A check**", "- **A rule**")}, "recipes",
     'no recipe "A check"'),
    ("a file a recipe names that is gone", {"host/check/check.h": None}, "recipes", 'recipe "A check": names host/check/check.h'),
    ("a table a recipe names that its file lacks", {"host/tool/commands.cpp": "const Command Table[] = {};\n"}, "recipes",
     'recipe "A command": names `Commands`, which none of its files holds'),
    ("a panel field without its row", {"host/format/panel_json.cpp": CLEAN["host/format/panel_json.cpp"].replace('{"width"}', '{"width", "height"}')},
     "recipes", "panel field height has no row"),
    ("a rule without its row in the map", {"host/rules.md": CLEAN["host/rules.md"] + "\n## Size\n\nAt any scale.\n"}, "rules",
     "host/rules.md's rule \"Size\" has no row"),
    ("a test the map names that is gone", {"tests/loading_test.cpp": "TEST(Loading, RefusesAnyModule) {}\n"}, "rules",
     "Loading.RefusesA64BitModule is no GoogleTest test"),
]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        if text is None:
            os.remove(full)
            if not os.listdir(os.path.dirname(full)):
                os.rmdir(os.path.dirname(full))
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as clean:
        write(clean, CLEAN)
        for part, check in CHECKS.items():
            found = check(clean)
            if found:
                failures.append(f"the clean tree fails {part}: {found}")
    for what, change, part, says in CASES:
        with tempfile.TemporaryDirectory() as root:
            write(root, CLEAN)
            write(root, change)
            found = CHECKS[part](root)
            if not any(says in line for line in found):
                failures.append(f"{what}: {part} does not say '{says}'; it says {found}")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
