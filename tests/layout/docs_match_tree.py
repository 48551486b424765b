#!/usr/bin/python3
"""docs/development.md and host/rules.md held to the tree they describe.

    docs_match_tree.py SOURCE_DIR layout|recipes|rules

layout   every entry of development.md's layout exists; every folder of the tree and every
         room of host/ has its entry; every file of a room is named in its room's entry, and
         every file an entry names is there.
recipes  each of the "Adding ..." recipes is there, every file it names exists, and every
         table, type or function it names in backticks is in one of those files; the panel
         file's fields are each a row of docs/gaugehost.md's fields table.
rules    every rule of host/rules.md has its row in docs/testing.md's map of rules to
         tests, and every test the map names is a GoogleTest test of tests/.

Prints one line per fault and exits 1 if there is any.
"""
import os
import re
import subprocess
import sys

RECIPES = ["A command", "A check", "A service", "A panel field", "A file format"]
# Words of C++ itself a recipe may name, which no file defines.
LANGUAGE = {"offsetof", "sizeof", "static_assert"}
SOURCE_SUFFIXES = (".h", ".cpp", ".cmake")


def read(root, relative):
    with open(os.path.join(root, relative), encoding="utf-8") as f:
        return f.read()


def section(text, heading):
    """The lines under a heading ("## Layout"), up to the next heading of its level or above."""
    level = heading.split(" ")[0]
    lines, inside = [], False
    for line in text.splitlines():
        if re.match(r"^#+ ", line):
            marks = line.split(" ")[0]
            if inside and len(marks) <= len(level):
                break
            if line.startswith(heading):
                inside = True
                continue
        if inside:
            lines.append(line)
    return lines


def word_in(word, text):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


# ---------------------------------------------------------------------------------------
# The layout.

def layout_entries(doc):
    """{name: text} for the layout's top entries ("host/", "gaugehost") and, apart, for the
    rooms of host/ ("read/")."""
    top, rooms, current = {}, {}, None
    for line in section(doc, "## Layout"):
        if line.strip() and not line.startswith("    "):
            break  # the layout is the block at the section's head
        m = re.match(r"^    (\S+)\s", line + " ")
        sub = re.match(r"^      (\S+/)\s", line + " ")
        if m and not line.startswith("     "):
            current = (top, m.group(1))
            top[m.group(1)] = line
        elif sub:
            current = (rooms, sub.group(1))
            rooms[sub.group(1)] = line
        elif current and line.strip():
            current[0][current[1]] += " " + line.strip()
    return top, rooms


def tracked_folders(root):
    """The top folders that hold files of the project: git's, or else all but the build's."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True, check=True).stdout
        return {p.split("/")[0] for p in out.splitlines() if "/" in p and not p.startswith(".")}
    except (OSError, subprocess.CalledProcessError):
        return {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))
                and not d.startswith(".") and d not in ("build", "dist")}


def named_files(text):
    """The file names an entry's text names: "raster.h", "tests/layout/include_floors.py";
    not those of a link to another document."""
    text = re.sub(r"\[[^]]*\]\([^)]*\)", "", text)
    return {t.rstrip(".,;:)") for t in re.findall(r"[\w./-]+\.(?:h|cpp|py|md|cmake|rc)\b", text)}


def check_layout(root):
    faults = []
    top, rooms = layout_entries(read(root, "docs/development.md"))
    if not top or not rooms:
        return ["docs/development.md: no layout found under \"## Layout\""]
    for name, text in top.items():
        if not os.path.exists(os.path.join(root, name)):
            faults.append(f"the layout names {name}, which is not in the tree")
        for f in named_files(text):
            if not any(os.path.exists(os.path.join(root, d, f)) for d in (name, "")):
                faults.append(f"the layout's {name} names {f}, which is neither in {name} nor at the top")
    for folder in sorted(tracked_folders(root)):
        if folder + "/" not in top:
            faults.append(f"{folder}/ has no entry in the layout")
    host = os.path.join(root, "host")
    for room, text in rooms.items():
        path = os.path.join(host, room)
        if not os.path.isdir(path):
            faults.append(f"the layout names host/{room}, which is not in the tree")
            continue
        for f in named_files(text):
            if "/" not in f and not os.path.exists(os.path.join(path, f)):
                faults.append(f"the layout's host/{room} names {f}, which is not in it")
        for f in sorted(os.listdir(path)):
            stem, suffix = os.path.splitext(f)
            if suffix in SOURCE_SUFFIXES and not word_in(stem, text):
                faults.append(f"host/{room}{f} is not named in the layout's entry for host/{room}")
    for d in sorted(os.listdir(host)):
        if os.path.isdir(os.path.join(host, d)) and d + "/" not in rooms:
            faults.append(f"host/{d}/ has no entry in the layout")
    return faults


# ---------------------------------------------------------------------------------------
# The recipes.

def recipes(doc):
    """{"A command": text} for each bullet under "### Adding ..."."""
    found, current = {}, None
    for line in section(doc, "### Adding"):
        m = re.match(r"^- \*\*(.+?)\*\*", line)
        if m:
            current = m.group(1)
            found[current] = line
        elif current and line.startswith("  "):
            found[current] += " " + line.strip()
        elif not line.strip():
            current = None
    return found


def resolve(root, token, seen):
    """Where a file a recipe names is: from the top, under host/, beside a file the recipe
    named before, or in exactly one room of host/."""
    tried = [token, os.path.join("host", token), os.path.join("docs", token)] + [os.path.join(os.path.dirname(s), token) for s in seen]
    for t in tried:
        if os.path.exists(os.path.join(root, t)):
            return os.path.normpath(t)
    host = os.path.join(root, "host")
    rooms = [r for r in os.listdir(host) if os.path.exists(os.path.join(host, r, token))]
    return os.path.join("host", rooms[0], token) if len(rooms) == 1 else None


def files_of(root, relative):
    path = os.path.join(root, relative)
    if os.path.isdir(path):
        return [os.path.join(relative, f) for f in sorted(os.listdir(path)) if os.path.isfile(os.path.join(path, f))]
    return [relative]


def check_recipes(root, show=False):
    faults = []
    found = recipes(read(root, "docs/development.md"))
    for name in RECIPES:
        if name not in found:
            faults.append(f"docs/development.md: no recipe \"{name}\" under \"### Adding ...\"")
    for name, text in found.items():
        tokens = re.findall(r"`([^`]+)`", text)
        files, names = [], []
        for t in tokens:
            if " " in t or "NAME" in t or t.startswith("-"):
                continue
            if re.search(r"\.(h|cpp|md|py|json)$", t) or t.endswith("/"):
                where = resolve(root, t, files)
                if where is None:
                    faults.append(f"recipe \"{name}\": names {t}, which is not in the tree")
                else:
                    files.append(where)
            elif re.fullmatch(r"[A-Za-z_]\w*", t) and t not in LANGUAGE:
                names.append(t)
        texts = {f: read(root, f) for named in files for f in files_of(root, named)}
        for n in names:
            if not any(word_in(n, t) for t in texts.values()):
                faults.append(f"recipe \"{name}\": names `{n}`, which none of its files holds ({', '.join(files)})")
        if show:
            files = list(dict.fromkeys(files))
            print(f"{name}: {len(files)} files: {', '.join(files)}")
    faults += check_panel_fields(root)
    return faults


def check_panel_fields(root):
    """Every field ParsePanel takes is a row of docs/gaugehost.md's fields table."""
    faults = []
    code = read(root, "host/format/panel_json.cpp")
    rows = [l for l in section(read(root, "docs/gaugehost.md"), "## Panels") if l.startswith("| `")]
    cells = " ".join(l.split("|")[1] for l in rows)
    fields = []
    for where, names in re.findall(r"only\(\w+, ([^,]+), \{([^}]*)\}\)", code):
        prefix = "" if where.strip() == '""' else "placements[i]."
        fields += [prefix + n for n in re.findall(r'"(\w+)"', names)]
    if not fields:
        return ["host/format/panel_json.cpp: no list of known fields found"]
    for f in fields:
        if f"`{f}`" not in cells:
            faults.append(f"panel field {f} has no row in docs/gaugehost.md's fields table")
    return faults


# ---------------------------------------------------------------------------------------
# The rules and their tests.

def google_tests(root):
    names = set()
    for folder, _, files in os.walk(os.path.join(root, "tests")):
        for f in files:
            if f.endswith(".cpp"):
                with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as src:
                    names |= {f"{s}.{n}" for s, n in re.findall(r"\bTEST(?:_P|_F)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", src.read())}
    return names


def check_rules(root):
    faults = []
    rules = [l[3:] for l in read(root, "host/rules.md").splitlines() if l.startswith("## ")]
    rows = {}
    for line in section(read(root, "docs/testing.md"), "## The host's rules and their tests"):
        cells = [c.strip() for c in line.split("|")[1:-1]]
        if len(cells) == 2 and cells[0] not in ("rule", "---"):
            rows[cells[0]] = re.findall(r"`(\w+\.\w+)`", cells[1])  # Suite.Name; other code is words
    if not rows:
        return ["docs/testing.md: no table under \"## The host's rules and their tests\""]
    tests = google_tests(root)
    for rule in rules:
        if rule not in rows:
            faults.append(f"host/rules.md's rule \"{rule}\" has no row in docs/testing.md's map")
        elif not rows[rule]:
            faults.append(f"the rule \"{rule}\" names no test in docs/testing.md's map")
    for rule, named in rows.items():
        if rule not in rules:
            faults.append(f"docs/testing.md's map has the rule \"{rule}\", which host/rules.md does not")
        for t in named:
            if t not in tests:
                faults.append(f"the rule \"{rule}\": {t} is no GoogleTest test in tests/")
    return faults


CHECKS = {"layout": check_layout, "recipes": check_recipes, "rules": check_rules}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    faults = CHECKS[sys.argv[2]](sys.argv[1])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
